/*
 * Exercises the way parameters travel between an engine and a ValueTree, and the preset hints
 * stored next to them. The fixture FreeEngine works on engines without a processor, where values
 * come straight from the store; the AttachedSerializer tests add a processor, so that only
 * parameters with a host object take part and the write mode decides between host and store value.
 * The Hints tests deal with preset name, range flag, an older gain correction key and display
 * settings that are global to the process. In a restore the hints are read first and the
 * parameters after them.
 */
#include "state/StateTestSupport.h"

#include "qel_loudness/settings/LoudnessDisplaySettings.h"
#include "qel_loudness/state/LoudnessStateSerialization.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;
using Serializer = LoudnessStateSerializationBase<false>;

// The three key helpers turn a parameter index into the property name under which the serializer
// stores it.
juce::Identifier floatKey(int i)
{
    return PluginParams::getFloatKey(i);
}
juce::Identifier intKey(int i)
{
    return PluginParams::getIntKey(i);
}
juce::Identifier boolKey(int i)
{
    return PluginParams::getBoolKey(i);
}

// Every property of a tree as the text a restored chunk would hold.
juce::ValueTree asText(const juce::ValueTree& tree)
{
    juce::ValueTree text(tree.getType());
    // Booleans become "1" or "0" here, so the reader meets the same kinds of text as in a chunk
    // that was parsed back.
    for (int i = 0; i < tree.getNumProperties(); ++i)
        text.setProperty(tree.getPropertyName(i), tree[tree.getPropertyName(i)].toString(), nullptr);
    return text;
}

// The home is the first member, so it is constructed before both engines and destroyed after them.
struct FreeEngine : ::testing::Test
{
    ScopedTestHome home;
    Loudness source;
    Loudness target;
};

// Fills every parameter of the source, writes it to a tree and reads that into new engines, once
// from typed values and once from text.
TEST_F(FreeEngine, EveryParameterSurvivesTheTreeAsValuesAndAsText)
{
    // The fixed seed makes runs repeatable with one standard library. Distributions may yield
    // other numbers elsewhere, which does no harm: the results are compared with what the source
    // holds, not with fixed values.
    std::mt19937 random(7);
    for (int i = 0; i < F::Count; ++i)
        source.setFloat(i, std::uniform_real_distribution<float>(-2000.0f, 2000.0f)(random), true);
    for (int i = 0; i < I::Count; ++i)
        source.setInt(i, std::uniform_int_distribution<int>(-5, 500)(random), true);
    for (int i = 0; i < B::Count; ++i)
        source.setBool(i, (random() & 1) != 0, true);

    juce::ValueTree tree("QELPrismeter");
    Serializer(&source).writeParameters(tree, 1, nullptr, nullptr); // no processor: from the store
    EXPECT_FALSE(tree.hasProperty(floatKey(F::gainReduction)));
    EXPECT_FALSE(tree.hasProperty(floatKey(F::gainChangeWrite)));
    // The two readout floats are the only parameters left out, hence the minus two.
    EXPECT_EQ(tree.getNumProperties(), F::Count - 2 + I::Count + B::Count);

    // A new engine is used for each form, so the text pass cannot succeed on values left by the
    // first. Floats are compared exactly, so the text has to carry enough digits to give back the
    // same float.
    for (const auto& form : {tree, asText(tree)})
    {
        // Properties that every legacy rule finds present keep the rules from firing.
        Loudness fresh;
        Serializer(&fresh).readParameters(form, true);
        for (int i = 0; i < F::Count; ++i)
        {
            if (i == F::gainReduction || i == F::gainChangeWrite)
                continue;
            EXPECT_EQ(fresh.getFloat(i), source.getFloat(i)) << PluginParams::getFloatKey(i);
        }
        for (int i = 0; i < I::Count; ++i)
            EXPECT_EQ(fresh.getInt(i), source.getInt(i)) << PluginParams::getIntKey(i);
        for (int i = 0; i < B::Count; ++i)
            EXPECT_EQ(fresh.getBool(i), source.getBool(i)) << PluginParams::getBoolKey(i);
    }
}

// Starts with a tree that already holds both readouts and a target with other values. Reading has
// to give 0 rather than 7.5 and 3, and after the write both properties have to be gone from the
// tree, not merely left unchanged.
TEST_F(FreeEngine, ReadoutFloatsAreNeverWrittenAndReadBackAsZero)
{
    juce::ValueTree tree("QELPrismeter");
    tree.setProperty(floatKey(F::gainReduction), 7.5, nullptr);
    tree.setProperty(floatKey(F::gainChangeWrite), "3", nullptr);
    target.setFloat(F::gainReduction, -4.0f, true);
    target.setFloat(F::gainChangeWrite, 2.0f, true);
    Serializer(&target).readParameters(tree, true);
    EXPECT_EQ(target.getFloat(F::gainReduction), 0.0f);
    EXPECT_EQ(target.getFloat(F::gainChangeWrite), 0.0f);

    Serializer(&target).writeParameters(tree, 0, nullptr, nullptr);
    EXPECT_FALSE(tree.hasProperty(floatKey(F::gainReduction)));
    EXPECT_FALSE(tree.hasProperty(floatKey(F::gainChangeWrite)));
}

