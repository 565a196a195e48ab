/*
 * Checks the parameter store and its reader-writer lock through their public calls: what is
 * stored, what listeners hear and which derived values come out. The ordinary setters clamp to the
 * index's range, store a change and then call the listeners, while the raw setters store silently
 * and leave clamping and reporting to a later notifyChangesFrom. Setting a range does not touch
 * the value already held. Cases that inspect events mostly use a fixture that keeps a recording
 * listener registered; the others build a bare store, which starts with zeros.
 */
#include <gtest/gtest.h>

#include "params/RecordingListener.h"
#include "qel_common/params/PluginParams.h"
#include "support/NonFinite.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace
{
using testsupport::inf;
using testsupport::notANumber;

struct ListenedStore : ::testing::Test
{
    ListenedStore() { store.addListener(&listener); }
    // The destructor body runs before the members are destroyed, so the store lets go of the
    // listener while both still exist.
    ~ListenedStore() override { store.removeListener(&listener); }

    PluginParams store;
    RecordingListener listener;
};
} // namespace

TEST(PluginParams, StartsEmpty)
{
    PluginParams store;
    EXPECT_EQ(store.getSampleRate(), 1.0f);
    EXPECT_EQ(store.getBpm(), -inf);
    EXPECT_EQ(store.getAppliedBpm(), -inf);
    EXPECT_EQ(store.processedSamples.load(), 0);
    for (int i = 0; i < PluginParams::numFloats; ++i)
        ASSERT_EQ(store.getFloat(i), 0.0f) << i;
    for (int i = 0; i < PluginParams::numInts; ++i)
        ASSERT_EQ(store.getInt(i), 0) << i;
    for (int i = 0; i < PluginParams::numBools; ++i)
        ASSERT_FALSE(store.getBool(i)) << i;
    // The three start values differ from anything a range would supply, which shows that a query
    // for an index without a range returns false and leaves its output arguments untouched.
    float min = 1, max = 2, interval = 3;
    EXPECT_FALSE(store.getFloatRange(0, min, max, interval));
    EXPECT_EQ(min, 1.0f);
    EXPECT_EQ(max, 2.0f);
    EXPECT_EQ(interval, 3.0f);
}

// The banks hold 207 floats, 74 ints and 87 bools, so these numbers are the first index past each
// end. Reads there give zero or false, writes and range changes do nothing, and clamping hands the
// value back as it came.
TEST_F(ListenedStore, IndicesOutsideTheBanksAreIgnored)
{
    store.setFloat(-1, 5.0f, false);
    store.setFloat(207, 5.0f, false);
    store.setInt(-1, 5, false);
    store.setInt(74, 5, false);
    store.setBool(-1, true, false);
    store.setBool(87, true, false);
    EXPECT_TRUE(listener.events.empty());
    EXPECT_EQ(store.getFloat(207), 0.0f);
    EXPECT_EQ(store.getInt(74), 0);
    EXPECT_FALSE(store.getBool(87));
    EXPECT_EQ(store.getFloat(-1), 0.0f);

    store.setFloatRange(207, 0, 1, 0);
    store.setIntRange(74, 0, 1);
    store.setBoolRange(87, true, true);
    EXPECT_EQ(store.clampFloat(207, 5.0f), 5.0f);
    EXPECT_EQ(store.clampInt(74, 5), 5);
    EXPECT_TRUE(store.clampBool(87, true));
}

// Each value is set twice, but only the first set differs from what is stored, so six calls give
// three events. Every event carries the old value, the new value and the caller's flag.
TEST_F(ListenedStore, ReportsOnlyChanges)
{
    store.setFloat(PluginParamFloat::bpm, 120.0f, false);
    store.setFloat(PluginParamFloat::bpm, 120.0f, false);
    store.setInt(PluginParamInt::rasterType, 1, true);
    store.setInt(PluginParamInt::rasterType, 1, true);
    store.setBool(PluginParamBool::bypass, true, false);
    store.setBool(PluginParamBool::bypass, true, false);
    ASSERT_EQ(listener.events.size(), 3u);
    EXPECT_EQ(listener.events[0], (Event{Event::Float, PluginParamFloat::bpm, 0.0, 120.0, false}));
    EXPECT_EQ(listener.events[1], (Event{Event::Int, PluginParamInt::rasterType, 0.0, 1.0, true}));
    EXPECT_EQ(listener.events[2], (Event{Event::Bool, PluginParamBool::bypass, 0.0, 1.0, false}));
}

