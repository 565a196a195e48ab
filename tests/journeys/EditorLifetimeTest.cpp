// The host closes the editor while something the user started from it still runs or waits: a
// colour picker on the desktop, an export click not yet handled, an update check behind its
// modal box, a file loading behind its progress window with audio running. Nothing may call into the closed editor afterwards (the
// sanitizer step runs these journeys under AddressSanitizer).
#include "journeys/JourneySupport.h"

#include "qel_loudness/processor/LoudnessExportUi.h"
#include "qel_loudness/settings/LoudnessGlobals.h"
#include "support/Signals.h"

namespace
{
using namespace journeys;
using B = PluginParamBool;
using F = PluginParamFloat;

juce::ColourSelector* openColourSelector()
{
    return findOnDesktop<juce::ColourSelector>();
}

// Another theme, the colour picker of the source colour, a drag in it (the theme follows), the
// editor closed by the host: the picker goes with it, and a drag that still reaches a picker
// calls into nothing that is gone.
TEST(EditorLifetime, ThemeColourPickerThenTheEditorCloses)
{
    DisplayRig rig;
    rig.openEditor();
    rig.startAudio(true);
    auto& store = rig.processor.getEngine();
    auto* themes = standardOf(rig).getThemeComboBox();
    ASSERT_NE(themes, nullptr);
    ASSERT_GT(themes->getNumItems(), 1);
    themes->setSelectedItemIndex(1, juce::sendNotificationSync);
    DisplayRig::pump(300);
    store.setBool(B::preferDark, false, false);
    DisplayRig::pump(300);
    screenshot(rig, "journey-theme-changed");

    auto* picker = standardOf(rig).getColourPicker(0);
    ASSERT_NE(picker, nullptr);
    picker->triggerClick();
    ASSERT_TRUE(DisplayRig::pumpUntil([] { return openColourSelector() != nullptr; }, 5000));
    auto* selector = openColourSelector();
    DisplayRig::pump(300);
    displaycheck::writeScreenshot(*selector->getTopLevelComponent(), "journey-colour-picker");
    selector->setCurrentColour(juce::Colour(250, 20, 30), juce::sendNotificationSync);
    DisplayRig::pump(200);
    EXPECT_FLOAT_EQ(store.getFloat(F::sourceR), 250.0f) << "a drag in the picker sets the theme colour";

    rig.closeEditor();
    // The user drags in whatever picker is still there.
    if (auto* left = openColourSelector())
    {
        left->setCurrentColour(juce::Colour(10, 200, 30), juce::sendNotificationSync);
        left->setCurrentColour(juce::Colour(10, 20, 200), juce::sendNotification);
    }
    DisplayRig::pumpUntil([] { return openColourSelector() == nullptr; }, 10000);
    EXPECT_EQ(openColourSelector(), nullptr) << "the picker closes with its editor";
    EXPECT_FLOAT_EQ(store.getFloat(F::sourceR), 250.0f) << "no editor, no theme edit";
    rig.stopAudio();
}

// Counts the export's questions: a closed editor's click must not reach the export.
struct CountingExportUi : LoudnessExportUi
{
    juce::File chooseExportFile() override
    {
        ++questions;
        return {};
    }
    bool confirmBatchExport(LoudnessGlobals&) override
    {
        ++questions;
        return false;
    }
    int questions = 0;
};

// The export button's work runs after the click has been handled; when the host closes the
// editor before that, nothing is exported and nothing is reported.
TEST(EditorLifetime, AnExportClickedJustBeforeTheEditorCloses)
{
    TempFolder temp;
    const auto file = temp.file("take.wav");
    const auto frames = signals::framesOf(0.5, DisplayRig::sampleRate);
    ASSERT_TRUE(
        writeWav(file, DisplayRig::sampleRate, {std::vector<float>(frames, 0.1f), std::vector<float>(frames, 0.1f)}));
    DisplayRig rig;
    rig.openEditor();
    standardOf(rig).loadChosenAudioFiles(juce::StringArray(file.getFullPathName()));
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return stateOf(rig) == AudioFileState::ready; }, 60000));
    DisplayRig::pump(300);

    // The click itself (a triggered click would arrive as a message, after the editor has gone).
    standardOf(rig).getExportFileButton()->onClick();
    rig.closeEditor();
    CountingExportUi ui;
    rig.processor.setExportUi(&ui);
    DisplayRig::pump(300);
    rig.processor.setExportUi(nullptr);
    EXPECT_EQ(ui.questions, 0);
    EXPECT_EQ(rig.processor.getLastExportError(), "");
    EXPECT_EQ(stateOf(rig), AudioFileState::ready);
    rig.processor.closeAudioFile();
}

