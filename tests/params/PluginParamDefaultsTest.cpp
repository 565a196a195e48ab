/*
 * Checks what resetToDefaults and resetToDefaultsWithHook write into a PluginParams store. The
 * ResetStore fixture attaches a listener to a fresh store, so tests can look at the stored values
 * or at the recorded change events. The first flag selects the general defaults, the second the
 * block size group, and the third asks for writes that cannot be undone. A hook is asked before a
 * default is written and returns true to keep the current value. The last test swaps JUCE's
 * process-wide createInstance pointer to compare plugin and standalone behavior.
 */
#include <gtest/gtest.h>

#include "params/RecordingListener.h"
#include "qel_common/params/PluginParams.h"

#include <juce_events/juce_events.h>

#include <set>
#include <utility>

namespace
{
// A new store and listener are built for each test, so a parameter starts at 0 or false and the
// event list starts empty.
struct ResetStore : ::testing::Test
{
    ResetStore() { store.addListener(&listener); }
    // Members are destroyed in reverse order, listener before store. Detaching in the destructor
    // body, which runs before either goes, keeps the store from holding the address of a destroyed
    // listener.
    ~ResetStore() override { store.removeListener(&listener); }

    PluginParams store;
    RecordingListener listener;
};

// The hooks are free functions with no argument for user data, so the calls are collected at
// namespace scope. A test must clear this vector before it uses it.
std::vector<std::pair<PluginHostParamKind, int>> askedHook;

// Returning false lets the default be written, so the reset runs its normal course while the calls
// are logged.
bool recordAndKeepNothing(PluginHostParamKind kind, int index)
{
    askedHook.emplace_back(kind, index);
    return false;
}

bool keepSourceRed(PluginHostParamKind kind, int index)
{
    return kind == PluginHostParamKind::Float && index == PluginParamFloat::sourceR;
}

// Tests the kind as well as the index, since index 2 exists in all three banks.
bool keepBoolTwo(PluginHostParamKind kind, int index)
{
    return kind == PluginHostParamKind::Bool && index == 2;
}

// JUCE takes a process for a standalone application when createInstance is not null, so a function
// that creates nothing is enough.
juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}

// Makes the process look like the standalone application for one scope.
struct ScopedStandalone
{
    // The old pointer is copied in the initializer list, before the body overwrites it.
    ScopedStandalone() : saved(juce::JUCEApplicationBase::createInstance)
    {
        juce::JUCEApplicationBase::createInstance = noApplication;
    }
    // createInstance is static and shared by the process; left in place, the replacement would
    // make later tests run as standalone too.
    ~ScopedStandalone() { juce::JUCEApplicationBase::createInstance = saved; }
    juce::JUCEApplicationBase::CreateInstanceFunction saved;
};
} // namespace

TEST_F(ResetStore, NeitherFlagWritesNothing)
{
    store.resetToDefaults(false, false, false);
    EXPECT_TRUE(listener.events.empty());
    // A fresh store reads 0 here, and the default tempo is above 100, so 0 shows that the default
    // was not written.
    EXPECT_EQ(store.getFloat(PluginParamFloat::bpm), 0.0f);
}

TEST_F(ResetStore, BlockSizeAloneWritesTheBlockSizeGroup)
{
    store.resetToDefaults(false, true, true);
    // The vectors are compared whole, so an extra, missing or reordered write fails too. The last
    // field is the no-undo flag, which follows the third argument of the reset.
    const std::vector<Event> expected{
        {Event::Float, PluginParamFloat::blockSize, 0, 2048, true},
        {Event::Float, PluginParamFloat::blockSizeMs, 0, 30, true},
        {Event::Float, PluginParamFloat::blockSizeBeatsNum, 0, 1, true},
        {Event::Float, PluginParamFloat::blockSizeBeatsDen, 0, 64, true},
        {Event::Int, PluginParamInt::blockSizeUnits, 0, 1, true},
    };
    EXPECT_EQ(listener.events, expected);
}

TEST_F(ResetStore, AllWithoutBlockSizeKeepsTheBlockSize)
{
    store.resetToDefaults(true, true, true);
    // 512 differs from the default of 2048, so a block size written by the second reset would
    // show.
    store.setFloat(PluginParamFloat::blockSize, 512.0f, true);
    store.resetToDefaults(true, false, true);
    EXPECT_EQ(store.getFloat(PluginParamFloat::blockSize), 512.0f);
}

