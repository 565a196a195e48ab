/*
 * Writes engine parameters and checks what follows from the write: dependent parameters,
 * re-preparation, history restarts, rebuild notices, distribution ranges and snapshot arming. Two
 * table-driven suites write one parameter per row and compare dependent values or listener counts;
 * the single tests cover broadcasts, threads and suspension. A change made on the test's main
 * thread has taken effect when the setter returns, whereas one made on another thread waits for
 * the engine's timer or for applyDeferredWork. Listeners are locals declared after their engine
 * and are destroyed before it, so the tests unregister them at the end.
 */
#include "settings/SettingsTestHome.h"

#include "engine/EngineBlockHelpers.h"
#include "support/LoudnessTestAccess.h"
#include "support/MessageLoop.h"
#include "support/TestNames.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

namespace
{
using namespace engineblocks;
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

// Tells read and write which typed accessor to use. The same index can occur in more than one
// bank, so a parameter is identified by bank and index together.
enum Bank
{
    floatBank,
    intBank,
    boolBank
};

// Brings the three value types to float so that one table column can hold them. The bool case
// leaves the switch for the shared return at the end, where true becomes 1 and false becomes 0.
float read(const Loudness& e, Bank bank, int index)
{
    switch (bank)
    {
        case floatBank: return e.getFloat(index);
        case intBank: return (float) e.getInt(index);
        case boolBank: break;
    }
    return e.getBool(index) ? 1.0f : 0.0f;
}

// Counterpart of read: a float from a table row is truncated for the int bank, and for the bool
// bank anything but 0 counts as true. The setters run with their reactions unless noUndo is passed
// as true.
void write(Loudness& e, Bank bank, int index, float value, bool noUndo = false)
{
    switch (bank)
    {
        case floatBank: e.setFloat(index, value, noUndo); break;
        case intBank: e.setInt(index, (int) value, noUndo); break;
        case boolBank: e.setBool(index, value != 0.0f, noUndo); break;
    }
}

struct Target
{
    Bank bank;
    int index;
    float value;
};

// Tallies engine notifications between registration and removal. The forced field keeps only the
// flag of the latest preparation, so it means nothing while preparations is still 0.
struct Counts : LoudnessListener
{
    void prepared(int, int, bool force, double) override
    {
        ++preparations;
        forced = force;
    }
    void latencyChanged(int) override { ++latencyChanges; }
    void rebuildRequested() override { ++rebuilds; }
    int preparations = 0, latencyChanges = 0, rebuilds = 0;
    bool forced = false;
};

// The destructor body runs before the members are destroyed, so the UI scale is reset while home
// still exists.
struct ReactionTest : ::testing::Test
{
    ~ReactionTest() override { PluginUiScale().reset(); }
    ScopedTestHome home;
};

//==============================================================================
// Legacy and successor parameters: a change of the first sets the second through the ordinary
// setter.
struct DerivedRow
{
    std::string name;
    Bank bank;
    int index;
    float value;
    // A list, because one write can have several dependents: timingMode sets both a mode and the
    // low latency switch.
    std::vector<Target> expected;
    std::optional<float> before = {}; // written first when the default already is `value`
};

struct DerivedTest : ReactionTest, ::testing::WithParamInterface<DerivedRow>
{};

TEST_P(DerivedTest, ChangeSetsTheDependentParameters)
{
    const auto& row = GetParam();
    Loudness engine;
    // Writing the value a parameter already holds triggers no reaction. The row that turns
    // applyGain off therefore writes 1 first, which makes the following 0 a real change.
    if (row.before)
        write(engine, row.bank, row.index, *row.before);
    write(engine, row.bank, row.index, row.value);
    // The comparison is exact. It holds for the ratio rows because their values are binary
    // fractions, for instance 0.125 times 100 is exactly 12.5.
    for (const auto& t : row.expected)
        EXPECT_EQ(read(engine, t.bank, t.index), t.value) << "bank " << t.bank << " index " << t.index;
}

// Many rows expect a plain copy, but some successors use another scale or numbering. Ratios become
// percentages, so 0.25 gives 25. historyLengthUnits 2 maps to 3, and 3 maps to 0. timingMode 5
// splits into mode 2 with low latency on, while 3 gives mode 4 with it off and 9 ends at mode 1.
// The boolean applyGain drives an int: off selects 2, on selects 0.
INSTANTIATE_TEST_SUITE_P(
    Engine, DerivedTest,
    ::testing::Values(
        DerivedRow{"attackLookaheadRatio",
                   floatBank,
                   F::attackLookaheadRatio,
                   0.25f,
                   {{floatBank, F::attackLookaheadPercent, 25.0f}}},
        DerivedRow{"releaseLookaheadRatio",
                   floatBank,
                   F::releaseLookaheadRatio,
                   0.5f,
                   {{floatBank, F::releaseLookaheadPercent, 50.0f}}},
        DerivedRow{"lookaheadMs", floatBank, F::lookaheadMs, 12.0f, {{floatBank, F::lookaheadMsV2, 12.0f}}},
        DerivedRow{"attackHoldLookaheadRatio",
                   floatBank,
                   F::attackHoldLookaheadRatio,
                   0.75f,
                   {{floatBank, F::attackHoldLookaheadPercent, 75.0f}}},
        DerivedRow{"releaseHoldLookaheadRatio",
                   floatBank,
                   F::releaseHoldLookaheadRatio,
                   0.125f,
                   {{floatBank, F::releaseHoldLookaheadPercent, 12.5f}}},
        DerivedRow{"inputGain", floatBank, F::inputGain, -6.0f, {{floatBank, F::inputGainV2, -6.0f}}},
        DerivedRow{"outputGain", floatBank, F::outputGain, 3.0f, {{floatBank, F::outputGainV2, 3.0f}}},
        DerivedRow{"trueGain", floatBank, F::trueGain, -1.5f, {{floatBank, F::trueGainV3, -1.5f}}},
        DerivedRow{"trueGainV2", floatBank, F::trueGainV2, -2.5f, {{floatBank, F::trueGainV3, -2.5f}}},
        DerivedRow{"targetLoudness", floatBank, F::targetLoudness, -16.0f, {{floatBank, F::targetLoudnessV2, -16.0f}}},
        DerivedRow{"historyLengthUnits 1", intBank, I::historyLengthUnits, 1, {{intBank, I::historyLengthUnitsV2, 1}}},
        DerivedRow{"historyLengthUnits 2", intBank, I::historyLengthUnits, 2, {{intBank, I::historyLengthUnitsV2, 3}}},
        DerivedRow{"historyLengthUnits 3", intBank, I::historyLengthUnits, 3, {{intBank, I::historyLengthUnitsV2, 0}}},
        DerivedRow{"lookaheadMode", intBank, I::lookaheadMode, 2, {{intBank, I::lookaheadModeV2, 2}}},
        DerivedRow{"loudnessType", intBank, I::loudnessType, 4, {{intBank, I::loudnessTypeV2, 4}}},
        DerivedRow{"meterType", intBank, I::meterType, 5, {{intBank, I::meterTypeV2, 5}}},
        DerivedRow{"lowLevelType 1", intBank, I::lowLevelType, 1, {{intBank, I::lowLevelTypeV3, 2}}},
        DerivedRow{"lowLevelTypeV2 2", intBank, I::lowLevelTypeV2, 2, {{intBank, I::lowLevelTypeV3, 3}}},
        DerivedRow{"lowLevelTypeV2 5", intBank, I::lowLevelTypeV2, 5, {{intBank, I::lowLevelTypeV3, 0}}},
        DerivedRow{"IIRContourType 2", intBank, I::IIRContourType, 2, {{intBank, I::IIRContourTypeV2, 3}}},
        DerivedRow{
            "calibrationSignalType", intBank, I::calibrationSignalType, 2, {{intBank, I::calibrationSignalTypeV2, 2}}},
        DerivedRow{"trueGainMode", intBank, I::trueGainMode, 1, {{intBank, I::trueGainModeV2, 1}}},
        DerivedRow{"sidechainMode", intBank, I::sidechainMode, 1, {{intBank, I::sidechainModeV2, 1}}},
        DerivedRow{"timingMode 5",
                   intBank,
                   I::timingMode,
                   5,
                   {{intBank, I::timingModeV3, 2}, {boolBank, B::timingLowLatency, 1}}},
        DerivedRow{"timingMode 3",
                   intBank,
                   I::timingMode,
                   3,
                   {{intBank, I::timingModeV3, 4}, {boolBank, B::timingLowLatency, 0}}},
        DerivedRow{"timingMode 9",
                   intBank,
                   I::timingMode,
                   9,
                   {{intBank, I::timingModeV3, 1}, {boolBank, B::timingLowLatency, 0}}},
        DerivedRow{"timingModeV2 2", intBank, I::timingModeV2, 2, {{intBank, I::timingModeV3, 3}}},
        DerivedRow{"timingModeV2 4", intBank, I::timingModeV2, 4, {{intBank, I::timingModeV3, 1}}},
        DerivedRow{"fftScaleType", intBank, I::fftScaleType, 1, {{intBank, I::fftScaleTypeV2, 1}}},
        DerivedRow{"applyGain off", boolBank, B::applyGain, 0, {{intBank, I::trueGainModeV2, 2}}, 1.0f},
        DerivedRow{"applyGain on", boolBank, B::applyGain, 1, {{intBank, I::trueGainModeV2, 0}}}),
    ReadableRowName{});

// The first write moves both gains to -6 and logs two broadcasts. In the second half the dependent
// is already at 2 when the legacy gain arrives there, so only the legacy index may be logged.
TEST_F(ReactionTest, ADependentHoldingTheValueAlreadyIsNotBroadcastAgain)
{
    Loudness engine;
    struct Log : PluginParamsListener
    {
        void floatParamChanged(int index, float, float, bool) override { changes.push_back(index); }
        std::vector<int> changes;
    } log;
    engine.addListener(&log);
    engine.setFloat(F::inputGain, -6.0f, false);
    // The engine hears the change first and broadcasts the dependent from inside its hook.
    std::sort(log.changes.begin(), log.changes.end());
    EXPECT_EQ(log.changes, (std::vector<int>{F::inputGain, F::inputGainV2}));
    // Sets the dependent directly, ahead of the legacy parameter. The log is cleared only
    // afterwards, which keeps this write's own broadcast out of the final comparison.
    engine.setFloat(F::inputGainV2, 2.0f, false);
    log.changes.clear();
    engine.setFloat(F::inputGain, 2.0f, false);
    EXPECT_EQ(log.changes, (std::vector<int>{F::inputGain}));
    engine.removeListener(&log);
}

//==============================================================================
// Structural reactions: re-preparation (with its force flag), history restarts, rebuild notices.
struct StructuralRow
{
    std::string name;
    Bank bank;
    int index;
    float value;
    bool prepares;
    // Compared only when prepares is true, since without a preparation there is no flag to look
    // at.
    bool forced;
    // Covers both directions: true expects an empty ring after the write, false expects the ring
    // to have kept its content.
    bool restartsHistory;
    bool rebuilds = false;
};

struct StructuralTest : ReactionTest, ::testing::WithParamInterface<StructuralRow>
{};

// Runs each row on two engines prepared alike. The first takes an ordinary write and must show
// exactly the listed reactions; the second takes the same write flagged noUndo and must show none,
// with its history intact.
TEST_P(StructuralTest, ChangeRunsItsReaction)
{
    const auto& row = GetParam();
    Loudness engine;
    setHopAndLookahead(engine, 512, 0);
    engine.prepare(512, 2, 2, sampleRate);
    run<float>(engine, noiseChannels(2, 2048), 2, {512});
    // Precondition for the restart check: if the noise had left the ring empty, an empty ring
    // after the write would prove nothing.
    ASSERT_GT(engineblocks::ringSize(engine, 0), 0u);

    Counts counts;
    // Registered after the setup and the audio run, so the preparation done there is not counted
    // and the expected number is 1 or 0.
    engine.addLoudnessListener(&counts);
    write(engine, row.bank, row.index, row.value);
    EXPECT_EQ(counts.preparations, row.prepares ? 1 : 0);
    if (row.prepares)
    {
        EXPECT_EQ(counts.forced, row.forced);
    }
    EXPECT_EQ(engineblocks::ringSize(engine, 0) == 0, row.restartsHistory);
    EXPECT_EQ(counts.rebuilds, row.rebuilds ? 1 : 0);

    // A change flagged noUndo gets no reaction at all.
    Loudness quiet;
    setHopAndLookahead(quiet, 512, 0);
    quiet.prepare(512, 2, 2, sampleRate);
    run<float>(quiet, noiseChannels(2, 2048), 2, {512});
    Counts none;
    quiet.addLoudnessListener(&none);
    write(quiet, row.bank, row.index, row.value, true);
    EXPECT_EQ(none.preparations + none.rebuilds, 0);
    EXPECT_GT(engineblocks::ringSize(quiet, 0), 0u);
    quiet.removeLoudnessListener(&none);
    engine.removeLoudnessListener(&counts);
}

// The rows separate reactions that often come together. Only phaseMode, delayCompensation and
// enableGainCorrection force the preparation. timingLowLatency prepares again yet keeps the
// history, historyLength and others restart the history without preparing, and preferDark asks for
// a rebuild alone. The ditherStrength row is the control: a changed parameter that must cause
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Engine, StructuralTest,
    ::testing::Values(StructuralRow{"blockSize", floatBank, F::blockSize, 1024, true, false, true},
                      StructuralRow{"lookaheadBudget", floatBank, F::lookaheadBudget, 700, true, false, true},
                      StructuralRow{"attackBudgetMs", floatBank, F::attackBudgetMs, 5, true, false, true},
                      StructuralRow{"historyLength", floatBank, F::historyLength, 96000, false, false, true},
                      StructuralRow{"kaiserBeta", floatBank, F::kaiserBeta, 4, false, false, true},
                      StructuralRow{"blockSizeUnits", intBank, I::blockSizeUnits, 1, true, false, true},
                      StructuralRow{"historyLengthUnitsV2", intBank, I::historyLengthUnitsV2, 2, false, false, true},
                      StructuralRow{"loudnessTypeV2", intBank, I::loudnessTypeV2, 4, false, false, true},
                      StructuralRow{"fftWindowSize", intBank, I::fftWindowSize, 2, false, false, true},
                      StructuralRow{"fftWindowType", intBank, I::fftWindowType, 2, false, false, true},
                      StructuralRow{"phaseMode", intBank, I::phaseMode, 1, true, true, true},
                      StructuralRow{"timingModeV3", intBank, I::timingModeV3, 3, true, false, true},
                      StructuralRow{"delayCompensation", boolBank, B::delayCompensation, 0, true, true, true},
                      StructuralRow{"enableGainCorrection", boolBank, B::enableGainCorrection, 0, true, true, true},
                      StructuralRow{"histogramHold", boolBank, B::histogramHold, 1, false, false, true},
                      StructuralRow{"timingLowLatency", boolBank, B::timingLowLatency, 1, true, false, false},
                      StructuralRow{"channelLink", boolBank, B::channelLink, 0, false, false, true},
                      StructuralRow{"preferDark", boolBank, B::preferDark, 0, false, false, false, true},
                      StructuralRow{"no reaction", floatBank, F::ditherStrength, 0.5f, false, false, false}),
    ReadableRowName{});

