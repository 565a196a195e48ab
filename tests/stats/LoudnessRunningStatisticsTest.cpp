/*
 * Checks the statistics that follow the newest loudness values of a channel: histograms with their
 * Fenwick trees, the ring with its sums and windowed extremes, the history that feeds both, and
 * also the peak tracker and the sample traces. A value pushed with a histogram enters the ring and
 * a bin, and once the window is full the oldest value leaves both, so the two have to stay in
 * step. The running statistics need prepare first, since it sets the channels and the window
 * length.
 */
#include "qel_loudness/spectrum/LoudnessHistory.h"
#include "qel_loudness/stats/LoudnessRunningStatistics.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

namespace
{
using testsupport::inf;
constexpr int momentaryType = 0;
constexpr int kindDistribution = 1;
constexpr int kindTarget = 2;

// An observer is not copied: the histograms are configured where they live.
void configureFor(LoudnessHistograms& h, int type, int kind, int channels = 1)
{
    h.configure(channels, nullptr, LoudnessHistograms::makeMask(type, kind), -160.0f, 40.0f, 0.01f);
}

TEST(FenwickHistogram, AddUpdatesCountsTotalsAndBothTrees)
{
    LoudnessFenwickHistogram h;
    h.reset(8);
    // Bin 3 is position 4 in the trees, which count from 1. The update touches 4 and then 4 + 4 =
    // 8, adding the lowest set bit to get from one to the next, so only these two change: by the
    // count 2 in one tree and by 3 * 2 = 6 in the other.
    h.add(3, 2);
    EXPECT_EQ(h.counts[3], 2);
    EXPECT_EQ(h.total, 2);
    EXPECT_EQ(h.weightedSum, 6);
    for (std::size_t i = 0; i < h.tree.size(); ++i)
    {
        EXPECT_EQ(h.tree[i], i == 4 || i == 8 ? 2 : 0) << "count tree entry " << i;
        EXPECT_EQ(h.weightedTree[i], i == 4 || i == 8 ? 6 : 0) << "weight tree entry " << i;
    }
}

TEST(HistogramBins, EdgesNegativeCountsAndEmptyBins)
{
    LoudnessHistograms h;
    configureFor(h, momentaryType, kindDistribution);
    h.addValue(0, momentaryType, kindDistribution, 40.01f);  // maxValue (40 + one bin width): not counted
    h.addValue(0, momentaryType, kindDistribution, -160.0f); // minValue: bin 0
    EXPECT_EQ(h.getTotal(0, momentaryType, kindDistribution), 1);
    EXPECT_EQ(h.getBinCount(0, momentaryType, kindDistribution, 0), 1);

    LoudnessHistograms target;

    // The mask made from type 13 has to cover type 0 as well, or bin 7 could not take a count.
    // setBin has no kind argument and writes to kind 2, which is why the histograms set up for
    // kind 1 further down ignore it.
    configureFor(target, 13, kindTarget);
    target.setBin(0, momentaryType, 7, 3);
    EXPECT_EQ(target.getBinCount(0, momentaryType, kindTarget, 7), 3);
    target.setBin(0, momentaryType, 7, -5);
    EXPECT_EQ(target.getBinCount(0, momentaryType, kindTarget, 7), 0) << "a negative count becomes 0";
    target.setBin(0, 12, 7, 3);
    target.setBin(0, momentaryType, -1, 3);
    EXPECT_EQ(target.getTotal(0, momentaryType, kindTarget), 0) << "no type 12, no bin -1";
    LoudnessHistograms noTarget;
    configureFor(noTarget, momentaryType, kindDistribution);
    noTarget.setBin(0, momentaryType, 7, 3);
    EXPECT_EQ(noTarget.getTotal(0, momentaryType, kindTarget), 0) << "kind 2 disabled";

    // Expiring a value whose bin holds nothing leaves the histogram unchanged.
    LoudnessRunningStatistics s;
    s.prepare(1, 4);
    s.push(0, -20.0f); // only in the ring, not in the histogram
    // The ring gives up its value although the bin for -20 is empty. Taking a count off anyway
    // would push that bin below zero and lose the one value in bin 0 from the total.
    h.expire(s, 0, momentaryType, kindDistribution, 1);
    EXPECT_TRUE(s.channels[0].ring.empty());
    EXPECT_EQ(h.getTotal(0, momentaryType, kindDistribution), 1);
}

TEST(RunningStatistics, InfinityEntersTheRingAndTheMaximumOnly)
{
    LoudnessRunningStatistics s;
    s.prepare(2, 3);
    s.push(0, -10.0f);
    // Infinity takes a place in the ring and counts as a push, but the sum and the overall
    // extremes skip it. An infinite sum could not become finite again when the value leaves,
    // because infinity minus infinity is NaN.
    s.push(0, inf);
    const auto& c = s.channels[0];
    EXPECT_EQ(c.ring.size(), 2u);
    EXPECT_EQ(c.ring.back(), inf);
    EXPECT_EQ(c.pushes, 2u);
    EXPECT_EQ(c.maxValue, -10.0f);
    EXPECT_EQ(c.minValue, -10.0f);
    EXPECT_EQ(s.sums.windowSum(0), -10.0);
    EXPECT_EQ(s.maxima.current(0), inf);
    EXPECT_EQ(s.minima.current(0), -10.0f);
    s.push(5, 1.0f); // no such channel
    // The extremes restart at opposite infinities, so the next finite value replaces both.
    s.resetExtremes(0);
    EXPECT_EQ(s.channels[0].maxValue, -inf);
    EXPECT_EQ(s.channels[0].minValue, inf);
}

TEST(RunningStatistics, PrepareResetAndWindowChanges)
{
    LoudnessRunningStatistics s;
    s.prepare(1, 3);
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f})
        s.push(0, x);
    EXPECT_EQ(std::vector<float>(s.channels[0].ring.begin(), s.channels[0].ring.end()), (std::vector<float>{2, 3, 4}));
    EXPECT_EQ(s.sums.windowSum(0), 9.0);
    EXPECT_EQ(s.maxima.current(0), 4.0f);

    s.prepare(1, 3); // same shape: a reset
    EXPECT_TRUE(s.channels[0].ring.empty());
    EXPECT_EQ(s.channels[0].pushes, 0u);
    EXPECT_EQ(s.maxima.current(0), -inf);

    for (float x : {1.0f, 2.0f, 3.0f})
        s.push(0, x);
    s.prepare(2, 2); // new shape: the oldest values that fit stay, counters restart
    EXPECT_EQ(std::vector<float>(s.channels[0].ring.begin(), s.channels[0].ring.end()), (std::vector<float>{1, 2}));
    EXPECT_EQ(s.channels[0].pushes, 0u);
    EXPECT_EQ(s.channels.size(), 2u);

    s.setWindow(0, 4); // grows with minus infinity
    EXPECT_EQ(std::vector<float>(s.channels[0].ring.begin(), s.channels[0].ring.end()),
              (std::vector<float>{1, 2, -inf, -inf}));
    // The padding counts as newer than 1 and 2, so those go first and one minus infinity remains.
    // This is the opposite of prepare with a new shape, which keeps the oldest values.
    s.setWindow(0, 1); // shrinks from the oldest
    EXPECT_EQ(std::vector<float>(s.channels[0].ring.begin(), s.channels[0].ring.end()), (std::vector<float>{-inf}));
    EXPECT_EQ(s.window, 1);
    EXPECT_EQ(s.maxima.getWindowLength(), 1u);
