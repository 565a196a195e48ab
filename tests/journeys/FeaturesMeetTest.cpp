// Where two features meet, through the real editor and processor while a processing thread
// delivers audio as a host would: a batch exported with "Delay Compensation" off, a host state
// restored with a file loaded, batches refused before they start, a preset picked with a
// double-click in the preset browser. Screenshots go to build/screenshots; the checks are numbers.
#include "journeys/JourneySupport.h"

#include "qel_loudness/editor/LoudnessAudioFileExportDialog.h"
#include "qel_loudness/editor/LoudnessFileTransport.h"
#include "qel_loudness/editor/LoudnessPresetBrowser.h"
#include "support/Signals.h"

#include <cmath>

namespace
{
using namespace journeys;
using B = PluginParamBool;
using F = PluginParamFloat;
using I = PluginParamInt;

std::vector<juce::AlertWindow*> alertsOnDesktop()
{
    std::vector<juce::AlertWindow*> alerts;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i));
            alert != nullptr && alert->isVisible())
            alerts.push_back(alert);
    return alerts;
}

// The export button with the batch dialog answered: `folder` and `pattern`, then OK.
void exportBatchFromTheDialog(DisplayRig& rig, const juce::File& folder, const juce::String& pattern)
{
    whenReady([] { return findOnDesktop<LoudnessAudioFileExportDialog>() != nullptr; },
              [folder, pattern] {
                  auto* dialog = findOnDesktop<LoudnessAudioFileExportDialog>();
                  dialog->directoryEditor.setText(folder.getFullPathName());
                  dialog->patternEditor.setText(pattern);
                  dialog->okButton.triggerClick();
              });
    standardOf(rig).getExportFileButton()->triggerClick();
}

// Loads the files from the editor as "Open file ..." hands them on.
bool loadFromTheEditor(DisplayRig& rig, const juce::StringArray& paths)
{
    standardOf(rig).loadChosenAudioFiles(paths);
    return DisplayRig::pumpUntil([&] { return stateOf(rig) == AudioFileState::ready; }, 60000)
           && testsupport::waitForFileRow(rig);
}

std::vector<float> noiseOf(std::uint32_t seed, int frames)
{
    return signals::noise(seed, static_cast<std::size_t>(frames), 0.3);
}

// The user switches "Delay Compensation" off with two files loaded and exports them as a batch:
// each written file is its input sample for sample, from its first frame to its last, and the
// player's length is the file's own, with no hop of silence after it.
TEST(Journey, ABatchExportedWithDelayCompensationOffIsItsInputFromTheFirstFrame)
{
    TempFolder temp;
    const auto outputs = temp.file("exports");
    constexpr int frames = 12000;
    juce::StringArray paths;
    for (std::uint32_t n = 1; n <= 2; ++n)
    {
        const auto file = temp.file("take " + juce::String(n) + ".wav");
        ASSERT_TRUE(writeWav(file, DisplayRig::sampleRate, {noiseOf(n, frames), noiseOf(10u + n, frames)}));
        paths.add(file.getFullPathName());
    }
    DisplayRig rig;
    rig.openEditor();
    rig.startAudio(true);
    ASSERT_TRUE(loadFromTheEditor(rig, paths));
    auto& engine = rig.processor.getEngine();
    ASSERT_GT(engine.getLatencySamples(), 0);
    engine.setBool(B::delayCompensation, false, false);
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return engine.getAppliedDelaySamples() == 0; }, 5000));
    EXPECT_EQ(rig.processor.getPlaybackState().getTotalLength(), frames) << "no hop of silence after the file";

    exportBatchFromTheDialog(rig, outputs, "%filename%-optimized");
    auto& exported = rig.processor.getAudioFile().getExportedFiles();
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return exported.size() == 2; }, 60000))
        << rig.processor.getLastExportError();
    for (const auto& path : paths)
    {
        const auto input = readWav(juce::File(path));
        const auto output = readWav(
            outputs.getChildFile(juce::File(path).getFileNameWithoutExtension() + "-optimized.wav"));
        ASSERT_EQ(output.getNumChannels(), 2) << path;
        ASSERT_EQ(output.getNumSamples(), frames) << path;
        int differing = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                differing += output.getSample(c, i) != input.getSample(c, i) ? 1 : 0;
        EXPECT_EQ(differing, 0) << path;
    }
    screenshot(rig, "journey-batch-delay-compensation-off");
    rig.stopAudio();
}