// Doubling the hop from 512 to 1024 must carry through to the input FIFO and the reported latency,
// with one latency notice and one preparation. A second write of 1024 leaves both counts at 1.
TEST_F(ReactionTest, HopChangeRestartsTheDelayLineOnlyOnce)
{
    Loudness engine;
    setHopAndLookahead(engine, 512, 0);
    engine.prepare(512, 1, 1, sampleRate);
    Counts counts;
    engine.addLoudnessListener(&counts);
    engine.setFloat(F::blockSize, 1024.0f, false);
    EXPECT_EQ(LoudnessTestAccess::processState(engine).inputFifo->getHop(), 1024);
    EXPECT_EQ(engine.getLatencySamples(), 1024);
    EXPECT_EQ(counts.latencyChanges, 1);
    engine.setFloat(F::blockSize, 1024.0f, false);
    EXPECT_EQ(counts.latencyChanges, 1) << "an identical value is no change";
    EXPECT_EQ(counts.preparations, 1);
    engine.removeLoudnessListener(&counts);
}

TEST_F(ReactionTest, DistributionRangesFollowCentreAndWidthForAllTypes)
{
    Loudness engine;
    engine.prepare(512, 2, 2, sampleRate);
    // With 13 selected, the distribution writes that follow reach types 0 to 11 on both channels
    // instead of a single type.
    engine.setInt(I::loudnessTypeV2, 13, false);
    engine.setFloat(F::distributionRange, 10.0f, false);
    engine.setFloat(F::distributionLoudness, -20.0f, false);
    ASSERT_EQ(engine.distributionRanges.size(), 2u);
    for (std::size_t c = 0; c < 2; ++c)
        for (int t = 0; t < 12; ++t)
        {
            // The range is centre plus and minus half the width: -20 with a width of 10 gives -25
            // to -15. The centre array holds the same information as a pair of centre and width.
            EXPECT_EQ(engine.distributionRanges[c][(std::size_t) t], std::make_pair(-25.0f, -15.0f)) << c << "/" << t;
            EXPECT_EQ(engine.distributionCentres[c][(std::size_t) t], std::make_pair(-20.0f, 10.0f)) << c << "/" << t;
        }

    // A single type from its minimum and maximum; the other types keep their values.
    engine.setInt(I::loudnessTypeV2, 1, false);
    engine.setFloat(F::distributionMax, -10.0f, false);
    engine.setFloat(F::distributionMin, -30.0f, false);
    // The conversion also runs the other way: limits of -30 and -10 give a centre of -20 and a
    // width of 20. Type 0 still has the values from the first half, which shows that only the
    // selected type was written.
    EXPECT_EQ(engine.distributionRanges[1][1], std::make_pair(-30.0f, -10.0f));
    EXPECT_EQ(engine.distributionCentres[1][1], std::make_pair(-20.0f, 20.0f));
    EXPECT_EQ(engine.distributionRanges[1][0], std::make_pair(-25.0f, -15.0f));
}

