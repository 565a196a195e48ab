#include "settings/SettingsTestHome.h"

#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/stats/LoudnessHistograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int momentary = LOUDNESS_TYPE_MOMENTARY;
constexpr int momentaryLinked = LOUDNESS_TYPE_MOMENTARY_LINKED;

// The engine's set-up: -160 .. 40 dB in 0.01 dB bins.
void configureEngineRange(LoudnessHistograms& h, int channels, Loudness* engine,
                          const LoudnessHistograms::Mask& mask = LoudnessHistograms::allMask())
{
    h.configure(channels, engine, mask, -160.0f, 40.0f, 0.01f);
}

TEST(LoudnessHistograms, GeometryFollowsSinglePrecision)
{
    LoudnessHistograms h;
    EXPECT_STREQ(h.name, "LoudnessHistograms");
    configureEngineRange(h, 2, nullptr);
    EXPECT_EQ(h.getNumBins(), 20002);
    EXPECT_EQ(h.getLastBin(), 20001);
    EXPECT_EQ(h.getFenwickTop(), 16384);
    EXPECT_FLOAT_EQ(h.getMaxValue(), 40.01f);
    EXPECT_EQ(h.getCumulative().size(), 20003u);

    h.addValue(0, momentary, 1, 40.005f);
    EXPECT_EQ(h.getBinCount(0, momentary, 1, 20000), 1);
    h.addValue(0, momentary, 1, 40.02f); // at or above maxValue: ignored
    h.addValue(0, momentary, 1, std::nanf(""));
    h.addValue(0, momentary, 1, -160.5f);
    EXPECT_EQ(h.getTotal(0, momentary, 1), 1);
    h.addValue(0, momentary, 1, -160.0f);
    EXPECT_EQ(h.getBinCount(0, momentary, 1, 0), 1);
    EXPECT_EQ(h.getTotal(0, momentary, 1), 2);

    // Small ranges: fenwickTop is the largest power of two not above the bin count.
    h.configure(1, nullptr, LoudnessHistograms::allMask(), 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(h.getNumBins(), 2);
    EXPECT_EQ(h.getFenwickTop(), 2);
    h.configure(1, nullptr, LoudnessHistograms::allMask(), 0.0f, 5.0f, 1.0f);
    EXPECT_EQ(h.getNumBins(), 7);
    EXPECT_EQ(h.getFenwickTop(), 4);
    // A width that is not positive leaves no bins; every query reads empty.
    h.configure(1, nullptr, LoudnessHistograms::allMask(), 0.0f, 5.0f, 0.0f);
    EXPECT_EQ(h.getNumBins(), 0);
    h.addValue(0, momentary, 1, 1.0f);
    EXPECT_EQ(h.getTotal(0, momentary, 1), 0);
}

// Random levels added and removed in random order; every query is compared with the same
// question asked of a sorted array of the values still held.
TEST(LoudnessHistograms, AddRemoveAndQueriesMatchSortedOracle)
{
    ScopedTestHome home;
    Loudness engine;
    LoudnessHistograms h;
    configureEngineRange(h, 2, &engine);

    std::mt19937 rng(1234);
    std::normal_distribution<float> level(-23.0f, 6.0f);
    std::vector<float> held;
    for (int round = 0; round < 6; ++round)
    {
        for (int i = 0; i < 700; ++i)
        {
            const float v = std::round(level(rng) * 100.0f) / 100.0f + 0.003f; // well inside a bin
            held.push_back(v);
            h.addValue(1, momentary, 1, v);
        }
        std::shuffle(held.begin(), held.end(), rng);
        for (int i = 0; i < 300; ++i)
        {
            h.removeValue(1, momentary, 1, held.back());
            held.pop_back();
        }

        std::vector<float> sorted = held;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> bins;
        for (float v : sorted)
            bins.push_back(h.valueToBin(false, v));
        const auto n = static_cast<std::int64_t>(sorted.size());
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << n << " values");

        ASSERT_EQ(h.getTotal(1, momentary, 1), n);
        const auto& hist = h.getHistogram(1, momentary, 1);
        std::int64_t weighted = 0;
        for (int b : bins)
            weighted += b;
        EXPECT_EQ(hist.weightedSum, weighted);

        // Counts in bin ranges.
        for (auto [from, to] : {std::pair{0, 20001}, {13000, 13700}, {13700, 13000}, {-50, 13500}, {13600, 99999}})
        {
            const auto expected = std::count_if(bins.begin(), bins.end(), [&](int b)
                                                { return b >= std::max(from, 0) && b < std::min(to, h.getLastBin()); });
            EXPECT_EQ(h.getCountInRange(1, momentary, 1, from, to), static_cast<float>(expected)) << from << ".." << to;
        }

        // Range: the bins of the 10th and 95th percentile ranks.
        const auto lowRank = static_cast<std::size_t>((n - 1) * 0.1 + 0.5);
        const auto highRank = static_cast<std::size_t>((n - 1) * 0.95 + 0.5);
        EXPECT_FLOAT_EQ(h.getRange(1, momentary, 1), static_cast<float>(bins[highRank] - bins[lowRank]) * 0.01f);

        // Gated mean: the bin levels at or above 10 dB below the mean of all.
        auto binLevel = [&](int b) { return static_cast<double>(b) * 0.01f + -160.0f; };
        double mean = 0.0;
        for (int b : bins)
            mean += binLevel(b);
        mean /= static_cast<double>(n);
        const int gateBin = h.valueToBin(false, static_cast<float>(mean - 10.0));
        double gatedSum = 0.0;
        int gatedCount = 0;
        for (int b : bins)
            if (b >= gateBin)
                gatedSum += binLevel(b), ++gatedCount;
        EXPECT_NEAR(h.getGatedMean(1, momentary, 1), gatedSum / gatedCount, 1e-4);

        // Percentile values: the low bin is the first whose cumulative count reaches p x N, the
        // high bin the first after it whose count exceeds p x N; the value is the mean of their
        // lower edges.
        for (float p : {0.0f, 0.1f, 0.25f, 0.5f, 0.9f, 0.95f, 1.0f, 1.7f, -0.2f})
        {
            const float pc = std::clamp(p, 0.0f, 1.0f);
            const float t = static_cast<float>(n) * pc;
            const auto lowIndex = static_cast<std::size_t>(std::max(static_cast<std::int64_t>(std::ceil(t)), std::int64_t{1}) - 1);
            const int lowBin = bins[lowIndex];
            const auto cumLow = static_cast<std::size_t>(std::upper_bound(bins.begin(), bins.end(), lowBin) - bins.begin());
            int highBin = h.getLastBin();
            if (static_cast<float>(cumLow) > t)
                highBin = std::min(lowBin + 1, h.getLastBin());
            else if (cumLow < sorted.size())
                highBin = bins[cumLow];
            const float expected = (h.binToValue(lowBin) + h.binToValue(highBin)) / 2.0f;
            EXPECT_FLOAT_EQ(h.getPercentileValue(1, momentary, p), expected) << "p " << p;
        }

        // Percentile range: widens the given interval only.
        float low = 0.0f, high = -100.0f;
        const float returned = h.getPercentileRange(1, momentary, 1, &low, &high, 0.1f, 0.9f);
        EXPECT_EQ(returned, high);
        const float t10 = 0.1f * static_cast<float>(n);
        const int expectedLowBin = bins[static_cast<std::size_t>(std::ceil(t10)) - 1];
        EXPECT_FLOAT_EQ(low, std::min(0.0f, h.binToValue(expectedLowBin)));
        EXPECT_GT(high, low);
        float narrowLow = -200.0f, wideHigh = 100.0f;
        h.getPercentileRange(1, momentary, 1, &narrowLow, &wideHigh, 0.1f, 0.9f);
        EXPECT_EQ(narrowLow, -200.0f);
        EXPECT_EQ(wideHigh, 100.0f);

        // Percentile rank: values below the bin plus half of the bin's own count.
        for (float v : {sorted.front(), sorted[sorted.size() / 3], sorted.back(), -100.0f, 30.0f})
        {
            const int b = h.valueToBin(true, v);
            const auto below = std::lower_bound(bins.begin(), bins.end(), b) - bins.begin();
            const auto own = std::upper_bound(bins.begin(), bins.end(), b) - bins.begin() - below;
            float percent = -1.0f;
            ASSERT_TRUE(h.getPercentileRank(1, momentary, v, &percent));
            EXPECT_NEAR(percent, (below + 0.5 * own) / n * 100.0, 1e-3) << v;
        }
    }
}

