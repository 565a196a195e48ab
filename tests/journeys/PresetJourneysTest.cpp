// What users do with presets, through the real editor and processor on a (virtual) screen while a
// processing thread delivers audio as a host would: recall one preset from the preset box and as
// the host's program, save the current settings under a built-in preset's name. Each journey
// writes screenshots into build/screenshots for a person to look at; the checks are numbers.
#include "journeys/JourneySupport.h"

#include "qel_loudness/editor/LoudnessPresetManager.h"
#include "qel_loudness/presets/LoudnessPresetStorage.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"
#include "settings/SettingsTestHome.h"
#include "support/Signals.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using namespace journeys;
using B = PluginParamBool;
using F = PluginParamFloat;
using I = PluginParamInt;

// Every value of the three banks; the transient floats, which the audio thread writes with every
// block, read as 0.
struct Banks
{
    std::vector<float> floats;
    std::vector<int> ints;
    std::vector<bool> bools;
};

Banks banksOf(const Loudness& engine)
{
    Banks banks;
    for (int i = 0; i < PluginParameterState::numFloats; ++i)
        banks.floats.push_back(i == F::gainReduction || i == F::gainChangeWrite ? 0.0f : engine.getFloat(i));
    for (int i = 0; i < PluginParameterState::numInts; ++i)
        banks.ints.push_back(engine.getInt(i));
    for (int i = 0; i < PluginParameterState::numBools; ++i)
        banks.bools.push_back(engine.getBool(i));
    return banks;
}

// The keys whose values differ between two readings of the banks. A host parameter written from
// the store comes back through its normalised range in single precision (4.0 as 4.0000019) and
// the store keeps that echo, so copying a starting state back may leave such a float a few units
// in the last place away from where it was: floats agree within that much.
juce::StringArray differingKeys(const Banks& a, const Banks& b)
{
    const auto close = [](float x, float y) {
        return x == y || std::abs(x - y) <= 1.0e-5f * std::max(1.0f, std::abs(x));
    };
    juce::StringArray keys;
    for (int i = 0; i < PluginParameterState::numFloats; ++i)
        if (!close(a.floats[(size_t) i], b.floats[(size_t) i]))
            keys.add(PluginParams::getFloatKey(i));
    for (int i = 0; i < PluginParameterState::numInts; ++i)
        if (a.ints[(size_t) i] != b.ints[(size_t) i])
            keys.add(PluginParams::getIntKey(i));
    for (int i = 0; i < PluginParameterState::numBools; ++i)
        if (a.bools[(size_t) i] != b.bools[(size_t) i])
            keys.add(PluginParams::getBoolKey(i));
    return keys;
}

// The global settings a recall reads, set for a scope.
class ScopedRecallSettings
{
public:
    ScopedRecallSettings(bool resetOnLoad, bool visuals, bool ranges)
    {
        auto& settings = LoudnessDisplaySettings::get();
        std::lock_guard lock(settings.mutex);
        saved = {settings.resetOnPresetLoad, settings.loadPresetVisuals, settings.loadPresetRanges};
        settings.resetOnPresetLoad = resetOnLoad;
        settings.loadPresetVisuals = visuals;
        settings.loadPresetRanges = ranges;
    }
    ~ScopedRecallSettings()
    {
        auto& settings = LoudnessDisplaySettings::get();
        std::lock_guard lock(settings.mutex);
        settings.resetOnPresetLoad = saved[0];
        settings.loadPresetVisuals = saved[1];
        settings.loadPresetRanges = saved[2];
    }

private:
    std::array<bool, 3> saved{};
};

