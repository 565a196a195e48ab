#include "settings/SettingsTestHome.h"

#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/stats/LoudnessHistograms.h"
#include "qel_loudness/stats/LoudnessReferenceDistribution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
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
            const auto expected = std::count_if(bins.begin(), bins.end(), [&, low = from, high = to](int b) {
                return b >= std::max(low, 0) && b < std::min(high, h.getLastBin());
            });
            EXPECT_EQ(h.getCountInRange(1, momentary, 1, from, to), static_cast<float>(expected)) << from << ".." << to;
        }

        // Range: the bins of the 10th and 95th percentile ranks.
        const auto lowRank = static_cast<std::size_t>(static_cast<double>(n - 1) * 0.1 + 0.5);
        const auto highRank = static_cast<std::size_t>(static_cast<double>(n - 1) * 0.95 + 0.5);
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
            const auto lowIndex = static_cast<std::size_t>(
                std::max(static_cast<std::int64_t>(std::ceil(t)), std::int64_t{1}) - 1);
            const int lowBin = bins[lowIndex];
            const auto cumLow = static_cast<std::size_t>(std::upper_bound(bins.begin(), bins.end(), lowBin)
                                                         - bins.begin());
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
            EXPECT_NEAR(percent,
                        (static_cast<double>(below) + 0.5 * static_cast<double>(own)) / static_cast<double>(n) * 100.0,
                        1e-3)
                << v;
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
            EXPECT_EQ(h.getBinCount(1, momentary, 1, h.valueToBin(false, pushed[static_cast<std::size_t>(i - limit)])),
                      0);
        }
    }
}
// ---- Target histograms derived from source histograms ----

// 1 dB bins over -40 .. 0 dB: bin b holds [-40 + b, -39 + b), so every edge and share is exact.
void configureCoarse(LoudnessHistograms& h, int channels, Loudness* engine)
{
    h.configure(channels, engine, LoudnessHistograms::allMask(), -40.0f, 0.0f, 1.0f);
}

// Kind 2 of (channel, type) as {lower edge of the bin in dB -> count}, empty bins left out.
std::map<int, int> targetCounts(const LoudnessHistograms& h, int channel, int type)
{
    std::map<int, int> counts;
    for (int b = 0; b < h.getNumBins(); ++b)
        if (const int c = h.getBinCount(channel, type, 2, b); c != 0)
            counts[static_cast<int>(h.binToValue(b))] = c;
    return counts;
}

std::int64_t sumOf(const std::map<int, int>& counts)
{
    std::int64_t sum = 0;
    for (const auto& [level, count] : counts)
        sum += count;
    return sum;
}

void setRanges(PluginParams& p, float sourceMin, float sourceMax, float targetMin, float targetMax, bool dbfs = false)
{
    using F = PluginParamFloat;
    p.setFloat(dbfs ? F::sourceMinDBFS : F::sourceMinLUFS, sourceMin, true);
    p.setFloat(dbfs ? F::sourceMaxDBFS : F::sourceMaxLUFS, sourceMax, true);
    p.setFloat(dbfs ? F::targetMinDBFS : F::targetMinLUFS, targetMin, true);
    p.setFloat(dbfs ? F::targetMaxDBFS : F::targetMaxLUFS, targetMax, true);
}

// One value in the middle of every second bin of -30 .. -10: -29.5, -27.5, ... -11.5.
std::vector<float> tenEvenValues()
{
    std::vector<float> v;
    for (int i = 0; i < 10; ++i)
        v.push_back(-29.5f + 2.0f * static_cast<float>(i));
    return v;
}

std::map<int, int> onePerBin(int from, int to)
{
    std::map<int, int> m;
    for (int level = from; level <= to; ++level)
        m[level] = 1;
    return m;
}

struct TargetCase
{
    const char* name;
    int distributionType; // 0 Uniform, 1 Normal, 2 Reference, 3 Source
    int lowLevelType;     // 0 Makeup, 1 Hold, 2 Bypass, 3 Gate
    float sourceMin, sourceMax, targetMin, targetMax;
    std::vector<float> sourceValues;
    std::vector<float> reference; // the momentary type's normalised reference list (none when empty)
    std::map<int, int> expected;  // every other bin of the target histogram is empty
};