// NaN compares unequal even to itself, so the second, identical set is stored and reported again,
// this time with NaN as the old value too.
TEST_F(ListenedStore, NaNAlwaysCountsAsAChange)
{
    store.setFloat(5, notANumber, false);
    store.setFloat(5, notANumber, false);
    ASSERT_EQ(listener.events.size(), 2u);
    EXPECT_TRUE(std::isnan(listener.events[1].oldValue));
    EXPECT_TRUE(std::isnan(listener.events[1].newValue));
}

TEST_F(ListenedStore, CompareStoreDecidesWhatCountsAsAChange)
{
    PluginParams previous;
    // Raw writes make the two stores differ without producing events, so the listener's list is
    // still empty when the first compared set runs.
    previous.setFloatRaw(10, 3.0f);
    store.setFloatRaw(10, 1.0f);
    // Equal to the comparison store: neither stored nor reported, although the store differs.
    store.setFloat(10, 3.0f, false, &previous);
    EXPECT_EQ(store.getFloat(10), 1.0f);
    EXPECT_TRUE(listener.events.empty());
    // Different: stored, reported with the comparison store's value as the old one.
    store.setFloat(10, 4.0f, false, &previous);
    EXPECT_EQ(store.getFloat(10), 4.0f);
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(listener.events[0].oldValue, 3.0);
}

TEST_F(ListenedStore, FloatRangesClampButNeverSnap)
{
    const int i = PluginParamFloat::loudnessMin;
    // The bounds are passed in reverse and the store swaps them, so the range reads back as 0 to
    // 10.
    store.setFloatRange(i, 10.0f, 0.0f, 1.0f);
    float min, max, interval;
    ASSERT_TRUE(store.getFloatRange(i, min, max, interval));
    EXPECT_EQ(min, 0.0f);
    EXPECT_EQ(max, 10.0f);
    EXPECT_EQ(interval, 1.0f);

    struct Row
    {
        float set, stored;
    };
    // Finite values are cut to the bounds, as 20 becomes 10, but 2.4 stays 2.4 although the
    // interval is 1: the interval is kept as information and does not round. Infinities pass
    // through unclamped, and so does NaN below.
    for (const Row row : {Row{20.0f, 10.0f}, Row{-5.0f, 0.0f}, Row{2.4f, 2.4f}, Row{inf, inf}, Row{-inf, -inf}})
    {
        store.setFloat(i, row.set, false);
        EXPECT_EQ(store.getFloat(i), row.stored) << "set " << row.set;
    }
    store.setFloat(i, notANumber, false);
    EXPECT_TRUE(std::isnan(store.getFloat(i)));

    // A single-point range forces every finite value onto it.
    store.setFloatRange(i, 5.0f, 5.0f, 0.0f);
    for (float v : {-100.0f, 0.0f, 100.0f})
    {
        store.setFloat(i, v, false);
        EXPECT_EQ(store.getFloat(i), 5.0f) << v;
    }
}

TEST(PluginParams, NegativeAndNaNIntervalsAreStoredAsZero)
{
    PluginParams store;
    for (float bad : {-1.0f, notANumber})
    {
        store.setFloatRange(3, 0.0f, 1.0f, bad);
        // Starting from 99 shows that the zero was written by the query and is not a leftover.
        float min, max, interval = 99.0f;
        ASSERT_TRUE(store.getFloatRange(3, min, max, interval));
        EXPECT_EQ(interval, 0.0f) << bad;
    }
}