TEST_F(ResetStore, FactoryDefaults)
{
    store.resetToDefaults(true, true, true);
    struct FloatRow
    {
        int index;
        float value;
    };
    // Spelling out the type of each element lets the compiler deduce an initializer_list for the
    // loop.
    for (const auto& row : {
             FloatRow{PluginParamFloat::blockSize, 2048.0f},
             FloatRow{PluginParamFloat::lookaheadBudgetBeatsDen, 1.0f},
             FloatRow{PluginParamFloat::ditherStrength, 0.04f},
             FloatRow{PluginParamFloat::historyLengthSecs, 0.4f},
             FloatRow{PluginParamFloat::sourceMaxDBFS, -3.0f},
             FloatRow{PluginParamFloat::lookaheadMsV2, 50.0f},
             FloatRow{PluginParamFloat::normalG, 241.0f},
             FloatRow{PluginParamFloat::bucketCount, -1.0f},
             FloatRow{PluginParamFloat::chordGain, -18.0f},
             FloatRow{PluginParamFloat::shaderParam2, 0.75f},
             FloatRow{PluginParamFloat::adaptiveThreshold, -160.0f},
             FloatRow{PluginParamFloat::shortTermWindowMs, 3000.0f},
             FloatRow{PluginParamFloat::targetTolerance, 1.5f},
             FloatRow{PluginParamFloat::detectorEQMidBandQ, 0.707f},
             FloatRow{PluginParamFloat::guardWindowMs, 1250.0f},
             FloatRow{PluginParamFloat::compensationTargetLoudness, -14.0f},
         })
        EXPECT_EQ(store.getFloat(row.index), row.value) << PluginParams::getFloatKey(row.index);

    struct IntRow
    {
        int index, value;
    };
    for (const auto& row : {
             IntRow{PluginParamInt::blockSizeUnits, 1},
             IntRow{PluginParamInt::lookaheadMode, 1},
             IntRow{PluginParamInt::loudnessTypeV2, 5},
             IntRow{PluginParamInt::meterTypeV2, 7},
             IntRow{PluginParamInt::fftWindowSize, 6},
             IntRow{PluginParamInt::loudnessContourType, 3},
             IntRow{PluginParamInt::SPLContourType, 1},
             IntRow{PluginParamInt::toleranceMode, 1},
             IntRow{PluginParamInt::timingModeV3, 2},
             IntRow{PluginParamInt::guardMode, 1},
             IntRow{PluginParamInt::compensationMode, 1},
             IntRow{PluginParamInt::syncThresholdMode, 3},
         })
        EXPECT_EQ(store.getInt(row.index), row.value) << PluginParams::getIntKey(row.index);

    // These 27 bools must be true and the other 60 false. The false ones include bools without a
    // default, which keep the initial value of the fresh store. Index 33, hostBPM, is true because
    // the test does not run as a standalone application.
    const std::set<int> trueBools{2,  6,  7,  15, 16, 17, 18, 19, 28, 29, 30, 33, 35, 37,
                                  41, 42, 43, 44, 47, 48, 49, 50, 53, 60, 63, 64, 85};
    for (int i = 0; i < PluginParams::numBools; ++i)
        EXPECT_EQ(store.getBool(i), trueBools.count(i) == 1) << PluginParams::getBoolKey(i);
}

TEST_F(ResetStore, ParametersWithoutDefaultsKeepTheirValues)
{
    const int floats[]{PluginParamFloat::trueGainMin,
                       PluginParamFloat::thresholdLUFS,
                       PluginParamFloat::ratioExpand,
                       PluginParamFloat::maxRangeNegative,
                       PluginParamFloat::limiterCeilingIntegrated,
                       PluginParamFloat::EQWeight,
                       PluginParamFloat::eqBand8Q,
                       PluginParamFloat::programChangeChannel};
    const int ints[]{PluginParamInt::outputType, PluginParamInt::lowLevelTypeV3, PluginParamInt::distributionRangeType,
                     PluginParamInt::detectorEQLowPassSlope, PluginParamInt::eqBand8Type};
    for (int i : floats)
        store.setFloat(i, 7.0f, true);
    for (int i : ints)
        store.setInt(i, 7, true);
    // Relies on the constants from eqUtilLpEnabled to eqBand8Enabled being consecutive. A bool
    // starts as false, so true is the value that would reveal a reset to false.
    for (int i = PluginParamBool::eqUtilLpEnabled; i <= PluginParamBool::eqBand8Enabled; ++i)
        store.setBool(i, true, true);

    store.resetToDefaults(true, true, true);

    for (int i : floats)
        EXPECT_EQ(store.getFloat(i), 7.0f) << PluginParams::getFloatKey(i);
    for (int i : ints)
        EXPECT_EQ(store.getInt(i), 7) << PluginParams::getIntKey(i);
    for (int i = PluginParamBool::eqUtilLpEnabled; i <= PluginParamBool::eqBand8Enabled; ++i)
        EXPECT_TRUE(store.getBool(i)) << PluginParams::getBoolKey(i);
}