// One preset recalled twice from the same starting state (copied back into the engine before
// each): once picked in the preset box, once as the host's program on a thread of the host's own.
// Every parameter ends the same either way; the host reads the same current program, and the box
// and its browser button show the same preset.
TEST(Journey, APresetRecalledFromTheBoxAndAsAHostProgramSetsEveryParameterAlike)
{
    ScopedTestHome home;
    DisplayRig rig;
    rig.openEditor();
    rig.startAudio(true);
    auto& engine = rig.processor.getEngine();
    auto& standard = standardOf(rig);
    auto* box = standard.getPresetComboBox();
    ASSERT_NE(box, nullptr);

    // A starting state away from the defaults, in parameters the presets hold and in some they
    // do not: what a recall leaves alone shows as well as what it writes.
    engine.setFloat(F::loudnessMin, -70.0f, false);
    engine.setFloat(F::deltaX, -3.0f, false);
    engine.setFloat(F::sourceR, 200.0f, false);
    engine.setFloat(F::targetMinLUFS, -40.0f, false);
    engine.setInt(I::deltaFieldType, 2, false);
    engine.setBool(B::histogramHold, true, false);
    engine.setBool(B::showAxis, !engine.getBool(B::showAxis), false);
    // The engine's deferred reactions and the editor's refreshes have run: nothing changes later.
    const auto settle = [&] {
        ASSERT_TRUE(DisplayRig::pumpUntil([&] { return testsupport::isSettled(*rig.getEditor()); }, 10000));
    };
    settle();
    // Every parameter, also those a host state leaves out (the ones the host does not see).
    Loudness start;
    start.copyStateFrom(&engine, true);
    const auto restart = [&] {
        engine.copyStateFrom(&start, true);
        settle();
    };

    struct Row
    {
        int program;
        bool resetOnLoad, visuals, ranges;
        const char* why;
    };
    const Row rows[] = {
        {2, true, true, false, "the settings' defaults: a reset first, the preset's theme, ranges kept"},
        {10, false, true, true, "no reset: what the preset does not name keeps the starting value; ranges load"},
        {6, true, false, true, "visuals kept: no theme, the starting colours and history stay"},
        {0, true, true, true, "\"Full Reset\": every parameter to its default"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.why);
        const ScopedRecallSettings settings(row.resetOnLoad, row.visuals, row.ranges);
        const auto presetName = LoudnessPrograms::getProgramName(engine, row.program);
        ASSERT_TRUE(presetName.isNotEmpty());

        restart();
        const auto before = banksOf(engine);
        standard.loadPresetById(row.program + 1);
        settle();
        const auto fromBox = banksOf(engine);
        const int programAfterBox = rig.processor.getCurrentProgram();
        const int boxIdAfterBox = box->getSelectedId();
        const auto buttonAfterBox = standard.getPresetBrowserButton()->getButtonText();
        EXPECT_FALSE(differingKeys(fromBox, before).isEmpty()) << "the recall changed something";

        restart();
        ASSERT_EQ(differingKeys(banksOf(engine), before).joinIntoString(", "), "") << "the same starting state";
        std::atomic<bool> done{false};
        std::thread host([&] {
            rig.processor.setCurrentProgram(row.program);
            done = true;
        });
        const bool finished = DisplayRig::pumpUntil([&] { return done.load(); }, 10000);
        host.join();
        ASSERT_TRUE(finished);
        // The box and its button follow with the refresh the editor's timer posts.
        settle();
        const auto fromHost = banksOf(engine);

        EXPECT_EQ(differingKeys(fromHost, fromBox).joinIntoString(", "), "") << "every parameter alike";
        EXPECT_EQ(rig.processor.getCurrentProgram(), programAfterBox);
        EXPECT_EQ(box->getSelectedId(), boxIdAfterBox);
        EXPECT_EQ(standard.getPresetBrowserButton()->getButtonText(), buttonAfterBox);
        if (row.program > 0)
        {
            EXPECT_EQ(programAfterBox, row.program);
            EXPECT_EQ(buttonAfterBox, presetName);
        }
    }
    screenshot(rig, "journey-preset-from-box-and-host");
    rig.stopAudio();
}

// The user saves the current settings in the preset manager under the name of a built-in preset:
// OK in the name dialog brings an alert that says why, one click closes it, and the list (also as
// the next start reads it) still holds the built-in preset and no entry of the user's.
TEST(Journey, SavingUnderABuiltInNameIsRefusedWithTheReason)
{
    ScopedTestHome home;
    DisplayRig rig;
    rig.openEditor();
    rig.startAudio(true);
    auto& engine = rig.processor.getEngine();
    standardOf(rig).openPresetManager();
    DisplayRig::pump(300);
    auto* window = standardOf(rig).getManagerWindow(PresetType::preset);
    ASSERT_NE(window, nullptr);
    auto& manager = window->getManager();
    const auto builtInName = LoudnessPrograms::getProgramName(engine, 2);
    const auto before = juce::JSON::toString(LoudnessPresetStorage::getEntries(engine, PresetType::preset));
    engine.setFloat(F::deltaX, 5.0f, false);

    const auto alertWith = [](const juce::String& text) {
        return findOnDesktop<juce::AlertWindow>(
            [&text](juce::AlertWindow& alert) { return alert.isShowing() && alert.getDescription().contains(text); });
    };
    manager.getManagerButton("Save")->triggerClick();
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return alertWith("new preset name") != nullptr; }, 5000));
    auto* nameDialog = alertWith("new preset name");
    ASSERT_NE(nameDialog->getTextEditor("text"), nullptr);
    nameDialog->getTextEditor("text")->setText(builtInName);
    nameDialog->triggerButtonClick("OK");

    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return alertWith("was not saved") != nullptr; }, 5000));
    auto* refusal = alertWith("was not saved");
    EXPECT_TRUE(refusal->getDescription().contains("a built-in preset is named \"" + builtInName + "\""))
        << refusal->getDescription();
    DisplayRig::pump(200);
    DisplayRig::writeScreenshot(refusal->createComponentSnapshot(refusal->getLocalBounds()),
                                "journey-save-under-built-in-name");
    refusal->triggerButtonClick("OK");
    EXPECT_TRUE(DisplayRig::pumpUntil([&] { return alertWith("was not saved") == nullptr; }, 5000))
        << "one click closes the alert";

    EXPECT_EQ(juce::JSON::toString(LoudnessPresetStorage::getEntries(engine, PresetType::preset)), before);
    Loudness nextStart;
    EXPECT_EQ(juce::JSON::toString(LoudnessPresetStorage::getEntries(nextStart, PresetType::preset)), before);
    EXPECT_EQ(LoudnessPrograms::getProgramName(nextStart, 2), builtInName) << "the built-in preset stands";
    rig.stopAudio();
}