TEST_F(ListenedStore, IntRanges)
{
    const int i = PluginParamInt::channelIndex;
    // Reversed bounds are swapped here as well. With 0 to 127 in force, 500 is stored as 127 and
    // -3 as 0; the later range of 4 to 4 turns every set into 4.
    store.setIntRange(i, 127, 0);
    int min, max;
    ASSERT_TRUE(store.getIntRange(i, min, max));
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 127);
    store.setInt(i, 500, false);
    EXPECT_EQ(store.getInt(i), 127);
    store.setInt(i, -3, false);
    EXPECT_EQ(store.getInt(i), 0);
    store.setIntRange(i, 4, 4);
    store.setInt(i, 9, false);
    EXPECT_EQ(store.getInt(i), 4);
    // The unchecked setter clamps too.
    store.setIntUnchecked(i, 2, false);
    EXPECT_EQ(store.getInt(i), 4);
}

TEST_F(ListenedStore, BoolRanges)
{
    const int i = PluginParamBool::preferDark;
    bool lo, hi;
    EXPECT_FALSE(store.getBoolRange(i, lo, hi));

    // (true, false) is stored as the full range: both values stay settable.
    store.setBoolRange(i, true, false);
    ASSERT_TRUE(store.getBoolRange(i, lo, hi));
    EXPECT_FALSE(lo);
    EXPECT_TRUE(hi);
    store.setBool(i, true, false);
    EXPECT_TRUE(store.getBool(i));
    store.setBool(i, false, false);
    EXPECT_FALSE(store.getBool(i));

    // With both ends true, the only value the range admits is true, so a set to false is stored as
    // true by the checked and the unchecked setter alike.
    store.setBoolRange(i, true, true);
    store.setBool(i, false, false);
    EXPECT_TRUE(store.getBool(i));
    store.setBoolUnchecked(i, false, false);
    EXPECT_TRUE(store.getBool(i));
}

TEST(PluginParams, SampleRateNeverFallsBelowOne)
{
    PluginParams store;
    struct Row
    {
        float set, stored;
    };
    for (const Row row : {Row{0.5f, 1.0f}, Row{0.0f, 1.0f}, Row{-48000.0f, 1.0f}, Row{48000.0f, 48000.0f}})
    {
        store.setSampleRate(row.set);
        EXPECT_EQ(store.getSampleRate(), row.stored) << row.set;
    }
    // NaN fails every ordinary comparison, so it needs its own check; it ends at the floor of 1
    // like the other unusable rates.
    store.setSampleRate(notANumber);
    EXPECT_EQ(store.getSampleRate(), 1.0f);
}

// The store keeps two tempos. setBpm changes only the first, and the applied one stays at minus
// infinity, its mark for no tempo, until setBpmAndApply sets both.
TEST(PluginParams, TempoIsAppliedOnlyOnRequest)
{
    PluginParams store;
    store.setBpm(120.0f);
    EXPECT_EQ(store.getBpm(), 120.0f);
    EXPECT_EQ(store.getAppliedBpm(), -inf);
    store.setBpmAndApply(90.0f);
    EXPECT_EQ(store.getBpm(), 90.0f);
    EXPECT_EQ(store.getAppliedBpm(), 90.0f);
}

