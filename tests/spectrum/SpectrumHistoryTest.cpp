/*
 * Tests the loudness history together with the parts it is built from: the event ring, the sliding
 * extremes, the FFT and the per-channel buffer pools, plus the raster slices of the display.
 * Samples go in through pushWindow, which takes a pool buffer and queues a time-stamped event;
 * deliverDueEvents later transforms the windows that are due and adds them to the running sums.
 * Buffers return to the pool when they are merged, expire or are cleared, so many tests count free
 * frames to find a lost one. The tests push with the history's mutex held and call
 * deliverDueEvents without it.
 */
#include "qel_loudness/spectrum/LoudnessHistory.h"
#include "qel_loudness/visualization/LoudnessRasterSlice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <random>
#include <thread>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Stands in for the history behind a ring and keeps what the ring hands over, in order.
// deliverEvent receives no time, so delivered entries carry 0.0 and only dropped ones keep their
// stamp.
struct RecordingSink : LoudnessSpectrumEventSink
{
    std::vector<LoudnessSpectrumEvent> delivered, dropped;
    void deliverEvent(int channel, int type, float* window) override
    {
        delivered.push_back({0.0, channel, window, type});
    }
    void dropEvent(const LoudnessSpectrumEvent& event) noexcept override { dropped.push_back(event); }
};

// The history length is given in samples, not hops: 4 * 512 with a hop of 512 is a window of four
// hops. The sample rate is fixed at 48 kHz, which the expected merge sizes below depend on.
LoudnessHistorySettings settingsFor(int channels, int fftSize, int hop, int historyLength, int windowType = 0)
{
    LoudnessHistorySettings s;
    s.sampleRate = 48000.0;
    s.hop = hop;
    s.historyLength = historyLength;
    s.guardLength = 0;
    s.channels = channels;
    s.fftSize = fftSize;
    s.windowType = windowType;
    return s;
}

// Takes the type before the channel, the reverse of pushWindow; swapped arguments still compile.
// The count falls by one for every buffer that the ring or the history window holds.
int freeFrames(LoudnessHistory& history, int type, int channel)
{
    return history.getPool(type)->getFreeFrameCount(channel);
}
} // namespace

// A push less than minInterval after the last stamp keeps that stamp, a later one takes the
// current time. With 512, the push at 100 stays at 0, while 600 and 1200 are both 600 past the
// stamp before them and move on.
TEST(SpectrumEventRing, StampsSpreadBurstsOneHopApart)
{
    RecordingSink sink;
    LoudnessSpectrumEventRing ring(&sink);
    ring.minInterval = 512.0;
    std::vector<double> stamps;
    for (double now : {0.0, 100.0, 600.0, 1200.0})
    {
        ring.push(0, nullptr, 0, false, now);
        stamps.push_back(ring.lastTime);
    }
    EXPECT_EQ(stamps, (std::vector<double>{0.0, 0.0, 600.0, 1200.0}));

    LoudnessSpectrumEventRing burst(&sink);
    burst.minInterval = 512.0;
    for (int i = 0; i < 4; ++i)
    {
        burst.push(0, nullptr, 0, false, 10000.0);
        // The caller moves lastTime on by one hop after each push. Without this step the four
        // pushes at the same time would share the stamp 10000; with it they come out as 10000,
        // 10512, 11024 and 11536.
        burst.lastTime += burst.minInterval;
    }
    std::vector<double> times;
    while (!burst.empty())
    {
        times.push_back(burst.front().time);
        burst.popFront();
    }
    EXPECT_EQ(times, (std::vector<double>{10000.0, 10512.0, 11024.0, 11536.0}));
}

