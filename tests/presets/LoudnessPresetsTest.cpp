/*
 * Each test feeds JSON entries to a real Loudness engine through its preset or theme interface and
 * checks the parameters, names and list positions that result. An entry goes from loadPreset into
 * the parameter store, which notifies listeners; findMatchingPreset takes the opposite path, from
 * current values back to a list position, and LoudnessPrograms addresses the same preset list by
 * index. The fixture gives every test a new home folder and engine, but the display settings that
 * decide what a load may write outlive a test, so they are set again around each one.
 */
#include "settings/SettingsTestHome.h"

#include "qel_common/settings/PluginUiScale.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;
using Presets = LoudnessPresets<PresetType::preset>;
using Themes = LoudnessPresets<PresetType::theme>;

// Records the order of store notifications and whether the engine was suspended for each.
// "f12", "i3", "b7": a parameter change as the recorder logs it. Appended, not written as
// "f" + std::to_string(...), which GCC 12 warns about (-Wrestrict, a false positive).
std::string tagged(char kind, int index)
{
    std::string tag(1, kind);
    tag += std::to_string(index);
    return tag;
}

// The engine of the fixture outlives a recorder local to a test, so the recorder must be removed
// as listener before the test returns.
struct StoreRecorder : PluginParamsListener
{
    explicit StoreRecorder(Loudness& e) : engine(e) {}
    void floatParamChanged(int index, float, float, bool) override { add(tagged('f', index)); }
    void intParamChanged(int index, int, int, bool) override { add(tagged('i', index)); }
    void boolParamChanged(int index, bool, bool, bool) override { add(tagged('b', index)); }
    void paramsReset() override { add("reset"); }
    void add(std::string what)
    {
        // One notification at suspend count 0 turns this false for good. It also stays true when
        // nothing is notified, so it only has meaning together with a check of the log.
        allSuspended = allSuspended && engine.getSuspendCount() > 0;
        log.push_back(std::move(what));
    }
    Loudness& engine;
    std::vector<std::string> log;
    bool allSuspended = true;
};

// Tells one rebuild for a whole program change from one rebuild per applied entry.
struct RebuildCounter : LoudnessListener
{
    void rebuildRequested() override { ++rebuilds; }
    int rebuilds = 0;
};

struct PresetsTest : ::testing::Test
{
    // Baseline for the tests: no reset on load, visuals written, ranges kept. The engine member
    // already exists when this body runs, so it was built under the flags the previous test left,
    // which is why the destructor restores them too.
    PresetsTest() { setFlags(false, true, false); }
    ~PresetsTest() override
    {
        setFlags(false, true, false);
        PluginUiScale().reset();
    }

    static void setFlags(bool resetOnLoad, bool visuals, bool ranges)
    {
        auto& d = LoudnessDisplaySettings::get();
        // Held to the end of the function, so another holder of the mutex sees the three flags
        // change together.
        std::lock_guard lock(d.mutex);
        d.resetOnPresetLoad = resetOnLoad;
        d.loadPresetVisuals = visuals;
        d.loadPresetRanges = ranges;
    }

    // JUCE returns a void var for text that does not parse, so a typo in a literal shows up as an
    // entry without content, not as a parse error.
    static juce::var parse(const char* json) { return juce::JSON::parse(juce::String(json)); }

    // The engine converts to either interface; the reference type picked here decides whether a
    // call acts on presets or on themes.
    Presets& presets() { return engine; }
    Themes& themes() { return engine; }
    // Gives the live array inside the engine's store, not a copy: entries a test adds or edits are
    // the ones the engine searches. The store must already hold an array, since the pointer is
    // dereferenced unchecked.
    juce::Array<juce::var>& presetList() { return *engine.getJsonStores().presets["presets"].getArray(); }
    juce::Array<juce::var>& themeList() { return *engine.getJsonStores().themes["themes"].getArray(); }

    // Must stay declared before the engine: members are built in order and destroyed in reverse,
    // so the engine both starts and ends while the test home exists.
    ScopedTestHome home;
    Loudness engine;
};