// The editor is open, untouched, while another instance beside it saves a preset and a theme.
// The user opens the theme box and the preset manager: both show the new entries. The editor's
// plug-in then closes, and the next start still has them.
TEST(Journey, ListsShowWhatAnotherInstanceSavedWhenTheyOpen)
{
    ScopedTestHome home;
    {
        DisplayRig rig;
        rig.openEditor();
        auto& standard = standardOf(rig);
        auto& themes = *standard.getThemeComboBox();
        const int themeItems = themes.getNumItems();
        const int presetEntries = LoudnessPresetStorage::getEntries(rig.processor.getEngine(), PresetType::preset)
                                      .size();
        {
            Loudness beside;
            ASSERT_TRUE(LoudnessPresetStorage::saveUserEntry(beside, PresetType::preset, "Beside").wasOk());
            ASSERT_TRUE(LoudnessPresetStorage::saveUserEntry(beside, PresetType::theme, "Beside theme").wasOk());
        }

        themes.showPopup();
        DisplayRig::pump(200);
        ASSERT_EQ(themes.getNumItems(), themeItems + 1);
        EXPECT_EQ(themes.getItemText(themeItems), "Beside theme");
        themes.hidePopup();

        standard.openPresetManager();
        DisplayRig::pump(300);
        auto* window = standard.getManagerWindow(PresetType::preset);
        ASSERT_NE(window, nullptr);
        auto& manager = window->getManager();
        ASSERT_EQ(manager.getNumRows(), presetEntries);
        DisplayRig::writeScreenshot(window->createComponentSnapshot(window->getLocalBounds()),
                                    "journey-list-saved-beside");
    }
    Loudness nextStart;
    EXPECT_GE(LoudnessPresetStorage::rowOfName(nextStart, PresetType::preset, "Beside"), 0);
    EXPECT_GE(LoudnessPresetStorage::rowOfName(nextStart, PresetType::theme, "Beside theme"), 0);
}
} // namespace

// The user picks a factory preset in the preset box while a file is loaded. With "reset on
// preset load" on, the recall resets the plug-in, which ends the file's session: the file closes,
// and a box on the screen says which file and why. With it off, nothing resets and the file stays.
TEST(Journey, APresetPickedWhileAFileIsLoadedSaysWhenItClosesTheFile)
{
    ScopedTestHome home;
    TempFolder temp;
    const auto file = temp.file("interview take.wav");
    ASSERT_TRUE(
        writeWav(file, DisplayRig::sampleRate, {signals::noise(5u, 48000, 0.3), signals::noise(6u, 48000, 0.3)}));
    DisplayRig rig;
    rig.openEditor();
    rig.startAudio(true);
    auto& standard = standardOf(rig);
    const auto told = [] {
        return findOnDesktop<juce::AlertWindow>(
            [](juce::AlertWindow& alert) { return alert.isShowing() && alert.getName() == "Preset loaded"; });
    };

    for (const bool resetOnLoad : {false, true})
    {
        SCOPED_TRACE(resetOnLoad ? "reset on preset load" : "no reset on preset load");
        const ScopedRecallSettings settings(resetOnLoad, true, false);
        standard.loadChosenAudioFiles(juce::StringArray(file.getFullPathName()));
        ASSERT_TRUE(DisplayRig::pumpUntil([&] { return stateOf(rig) == AudioFileState::ready; }, 60000));
        ASSERT_TRUE(testsupport::waitForFileRow(rig));

        standard.loadPresetById(3); // "Live Monitoring - Deep Range"
        DisplayRig::pumpUntil([&] { return told() != nullptr; }, resetOnLoad ? 5000 : 1000);
        auto* alert = told();
        if (!resetOnLoad)
        {
            EXPECT_EQ(alert, nullptr);
            EXPECT_EQ(stateOf(rig), AudioFileState::ready) << "the file stays";
            continue;
        }
        EXPECT_EQ(stateOf(rig), AudioFileState::none);
        ASSERT_NE(alert, nullptr) << "the closed file is told on the screen";
        EXPECT_TRUE(alert->getDescription().contains("interview take.wav")) << alert->getDescription();
        EXPECT_TRUE(alert->getDescription().contains("Live Monitoring - Deep Range")) << alert->getDescription();
        screenshot(rig, "journey-preset-closed-the-file");
        displaycheck::writeScreenshot(*alert, "journey-preset-closed-the-file-box");
        alert->triggerButtonClick("OK");
        DisplayRig::pumpUntil([&] { return told() == nullptr; }, 3000);
        EXPECT_EQ(told(), nullptr) << "one click dismisses it";
    }
    rig.stopAudio();
}