// A host restores a saved state (the project reopened) while a file plays: the file closes as
// after a reset, the editor's file row goes, the engine measures the host's input at the host's
// rate again, and the restored parameters stand, also after the user's next steps.
TEST(Journey, AHostStateRestoredWhileAFilePlaysEndsTheFileAndKeepsTheRestoredParameters)
{
    TempFolder temp;
    const auto file = temp.file("mono take.wav");
    // Ten seconds: still playing when the state comes, however long a step of the message loop
    // takes on a slow machine.
    ASSERT_TRUE(writeWav(file, 44100.0, {noiseOf(3u, 441000)}));
    DisplayRig rig;
    auto& engine = rig.processor.getEngine();
    engine.setBool(B::histogramHold, true, false);
    engine.setBool(B::liveMonitoring, false, false);
    engine.setFloat(F::loudnessMin, -84.0f, false);
    juce::MemoryBlock saved;
    rig.processor.getStateInformation(saved);
    engine.setBool(B::histogramHold, false, false);
    engine.setBool(B::liveMonitoring, true, false);
    engine.setFloat(F::loudnessMin, -60.0f, false);

    rig.openEditor();
    rig.startAudio(true);
    ASSERT_TRUE(loadFromTheEditor(rig, juce::StringArray(file.getFullPathName())));
    standardOf(rig).getPlayButton()->triggerClick();
    ASSERT_TRUE(
        DisplayRig::pumpUntil([&] { return rig.processor.getPlaybackState().getCurrentPosition() > 4410; }, 10000));
    ASSERT_EQ(engine.getSampleRate(), 44100.0f);

    rig.processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    DisplayRig::pumpUntil([&] { return !placed(standardOf(rig).getCloseFileButton()); }, 10000);
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return testsupport::isSettled(*rig.getEditor()); }, 10000));
    EXPECT_EQ(stateOf(rig), AudioFileState::none);
    EXPECT_FALSE(placed(standardOf(rig).getCloseFileButton())) << "the file row is gone with the file";
    EXPECT_EQ(engine.getSampleRate(), static_cast<float>(DisplayRig::sampleRate));
    EXPECT_EQ(engine.getPreparedInputCount(), 2);
    const auto expectRestored = [&](const char* when) {
        EXPECT_TRUE(engine.getBool(B::histogramHold)) << when;
        EXPECT_FALSE(engine.getBool(B::liveMonitoring)) << when;
        EXPECT_FLOAT_EQ(engine.getFloat(F::loudnessMin), -84.0f) << when;
    };
    expectRestored("after the restore");
    // The editor's next close of a file finds none: nothing writes the file's values back.
    rig.processor.closeAudioFile();
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return testsupport::isSettled(*rig.getEditor()); }, 10000));
    expectRestored("after a later close");
    screenshot(rig, "journey-state-restored-with-a-file");
    rig.stopAudio();
}

// What a refused batch must leave: one alert naming the reason, dismissed with one click; no file
// written; the same files loaded, the file row naming the same file, the same preset and display.
void expectOneAlertAndNothingChanged(DisplayRig& rig, const juce::File& outputs, const juce::StringArray& loaded,
                                     const juce::StringArray& named, const juce::String& screenshotName)
{
    ASSERT_TRUE(DisplayRig::pumpUntil([] { return !alertsOnDesktop().empty(); }, 20000)) << "no alert";
    DisplayRig::pump(500);
    auto alerts = alertsOnDesktop();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->getName(), "Export audio file");
    // The alert tells the processor's reason.
    const auto message = rig.processor.getLastExportError();
    for (const auto& text : named)
        EXPECT_TRUE(message.contains(text)) << message << " does not name " << text;
    displaycheck::writeScreenshot(*alerts[0], screenshotName);
    alerts[0]->triggerButtonClick("OK");
    DisplayRig::pumpUntil([] { return alertsOnDesktop().empty(); }, 10000);
    EXPECT_TRUE(alertsOnDesktop().empty()) << "one click dismisses the alert";

    EXPECT_TRUE(outputs.findChildFiles(juce::File::findFiles, true, "*").isEmpty());
    EXPECT_EQ(stateOf(rig), AudioFileState::ready);
    EXPECT_EQ(rig.processor.getAudioFile().paths, loaded);
    EXPECT_EQ(standardOf(rig).getFileTransport()->getShownName(), LoudnessFileTransport::nameText(loaded));
}