TEST(PluginParams, BlockSizeInSamples)
{
    struct Row
    {
        const char* what;
        // Selects which of the following fields count: 0 reads blockSize as samples, 1 reads ms, 2
        // reads num/den as beats, and 3 reads blockSize as a percentage of lookaheadMs. Another
        // number, such as 7, is treated as samples.
        int units;
        float blockSize, ms, num, den, lookaheadMs, rate, appliedBpm;
        int expected;
    };
    // Beats convert as num / den * 60 / tempo * rate: 1/64 beat at 120 BPM and 48 kHz is 24000 /
    // 64 = 375. An infinite tempo of either sign gives 352, the size that 128 BPM would give
    // (351.56 rounded up), whereas a NaN tempo drops to 32. For percentages, 50 % of 50 ms is 25
    // ms, or 1200 samples at 48 kHz, and the sign is ignored.
    const Row rows[]{
        {"samples", 0, 2048, 0, 0, 0, 0, 48000, -inf, 2048},
        {"samples rounded up", 0, 100.2f, 0, 0, 0, 0, 48000, -inf, 101},
        {"samples below the floor", 0, 31, 0, 0, 0, 0, 48000, -inf, 32},
        {"negative samples", 0, -500, 0, 0, 0, 0, 48000, -inf, 32},
        {"NaN samples", 0, notANumber, 0, 0, 0, 0, 48000, -inf, 32},
        {"huge samples saturate", 0, 1e12f, 0, 0, 0, 0, 48000, -inf, std::numeric_limits<int>::max()},
        {"30 ms at 48 kHz", 1, 0, 30, 0, 0, 0, 48000, -inf, 1440},
        {"1 ms at 44.1 kHz", 1, 0, 1, 0, 0, 0, 44100, -inf, 45},
        {"0.1 ms at 48 kHz", 1, 0, 0.1f, 0, 0, 0, 48000, -inf, 32},
        {"1/64 beat without tempo", 2, 0, 0, 1, 64, 0, 48000, -inf, 352},
        {"1/64 beat at +inf tempo", 2, 0, 0, 1, 64, 0, 48000, inf, 352},
        {"1/64 beat at 120 BPM", 2, 0, 0, 1, 64, 0, 48000, 120, 375},
        {"1/4 beat at 128 BPM, 44.1 kHz", 2, 0, 0, 1, 4, 0, 44100, 128, 5168},
        {"beats at NaN tempo", 2, 0, 0, 1, 64, 0, 48000, notANumber, 32},
        {"beats with zero denominator", 2, 0, 0, 1, 0, 0, 48000, -inf, std::numeric_limits<int>::max()},
        {"50 % of 50 ms look-ahead", 3, 50, 0, 0, 0, 50, 48000, -inf, 1200},
        {"negative percentage is mirrored", 3, -50, 0, 0, 0, 50, 48000, -inf, 1200},
        {"unknown units read samples", 7, 4096, 30, 1, 64, 0, 48000, -inf, 4096},
    };
    for (const auto& row : rows)
    {
        PluginParams store;
        store.setInt(PluginParamInt::blockSizeUnits, row.units, true);
        store.setFloat(PluginParamFloat::blockSize, row.blockSize, true);
        store.setFloat(PluginParamFloat::blockSizeMs, row.ms, true);
        store.setFloat(PluginParamFloat::blockSizeBeatsNum, row.num, true);
        store.setFloat(PluginParamFloat::blockSizeBeatsDen, row.den, true);
        store.setFloat(PluginParamFloat::lookaheadMsV2, row.lookaheadMs, true);
        store.setSampleRate(row.rate);
        // The tempo has to be applied as well as set, because the beat rows read only the applied
        // one.
        store.setBpmAndApply(row.appliedBpm);
        EXPECT_EQ(store.getBlockSizeSamples(), row.expected) << row.what;
        EXPECT_EQ(store.getBlocksize(), row.expected) << row.what;
    }
}

TEST(PluginParams, BeatSizesFollowOnlyTheAppliedTempo)
{
    PluginParams store;
    store.setInt(PluginParamInt::blockSizeUnits, 2, true);
    store.setFloat(PluginParamFloat::blockSizeBeatsNum, 1, true);
    store.setFloat(PluginParamFloat::blockSizeBeatsDen, 64, true);
    store.setSampleRate(48000);
    // At 60 BPM, 1/64 beat would be 750 samples. The result stays at 352, the size used without a
    // tempo, because this call does not apply the new one.
    store.setBpm(60.0f);
    EXPECT_EQ(store.getBlockSizeSamples(), 352);
}

TEST(PluginParams, LatencyFlags)
{
    PluginParams store;
    for (int i = 0; i < PluginParams::numFloats; ++i)
    {
        EXPECT_EQ(store.isLatencyParamFloat(i), i <= 7) << i;
        EXPECT_EQ(store.isLatencyDeferredParamFloat(i), i <= 7) << i;
    }
    for (int i = 0; i < PluginParams::numInts; ++i)
    {
        // phaseMode affects latency but is not deferred, so the two int queries differ at exactly
        // this index; for floats and bools they agree.
        EXPECT_EQ(store.isLatencyParamInt(i), i == 0 || i == 1 || i == PluginParamInt::phaseMode) << i;
        EXPECT_EQ(store.isLatencyDeferredParamInt(i), i == 0 || i == 1) << i;
    }
    for (int i = 0; i < PluginParams::numBools; ++i)
    {
        EXPECT_EQ(store.isLatencyParamBool(i), i == PluginParamBool::delayCompensation) << i;
        EXPECT_EQ(store.isLatencyDeferredParamBool(i), i == PluginParamBool::delayCompensation) << i;
    }
    EXPECT_FALSE(store.isLatencyParamFloat(-1));
    EXPECT_FALSE(store.isLatencyParamInt(74));
    EXPECT_FALSE(store.isLatencyDeferredParamBool(87));

    store.clearLatencyFlags();
    EXPECT_FALSE(store.isLatencyParamFloat(0));
    EXPECT_FALSE(store.isLatencyParamInt(41));
    EXPECT_FALSE(store.isLatencyDeferredParamBool(2));
}