// The ring holds 16384 events. One more push empties all of them into the sink and leaves the new
// event alone in the ring; the deliver flag decides which of the two sink calls receives them.
TEST(SpectrumEventRing, OverflowDeliversOrDropsEveryStoredEventThenKeepsTheNewOne)
{
    for (bool deliver : {true, false})
    {
        SCOPED_TRACE(deliver ? "deliverIfFull" : "drop");
        RecordingSink sink;
        LoudnessSpectrumEventRing ring(&sink);
        // The channel doubles as a serial number, so the first and last entries in the sink show
        // that the events came out oldest first.
        for (int i = 0; i < 16384; ++i)
            ring.push(i, nullptr, 3, deliver, 1.0);
        EXPECT_TRUE(sink.delivered.empty() && sink.dropped.empty());
        ring.push(99999, nullptr, 3, deliver, 5.0);
        const auto& handedOn = deliver ? sink.delivered : sink.dropped;
        ASSERT_EQ(handedOn.size(), 16384u);
        EXPECT_EQ(handedOn.front().channel, 0);
        EXPECT_EQ(handedOn.back().channel, 16383);
        EXPECT_TRUE((deliver ? sink.dropped : sink.delivered).empty());
        ASSERT_EQ(ring.size(), 1u);
        EXPECT_EQ(ring.front().channel, 99999);
    }
}

TEST(WindowedExtremes, DocumentedCaseAndTies)
{
    // Indices count pushes from 1. The 2 (index 3) removes the smaller 1 before it, and the 0
    // queues behind the 2 as a later candidate. The fourth push limits the window to indices 2 to
    // 4, so the 5 leaves the queue but stays the all-time maximum.
    LoudnessWindowedMax max;
    max.reset(3, 1);
    for (float v : {5.0f, 1.0f, 2.0f, 0.0f})
        max.push(0, v);
    const auto& state = max.channel(0);
    ASSERT_EQ(state.queue.size(), 2u);
    EXPECT_EQ(state.queue[0].value, 2.0f);
    EXPECT_EQ(state.queue[0].index, 3u);
    EXPECT_EQ(state.queue[1].value, 0.0f);
    EXPECT_EQ(state.queue[1].index, 4u);
    EXPECT_EQ(max.current(0), 2.0f);
    EXPECT_EQ(state.allTime, 5.0f);

    // An equal value replaces the one before it instead of queueing behind it. The survivor
    // carries the newest index, 5, and so stays in the window longest.
    LoudnessWindowedMax equal;
    equal.reset(8, 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(equal.push(0, 1.0f), 1u);
    EXPECT_EQ(equal.channel(0).queue.front().index, 5u);

    // A channel out of range reads as an empty state, while a window length too large to allocate
    // is refused with an exception.
    EXPECT_EQ(max.channel(-1).allTime, 0.0f);
    EXPECT_THROW(max.reset(std::uint64_t(1) << 60, 1), std::length_error);
}

// Compares the queues with a plain search over the stored pushes, before and after the window
// shrinks to 4 and then grows to 25.
TEST(WindowedExtremes, MatchNaiveOracleIncludingWindowChanges)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-60.0f, 0.0f);
    LoudnessWindowedMax max;
    LoudnessWindowedMin min;
    max.reset(10, 2);
    min.reset(10, 2);
    std::vector<float> pushed;
    std::uint64_t n = 10;
    for (int i = 0; i < 3000; ++i)
    {
        if (i == 1000 || i == 2000)
        {
            n = (i == 1000) ? 4 : 25;
            max.setWindow(n);
            min.setWindow(n);
        }
        const auto x = std::round(value(rng)); // rounded: many ties
        pushed.push_back(x);
        max.push(1, x);
        min.push(1, x);
        // The window holds the last n pushes; after growing to 25 at push 2000, the values that had
        // already left the window of 4 (before push 1996) stay gone.
        auto from = pushed.size() > n ? pushed.size() - n : std::size_t(0);
        // At push 2000 a window of 25 would start at 1976, but only 1996 to 1999 were still held,
        // so the search covers five values. The limit stops mattering from push 2020 on, where the
        // window itself starts at 1996.
        if (i >= 2000)
            from = std::max<std::size_t>(from, 1996);
        const auto begin = pushed.begin() + static_cast<std::ptrdiff_t>(from);
        ASSERT_EQ(max.current(1), *std::max_element(begin, pushed.end())) << "push " << i;
        ASSERT_EQ(min.current(1), *std::min_element(begin, pushed.end())) << "push " << i;
    }
    EXPECT_EQ(max.channel(1).allTime, *std::max_element(pushed.begin(), pushed.end()));
    EXPECT_EQ(min.channel(1).allTime, *std::min_element(pushed.begin(), pushed.end()));
    // Only channel 1 was pushed to, so channel 0 must still report the empty value.
    EXPECT_EQ(max.current(0), LoudnessWindowedMax::emptyValue);
}