TEST(LoudnessHistograms, GatedMeanAndRangeCases)
{
    ScopedTestHome home;
    Loudness engine;
    LoudnessHistograms h;
    configureEngineRange(h, 1, &engine);
    EXPECT_EQ(h.getGatedMean(0, momentary, 1), -INFINITY);

    for (float v : {-23.0f, -23.0f, -33.0f})
        h.addValue(0, momentary, 1, v);
    EXPECT_NEAR(h.getGatedMean(0, momentary, 1), (-23.0 - 23.0 - 33.0) / 3.0, 0.011);
    h.addValue(0, momentary, 1, -60.0f);
    EXPECT_NEAR(h.getGatedMean(0, momentary, 1), (-23.0 - 23.0 - 33.0) / 3.0, 0.011);

    // Without an engine the histograms cannot tell what they measure: no gated mean.
    LoudnessHistograms detached;
    configureEngineRange(detached, 1, nullptr);
    detached.addValue(0, momentary, 1, -23.0f);
    EXPECT_EQ(detached.getGatedMean(0, momentary, 1), -INFINITY);

    LoudnessHistograms r;
    configureEngineRange(r, 1, &engine);
    EXPECT_EQ(r.getRange(0, momentary, 1), 0.0f);
    r.addValue(0, momentary, 1, -20.0f);
    EXPECT_EQ(r.getRange(0, momentary, 1), 0.0f);
    r.clear(0, momentary, 1);
    for (int i = 0; i < 20; ++i)
        r.addValue(0, momentary, 1, static_cast<float>(i) * 10.0f / 19.0f + 0.001f);
    EXPECT_NEAR(r.getRange(0, momentary, 1), 16.0 * 10.0 / 19.0, 0.011);

    // All values in one bin: rank 50 %.
    float percent = 0.0f;
    LoudnessHistograms one;
    configureEngineRange(one, 1, &engine);
    for (int i = 0; i < 7; ++i)
        one.addValue(0, momentary, 1, -18.004f);
    ASSERT_TRUE(one.getPercentileRank(0, momentary, -18.004f, &percent));
    EXPECT_FLOAT_EQ(percent, 50.0f);
    EXPECT_FALSE(one.getPercentileRank(0, momentary, INFINITY, &percent));
    EXPECT_EQ(percent, 0.0f);
    EXPECT_FALSE(one.getPercentileRank(0, 12, -18.0f, &percent));
}