TEST_F(PresetsTest, EveryFactoryEntryResolvesAppliesAndMatchesItself)
{
    ASSERT_EQ(presetList().size(), 13);
    ASSERT_EQ(themeList().size(), 25);
    EXPECT_EQ(presetList()[0]["name"].toString(), "Full Reset");

    // The position in this array is the kind passed to indexForKey: 0 for int, 1 for float, 2 for
    // bool. Reordering it would look keys up in the wrong bank.
    const char* banks[3] = {"parametersInt", "parametersFloat", "parametersBool"};
    for (auto* list : {&presetList(), &themeList()})
        for (const auto& entry : *list)
            for (int kind = 0; kind < 3; ++kind)
            {
                // An entry may leave out a bank; the pointer is then null and the bank is skipped.
                if (auto* object = entry[banks[kind]].getDynamicObject())
                {
                    for (const auto& property : object->getProperties())
                        EXPECT_GE(presets().indexForKey(2, property.name.toString(), kind), 0)
                            << entry["name"].toString() << " " << property.name.toString();
                }
            }

    // Starts at 1 because entry 0, "Full Reset", applies the stored default in its place and does
    // not become the current name.
    for (int i = 1; i < presetList().size(); ++i)
    {
        presets().loadPreset(presetList()[i], true);
        EXPECT_EQ(presets().getCurrentName(), presetList()[i]["name"].toString());
        // Matching counts from one, as 0 means no unique match, while programs count from zero:
        // the entry at i = 1 gives match 2 and program 1.
        EXPECT_EQ(presets().findMatchingPreset(), i + 1) << presetList()[i]["name"].toString();
        EXPECT_EQ(LoudnessPrograms::getCurrentProgram(engine), i);
    }
    for (int i = 0; i < themeList().size(); ++i)
    {
        themes().loadPreset(themeList()[i], true);
        EXPECT_EQ(themes().findMatchingPreset(), i + 1) << themeList()[i]["name"].toString();
        const auto& colours = *themeList()[i]["parametersFloat"].getDynamicObject();
        EXPECT_FLOAT_EQ(engine.getFloat(F::sourceR), (float) colours.getProperty("sourceR"));
    }
}

TEST_F(PresetsTest, ApplyingWritesLatencyParametersFirstSuspendedAndResetsListenersOnce)
{
    // These two preconditions give the order check its meaning: with both keys on the same side of
    // the latency split, either order could be right.
    ASSERT_TRUE(engine.isLatencyParamFloat(F::blockSizeMs));
    ASSERT_FALSE(engine.isLatencyParamFloat(F::deltaX));
    StoreRecorder recorder(engine);
    engine.addListener(&recorder);
    // The non-latency key comes first in the entry; it must still be written second.
    presets().loadPreset(parse(R"({"name": "Order", "options": {"version": 2},
        "parametersFloat": {"deltaX": 3.0, "blockSizeMs": 55.0}})"),
                         true);
    engine.removeListener(&recorder);

    const std::vector<std::string> expected{tagged('f', F::blockSizeMs), tagged('f', F::deltaX), "reset"};
    // Comparing the whole log also rules out repeated or extra notifications: two keys give two
    // changes and one closing reset.
    EXPECT_EQ(recorder.log, expected);
    EXPECT_TRUE(recorder.allSuspended);
    EXPECT_EQ(engine.getSuspendCount(), 0);
    EXPECT_FLOAT_EQ(engine.getFloat(F::deltaX), 3.0f);
}