TEST(SpectrumAnalysis, SineAtBinCentreAndDcReadTheirAmplitudePerWindow)
{
    constexpr int n = 1024;
    // Rectangular and the normalised windows read a bin-centred sine's amplitude; the rest of the
    // spectrum stays far below it (rectangular: exactly zero away from the bin).
    for (int windowType : {0, 1, 2, 3})
    {
        SCOPED_TRACE(windowType);
        PluginSpectrumFft fft;
        fft.configure(n, windowType, 0.0);
        ASSERT_EQ(fft.getBinCount(), n / 2 + 1);
        // analyse works in place: the samples go in and the amplitudes come out in the same
        // buffer. It therefore has the padded size rather than n.
        std::vector<float> buffer(static_cast<std::size_t>(fft.getPaddedSize()));
        // A hundred whole periods fit into the 1024 samples, which puts the sine exactly on bin
        // 100.
        for (int i = 0; i < n; ++i)
            buffer[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2.0 * pi * 100.0 * i / n));
        fft.analyse(buffer.data());
        EXPECT_NEAR(buffer[100], 1.0f, 1e-4f);
        EXPECT_LT(buffer[300], 1e-3f);

        // The buffer now holds the spectrum, so the samples have to be written again before the
        // second transform.
        for (int i = 0; i < n; ++i)
            buffer[static_cast<std::size_t>(i)] = 0.5f;
        fft.analyse(buffer.data());
        EXPECT_NEAR(buffer[0], 0.5f, 1e-5f);
    }

    PluginSpectrumFft kaiser;
    // Window type 4 is checked through its sum alone: a sum of n means an average weight of 1, so
    // a constant input keeps its level.
    kaiser.configure(n, 4, 0.0);
    EXPECT_NEAR(kaiser.getWindowSum(), n, 1e-9);
}

// 480000 / 512 is 937.5, rounded down to 937 hops. The merge size is ceil (48000 / 90 / 512) = 2,
// well below the limit of a quarter of the hops. A history shorter than one hop still gives one
// hop and a group of one.
TEST(SpectrumHistory, WindowLengthsAndMergeSizes)
{
    std::mutex mutex;
    LoudnessHistory history(mutex);
    history.prepareLocked(settingsFor(2, 2048, 512, 480000), true, true, 0.0);
    EXPECT_EQ(history.getHistoryHops(), 937);
    EXPECT_EQ(history.getMergeSize(), 2);

    history.prepareLocked(settingsFor(2, 2048, 512, 100), true, true, 0.0);
    EXPECT_EQ(history.getHistoryHops(), 1);
    EXPECT_EQ(history.getMergeSize(), 1);
    EXPECT_EQ(freeFrames(history, 0, 1), LoudnessHistory::buffersPerChannel);
}