// Puts the same text into an int, a bool and a float parameter and checks how each kind converts
// it. Ints drop the fraction towards zero (2.7 gives 2, -1.5 gives -1). A bool is true only above
// 0.5, so 0.5 and -1.5 are false and 0.6 is true. "false" is understood by the bool alone.
// Trailing characters, an empty text, "nan" and the overflowing 1e400 count as no number.
TEST_F(FreeEngine, ValuesAreParsedStrictlyAndConvertedByKind)
{
    struct Case
    {
        const char* text;
        int expectedInt;
        bool expectedBool;
        float expectedFloat;
    };
    // Start values: int 1, bool true, float 5; a text that is no number keeps them.
    const Case cases[] = {
        {"2.7", 2, true, 2.7f},       {"-1.5", -1, false, -1.5f}, {"0.5", 0, false, 0.5f}, {"0.6", 0, true, 0.6f},
        {"1", 1, true, 1.0f},         {"abc", 1, true, 5.0f},     {"2x", 1, true, 5.0f},   {"", 1, true, 5.0f},
        {"1e3", 1000, true, 1000.0f}, {"1e400", 1, true, 5.0f},   {"nan", 1, true, 5.0f},  {"true", 1, true, 5.0f},
        {"false", 1, false, 5.0f},
    };
    for (const auto& c : cases)
    {
        // The target is shared by all cases, so the start values are set again each time;
        // otherwise a case that keeps its value would see the result of the one before.
        target.setInt(I::fftWindowSize, 1, true);
        target.setBool(B::barMode, true, true);
        target.setFloat(F::bucketSize, 5.0f, true);
        juce::ValueTree tree("QELPrismeter");
        tree.setProperty(intKey(I::fftWindowSize), c.text, nullptr);
        tree.setProperty(boolKey(B::barMode), c.text, nullptr);
        tree.setProperty(floatKey(F::bucketSize), c.text, nullptr);
        Serializer(&target).readParameters(tree, true);
        EXPECT_EQ(target.getInt(I::fftWindowSize), c.expectedInt) << "\"" << c.text << "\"";
        EXPECT_EQ(target.getBool(B::barMode), c.expectedBool) << "\"" << c.text << "\"";
        EXPECT_EQ(target.getFloat(F::bucketSize), c.expectedFloat) << "\"" << c.text << "\"";
    }
}

// Records the order in which the engine reports float changes during a read. The tree lists
// bucketSize first, so blockSize can only come first if latency parameters are handled ahead of
// the others.
TEST_F(FreeEngine, LatencyParametersAreAppliedInTheFirstPass)
{
    struct Order : PluginParamsListener
    {
        void floatParamChanged(int index, float, float, bool) override { floats.push_back(index); }
        std::vector<int> floats;
    } order;
    juce::ValueTree tree("QELPrismeter");
    tree.setProperty(floatKey(F::bucketSize), 3.0, nullptr);
    tree.setProperty(floatKey(F::blockSize), 512.0, nullptr);
    // The order check means something only if one parameter counts as latency relevant and the
    // other does not.
    ASSERT_TRUE(target.isLatencyParamFloat(F::blockSize));
    ASSERT_FALSE(target.isLatencyParamFloat(F::bucketSize));
    target.addListener(&order);
    Serializer(&target).readParameters(tree, true);
    // The listener is a local object and the engine belongs to the fixture, so it is detached
    // before it goes out of scope.
    target.removeListener(&order);
    // Finds the first report of each parameter. Both iterators point into the same vector, so
    // comparing them compares the order of the reports.
    const auto block = std::find(order.floats.begin(), order.floats.end(), F::blockSize);
    const auto bucket = std::find(order.floats.begin(), order.floats.end(), F::bucketSize);
    ASSERT_NE(block, order.floats.end());
    ASSERT_NE(bucket, order.floats.end());
    EXPECT_LT(block, bucket);
}

