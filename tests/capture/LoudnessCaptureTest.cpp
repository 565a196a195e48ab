/*
 * Drives LoudnessCapture from command-line style arguments and checks what it accepts, what it
 * prints to stderr, when it stops and which files it leaves behind. A typical test wraps one call
 * in gtest's stderr capture and compares the return value and the text. The tests enter at
 * different depths: findRunProblem for the arguments, checkRunOutputs for the files to be written,
 * processParameters for one block's specials, and processCaptureFile or run for the whole.
 * QEL_TEMP_RUN and the working folder belong to the whole process, so the tests that change them
 * undo that before they end.
 */
#include "qel_loudness/capture/LoudnessCapture.h"
#include "audiofile/AudioFileFixtures.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace
{
// Without a format option the first format is on. Naming another one replaces that default instead
// of adding to it, so "--720p" alone gives {false, true, ...} and "--normal" has to be given as
// well to keep both. "--novideo" leaves the choice as it is: the first row still has its format
// on.
TEST(LoudnessCapture, FormatOptionsChooseThePictureFormats)
{
    using Formats = std::array<bool, captureTypeCount>;
    // The positions in the array are normal, 720p, landscape, square and vertical, as the rows
    // show one by one. Code that indexes by capture type depends on this order.
    const std::pair<juce::StringArray, Formats> cases[] = {
        {{"--novideo"}, {true, false, false, false, false}},
        {{"--novideo", "--720p"}, {false, true, false, false, false}},
        {{"--novideo", "--720p", "--normal"}, {true, true, false, false, false}},
        {{"--novideo", "--rda-square", "--rda-vertical"}, {false, false, false, true, true}},
        {{"--novideo", "--normal", "--rda-landscape"}, {true, false, true, false, false}}};
    for (const auto& [arguments, formats] : cases)
    {
        // One capture per row, since the formats are chosen from the arguments given to the
        // constructor. With "--novideo" it has no desktop window, which lets these tests run
        // without showing anything.
        LoudnessCapture capture(arguments);
        EXPECT_EQ(capture.getCaptureOutput().formats, formats) << arguments.joinIntoString(" ");
        EXPECT_FALSE(capture.isOnDesktop());
    }
}

// A name has three possible outcomes: shown, known but not available in this product, and unknown.
// Both refusals return false and differ in their line. Spaces around the name are dropped before
// the lookup, so " Theme " is accepted, and the later test that passes "theme" shows that capitals
// do not matter.
TEST(LoudnessCapture, CaptureViewsReportUnknownAndUnavailableNames)
{
    LoudnessCapture capture({"--novideo"});
    struct Case
    {
        const char* name;
        bool result;
        // The complete text expected on stderr, with its newline. An empty string demands that
        // nothing at all is printed.
        const char* message;
    };
    // Outside the standalone application every leveler part is available.
    const Case cases[] = {{" Theme ", true, ""},
                          {"limiting.ballistics", true, ""},
                          {"leveling.look-ahead", true, ""},
                          {"leveling.sidechain", true, ""},
                          {"limiter.short-term", true, ""},
                          {"loudness", false, "Capture view is unavailable: loudness\n"},
                          {"limiter.slow", false, "Unknown capture view: limiter.slow\n"},
                          {"leveling.gate", false, "Unknown capture view: leveling.gate\n"},
                          {"Nowhere", false, "Unknown capture view: Nowhere\n"}};
    for (const auto& c : cases)
    {
        // gtest allows one stderr capture at a time, so each pass has to end its own with
        // GetCapturedStderr before the next begins. The check between the two is an EXPECT for
        // that reason: an ASSERT that failed there would leave the test with the capture still
        // open.
        testing::internal::CaptureStderr();
        EXPECT_EQ(capture.setCaptureView(c.name), c.result) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name;
    }
}

// The line of a view this product does not show names the view as the caller gave it, printable,
// and the answer is always false.
TEST(LoudnessCapture, UnavailableViewLineNamesTheViewAsGiven)
{
    // The name is printed without trimming, unlike the lookup in setCaptureView, and it is not
    // looked up here: "leveling.sidechain" is a view the capture accepts, yet it gets the line
    // too. In the last row the newline and the escape character each become one "?", while the
    // "[2J" after them is ordinary text and stays, which gives "a?b?[2J".
    const std::pair<juce::String, const char*> cases[] = {{" Loudness ", "Capture view is unavailable:  Loudness \n"},
                                                          {"leveling.sidechain", "Capture view is unavailable: "
                                                                                 "leveling.sidechain\n"},
                                                          {"a\nb\x1b[2J", "Capture view is unavailable: a?b?[2J\n"}};
    for (const auto& [name, line] : cases)
    {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(printCaptureViewUnavailable(name)) << name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line) << name;
    }
}

