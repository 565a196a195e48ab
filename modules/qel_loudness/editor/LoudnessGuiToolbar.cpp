// The main GUI's tab bars, toolbar buttons, settings boxes (preset, theme, bits per pixel, range
// presets, scale factors), preset stepping and the theme colour pickers. [message thread]

#include "qel_loudness/editor/LoudnessGuiStandard.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/params/PluginParamChoiceValues.h"
#include "qel_common/settings/PluginUiScale.h"
#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/editor/LoudnessChannelArrangementManager.h"
#include "qel_loudness/editor/LoudnessPresetBrowser.h"
#include "qel_loudness/editor/LoudnessPresetManager.h"
#include "qel_loudness/editor/LoudnessSnapshotDialogs.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/pages/LoudnessIconGlyph.h"
#include "qel_loudness/presets/LoudnessPresetStorage.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"
#include "qel_loudness/visualization/LoudnessVisualizationComponent.h"

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

void applyKey(PluginLookAndFeelManager* manager, juce::Component* component, int key)
{
    if (manager == nullptr || component == nullptr)
        return;
    auto& laf = manager->getLookAndFeel(key);
    manager->setLookAndFeel(component, &laf, key, laf.getChangeCounter());
}

void styleTabBar(juce::TabbedComponent& bar)
{
    bar.setColour(juce::TabbedComponent::backgroundColourId, juce::Colours::transparentBlack);
    bar.setOutline(0);
}

std::unique_ptr<juce::ComboBox> makeToolbarComboBox(juce::Component& parent, const juce::String& name,
                                                    const juce::String& emptyText, const juce::String& tooltip)
{
    auto box = std::make_unique<juce::ComboBox>(name);
    box->setScrollWheelEnabled(true);
    box->setEditableText(false);
    box->setJustificationType(juce::Justification::centredLeft);
    box->setTextWhenNothingSelected(emptyText);
    box->setTextWhenNoChoicesAvailable("(no choices)");
    box->setTooltip(tooltip);
    parent.addAndMakeVisible(*box);
    return box;
}

bool gateTabsShowComp(const PluginParams& store)
{
    return store.getInt(I::gateAttackMode) == GateModes::sync && store.getInt(I::gateReleaseMode) == GateModes::sync;
}

bool isStandaloneApp()
{
    return juce::JUCEApplicationBase::isStandaloneApp();
}
} // namespace

//==============================================================================
// Tab bars

LoudnessGuiStandard::TabBar::TabBar(LoudnessGuiStandard& owner, juce::TabbedButtonBar::Orientation orientation,
                                    Setter tabSetter)
    : juce::TabbedComponent(orientation), gui(owner), setter(tabSetter)
{
    styleTabBar(*this);
}

void LoudnessGuiStandard::TabBar::currentTabChanged(int newIndex, const juce::String&)
{
    if (newIndex != -1)
        (gui.*setter)(newIndex);
}

LoudnessGuiStandard::TabbedComponentMain::TabbedComponentMain(LoudnessGuiStandard& owner)
    : TabBar(owner, juce::TabbedButtonBar::TabsAtTop, &LoudnessGuiStandard::setMainTab)
{
    setTabBarDepth(27);
    // Adding the first tab to a bar without a selection selects it: "Spectrum" opens.
    setCurrentTabIndex(-1, false);
    for (const char* title : {"Spectrum", "Visualization", "Theme", "Settings", "Update", "About"})
        addTab(title, juce::Colours::transparentBlack, nullptr, false);
}

LoudnessGuiStandard::TabbedComponentLimiter::TabbedComponentLimiter(LoudnessGuiStandard& owner)
    : TabBar(owner, juce::TabbedButtonBar::TabsAtTop, &LoudnessGuiStandard::setLimiterTab)
{
    setTabBarDepth(24);
    for (const char* title : {"Integrated", "Short term", "Momentary", "RMS", "Peak", "True Peak"})
        addTab(title, juce::Colours::transparentBlack, nullptr, false);
    setCurrentTabIndex(5, true);
}

