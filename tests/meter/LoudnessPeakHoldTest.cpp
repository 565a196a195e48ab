#include "qel_loudness/meter/LoudnessPeakHold.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using testsupport::inf;

TEST(LoudnessPeakHold, KeepsDecreasingEntries)
{
    LoudnessPeakHold h;
    h.setWindow(1000);
    h.push(100, -3);
    h.push(100, -6);
    h.push(100, -1);
    EXPECT_EQ(h.getEntryCount(), 1);
    EXPECT_EQ(h.maxWithin(150), -1.0f);
    EXPECT_EQ(h.getLast(), -1.0f);
    EXPECT_EQ(h.getHighest(), -1.0f);
}

TEST(LoudnessPeakHold, SilenceExpiresButHighestStays)
{
    LoudnessPeakHold h;
    h.setWindow(1000);
    h.push(100, -1);
    for (int i = 0; i < 9; ++i)
        h.push(100, -inf);
    EXPECT_EQ(h.maxWithin(1000), -1.0f) << "still inside the window after nine silent blocks";
    h.push(100, -inf);
    EXPECT_EQ(h.maxWithin(1000), -inf);
    EXPECT_EQ(h.getHighest(), -1.0f);
    EXPECT_EQ(h.getLast(), -inf);
    h.clearHighest();
    EXPECT_EQ(h.getHighest(), -inf);
}

TEST(LoudnessPeakHold, CapacityFollowsShortestBlock)
{
    LoudnessPeakHold h;
    h.setWindow(4800);
    EXPECT_EQ(h.getCapacity(), 0);
    h.push(64, -10);
    EXPECT_EQ(h.getCapacity(), 76);
    h.push(32, -20);
    EXPECT_EQ(h.getCapacity(), 151);
    h.setWindow(0);
    EXPECT_EQ(h.getWindow(), 1);
}

// Against a brute-force maximum over the same window, with varying block sizes and values.
TEST(LoudnessPeakHold, MatchesBruteForceMaximum)
{
    LoudnessPeakHold h;
    h.setWindow(700);
    std::vector<std::pair<long, float>> blocks; // (end time, value)
    long total = 0;
    std::uint32_t seed = 113;
    for (int i = 0; i < 2000; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const int n = 16 + static_cast<int>(seed % 200);
        const float v = (seed >> 8) % 7 == 0 ? -inf : -static_cast<float>((seed >> 12) % 400) / 10.0f;
        h.push(n, v);
        total += n;
        blocks.emplace_back(total, v);
        for (int span : {1, 100, 350, 700})
        {
            float expected = -inf;
            for (const auto& [time, value] : blocks)
                if (time > total - span && std::isfinite(value))
                    expected = std::max(expected, value);
            ASSERT_EQ(h.maxWithin(span), expected) << "block " << i << " span " << span;
        }
    }
}
} // namespace