// createState builds its own tree with its own type name but the same set of properties. With a
// null engine, writing and reading do nothing, and the has...Parameter queries answer from the
// index range alone: Count - 1 is accepted, Count and -1 are not.
TEST_F(FreeEngine, CreateStateAndANullEngine)
{
    const auto state = Serializer(&source).createState(0);
    EXPECT_EQ(state.getType().toString(), "LoudnessParameterState");
    EXPECT_EQ(state.getNumProperties(), F::Count - 2 + I::Count + B::Count);

    juce::ValueTree tree("QELPrismeter");
    Serializer none(nullptr);
    none.writeParameters(tree, 1, nullptr, nullptr);
    none.readParameters(tree, true);
    EXPECT_EQ(tree.getNumProperties(), 0);
    EXPECT_FALSE(none.hasFloatParameter(-1));
    EXPECT_TRUE(none.hasFloatParameter(F::Count - 1));
    EXPECT_FALSE(none.hasFloatParameter(F::Count));
    EXPECT_FALSE(none.hasIntParameter(I::Count));
    EXPECT_FALSE(none.hasBoolParameter(B::Count));
}

// With a processor attached, a parameter takes part only if the processor has a host object for
// it. Both writing and reading keep to that.
TEST(AttachedSerializer, OnlyParametersWithAHostObjectTakePart)
{
    AttachedEngine attached;
    const Serializer serializer(&attached.engine);
    int floats = 0, ints = 0, bools = 0;
    for (int i = 0; i < F::Count; ++i)
        floats += serializer.hasFloatParameter(i) ? 1 : 0;
    for (int i = 0; i < I::Count; ++i)
        ints += serializer.hasIntParameter(i) ? 1 : 0;
    for (int i = 0; i < B::Count; ++i)
        bools += serializer.hasBoolParameter(i) ? 1 : 0;
    // These three counts follow the set of registered parameters. They appear again in the
    // listener test below and in the slots test, so registering a parameter means changing all of
    // them.
    EXPECT_EQ(floats, 37);
    EXPECT_EQ(ints, 15);
    EXPECT_EQ(bools, 27);

    // One unregistered and one registered float stand for the two groups in the rest of the test.
    ASSERT_EQ(attached.processor.getFloatParameter(F::limiterCeiling), nullptr);
    ASSERT_NE(attached.processor.getFloatParameter(F::bucketSize), nullptr);
    juce::ValueTree tree("QELPrismeter");
    serializer.writeParameters(tree, 1, nullptr, nullptr);
    EXPECT_FALSE(tree.hasProperty(floatKey(F::limiterCeiling)));
    EXPECT_EQ(tree.getNumProperties(), 37 + 15 + 27);

    // Host mode takes the host object's value, store mode the store's.
    attached.engine.setFloat(F::bucketSize, 9.0f, true);
    // Leaves the store at 9 while the host object holds 4, so the two write modes give different
    // results: mode 1 writes 4, mode 0 writes 9.
    attached.processor.setHostFloat(F::bucketSize, 4.0f, true);
    serializer.writeParameters(tree, 1, nullptr, nullptr);
    EXPECT_EQ(static_cast<double>(tree[floatKey(F::bucketSize)]), 4.0);
    serializer.writeParameters(tree, 0, nullptr, nullptr);
    EXPECT_EQ(static_cast<double>(tree[floatKey(F::bucketSize)]), 9.0);

    // The tree offers -3 for a parameter without a host object; the read has to pass over it and
    // leave the engine at -1.
    tree.setProperty(floatKey(F::limiterCeiling), -3.0, nullptr);
    attached.engine.setFloat(F::limiterCeiling, -1.0f, true);
    serializer.readParameters(tree, true);
    EXPECT_EQ(attached.engine.getFloat(F::limiterCeiling), -1.0f);
}

// The tree starts empty, so every written parameter is a new property and notifies once: 37 + 15 +
// 27 = 79 changes for the ordinary listener and none for the excluded one. The undo manager
// records the same writes.
TEST(AttachedSerializer, AnExcludedListenerDoesNotHearTheWrites)
{
    struct Counter : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override { ++changes; }
        int changes = 0;
    } excluded, other;
    AttachedEngine attached;
    juce::ValueTree tree("QELPrismeter");
    tree.addListener(&excluded);
    tree.addListener(&other);
    juce::UndoManager undo;
    LoudnessStateSerializationBase<true>(&attached.engine).writeParameters(tree, 1, &excluded, &undo);
    EXPECT_EQ(excluded.changes, 0);
    EXPECT_EQ(other.changes, 37 + 15 + 27);
    EXPECT_TRUE(undo.canUndo());
    tree.removeListener(&excluded);
    tree.removeListener(&other);
}

// ---- Preset hints ----

