/*
 * Checks a windowed minimum and rolling sums and means, above all where their counting starts
 * again after a clear, a sum restart or a reset. The tests push a few values, restart, and push
 * again, so that a stale value or count would show in the next result. Channels and streams get
 * different values, so mixing them up would show as well.
 */
#include "qel_common/dsp/RollingWindowStats.h"
#include "qel_common/dsp/LoudnessWindowedExtreme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
TEST(WindowedExtremeClear, EmptiesEveryChannelAndKeepsTheConfiguration)
{
    LoudnessWindowedMin minimum;
    minimum.reset(4, 2);
    minimum.setWindow(3);
    for (const float x : {5.0f, -1.0f, 2.0f})
    {
        minimum.push(0, x);
        minimum.push(1, x + 10.0f);
    }
    minimum.clear();

    EXPECT_EQ(minimum.getWindowLength(), 3u);
    ASSERT_EQ(minimum.getChannelCount(), 2);
    for (int c = 0; c < 2; ++c)
    {
        const auto& channel = minimum.channel(c);
        EXPECT_TRUE(channel.queue.empty());
        EXPECT_EQ(channel.pushes, 0u);
        EXPECT_EQ(channel.resetIndex, 0u);
        EXPECT_EQ(channel.allTime, std::numeric_limits<float>::infinity());
        EXPECT_EQ(minimum.current(c), LoudnessWindowedMin::emptyValue);
        // clear() leaves the queue room for a full window.
        EXPECT_EQ(channel.queue.capacity(), 3u);
    }

    // Counting restarts: the window covers only what came after the clear.
    minimum.push(0, 7.0f);
    minimum.push(0, 8.0f);
    EXPECT_EQ(minimum.current(0), 7.0f);
    // Indices count pushes from 1. Without the restart this push would be number 5, after the
    // three before the clear.
    EXPECT_EQ(minimum.channel(0).queue.back().index, 2u);
    EXPECT_EQ(minimum.channel(0).allTime, 7.0f);
}

TEST(RollingWindowStats, SizesSumsAndRestartsPerChannel)
{
    RollingWindowStats stats(3, 2);
    EXPECT_EQ(stats.getWindowLength(), 3u);
    ASSERT_EQ(stats.getStreamCount(), 2u);
    for (const double x : {1.0, 2.0, std::numeric_limits<double>::infinity(), 4.0})
        stats.pushChecked(0, x);
    stats.pushChecked(1, 9.0);
    EXPECT_EQ(stats.windowSum(0), 6.0); // 2, inf (kept out), 4
    EXPECT_EQ(stats.windowSum(1), 9.0);

    stats.setWindow(2);
    EXPECT_EQ(stats.windowSum(0), 4.0); // inf and 4 remain
    // Restarts the sum of stream 0, so the 4 is forgotten. After 5 and 6 the window is full again,
    // and the push of 1 drops the 5: 6 + 1 = 7.
    stats.updateSums(0);
    EXPECT_EQ(stats.windowSum(0), 0.0);
    stats.pushChecked(0, 5.0);
    stats.pushChecked(0, 6.0);
    EXPECT_EQ(stats.windowSum(0), 11.0); // the restart subtracts nothing for two pushes
    stats.pushChecked(0, 1.0);
    EXPECT_EQ(stats.windowSum(0), 7.0);

    // A negative length becomes 0 and does not wrap to a huge unsigned value.
    stats.resize(-4, 1);
    EXPECT_EQ(stats.getWindowLength(), 0u);
    EXPECT_EQ(stats.getStreamCount(), 1u);
}

// The mean since reset covers every value since the reset, not the window, and counts an
// infinite value in the number but not in the sum.
TEST(RollingWindowStats, MeanSinceResetOverEveryValueSinceTheReset)
{
    RollingWindowStats stats(2, 2);
    EXPECT_TRUE(std::isnan(stats.meanSinceReset(0))) << "0/0 before the first push";
    for (const double x : {1.0, 2.0, std::numeric_limits<double>::infinity(), 5.0})
        stats.pushChecked(0, x);
    EXPECT_EQ(stats.meanSinceReset(0), 2.0) << "(1 + 2 + 5) / 4, past the window of 2";
    stats.pushChecked(1, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(stats.meanSinceReset(1), 0.0) << "one value, none finite";

    stats.reset();
    EXPECT_TRUE(std::isnan(stats.meanSinceReset(0)));
    stats.pushChecked(0, -3.0);
    EXPECT_EQ(stats.meanSinceReset(0), -3.0);
}
} // namespace
