/*
 * Checks two calculations on timeline blocks: the percentile rank of a block's loudness among the
 * accepted blocks, and the statistic that a window of values yields in each lookahead mode. Ranks
 * go through a small one-channel timeline, where float 0 of a cell is the input and float 1
 * receives the rank. The lookahead function takes its window as a plain list and needs no
 * timeline. Both are driven by tables of small cases.
 */
#include "qel_loudness/stats/LoudnessTimelineStatistics.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using testsupport::inf;
constexpr int momentaryFloat = 0;

// A one-channel timeline whose Momentary float 0 holds the values, block by block.
LoudnessTimeline timelineOf(const std::vector<float>& values)
{
    LoudnessTimeline t;
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and do
    // not compile in a function that returns one.
    EXPECT_TRUE(t.initialize(1, static_cast<int>(values.size())));
    for (int b = 0; b < static_cast<int>(values.size()); ++b)
        t.cell(b, momentaryFloat, 0)[0] = values[static_cast<std::size_t>(b)];
    return t;
}

std::vector<float> ranks(const std::vector<float>& values, float sourceMin = -160.0f, float sourceMax = 40.0f)
{
    auto t = timelineOf(values);
    const auto window = LoudnessTimelineStatistics::rankWindow(t.getBlockCount());
    std::atomic<bool> cancelled{false};
    std::atomic<std::int64_t> counter{0};
    LoudnessTimelineStatistics::percentileRanks(t, momentaryFloat, 0, 0, t.getBlockCount(), window, sourceMin,
                                                sourceMax, cancelled, counter);
    // The counter moves by one per block, including blocks that are not finite or lie outside the
    // source range.
    EXPECT_EQ(counter.load(), t.getBlockCount());
    std::vector<float> out;
    for (int b = 0; b < t.getBlockCount(); ++b)
    {
        EXPECT_EQ(t.findCell(b, momentaryFloat, 0)[3], -inf) << "float 3 is cleared";
        out.push_back(t.findCell(b, momentaryFloat, 0)[1]);
    }
    return out;
}

struct RankCase
{
    const char* name;
    std::vector<float> values;
    // Both ends belong to the range: with -15 to 0 the block at 0 is accepted and ranks 1.
    float sourceMin, sourceMax;
    std::vector<float> expected;
};

class PercentileRanks : public ::testing::TestWithParam<RankCase>
{};

TEST_P(PercentileRanks, RankAmongTheAcceptedBlocks)
{
    const auto& c = GetParam();
    const auto r = ranks(c.values, c.sourceMin, c.sourceMax);
    ASSERT_EQ(r.size(), c.expected.size());
    for (std::size_t i = 0; i < r.size(); ++i)
    {
        if (std::isinf(c.expected[i]))
            EXPECT_EQ(r[i], c.expected[i]) << "block " << i;
        else
            EXPECT_FLOAT_EQ(r[i], c.expected[i]) << "block " << i;
        // Tells -0 from 0, which compare equal as floats; the empty_list row depends on it.
        EXPECT_EQ(std::signbit(r[i]), std::signbit(c.expected[i])) << "block " << i;
    }
}

// The rank is the number of accepted values below the block's own, divided by the accepted count
// minus one. In 5, 5, 1 one value lies below each 5, giving 1 / 2, so ties share a rank. A single
// accepted block would be 0 / 0 and gets 0 instead, and a block that is not finite gets minus
// infinity.
INSTANTIATE_TEST_SUITE_P(
    Table, PercentileRanks,
    ::testing::Values(RankCase{"one_to_four", {1, 2, 3, 4}, -160, 40, {0, 1.0f / 3, 2.0f / 3, 1}},
                      RankCase{"ties_rank_as_the_first", {5, 5, 1}, -160, 40, {0.5f, 0.5f, 0}},
                      // -20 lies outside [-15, 0]: not in the list, still ranked among the others.
                      RankCase{"outside_the_range", {-10, -20, -5, 0}, -15, 0, {0, 0, 0.5f, 1}},
                      RankCase{"inside_a_narrow_range", {-20, -23, -21, -22}, -30, -10, {1, 0, 2.0f / 3, 1.0f / 3}},
                      RankCase{"not_finite", {-10, -inf, -5}, -160, 40, {0, -inf, 1}},
                      RankCase{"one_accepted_block", {-10}, -160, 40, {0}},
                      // Nothing accepted: 0 / (0 - 1), negative zero.
                      RankCase{"empty_list", {-10, -12}, 0, 10, {-0.0f, -0.0f}}),
    [](const ::testing::TestParamInfo<RankCase>& p) { return std::string(p.param.name); });