LoudnessGuiStandard::TabbedComponentGate::TabbedComponentGate(LoudnessGuiStandard& owner)
    : TabBar(owner, juce::TabbedButtonBar::TabsAtLeft, &LoudnessGuiStandard::setGateTab)
{
    setTabBarDepth(24);
    for (const char* title : {"gate", "comp"})
        addTab(title, juce::Colours::transparentBlack, nullptr, false);
}

LoudnessGuiStandard::TabbedComponentLeveler::TabbedComponentLeveler(LoudnessGuiStandard& owner)
    : TabBar(owner, juce::TabbedButtonBar::TabsAtLeft, &LoudnessGuiStandard::setLevelerTab)
{
    setTabBarDepth(32);
}

LoudnessGuiStandard::TabbedComponentLevelerBallistics::TabbedComponentLevelerBallistics(LoudnessGuiStandard& owner)
    : TabBar(owner, juce::TabbedButtonBar::TabsAtTop, &LoudnessGuiStandard::setBallisticsTab)
{
    setTabBarDepth(24);
}

std::vector<int> LoudnessGuiStandard::levelerPageIds(bool standalone)
{
    if (standalone)
        return {0, 1, 2, 4};
    return {0, 1, 2, 3, 4};
}

juce::String LoudnessGuiStandard::levelerPageName(int pageId)
{
    static const char* const names[] = {"TARGET", "ATTACK / RELEASE", "LOOK-AHEAD", "SIDECHAIN", "LOW-LEVEL"};
    return juce::isPositiveAndBelow(pageId, 5) ? names[pageId] : "";
}

int LoudnessGuiStandard::levelerTabForPage(int pageId, bool standalone)
{
    const auto ids = levelerPageIds(standalone);
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == pageId)
            return static_cast<int>(i);
    return -1;
}

int LoudnessGuiStandard::levelerPageForTab(int tabIndex, bool standalone)
{
    const auto ids = levelerPageIds(standalone);
    return juce::isPositiveAndBelow(tabIndex, static_cast<int>(ids.size())) ? ids[static_cast<size_t>(tabIndex)] : -1;
}

void LoudnessGuiStandard::createMainTabs()
{
    if (mainTabBar != nullptr)
        mainTabBar->clearTabs();
    mainTabBar = std::make_unique<TabbedComponentMain>(*this);
    mainTabBar->setBounds(0, 0, 800, 30);
    addChildComponent(*mainTabBar);
}

void LoudnessGuiStandard::createLimiterTabs()
{
    limiterTabBar = std::make_unique<TabbedComponentLimiter>(*this);
    limiterTabBar->setBounds(0, 0, 800, 30);
    addChildComponent(*limiterTabBar);
}

void LoudnessGuiStandard::createGateTabs()
{
    gateTabBar = std::make_unique<TabbedComponentGate>(*this);
    gateTabBar->setCurrentTabIndex(gateTabsShowComp(processor.getParams()) ? 1 : 0, false);
    addChildComponent(*gateTabBar);
}

void LoudnessGuiStandard::createLevelerTabs()
{
    const bool standalone = isStandaloneApp();
    const auto ids = levelerPageIds(standalone);
    // Read before the tabs go in: adding the first tab selects it and stores 0.
    const int remembered = juce::jlimit(0, static_cast<int>(ids.size()) - 1, levelerTab);
    levelerTabBar = std::make_unique<TabbedComponentLeveler>(*this);
    for (const int id : ids)
        levelerTabBar->addTab(levelerPageName(id), juce::Colours::transparentBlack, nullptr, false);
    levelerTab = remembered;
    levelerTabBar->setCurrentTabIndex(remembered, false);
    addChildComponent(*levelerTabBar);
}

void LoudnessGuiStandard::createBallisticsTabs()
{
    const int selected = gateTabsShowComp(processor.getParams()) ? 0 : 1;
    ballisticsTabBar = std::make_unique<TabbedComponentLevelerBallistics>(*this);
    for (const char* title : {"COMP", "GATE"})
        ballisticsTabBar->addTab(title, juce::Colours::transparentBlack, nullptr, false);
    ballisticsTabBar->setCurrentTabIndex(selected, false);
    addChildComponent(*ballisticsTabBar);
}