TEST_F(PresetsTest, VisualAndRangeSettingsFilterWhatAPresetWrites)
{
    // One key for each case: a visual float, a range float, and a bool that neither setting
    // filters.
    const auto entry = parse(R"({"name": "Filtered", "options": {"version": 2},
        "parametersFloat": {"sourceR": 1.0, "targetMinLUFS": -31.0},
        "parametersBool": {"milkMode": true}})");
    const float colour = engine.getFloat(F::sourceR), range = engine.getFloat(F::targetMinLUFS);

    setFlags(false, false, false);
    presets().loadPreset(entry, true);
    EXPECT_FLOAT_EQ(engine.getFloat(F::sourceR), colour) << "visuals off keeps the colours";
    EXPECT_FLOAT_EQ(engine.getFloat(F::targetMinLUFS), range) << "ranges off keeps the range";
    EXPECT_TRUE(engine.getBool(B::milkMode)) << "bools are never skipped";

    // Copies of a juce::var share their DynamicObject, so this changes the entry itself although
    // the variable is const. The range setting stays off, which leaves the option as the only
    // reason for the next load to write -31.
    entry["options"].getDynamicObject()->setProperty("forceLoadPresetRanges", true);
    presets().loadPreset(entry, true);
    EXPECT_FLOAT_EQ(engine.getFloat(F::targetMinLUFS), -31.0f) << "a forcing preset writes its ranges";
    EXPECT_TRUE(presets().getForcesLoadPresetRanges());

    setFlags(false, true, true);
    presets().loadPreset(entry, true);
    EXPECT_FLOAT_EQ(engine.getFloat(F::sourceR), 1.0f);
}

TEST_F(PresetsTest, ResetOnPresetLoadResetsAllButWhatTheSettingsProtect)
{
    engine.resetToDefaults(true, true, true);
    const float defaultDeltaX = engine.getFloat(F::deltaX);
    const float defaultKnee = engine.getFloat(F::knee);
    // Moves one float of each class off its default: knee is neither visual nor range, deltaX is
    // visual, targetMinLUFS is a range.
    engine.setFloat(F::knee, defaultKnee + 1.0f, false);
    engine.setFloat(F::deltaX, defaultDeltaX + 1.0f, false);
    engine.setFloat(F::targetMinLUFS, -40.0f, false);

    setFlags(true, false, false);
    const auto entry = parse(R"({"name": "Any", "options": {"version": 2}, "parametersBool": {"milkMode": true}})");
    // Called without loadPreset, so the values below show the reset alone and nothing the entry
    // would write.
    presets().resetBeforeLoad(entry);
    EXPECT_FLOAT_EQ(engine.getFloat(F::knee), defaultKnee) << "a non-visual, non-range float is reset";
    EXPECT_FLOAT_EQ(engine.getFloat(F::deltaX), defaultDeltaX + 1.0f) << "visual floats stay with visuals off";
    EXPECT_FLOAT_EQ(engine.getFloat(F::targetMinLUFS), -40.0f) << "range floats stay with ranges off";

    // The reset above put knee back to its default, so it has to move away again before a missing
    // reset can be noticed.
    engine.setFloat(F::knee, defaultKnee + 1.0f, false);
    setFlags(false, false, false);
    presets().resetBeforeLoad(entry);
    EXPECT_FLOAT_EQ(engine.getFloat(F::knee), defaultKnee + 1.0f) << "no reset while the setting is off";
}

TEST_F(PresetsTest, ProgramChangeAppliesThemeAndPresetAndIgnoresIndicesOutsideTheList)
{
    RebuildCounter counter;
    engine.addLoudnessListener(&counter);
    EXPECT_EQ(LoudnessPrograms::getNumPrograms(engine), 13);
    EXPECT_EQ(LoudnessPrograms::getProgramName(engine, 2), "Live Monitoring - Deep Range");
    // Valid indices run from 0 to 12; 13 is the first one past the end and yields an empty name.
    EXPECT_EQ(LoudnessPrograms::getProgramName(engine, 13), "");

    ASSERT_TRUE(LoudnessPrograms::setCurrentProgram(engine, 2));
    EXPECT_EQ(LoudnessPrograms::getCurrentProgram(engine), 2);
    // The theme and the preset are both applied, yet they ask for a single rebuild.
    EXPECT_EQ(counter.rebuilds, 1);
    EXPECT_FLOAT_EQ(engine.getFloat(F::sourceR), 130.0f) << "the hinted theme \"QEL Red\"";
    EXPECT_FLOAT_EQ(engine.getFloat(F::loudnessMin), -120.0f);

    const float before = engine.getFloat(F::loudnessMin);
    // Just below the list, just past it, and the value for which adding one would overflow an int.
    for (int index : {-1, 13, std::numeric_limits<int>::max()})
    {
        EXPECT_FALSE(LoudnessPrograms::setCurrentProgram(engine, index)) << index;
        EXPECT_EQ(LoudnessPrograms::getCurrentProgram(engine), 2);
    }
    EXPECT_FLOAT_EQ(engine.getFloat(F::loudnessMin), before);
    // Still the one rebuild of the accepted change; refused indices request none.
    EXPECT_EQ(counter.rebuilds, 1);

    LoudnessPrograms::changeProgramName(engine, 2, "Renamed");
    EXPECT_EQ(LoudnessPrograms::getProgramName(engine, 2), "Renamed");
    engine.removeLoudnessListener(&counter);
}

