#include "qel_loudness/capture/LoudnessCapture.h"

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
} // namespace