//==============================================================================
// Toolbar boxes

const LoudnessGuiStandard::RangePresetBoxInfo& LoudnessGuiStandard::rangePresetBoxInfo(int kind)
{
    static const RangePresetBoxInfo table[numRangePresetKinds] = {
        {"Source range combo box", "Source ranges ..", "Source range presets"},
        {"Target range combo box", "Target ranges ..", "Target range presets"},
        {"Visual range combo box", "Visual ranges ..", "Visual range presets"},
        {"Reference SPL combo box", "Reference SPL presets ..", "Reference SPL presets"},
        {"Target SPL combo box", "Target SPL presets ..", "Target SPL presets"},
    };
    return table[juce::jlimit(0, numRangePresetKinds - 1, kind)];
}

juce::ComboBox* LoudnessGuiStandard::getRangePresetComboBox(int kind) const
{
    return juce::isPositiveAndBelow(kind, numRangePresetKinds) ? rangePresetComboBoxes[static_cast<size_t>(kind)].get()
                                                               : nullptr;
}

juce::TextButton* LoudnessGuiStandard::getColourPicker(int key) const
{
    return juce::isPositiveAndBelow(key, 4) ? colourPickers[static_cast<size_t>(key)].get() : nullptr;
}

void LoudnessGuiStandard::createToolbarComboBoxes()
{
    presetComboBox = makeToolbarComboBox(*this, "Preset combo box", "Presets ...", "Parameter presets");
    presetComboBox->setVisible(false);
    themeComboBox = makeToolbarComboBox(*this, "Color scheme combo box", "Color schemes ...",
                                        "Theme presets (changes color scheme only)");
    bitsPerPixelComboBox = makeToolbarComboBox(*this, "Bits per pixel combo box", "Default Quality",
                                               "Rendering bits per pixel, saved with user scope");
    for (int kind = 0; kind < numRangePresetKinds; ++kind)
    {
        const auto& info = rangePresetBoxInfo(kind);
        rangePresetComboBoxes[static_cast<size_t>(kind)] =
            makeToolbarComboBox(*this, info.componentName, info.emptyText, info.emptyText);
    }
    uiScaleComboBox = makeToolbarComboBox(*this, "Scale factor combo box", "UI scale factor ...",
                                          "User interface scaling factor");
    axisScaleComboBox = makeToolbarComboBox(*this, "Scale factor axis combo box", "Axis scale factor ...",
                                            "Axis scaling factor");
    bitsPerPixelComboBox->addItem("8-Bit Int", 1);
    bitsPerPixelComboBox->addItem("16-Bit Float", 2);
    bitsPerPixelComboBox->addItem("32-Bit Float", 3);
    PluginUiScale::fillComboBox(*uiScaleComboBox, "UI Scaling");
    PluginUiScale::fillComboBox(*axisScaleComboBox, "Axis Scaling");
}

void LoudnessGuiStandard::deleteToolbarComboBoxes()
{
    presetComboBox.reset();
    themeComboBox.reset();
    bitsPerPixelComboBox.reset();
    for (auto& box : rangePresetComboBoxes)
        box.reset();
    uiScaleComboBox.reset();
    axisScaleComboBox.reset();
}

void LoudnessGuiStandard::createToolbarButtons()
{
    presetBrowserButton = getTextButton("Presets ...", "browser");
    presetManagerButton = getTextButton("<edit>", "preset");
    openFileButton = getTextButton("Open file ...", "");
    closeFileButton = getTextButton("Close file", "");
    playButton = getTextButton("<play>", "");
    stopButton = getTextButton("<stop>", "");
    exportFileButton = getTextButton("<export>", "");
    resetButton = getTextButton("Reset meters", "");
    analyzeAllButton = getIconButton("analyzeAll", "<layers_clear>", "");
    for (auto* button : {presetBrowserButton, presetManagerButton, openFileButton, closeFileButton, playButton,
                         stopButton, exportFileButton, resetButton, analyzeAllButton})
        addAndMakeVisible(button);
    playButton->setSize(0, 0);
    stopButton->setSize(0, 0);
    exportFileButton->setSize(0, 0);

    PluginProps::set(*presetBrowserButton, PluginProps::comboBoxLike, true);
    presetBrowserButton->setTooltip("Open preset browser");
    presetBrowserButton->setWantsKeyboardFocus(true);
    presetBrowserButton->setMouseClickGrabsKeyboardFocus(true);
    presetBrowserButton->removeKeyListener(this);
    presetBrowserButton->addKeyListener(this);
    presetManagerButton->setTooltip("Open Preset Manager");
    analyzeAllButton->setTooltip(PluginParams::getBoolDescription(B::analyzeAll));
}

