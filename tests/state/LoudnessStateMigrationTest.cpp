/*
 * Feeds trees in the form of older saved states to
 * LoudnessStateSerializationBase<false>::readParameters and compares the engine's parameters with
 * what the migration should leave there. A table drives the main test: each row holds the tree,
 * the values the engine had before the restore and the values expected after it, and set() and
 * get() move those values in and out of the store by kind. Two further tests cover the index
 * arithmetic between neighbouring parameter constants, and an engine attached to a processor,
 * where parameters without a host object must stay as they were.
 */
#include "state/StateTestSupport.h"

#include "qel_loudness/state/LoudnessStateSerialization.h"

#include <gtest/gtest.h>


namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

// A parameter and a value: before the restore (the running instance's) or expected after it.
struct Value
{
    // Selects which of the three index spaces the index below belongs to; set() and get() treat
    // whatever is neither 'f' nor 'i' as a bool.
    char kind; // 'f', 'i' or 'b'
    int index;
    // One double carries all three kinds: ints are cast on the way in, and a bool is 0 or 1.
    double value;
};

// One row of the table. The number that opens most names groups the rows by rule, and the name is
// printed when an expectation fails.
struct MigrationCase
{
    const char* name;
    std::vector<std::pair<const char*, const char*>> tree; // properties as a restored chunk holds them
    // A value set here that differs from the expected one proves that the restore wrote the
    // parameter; an equal one proves that it was kept.
    std::vector<Value> running;
    // Only the parameters listed here are compared. Rules that fire on absent keys also run for
    // the other rows, so a row says nothing about parameters it leaves out.
    std::vector<Value> expected;
};

void set(PluginParams& store, const Value& v)
{
    if (v.kind == 'f')
        store.setFloat(v.index, (float) v.value, true);
    else if (v.kind == 'i')
        store.setInt(v.index, (int) v.value, true);
    else
        store.setBool(v.index, v.value != 0.0, true);
}

// Widens the stored value to double for an exact comparison with Value::value. A float expectation
// therefore has to be exactly representable as a float, as -16.5 is; 0.1 would not compare equal
// to 0.1f.
double get(const PluginParams& store, const Value& v)
{
    if (v.kind == 'f')
        return store.getFloat(v.index);
    if (v.kind == 'i')
        return store.getInt(v.index);
    return store.getBool(v.index) ? 1.0 : 0.0;
}