TEST_F(ListenedStore, NotifyChangesWithoutPreviousReportsOnlyClampedValuesLatencyFirst)
{
    // The raw values go in before the ranges, so they stay out of bounds until the notification
    // pass meets them. The events below therefore show the unclamped number as the old value, such
    // as 500 for bpm.
    store.setFloatRaw(PluginParamFloat::bpm, 500.0f);
    store.setFloatRaw(PluginParamFloat::blockSize, 4096.0f);
    store.setFloatRaw(PluginParamFloat::bucketSize, 4.0f); // inside its range
    store.setIntRaw(PluginParamInt::fftWindowSize, 12);
    store.setIntRaw(PluginParamInt::blockSizeUnits, 5);
    store.setBoolRaw(PluginParamBool::showAxis, false);
    store.setFloatRange(PluginParamFloat::bpm, 60.0f, 200.0f, 1.0f);
    store.setFloatRange(PluginParamFloat::blockSize, 32.0f, 2048.0f, 1.0f);
    store.setFloatRange(PluginParamFloat::bucketSize, 1.0f, 64.0f, 0.01f);
    store.setIntRange(PluginParamInt::fftWindowSize, 0, 9);
    store.setIntRange(PluginParamInt::blockSizeUnits, 0, 2);
    store.setBoolRange(PluginParamBool::showAxis, true, true);

    store.notifyChangesFrom(nullptr, true);

    // Latency parameters come first, floats before ints, and the rest follow in the order floats,
    // ints, bools. That is why blockSizeUnits precedes bpm. bucketSize is missing because 4
    // already lies within 1 to 64.
    const std::vector<Event> expected{
        {Event::Float, PluginParamFloat::blockSize, 4096.0, 2048.0, true},
        {Event::Int, PluginParamInt::blockSizeUnits, 5.0, 2.0, true},
        {Event::Float, PluginParamFloat::bpm, 500.0, 200.0, true},
        {Event::Int, PluginParamInt::fftWindowSize, 12.0, 9.0, true},
        {Event::Bool, PluginParamBool::showAxis, 0.0, 1.0, true},
    };
    EXPECT_EQ(listener.events, expected);
    EXPECT_EQ(store.getFloat(PluginParamFloat::bpm), 200.0f);

    listener.events.clear();
    // The first pass wrote the clamped values back, so a second one finds nothing to correct.
    store.notifyChangesFrom(nullptr, true);
    EXPECT_TRUE(listener.events.empty());
}

// Clamping leaves NaN as it is, and NaN differs from itself, so the value cannot settle and each
// pass reports it once more.
TEST_F(ListenedStore, NotifyChangesWithoutPreviousRepeatsNaN)
{
    store.setFloatRaw(PluginParamFloat::knee, notANumber);
    store.notifyChangesFrom(nullptr, false);
    store.notifyChangesFrom(nullptr, false);
    ASSERT_EQ(listener.events.size(), 2u);
    EXPECT_EQ(listener.events[1].index, PluginParamFloat::knee);
}