void LoudnessGuiStandard::installToolbarActions()
{
    presetComboBox->onChange = [this] {
        presetSelectionPending = true;
        syncControls();
    };
    themeComboBox->onChange = [this] {
        themeSelectionPending = true;
        syncControls();
    };
    presetBrowserButton->onClick = [this] { showPresetBrowser(); };
    presetManagerButton->onClick = [this] { openPresetManager(); };
    analyzeAllButton->onClick = [this] { toggleAnalyzeAll(); };
    bitsPerPixelComboBox->onChange = [this] { setRenderBitsPerPixel(bitsPerPixelComboBox->getSelectedId()); };
    {
        auto& settings = LoudnessDisplaySettings::get();
        std::lock_guard lock(settings.mutex);
        const int bpp = settings.renderBPP;
        bitsPerPixelComboBox->setSelectedItemIndex(bpp == 16 ? 1 : bpp == 32 ? 2 : 0, juce::dontSendNotification);
    }
    static const char* const pickerKinds[] = {"source", "normal", "target", "output"};
    for (int key = 0; key < 4; ++key)
    {
        auto* picker = colourPickers[static_cast<size_t>(key)].get();
        picker->onClick = [this, picker, key] { editThemeColour(picker, key, pickerKinds[key]); };
        PluginProps::set(*picker, PluginProps::themed, true);
    }
    for (auto* button : {openFileButton, closeFileButton, resetButton, analyzeAllButton})
        PluginProps::set(*button, PluginProps::highlight, true);
}

void LoudnessGuiStandard::deleteToolbarButtons()
{
    if (presetBrowserButton != nullptr)
        presetBrowserButton->removeKeyListener(this);
    applyButton.reset();
    discardButton.reset();
    for (auto& picker : colourPickers)
        picker.reset();
    velocityToggle.reset();
    presetBrowserButton = presetManagerButton = openFileButton = closeFileButton = nullptr;
    playButton = stopButton = exportFileButton = resetButton = analyzeAllButton = nullptr;
}

void LoudnessGuiStandard::recolourToolbarButtons()
{
    if (lookAndFeelManager == nullptr)
        return;
    const auto normal = lookAndFeelManager->getColour(PluginLookAndFeelManager::normalKey);
    const auto source = lookAndFeelManager->getColour(PluginLookAndFeelManager::sourceKey);
    for (auto* button : {openFileButton, closeFileButton, playButton, stopButton, exportFileButton, analyzeAllButton})
    {
        if (button == nullptr)
            continue;
        button->setColour(juce::TextButton::buttonColourId, normal);
        button->setColour(juce::TextButton::buttonOnColourId, normal);
        button->setColour(juce::TextButton::textColourOffId, source);
        button->setColour(juce::TextButton::textColourOnId, source);
    }
}

//==============================================================================
// Range presets

void LoudnessGuiStandard::reloadGlobalPresetsComboboxes()
{
    auto& loudness = processor.getEngine();
    for (int kind = 0; kind < numRangePresetKinds; ++kind)
    {
        auto& box = *rangePresetComboBoxes[static_cast<size_t>(kind)];
        box.clear(juce::dontSendNotification);
        const int count = loudness.rangePresetCount(kind);
        for (int i = 0; i < count; ++i)
        {
            box.addItem(loudness.rangePresetEntry(kind, i)["name"].toString(), i + 1);
            box.setTooltip(rangePresetBoxInfo(kind).label);
        }
        const int match = loudness.findRangePresetIndex(kind);
        currentRangePresetIds[static_cast<size_t>(kind)] = match;
        if (box.getSelectedId() != match)
            box.setSelectedId(match, juce::dontSendNotification);
        box.onChange = [this, kind] {
            rangePresetSelectionPending[static_cast<size_t>(kind)] = true;
            syncControls();
        };
    }
}