//==============================================================================
// Host automation arrives on the audio thread: the re-preparation it asks for waits for the
// message thread, and the block path keeps the old hop and latency until then.
TEST_F(ReactionTest, AudioThreadChangesAreAppliedOnTheMessageThread)
{
    Loudness engine;
    setHopAndLookahead(engine, 512, 0);
    engine.prepare(1024, 1, 1, sampleRate);
    const auto input = noiseChannels(1, 8192);
    std::vector<float> out;

    // A thread of its own plays the host: 32 blocks of 256 samples use up the 8192 samples of
    // input. The blocks are half a hop long, so processing has to work across block borders.
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(1, 256);
        for (int block = 0; block < 32; ++block)
        {
            buffer.copyFrom(0, 0, input[0].data() + block * 256, 256);
            engine.processBlock(1, 1, buffer, block * 256);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 256);
            // The changes come after the fifth block, with 27 blocks still to process, so the
            // pending work has to sit through further audio without being applied.
            if (block == 4)
            {
                engine.setFloat(F::blockSize, 2048.0f, false);
                engine.setFloat(F::kaiserBeta, 3.0f, false);
                engine.setFloat(F::distributionLoudness, -18.0f, false);
            }
        }
    });
    // Joining first makes it valid to read out and the engine's state here, because both were
    // written by the other thread.
    audio.join();

    EXPECT_TRUE(engine.hasDeferredWork());
    EXPECT_EQ(LoudnessTestAccess::processState(engine).inputFifo->getHop(), 512)
        << "nothing re-prepared on the audio thread";
    // The output must equal the input delayed by 512 samples, the old hop; -1 means no mismatch
    // was found.
    EXPECT_EQ(firstMismatch(out, input[0], 512), -1) << "the audio kept its latency meanwhile";

    Counts counts;
    // Registered after the audio thread has ended, so the single latency notice expected below can
    // only come from applying the deferred work.
    engine.addLoudnessListener(&counts);
    testsupport::dispatchUntil([&] { return !engine.hasDeferredWork(); });
    EXPECT_FALSE(engine.hasDeferredWork()) << "the engine's timer applied the work";
    EXPECT_EQ(LoudnessTestAccess::processState(engine).inputFifo->getHop(), 2048);
    EXPECT_EQ(engine.getLatencySamples(), 2048);
    EXPECT_EQ(counts.latencyChanges, 1);
    const int type = engine.getInt(I::loudnessTypeV2);
    // 13 stands for all types and is not a slot of its own, so slot 0 is checked in that case.
    EXPECT_EQ(engine.distributionCentres[0][(std::size_t)(type == 13 ? 0 : type)].first, -18.0f);
    engine.removeLoudnessListener(&counts);
}

