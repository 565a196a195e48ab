#include "qel_loudness/capture/LoudnessCapture.h"
#include "audiofile/AudioFileFixtures.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
TEST(LoudnessCapture, FormatOptionsChooseThePictureFormats)
{
    using Formats = std::array<bool, captureTypeCount>;
    const std::pair<juce::StringArray, Formats> cases[] = {
        {{"--novideo"}, {true, false, false, false, false}},
        {{"--novideo", "--720p"}, {false, true, false, false, false}},
        {{"--novideo", "--720p", "--normal"}, {true, true, false, false, false}},
        {{"--novideo", "--rda-square", "--rda-vertical"}, {false, false, false, true, true}},
        {{"--novideo", "--normal", "--rda-landscape"}, {true, false, true, false, false}}};
    for (const auto& [arguments, formats] : cases)
    {
        LoudnessCapture capture(arguments);
        EXPECT_EQ(capture.getCaptureOutput().formats, formats) << arguments.joinIntoString(" ");
        EXPECT_FALSE(capture.isOnDesktop());
    }
}

TEST(LoudnessCapture, CaptureViewsReportUnknownAndUnavailableNames)
{
    LoudnessCapture capture({"--novideo"});
    struct Case
    {
        const char* name;
        bool result;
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
        testing::internal::CaptureStderr();
        EXPECT_EQ(capture.setCaptureView(c.name), c.result) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name;
    }
}

TEST(LoudnessCapture, MissingPresetIsReported)
{
    LoudnessCapture capture({"--novideo"});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(capture.applyCapturePreset("NoSuchPreset"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Capture preset not found: NoSuchPreset\n");
}

TEST(LoudnessCapture, SampleRateSpecialReachesTheEngine)
{
    const std::pair<const char*, float> cases[] = {{"--sampleRate=48000", 48000.0f}, {"--sampleRate=0.5", 1.0f}};
    for (const auto& [argument, engineRate] : cases)
    {
        LoudnessCapture capture({"--novideo", argument});
        // Specials wait for the first rendered block: the call at time 0 leaves them.
        ASSERT_TRUE(capture.processParameters(0.0f, false));
        EXPECT_FLOAT_EQ(capture.getCaptureSampleRate(), 44100.0f) << argument;
        ASSERT_TRUE(capture.processParameters(0.0f, true));
        EXPECT_FLOAT_EQ(capture.getEngine().getSampleRate(), engineRate) << argument;
    }
}

TEST(LoudnessCapture, NoTraceWithoutItsPathOrBeforeAnOptimisation)
{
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
    PlayerSpecials()
    {
        input = temp.file("in.wav");
        const auto frames = signals::framesOf(0.5, 44100.0);
        written = audiofilefixtures::writeAudio(
            input, audiofilefixtures::Format::wavFloat, 44100.0,
            {signals::noise(11u, frames, 0.25), signals::sine(44100.0, 440.0, 0.5, frames)});
    }
    std::unique_ptr<LoudnessCapture> makeCapture(const juce::StringArray& arguments)
    {
        auto capture = std::make_unique<LoudnessCapture>(arguments);
        capture->prepareToPlay(44100.0, 512);
        return capture;
    }
    audiofilefixtures::TempFolder temp;
    juce::File input;
    bool written = false;
};

TEST_F(PlayerSpecials, LoadExportAndStartPlaybackWorkOnTheInputFile)
{
    ASSERT_TRUE(written);
    const auto exported = temp.file("exported.wav");
    auto capture = makeCapture({"--novideo", "--inputPath=" + input.getFullPathName(),
                                "--exportPath=" + exported.getFullPathName(), "--load=1", "--optimize=1",
                                "--export=1", "--startPlayback=4096"});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(capture->processParameters(0.0f, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    auto& file = capture->LoudnessAudioProcessor::getAudioFile();
    EXPECT_EQ(file.getState(), AudioFileState::ready);
    EXPECT_EQ(file.paths, juce::StringArray(input.getFullPathName()));
    EXPECT_TRUE(capture->getPlaybackState().isPlayingFlagSet()) << "startPlayback plays the loaded file";

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(exported));
    ASSERT_NE(reader, nullptr) << "export wrote the processed file";
    EXPECT_EQ(reader->lengthInSamples, static_cast<juce::int64>(file.lengthInSamples));
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_DOUBLE_EQ(reader->sampleRate, 44100.0);
    // Done once: a later block changes nothing.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(capture->processParameters(1.0f, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(PlayerSpecials, FailuresWriteOneLineAndChangeNothing)
{
    ASSERT_TRUE(written);
    juce::MemoryBlock inputBytes;
    ASSERT_TRUE(input.loadFileAsData(inputBytes));
    const auto missing = temp.file("missing.wav").getFullPathName();
    const auto output = temp.file("out.wav").getFullPathName();
    struct Row
    {
        const char* what;
        juce::StringArray arguments;
        juce::String line; // the start of the one line written
        AudioFileState state;
    };
    const Row rows[] = {
        {"load without an input", {"--load=1"}, "Capture special load needs an input file: --inputPath=<file>\n",
         AudioFileState::none},
        {"load of a missing input", {"--inputPath=" + missing, "--load=1"},
         "Capture could not load the input file into the player: " + missing, AudioFileState::none},
        {"export without a path", {"--inputPath=" + input.getFullPathName(), "--load=1", "--export=1"},
         "Capture special export needs an output file: --exportPath=<file>\n", AudioFileState::ready},
        {"export onto the input",
         {"--inputPath=" + input.getFullPathName(), "--exportPath=" + input.getFullPathName(), "--load=1", "--export=1"},
         "Capture export path is a file of this run: " + input.getFullPathName() + "\n", AudioFileState::ready},
        {"export onto the output",
         {"--inputPath=" + input.getFullPathName(), "--outputPath=" + output, "--exportPath=" + output, "--load=1",
          "--export=1"},
         "Capture export path is a file of this run: " + output + "\n", AudioFileState::ready},
        {"export into a missing folder",
         {"--inputPath=" + input.getFullPathName(), "--exportPath=" + temp.file("no/such/out.wav").getFullPathName(),
          "--load=1", "--export=1"},
         "Capture export failed: ", AudioFileState::ready},
        {"playback without a file", {"--startPlayback=0"},
         "Capture special startPlayback needs a loaded file (special load)\n", AudioFileState::none},
    };
    for (const auto& row : rows)
    {
        auto arguments = row.arguments;
        arguments.insert(0, "--novideo");
        auto capture = makeCapture(arguments);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(capture->processParameters(0.0f, true)) << row.what << ": the run goes on";
        const juce::String line = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(line.startsWith(row.line)) << row.what << ": " << line;
        EXPECT_EQ(line.indexOfChar('\n'), line.length() - 1) << row.what << ": one line";
        EXPECT_EQ(capture->LoudnessAudioProcessor::getAudioFile().getState(), row.state) << row.what;
        EXPECT_FALSE(capture->getPlaybackState().isPlayingFlagSet() && row.state == AudioFileState::none) << row.what;
        juce::MemoryBlock now;
        EXPECT_TRUE(input.loadFileAsData(now) && now == inputBytes) << row.what << ": the input is untouched";
        EXPECT_FALSE(juce::File(output).exists()) << row.what;
    }
}
} // namespace