// Some old values shift, others are remapped. timingMode 6 becomes timingModeV3 3 with low latency
// on, while 9 and -1 both end at 1. With timingMode 1 and timingModeV2 2 the result is 2, taken
// from timingMode, since timingModeV2 alone adds one (3 gives 4). lowLevelType 2 gives 3, an
// unknown 5 gives 0 and a negative one keeps the running value. applyGain 1 becomes 0 and 0
// becomes 2. Ratios turn into percent: 0.25 gives 25. In "25-28 absent" the RMS threshold -6 comes
// from the running ceiling, as the tree holds none.
const MigrationCase migrationCases[] = {
    {"1 loudnessType", {{"loudnessType", "4"}}, {{'i', I::loudnessTypeV2, 0}}, {{'i', I::loudnessTypeV2, 4}}},
    {"1 loudnessType beside V2", {{"loudnessType", "4"}, {"loudnessTypeV2", "2"}}, {}, {{'i', I::loudnessTypeV2, 2}}},
    {"2 meterType", {{"meterType", "5"}}, {}, {{'i', I::meterTypeV2, 5}}},
    {"3 lookaheadMode", {{"lookaheadMode", "1"}}, {{'i', I::lookaheadModeV2, 0}}, {{'i', I::lookaheadModeV2, 1}}},
    {"4 timingMode 6",
     {{"timingMode", "6"}},
     {{'b', B::timingLowLatency, 0}},
     {{'i', I::timingModeV3, 3}, {'b', B::timingLowLatency, 1}}},
    {"4 timingMode 9",
     {{"timingMode", "9"}},
     {{'i', I::timingModeV3, 4}, {'b', B::timingLowLatency, 1}},
     {{'i', I::timingModeV3, 1}, {'b', B::timingLowLatency, 0}}},
    {"4 timingMode -1", {{"timingMode", "-1"}}, {{'i', I::timingModeV3, 4}}, {{'i', I::timingModeV3, 1}}},
    {"4 wins over 5", {{"timingMode", "1"}, {"timingModeV2", "2"}}, {}, {{'i', I::timingModeV3, 2}}},
    {"5 timingModeV2 3", {{"timingModeV2", "3"}}, {}, {{'i', I::timingModeV3, 4}}},
    {"5 timingModeV2 0", {{"timingModeV2", "0"}}, {{'i', I::timingModeV3, 3}}, {{'i', I::timingModeV3, 1}}},
    {"6 beside a stored V3",
     {{"timingMode", "5"}, {"timingModeV3", "2"}},
     {{'b', B::timingLowLatency, 0}},
     {{'i', I::timingModeV3, 2}, {'b', B::timingLowLatency, 1}}},
    {"6 stored low latency wins",
     {{"timingMode", "5"}, {"timingLowLatency", "0"}},
     {},
     {{'i', I::timingModeV3, 2}, {'b', B::timingLowLatency, 0}}},
    {"7 lowLevelType 2", {{"lowLevelType", "2"}}, {}, {{'i', I::lowLevelTypeV3, 3}}},
    {"7 V2 wins", {{"lowLevelTypeV2", "1"}, {"lowLevelType", "2"}}, {}, {{'i', I::lowLevelTypeV3, 2}}},
    {"7 negative keeps", {{"lowLevelTypeV2", "-1"}}, {{'i', I::lowLevelTypeV3, 1}}, {{'i', I::lowLevelTypeV3, 1}}},
    {"7 other value", {{"lowLevelType", "5"}}, {{'i', I::lowLevelTypeV3, 1}}, {{'i', I::lowLevelTypeV3, 0}}},
    {"7 stored V3", {{"lowLevelType", "2"}, {"lowLevelTypeV3", "1"}}, {}, {{'i', I::lowLevelTypeV3, 1}}},
    {"8 sidechainMode", {{"sidechainMode", "1"}}, {{'i', I::sidechainModeV2, 0}}, {{'i', I::sidechainModeV2, 1}}},
    {"9 historyLengthUnits 1", {{"historyLengthUnits", "1"}}, {}, {{'i', I::historyLengthUnitsV2, 1}}},
    {"9 historyLengthUnits 2", {{"historyLengthUnits", "2"}}, {}, {{'i', I::historyLengthUnitsV2, 3}}},
    {"9 historyLengthUnits 0",
     {{"historyLengthUnits", "0"}},
     {{'i', I::historyLengthUnitsV2, 2}},
     {{'i', I::historyLengthUnitsV2, 0}}},
    {"10 fftScaleType", {{"fftScaleType", "2"}}, {}, {{'i', I::fftScaleTypeV2, 2}}},
    {"11 applyGain on", {{"applyGain", "1"}}, {{'i', I::trueGainModeV2, 1}}, {{'i', I::trueGainModeV2, 0}}},
    {"11 applyGain off", {{"applyGain", "0"}}, {}, {{'i', I::trueGainModeV2, 2}}},
    {"12 trueGainMode wins", {{"applyGain", "1"}, {"trueGainMode", "1"}}, {}, {{'i', I::trueGainModeV2, 1}}},
    {"13 IIRContourType 0",
     {{"IIRContourType", "0"}},
     {{'i', I::IIRContourTypeV2, 3}},
     {{'i', I::IIRContourTypeV2, 0}}},
    {"13 IIRContourType 1", {{"IIRContourType", "1"}}, {}, {{'i', I::IIRContourTypeV2, 2}}},
    {"13 IIRContourType 3", {{"IIRContourType", "3"}}, {}, {{'i', I::IIRContourTypeV2, 4}}},
    {"14 bucketCount", {{"bucketCount", "48"}}, {}, {{'f', F::bucketSize, 50.0}}},
    {"14 stored bucketSize", {{"bucketCount", "48"}, {"bucketSize", "7"}}, {}, {{'f', F::bucketSize, 7.0}}},
    {"15 targetLoudness", {{"targetLoudness", "-16.5"}}, {}, {{'f', F::targetLoudnessV2, -16.5}}},
    {"16 lookaheadMs", {{"lookaheadMs", "12"}}, {}, {{'f', F::lookaheadMsV2, 12.0}}},
    {"17 attack ratio", {{"attackLookaheadRatio", "0.25"}}, {}, {{'f', F::attackLookaheadPercent, 25.0}}},
    {"18 release ratio", {{"releaseLookaheadRatio", "0.5"}}, {}, {{'f', F::releaseLookaheadPercent, 50.0}}},
    {"19 attack hold ratio", {{"attackHoldLookaheadRatio", "0.75"}}, {}, {{'f', F::attackHoldLookaheadPercent, 75.0}}},
    {"20 release hold ratio", {{"releaseHoldLookaheadRatio", "1"}}, {}, {{'f', F::releaseHoldLookaheadPercent, 100.0}}},
    {"20 stored percent",
     {{"releaseHoldLookaheadRatio", "1"}, {"releaseHoldLookaheadPercent", "30"}},
     {},
     {{'f', F::releaseHoldLookaheadPercent, 30.0}}},
    {"21-24 absent",
     {},
     {{'i', I::ballisticsType, 1},
      {'f', F::rmsWindowMs, 50},
      {'f', F::momentaryWindowMs, 60},
      {'f', F::shortTermWindowMs, 70}},
     {{'i', I::ballisticsType, 3},
      {'f', F::rmsWindowMs, 300},
      {'f', F::momentaryWindowMs, 400},
      {'f', F::shortTermWindowMs, 3000}}},
    {"21-24 present",
     {{"ballisticsType", "1"}, {"rmsWindowMs", "50"}, {"momentaryWindowMs", "60"}, {"shortTermWindowMs", "70"}},
     {},
     {{'i', I::ballisticsType, 1},
      {'f', F::rmsWindowMs, 50},
      {'f', F::momentaryWindowMs, 60},
      {'f', F::shortTermWindowMs, 70}}},
    {"25-28 absent",
     {{"limiterCeiling", "-2"}, {"limiterCeilingShortTerm", "-4"}},
     {{'b', B::thresholdLink, 0}, {'f', F::limiterCeilingRMS, -6}, {'b', B::thresholdLinkTruePeak, 0}},
     {{'f', F::limiterThreshold, -2},
      {'b', B::thresholdLink, 1},
      {'f', F::limiterThresholdShortTerm, -4},
      {'f', F::limiterThresholdRMS, -6},
      {'b', B::thresholdLinkTruePeak, 1},
      {'b', B::thresholdLinkIntegrated, 1}}},
    {"25-28 present",
     {{"limiterCeiling", "-2"},
      {"limiterThreshold", "-5"},
      {"thresholdLink", "0"},
      {"limiterThresholdPeak", "-7"},
      {"thresholdLinkPeak", "0"}},
     {},
     {{'f', F::limiterThreshold, -5},
      {'b', B::thresholdLink, 0},
      {'f', F::limiterThresholdPeak, -7},
      {'b', B::thresholdLinkPeak, 0}}},
    {"29 absent", {}, {{'b', B::showCompanion, 1}}, {{'b', B::showCompanion, 0}}},
    {"29 present", {{"showCompanion", "1"}}, {}, {{'b', B::showCompanion, 1}}},
    {"a legacy text that is no number",
     {{"loudnessType", "x"}, {"timingMode", ""}},
     {{'i', I::loudnessTypeV2, 6}, {'i', I::timingModeV3, 2}},
     {{'i', I::loudnessTypeV2, 6}, {'i', I::timingModeV3, 2}}},
};

