/*
 * Checks what copyStateFrom carries from one Loudness engine to another, and which notices it
 * sends on the way. SetUp gives the source a non-default value in every area concerned and leaves
 * the receiving engine untouched. The tests then copy everything, copy parameters only, or pass no
 * source at all, and compare the receiver's state and the recorded events.
 */
#include "settings/SettingsTestHome.h"
#include "support/LoudnessTestAccess.h"

#include "qel_loudness/engine/Loudness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Turns each notice into a short text in one shared list, so a test can compare content, number
// and order in a single step.
struct Recorder : LoudnessListener, PluginParamsListener
{
    std::vector<std::string> events;
    void floatParamChanged(int index, float, float, bool noUndo) override
    {
        // The noUndo flag is recorded for floats only, so an int event reads the same with or
        // without it.
        events.push_back("float " + std::to_string(index) + (noUndo ? " noUndo" : ""));
    }
    void intParamChanged(int index, int, int, bool) override { events.push_back("int " + std::to_string(index)); }
    void boolParamChanged(int index, bool, bool, bool) override { events.push_back("bool " + std::to_string(index)); }
    void rebuildRequested() override { events.push_back("rebuild"); }
    void optimizationStateChanged(int, int) override { events.push_back("optimization"); }
    void playbackStateChanged(int, int) override { events.push_back("playback"); }
};

struct CopyState : ::testing::Test
{
    // Declared first, so it is constructed before both engines and destroyed after them.
    ScopedTestHome home;
    Loudness source;
    Loudness engine;
    Recorder recorder;

    void SetUp() override
    {
        source.setFloat(PluginParamFloat::kaiserBeta, 9.0f, true);
        source.setInt(PluginParamInt::loudnessTypeV2, 1, true);
        auto& preset = static_cast<LoudnessPresets<PresetType::preset>&>(source);
        preset.setCurrentName("Broadcast");
        preset.setForcesLoadPresetRanges(true);
        source.setOverride(juce::JSON::parse(R"({"channels": [{"type": 1}, {"type": 2, "mute": true}]})"));
        {
            // The timeline and the distribution are written directly here, so the analysis mutex
            // is held meanwhile. The inner scope frees it before the state changes below.
            std::lock_guard lock(LoudnessTestAccess::analysisMutex(source));
            // The 3 is the block count that blocks() must find in the receiver after a full copy.
            ASSERT_TRUE(LoudnessTestAccess::timeline(source).initialize(1, 3));
            LoudnessTestAccess::referenceDistribution(source).values[0] = {1, 2, 3};
            ASSERT_TRUE(LoudnessTestAccess::referenceDistribution(source).rebuild(false, 0, 0.0f, 1.0f));
        }
        source.changePlaybackState(2);
        source.changeOptimizationState(3);

        // Attached to the receiver only, and last, so the list is empty when a test starts.
        engine.PluginParams::addListener(&recorder);
        engine.addLoudnessListener(&recorder);
    }
    void TearDown() override
    {
        engine.removeLoudnessListener(&recorder);
        engine.PluginParams::removeListener(&recorder);
    }
    int blocks()
    {
        return engine.readTimeline([](const LoudnessTimeline& t) { return t.getBlockCount(); });
    }
    const LoudnessPresets<PresetType::preset>& preset() { return engine; }
};

TEST_F(CopyState, EverythingFromAnotherEngine)
{
    engine.copyStateFrom(&source);
    EXPECT_EQ(engine.getFloat(PluginParamFloat::kaiserBeta), 9.0f);
    EXPECT_EQ(engine.getInt(PluginParamInt::loudnessTypeV2), 1);
    // Playback and optimization states are copied as well, but without an event; the rebuild comes
    // once, after the values.
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"float " + std::to_string(PluginParamFloat::kaiserBeta),
                                        "int " + std::to_string(PluginParamInt::loudnessTypeV2), "rebuild"}))
        << "each changed value once, no state notice, one rebuild";
    EXPECT_EQ(preset().getCurrentName(), "Broadcast");
    EXPECT_TRUE(preset().getForcesLoadPresetRanges());
    ASSERT_TRUE(engine.getOverride().has_value());
    EXPECT_EQ(engine.getOverride()->size(), 2u);
    EXPECT_EQ(blocks(), 3);
    EXPECT_TRUE(engine.readReferenceDistribution(
        [](const LoudnessReferenceDistribution& d) { return d.hasDistribution(0, 0); }));
    EXPECT_EQ(engine.getPlaybackState(), 2);
    EXPECT_EQ(engine.getOptimizationState(), 3);
}

TEST_F(CopyState, ParametersOnly)
{
    engine.copyStateFrom(&source, true);
    EXPECT_EQ(engine.getFloat(PluginParamFloat::kaiserBeta), 9.0f);
    // Two events are the two changed values, so there is no rebuild. The preset name comes along,
    // whereas the override, timeline and states do not.
    EXPECT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[0], "float " + std::to_string(PluginParamFloat::kaiserBeta) + " noUndo");
    EXPECT_EQ(preset().getCurrentName(), "Broadcast");
    EXPECT_FALSE(engine.getOverride().has_value());
    EXPECT_EQ(blocks(), 0);
    EXPECT_EQ(engine.getPlaybackState(), 0);
    EXPECT_EQ(engine.getOptimizationState(), 0);
}

TEST_F(CopyState, WithoutAnotherEngine)
{
    static_cast<LoudnessPresets<PresetType::preset>&>(engine).setCurrentName("Old");
    engine.changePlaybackState(1);
    // Drops the event of the playback change above, so that the list holds just what the copy
    // sends.
    recorder.events.clear();
    engine.copyStateFrom(nullptr);
    EXPECT_TRUE(preset().getCurrentName().isEmpty());
    EXPECT_FALSE(preset().getForcesLoadPresetRanges());
    EXPECT_EQ(engine.getPlaybackState(), 1) << "the states stay";
    EXPECT_EQ(recorder.events, std::vector<std::string>{"rebuild"}) << "no value changed";
}
} // namespace