TEST(LoudnessHistograms, EditsSelectorsAndLinkedTypes)
{
    LoudnessHistograms h;
    configureEngineRange(h, 4, nullptr);

    // Removing from an empty bin changes nothing; a negative bin count becomes 0.
    h.removeValue(0, momentary, 1, -20.0f);
    EXPECT_EQ(h.getTotal(0, momentary, 1), 0);
    h.setBinCount(0, momentary, 1, 100, 5);
    EXPECT_EQ(h.getTotal(0, momentary, 1), 5);
    EXPECT_EQ(h.getHistogram(0, momentary, 1).weightedSum, 500);
    h.setBinCount(0, momentary, 1, 100, -5);
    EXPECT_EQ(h.getBinCount(0, momentary, 1, 100), 0);
    EXPECT_EQ(h.getTotal(0, momentary, 1), 0);
    EXPECT_EQ(h.getHistogram(0, momentary, 1).weightedSum, 0);

    // Linked types live in channel 0: a query with channel 3 reads channel 0.
    h.addValue(0, momentaryLinked, 1, -14.0f);
    h.addValue(0, momentaryLinked, 1, -16.0f);
    EXPECT_EQ(h.getTotal(3, momentaryLinked, 1), 2);
    EXPECT_EQ(&h.getHistogram(3, momentaryLinked, 1), &h.getHistogram(0, momentaryLinked, 1));
    EXPECT_FLOAT_EQ(h.getPercentileValue(0, momentaryLinked, 0.0f), h.getPercentileValue(0, momentaryLinked, 0.0f));
    // A per-channel type keeps its channels apart.
    h.addValue(2, momentary, 1, -30.0f);
    EXPECT_EQ(h.getTotal(2, momentary, 1), 1);
    EXPECT_EQ(h.getTotal(3, momentary, 1), 0);

    // Kind 1 clears all four kinds; a linked type is cleared in every channel.
    h.addValue(1, momentary, 3, -10.0f);
    h.clear(2, momentary, 1);
    EXPECT_EQ(h.getTotal(2, momentary, 1), 0);
    EXPECT_EQ(h.getTotal(1, momentary, 3), 1);
    h.clear(1, momentaryLinked, 1);
    EXPECT_EQ(h.getTotal(0, momentaryLinked, 1), 0);
    h.clear(-1, 13, 3);
    EXPECT_EQ(h.getTotal(1, momentary, 3), 0);

    // A kind that does not accumulate refuses values and is not cleared.
    h.setKindAccumulate(false, 2);
    h.addValue(0, momentary, 2, -20.0f);
    EXPECT_EQ(h.getTotal(0, momentary, 2), 0);
    h.setKindAccumulate(true, 2);
    h.addValue(0, momentary, 2, -20.0f);
    h.setKindAccumulate(false, 1); // all four
    h.clear(0, momentary, 2);
    EXPECT_EQ(h.getTotal(0, momentary, 2), 1);
    h.setKindAccumulate(true, 1);

    // Disabled selectors read empty and take nothing.
    LoudnessHistograms masked;
    masked.configure(2, nullptr, LoudnessHistograms::makeMask(momentary, 1), -160.0f, 40.0f, 0.01f);
    EXPECT_TRUE(masked.isEnabled(momentary, 1));
    EXPECT_FALSE(masked.isEnabled(momentary, 2));
    EXPECT_FALSE(masked.isEnabled(LOUDNESS_TYPE_SHORT_TERM, 1));
    EXPECT_FALSE(masked.isEnabled(12, 1));
    masked.addValue(0, LOUDNESS_TYPE_SHORT_TERM, 1, -20.0f);
    masked.addValue(0, momentary, 2, -20.0f);
    EXPECT_EQ(masked.getTotal(0, LOUDNESS_TYPE_SHORT_TERM, 1), 0);
    EXPECT_TRUE(masked.getHistogram(0, momentary, 2).counts.empty());
    EXPECT_EQ(masked.getPercentileValue(0, LOUDNESS_TYPE_SHORT_TERM, 0.5f), -INFINITY);
    EXPECT_EQ(masked.getPercentileValue(5, momentary, 0.5f), -INFINITY);
    const auto all13 = LoudnessHistograms::makeMask(13, 1);
    EXPECT_EQ(std::count(all13.begin(), all13.end(), 1), 13);
}

TEST(LoudnessHistograms, TrimWindowKeepsASlidingWindow)
{
    LoudnessHistograms h;
    configureEngineRange(h, 2, nullptr);
    std::vector<LoudnessHistograms::ValueRing> rings(2);
    rings[1].setCapacity(8);

    const int limit = 5;
    std::vector<float> pushed;
    for (int i = 0; i < 20; ++i)
    {
        const float v = -40.0f + static_cast<float>(i);
        h.trimWindow(rings, 1, momentary, 1, limit);
        ASSERT_TRUE(rings[1].push(v));
        h.addValue(1, momentary, 1, v);
        pushed.push_back(v);
        const auto expected = std::min<std::int64_t>(i + 1, limit);
        ASSERT_EQ(h.getTotal(1, momentary, 1), expected) << i;
        // Exactly the newest values are held.
        EXPECT_EQ(h.getBinCount(1, momentary, 1, h.valueToBin(false, v)), 1);
        if (i >= limit)
        {
            EXPECT_EQ(h.getBinCount(1, momentary, 1, h.valueToBin(false, pushed[static_cast<std::size_t>(i - limit)])), 0);
        }
    }
}
} // namespace