// Every row gets its own engine and tree, so no value can leak from one rule into the next.
TEST(Migration, EveryRuleOnALegacyTree)
{
    // Declared before the loop so that it outlives every engine created inside it.
    ScopedTestHome home;
    for (const auto& c : migrationCases)
    {
        Loudness engine;
        // The running values have to be in place before the restore, because some rules keep or
        // read them.
        for (const auto& v : c.running)
            set(engine, v);
        juce::ValueTree tree("QELPrismeter");
        // The values go in as text, not as numbers, so each rule also has to parse what it finds.
        for (const auto& [key, text] : c.tree)
            tree.setProperty(key, text, nullptr);
        LoudnessStateSerializationBase<false>(&engine).readParameters(tree, true);
        // The row name, kind and index are streamed out because all rows share this one line.
        for (const auto& v : c.expected)
            EXPECT_EQ(get(engine, v), v.value) << c.name << ": " << v.kind << v.index;
        // The legacy keys stay in the tree.
        for (const auto& [key, text] : c.tree)
            EXPECT_TRUE(tree.hasProperty(key)) << c.name;
    }
}

// Starting from the Momentary constant, +1 has to reach ShortTerm, +3 TruePeak and +5 Integrated.
// Reordering or inserting constants within these groups would make offset arithmetic pick a
// different parameter, and this test then fails.
TEST(Migration, TheRulesUseTheKeysTheyName)
{
    EXPECT_STREQ(PluginParams::getIntKey(I::timingModeV3), "timingModeV3");
    EXPECT_STREQ(PluginParams::getIntKey(I::IIRContourTypeV2), "IIRContourTypeV2");
    EXPECT_STREQ(PluginParams::getFloatKey(F::limiterThresholdMomentary + 5), "limiterThresholdIntegrated");
    EXPECT_STREQ(PluginParams::getFloatKey(F::limiterCeilingMomentary + 3), "limiterCeilingTruePeak");
    EXPECT_STREQ(PluginParams::getBoolKey(B::thresholdLinkMomentary + 1), "thresholdLinkShortTerm");
    EXPECT_STREQ(PluginParams::getBoolKey(B::showCompanion), "showCompanion");
}