void LoudnessGuiStandard::applyRangePreset(int kind)
{
    auto* box = getRangePresetComboBox(kind);
    if (box == nullptr)
        return;
    auto& loudness = processor.getEngine();
    const auto k = static_cast<size_t>(kind);
    if (rangePresetSelectionPending[k])
    {
        const int id = box->getSelectedId();
        const auto entry = juce::isPositiveAndBelow(id - 1, loudness.rangePresetCount(kind))
                               ? loudness.rangePresetEntry(kind, id - 1)
                               : juce::var();
        loudness.applyRangePreset(entry, kind);
        if (kind == sourceRangeKind)
            loudness.setBool(B::learnSource, false, false);
        else if (kind == targetRangeKind)
            loudness.setBool(B::learnTarget, false, false);
        currentRangePresetIds[k] = id;
        rangePresetSelectionPending[k] = false;
        requestRebuild();
        return;
    }
    const int match = loudness.findRangePresetIndex(kind);
    if (match != currentRangePresetIds[k])
    {
        currentRangePresetIds[k] = match;
        box->setSelectedId(match, juce::dontSendNotification);
    }
}

void LoudnessGuiStandard::setRenderBitsPerPixel(int itemId)
{
    {
        auto& settings = LoudnessDisplaySettings::get();
        std::lock_guard lock(settings.mutex);
        settings.renderBPP = itemId == 2 ? 16 : itemId == 3 ? 32 : 8;
    }
    refreshLayout();
}

//==============================================================================
// Presets and themes

void LoudnessGuiStandard::fillThemeComboBox()
{
    if (themeComboBox == nullptr)
        return;
    auto& loudness = processor.getEngine();
    themeComboBox->clear(juce::dontSendNotification);
    if (const auto* list = LoudnessPresetStorage::getEntries(loudness, 1).getArray())
        for (int i = 0; i < list->size(); ++i)
            themeComboBox->addItem((*list)[i]["name"].toString(), i + 1);
    const int match = loudness.LoudnessPresets<PresetType::theme>::findMatchingPreset();
    if (themeComboBox->getSelectedId() != match)
        themeComboBox->setSelectedId(match, juce::dontSendNotification);
}

void LoudnessGuiStandard::updatePresetCombo()
{
    if (presetComboBox == nullptr)
        return;
    auto& loudness = processor.getEngine();
    presetComboBox->clear(juce::dontSendNotification);
    if (const auto* list = LoudnessPresetStorage::getEntries(loudness, 0).getArray())
        for (int i = 0; i < list->size(); ++i)
        {
            const auto& entryName = (*list)[i]["name"];
            // The box takes no item without a text; the id stays the entry's position.
            if (entryName.isString() && entryName.toString().isNotEmpty())
                presetComboBox->addItem(entryName.toString(), i + 1);
        }
    const int match = loudness.LoudnessPresets<PresetType::preset>::findMatchingPreset();
    if (presetComboBox->getSelectedId() != match)
        presetComboBox->setSelectedId(match, juce::dontSendNotification);
    currentPresetId = presetComboBox->getSelectedId();
    updatePresetBrowserButton();
    if (presetBrowser != nullptr)
        presetBrowser->refreshItems();
}

void LoudnessGuiStandard::updatePresetBrowserButton()
{
    if (presetBrowserButton == nullptr || presetComboBox == nullptr)
        return;
    const int selected = presetComboBox->getSelectedId();
    const auto presetName =
        selected > 0 ? presetComboBox->getItemText(presetComboBox->indexOfItemId(selected)) : juce::String();
    presetBrowserButton->setButtonText(selected > 0 ? presetName : juce::String("Custom Settings"));
    presetBrowserButton->setTooltip(selected > 0 ? "Open preset browser: " + presetName
                                                 : juce::String("Open preset browser"));
    if (presetBrowser != nullptr && presetBrowser->isVisible())
        presetBrowser->selectItem(selected > 0 ? juce::String(selected) : juce::String());
}

