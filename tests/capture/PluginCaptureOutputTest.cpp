#include "qel_common/capture/PluginCaptureOutput.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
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
    const Case cases[] = {
        {0, 600, 10, 0.0f},   {179, 600, 10, 0.0f}, {210, 600, 10, 0.5f}, {240, 600, 10, 1.0f},
        {479, 600, 10, 1.0f}, {510, 600, 10, 0.5f}, {540, 600, 10, 0.0f}, {599, 600, 10, 0.0f},
        // A short capture: the fade-in wins, then nothing is shown.
        {210, 300, 10, 0.5f}, {240, 300, 10, 0.0f},
        // Without a background sequence the picture is always shown.
        {0, 600, 0, 1.0f},    {599, 600, 0, 1.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(captureFadeAlpha(c.frame, c.count, c.backgrounds), c.alpha, 1e-6f)
            << "frame " << c.frame << " of " << c.count;
}

TEST(PluginCaptureOutput, FramesFollowTheAudioPosition)
{
    PluginCaptureOutput output;
    output.videoWrite = false;
    int rendered = 0;
    const juce::Image image(juce::Image::RGB, 4, 4, true);
    const auto frame = [&rendered] { ++rendered; };
    const auto provider = [&image](int) { return &image; };

    // Frames are due at 0, 735, 1470, ... samples at 44100 Hz.
    const std::tuple<std::uint64_t, int> steps[] = {{1024, 2}, {1400, 2}, {1470, 3}, {4410, 7}};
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
    noRate.captureFrames(100000, frame, provider, 0.0);
    PluginCaptureOutput noProvider;
    noProvider.captureFrames(100000, frame, {}, 44100.0);
    EXPECT_EQ(off.frameIndex + noRate.frameIndex + noProvider.frameIndex, 0);
}

TEST(PluginCaptureOutput, ScreenshotIsTheFirstImageAndTakenOnce)
{
    const juce::TemporaryFile folder;
    PluginCaptureOutput output;
    output.videoWrite = false;
    output.screenshot = true;
    output.formats = {true, true, false, false, false};
    output.screenshotFile = folder.getFile().getChildFile("agents").getChildFile("Prismeter.png");
    const juce::Image normal(juce::Image::RGB, 6, 4, true), framed(juce::Image::RGB, 8, 8, true);
    output.captureFrames(0, [] {}, [&](int type) { return type == 0 ? &normal : &framed; }, 48000.0);
    EXPECT_FALSE(output.screenshot);
    const auto saved = juce::ImageFileFormat::loadFrom(output.screenshotFile);
    ASSERT_TRUE(saved.isValid());
    EXPECT_EQ(saved.getBounds(), normal.getBounds());
    folder.getFile().deleteRecursively();
}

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
    tracker.framer.regions[0].lifetimeSeconds = 0.5;
    tracker.setNamedRegion("meter", 20, 30, 40, 60);
    tracker.setNamedRegion("Meter", 1, 1, 1, 1);
    ASSERT_EQ(tracker.framer.regions.size(), 2u);
    EXPECT_EQ(tracker.framer.regions[0].area, juce::Rectangle<float>(20, 30, 40, 60));
    EXPECT_DOUBLE_EQ(tracker.framer.regions[0].lifetimeSeconds, 2.0);
}

TEST(PluginCaptureOutput, CaptureNamesAreOneFileNameComponent)
{
    const std::pair<const char*, bool> cases[] = {{"demo", true},       {"demo take 2", true}, {"", false},
                                                  {"a/b", false},       {"../x", false},       {"-y", false},
                                                  {"bad\nname", false}, {"tab\tname", false},  {"x\x7f", false}};
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(isValidCaptureName(juce::String::fromUTF8(name)), valid) << name;
}

TEST(PluginCaptureOutput, VideoDirectoryNeverDefaultsToTheRoot)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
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
    const auto args = PluginCaptureVideoPipe::encoderArguments(640, 360, "/tmp/a b\"c.mkv");
    EXPECT_EQ(args.joinIntoString("|"), "-y|-r|60|-f|rawvideo|-pixel_format|rgb24|-video_size|640x360|-i|-|-c:v|"
                                        "libx265|-crf|0|-pix_fmt|yuv420p|-r|60|/tmp/a b\"c.mkv");
    const PluginCaptureVideoPipe pipe(juce::File("/tmp/out"), "demo", "-720p");
    EXPECT_EQ(pipe.getOutputFile().getFullPathName(), "/tmp/out/tmp.demo-720p.mkv");
}

// A stand-in encoder: a script that reads (or refuses) its standard input and records its
// arguments.
struct FakeEncoder
{
    juce::TemporaryFile folder;
    juce::File script;
    juce::String saved;

    explicit FakeEncoder(const char* body)
    {
        folder.getFile().createDirectory();
        script = folder.getFile().getChildFile("encoder");
        script.replaceWithText(juce::String("#!/bin/sh\n") + body + "\n", false, false, "\n");
        script.setExecutePermission(true);
        saved = PluginCaptureVideoPipe::encoderExecutable();
        PluginCaptureVideoPipe::encoderExecutable() = script.getFullPathName();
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
    FakeEncoder encoder("printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"; cat > \"$(dirname \"$0\")/frames\"");
    PluginCaptureVideoPipe pipe(encoder.folder.getFile(), "demo", "");
    pipe.writeFrame(juce::Image(juce::Image::RGB, 5, 3, true));
    EXPECT_EQ(pipe.getWidth(), 4);
    EXPECT_EQ(pipe.getHeight(), 2);
    pipe.writeFrame(juce::Image(juce::Image::RGB, 4, 3, true)); // still 4 x 2
    pipe.writeFrame(juce::Image(juce::Image::RGB, 8, 8, true)); // dropped
    EXPECT_TRUE(pipe.close());
    EXPECT_EQ(pipe.getFramesWritten(), 2);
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
    const juce::Image big(juce::Image::RGB, 512, 512, true); // more than a pipe's buffer
    for (int i = 0; i < 4; ++i)
        pipe.writeFrame(big);
    EXPECT_FALSE(pipe.close());
    const auto err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(pipe.hasFailed());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(PluginCaptureVideoPipe, MissingEncoderIsReportedOnce)
{
    const auto saved = PluginCaptureVideoPipe::encoderExecutable();
    PluginCaptureVideoPipe::encoderExecutable() = "qel-no-such-encoder";
    PluginCaptureVideoPipe pipe(juce::File("/tmp"), "demo", "");
    testing::internal::CaptureStderr();
    pipe.writeFrame(juce::Image(juce::Image::RGB, 4, 4, true));
    pipe.writeFrame(juce::Image(juce::Image::RGB, 4, 4, true));
    const auto err = testing::internal::GetCapturedStderr();
    PluginCaptureVideoPipe::encoderExecutable() = saved;
    EXPECT_FALSE(pipe.isOpen());
    EXPECT_FALSE(pipe.close());
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}
} // namespace