TEST(SpectrumHistory, MergingGroupsThreeIntoANineHopWindow)
{
    std::mutex mutex;
    LoudnessHistory history(mutex);
    // hop 32 at 48 kHz: ceil (48000 / 90 / 32) = 17 > 9 / 4, so the group size is 9 / 4 = 2; use
    // a window of 12 hops for a group of 3.
    history.prepareLocked(settingsFor(1, 128, 32, 12 * 32), true, true, 0.0);
    ASSERT_EQ(history.getMergeSize(), 3);
    ASSERT_EQ(history.getHistoryHops(), 12);

    // Every sample is 0.25, so bin 0 of each spectrum reads 0.25 and nine windows add up to 2.25,
    // however they are grouped.
    std::vector<float> ones(128, 0.25f);
    for (int i = 0; i < 9; ++i)
    {
        const std::lock_guard lock(mutex);
        history.pushWindow(0, 0, ones.data(), 128, false, 0.0);
    }
    EXPECT_EQ(history.deliverDueEvents(0.0), 9);
    const std::lock_guard lock(mutex);
    EXPECT_EQ(history.getSpectrumCount(0, 0), 9.0f);
    EXPECT_EQ(history.getPushCount(0, 0, false), 9u);
    EXPECT_NEAR(history.getSpectrumSum(0, 0, false)[0], 9 * 0.25f, 1e-5f);
    // Three merged buffers stay in the window, the six merged-in ones went back at once.
    EXPECT_EQ(freeFrames(history, 0, 0), 128 - 3);
}

// Ten windows pass through a history of four hops. Without hold the six expired ones are
// subtracted, leaving a count of 4 and a sum of 2.0; with hold the count stays 10 and the sum 5.0.
// The buffers of expired windows go back to the pool in both cases, so four remain in use.
TEST(SpectrumHistory, ExpirySubtractsAndHoldKeeps)
{
    for (bool hold : {false, true})
    {
        SCOPED_TRACE(hold);
        std::mutex mutex;
        LoudnessHistory history(mutex);
        history.histogramHold = hold;
        history.prepareLocked(settingsFor(1, 128, 512, 4 * 512), true, true, 0.0);
        ASSERT_EQ(history.getMergeSize(), 1);
        std::vector<float> dc(512, 0.5f);
        for (int i = 0; i < 10; ++i)
        {
            {
                // The inner block ends the lock before deliverDueEvents is called.
                const std::lock_guard lock(mutex);
                history.pushWindow(0, 3, dc.data(), 512, false, 1000.0 * i);
            }
            history.deliverDueEvents(1000.0 * i);
        }
        const std::lock_guard lock(mutex);
        EXPECT_EQ(history.getSpectrumCount(0, 3), hold ? 10.0f : 4.0f);
        EXPECT_NEAR(history.getSpectrumSum(0, 3, false)[0], (hold ? 10 : 4) * 0.5f, 1e-5f);
        EXPECT_EQ(freeFrames(history, 3, 0), 128 - 4);
    }
}

// Nothing is delivered between the clears, so clear alone has to return the buffers. Each round
// takes three frames per type and channel from a pool of 128, so even a rare loss would empty the
// pool long before round 10000.
TEST(SpectrumHistory, ClearAndOverflowReturnEveryBuffer)
{
    std::mutex mutex;
    LoudnessHistory history(mutex);
    history.prepareLocked(settingsFor(2, 256, 64, 48000), true, true, 0.0);
    std::vector<float> noise(64);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (int discontinuity = 0; discontinuity < 10000; ++discontinuity)
    {
        const std::lock_guard lock(mutex);
        for (int hop = 0; hop < 3; ++hop)
            for (int type : {0, 2, 3})
                for (int ch = 0; ch < 2; ++ch)
                {
                    for (auto& x : noise)
                        x = sample(rng);
                    history.pushWindow(ch, type, noise.data(), 64, false, 1e9);
                }
        history.clear(discontinuity);
    }
    for (int type : {0, 2, 3})
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(freeFrames(history, type, ch), 128) << "type " << type << " channel " << ch;

    // Overflow without delivery: 16384 + 1 pushes into the Source ring, 128 frames per channel.
    {
        const std::lock_guard lock(mutex);
        // The first 128 pushes use up the frames of the channel; the later ones queue events
        // without a buffer until the ring overflows.
        for (int i = 0; i <= 16384; ++i)
            history.pushWindow(0, 0, noise.data(), 64, false, 1e9);
        // The last push found the pool empty (null window); the overflow then gave all back.
        EXPECT_EQ(freeFrames(history, 0, 0), 128);
        history.clear(0.0);
    }
    EXPECT_EQ(freeFrames(history, 0, 0), 128);
    // The time lies far beyond the stamps of 1e9, so an event that had survived clear would be due
    // and counted here.
    EXPECT_EQ(history.deliverDueEvents(1e12), 0);
}