#if !defined(__SANITIZE_THREAD__)
    // About 32 GB: more than the machine has, refused with an exception the caller can catch.
    // ThreadSanitizer's allocator ends the process on a request it cannot meet instead of letting
    // operator new throw, so the thread build leaves this request out.
    EXPECT_THROW(s.prepare(1, std::numeric_limits<int>::max()), std::exception);
#endif
}

// The histogram, the ring, the sums and the windowed extremes follow the same newest values.
TEST(RunningStatistics, SlidingWindowThroughTheHistogram)
{
    LoudnessHistograms h;
    configureFor(h, momentaryType, kindDistribution);
    LoudnessRunningStatistics s;
    constexpr int window = 5;
    s.prepare(1, window);
    // Holds the last five values and is summed and searched afresh at each step, as a check on the
    // results that are updated incrementally.
    std::deque<float> oracle;
    std::uint32_t seed = 7;
    for (int i = 0; i < 200; ++i)
    {
        // The fixed seed gives the same sequence on each run, and unsigned overflow wraps by
        // definition. The top 24 bits divided by 2^24 make a fraction below 1, so x runs from -60
        // to about -10, well inside the histogram.
        seed = seed * 1664525u + 1013904223u;
        const float x = -60.0f + static_cast<float>(seed >> 8) / 16777216.0f * 50.0f;
        s.pushWithHistogram(h, 0, momentaryType, kindDistribution, x, window, false);
        oracle.push_back(x);
        while (oracle.size() > window)
            oracle.pop_front();
        ASSERT_EQ(h.getTotal(0, momentaryType, kindDistribution), static_cast<std::int64_t>(oracle.size()));
        ASSERT_EQ(s.channels[0].ring.size(), oracle.size());
        float maximum = -inf;
        double sum = 0.0;
        for (float v : oracle)
        {
            maximum = std::max(maximum, v);
            sum += v;
        }
        ASSERT_EQ(s.maxima.current(0), maximum);
        // A running sum may round differently from a fresh one and needs a tolerance. The maximum
        // is itself one of the pushed floats, so it has to match exactly.
        ASSERT_NEAR(s.sums.windowSum(0), sum, 1e-3);
    }
    // keep: the histogram keeps growing while the ring still slides.
    s.pushWithHistogram(h, 0, momentaryType, kindDistribution, -20.0f, window, true);
    EXPECT_EQ(h.getTotal(0, momentaryType, kindDistribution), window + 1);
}

