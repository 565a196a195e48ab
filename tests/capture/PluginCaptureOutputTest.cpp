/*
 * Exercises what a capture writes: frame timing, fades, screenshots, named regions, file names,
 * the pipe to the video encoder, and a complete run over an editor. Frame tests feed audio
 * positions to PluginCaptureOutput and count what it renders. Pipe tests replace the encoder
 * executable with a shell script in a temporary folder, then read the files and messages it left.
 * The executable setting, working directory, environment and captured standard streams belong to
 * the whole process, so these tests must not run in parallel threads, and they need a POSIX shell.
 */
#include "qel_common/capture/PluginCapture.h"
#include "qel_common/capture/PluginCaptureOutput.h"
#include "support/StubProcessor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace
{
// Type 0 and unknown types both have the size 0 x 0; the suffix tells them apart, being empty for
// type 0 and -unknown for numbers outside 0 to 4.
TEST(PluginCaptureOutput, TypeSuffixesAndSizes)
{
    const std::tuple<int, const char*, int, int> cases[] = {{0, "", 0, 0},
                                                            {1, "-720p", 1280, 720},
                                                            {2, "-rda-landscape", 1920, 1080},
                                                            {3, "-rda-square", 1080, 1080},
                                                            {4, "-rda-vertical", 1080, 1920},
                                                            {5, "-unknown", 0, 0},
                                                            {-1, "-unknown", 0, 0}};
    for (const auto& [type, suffix, w, h] : cases)
    {
        EXPECT_EQ(captureTypeSuffix(type), suffix) << type;
        EXPECT_EQ(captureTypeSize(type), juce::Point<int>(w, h)) << type;
    }
}

TEST(PluginCaptureOutput, FadeAlphaOverABackgroundSequence)
{
    struct Case
    {
        int frame, count, backgrounds;
        float alpha;
    };
    // The samples fit two ramps of 60 frames. The picture fades in from frame 180 to 240, so frame
    // 210 gives 30 / 60 = 0.5. It fades out from count - 120 to count - 60, which for 600 frames
    // is 480 to 540, so frame 510 gives 0.5 again.
    const Case cases[] = {{0, 600, 10, 0.0f},
                          {179, 600, 10, 0.0f},
                          {210, 600, 10, 0.5f},
                          {240, 600, 10, 1.0f},
                          {479, 600, 10, 1.0f},
                          {510, 600, 10, 0.5f},
                          {540, 600, 10, 0.0f},
                          {599, 600, 10, 0.0f},
                          // A short capture: the fade-in wins, then nothing is shown.
                          {210, 300, 10, 0.5f},
                          {240, 300, 10, 0.0f},
                          // Without a background sequence the picture is always shown.
                          {0, 600, 0, 1.0f},
                          {599, 600, 0, 1.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(captureFadeAlpha(c.frame, c.count, c.backgrounds), c.alpha, 1e-6f)
            << "frame " << c.frame << " of " << c.count;
}

TEST(PluginCaptureOutput, FramesFollowTheAudioPosition)
{
    PluginCaptureOutput output;
    // Frames are still rendered and counted, but no encoder is started.
    output.videoWrite = false;
    int rendered = 0;
    const juce::Image image(juce::Image::RGB, 4, 4, true);
    const auto frame = [&rendered] { ++rendered; };
    const auto provider = [&image](int) { return &image; };

    // Frames are due at 0, 735, 1470, ... samples at 44100 Hz.
    const std::tuple<std::uint64_t, int> steps[] = {{1024, 2}, {1400, 2}, {1470, 3}, {4410, 7}};
    // Position 1024 has passed 0 and 735, giving 2 frames; 1400 adds none, and 1470 is due exactly
    // on its sample. Position 4410 is 6 * 735, so one call catches up on four frames and the total
    // is 7.
    for (const auto& [position, frames] : steps)
    {
        output.captureFrames(position, frame, provider, 44100.0);
        EXPECT_EQ(output.frameIndex, frames) << position;
        EXPECT_EQ(rendered, frames) << position;
    }

    // Nothing without video and screenshot, without a rate or without callables.
    PluginCaptureOutput off;
    off.video = false;
    off.captureFrames(100000, frame, provider, 44100.0);
    PluginCaptureOutput noRate;
    // A rate of 0 gives no frame spacing, so no frame may come due however far the position is.
    noRate.captureFrames(100000, frame, provider, 0.0);
    PluginCaptureOutput noProvider;
    noProvider.captureFrames(100000, frame, {}, 44100.0);
    EXPECT_EQ(off.frameIndex + noRate.frameIndex + noProvider.frameIndex, 0);
}

TEST(PluginCaptureOutput, ScreenshotIsTheFirstImageAndTakenOnce)
{
    // JUCE just picks a unique path here and creates nothing. Saving the screenshot therefore has
    // to create this folder and the agents folder below it.
    const juce::TemporaryFile folder;
    PluginCaptureOutput output;
    output.videoWrite = false;
    output.screenshot = true;
    // Two formats are on, and their images differ in size, so the size of the saved file shows
    // which one was taken.
    output.formats = {true, true, false, false, false};
    output.screenshotFile = folder.getFile().getChildFile("agents").getChildFile("Prismeter.png");
    const juce::Image normal(juce::Image::RGB, 6, 4, true), framed(juce::Image::RGB, 8, 8, true);
    output.captureFrames(
        0, [] {}, [&](int type) { return type == 0 ? &normal : &framed; }, 48000.0);
    // The flag is a request that is cleared once handled; the two flags after it hold the outcome.
    EXPECT_FALSE(output.screenshot);
    EXPECT_TRUE(output.screenshotSaved);
    EXPECT_FALSE(output.screenshotFailed);
    const auto saved = juce::ImageFileFormat::loadFrom(output.screenshotFile);
    ASSERT_TRUE(saved.isValid());
    EXPECT_EQ(saved.getBounds(), normal.getBounds());
    // The temporary file's own cleanup does not remove a folder with content, so the tree is
    // deleted here.
    folder.getFile().deleteRecursively();
}

// A region is identified by its name, with case respected: a second meter call updates the first
// entry, while Meter adds another. Regions without area or with a negative position are ignored,
// and so is every call while the tracker is disabled.
TEST(PluginCaptureOutput, RegionTrackerRecordsNamedRegions)
{
    CaptureRegionTracker tracker;
    tracker.setNamedRegion("meter", 10, 10, 50, 50);
    EXPECT_TRUE(tracker.framer.regions.empty()) << "disabled";

    tracker.enabled = true;
    tracker.setNamedRegion("meter", 10, 10, 0, 50);
    tracker.setNamedRegion("meter", -1, 10, 50, 50);
    EXPECT_TRUE(tracker.framer.regions.empty()) << "empty or negative";

    tracker.setNamedRegion("meter", 10, 10, 50, 50);
    // Shortened on purpose, so that the 2.0 expected below proves that a repeated call renews the
    // lifetime.
    tracker.framer.regions[0].lifetimeSeconds = 0.5;
    tracker.setNamedRegion("meter", 20, 30, 40, 60);
    tracker.setNamedRegion("Meter", 1, 1, 1, 1);
    ASSERT_EQ(tracker.framer.regions.size(), 2u);
    EXPECT_EQ(tracker.framer.regions[0].area, juce::Rectangle<float>(20, 30, 40, 60));
    EXPECT_DOUBLE_EQ(tracker.framer.regions[0].lifetimeSeconds, 2.0);
}

TEST(PluginCaptureOutput, CaptureNamesAreOneFileNameComponent)
{
    // The name becomes part of file names such as tmp.demo.mkv and must not reach another folder
    // or look like an option. Spaces are fine; an empty name, a slash, a leading dash and control
    // characters, including 0x7f, are refused.
    const std::pair<const char*, bool> cases[] = {{"demo", true},       {"demo take 2", true}, {"", false},
                                                  {"a/b", false},       {"../x", false},       {"-y", false},
                                                  {"bad\nname", false}, {"tab\tname", false},  {"x\x7f", false}};
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(isValidCaptureName(juce::String::fromUTF8(name)), valid) << name;
}

TEST(PluginCaptureOutput, VideoDirectoryNeverDefaultsToTheRoot)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // A blank value falls back to the working directory and leaves a note saying so. Other values
    // are trimmed, and a relative one is resolved against the working directory.
    const std::tuple<const char*, juce::File, bool> cases[] = {{"", cwd, true},
                                                               {"   ", cwd, true},
                                                               {"runs", cwd.getChildFile("runs"), false},
                                                               {" /tmp/x ", juce::File("/tmp/x"), false}};
    for (const auto& [value, expected, noted] : cases)
    {
        juce::String note;
        EXPECT_EQ(captureVideoDirectory(value, note), expected) << value;
        EXPECT_EQ(note.isNotEmpty(), noted) << value;
    }
}

TEST(PluginCaptureVideoPipe, EncoderArgumentsAreOneVector)
{
    // The path holds a space and a quote and must arrive unchanged as one element, since no shell
    // splits the list. Joining with a bar makes the element borders visible. The lone dash makes
    // the encoder read its frames from standard input.
    const auto args = PluginCaptureVideoPipe::encoderArguments(640, 360, "/tmp/a b\"c.mkv");
    EXPECT_EQ(args.joinIntoString("|"), "-nostats|-y|-r|60|-f|rawvideo|-pixel_format|rgb24|-video_size|640x360|-i|-|"
                                        "-c:v|libx265|-crf|0|-pix_fmt|yuv420p|-r|60|/tmp/a b\"c.mkv");
    // Both paths are known before a first frame: the name and the type suffix follow tmp. and the
    // files differ in their extension.
    const PluginCaptureVideoPipe pipe(juce::File("/tmp/out"), "demo", "-720p");
    EXPECT_EQ(pipe.getOutputFile().getFullPathName(), "/tmp/out/tmp.demo-720p.mkv");
    EXPECT_EQ(pipe.getLogFile().getFullPathName(), "/tmp/out/tmp.demo-720p.log");
}

// A stand-in encoder: a script that reads (or refuses) its standard input and records its
// arguments.
struct FakeEncoder
{
    // Declare the encoder before the pipe in a test: the pipe is then destroyed first, while this
    // folder and the script still exist.
    juce::TemporaryFile folder;
    juce::File script;
    juce::String saved;

    explicit FakeEncoder(const char* body)
    {
        folder.getFile().createDirectory();
        script = folder.getFile().getChildFile("encoder");
        // No byte order mark and plain line feeds, because the system must find #! as the first
        // bytes and an interpreter name without a trailing carriage return.
        script.replaceWithText(juce::String("#!/bin/sh\n") + body + "\n", false, false, "\n");
        script.setExecutePermission(true);
        // The previous value must be read before the script replaces it, so that the destructor
        // can put it back.
        saved = PluginCaptureVideoPipe::encoderExecutable();
        PluginCaptureVideoPipe::encoderExecutable() = script.getFullPathName();
        // Writing to a script that has already exited would otherwise raise SIGPIPE and end the
        // whole test process; ignored, the write returns an error that the pipe can report.
        std::signal(SIGPIPE, SIG_IGN);
    }
    ~FakeEncoder()
    {
        PluginCaptureVideoPipe::encoderExecutable() = saved;
        folder.getFile().deleteRecursively();
    }
};

TEST(PluginCaptureVideoPipe, FramesHaveEvenSizesAndOtherSizesAreDropped)
{
    // The script puts its arguments, one per line, and the raw input into two files beside itself,
    // which it finds through its own path.
    FakeEncoder encoder("printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"; cat > \"$(dirname \"$0\")/frames\"");
    PluginCaptureVideoPipe pipe(encoder.folder.getFile(), "demo", "");
    // Odd sizes are rounded down to even ones, 5 x 3 to 4 x 2, as the yuv420p output halves its
    // colour planes in both directions. This first frame fixes the size for the video.
    pipe.writeFrame(juce::Image(juce::Image::RGB, 5, 3, true));
    EXPECT_EQ(pipe.getWidth(), 4);
    EXPECT_EQ(pipe.getHeight(), 2);
    pipe.writeFrame(juce::Image(juce::Image::RGB, 4, 3, true)); // still 4 x 2
    pipe.writeFrame(juce::Image(juce::Image::RGB, 8, 8, true)); // dropped
    // Closing comes before the files are read, because the script copies until its input ends.
    EXPECT_TRUE(pipe.close());
    EXPECT_EQ(pipe.getFramesWritten(), 2);
    // Two frames of 4 x 2 pixels at 3 bytes are 48 bytes, so rows are written without padding.
    EXPECT_EQ(encoder.folder.getFile().getChildFile("frames").getSize(), 2 * 4 * 2 * 3);
    const auto args = juce::StringArray::fromLines(encoder.folder.getFile().getChildFile("args").loadFileAsString());
    EXPECT_TRUE(args.contains("4x2"));
    EXPECT_TRUE(args.contains(pipe.getOutputFile().getFullPathName()));
    EXPECT_TRUE(args.contains("libx265"));
}

TEST(PluginCaptureVideoPipe, EncoderThatStopsEarlyIsReportedOnce)
{
    FakeEncoder encoder("exit 3");
    PluginCaptureVideoPipe pipe(encoder.folder.getFile(), "demo", "");
    testing::internal::CaptureStderr();
    // A frame is 512 * 512 * 3 = 786432 bytes, so it cannot just disappear into the buffer: the
    // write meets the closed end.
    const juce::Image big(juce::Image::RGB, 512, 512, true); // more than a pipe's buffer
    for (int i = 0; i < 4; ++i)
        pipe.writeFrame(big);
    EXPECT_FALSE(pipe.close());
    const auto err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(pipe.hasFailed());
    // Four frames and a close still give one line, and the silent script leaves no log lines to
    // add under it.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The encoder's own output goes to its log beside the video; the terminal sees nothing of it
// unless the encoder fails, and then its last lines under the one line that says so.
TEST(PluginCaptureVideoPipe, EncoderOutputGoesToItsLog)
{
    struct Row
    {
        const char* what;
        const char* body;
        bool ok;
    };
    // Both scripts read their input to the end, so the second one fails through its exit code and
    // not through a broken write. The first also writes to standard output, to show that both
    // streams land in the log.
    const Row rows[] = {
        {"talkative encoder",
         "for i in $(seq 1 40); do echo \"banner line $i\" >&2; echo \"note $i\"; done; cat >/dev/null", true},
        {"failing encoder", "for i in $(seq 1 40); do echo \"said $i\" >&2; done; cat >/dev/null; exit 3", false},
    };
    for (const auto& row : rows)
    {
        FakeEncoder encoder(row.body);
        PluginCaptureVideoPipe pipe(encoder.folder.getFile(), "demo", "");
        // Capturing starts before the first frame, which starts the encoder. The child inherits
        // the redirected streams, so anything it leaked to the terminal would show up here.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        pipe.writeFrame(juce::Image(juce::Image::RGB, 4, 4, true));
        EXPECT_EQ(pipe.close(), row.ok) << row.what;
        const auto out = testing::internal::GetCapturedStdout();
        const juce::String err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, "") << row.what;
        const auto log = pipe.getLogFile().loadFileAsString();
        EXPECT_TRUE(log.contains(row.ok ? "banner line 40" : "said 40")) << row.what << ": " << log;
        if (row.ok)
        {
            EXPECT_EQ(err, "") << row.what;
            EXPECT_TRUE(log.contains("note 40")) << row.what;
            continue;
        }
        juce::StringArray lines;
        lines.addLines(err.trimEnd());
        // One line for the failure, then the end of the log: with 40 lines said and the first one
        // shown being 33, that is 40 - 33 + 1 = 8 lines.
        ASSERT_EQ(lines.size(), 1 + PluginCaptureVideoPipe::logLinesShown) << err;
        EXPECT_EQ(lines[0], "Video encoder failed: " + pipe.getOutputFile().getFullPathName());
        EXPECT_EQ(lines[1], "  encoder: said 33");
        EXPECT_EQ(lines[lines.size() - 1], "  encoder: said 40");
    }
}

// A log that would be written through a link someone placed there is refused, like the encoder.
TEST(PluginCaptureVideoPipe, LogThroughALinkIsRefused)
{
    FakeEncoder encoder("cat >/dev/null");
    const auto target = encoder.folder.getFile().getChildFile("elsewhere");
    ASSERT_TRUE(target.replaceWithText("keep"));
    // The pipe is built first because it supplies the log path, and the link is placed before the
    // first frame, when the log gets opened.
    PluginCaptureVideoPipe pipe(encoder.folder.getFile(), "demo", "");
    ASSERT_TRUE(target.createSymbolicLink(pipe.getLogFile(), true));
    testing::internal::CaptureStderr();
    pipe.writeFrame(juce::Image(juce::Image::RGB, 4, 4, true));
    const juce::String err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(pipe.close());
    EXPECT_TRUE(err.startsWith("Video encoder log could not be created")) << err;
    // The old content proves that the linked file was neither truncated nor appended to.
    EXPECT_EQ(target.loadFileAsString(), "keep");
}

// A screenshot that cannot be saved is said in one line and marked; the capture goes on.
TEST(PluginCaptureOutput, ScreenshotThatCannotBeSavedIsReported)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    // A plain file occupies the name of the parent folder, so the folder cannot be created and
    // saving has to fail.
    const auto blocker = folder.getFile().getChildFile("agents");
    ASSERT_TRUE(blocker.replaceWithText("a file where the folder should be"));
    PluginCaptureOutput output;
    output.videoWrite = false;
    output.screenshot = true;
    output.screenshotFile = blocker.getChildFile("Prismeter.png");
    const juce::Image picture(juce::Image::RGB, 6, 4, true);
    testing::internal::CaptureStderr();
    output.captureFrames(
        0, [] {}, [&](int) { return &picture; }, 48000.0);
    const auto err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Capture screenshot could not be written: " + output.screenshotFile.getFullPathName().toStdString()
                       + "\n");
    EXPECT_TRUE(output.screenshotFailed);
    EXPECT_FALSE(output.screenshotSaved);
    EXPECT_EQ(output.frameIndex, 1) << "the capture goes on";
    folder.getFile().deleteRecursively();
}