// The pools hold the same frames per channel whatever the channel count: 24 and 64 channels
// cost 24 and 64 times one channel, every window's buffer is allocated, and the budget computed
// without allocating matches what a preparation holds. Measured on the pools themselves.
TEST(SpectrumHistory, PoolMemoryIsLinearInTheChannelCount)
{
    constexpr int fftSize = 256;
    // For one channel this is 3 pools * 128 buffers * 256 samples * 4 bytes = 393216 bytes; 64
    // channels must come to exactly 64 times that.
    const auto perChannel = LoudnessHistory::poolBytesFor(1, fftSize);
    ASSERT_EQ(perChannel, std::size_t(3) * LoudnessHistory::buffersPerChannel * fftSize * sizeof(float));

    // 24 before 64: a history whose pools grow with the square of the count never reaches the
    // 64-channel preparation (it would ask gigabytes).
    for (const int channels : {1, 24, 64})
    {
        std::mutex mutex;
        LoudnessHistory history(mutex);
        history.prepareLocked(settingsFor(channels, fftSize, 256, 48000), true, true, 0.0);
        ASSERT_EQ(history.getPoolBytes(), perChannel * std::size_t(channels)) << channels << " channels";
        ASSERT_EQ(history.getPoolBytes(), LoudnessHistory::poolBytesFor(channels, fftSize)) << channels << " channels";
        for (int type : {0, 2, 3})
            for (int ch = 0; ch < channels; ++ch)
                ASSERT_EQ(freeFrames(history, type, ch), LoudnessHistory::buffersPerChannel)
                    << channels << " channels, type " << type << ", channel " << ch;
    }
}

TEST(SpectrumHistory, DeliveryMatchesInlineDeliveryAndTransformsOutsideTheLock)
{
    std::mutex mutexA, mutexB;
    LoudnessHistory staged(mutexA), inlined(mutexB);
    // Both histories get the same settings, so any difference in the results can only come from
    // the way the windows are delivered.
    for (auto* h : {&staged, &inlined})
    {
        h->showSpectrumPeak = true;
        h->prepareLocked(settingsFor(1, 1024, 256, 48000, 1), true, true, 0.0);
    }
    int transforms = 0;
    bool everLocked = false;
    // The hook runs at each transform. The lock is probed from a second thread because calling
    // try_lock on a std::mutex the calling thread already owns is undefined. The join comes before
    // the result is read, so the plain bool needs no atomic.
    staged.onDeliveryTransform = [&] {
        ++transforms;
        bool free = false;
        std::thread probe([&] {
            free = mutexA.try_lock();
            if (free)
                mutexA.unlock();
        });
        probe.join();
        everLocked |= !free;
    };

    std::vector<float> block(256);
    for (int hop = 0; hop < 40; ++hop)
    {
        // The sample index runs on across the hops, so the 1000 Hz sine has no jump at block
        // borders.
        for (int i = 0; i < 256; ++i)
            block[static_cast<std::size_t>(i)] = static_cast<float>(
                0.3 * std::sin(2.0 * pi * 1000.0 * (hop * 256 + i) / 48000.0));
        {
            const std::lock_guard lock(mutexA);
            staged.pushWindow(0, 0, block.data(), 256, false, 256.0 * hop);
        }
        // The same window delivered on the spot, the way a full ring delivers on the audio thread.
        const std::lock_guard lock(mutexB);
        // Pushing the samples, taking the window out of the pool and delivering it follow directly
        // on each other here, so no event passes through the ring.
        auto* pool = inlined.getPool(0);
        pool->pushSamples(0, block.data(), 256);
        inlined.deliverEvent(0, 0, pool->popAlignedWindow(0, true));
    }
    EXPECT_EQ(staged.deliverDueEvents(1e9), 40);
    EXPECT_EQ(transforms, 40);
    EXPECT_FALSE(everLocked);

    const auto bins = staged.getSpectrumFft(0, 0, false)->getBinCount();
    for (int k = 0; k < bins; ++k)
    {
        // Exact equality is intended: both paths must do the same arithmetic in the same order,
        // and a tolerance would hide a difference.
        ASSERT_EQ(staged.getSpectrumSum(0, 0, false)[k], inlined.getSpectrumSum(0, 0, false)[k]) << k;
        ASSERT_EQ(staged.getSpectrumPeak(0, 0, false)[k], inlined.getSpectrumPeak(0, 0, false)[k]) << k;
    }
}