TEST_F(PresetsTest, FullResetAppliesTheStoredDefaultAndNeverRecursesIntoItself)
{
    const auto fullReset = presetList()[0];
    presets().loadPreset(fullReset, true);
    EXPECT_EQ(presets().getCurrentName(), "") << "no stored default";

    // This default has no options or version, yet its named key is applied.
    engine.getJsonStores().defaultPreset = parse(R"({"name": "default", "parametersFloat": {"deltaX": 2.5}})");
    presets().loadPreset(fullReset, true);
    EXPECT_EQ(presets().getCurrentName(), "default");
    EXPECT_FLOAT_EQ(engine.getFloat(F::deltaX), 2.5f);

    // A default named "Full Reset" (hand-edited settings file) would restart the full reset.
    engine.getJsonStores().defaultPreset = parse(R"({"name": "Full Reset"})");
    // Returning from this call is part of the check, as endless recursion would exhaust the stack.
    presets().loadPreset(fullReset, true);
    EXPECT_EQ(presets().getCurrentName(), "");
    presets().restoreDefaultName();
    EXPECT_EQ(presets().getCurrentName(), "");
    themes().loadPreset(fullReset, true);
    EXPECT_EQ(engine.getSuspendCount(), 0);
}

TEST_F(PresetsTest, LegacyEntriesAreMigratedAndHostileValuesStayInRange)
{
    // An entry without a version, with numeric keys. The twenty-digit key exceeds a 64-bit integer
    // and 1e300 exceeds an int, so neither converts directly.
    const auto entry = parse(R"({"name": "Old", "user": true,
        "parametersFloat": {"5": 12.0, "89": 3.0, "99999999999999999999": 1.0},
        "parametersInt": {"deltaFieldType": 1e300, "16": 2, "25": 1},
        "parametersBool": {"6": true, "Milkmode": true}})");
    // Added before loading, because the checks below read the migrated form from the list.
    presetList().add(entry);
    presets().loadPreset(entry, true);
    // The list holds the migrated form, which is what the settings save.
    const auto stored = presetList().getLast();
    EXPECT_EQ(stored["name"].toString(), "Old");
    EXPECT_EQ((int) stored["options"]["version"], 2);
    EXPECT_TRUE(stored["parametersFloat"].hasProperty("lookaheadBudgetMs"));
    EXPECT_TRUE(stored["parametersFloat"].hasProperty("limiterLookaheadTruePeak"));
    EXPECT_TRUE(stored["parametersFloat"].hasProperty("5")) << "the numeric keys stay";
    juce::PropertySet saved;
    engine.writeJsonStores(saved);
    EXPECT_TRUE(saved.getValue("presets").contains("limiterLookaheadTruePeak"));
    // A legacy default, applied by "Full Reset", is migrated where it is stored too.
    engine.getJsonStores().defaultPreset = parse(R"({"name": "default", "parametersFloat": {"5": 7.0}})");
    const auto fullReset = presetList()[0];
    presets().loadPreset(fullReset, true);
    EXPECT_FLOAT_EQ(engine.getFloat(F::lookaheadBudgetMs), 7.0f);
    EXPECT_EQ((int) engine.getJsonStores().defaultPreset["options"]["version"], 2);
    // Replaces the 7 that the default left, so the 12 below can only come from this entry.
    presets().loadPreset(entry, true);
    EXPECT_FLOAT_EQ(engine.getFloat(F::lookaheadBudgetMs), 12.0f);
    const int choices = PluginParams::getIntChoices(I::deltaFieldType).choices.size();
    ASSERT_GT(choices, 0);
    // Choices are indexed from zero, so 1e300 ends at the last one, choices - 1.
    EXPECT_EQ(engine.getInt(I::deltaFieldType), choices - 1) << "clamped to the choice list";
    EXPECT_FALSE(engine.getBool(B::milkMode)) << "keys are case-sensitive";

    // Version 2: numeric keys name nothing.
    EXPECT_EQ(presets().floatIndexForKey(2, "5"), -1);
    EXPECT_EQ(presets().floatIndexForKey(1, "5"), F::lookaheadBudgetMs);
    EXPECT_EQ(presets().floatIndexForKey(1, "94"), presets().floatIndexForKey(1, "89"));

    const float before = engine.getFloat(F::deltaY);
    // Built by hand because JSON has no literal for infinity.
    juce::var inf(new juce::DynamicObject());
    inf.getDynamicObject()->setProperty("options", parse(R"({"version": 2})"));
    inf.getDynamicObject()->setProperty("parametersFloat", parse(R"({})"));
    inf["parametersFloat"].getDynamicObject()->setProperty("deltaY", std::numeric_limits<double>::infinity());
    presets().loadPreset(inf, true);
    EXPECT_FLOAT_EQ(engine.getFloat(F::deltaY), before) << "a non-finite number is not applied";
    // An array, a string and a void value are not entries; nothing is expected of them except that
    // the load returns.
    for (const auto& hostile : {parse("[1, 2]"), juce::var("text"), juce::var()})
        presets().loadPreset(hostile, true);
}