struct Hints : FreeEngine
{
    // The display settings are one global object shared by all tests, so both constructor and
    // destructor put them at visuals on, ranges off. No test then depends on which ran before it.
    Hints() { setDisplay(true, false); }
    ~Hints() override { setDisplay(true, false); }
    static void setDisplay(bool visuals, bool ranges)
    {
        // Both flags are written under the settings' mutex, as display() reads them under it.
        auto& d = LoudnessDisplaySettings::get();
        std::lock_guard lock(d.mutex);
        d.loadPresetVisuals = visuals;
        d.loadPresetRanges = ranges;
    }
    // Returns copies taken under one lock, so the pair belongs to a single moment and can be
    // compared after the lock is released.
    static std::pair<bool, bool> display()
    {
        auto& d = LoudnessDisplaySettings::get();
        std::lock_guard lock(d.mutex);
        return {d.loadPresetVisuals, d.loadPresetRanges};
    }
    // Refers to the engine itself through its preset interface, without a copy, so calls on the
    // result change the engine passed in.
    LoudnessPresets<PresetType::preset>& presets(Loudness& e) { return e; }
};

TEST_F(Hints, NameAndForceFlagRoundTrip)
{
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the c of "cke" would become part of \xbc.
    presets(source).setCurrentName(juce::String::fromUTF8("Br\xc3\xbc"
                                                          "cke <&>"));
    presets(source).setForcesLoadPresetRanges(true);
    juce::ValueTree tree("QELPrismeter");
    writePresetStateHints(tree, source, nullptr);
    EXPECT_FALSE(tree.hasProperty("channelArrangementOverride"));
    readPresetStateHints(tree, target);
    EXPECT_EQ(presets(target).getCurrentName(), presets(source).getCurrentName());
    EXPECT_TRUE(presets(target).getForcesLoadPresetRanges());

    // The target still holds the name and flag from the first read, so this shows that missing
    // hints clear them instead of keeping the old state.
    juce::ValueTree empty("QELPrismeter");
    readPresetStateHints(empty, target);
    EXPECT_EQ(presets(target).getCurrentName(), "");
    EXPECT_FALSE(presets(target).getForcesLoadPresetRanges());
}

// A stored enableGainCorrection decides whenever it is present: "1" beside "0" gives false, and
// "0" beside "1" gives true. The older gainCorrection counts only without it, and with neither key
// the result is off.
TEST_F(Hints, GainCorrectionOfOlderVersions)
{
    struct Case
    {
        const char* gainCorrection;       // null: absent
        const char* enableGainCorrection; // null: absent
        bool expected;
    };
    const Case cases[] = {
        {"1", nullptr, true}, {"1", "0", false}, {"0", "1", true}, {nullptr, nullptr, false}, {nullptr, "1", true},
    };
    for (const auto& c : cases)
    {
        // Starts from the opposite of the expected value, so a restore that wrote nothing would
        // fail.
        target.setBool(B::enableGainCorrection, !c.expected, true);
        juce::ValueTree tree("QELPrismeter");
        if (c.gainCorrection != nullptr)
            tree.setProperty("gainCorrection", c.gainCorrection, nullptr);
        if (c.enableGainCorrection != nullptr)
            tree.setProperty("enableGainCorrection", c.enableGainCorrection, nullptr);
        // The order of a restore: hints first, then the parameters.
        readPresetStateHints(tree, target);
        Serializer(&target).readParameters(tree, true);
        EXPECT_EQ(target.getBool(B::enableGainCorrection), c.expected)
            << (c.gainCorrection ? c.gainCorrection : "-") << " / "
            << (c.enableGainCorrection ? c.enableGainCorrection : "-");
    }
}

// A key that is present overwrites its global flag, a missing one leaves it alone: "0" for the
// visuals with no ranges key turns (true, false) into (false, false).
TEST_F(Hints, OldPerProjectDisplaySettingsMoveToTheGlobalOnesAndLeaveTheTree)
{
    struct Case
    {
        const char* visuals; // null: absent
        const char* ranges;
        std::pair<bool, bool> expected; // from visuals on, ranges off
    };
    const Case cases[] = {
        {"0", nullptr, {false, false}}, {"1", nullptr, {true, false}}, {nullptr, "1", {true, true}},
        {nullptr, "0", {true, false}},  {"0", "1", {false, true}},     {nullptr, nullptr, {true, false}},
    };
    for (const auto& c : cases)
    {
        // The previous case has changed the global flags, so each one starts again from the pair
        // its expectation assumes.
        setDisplay(true, false);
        juce::ValueTree tree("QELPrismeter");
        if (c.visuals != nullptr)
            tree.setProperty("loadPresetVisuals", c.visuals, nullptr);
        if (c.ranges != nullptr)
            tree.setProperty("loadPresetRanges", c.ranges, nullptr);
        readPresetStateHints(tree, target);
        EXPECT_EQ(display(), c.expected) << (c.visuals ? c.visuals : "-") << " / " << (c.ranges ? c.ranges : "-");
        // With the keys gone, reading the same tree again cannot override what has since been set
        // globally.
        EXPECT_FALSE(tree.hasProperty("loadPresetVisuals"));
        EXPECT_FALSE(tree.hasProperty("loadPresetRanges"));
    }
}
} // namespace