TEST(RunningStatistics, HistoryPushStatisticRebuildsForANewType)
{
    std::mutex historyMutex;
    LoudnessHistory history(historyMutex);
    LoudnessHistorySettings settings;
    settings.sampleRate = 48000.0;
    settings.hop = 480;
    settings.channels = 2;
    settings.guardLength = 3 * 480; // three hops
    settings.historyLength = 16 * 480;
    history.prepareLocked(settings, true, true, 0.0);
    ASSERT_EQ(history.getGuardHops(), 3);

    LoudnessHistograms histograms;
    LoudnessStatisticsHolder holder;
    holder.histograms = &histograms;
    // Four pushes meet a guard of 1440 / 480 = 3 hops, so -20 has already left the histogram again
    // when the total is read.
    for (float x : {-20.0f, -21.0f, -22.0f, -23.0f})
        history.pushStatistic(holder, 1, momentaryType, x);
    EXPECT_EQ(holder.type, momentaryType);
    EXPECT_EQ(holder.statistics.channels.size(), 2u);
    EXPECT_EQ(histograms.getTotal(1, momentaryType, kindDistribution), 3) << "the guard window of three values";
    EXPECT_EQ(histograms.getTotal(0, momentaryType, kindDistribution), 0);

    // The holder serves one type at a time. A push of another type clears the counts and rings of
    // both channels, not just of the one pushed to, so values of two types do not mix.
    history.pushStatistic(holder, 0, 1, -30.0f); // Short term: everything is rebuilt
    EXPECT_EQ(holder.type, 1);
    EXPECT_EQ(histograms.getTotal(1, momentaryType, kindDistribution), 0);
    EXPECT_EQ(histograms.getTotal(0, 1, kindDistribution), 1);
    EXPECT_TRUE(holder.statistics.channels[1].ring.empty());

    PluginParams params;
    params.setInt(PluginParamInt::loudnessTypeV2, 4, true);
    // Selecting type 4 sets its own entry and entry 12 as well; the others have to stay 0.
    const auto mask = LoudnessHistory::currentTypeMask(params);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(mask[static_cast<std::size_t>(i)], i == 4 || i == 12 ? 1 : 0) << i;
}

TEST(PeakTracker, ResetGivesOneEmptyChannel)
{
    LoudnessPeakTracker t;
    // Changed beforehand so that reset has to restore these fields rather than find them at their
    // defaults. The window length is the argument plus one: 9 gives 10.
    t.counts[0] = 4;
    t.limits[1] = -3.0f;
    t.scale = 0.5f;
    t.reset(9);
    EXPECT_EQ(t.maximum.getChannelCount(), 1);
    EXPECT_EQ(t.maximum.getWindowLength(), 10u);
    EXPECT_EQ(t.maximum.channel(0).queue.capacity(), 10u);
    EXPECT_EQ(t.counts[0], 0u);
    EXPECT_EQ(t.limits[1], inf);
    EXPECT_EQ(t.scale, 1.0f);
}

TEST(SampleTraces, RecordsGrowAndCollapse)
{
    LoudnessSampleTraces traces;
    traces.reset(1, 2);
    LoudnessSampleTraces::Entry e;
    e.value = 1.0f;
    e.low = -2.0f;
    e.high = 3.0f;
    e.flags[0] = true;
    e.sample = 0.5f;
    e.hasSample = true;
    traces.record(2, e);
    ASSERT_EQ(traces.size(), 3u);
    // The reference stays in use across the next two records. They go to the same index and so do
    // not lengthen the traces.
    auto& r = traces.lookup(2);
    EXPECT_EQ(r.entry.high, 3.0f);
    EXPECT_TRUE(r.entry.flags[0]);
    EXPECT_EQ(r.samples.capacity(), 2u);

    e.collapsed = true;
    e.hasSample = false;
    // The entry has room for two samples, so these two records push out the 0.5 stored first. e
    // still carries its flag and a high of 3, and collapsing has to discard both.
    traces.record(2, e);
    traces.record(2, e);
    EXPECT_EQ(r.entry.low, -2.0f);
    EXPECT_EQ(r.entry.high, -2.0f) << "a collapsed entry keeps its low as both bounds";
    EXPECT_FALSE(r.entry.flags[0]);
    ASSERT_EQ(r.samples.size(), 2u);
    EXPECT_TRUE(std::isnan(r.samples[0]) && std::isnan(r.samples[1])) << "entries without a sample record NaN";
    traces.record(-4, e);
    EXPECT_TRUE(traces.lookup(0).entry.collapsed) << "a negative index counts as 0";
}
} // namespace