void LoudnessGuiStandard::selectThemeByName(const juce::String& themeName)
{
    auto& loudness = processor.getEngine();
    loudness.LoudnessPresets<PresetType::theme>::loadPreset(findThemeByName(loudness, themeName), true);
}

void LoudnessGuiStandard::updatePresetComboBox(bool force)
{
    if (presetComboBox == nullptr)
        return;
    if (force)
    {
        presetSelectionPending = true;
        syncControls();
        return;
    }
    auto& loudness = processor.getEngine();
    if (presetSelectionPending)
    {
        const int id = presetComboBox->getSelectedId();
        if (id < 1)
        {
            presetSelectionPending = false;
            updatePresetBrowserButton();
            return;
        }
        // By name: the entry the user saw, even when the list moved under the box.
        const auto presetName = presetComboBox->getItemText(presetComboBox->indexOfItemId(id));
        juce::var entry;
        if (const auto* list = LoudnessPresetStorage::getEntries(loudness, 0).getArray())
            for (const auto& candidate : *list)
                if (candidate["name"].toString() == presetName)
                {
                    entry = candidate;
                    break;
                }
        loudness.LoudnessPresets<PresetType::preset>::resetBeforeLoad(entry);
        bool loadVisuals = false;
        {
            auto& settings = LoudnessDisplaySettings::get();
            std::lock_guard lock(settings.mutex);
            loadVisuals = settings.loadPresetVisuals;
        }
        if (loadVisuals)
            selectThemeByName(entry.hasProperty("themeNameHint") ? entry["themeNameHint"].toString() : juce::String());
        loudness.LoudnessPresets<PresetType::preset>::loadPreset(entry, true);
        currentPresetId = id;
        presetSelectionPending = false;
        processor.updateHostDisplay(juce::AudioProcessorListener::ChangeDetails().withProgramChanged(true));
        requestRebuild();
        updatePresetBrowserButton();
        return;
    }
    const int match = loudness.LoudnessPresets<PresetType::preset>::findMatchingPreset();
    if (match != currentPresetId)
    {
        currentPresetId = match;
        presetComboBox->setSelectedId(match, juce::dontSendNotification);
        updatePresetBrowserButton();
    }
}

void LoudnessGuiStandard::updateThemeComboBox(bool force)
{
    if (themeComboBox == nullptr)
        return;
    if (force)
    {
        themeSelectionPending = true;
        syncControls();
        return;
    }
    auto& loudness = processor.getEngine();
    if (themeSelectionPending)
    {
        const int id = themeComboBox->getSelectedId();
        selectThemeByName(themeComboBox->getItemText(themeComboBox->indexOfItemId(id)));
        currentThemeId = id;
        themeSelectionPending = false;
        requestRebuild();
        return;
    }
    const int match = loudness.LoudnessPresets<PresetType::theme>::findMatchingPreset();
    if (match != currentThemeId && !themeComboBox->isPopupActive())
    {
        currentThemeId = match;
        themeComboBox->setSelectedId(match, juce::dontSendNotification);
    }
}

void LoudnessGuiStandard::loadPresetById(int id)
{
    if (presetComboBox == nullptr)
        return;
    presetComboBox->setSelectedId(id, juce::dontSendNotification);
    presetSelectionPending = true;
    syncControls();
    updatePresetBrowserButton();
}

void LoudnessGuiStandard::selectPresetById(int id)
{
    if (presetComboBox != nullptr && id > 0 && id <= presetComboBox->getNumItems())
        loadPresetById(id);
}

void LoudnessGuiStandard::stepPreset(int step)
{
    if (presetComboBox == nullptr)
        return;
    const int n = presetComboBox->getNumItems();
    if (n == 0)
        return;
    // Steps go through the items (an entry without a name has none, so ids may have gaps).
    const int current = presetComboBox->getSelectedItemIndex();
    const int next = current < 0 ? (step < 0 ? n - 1 : 0) : ((current + step) % n + n) % n;
    loadPresetById(presetComboBox->getItemId(next));
}