// Calls the preset step directly, so the false result and the line come from that step and not
// from run. The test of printable lines further down reaches the same message through
// "--capturePreset".
TEST(LoudnessCapture, MissingPresetIsReported)
{
    LoudnessCapture capture({"--novideo"});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(capture.applyCapturePreset("NoSuchPreset"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Capture preset not found: NoSuchPreset\n");
}

// Both calls pass time 0, so it is the second argument and not the time that lets the specials
// run. The first call has to succeed and leave the rate at 44100; the second one hands the
// requested rate to the engine.
TEST(LoudnessCapture, SampleRateSpecialReachesTheEngine)
{
    // The second rate is far below any usual audio rate and still has to arrive as 16, so the
    // value is passed on without being raised to some minimum.
    const std::pair<const char*, float> cases[] = {{"--sampleRate=48000", 48000.0f}, {"--sampleRate=16", 16.0f}};
    for (const auto& [argument, engineRate] : cases)
    {
        LoudnessCapture capture({"--novideo", argument});
        // Specials wait for the first rendered block: the call at time 0 leaves them.
        ASSERT_TRUE(capture.processParameters(0.0f, false));
        // Reads the capture's own rate, which shows that nothing was applied yet. The check after
        // the second call asks the engine instead, because that is where the special has to
        // arrive.
        EXPECT_FLOAT_EQ(capture.getCaptureSampleRate(), 44100.0f) << argument;
        ASSERT_TRUE(capture.processParameters(0.0f, true));
        EXPECT_FLOAT_EQ(capture.getEngine().getSampleRate(), engineRate) << argument;
    }
}

// Two separate conditions keep the trace from being written: the first capture has no path, the
// second has a path but has optimised nothing. Both calls return false.
TEST(LoudnessCapture, NoTraceWithoutItsPathOrBeforeAnOptimisation)
{
    // juce::TemporaryFile picks an unused name without creating the file, so the exists() check at
    // the end can tell whether a trace was written.
    const juce::TemporaryFile trace;
    LoudnessCapture without({"--novideo"});
    EXPECT_FALSE(without.writeTraceFile());
    LoudnessCapture with({"--novideo", "--measurementsPath=" + trace.getFile().getFullPathName()});
    EXPECT_FALSE(with.writeTraceFile()); // the optimisation state is below 5
    EXPECT_FALSE(trace.getFile().exists());
}

// The file player's specials, run in argument order at the first rendered block.
struct PlayerSpecials : ::testing::Test
{
    // gtest's ASSERT macros need a function that returns void and cannot be used in a constructor,
    // so the result of writing is kept in a member and each test asserts it first. The file holds
    // half a second at 44100 Hz, 22050 frames, in two channels.
    PlayerSpecials()
    {
        input = temp.file("in.wav");
        const auto frames = signals::framesOf(0.5, 44100.0);
        written = audiofilefixtures::writeAudio(
            input, audiofilefixtures::Format::wavFloat, 44100.0,
            {signals::noise(11u, frames, 0.25), signals::sine(44100.0, 440.0, 0.5, frames)});
    }
    // Prepares the capture at the rate of the input file so that a test can call processParameters
    // by itself, without rendering a file. Tests that call processCaptureFile build their capture
    // directly instead.
    std::unique_ptr<LoudnessCapture> makeCapture(const juce::StringArray& arguments)
    {
        auto capture = std::make_unique<LoudnessCapture>(arguments);
        capture->prepareToPlay(44100.0, 512);
        return capture;
    }
    audiofilefixtures::TempFolder temp;
    juce::File input;
    // False until the constructor has written the input. A test that went on without checking it
    // would report a failed load where the fixture is the cause.
    bool written = false;
};

// One block carries out four specials in the order of the arguments: load, optimize, export,
// startPlayback. The order matters, since export and playback work on the file that load put into
// the player. "--optimize=1" passes silently here although findRunProblem refuses it for this
// product, because processParameters is called without that check.
TEST_F(PlayerSpecials, LoadExportAndStartPlaybackWorkOnTheInputFile)
{
    ASSERT_TRUE(written);
    const auto exported = temp.file("exported.wav");
    auto capture = makeCapture({"--novideo", "--inputPath=" + input.getFullPathName(),
                                "--exportPath=" + exported.getFullPathName(), "--load=1", "--optimize=1", "--export=1",
                                "--startPlayback=4096"});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(capture->processParameters(0.0f, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The qualified call selects the getAudioFile of LoudnessAudioProcessor, whatever a derived
    // class may declare under the same name. The reference stays usable for the later checks
    // because the capture outlives it.
    auto& file = capture->LoudnessAudioProcessor::getAudioFile();
    EXPECT_EQ(file.getState(), AudioFileState::ready);
    // Compares the whole list, so a second entry, for example from loading the file twice, would
    // fail as well.
    EXPECT_EQ(file.paths, juce::StringArray(input.getFullPathName()));
    EXPECT_TRUE(capture->getPlaybackState().isPlayingFlagSet()) << "startPlayback plays the loaded file";

    // A new AudioFormatManager knows no formats, and createReaderFor returns null until some are
    // registered. Without the registration the null check below would blame the export for a
    // reader that was never set up.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(exported));
    ASSERT_NE(reader, nullptr) << "export wrote the processed file";
    EXPECT_EQ(reader->lengthInSamples, static_cast<juce::int64>(file.lengthInSamples));
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_DOUBLE_EQ(reader->sampleRate, 44100.0);
    // Done once: a later block changes nothing.
    testing::internal::CaptureStderr();
    // Runs the same capture again at a later time. If the specials were carried out a second time,
    // the load and the export would be repeated in the middle of the rendering.
    ASSERT_TRUE(capture->processParameters(1.0f, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The question before a file whose samples take more than the player's threshold (2 GB) is
// answered by the command line: "--load=1" asked for the file, so it is loaded. The threshold is
// lowered here; the capture runs of the standalone application load a file above 2 GB.
TEST_F(PlayerSpecials, LoadAnswersTheLargeFileQuestionWithYes)
{
    ASSERT_TRUE(written);
    auto capture = makeCapture({"--novideo", "--inputPath=" + input.getFullPathName(), "--load=1"});
    auto& file = capture->LoudnessAudioProcessor::getAudioFile();
    // As 32-bit floats the input takes 22050 frames × 2 channels × 4 bytes = 176400 bytes, far
    // above 1024, so the question does come up. The value has to be set before processParameters,
    // because the load happens inside that call.
    file.confirmAboveBytes = 1024;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(capture->processParameters(0.0f, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(capture->hasFailed());
    EXPECT_EQ(file.getState(), AudioFileState::ready);
    EXPECT_EQ(file.lengthInSamples, static_cast<int>(signals::framesOf(0.5, 44100.0)));
}

// A special that fails while the run goes stops the rendering there: the run says why in one line
// and the output it would have replaced stays as it was (the player's refusal gives its reason).
TEST_F(PlayerSpecials, FailedSpecialLeavesTheOutputAsItWas)
{
    ASSERT_TRUE(written);
    const auto output = temp.file("out.wav");
    struct Row
    {
        const char* what;
        juce::StringArray arguments;
        juce::int64 memoryLimit; // of the player; 0: its own
        juce::String line;       // the start of the one line written
    };
    // The first row fails in the load itself: 176400 bytes of samples do not fit a limit of 1024.
    // The second row loads the file with the player's own limit and fails one special later, in
    // the export, because the folder "no/such" is not there and is not created for it.
    const Row rows[] = {
        {"a load beyond the player's memory",
         {"--load=1"},
         1024,
         "Capture could not load the input file into the player: " + input.getFullPathName()
             + " (Error: The audio file needs "},
        {"an export into a missing folder",
         {"--load=1", "--export=1", "--exportPath=" + temp.file("no/such/exported.wav").getFullPathName()},
         0,
         "Capture export failed: "},
    };
    for (const auto& row : rows)
    {
        // Puts known content in place before every row, so that the comparison after the run shows
        // whether this row's run touched the file, whatever the row before did.
        ASSERT_TRUE(output.replaceWithText("the user's file"));
        juce::StringArray arguments{"--novideo", "--inputPath=" + input.getFullPathName(),
                                    "--outputPath=" + output.getFullPathName()};
        arguments.addArray(row.arguments);
        // Built without makeCapture, since processCaptureFile is the entry a real rendering uses.
        // The memory limit is changed after construction and before that call, in time for the
        // load.
        LoudnessCapture capture(arguments);
        if (row.memoryLimit > 0)
            capture.LoudnessAudioProcessor::getAudioFile().memoryLimitBytes = row.memoryLimit;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(capture.processCaptureFile()) << row.what;
        const juce::String line = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(line.startsWith(row.line)) << row.what << ": " << line;
        // The first newline has to be the last character, which means exactly one line: for "ab\n"
        // the index is 2 and the length 3. An empty text would pass this check alone, since -1
        // equals 0 - 1, but the startsWith check before it rules that out.
        EXPECT_EQ(line.indexOfChar('\n'), line.length() - 1) << row.what << ": one line";
        EXPECT_TRUE(capture.hasFailed()) << row.what;
        EXPECT_EQ(output.loadFileAsString(), "the user's file") << row.what;
        // The wildcard matches names that begin with a dot. It covers the folder of the output
        // itself and does not descend into others.
        EXPECT_EQ(output.getParentDirectory().findChildFiles(juce::File::findFiles, false, ".*").size(), 0)
            << row.what << ": no temporary file is left";
    }
}

// Each row gives a special that cannot be carried out and the state the player has to be in
// afterwards. A failed or absent load leaves it at none. A failed export leaves it at ready,
// because the load before it succeeded and is not undone.
TEST_F(PlayerSpecials, FailuresWriteOneLineAndChangeNothing)
{
    ASSERT_TRUE(written);
    // A copy of the input's bytes from before the first row. Comparing bytes also notices a
    // rewrite that keeps the length, which matters for the row that names the input as its own
    // export path.
    juce::MemoryBlock inputBytes;
    ASSERT_TRUE(input.loadFileAsData(inputBytes));
    const auto missing = temp.file("missing.wav").getFullPathName();
    const auto output = temp.file("out.wav").getFullPathName();
    // A FIFO and a folder are paths that exist but are no regular files. Opening a FIFO normally
    // blocks until another process opens its other end, so an export that opened its path before
    // looking at the type could hang here instead of failing.
    const auto fifo = temp.file("fifo.wav"), folder = temp.file("folder");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(folder.createDirectory());
    struct Row
    {
        const char* what;
        juce::StringArray arguments;
        // Compared with startsWith. A row whose text ends in a newline is still pinned completely,
        // because the check for a single line lets nothing follow that newline; the others leave
        // the rest of the line open.
        juce::String line; // the start of the one line written
        AudioFileState state;
    };
    const Row rows[] = {
        {"load without an input",
         {"--load=1"},
         "Capture special load needs an input file: --inputPath=<file>\n",
         AudioFileState::none},
        {"load of a missing input",
         {"--inputPath=" + missing, "--load=1"},
         "Capture could not load the input file into the player: " + missing,
         AudioFileState::none},
        {"export without a path",
         {"--inputPath=" + input.getFullPathName(), "--load=1", "--export=1"},
         "Capture special export needs an output file: --exportPath=<file>\n",
         AudioFileState::ready},
        {"export onto the input",
         {"--inputPath=" + input.getFullPathName(), "--exportPath=" + input.getFullPathName(), "--load=1",
          "--export=1"},
         "Capture export path is a file of this run: " + input.getFullPathName() + "\n",
         AudioFileState::ready},
        {"export onto the output",
         {"--inputPath=" + input.getFullPathName(), "--outputPath=" + output, "--exportPath=" + output, "--load=1",
          "--export=1"},
         "Capture export path is a file of this run: " + output + "\n",
         AudioFileState::ready},
        {"export into a missing folder",
         {"--inputPath=" + input.getFullPathName(), "--exportPath=" + temp.file("no/such/out.wav").getFullPathName(),
          "--load=1", "--export=1"},
         "Capture export failed: ",
         AudioFileState::ready},
        {"playback without a file",
         {"--startPlayback=0"},
         "Capture special startPlayback needs a loaded file (special load)\n",
         AudioFileState::none},
        {"export onto a FIFO",
         {"--inputPath=" + input.getFullPathName(), "--exportPath=" + fifo.getFullPathName(), "--load=1", "--export=1"},
         "Capture export path is not a regular file: " + fifo.getFullPathName() + "\n",
         AudioFileState::ready},
        {"export onto a folder",
         {"--inputPath=" + input.getFullPathName(), "--exportPath=" + folder.getFullPathName(), "--load=1",
          "--export=1"},
         "Capture export path is not a regular file: " + folder.getFullPathName() + "\n",
         AudioFileState::ready},
    };
    for (const auto& row : rows)
    {
        // The rows are const, so the arguments are copied before "--novideo" goes in front.
        // Position 0 leaves the order of the row's own arguments alone, and that order decides
        // which special runs first.
        auto arguments = row.arguments;
        arguments.insert(0, "--novideo");
        auto capture = makeCapture(arguments);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(capture->processParameters(0.0f, true)) << row.what << ": the rendering stops";
        EXPECT_TRUE(capture->hasFailed()) << row.what << ": the run ends with 1";
        const juce::String line = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(line.startsWith(row.line)) << row.what << ": " << line;
        EXPECT_EQ(line.indexOfChar('\n'), line.length() - 1) << row.what << ": one line";
        EXPECT_EQ(capture->LoudnessAudioProcessor::getAudioFile().getState(), row.state) << row.what;
        // Applies to the rows that end without a loaded file: there the playing flag must be off.
        // For rows that end at ready the right-hand side is false and the check passes whatever
        // the flag says.
        EXPECT_FALSE(capture->getPlaybackState().isPlayingFlagSet() && row.state == AudioFileState::none) << row.what;
        juce::MemoryBlock now;
        EXPECT_TRUE(input.loadFileAsData(now) && now == inputBytes) << row.what << ": the input is untouched";
        EXPECT_FALSE(juce::File(output).exists()) << row.what;
    }
    // The two special paths have to be what they were. Replacing a path by renaming a finished
    // temporary file over it would succeed on a FIFO and turn it into a regular file, which
    // S_ISFIFO detects.
    struct stat info
    {};
    EXPECT_TRUE(::stat(fifo.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO(info.st_mode));
    EXPECT_TRUE(folder.isDirectory() && folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories) == 0);
}

// A view that cannot be shown stops the rendering and fails the run; "terminate" only stops it.
TEST(LoudnessCapture, FailingCaptureViewStopsAndFailsTheRun)
{
    // The first flag is the expected return value, true while the rendering goes on; the second is
    // hasFailed. They are separate because a stop need not be a failure: "--terminate=1" gives
    // false and false, an unknown view gives false and true.
    const std::tuple<const char*, bool, bool> cases[] = {{"--captureView=nowhere", false, true},
                                                         {"--captureView=loudness", false, true},
                                                         {"--captureView=theme", true, false},
                                                         {"--terminate=1", false, false}};
    for (const auto& [argument, goesOn, failed] : cases)
    {
        LoudnessCapture capture({"--novideo", argument});
        testing::internal::CaptureStderr();
        EXPECT_EQ(capture.processParameters(0.0f, true), goesOn) << argument;
        const auto err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(capture.hasFailed(), failed) << argument;
        // A failure writes exactly one line. A plain stop and a view that can be shown write none.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), failed ? 1 : 0) << argument << ": " << err;
    }
}

// The number has to be plain decimal: a word, "nan" and the hexadecimal "0x10" are refused, and so
// is a good value followed by a bad time, as in "1,a:b:c". The message quotes the whole argument,
// not just the part that could not be read. None of the named files is made by this test, because
// the refusal comes before they are opened.
TEST(LoudnessCapture, RunRefusesArgumentsThatAreNoNumbers)
{
    for (const char* argument : {"--sampleRate=abc", "--loop=nan", "--zoom=1,a:b:c", "--special:6=0x10"})
    {
        LoudnessCapture capture({"--novideo", "--inputPath=in.wav", "--outputPath=out.wav", argument});
        testing::internal::CaptureStderr();
        EXPECT_EQ(capture.run(), 1) << argument;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Capture argument " + std::string(argument) + " is not a number\n");
    }
}

// Before anything is written the run refuses, in one line, an argument it does not take: an
// unknown or repeated option, a value missing or given where none is taken, a value or time out
// of its range, outputs it could not make.
TEST(LoudnessCapture, RunRefusesArgumentsItDoesNotTake)
{
    audiofilefixtures::TempFolder temp;
    const auto out = temp.file("out.wav");
    // This capture is never run. It is built to read the parameter ranges, so that the rows below
    // follow the range of blockSize instead of repeating its numbers.
    LoudnessCapture probe({"--novideo"});
    const auto& params = probe.getParamsConst();
    float low = 0.0f, high = 0.0f, interval = 0.0f;
    ASSERT_TRUE(params.getFloatRange(PluginParamFloat::blockSize, low, high, interval));
    // A parameter's option is its key with "--" in front. The row that uses it takes the prefix
    // off again with substring(2), because the message names the parameter both ways.
    const juce::String blockSize = "--" + juce::String(PluginParams::getFloatKey(PluginParamFloat::blockSize));
    struct Row
    {
        juce::StringArray arguments;
        juce::String line;
    };
    // Values are written value,start,end. "--load=1,2" with "--startPlayback=0,1" is refused
    // because the load is due at 2 seconds and the playback at 1. "--startPlayback=0" before
    // "--load=1" is refused although both are due at once, because the argument order decides
    // then. The literal with \x9b is split in two since a hex escape takes in every hex digit that
    // follows, and the "2" would become part of it. Its two bytes are one UTF-8 control character,
    // so one "?" replaces them.
    const Row rows[] = {
        {{"--bogusOption=1"}, "Capture argument --bogusOption=1 is not an option of a capture run (--help lists them)"},
        {{"--loadPreset=x.preset"},
         "Capture argument --loadPreset=x.preset is not an option of a capture run (--help lists them)"},
        {{"in.wav"}, "Capture argument in.wav is not an option of a capture run (--help lists them)"},
        {{"--inputPath=b.wav"}, "Capture option --inputPath is given twice"},
        {{"--720p", "--720p"}, "Capture option --720p is given twice"},
        {{"--captureName"}, "Capture option --captureName needs a value: --captureName=<value>"},
        {{"--nolimiting=0"}, "Capture option --nolimiting takes no value: --nolimiting=0"},
        {{"--backgroundFrameCount=2.5"},
         "Capture argument --backgroundFrameCount=2.5 is out of range: a whole number from 0 to 1000000"},
        {{"--load=-1"}, "Capture argument --load=-1 is out of range: load takes 1"},
        {{"--autoPanZoom=1e20"}, "Capture argument --autoPanZoom=1e20 is out of range: autoPanZoom takes 0 to 1"},
        {{"--terminate=1,-5"},
         "Capture argument --terminate=1,-5 is out of range: times are 0 seconds or later, the end not before the "
         "start"},
        {{"--special:99=1"}, "Capture argument --special:99=1 is not an option of a capture run (--help lists them)"},
        {{"--optimize"}, "Capture argument --optimize needs a value: --optimize=<value>[,<start>[,<end>]]"},
        {{blockSize + "=" + juce::String(high * 2.0f)},
         "Capture argument " + blockSize + "=" + juce::String(high * 2.0f) + " is out of range: "
             + blockSize.substring(2) + " takes " + juce::String(low) + " to " + juce::String(high)},
        {{"--screenshot"}, "Capture option --screenshot needs the editor's frames, which --novideo turns off"},
        {{"--measurementsPath=trace.csv", "--load=1", "--optimize=1"},
         "Capture option --measurementsPath cannot be met: the measurements are written from an optimised file, and "
         "this product optimises none"},
        {{"--zoom=nan"}, "Capture argument --zoom=nan is not a number"},
        // Specials are checked with the arguments, not when they come due after the output was
        // opened: views that cannot be shown, and what this product cannot carry out.
        {{"--captureView=bogus,1"}, "Unknown capture view: bogus"},
        {{"--captureView=loudness"}, "Capture view is unavailable: loudness"},
        {{"--special:11=limiter.slow"}, "Unknown capture view: limiter.slow"},
        {{"--loop=3"},
         "Capture argument --loop=3 cannot be met: the input is read before any automation runs, so it is "
         "rendered once"},
        {{"--special:0=2,1"},
         "Capture argument --special:0=2,1 cannot be met: the input is read before any automation runs, so it is "
         "rendered once"},
        {{"--load=1", "--optimize=1"}, "Capture argument --optimize=1 cannot be met: this product optimises no file"},
        {{"--reference=1", "--referencePath=m.json"},
         "Capture argument --reference=1 cannot be met: it writes the measurements again, and this product writes "
         "none (it optimises no file)"},
        // The player's specials work on the file a load has put there: a load given before them
        // and due by then (specials due at one block run in argument order); an export also on
        // its path.
        {{"--startPlayback=100"},
         "Capture argument --startPlayback=100 cannot be met: it plays the loaded file, and no --load=1 given before "
         "it is due by then"},
        {{"--export=1", "--exportPath=exp.wav"},
         "Capture argument --export=1 cannot be met: it exports the loaded file, and no --load=1 given before it is "
         "due by then"},
        {{"--startPlayback=0", "--load=1"},
         "Capture argument --startPlayback=0 cannot be met: it plays the loaded file, and no --load=1 given before "
         "it is due by then"},
        {{"--load=1,2", "--startPlayback=0,1"},
         "Capture argument --startPlayback=0,1 cannot be met: it plays the loaded file, and no --load=1 given before "
         "it is due by then"},
        {{"--special:2=1", "--load=1", "--export=1"},
         "Capture argument --export=1 cannot be met: it writes the file --exportPath=<file> names, and none is "
         "given"},
        // Quoted arguments stay on their line and never reach the terminal as commands.
        {{"--captureView=x\nCapture wrote /etc/passwd\x1b[2J"},
         "Unknown capture view: x?Capture wrote /etc/passwd?[2J"},
        {{juce::String(juce::CharPointer_UTF8("--captureView=a\xc2\x9b"
                                              "2J"))},
         "Unknown capture view: a?2J"},
        {{"--bogus\n\x1b[31mFAKE=1"},
         "Capture argument --bogus??[31mFAKE=1 is not an option of a capture run (--help lists them)"},
    };
    for (const auto& row : rows)
    {
        // The row's arguments come after these three, which is why a single "--inputPath=b.wav" in
        // a row counts as given twice.
        juce::StringArray arguments{"--novideo", "--inputPath=in.wav", "--outputPath=" + out.getFullPathName()};
        arguments.addArray(row.arguments);
        LoudnessCapture capture(arguments);
        // findRunProblem returns the line without a newline and prints nothing. run, called next
        // on the same capture, has to come to the same answer, print it with a newline and return
        // 1.
        EXPECT_EQ(capture.findRunProblem(), row.line) << arguments.joinIntoString(" ");
        testing::internal::CaptureStderr();
        EXPECT_EQ(capture.run(), 1) << arguments.joinIntoString(" ");
        EXPECT_EQ(juce::String(testing::internal::GetCapturedStderr()), row.line + "\n");
        EXPECT_FALSE(out.exists());
    }

    // Automation may be given again, for other times; the edges of the ranges are taken.
    LoudnessCapture repeated({"--novideo", "--inputPath=in.wav", "--outputPath=out.wav", "--zoom=1,0,1", "--zoom=0,2",
                              "--textBubble=a,0,1", "--textBubble=b,1,2", "--special:1=1",
                              blockSize + "=" + juce::String(high), "--backgroundFrameCount=0", "--captureName=take",
                              "--capture", "--loop=1", "--captureView= Theme ,1", "--captureView=leveling.look-ahead"});
    // An empty string means the arguments are accepted. This test does not make in.wav, so looking
    // for the input is no part of this check; a missing input is reported later, by run.
    EXPECT_EQ(repeated.findRunProblem(), "");
    LoudnessCapture player({"--novideo", "--inputPath=in.wav", "--outputPath=out.wav", "--exportPath=exp.wav",
                            "--load=1,1", "--startPlayback=0,1", "--export=1,5", "--special:5=-1,2"});
    // Here load and playback are both due at 1 second and the load comes first in the arguments,
    // so the playback finds its file. This is the accepted counterpart of the refused orders
    // above.
    EXPECT_EQ(player.findRunProblem(), "");
}

// A run that writes videos has its name and its folder checked with the arguments: refused then,
// the encoder never started and the output never opened. Checked on a capture that is not a
// window on the screen, against this product's parameters.
TEST(LoudnessCapture, VideoRunsHaveTheirNameAndFolderCheckedFirst)
{
    audiofilefixtures::TempFolder temp;
    const auto runs = temp.file("runs"), plain = temp.file("plain.txt");
    ASSERT_TRUE(runs.createDirectory());
    ASSERT_TRUE(plain.replaceWithText("not a folder"));
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    // A folder whose name is not UTF-8 (an overlong zero) would be repaired into another name.
    const std::string malformed = temp.folder.getFullPathName().toStdString() + "/t\xc0\x80";
    // Uses the system call and a std::string because the exact bytes have to reach the file
    // system. Through juce::File the name would be repaired first and another folder made.
    ASSERT_EQ(::mkdir(malformed.c_str(), 0700), 0);
    struct Row
    {
        juce::StringArray arguments;
        std::string folder; // QEL_TEMP_RUN
        juce::String line;
    };
    const Row rows[] = {
        {{"--captureName=../escape"},
         runs.getFullPathName().toStdString(),
         "Capture name must be one file name (no \"/\", no control characters, not starting with \"-\"): ../escape"},
        {{"--captureName=-y"},
         runs.getFullPathName().toStdString(),
         "Capture name must be one file name (no \"/\", no control characters, not starting with \"-\"): -y"},
        {{"--captureName=a\x1b[2Jb"},
         runs.getFullPathName().toStdString(),
         "Capture name must be one file name (no \"/\", no control characters, not starting with \"-\"): a?[2Jb"},
        {{"--captureName=demo"},
         temp.file("missing").getFullPathName().toStdString(),
         "Capture video folder (QEL_TEMP_RUN) does not exist: " + temp.file("missing").getFullPathName()},
        {{"--capture"},
         plain.getFullPathName().toStdString(),
         "Capture video folder (QEL_TEMP_RUN) is not a folder: " + plain.getFullPathName()},
        {{"--captureName=demo"},
         malformed,
         "Capture video folder (QEL_TEMP_RUN) is not valid UTF-8 text and is refused: \""
             + temp.folder.getFullPathName() + "/t\\xc0\\x80\""},
        {{"--captureName=demo"}, runs.getFullPathName().toStdString(), ""},
        // Without videos neither the name nor the folder is used.
        {{"--captureName=../escape", "--novideo-write"}, malformed, ""},
        {{"--captureName=../escape", "--novideo"}, temp.file("missing").getFullPathName().toStdString(), ""},
    };
    for (const auto& row : rows)
    {
        // The variable is set before the capture is built, so it is in place whichever of the
        // following calls reads it. The last argument of setenv asks it to overwrite; with 0 every
        // row after the first would keep the first row's folder.
        auto arguments = row.arguments;
        arguments.addArray({"--inputPath=in.wav", "--outputPath=out.wav"});
        ::setenv("QEL_TEMP_RUN", row.folder.c_str(), 1);
        // A plain PluginCapture and the static form of findRunProblem take the place of a
        // LoudnessCapture here. That allows rows without "--novideo", which the checks of name and
        // folder need.
        PluginCapture run("capture", arguments);
        run.addAutomationParameters(processor, {});
        EXPECT_EQ(LoudnessCapture::findRunProblem(run), row.line) << arguments.joinIntoString(" ");
    }
    ::unsetenv("QEL_TEMP_RUN");
    std::filesystem::remove_all(malformed); // JUCE's recursive delete would walk the repaired name
}

// Every path of a run is taken from the working folder: one whose name is not UTF-8 would be
// repaired into another folder's name ("input file not found" for a file that is there), so the
// run is refused there, before anything is opened.
TEST(LoudnessCapture, RunRefusesAWorkingFolderWhoseNameIsNotUtf8)
{
    audiofilefixtures::TempFolder temp;
    // Kept so that every pass can return to it. Staying inside would leave the process in a folder
    // that the end of this test removes.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    struct Row
    {
        std::string name;
        juce::String line;
    };
    // In UTF-8 the byte e9 announces two continuation bytes, and the "s" after it is none, so the
    // first name is malformed. c3 ba is a complete two-byte character, so the second name is
    // accepted. The refusal shows the bad byte as the visible text \xe9 rather than passing it on.
    const Row rows[] = {
        {"m\xe9sica", "Capture working folder is not valid UTF-8 text and is refused: \""
                          + temp.folder.getFullPathName() + "/m\\xe9sica\""},
        {"m\xc3\xbasica", ""},
    };
    for (const auto& row : rows)
    {
        const auto folder = temp.folder.getFullPathName().toStdString() + "/" + row.name;
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chdir(folder.c_str()), 0);
        // Built after the chdir, so that the capture meets the new working folder from its
        // construction on.
        LoudnessCapture capture({"--novideo", "--inputPath=in.wav", "--outputPath=out.wav"});
        EXPECT_EQ(capture.findRunProblem(), row.line) << row.name;
        // Only the refused row is run. The accepted one would go past this check and on to an
        // input file that is not there.
        if (row.line.isNotEmpty())
        {
            testing::internal::CaptureStderr();
            EXPECT_EQ(capture.run(), 1);
            EXPECT_EQ(juce::String(testing::internal::GetCapturedStderr()), row.line + "\n");
        }
        ASSERT_TRUE(previous.setAsCurrentWorkingDirectory());
    }
    // Counted by their bytes: JUCE would list the malformed name under its repaired one.
    const std::filesystem::path root(temp.folder.getFullPathName().toStdString());
    // Two entries are the two folders made by the loop, one for each row. An output file or a
    // repaired copy of the malformed name in this place would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), std::filesystem::directory_iterator()), 2)
        << "nothing else is made";
    std::filesystem::remove_all(root); // JUCE's recursive delete would walk the repaired name
}

// Lines that quote an argument found out only while the run goes show it as printable text, as
// the line naming a written file does.
TEST(LoudnessCapture, LinesQuotingArgumentsArePrintable)
{
    audiofilefixtures::TempFolder temp;
    const auto out = temp.file("out.wav");
    struct Row
    {
        juce::StringArray arguments;
        juce::String line;
    };
    // Both rows pass the argument check and fail afterwards, so these lines come from later steps.
    // The second names in.wav, which the test does not make, and still gets the preset's message:
    // the preset is tried before the input is looked for. Its bytes c2 85 are a single control
    // character and become a single "?".
    const Row rows[] = {
        {{"--inputPath=missing\n\x1b[31mFAKE"}, "Capture input file not found: missing??[31mFAKE"},
        {{"--inputPath=in.wav", juce::String(juce::CharPointer_UTF8("--capturePreset=a\nCapture wrote x\xc2\x85"))},
         "Capture preset not found: a?Capture wrote x?"},
    };
    for (const auto& row : rows)
    {
        auto arguments = row.arguments;
        arguments.addArray({"--novideo", "--outputPath=" + out.getFullPathName()});
        LoudnessCapture capture(arguments);
        testing::internal::CaptureStderr();
        EXPECT_EQ(capture.run(), 1) << arguments.joinIntoString(" ");
        EXPECT_EQ(juce::String::fromUTF8(testing::internal::GetCapturedStderr().c_str()), row.line + "\n");
        EXPECT_FALSE(out.exists());
    }
}

// The video, the screenshot and the measurements file are checked against the run's input,
// side-chain and output files like the output itself: by path, and by device and inode.
TEST(LoudnessCapture, RunOutputsNeverReplaceFilesOfTheRun)
{
    audiofilefixtures::TempFolder temp;
    // The files hold plain text, which is enough because checkRunOutputs compares which files are
    // meant and reads no audio. The output is not created, so a clash with it has to be found from
    // its path.
    const auto in = temp.file("in.wav"), sc = temp.file("sc.wav"), out = temp.file("out.wav");
    for (const auto& f : {in, sc})
        ASSERT_TRUE(f.replaceWithText("audio"));
    // Two different ways for another path to reach a file of the run. The symbolic link can be
    // resolved to in.wav. The hard link has a path of its own that resolves to nothing else, and
    // shares just the device and inode with sc.wav, so comparing paths cannot find it.
    const auto link = temp.file("link.txt");
    ASSERT_TRUE(in.createSymbolicLink(link, true));
    const auto hard = temp.file("hard.txt");
    ASSERT_EQ(::link(sc.getFullPathName().toRawUTF8(), hard.getFullPathName().toRawUTF8()), 0);
    const auto videos = temp.file("runs");
    ASSERT_TRUE(videos.createDirectory());
    // A second path to the video folder. A file named through it does not exist yet and has no
    // inode to compare, so the clash with the video has to be found through the folder.
    const auto alias = temp.file("alias");
    ASSERT_TRUE(videos.createSymbolicLink(alias, true));
    const auto shared = temp.file("shared.csv");
    const juce::String run = "--inputPath=" + in.getFullPathName() + " --sidechainPath=" + sc.getFullPathName()
                             + " --outputPath=";
    struct Case
    {
        const char* what;
        juce::String output;    // the run's output file
        juce::String arguments; // further arguments
        juce::File screenshot;  // the screenshot's place, when one is taken
        bool video;
        juce::String message; // empty: accepted
    };
    // The names of the videos follow from the arguments: QEL_TEMP_RUN is the folder, and
    // "--captureName=demo" with "--720p" gives tmp.demo-720p.mkv, with the encoder's log beside it
    // as tmp.demo.log. Rows that change the naming scheme's inputs have to change the expected
    // paths too. The last row uses every kind of place without a clash and must print nothing.
    const Case cases[] = {
        {"measurements onto the input",
         out.getFullPathName(),
         "--measurementsPath=" + in.getFullPathName(),
         {},
         false,
         "Capture measurements file would overwrite a file of this run: " + in.getFullPathName()},
        {"measurements through a link",
         out.getFullPathName(),
         "--measurementsPath=" + link.getFullPathName(),
         {},
         false,
         "Capture measurements file would overwrite a file of this run: " + link.getFullPathName()},
        {"measurements onto a hard link",
         out.getFullPathName(),
         "--measurementsPath=" + hard.getFullPathName(),
         {},
         false,
         "Capture measurements file would overwrite a file of this run: " + hard.getFullPathName()},
        {"screenshot onto the output", out.getFullPathName(), "--screenshot", out, false,
         "Capture screenshot would overwrite a file of this run: " + out.getFullPathName()},
        {"video onto the output",
         videos.getChildFile("tmp.demo-720p.mkv").getFullPathName(),
         "--captureName=demo --720p",
         {},
         true,
         "Capture video would overwrite a file of this run: "
             + videos.getChildFile("tmp.demo-720p.mkv").getFullPathName()},
        // Outputs that would replace one another, also where the path differs.
        {"export onto the measurements file",
         out.getFullPathName(),
         "--exportPath=" + shared.getFullPathName() + " --measurementsPath=" + shared.getFullPathName()
             + " --load=1 --optimize=1 --export=1",
         {},
         false,
         "Capture measurements file and export file name the same file: " + shared.getFullPathName()},
        {"screenshot onto the measurements file", out.getFullPathName(),
         "--screenshot --measurementsPath=" + temp.file("shot.png").getFullPathName(), temp.file("shot.png"), false,
         "Capture screenshot and measurements file name the same file: " + temp.file("shot.png").getFullPathName()},
        {"measurements onto the video through a linked folder",
         out.getFullPathName(),
         "--captureName=demo --720p --measurementsPath=" + alias.getChildFile("tmp.demo-720p.mkv").getFullPathName(),
         {},
         true,
         "Capture video and measurements file name the same file: "
             + alias.getChildFile("tmp.demo-720p.mkv").getFullPathName()},
        {"export onto the encoder's log",
         out.getFullPathName(),
         "--captureName=demo --exportPath=" + videos.getChildFile("tmp.demo.log").getFullPathName()
             + " --load=1 --export=1",
         {},
         true,
         "Capture encoder log and export file name the same file: "
             + videos.getChildFile("tmp.demo.log").getFullPathName()},
        {"export onto the output",
         out.getFullPathName(),
         "--exportPath=" + out.getFullPathName() + " --load=1 --export=1",
         {},
         false,
         "Capture export file would overwrite a file of this run: " + out.getFullPathName()},
        // A screenshot that could not be saved where it goes.
        {"screenshot under a file named as its folder", out.getFullPathName(), "--screenshot",
         in.getChildFile("Prismeter.png"), false, "Capture screenshot folder is not a folder: " + in.getFullPathName()},
        {"screenshot onto a folder", out.getFullPathName(), "--screenshot", videos, false,
         "Capture screenshot is a folder: " + videos.getFullPathName()},
        {"everything elsewhere",
         out.getFullPathName(),
         "--screenshot --captureName=demo --normal --720p --measurementsPath="
             + temp.file("trace.csv").getFullPathName(),
         temp.file("shot.png"),
         true,
         {}},
    };
    ::setenv("QEL_TEMP_RUN", videos.getFullPathName().toRawUTF8(), 1);
    for (const auto& c : cases)
    {
        // The arguments are split at spaces with no quote characters, so the paths put into them
        // must not contain a space.
        juce::StringArray arguments;
        arguments.addTokens(run + c.output + " " + c.arguments + " --novideo", " ", "");
        LoudnessCapture capture(arguments);
        if (c.screenshot != juce::File())
            capture.getCaptureOutput().screenshotFile = c.screenshot;
        // "--novideo" keeps the capture from opening a window, and the flag is then set directly.
        // The paths of the videos are checked as for a run that writes them, without an encoder
        // being started.
        capture.getCaptureOutput().video = c.video;
        testing::internal::CaptureStderr();
        EXPECT_EQ(capture.checkRunOutputs(), c.message.isEmpty()) << c.what;
        EXPECT_EQ(juce::String(testing::internal::GetCapturedStderr()),
                  c.message.isEmpty() ? juce::String() : c.message + "\n")
            << c.what;
    }
    ::unsetenv("QEL_TEMP_RUN");
}

// A folder this process cannot add a file to: read-only, or for root (who writes into read-only
// folders) immutable. Made writable again when it goes.
class UnwritableFolder
{
public:
    // Tries the mildest means first and tests it by creating a file, because permission bits do
    // not hold back root. If both ways fail, for instance because the file system has no such
    // attribute or the process may not set it, the object reports false and the test can skip.
    explicit UnwritableFolder(const juce::File& folderToUse) : folder(folderToUse)
    {
        folder.createDirectory();
        ::chmod(path(), 0555);
        if (!folder.getChildFile("probe").create().wasOk())
        {
            unwritable = true;
            return;
        }
        // The probe has to go before the folder is made immutable, since entries of an immutable
        // folder cannot be removed.
        folder.getChildFile("probe").deleteFile();
        ::chmod(path(), 0755);
        immutable = setImmutable(true);
        // Setting the attribute is not taken as proof: another attempt to create the file has to
        // fail as well.
        unwritable = immutable && !folder.getChildFile("probe").create().wasOk();
    }
    // The attribute is cleared before the mode is changed, because chmod fails on an immutable
    // folder. It is cleared only if this object set it.
    ~UnwritableFolder()
    {
        if (immutable)
            setImmutable(false);
        ::chmod(path(), 0755);
    }
    bool isUnwritable() const { return unwritable; }

private:
    // getFullPathName returns a reference to the string inside the File, so the pointer stays
    // valid as long as the const member folder lives.
    const char* path() const { return folder.getFullPathName().toRawUTF8(); }
    // Reads the current attributes and changes one bit, so the folder's others are kept. Returns
    // false if opening, reading or writing fails. O_DIRECTORY makes the open fail on anything that
    // is no folder.
    bool setImmutable(bool on)
    {
        const int fd = ::open(path(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done)
        {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        // The descriptor is closed also when one of the ioctl calls failed, and skipped when the
        // open itself did.
        if (fd >= 0)
            ::close(fd);
        return done;
    }

    const juce::File folder;
    bool immutable = false, unwritable = false;
};

// A screenshot folder that exists but takes no new file is refused before the run writes anything,
// as the other places a screenshot cannot go are (it passed the check and the run failed at its
// end), and the check leaves nothing in it.
TEST(LoudnessCapture, AScreenshotFolderThatTakesNoFileIsRefusedFirst)
{
    audiofilefixtures::TempFolder temp;
    const auto in = temp.file("in.wav"), out = temp.file("out.wav");
    ASSERT_TRUE(in.replaceWithText("audio"));
    const auto shots = temp.file("shots");
    // Declared after temp and therefore destroyed before it, so the folder can be written again by
    // the time temp goes.
    const UnwritableFolder unwritable(shots);
    if (!unwritable.isUnwritable())
        GTEST_SKIP() << "no folder here refuses new files to this process";

    // checkRunOutputs is called directly. run would refuse this combination earlier, because
    // "--screenshot" does not go with "--novideo".
    LoudnessCapture capture(
        {"--inputPath=" + in.getFullPathName(), "--outputPath=" + out.getFullPathName(), "--screenshot", "--novideo"});
    capture.getCaptureOutput().screenshotFile = shots.getChildFile("Prismeter.png");
    capture.getCaptureOutput().video = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(capture.checkRunOutputs());
    EXPECT_EQ(juce::String(testing::internal::GetCapturedStderr()),
              "Capture screenshot folder cannot be written: " + shots.getFullPathName() + "\n");
    // Testing whether a folder takes files can mean creating one, so the folder must be empty
    // afterwards.
    EXPECT_EQ(shots.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

// The rendered file is the input, sample for sample, whatever the "delayCompensation" switch
// said when the engine was prepared: a preset or state switching it off before the run makes the
// engine pass the audio undelayed, and the capture must then cut nothing from its start.
TEST(LoudnessCapture, RenderedFileIsTheInputWithDelayCompensationOnOrOff)
{
    audiofilefixtures::TempFolder temp;
    const auto input = temp.file("in.wav");
    const int frames = static_cast<int>(signals::framesOf(0.5, 44100.0));
    // The two channels carry different signals, so swapped or mixed channels fail the comparison
    // at the end. The noise also makes a shift by a single frame visible.
    const std::vector<std::vector<float>> channels{signals::noise(7u, static_cast<size_t>(frames), 0.25),
                                                   signals::sine(44100.0, 440.0, 0.5, static_cast<size_t>(frames))};
    ASSERT_TRUE(audiofilefixtures::writeAudio(input, audiofilefixtures::Format::wavFloat, 44100.0, channels));
    for (const bool compensated : {true, false})
    {
        SCOPED_TRACE(compensated ? "delay compensation on" : "delay compensation off");
        const auto output = temp.file(compensated ? "on.wav" : "off.wav");
        LoudnessCapture capture(
            {"--novideo", "--inputPath=" + input.getFullPathName(), "--outputPath=" + output.getFullPathName()});
        // Has to come before processCaptureFile, which prepares the engine and renders. A switch
        // changed later would not test the case described above.
        capture.getEngine().setBool(PluginParamBool::delayCompensation, compensated, false);
        testing::internal::CaptureStderr();
        const bool rendered = capture.processCaptureFile();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(rendered);
        // With compensation on, the applied delay equals the engine's latency, and the capture has
        // to drop that many frames from the start. With it off the delay is 0, and dropping the
        // latency anyway would lose the beginning of the audio.
        EXPECT_EQ(capture.getEngine().getAppliedDelaySamples(),
                  compensated ? capture.getEngine().getLatencySamples() : 0);

        juce::WavAudioFormat wav;
        // The format's reader takes ownership of the released stream, and the true makes it delete
        // the stream even when no reader can be created.
        std::unique_ptr<juce::AudioFormatReader> reader(
            wav.createReaderFor(output.createInputStream().release(), true));
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(reader->lengthInSamples, frames);
        juce::AudioBuffer<float> out(2, frames);
        ASSERT_TRUE(reader->read(&out, 0, frames, 0, true, true));
        // Compared without a tolerance: a gain change, a shift or rounding to 16-bit samples would
        // fail. ASSERT stops at the first difference, where EXPECT could print one message for
        // each of the 2 × 22050 samples.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(out.getSample(c, i), channels[static_cast<size_t>(c)][static_cast<size_t>(i)])
                    << "channel " << c << " frame " << i;
    }
}
} // namespace