// "Check for updates ..." runs its fetch behind a modal box; the host closes the editor while the
// box is up (here: with the first message the box's loop hands out). The check ends without
// touching the closed editor's table, and the next editor shows its page as before.
TEST(EditorLifetime, AnUpdateCheckDuringWhichTheEditorCloses)
{
    DisplayRig rig;
    rig.openEditor();
    DisplayRig::pump(300);
    bool closedDuringCheck = false;
    juce::MessageManager::callAsync([&] {
        rig.closeEditor();
        closedDuringCheck = true;
    });
    standardOf(rig).checkForUpdates();
    EXPECT_TRUE(closedDuringCheck) << "the editor closed while the check's box was up";
    EXPECT_EQ(rig.getEditor(), nullptr);
    rig.openEditor();
    DisplayRig::pump(300);
    EXPECT_EQ(rig.processor.getNumOpenEditors(), 1);
}

// Opens and closes the editor from a timer, so that the toggles also run inside the progress
// window's modal loop of a load.
class EditorToggler : private juce::Timer
{
public:
    EditorToggler(DisplayRig& rigToUse, int togglesWanted) : rig(rigToUse), wanted(togglesWanted) { startTimer(15); }
    ~EditorToggler() override { stopTimer(); }
    bool done() const noexcept { return toggles >= wanted; }

private:
    void timerCallback() override
    {
        if (done())
            return stopTimer();
        // The dropped file's load starts from the editor's own message: not closed before it.
        if (stateOf(rig) == AudioFileState::none)
            return;
        if (rig.getEditor() != nullptr)
            rig.closeEditor();
        else
            rig.openEditor();
        ++toggles;
    }

    DisplayRig& rig;
    const int wanted;
    int toggles = 0;
};

// The host opens and closes the editor 50 times while its audio runs and a file loads.
TEST(EditorLifetime, OpenedAndClosedFiftyTimesWhileAudioRunsAndAFileLoads)
{
    TempFolder temp;
    const auto file = temp.file("long take.wav");
    const auto frames = signals::framesOf(20.0, 44100.0);
    ASSERT_TRUE(writeWav(file, 44100.0, {signals::pinkNoise(3u, frames, 0.3), signals::pinkNoise(4u, frames, 0.3)}));
    DisplayRig rig;
    rig.openEditor();
    rig.startAudio(true);
    const auto blocksBefore = rig.getBlocksProcessed();
    rig.getEditor()->filesDropped(juce::StringArray(file.getFullPathName()), 200, 200);
    {
        EditorToggler toggler(rig, 100);
        ASSERT_TRUE(
            DisplayRig::pumpUntil([&] { return toggler.done() && stateOf(rig) != AudioFileState::loading; }, 120000));
    }
    DisplayRig::pumpUntil([&] { return rig.getBlocksProcessed() > blocksBefore + 20; }, 10000);
    EXPECT_EQ(rig.processor.getNumOpenEditors(), rig.getEditor() != nullptr ? 1 : 0);
    EXPECT_GT(rig.getBlocksProcessed(), blocksBefore + 20) << "the audio went on";
    rig.openEditor();
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return stateOf(rig) == AudioFileState::ready; }, 60000));
    ASSERT_TRUE(testsupport::waitForFileRow(rig));
    EXPECT_TRUE(placed(standardOf(rig).getCloseFileButton()));
    screenshot(rig, "journey-after-fifty-editors");
    rig.stopAudio();
    rig.processor.closeAudioFile();
}
} // namespace