// Two files whose outputs would carry one name ("take.wav" and "take.flac"): the batch is refused
// before it writes anything, and the refusal names both inputs and the output.
TEST(Journey, ABatchWhoseFilesMapToOneNameIsRefusedBeforeItWrites)
{
    TempFolder temp;
    const auto outputs = temp.file("exports");
    outputs.createDirectory();
    const auto wav = temp.file("take.wav");
    const auto flac = temp.file("take.flac");
    ASSERT_TRUE(writeWav(wav, DisplayRig::sampleRate, {noiseOf(1u, 4800), noiseOf(2u, 4800)}));
    ASSERT_TRUE(audiofilefixtures::writeAudio(flac, audiofilefixtures::Format::flac24, DisplayRig::sampleRate,
                                              {noiseOf(3u, 4800), noiseOf(4u, 4800)}));
    const juce::StringArray paths{wav.getFullPathName(), flac.getFullPathName()};
    DisplayRig rig;
    rig.openEditor();
    rig.startAudio(true);
    ASSERT_TRUE(loadFromTheEditor(rig, paths));
    const auto loaded = rig.processor.getAudioFile().paths;
    const int program = rig.processor.getCurrentProgram();

    exportBatchFromTheDialog(rig, outputs, "%filename%-optimized");
    expectOneAlertAndNothingChanged(rig, outputs, loaded, {"take.wav", "take.flac", "take-optimized.wav"},
                                    "journey-batch-one-name-refused");
    EXPECT_EQ(rig.processor.getCurrentProgram(), program);
    rig.stopAudio();
}

// A batch into the inputs' own folder under their own names would overwrite what is loaded: the
// refusal is one alert, and the files, the preset and the display stay as they were.
TEST(Journey, ARefusedBatchKeepsTheLoadedFilesThePresetAndTheDisplay)
{
    TempFolder temp;
    const auto inputs = temp.file("takes");
    inputs.createDirectory();
    juce::StringArray paths;
    for (std::uint32_t n = 1; n <= 3; ++n)
    {
        const auto file = inputs.getChildFile("take " + juce::String(n) + ".wav");
        ASSERT_TRUE(writeWav(file, DisplayRig::sampleRate, {noiseOf(n, 4800), noiseOf(20u + n, 4800)}));
        paths.add(file.getFullPathName());
    }
    DisplayRig rig;
    rig.openEditor();
    rig.startAudio(true);
    ASSERT_TRUE(loadFromTheEditor(rig, paths));
    auto& engine = rig.processor.getEngine();
    const auto loaded = rig.processor.getAudioFile().paths;
    const int program = rig.processor.getCurrentProgram();
    const bool hold = engine.getBool(B::histogramHold);
    const bool live = engine.getBool(B::liveMonitoring);
    const int raster = engine.getInt(I::rasterType);
    std::vector<juce::MemoryBlock> before(3);
    for (int i = 0; i < 3; ++i)
        juce::File(paths[i]).loadFileAsData(before[static_cast<std::size_t>(i)]);

    exportBatchFromTheDialog(rig, inputs, "%filename%");
    const auto empty = temp.file("nothing written here");
    expectOneAlertAndNothingChanged(rig, empty, loaded, {"overwrite", "take"}, "journey-batch-overwrite-refused");
    for (int i = 0; i < 3; ++i)
    {
        juce::MemoryBlock now;
        juce::File(paths[i]).loadFileAsData(now);
        EXPECT_EQ(now, before[static_cast<std::size_t>(i)]) << paths[i];
    }
    EXPECT_EQ(rig.processor.getCurrentProgram(), program);
    EXPECT_EQ(engine.getBool(B::histogramHold), hold);
    EXPECT_EQ(engine.getBool(B::liveMonitoring), live);
    EXPECT_EQ(engine.getInt(I::rasterType), raster);
    rig.stopAudio();
}