TEST_F(ListenedStore, NotifyChangesFromPreviousReportsEveryDifference)
{
    PluginParams previous;
    previous.setFloatRaw(PluginParamFloat::knee, 1.0f);
    previous.setIntRaw(PluginParamInt::phaseMode, 1);
    previous.setBoolRaw(PluginParamBool::bypass, true);
    // Copying values sends no events; the four raw writes after it create the differences that the
    // pass reports.
    store.copyValuesFrom(previous);
    store.setFloatRaw(PluginParamFloat::knee, 2.0f);
    store.setFloatRaw(PluginParamFloat::blockSizeMs, 10.0f);
    store.setIntRaw(PluginParamInt::phaseMode, 0);
    store.setBoolRaw(PluginParamBool::bypass, false);

    store.notifyChangesFrom(&previous, false);

    // The old values come from the previous store and the new ones from this store. No ranges are
    // set here, so the difference alone causes each event, again with the latency parameters in
    // front.
    const std::vector<Event> expected{
        {Event::Float, PluginParamFloat::blockSizeMs, 0.0, 10.0, false},
        {Event::Int, PluginParamInt::phaseMode, 1.0, 0.0, false},
        {Event::Float, PluginParamFloat::knee, 1.0, 2.0, false},
        {Event::Bool, PluginParamBool::bypass, 1.0, 0.0, false},
    };
    EXPECT_EQ(listener.events, expected);
}

TEST_F(ListenedStore, ListenersAddedTwiceHearTwiceAndAreRemovedAtOnce)
{
    RecordingListener second;
    store.addListener(&second);
    // The fixture has already registered this listener, so it now has two entries and hears one
    // change twice.
    store.addListener(&listener);
    store.setInt(3, 1, false);
    EXPECT_EQ(listener.events.size(), 2u);
    EXPECT_EQ(second.events.size(), 1u);

    // One call drops both entries, leaving the count at 2 after the next change. The fixture's
    // destructor removes it again later, so removing an absent listener has to be harmless.
    store.removeListener(&listener);
    store.setInt(3, 2, false);
    EXPECT_EQ(listener.events.size(), 2u);
    EXPECT_EQ(second.events.size(), 2u);

    store.notifyListeners();
    EXPECT_EQ(second.resets, 1);
    EXPECT_EQ(listener.resets, 0);
    store.removeListener(&second);
}

TEST(PluginParams, AThrowingHookKeepsTheValueAndReleasesTheLock)
{
    struct Thrower : PluginParamsListener
    {
        void floatParamChanged(int, float, float, bool) override { throw std::runtime_error("hook"); }
    } thrower;
    PluginParams store;
    RecordingListener after;
    store.addListener(&thrower);
    store.addListener(&after);

    // The value is stored before the hooks run, so it stays at 7 when the exception reaches the
    // caller. The listeners registered after the throwing one are skipped for this change.
    EXPECT_THROW(store.setFloat(1, 7.0f, false), std::runtime_error);
    EXPECT_EQ(store.getFloat(1), 7.0f);
    EXPECT_TRUE(after.events.empty());

    // The lock was released: the exclusive lock is available again.
    store.removeListener(&thrower);
    store.setFloat(1, 8.0f, false);
    EXPECT_EQ(after.events.size(), 1u);
    store.removeListener(&after);
}

// A thread that holds the lock exclusively would wait for itself if it asked again. The lock
// reports this as a system_error with EDEADLK for a shared, an exclusive and a tried shared
// request, and the first hold survives all three failures.
TEST(PluginReaderWriterLock, ReportsADeadlockWhenTheOwnerAsksAgain)
{
    PluginReaderWriterLock lock;
    lock.lock();
    EXPECT_TRUE(lock.isHeldExclusivelyByCurrentThread());
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        try
        {
            if (attempt == 0)
                lock.lock_shared();
            else if (attempt == 1)
                lock.lock();
            else
                (void) lock.try_lock_shared();
            ADD_FAILURE() << "no exception on attempt " << attempt;
        }
        catch (const std::system_error& e)
        {
            EXPECT_EQ(e.code().value(), EDEADLK) << attempt;
        }
    }

    // Another thread is not the owner: it waits (here: fails to try) instead of throwing.
    bool otherGotIt = true;
    // The two flags start at the values opposite and equal to the expected outcome, so a refused
    // try and an exception can be told apart.
    bool otherThrew = false;
    std::thread other([&] {
        try
        {
            otherGotIt = lock.try_lock_shared();
        }
        catch (...)
        {
            otherThrew = true;
        }
    });
    // The flags are plain bools written by the other thread; joining first makes reading them here
    // free of a data race.
    other.join();
    EXPECT_FALSE(otherGotIt);
    EXPECT_FALSE(otherThrew);

    lock.unlock();
    EXPECT_FALSE(lock.isHeldExclusivelyByCurrentThread());
    lock.lock_shared();
    lock.lock_shared(); // shared holds may nest
    lock.unlock_shared();
    lock.unlock_shared();
}