TEST_F(PresetsTest, MatchingUsesTheToleranceAndPrefersTheCurrentName)
{
    // With deltaX at 0, the number in an entry is also its distance from the current value: 0.009
    // still matches, 0.01 no longer does.
    engine.setFloat(F::deltaX, 0.0f, false);
    auto& list = presetList();
    list.add(
        parse(R"({"name": "Near", "user": true, "options": {"version": 2}, "parametersFloat": {"deltaX": 0.009}})"));
    EXPECT_EQ(presets().findMatchingPreset(), list.size());
    list.getReference(list.size() - 1)["parametersFloat"].getDynamicObject()->setProperty("deltaX", 0.01);
    EXPECT_EQ(presets().findMatchingPreset(), 0);

    list.set(list.size() - 1, parse(R"({"name": "A", "options": {"version": 2}, "parametersFloat": {"deltaX": 0.0}})"));
    list.add(parse(R"({"name": "B", "options": {"version": 2}, "parametersFloat": {"deltaX": 0.0}})"));
    presets().setCurrentName("");
    EXPECT_EQ(presets().findMatchingPreset(), 0) << "two matches without the current name";
    // Without a unique match the program reported is 0, the same index as the first entry.
    EXPECT_EQ(LoudnessPrograms::getCurrentProgram(engine), 0);
    presets().setCurrentName("A");
    // The name settles the tie. With 13 factory entries plus A and B the size is 15, and A, second
    // to last, has the one-based position 14.
    EXPECT_EQ(presets().findMatchingPreset(), list.size() - 1);
}

TEST_F(PresetsTest, GainModeRulesForTargetSplAndScaledLookahead)
{
    engine.setInt(I::trueGainModeV2, 0, false);
    engine.setFloat(F::referenceSPL, 83.0f, false);
    const auto entry = parse(R"({"name": "SPL", "options": {"version": 2}, "parametersFloat": {"targetSPL": 140.0}})");
    presets().loadPreset(entry, true);
    // The entry's targetSPL ends up in another parameter, the gain. The expected value is -48, not
    // the plain difference 83 - 140 = -57.
    EXPECT_FLOAT_EQ(engine.getFloat(F::trueGainV3), -48.0f);

    // Has to be set before the load, which scales the lookahead by the loudness type in force: 0.5
    // of the 400 ms momentary window gives 200 ms.
    engine.setInt(I::loudnessTypeV2, LOUDNESS_TYPE_MOMENTARY, false);
    presets().loadPreset(parse(R"({"name": "LA", "options": {"version": 2, "scaleLookahead": true},
        "parametersFloat": {"lookaheadMs": 0.5}})"),
                         true);
    EXPECT_FLOAT_EQ(engine.getFloat(F::lookaheadMs), 200.0f);
}
} // namespace