// A press and release of the left button where the real mouse would, through the editor's peer,
// so that the toolkit counts the clicks as it does for a user.
void click(juce::Component& editor, juce::Point<int> position)
{
    auto* peer = editor.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto at = peer->globalToLocal(editor.localPointToGlobal(position).toFloat());
    const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    const auto send = [&](juce::ModifierKeys keys) {
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, keys,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               juce::Time::currentTimeMillis());
    };
    send(juce::ModifierKeys());
    send(left);
    send(juce::ModifierKeys());
}

// What fill-window mode takes away: the tabs, the preset box and the file row under the display
// (with no file loaded, its "Open file ..." button).
void expectTheWindowIsNotFilled(DisplayRig& rig)
{
    auto& standard = standardOf(rig);
    EXPECT_FALSE(standard.isVisualizationMaximised()) << "the second click reached the display";
    EXPECT_TRUE(placed(standard.getMainTabBar())) << "the tabs";
    EXPECT_TRUE(placed(standard.getPresetBrowserButton())) << "the preset box";
    EXPECT_TRUE(placed(standard.getOpenFileButton())) << "the file row";
}

// A double-click on a row of the preset browser, opened from the preset box, loads that preset
// with its first click and closes the browser; the second click does not reach the display under
// it, which would take the two as its own double-click and fill the window.
TEST(Journey, ADoubleClickInThePresetBrowserLoadsThePresetAndLeavesTheDisplayAsItWas)
{
    DisplayRig rig;
    rig.openEditor();
    rig.startAudio(true);
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return testsupport::isSettled(*rig.getEditor()); }, 10000));
    auto& standard = standardOf(rig);
    auto& editor = *rig.getEditor();
    expectTheWindowIsNotFilled(rig);
    auto* presetBox = standard.getPresetBrowserButton();
    ASSERT_TRUE(placed(presetBox));

    click(editor, editor.getLocalPoint(presetBox, presetBox->getLocalBounds().getCentre()));
    ASSERT_TRUE(DisplayRig::pumpUntil(
        [&] { return standard.getPresetBrowser() != nullptr && standard.getPresetBrowser()->isVisible(); }, 10000))
        << "the preset box opens the browser";
    auto* browser = standard.getPresetBrowser();
    // Past a double-click's time, so that the press on the row starts a click count of its own.
    DisplayRig::pump(juce::MouseEvent::getDoubleClickTimeout() + 100);
    auto& list = browser->getItemList();
    ASSERT_GT(list.getModel()->getNumRows(), 2);
    const int row = 2;
    const auto* item = browser->itemForRow(row);
    ASSERT_NE(item, nullptr);
    const int wanted = item->id.getIntValue();
    const auto name = item->title;
    ASSERT_NE(standard.getPresetComboBox()->getSelectedId(), wanted);
    // The row's middle, where the display lies under the browser.
    const auto position = editor.getLocalPoint(&list, list.getRowPosition(row, true).getCentre());
    ASSERT_TRUE(rig.visualization().getScreenBounds().contains(editor.localPointToGlobal(position)))
        << "the row lies over the display";
    screenshot(rig, "journey-preset-browser-open");

    click(editor, position);
    // A user's pause between the two presses, in which the loaded preset lays the page out again.
    DisplayRig::pump(juce::MouseEvent::getDoubleClickTimeout() / 2);
    click(editor, position);
    DisplayRig::pumpUntil(
        [&] {
            return !browser->isVisible() && standard.getPresetComboBox()->getSelectedId() == wanted
                   && testsupport::isSettled(editor);
        },
        10000);
    EXPECT_FALSE(browser->isVisible()) << "the browser closes";
    EXPECT_EQ(standard.getPresetComboBox()->getSelectedId(), wanted) << "the preset is loaded";
    EXPECT_EQ(presetBox->getButtonText(), name) << "the preset box names the loaded preset";
    expectTheWindowIsNotFilled(rig);
    screenshot(rig, "journey-preset-double-clicked");

    // The display's own double-click still fills the window once the browser's click has passed.
    DisplayRig::pump(juce::MouseEvent::getDoubleClickTimeout() + 100);
    click(editor, position);
    click(editor, position);
    DisplayRig::pumpUntil([&] { return standard.isVisualizationMaximised(); }, 10000);
    EXPECT_TRUE(standard.isVisualizationMaximised());
    rig.stopAudio();
}
} // namespace