TEST(PluginParams, HooksOfSeveralThreadsRunAtOnce)
{
    // Both hooks wait for each other: this only finishes when the shared lock admits both threads.
    struct Rendezvous : PluginParamsListener
    {
        std::atomic<int> inside{0};
        void intParamChanged(int, int, int, bool) override
        {
            ++inside;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (inside.load() < 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
    } rendezvous;
    PluginParams store;
    store.addListener(&rendezvous);
    // The threads change different ints, so each set is a real change and calls the hook. With one
    // shared index and value, the later set could count as unchanged and stay silent.
    std::thread a([&] { store.setInt(1, 1, false); });
    std::thread b([&] { store.setInt(2, 1, false); });
    a.join();
    b.join();
    EXPECT_EQ(rendezvous.inside.load(), 2);
    store.removeListener(&rendezvous);
}

TEST_F(ListenedStore, SignalColours)
{
    using Rgb = PluginParams::Rgb;
    store.applyThemeColours({Rgb{61, 104, 130}, Rgb{241, 241, 241}, Rgb{114, 137, 151}, Rgb{74, 79, 84}}, true);
    // Four colours with three nonzero channels each differ from the initial zeros, which makes 12
    // changes.
    EXPECT_EQ(listener.events.size(), 12u);
    EXPECT_EQ(store.getFloat(PluginParamFloat::sourceR), 61.0f);
    EXPECT_EQ(store.getFloat(PluginParamFloat::outputB), 84.0f);
    auto colours = store.getSignalColours();
    EXPECT_EQ(colours[1], (Rgb{241, 241, 241}));
    EXPECT_EQ(colours[3], (Rgb{74, 79, 84}));

    // Channels are truncated, then cut to their low 8 bits.
    store.setFloat(PluginParamFloat::targetR, 300.7f, true);
    store.setFloat(PluginParamFloat::targetG, -1.0f, true);
    store.setFloat(PluginParamFloat::targetB, 12.9f, true);
    colours = store.getSignalColours();
    // 300.7 truncates to 300 and keeps 300 - 256 = 44, -1 wraps to 255, and 12.9 becomes 12. The
    // stored floats are not limited to the 0 to 255 range, only the colours read from them.
    EXPECT_EQ(colours[2], (Rgb{44, 255, 12}));
}

TEST(PluginParams, PreferDarkAndLookahead)
{
    PluginParams store;
    store.setPreferDark(true);
    EXPECT_TRUE(store.getBool(PluginParamBool::preferDark));
    EXPECT_TRUE(store.getPreferDark());
    store.setFloat(PluginParamFloat::lookaheadMsV2, 12.5f, true);
    // The two look-ahead parameters hold different values, so the check shows that getLookaheadMs
    // reads lookaheadMsV2 and ignores this one.
    store.setFloat(PluginParamFloat::lookaheadMs, 99.0f, true);
    EXPECT_EQ(store.getLookaheadMs(), 12.5f);
}

TEST(PluginParameterState, CopiesValues)
{
    PluginParams a;
    // These are the last valid indices of the three banks, so a copy that stopped one element
    // short would be noticed.
    a.setFloatRaw(206, 1.5f);
    a.setIntRaw(73, 3);
    a.setBoolRaw(86, true);
    PluginParameterState copy(a);
    EXPECT_EQ(copy.getFloat(206), 1.5f);
    EXPECT_EQ(copy.getInt(73), 3);
    EXPECT_TRUE(copy.getBool(86));
    // The counter accumulates across additions: 480 + 480 = 960.
    a.processedSamples += 480;
    a.processedSamples += 480;
    EXPECT_EQ(a.processedSamples.load(), 960);
}