TEST(PluginCaptureVideoPipe, MissingEncoderIsReportedOnce)
{
    const auto saved = PluginCaptureVideoPipe::encoderExecutable();
    PluginCaptureVideoPipe::encoderExecutable() = "qel-no-such-encoder";
    PluginCaptureVideoPipe pipe(juce::File("/tmp"), "demo", "");
    testing::internal::CaptureStderr();
    // The second frame must not try or report again: a failed start is remembered.
    pipe.writeFrame(juce::Image(juce::Image::RGB, 4, 4, true));
    pipe.writeFrame(juce::Image(juce::Image::RGB, 4, 4, true));
    const auto err = testing::internal::GetCapturedStderr();
    PluginCaptureVideoPipe::encoderExecutable() = saved;
    EXPECT_FALSE(pipe.isOpen());
    EXPECT_FALSE(pipe.close());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}
// A processor that leaves its stereo audio as it is.
struct PassThrough : StubProcessor
{
    // Stereo on both sides matches the two-channel input file written below.
    PassThrough()
        : StubProcessor(BusesProperties()
                            .withInput("Input", juce::AudioChannelSet::stereo(), true)
                            .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {}
};

// A processor without a capture step of its own: the run writes its audio, and pictures of the
// whole editor as the normal format's video (one per 1/60 s of audio) and as the screenshot.
TEST(PluginCaptureEditorFile, WritesTheAudioTheVideoAndTheScreenshotOfTheEditor)
{
    // The empty loop leaves the last argument in the variable, which is the output path. The
    // script copies the raw frames there, so the size of the video file counts the bytes written.
    FakeEncoder encoder("for last; do :; done; cat > \"$last\"");
    const auto dir = encoder.folder.getFile();
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // The runs use relative paths such as in.wav, which have to resolve inside the temporary
    // folder.
    ASSERT_TRUE(dir.setAsCurrentWorkingDirectory());
    ::setenv("QEL_TEMP_RUN", dir.getFullPathName().toRawUTF8(), 1);
    {
        // The writer lives in this block so that it is destroyed, and the WAV header completed,
        // before a run opens the file.
        auto stream = std::make_unique<juce::FileOutputStream>(dir.getChildFile("in.wav"));
        std::unique_ptr<juce::AudioFormatWriter> writer(
            juce::WavAudioFormat().createWriterFor(stream.get(), 44100.0, 2, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        // A writer that was created owns the stream, so the pointer gives it up to avoid a second
        // delete. Had creation failed, the pointer would still own it.
        stream.release();
        juce::AudioBuffer<float> silence(2, 2000);
        silence.clear();
        writer->writeFromAudioSampleBuffer(silence, 0, 2000);
    }
    struct Row
    {
        const char* what;
        juce::StringArray options;
        int editorWidth;
        bool result;
        std::int64_t videoBytes; // -1: no video
        bool screenshot;
        const char* line;
    };
    // 2000 samples at 44100 Hz are 3 frames: at 0, 735 and 1470 samples.
    const Row rows[] = {
        {"video and screenshot",
         {"--captureName=demo", "--screenshot", "--rda-square"},
         200,
         true,
         3 * 200 * 100 * 3,
         true,
         ""},
        {"no video", {"--novideo"}, 200, true, -1, false, ""},
        // Frames for the screenshot alone: no encoder runs, so no video and no log.
        {"screenshot without video", {"--captureName=demo", "--novideo", "--screenshot"}, 200, true, -1, true, ""},
        {"editor without a picture",
         {"--captureName=demo", "--novideo-write"},
         0,
         false,
         -1,
         false,
         "Capture rendered no picture of the editor.\n"},
        {"video onto the input",
         {"--captureName=demo", "--outputPath=tmp.demo.mkv"},
         200,
         false,
         -1,
         false,
         "Capture video would overwrite a file of this run: "},
    };
    for (const auto& row : rows)
    {
        // Files from the row before would otherwise satisfy or break the checks of this one.
        for (const auto* name : {"out.wav", "tmp.demo.mkv", "tmp.demo.log", "agents/Prismeter.png"})
            dir.getChildFile(name).deleteFile();
        auto arguments = row.options;
        arguments.insert(0, "--inputPath=in.wav");
        // A row may name its own output; the default is added just for those that do not.
        if (!arguments.joinIntoString(" ").contains("--outputPath"))
            arguments.add("--outputPath=out.wav");
        PluginCapture capture("capture", arguments);
        PassThrough processor;
        juce::Component editor;
        editor.setSize(row.editorWidth, 100);
        int blocks = 0;
        testing::internal::CaptureStderr();
        const bool ok = capture.processEditorFile(
            processor, editor,
            [](const auto&) {
                return PluginCaptureAudioFile::ProcessingInfo{0, 512};
            },
            {}, [&blocks](const auto&) { ++blocks; }, {});
        const juce::String err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, row.result) << row.what;
        EXPECT_TRUE(err.startsWith(row.line)) << row.what << ": " << err;
        // The first line break must be the last character, which allows one line at most; with no
        // output both sides are 0.
        EXPECT_EQ(err.isEmpty() ? 0 : err.indexOfChar('\n'), err.isEmpty() ? 0 : err.length() - 1)
            << row.what << ": one line";
        const auto video = dir.getChildFile("tmp.demo.mkv");
        if (row.videoBytes >= 0)
        {
            EXPECT_EQ(video.getSize(), row.videoBytes) << row.what;
        }
        else if (row.result)
        {
            EXPECT_FALSE(video.exists()) << row.what;
            EXPECT_FALSE(dir.getChildFile("tmp.demo.log").exists()) << row.what;
        }
        // Loading a missing file gives an invalid image, so this also covers the rows without a
        // screenshot.
        const auto shot = juce::ImageFileFormat::loadFrom(dir.getChildFile("agents/Prismeter.png"));
        EXPECT_EQ(shot.isValid(), row.screenshot) << row.what;
        if (row.screenshot)
        {
            EXPECT_EQ(shot.getBounds(), juce::Rectangle<int>(200, 100)) << row.what;
        }
        if (row.result)
        {
            // 2000 samples in blocks of 512 are three full blocks, 1536 samples, and a last one of
            // 464.
            EXPECT_EQ(blocks, 4) << row.what;
            std::unique_ptr<juce::AudioFormatReader> reader(
                juce::WavAudioFormat().createReaderFor(new juce::FileInputStream(dir.getChildFile("out.wav")), true));
            ASSERT_NE(reader, nullptr) << row.what;
            // The short last block is not padded: four full blocks would have made 2048 samples.
            EXPECT_EQ(reader->lengthInSamples, 2000) << row.what;
        }
    }
    ::unsetenv("QEL_TEMP_RUN");
    // Leaves the temporary folder before the encoder's destructor deletes it.
    previous.setAsCurrentWorkingDirectory();
}
} // namespace