TEST(LoudnessHistograms, TargetHistogramFromTheSourceHistogram)
{
    const std::vector<float> three{-25.5f, -18.5f, -12.5f};
    // Uniform ranks of 3 values at the upper edges of -24 .. -15: round(3 x 0.1 .. 3 x 1.0)
    // = 0 1 1 1 2 2 2 2 3 3.
    const std::map<int, int> threeUniform{{-23, 1}, {-20, 1}, {-16, 1}};
    const std::vector<float> lowAndHigh{-34.5f, -31.5f, -20.5f, -5.0f};
    const TargetCase cases[] = {
        {"source: 10 values evenly over -30..-10 into -24..-14",
         3,
         0,
         -30,
         -10,
         -24,
         -14,
         tenEvenValues(),
         {},
         onePerBin(-24, -15)},
        {"source: one bin spread over two by interpolation within it",
         3,
         0,
         -25,
         -20,
         -30,
         -20,
         std::vector<float>(10, -24.5f),
         {},
         {{-30, 5}, {-29, 5}}},
        {"source: every value in one bin", 3, 1, -30, -10, -24, -14, std::vector<float>(10, -19.5f), {}, {{-19, 10}}},
        {"source: empty", 3, 0, -30, -10, -24, -14, {}, {}, {}},
        {"source: makeup moves the bins below the source range",
         3,
         0,
         -30,
         -10,
         -24,
         -14,
         lowAndHigh,
         {},
         {{-29, 1}, {-26, 1}, {-20, 1}}},
        {"source: hold empties the bins below the target range", 3, 1, -30, -10, -24, -14, lowAndHigh, {}, {{-20, 1}}},
        {"source: bypass empties them", 3, 2, -30, -10, -24, -14, lowAndHigh, {}, {{-20, 1}}},
        {"source: gate empties them", 3, 3, -30, -10, -24, -14, lowAndHigh, {}, {{-20, 1}}},
        {"source range narrower than 1e-6: the middle of the target range",
         3,
         0,
         -20,
         -20,
         -24,
         -14,
         std::vector<float>(4, -19.5f),
         {},
         {{-19, 4}}},
        {"target range narrower than 1e-6: its minimum", 3, 1, -30, -10, -20, -20, tenEvenValues(), {}, {{-20, 10}}},
        {"both narrower than 1e-6", 3, 1, -20, -20, -17, -17, std::vector<float>(3, -19.5f), {}, {{-17, 3}}},
        {"uniform: N x rank rounded at every edge", 0, 1, -30, -10, -24, -14, three, {}, threeUniform},
        {"normal: the same", 1, 1, -30, -10, -24, -14, three, {}, threeUniform},
        {"reference without a list for the type: uniform", 2, 1, -30, -10, -24, -14, three, {}, threeUniform},
        {"reference: three quarters at the bottom, a quarter at the top",
         2,
         1,
         -30,
         -10,
         -24,
         -14,
         {-29.5f, -28.5f, -27.5f, -26.5f, -25.5f, -24.5f, -23.5f, -22.5f},
         {0.0f, 0.0f, 0.0f, 0.9f},
         {{-24, 6}, {-15, 2}}},
        {"reference: only values inside the source range count",
         2,
         0,
         -30,
         -10,
         -24,
         -14,
         {-35.5f, -20.5f, -5.5f},
         {0.0f, 0.0f, 0.0f, 0.9f},
         {{-30, 1}, {-24, 1}}},
    };

    constexpr int momentaryIndex = momentary;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PluginParams params;
        params.setInt(PluginParamInt::loudnessTypeV2, momentaryIndex, true);
        params.setInt(PluginParamInt::distributionType, c.distributionType, true);
        params.setInt(PluginParamInt::lowLevelTypeV3, c.lowLevelType, true);
        setRanges(params, c.sourceMin, c.sourceMax, c.targetMin, c.targetMax);
        LoudnessReferenceDistribution reference;
        if (!c.reference.empty())
        {
            reference.values[momentaryIndex] = c.reference;
            reference.normalised[momentaryIndex] = c.reference;
            reference.valid[momentaryIndex] = true;
        }

        LoudnessHistograms h;
        configureCoarse(h, 1, nullptr);
        for (float v : c.sourceValues)
            h.addValue(0, momentary, 0, v);
        for (int stale : {2, 17, 40}) // counts left from an earlier derivation are replaced
            h.setBin(0, momentary, stale, 3);

        h.deriveTargetHistograms(params, reference, 0, momentary);
        EXPECT_EQ(targetCounts(h, 0, momentary), c.expected);
        EXPECT_EQ(h.getTotal(0, momentary, 2), sumOf(c.expected));
        EXPECT_EQ(h.getTotal(0, momentary, 0), static_cast<std::int64_t>(c.sourceValues.size())); // source untouched
    }

    // A target range narrower than 1e-6 across a bin edge puts every value in the bin of its
    // minimum, where the level it maps to lies. (Near -40 single precision cannot hold such a
    // range apart from the edge; -2 .. 0 dB can.)
    PluginParams params;
    params.setInt(PluginParamInt::distributionType, 0, true);
    setRanges(params, -2.0f, 0.0f, -1.0000001f, -1.0f);
    LoudnessHistograms h;
    h.configure(1, nullptr, LoudnessHistograms::allMask(), -2.0f, 0.0f, 1.0f);
    h.addValue(0, momentary, 0, -1.5f);
    h.addValue(0, momentary, 0, -0.5f);
    ASSERT_LT(h.valueToBin(false, -1.0000001f), h.valueToBin(false, -1.0f));
    h.deriveTargetHistograms(params, LoudnessReferenceDistribution{}, 0, momentary);
    EXPECT_EQ(targetCounts(h, 0, momentary), (std::map<int, int>{{-2, 2}}));
}