// Uses values that the rules would overwrite on a free engine: there a tree without rmsWindowMs
// gives 300 and one without showCompanion gives false. Here both have to keep what was set.
TEST(Migration, RulesWithoutAHostObjectChangeNothing)
{
    AttachedEngine a;
    // These assertions fix the precondition: three parameters without a host object and one with
    // it. If the set of registered parameters changes, the test stops here instead of failing
    // further down for an unclear reason.
    ASSERT_EQ(a.processor.getFloatParameter(F::limiterThreshold), nullptr);
    ASSERT_EQ(a.processor.getBoolParameter(B::showCompanion), nullptr);
    ASSERT_EQ(a.processor.getIntParameter(I::timingModeV3), nullptr);
    ASSERT_NE(a.processor.getIntParameter(I::historyLengthUnitsV2), nullptr);
    a.engine.setFloat(F::limiterThreshold, -9.0f, true);
    a.engine.setBool(B::thresholdLink, false, true);
    a.engine.setBool(B::showCompanion, true, true);
    a.engine.setInt(I::timingModeV3, 2, true);
    a.engine.setFloat(F::rmsWindowMs, 50.0f, true);

    juce::ValueTree tree("QELPrismeter");
    // timingMode addresses an unregistered parameter and historyLengthUnits a registered one, so a
    // single read shows both outcomes: timingModeV3 stays 2, while historyLengthUnitsV2 goes from
    // the old 2 to 3.
    tree.setProperty("timingMode", "7", nullptr);
    tree.setProperty("historyLengthUnits", "2", nullptr);
    LoudnessStateSerializationBase<false>(&a.engine).readParameters(tree, true);
    EXPECT_EQ(a.engine.getFloat(F::limiterThreshold), -9.0f);
    EXPECT_FALSE(a.engine.getBool(B::thresholdLink));
    EXPECT_TRUE(a.engine.getBool(B::showCompanion));
    EXPECT_EQ(a.engine.getInt(I::timingModeV3), 2);
    EXPECT_EQ(a.engine.getFloat(F::rmsWindowMs), 50.0f);
    EXPECT_EQ(a.engine.getInt(I::historyLengthUnitsV2), 3); // registered: migrated
}
} // namespace
