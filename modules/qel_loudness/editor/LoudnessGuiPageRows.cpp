// The main GUI's side of the page rows: it makes the rows object with the controls its toolbar
// owns, installs their actions, and keeps the Update page's table. [message thread]

#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/editor/LoudnessGuiStandard.h"
#include "qel_loudness/editor/LoudnessUpdateChecker.h"
#include "qel_loudness/editor/LoudnessUpdateTable.h"
#include "qel_loudness/pages/LoudnessPageRows.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

namespace
{
LoudnessHostKind hostKindOf(const juce::AudioProcessor& processor)
{
    const auto type = processor.wrapperType;
    if (type == juce::AudioProcessor::wrapperType_VST || type == juce::AudioProcessor::wrapperType_VST3)
        return LoudnessHostKind::pluginFormat;
    if (type == juce::AudioProcessor::wrapperType_Standalone)
        return LoudnessHostKind::standalone;
    return juce::JUCEApplicationBase::isStandaloneApp() ? LoudnessHostKind::standalone : LoudnessHostKind::other;
}
} // namespace

void LoudnessGuiStandard::createPageRows()
{
    pageRows.reset();
    pageRows = std::make_unique<LoudnessPageRows>(*this, components, processor.getEngine(), hostKindOf(processor));
    LoudnessPageControls owned;
    owned.presetBrowserButton = presetBrowserButton;
    owned.presetManagerButton = presetManagerButton;
    owned.themeComboBox = getThemeComboBox();
    owned.bitsPerPixelComboBox = getBitsPerPixelComboBox();
    owned.uiScaleComboBox = getUiScaleComboBox();
    owned.axisScaleComboBox = getAxisScaleComboBox();
    owned.velocityToggle = velocityToggle.get();
    owned.applyButton = getApplyButton();
    owned.discardButton = getDiscardButton();
    owned.visualRangeComboBox = getRangePresetComboBox(RangePresetKinds::visual);
    owned.loudnessRangeSlider = ranges.getSlider(LoudnessGuiRanges::loudness);
    for (int key = 0; key < 4; ++key)
        owned.colourPickers[static_cast<size_t>(key)] = getColourPicker(key);
    pageRows->setControls(owned);
    // A loaded file re-prepares the engine for its own channels while the channel arrangement
    // keeps following the host's bus: the channel box names the file's speakers then. The layout
    // is read only once the file is ready, after its loader wrote it.
    pageRows->setMeasuredLayout([this]() -> std::optional<juce::AudioChannelSet> {
        const auto& file = processor.getAudioFile();
        if (!file.isFileLoaded())
            return std::nullopt;
        return file.layout;
    });
    pageRows->setupPageTheme([this] { openThemeManager(); });
    pageRows->setupPageSettings(processor.getEngine(), [this](bool newUiScale) {
        if (editor == nullptr)
            return;
        // A new UI scale returns the window to its default size; the axis scale keeps the size.
        if (newUiScale)
            editor->setEditorSize(-1, -1);
        else
            editor->setEditorSize(editor->getWidth(), editor->getHeight());
    });

    if (updateTableModel == nullptr)
        updateTableModel = std::make_unique<LoudnessUpdateTableModel>(lookAndFeelManager);
    addChildComponent(
        setUpdateTable(std::make_unique<LoudnessUpdateTable>(*this, *updateTableModel, lookAndFeelManager)));
}

void LoudnessGuiStandard::checkForUpdates()
{
    if (updateTableModel == nullptr)
        return;
    // The check's progress box runs a modal loop, in which the host may close the editor: the
    // rows go into the table only when this GUI is still there.
    const juce::Component::SafePointer<LoudnessGuiStandard> self(this);
    LoudnessUpdateChecker checker(&processor.getEngine(), lookAndFeelManager);
    auto rows = checker.run();
    if (self == nullptr)
        return;
    updateTableModel->setRows(std::move(rows));
    if (auto* table = getUpdateTable())
        table->updateContent();
}

LoudnessUpdateTable* LoudnessGuiStandard::getUpdateTable() const noexcept
{
    return static_cast<LoudnessUpdateTable*>(LoudnessGuiTab::getUpdateTable());
}

juce::TableListBoxModel* LoudnessGuiStandard::getUpdateRowsModel() noexcept
{
    return updateTableModel.get();
}