// Through the engine: its parameters, its reference distribution, the ranges of each type
// (LUFS or dBFS), per-channel types in every channel and linked ones in channel 0.
TEST(LoudnessHistograms, TargetHistogramsOfEveryChannelAndTypeThroughTheEngine)
{
    ScopedTestHome home;
    Loudness engine;
    engine.setInt(PluginParamInt::distributionType, 3, true);
    engine.setInt(PluginParamInt::lowLevelTypeV3, 1, true);
    setRanges(engine, -30, -10, -24, -14);
    setRanges(engine, -20, 0, -10, 0, true);
    const int truePeak = LOUDNESS_TYPE_TRUE_PEAK;

    const auto fill = [](LoudnessHistograms& h) {
        h.addValue(0, momentary, 0, -19.5f);
        h.addValue(0, momentary, 0, -19.5f);
        h.addValue(1, momentary, 0, -29.5f);
        h.addValue(0, momentaryLinked, 0, -11.5f);
        h.addValue(1, truePeak, 0, -9.5f);
    };

    LoudnessHistograms h;
    configureCoarse(h, 2, &engine);
    fill(h);
    engine.deriveTargetHistograms(h, 1, momentary); // one channel, one type
    EXPECT_TRUE(targetCounts(h, 0, momentary).empty());
    EXPECT_EQ(targetCounts(h, 1, momentary), (std::map<int, int>{{-24, 1}}));
    EXPECT_TRUE(targetCounts(h, 0, momentaryLinked).empty());

    engine.deriveTargetHistograms(h, -1, LOUDNESS_TYPE_CURRENT);
    EXPECT_EQ(targetCounts(h, 0, momentary), (std::map<int, int>{{-19, 2}}));
    EXPECT_EQ(targetCounts(h, 1, momentary), (std::map<int, int>{{-24, 1}}));
    EXPECT_EQ(targetCounts(h, 0, momentaryLinked), (std::map<int, int>{{-15, 1}}));
    EXPECT_EQ(targetCounts(h, 1, truePeak), (std::map<int, int>{{-5, 1}})); // the dBFS ranges
    EXPECT_EQ(h.getTotal(0, momentary, 2), 2);

    // The engine's reference distribution for the momentary type.
    engine.setInt(PluginParamInt::distributionType, 2, true);
    engine.editReferenceDistribution([&](LoudnessReferenceDistribution& d) {
        d.values[momentary] = d.normalised[momentary] = {0.0f, 0.0f, 0.0f, 0.9f};
        d.valid[momentary] = true;
    });
    engine.deriveTargetHistograms(h, 0, momentary);
    EXPECT_EQ(targetCounts(h, 0, momentary), (std::map<int, int>{{-24, 2}}));

    // A type whose target kind is switched off is left alone.
    LoudnessHistograms sourceOnly;
    sourceOnly.configure(1, &engine, LoudnessHistograms::makeMask(momentary, 0), -40.0f, 0.0f, 1.0f);
    sourceOnly.addValue(0, momentary, 0, -19.5f);
    engine.deriveTargetHistograms(sourceOnly, -1, LOUDNESS_TYPE_CURRENT);
    EXPECT_EQ(sourceOnly.getTotal(0, momentary, 0), 1);
    EXPECT_TRUE(sourceOnly.getHistogram(0, momentary, 2).counts.empty());
    // The engine called supplies parameters and distribution, whatever engine pointer the
    // histograms hold.
    LoudnessHistograms detached;
    configureCoarse(detached, 1, nullptr);
    detached.addValue(0, momentary, 0, -19.5f);
    engine.deriveTargetHistograms(detached, -1, LOUDNESS_TYPE_CURRENT);
    EXPECT_EQ(targetCounts(detached, 0, momentary), (std::map<int, int>{{-24, 1}}));
}
} // namespace