TEST(SpectrumHistory, ProducerAndConsumerRunConcurrently)
{
    std::mutex mutex;
    LoudnessHistory history(mutex);
    history.showSpectrumPeak = true;
    history.prepareLocked(settingsFor(2, 512, 128, 48000, 1), true, true, 0.0);
    std::atomic<bool> done{false};
    std::atomic<double> clock{0.0};
    std::thread producer([&] {
        std::vector<float> block(128, 0.1f);
        for (int hop = 0; hop < 4000; ++hop)
        {
            // One lock covers the whole hop, so the consumer cannot get in between the types and
            // channels of the same hop.
            const std::lock_guard lock(mutex);
            for (int type : {0, 2, 3})
                for (int ch = 0; ch < 2; ++ch)
                    history.pushWindow(ch, type, block.data(), 128, false, 128.0 * hop);
            history.advanceRingTimes();
            history.pushOutputPeak(0, -6.0f);
            // Atomic because the consumer reads it without taking the mutex.
            clock = 128.0 * hop;
            if (hop % 500 == 0)
                history.clear(128.0 * hop);
        }
        done = true;
    });
    int delivered = 0;
    // The added 1e6 exceeds the last stamp of the run, so whatever is queued counts as due and the
    // two threads contend as often as possible.
    while (!done)
        delivered += history.deliverDueEvents(clock.load() + 1e6);
    producer.join();
    // The producer may have pushed after the last pass of the loop, so the remainder is fetched
    // once it has ended.
    delivered += history.deliverDueEvents(1e12);
    EXPECT_GT(delivered, 0);
    const std::lock_guard lock(mutex);
    for (int type : {0, 2, 3})
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto held = 256 - freeFrames(history, type, ch);
            EXPECT_GE(held, 0);
            EXPECT_LE(held, history.getHistoryHops());
        }
}

TEST(SpectrumDisplay, RasterSlicesPerChannel)
{
    const juce::Rectangle<float> area(10.0f, 20.0f, 300.0f, 90.0f);
    struct Row
    {
        int index, count, orientation;
        juce::Rectangle<float> expected;
    };
    // Orientation 0 divides the width: 300 / 3 = 100, so slice 1 starts at x = 10 + 100 = 110.
    // Orientation 1 divides the height: 90 / 3 = 30, so slice 2 starts at y = 20 + 60 = 80. An
    // index of 7 out of 3 becomes the last slice.
    const Row rows[] = {
        {1, 3, 0, {110.0f, 20.0f, 100.0f, 90.0f}},
        {2, 3, 1, {10.0f, 80.0f, 300.0f, 30.0f}},
        {7, 3, 1, {10.0f, 80.0f, 300.0f, 30.0f}}, // index clamped
        {-2, 0, 0, area},                         // no channels: one slice
    };
    for (const auto& row : rows)
        EXPECT_EQ(sliceRectangle(area, row.index, row.count, row.orientation), row.expected)
            << row.index << " of " << row.count << ", orientation " << row.orientation;
    // An area without width comes back unchanged, even though two slices were asked for.
    const juce::Rectangle<float> empty(5.0f, 5.0f, 0.0f, 40.0f);
    EXPECT_EQ(sliceRectangle(empty, 1, 2, 0), empty);
}
