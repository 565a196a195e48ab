/*
 * Checks the text trace of loudness levels: a block index, then the levels as linear amplitudes
 * with six decimals. One test gives single lines to traceLine; the other fills a small timeline
 * and expects traceText to join one line per block.
 */
#include "qel_loudness/capture/LoudnessCapture.h"
#include "qel_loudness/timeline/LoudnessTimeline.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr float none = -std::numeric_limits<float>::infinity();

TEST(LoudnessCaptureTrace, LinesHoldLinearAmplitudesOfTheLevels)
{
    struct Case
    {
        int index;
        std::vector<float> levels;
        const char* line;
    };
    // An amplitude is 10^(level / 20): -20 gives 0.1 and 6.0206 gives 2, so nothing is clipped at
    // 1. Minus infinity and NaN both print as 0.
    const Case cases[] = {
        {0, {0.0f, -6.0206f, none, none, none}, "0,1.000000,0.500000,0.000000,0.000000,0.000000\n"},
        {12,
         {-20.0f, 6.0206f, std::numeric_limits<float>::quiet_NaN(), none, none},
         "12,0.100000,2.000000,0.000000,0.000000,0.000000\n"},
        // The seven-column form for a caller with one more level.
        {3, {-40.0f, 0.0f, 0.0f, none, none, -20.0f}, "3,0.010000,1.000000,1.000000,0.000000,0.000000,0.100000\n"}};
    for (const auto& c : cases)
        EXPECT_EQ(LoudnessCapture::traceLine(c.index, c.levels.data(), static_cast<int>(c.levels.size())), c.line);
}

TEST(LoudnessCaptureTrace, OneLinePerTimelineBlock)
{
    LoudnessTimeline timeline;
    ASSERT_TRUE(timeline.allocate(2, 3));
    const int type = 1; // short term, per channel
    for (int block = 0; block < 3; ++block)
    {
        // The second value has no column: -99 would print as 0.000011. The line shows values 0, 2
        // and 3, then two zeros.
        const float values[4] = {-6.0206f * static_cast<float>(block), -99.0f, 0.0f, -20.0f};
        timeline.setValues(block, type, 0, values);
        const float other[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        timeline.setValues(block, type, 1, other); // channel 1 is not traced
    }
    EXPECT_EQ(LoudnessCapture::traceText(timeline, type), "0,1.000000,1.000000,0.100000,0.000000,0.000000\n"
                                                          "1,0.500000,1.000000,0.100000,0.000000,0.000000\n"
                                                          "2,0.250000,1.000000,0.100000,0.000000,0.000000\n");
    // A timeline that was never allocated gives empty text.
    EXPECT_EQ(LoudnessCapture::traceText(LoudnessTimeline{}, type), "");
}
} // namespace