TEST_F(ResetStore, TheHookIsAskedOnceForEveryDefaultWithTheHostKindCodes)
{
    askedHook.clear();
    store.resetToDefaultsWithHook(true, true, true, recordAndKeepNothing);
    std::set<std::pair<PluginHostParamKind, int>> unique(askedHook.begin(), askedHook.end());
    // The set drops repeats, so equal sizes mean that no parameter was asked about twice.
    EXPECT_EQ(unique.size(), askedHook.size());
    int floats = 0, ints = 0, bools = 0;
    for (const auto& [kind, index] : askedHook)
    {
        floats += kind == PluginHostParamKind::Float;
        ints += kind == PluginHostParamKind::Int;
        bools += kind == PluginHostParamKind::Bool;
    }
    // Of the 207 floats, 74 ints and 87 bools, 71, 20 and 11 have no default and must not reach
    // the hook. Giving a parameter a default, or taking one away, changes these counts.
    EXPECT_EQ(floats, 136);
    EXPECT_EQ(ints, 54);
    EXPECT_EQ(bools, 76);
    EXPECT_EQ(unique.count({PluginHostParamKind::Int, PluginParamInt::blockSizeUnits}), 1u);
    EXPECT_EQ(unique.count({PluginHostParamKind::Float, PluginParamFloat::blockSize}), 1u);
    EXPECT_EQ(unique.count({PluginHostParamKind::Float, PluginParamFloat::trueGainMin}), 0u);
}

TEST_F(ResetStore, TheHookKeepsWhatItClaims)
{
    store.setFloat(PluginParamFloat::sourceR, 1.0f, true);
    store.resetToDefaultsWithHook(true, true, true, keepSourceRed);
    EXPECT_EQ(store.getFloat(PluginParamFloat::sourceR), 1.0f);
    EXPECT_EQ(store.getFloat(PluginParamFloat::sourceG), 104.0f);

    // The codes are the host ones: bool 2 is kept, float 2 and int 2 are written.
    PluginParams other;
    // The default of delayCompensation is true and a fresh store holds false, so false afterwards
    // proves that the hook kept it. Float 2 and int 2 start at 0 and end at 1, so the same index
    // in the other banks was not caught.
    other.resetToDefaultsWithHook(true, true, true, keepBoolTwo);
    EXPECT_FALSE(other.getBool(PluginParamBool::delayCompensation));
    EXPECT_EQ(other.getFloat(2), 1.0f);
    EXPECT_EQ(other.getInt(2), 1);
}

TEST_F(ResetStore, SnapshotSwitchesAreAlwaysUndoable)
{
    // Sets the enable and fill switches to true and the show switches to false, the opposite of
    // their defaults. Without this some writes would change nothing, produce no event and leave
    // the count below 9.
    for (int i = PluginParamBool::snapshotEnableSrc; i <= PluginParamBool::snapshotShowOut; ++i)
        store.setBool(i, i < PluginParamBool::snapshotShowSrc, true);
    listener.events.clear();

    // The third argument asks for no undo, yet the nine snapshot switches must still report noUndo
    // as false.
    store.resetToDefaults(true, true, true);

    int snapshotEvents = 0;
    for (const auto& e : listener.events)
    {
        const bool snapshot = e.kind == Event::Bool && e.index >= PluginParamBool::snapshotEnableSrc
                              && e.index <= PluginParamBool::snapshotShowOut;
        snapshotEvents += snapshot;
        EXPECT_EQ(e.noUndo, !snapshot) << e;
    }
    EXPECT_EQ(snapshotEvents, 9);
}

TEST_F(ResetStore, ASecondResetChangesNothing)
{
    store.resetToDefaults(true, true, false);
    EXPECT_FALSE(listener.events.empty());
    listener.events.clear();
    store.resetToDefaults(true, true, false);
    // Writing a value that is already stored sends no event, so an unchanged store stays silent.
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(ResetStore, DefaultsOutsideARegisteredRangeLandOnTheNearerLimit)
{
    // The ranges must be registered before the reset, since they limit the value as it is written.
    // The default FFT size index of 6 becomes 3, the top of the range 0 to 3.
    store.setFloatRange(PluginParamFloat::bpm, 60.0f, 100.0f, 1.0f);
    store.setIntRange(PluginParamInt::fftWindowSize, 0, 3);
    store.resetToDefaults(true, true, true);
    EXPECT_EQ(store.getFloat(PluginParamFloat::bpm), 100.0f);
    EXPECT_EQ(store.getInt(PluginParamInt::fftWindowSize), 3);
}

TEST(PluginParamDefaults, HostTempoIsOnInAHostAndOffInTheStandaloneApplication)
{
    {
        PluginParams store;
        store.resetToDefaults(true, true, true);
        EXPECT_FALSE(PluginParams::isRunningAsStandaloneApplication());
        EXPECT_TRUE(store.getBool(PluginParamBool::hostBPM));
    }
    {
        // Created before the store, so the replaced pointer is in place for the store's whole life
        // and is restored after the store is gone.
        ScopedStandalone standalone;
        PluginParams store;
        // hostBPM starts as false, so it is set to true first; otherwise the final false could not
        // be told from a value that was not written.
        store.setBool(PluginParamBool::hostBPM, true, true);
        store.resetToDefaults(true, true, true);
        EXPECT_TRUE(PluginParams::isRunningAsStandaloneApplication());
        EXPECT_FALSE(store.getBool(PluginParamBool::hostBPM));
    }
}