void LoudnessGuiStandard::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (presetBrowserButton == nullptr || event.eventComponent != presetBrowserButton)
        return;
    const float delta = std::abs(wheel.deltaX) > std::abs(wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (delta == 0.0f)
        return;
    // Wheel up: the previous preset.
    stepPreset(delta > 0.0f ? -1 : 1);
}

bool LoudnessGuiStandard::keyPressed(const juce::KeyPress& key, juce::Component* origin)
{
    if (origin == nullptr || origin != presetBrowserButton)
        return false;
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    if (key.getKeyCode() == juce::KeyPress::upKey)
    {
        stepPreset(-1);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::downKey)
    {
        stepPreset(1);
        return true;
    }
    return false;
}

//==============================================================================
// Browser and manager windows

void LoudnessGuiStandard::createPresetBrowser()
{
    presetBrowser = std::make_unique<LoudnessPresetBrowser>(*this);
    addChildComponent(*presetBrowser);
    presetBrowser->toFront(false);
    presetBrowser->setVisible(false);
    applyKey(lookAndFeelManager, presetBrowser.get(), PluginLookAndFeelManager::normalKey);
}

void LoudnessGuiStandard::positionPresetBrowser()
{
    if (presetBrowser != nullptr && presetBrowserButton != nullptr)
        presetBrowser->placeBelow(presetBrowserButton->getBounds(), getWidth(), getHeight());
}

void LoudnessGuiStandard::showPresetBrowser()
{
    if (presetBrowser == nullptr)
        return;
    positionPresetBrowser();
    presetBrowser->showBrowser();
}

void LoudnessGuiStandard::openPresetManager()
{
    managerWindows[0].reset();
    managerWindows[0] = std::make_unique<LoudnessPresetManagerHolder>(processor, *this, 0);
}

void LoudnessGuiStandard::openThemeManager()
{
    managerWindows[1].reset();
    managerWindows[1] = std::make_unique<LoudnessPresetManagerHolder>(processor, *this, 1);
}

void LoudnessGuiStandard::closeManagerWindow(int mode)
{
    if (mode == 0 || mode == 1)
        managerWindows[static_cast<size_t>(mode)].reset();
}

LoudnessPresetManagerHolder* LoudnessGuiStandard::getManagerWindow(int mode) const noexcept
{
    return mode == 0 || mode == 1 ? managerWindows[static_cast<size_t>(mode)].get() : nullptr;
}

void LoudnessGuiStandard::openChannelArrangementWindow()
{
    channelArrangementWindow.reset();
    channelArrangementWindow = std::make_unique<LoudnessChannelArrangementManagerHolder>(
        engine, lookAndFeelManager, [this] { closeChannelArrangementWindow(); });
}

void LoudnessGuiStandard::closeChannelArrangementWindow()
{
    channelArrangementWindow.reset();
}

LoudnessChannelArrangementManagerHolder* LoudnessGuiStandard::getChannelArrangementWindow() const noexcept
{
    return channelArrangementWindow.get();
}

//==============================================================================
// Theme colours