TEST(PercentileRanks, WindowGeometryAndCancellation)
{
    for (const auto& [n, w] : std::vector<std::pair<int, int>>{{0, 0}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {7, 8}})
    {
        const auto window = LoudnessTimelineStatistics::rankWindow(n);
        EXPECT_EQ(window.width, w) << n;
        EXPECT_EQ(window.half, w / 2) << n;
    }
    auto t = timelineOf({1, 2, 3});
    // Set before the call, so no block is counted and float 1 keeps the minus infinity it had
    // after initialize.
    std::atomic<bool> cancelled{true};
    std::atomic<std::int64_t> counter{0};
    LoudnessTimelineStatistics::percentileRanks(t, momentaryFloat, 0, 0, 3, LoudnessTimelineStatistics::rankWindow(3),
                                                -160, 40, cancelled, counter);
    EXPECT_EQ(counter.load(), 0);
    EXPECT_EQ(t.findCell(0, momentaryFloat, 0)[1], -inf) << "a cancelled task writes nothing";
}

struct LookaheadCase
{
    const char* name;
    int mode;
    std::vector<float> values;
    // Decides which end carries the larger weights in mode 7; the rows of the other modes leave it
    // true.
    bool forward;
    float expected;
};

class LookaheadStatistic : public ::testing::TestWithParam<LookaheadCase>
{};

TEST_P(LookaheadStatistic, OverTheFiniteValuesOfTheWindow)
{
    const auto& c = GetParam();
    const float s = LoudnessTimelineStatistics::lookaheadStatistic(c.mode, c.values, c.forward);
    // The difference of two equal infinities is NaN, which is within no tolerance, so infinities
    // are compared directly.
    if (std::isinf(c.expected))
        EXPECT_EQ(s, c.expected);
    else
        EXPECT_NEAR(s, c.expected, 1e-5f);
}

// Weighted forward is (1 * 0 + 2 * 3 + 3 * 6) / 6 = 4, and backward (3 * 0 + 2 * 3 + 1 * 6) / 6 =
// 2. The trend is a least-squares line read at the last position: 0, 2, 4, 1 has mean 1.75 and
// slope 0.5, so 1.75 + 1.5 * 0.5 = 2.5. For 0, 2, 3, 3 the line would reach 3.5 and is held at the
// maximum, 3. A single finite value has no slope and is returned as it is.
INSTANTIATE_TEST_SUITE_P(
    Modes, LookaheadStatistic,
    ::testing::Values(LookaheadCase{"off_is_the_block", 0, {-20, -10, -30}, true, -20},
                      LookaheadCase{"offset_is_the_far_end", 1, {-20, -10, -30}, true, -30},
                      LookaheadCase{"mean", 2, {-20, -10, -inf, -30}, true, -20},
                      LookaheadCase{"mean_of_nothing", 2, {-inf, -inf}, true, -inf},
                      LookaheadCase{"peak", 3, {-20, -10, -30}, true, -10},
                      LookaheadCase{"floor", 4, {-20, -10, -30}, true, -30},
                      // Sorted 1..10: positions round(7.2)=7 .. round(8.55)=9 -> mean of 8, 9, 10.
                      LookaheadCase{"percentile", 5, {4, 1, 9, 2, 10, 3, 8, 5, 7, 6}, true, 9},
                      // n = 10: K = 1 trimmed at each end -> mean of 2..9.
                      LookaheadCase{"trimmed_mean", 6, {4, 1, 9, 2, 10, 3, 8, 5, 7, 6}, true, 5.5f},
                      // Weights 1, 2, 3 forward; 3, 2, 1 backward.
                      LookaheadCase{"weighted_forward", 7, {0, 3, 6}, true, 4},
                      LookaheadCase{"weighted_backward", 7, {0, 3, 6}, false, 2},
                      // A line 0, 1, 2, 3 continues to 3 at the far end; a peak clamps to the maximum.
                      LookaheadCase{"trend_line", 8, {0, 1, 2, 3}, true, 3},
                      LookaheadCase{"trend_inside", 8, {0, 2, 4, 1}, true, 2.5f},
                      LookaheadCase{"trend_clamped", 8, {0, 2, 3, 3}, true, 3},
                      LookaheadCase{"trend_one_value", 8, {-inf, -12, -inf}, true, -12}),
    [](const ::testing::TestParamInfo<LookaheadCase>& p) { return std::string(p.param.name); });
} // namespace