TEST_F(ReactionTest, NestedSuspensionsAroundAResetKeepTheCount)
{
    Loudness engine;
    engine.prepare(512, 1, 1, sampleRate);
    engine.suspend();
    engine.suspend();
    // The reset suspends and resumes internally. Starting from a count of 2, it has to come back
    // to 2; a reset that cleared the count would let processing restart under the two outer
    // suspensions.
    engine.reset(true, true, false, nullptr);
    EXPECT_EQ(engine.getSuspendCount(), 2) << "the reset undid only its own suspension";
    engine.resume();
    EXPECT_EQ(engine.getSuspendCount(), 1);
    engine.resume();
    // One resume more than there were suspensions: the count has to stop at 0. If it went
    // negative, the next suspend would not bring it above 0.
    engine.resume();
    EXPECT_EQ(engine.getSuspendCount(), 0);

    // A block is running when the first suspender arrives: suspend returns only after it left.
    // The block's own start is the clock's origin: this thread may be held up for any time
    // between seeing the block run and calling suspend, the block never ends before its 50 ms.
    std::atomic<bool> inBlock{false};
    // A plain variable shared by two threads. The holder writes it before setting inBlock and the
    // main thread reads it only after seeing inBlock true, so the atomic orders the two accesses.
    // Swapping the two writes would create a data race.
    std::chrono::steady_clock::time_point blockStart;
    std::thread holder([&] {
        std::lock_guard lock(LoudnessTestAccess::processMutex(engine)); // stands in for a block in progress
        blockStart = std::chrono::steady_clock::now();
        inBlock = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    // The holder must own the mutex before suspend is called. Otherwise suspend could find it free
    // and return at once, and the wait would go untested.
    while (!inBlock)
        std::this_thread::yield();
    engine.suspend();
    EXPECT_GE(std::chrono::steady_clock::now() - blockStart, std::chrono::milliseconds(50));
    holder.join();
    engine.resume();
}
} // namespace

namespace
{
// True when every channel of the given type is waiting for a snapshot. The empty check matters
// because all_of returns true for an empty range, so a store without channels would otherwise
// count as armed.
bool allPending(const Loudness& engine, MeasurementType type)
{
    return engine.readSnapshots([type](const LoudnessSnapshots& snapshots) {
        const auto& pending = snapshots.getData(type).pending;
        return !pending.empty() && std::all_of(pending.begin(), pending.end(), [](bool b) { return b; });
    });
}

// The three enable switches arm their snapshot type (Source, Target, Output); clearing the
// snapshots disarms every type; preparation sizes the store to the input channels. From a
// real-time thread the same happens once the message thread applies it.
TEST_F(ReactionTest, SnapshotSwitchesActOnTheStore)
{
    Loudness engine;
    engine.prepare(512, 3, 3, sampleRate);
    EXPECT_EQ(engine.readSnapshots([](const LoudnessSnapshots& s) { return s.getChannelCount(); }), 3);

    const std::pair<int, MeasurementType> switches[] = {{B::snapshotEnableSrc, MEASUREMENT_TYPE_SOURCE},
                                                        {B::snapshotEnableTrg, MEASUREMENT_TYPE_TARGET},
                                                        {B::snapshotEnableOut, MEASUREMENT_TYPE_OUTPUT}};
    for (const auto& [parameter, type] : switches)
    {
        engine.setBool(parameter, true, false);
        EXPECT_TRUE(allPending(engine, type)) << "switch " << parameter;
    }
    // The three switches arm just their own types, so a type without a switch here has to stay
    // unarmed.
    EXPECT_FALSE(allPending(engine, MEASUREMENT_TYPE_NORMAL));

    // Changing channelLink restarts the history, and the armed snapshots are cleared with it.
    // Inverting the current value guarantees a real change whatever the default is.
    engine.setBool(B::channelLink, !engine.getBool(B::channelLink), false);
    for (const auto& [parameter, type] : switches)
        EXPECT_FALSE(allPending(engine, type)) << "cleared " << parameter;

    // Turned off on the main thread first, so that the true written by the other thread is a
    // change and not a repeat of the present value.
    engine.setBool(B::snapshotEnableOut, false, false);
    std::thread automation([&] { engine.setBool(B::snapshotEnableOut, true, false); });
    automation.join();
    EXPECT_FALSE(allPending(engine, MEASUREMENT_TYPE_OUTPUT)) << "left for the message thread";
    // Applies the pending work directly on the main thread, so this test does not have to run the
    // message loop and wait for the timer.
    engine.applyDeferredWork();
    EXPECT_TRUE(allPending(engine, MEASUREMENT_TYPE_OUTPUT));
}
} // namespace