void LoudnessGuiStandard::editThemeColour(juce::Button* button, int key, const juce::String& colourName)
{
    if (button == nullptr || lookAndFeelManager == nullptr)
        return;
    auto& loudness = processor.getEngine();
    // After the dark-mode question the page may have been rebuilt: the button may be gone.
    auto open = [this, anchor = juce::Component::SafePointer<juce::Button>(button), key, colourName] {
        if (lookAndFeelManager == nullptr || anchor == nullptr)
            return;
        closeColourPicker();
        auto selector = std::make_unique<juce::ColourSelector>(juce::ColourSelector::showColourAtTop
                                                                   | juce::ColourSelector::editableColour
                                                                   | juce::ColourSelector::showSliders
                                                                   | juce::ColourSelector::showColourspace,
                                                               4, 7);
        selector->setName(colourName);
        selector->setCurrentColour(lookAndFeelManager->getBaseColour(key), juce::sendNotification);
        selector->addChangeListener(this);
        selector->setColour(juce::ColourSelector::backgroundColourId, juce::Colours::transparentBlack);
        selector->setSize(300, 400);
        colourSelector = selector.get();
        colourCallOut = &juce::CallOutBox::launchAsynchronously(std::move(selector), anchor->getScreenBounds(), nullptr);
    };
    if (!loudness.getBool(B::preferDark))
    {
        open();
        return;
    }
    juce::Component::SafePointer<LoudnessGuiStandard> self(this);
    auto* warning = new juce::AlertWindow("Dark mode warning",
                                          "Dark mode must be disabled in order to create custom themes. Press Ok to "
                                          "disable dark mode (while retaining the current dark colors), or press "
                                          "Cancel to keep dark mode enabled.",
                                          juce::MessageBoxIconType::WarningIcon);
    warning->addButton("Ok", 1, juce::KeyPress(juce::KeyPress::returnKey));
    warning->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    applyKey(lookAndFeelManager, warning, key);
    warning->enterModalState(true, juce::ModalCallbackFunction::create([self, open](int result) {
                                 if (self == nullptr || result != 1 || self->lookAndFeelManager == nullptr)
                                     return;
                                 auto& store = self->processor.getEngine();
                                 self->lookAndFeelManager->retainCurrentColours(store);
                                 store.setBool(B::preferDark, false, false);
                                 open();
                             }),
                             true);
}

void LoudnessGuiStandard::writeThemeColour(const juce::String& colourName, juce::Colour colour)
{
    static const char* const names[] = {"source", "normal", "target", "output"};
    for (int kind = 0; kind < 4; ++kind)
    {
        if (colourName != names[kind])
            continue;
        auto& store = processor.getEngine();
        const int first = F::sourceR + 3 * kind;
        store.setFloat(first, static_cast<float>(colour.getRed()), false);
        store.setFloat(first + 1, static_cast<float>(colour.getGreen()), false);
        store.setFloat(first + 2, static_cast<float>(colour.getBlue()), false);
        return;
    }
}

void LoudnessGuiStandard::closeColourPicker()
{
    if (auto* selector = dynamic_cast<juce::ColourSelector*>(colourSelector.getComponent()))
        selector->removeChangeListener(this);
    // Dismissed by a posted message: the box and its selector go shortly after.
    if (colourCallOut != nullptr)
        colourCallOut->dismiss();
    colourSelector = nullptr;
    colourCallOut = nullptr;
}

void LoudnessGuiStandard::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (auto* selector = dynamic_cast<juce::ColourSelector*>(source))
        writeThemeColour(selector->getName(), selector->getCurrentColour());
}

//==============================================================================
// Snapshots

void LoudnessGuiStandard::importSnapshot(int measurementType)
{
    if (snapshotDialogs == nullptr)
        snapshotDialogs = std::make_unique<LoudnessSnapshotDialogs>(processor.getEngine());
    snapshotDialogs->importSnapshot(static_cast<MeasurementType>(measurementType), nullptr);
}

void LoudnessGuiStandard::exportSnapshot(int measurementType)
{
    if (snapshotDialogs == nullptr)
        snapshotDialogs = std::make_unique<LoudnessSnapshotDialogs>(processor.getEngine());
    snapshotDialogs->exportSnapshot(static_cast<MeasurementType>(measurementType), nullptr);
}

juce::Rectangle<int> LoudnessGuiStandard::viewAreaForHitTest(juce::Rectangle<float> viewArea)
{
    const int left = juce::roundToInt(viewArea.getX());
    const int top = juce::roundToInt(viewArea.getY());
    const int right = juce::roundToInt(viewArea.getRight());
    const int bottom = juce::roundToInt(viewArea.getBottom());
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

void LoudnessGuiStandard::mouseDown(const juce::MouseEvent& event)
{
    if (visualization == nullptr || !event.mods.isRightButtonDown())
        return;
    auto* source = event.eventComponent;
    if (source != visualization.get() && (source == nullptr || source->getParentComponent() != visualization.get()))
        return;
    const auto position = event.getPosition();
    if (viewAreaForHitTest(visualization->getViewArea()).contains(position))
        triggerVisualizerPopupMenu(nullptr);
}
