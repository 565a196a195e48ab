#include "qel_loudness/editor/LoudnessGuiStandard.h"

#include "qel_common/cli/PluginRunMode.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/editor/LoudnessChannelArrangementManager.h"
#include "qel_loudness/editor/LoudnessFileCheckWindow.h"
#include "qel_loudness/editor/LoudnessFileTransport.h"
#include "qel_loudness/editor/LoudnessPresetBrowser.h"
#include "qel_loudness/editor/LoudnessPresetManager.h"
#include "qel_loudness/editor/LoudnessSnapshotDialogs.h"
#include "qel_loudness/editor/LoudnessSliderRange.h"
#include "qel_loudness/editor/LoudnessUpdateTable.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/pages/LoudnessFeatureRows.h"
#include "qel_loudness/pages/LoudnessPageRows.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"
#include "qel_loudness/visualization/LoudnessVisualizationComponent.h"

#include <cmath>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

// The component ID the visualization carries; a layout refresh never parks it.
const juce::String visualizationId{"LoudnessVisualizationComponent"};

void applyKey(PluginLookAndFeelManager* manager, juce::Component* component, int key)
{
    if (manager == nullptr || component == nullptr)
        return;
    auto& laf = manager->getLookAndFeel(key);
    manager->setLookAndFeel(component, &laf, key, laf.getChangeCounter());
}

// Bools after whose change the page is built again (the page layouts read them).
bool boolAsksForRebuild(int index)
{
    switch (index)
    {
        case B::delayCompensation:
        case B::miniMode:
        case B::showThresholds:
        case B::showStats:
        case B::showAxis:
        case B::showAltAxis:
        case B::showPeakMeter:
        case B::learnSource:
        case B::learnTarget:
        case B::hostBPM:
        case B::applyGain:
        case B::thresholdLink:
        case B::playCalibrationSignal:
        case B::showHistoryPeak:
        case B::showSpectrumPeak:
        case B::showCompanion: return true;
        default: return index >= B::timingLowLatency && index <= B::enableIntegrated;
    }
}

bool isEqEnableBool(int index)
{
    return index == B::eqUtilLpEnabled || index == B::eqUtilHpEnabled
           || (index >= B::eqBand1Enabled && index <= B::eqBand8Enabled);
}

void enableIf(juce::Component* component, bool enabled)
{
    if (component != nullptr)
        component->setEnabled(enabled);
}
} // namespace

LoudnessGuiTab* asGuiTab(LoudnessGuiStandard* standard)
{
    return standard;
}

LoudnessGuiStandard::LoudnessGuiStandard(LoudnessAudioProcessor& owningProcessor)
    : processor(owningProcessor), components(owningProcessor, *this), ranges(owningProcessor, *this)
{
}

LoudnessGuiStandard::~LoudnessGuiStandard()
{
    // The update table shows this object's rows through this object: it goes while both are whole.
    setUpdateTable(nullptr);
    closeColourPicker();
    leaveEngine();
    // The tab bars' selection hooks call back into this object: they go while it is whole.
    for (juce::TabbedComponent* bar : {static_cast<juce::TabbedComponent*>(mainTabBar.get()),
                                       static_cast<juce::TabbedComponent*>(limiterTabBar.get()),
                                       static_cast<juce::TabbedComponent*>(gateTabBar.get()),
                                       static_cast<juce::TabbedComponent*>(levelerTabBar.get()),
                                       static_cast<juce::TabbedComponent*>(ballisticsTabBar.get())})
        if (bar != nullptr)
            bar->clearTabs();
    mainTabBar.reset();
    limiterTabBar.reset();
    gateTabBar.reset();
    levelerTabBar.reset();
    ballisticsTabBar.reset();
    presetBrowser.reset();
    deleteToolbarComboBoxes();
    deleteToolbarButtons();
    visualization.reset();
    managerWindows[0].reset();
    managerWindows[1].reset();
    channelArrangementWindow.reset();
    snapshotDialogs.reset();
    fileCheckWindow.reset();
    tooltipWindow.reset();
}

//==============================================================================
// Interface observer

void LoudnessGuiStandard::joinEngine()
{
    if (engine == nullptr || listeningTo != nullptr)
        return;
    listeningTo = engine;
    listeningTo->PluginParams::addListener(this);
    listeningTo->addLoudnessListener(this);
}

void LoudnessGuiStandard::leaveEngine()
{
    if (listeningTo == nullptr)
        return;
    // The write locks wait for hooks that run on other threads right now.
    listeningTo->PluginParams::removeListener(this);
    listeningTo->removeLoudnessListener(this);
    listeningTo = nullptr;
}

void LoudnessGuiStandard::interfacesChanging()
{
    leaveEngine();
}

void LoudnessGuiStandard::interfacesChanged()
{
    joinEngine();
}

void LoudnessGuiStandard::createSettingsButtons()
{
    auto& settings = LoudnessDisplaySettings::get();
    std::lock_guard lock(settings.mutex);
    applyButton = std::make_unique<juce::TextButton>("Settings apply");
    applyButton->setButtonText("Apply");
    applyButton->setTooltip("Apply settings changes");
    discardButton = std::make_unique<juce::TextButton>("Settings discard");
    discardButton->setButtonText("Discard");
    discardButton->setTooltip("Discard settings changes");
    for (auto* button : {applyButton.get(), discardButton.get()})
    {
        button->setEnabled(false);
        addChildComponent(button);
    }
    static const char* const pickerNames[] = {"m_sourceColorPicker", "m_normalColorPicker", "m_targetColorPicker",
                                              "m_outputColorPicker"};
    static const char* const pickerTips[] = {"Source color picker", "Normal color picker", "Target color picker",
                                             "Output color picker"};
    for (int key = 0; key < 4; ++key)
    {
        auto picker = std::make_unique<juce::TextButton>(pickerNames[key]);
        picker->setTooltip(pickerTips[key]);
        picker->setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                                  | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        addChildComponent(*picker);
        colourPickers[static_cast<size_t>(key)] = std::move(picker);
    }
    velocityToggle = std::make_unique<juce::ToggleButton>("Velocity sensitive knobs");
    velocityToggle->setToggleState(settings.velocitySensitiveKnobs, juce::dontSendNotification);
    addChildComponent(*velocityToggle);
}

template <typename FloatFn, typename IntFn, typename BoolFn>
void LoudnessGuiStandard::forEachStagedControl(FloatFn&& onFloat, IntFn&& onInt, BoolFn&& onBool) const
{
    // The latency-deferred parameters that the host registration exposes; the others have no
    // staged control.
    const auto& store = processor.getParams();
    for (int i = 0; i < numFloats; ++i)
        if (store.isLatencyDeferredParamFloat(i) && processor.getFloatParameter(i) != nullptr)
            if (auto* slider = components.getSlider(i))
                onFloat(i, *slider);
    for (int i = 0; i < numInts; ++i)
        if (store.isLatencyDeferredParamInt(i) && processor.getIntParameter(i) != nullptr)
            if (auto* box = components.getComboBox(i))
                onInt(i, *box);
    for (int i = 0; i < numBools; ++i)
        if (store.isLatencyDeferredParamBool(i) && processor.getBoolParameter(i) != nullptr)
            if (auto* button = components.getButton(i))
                onBool(i, *button);
}

void LoudnessGuiStandard::installDeferredCallbacks()
{
    forEachStagedControl([this](int, juce::Slider& slider) { slider.onValueChange = [this] { checkDeferredChanges(); }; },
                         [this](int, juce::ComboBox& box) { box.onChange = [this] { checkDeferredChanges(); }; },
                         [this](int, juce::Button& button) { button.onClick = [this] { checkDeferredChanges(); }; });
    discardButton->onClick = [this] { discardDeferredSettings(); };
    applyButton->onClick = [this] { applyDeferredSettings(); };
}

void LoudnessGuiStandard::managerAttached(LoudnessInterfaceManager* manager)
{
    manager->addObserver(&components);
    manager->addObserver(&ranges);
    createToolbarComboBoxes();
    createSettingsButtons();
    createPresetBrowser();
    createMainTabs();
    createLimiterTabs();
    createGateTabs();
    createLevelerTabs();
    createBallisticsTabs();
    createToolbarButtons();
    ranges.attach();
    guiBuilt = true;

    updatePresetCombo();
    fillThemeComboBox();
    reloadGlobalPresetsComboboxes();
    currentThemeId = themeComboBox->getSelectedId();

    // Every control from the store, without notifications.
    const auto& store = processor.getParams();
    for (int i = 0; i < numFloats; ++i)
        syncFloatControl(i, store.getFloat(i));
    for (int i = 0; i < numInts; ++i)
        syncIntControl(i, store.getInt(i));
    for (int i = 0; i < numBools; ++i)
        syncBoolControl(i, store.getBool(i));
    installToolbarActions();
    createPageRows();
    createFeatureRows();

    for (juce::Component* component :
         {static_cast<juce::Component*>(presetComboBox.get()), static_cast<juce::Component*>(themeComboBox.get()),
          static_cast<juce::Component*>(applyButton.get()), static_cast<juce::Component*>(discardButton.get()),
          static_cast<juce::Component*>(mainTabBar.get()), static_cast<juce::Component*>(limiterTabBar.get()),
          static_cast<juce::Component*>(gateTabBar.get()), static_cast<juce::Component*>(levelerTabBar.get()),
          static_cast<juce::Component*>(ballisticsTabBar.get())})
        applyKey(lookAndFeelManager, component, PluginLookAndFeelManager::normalKey);
    for (auto& box : rangePresetComboBoxes)
        applyKey(lookAndFeelManager, box.get(), PluginLookAndFeelManager::normalKey);
    for (int key = 0; key < 4; ++key)
        applyKey(lookAndFeelManager, colourPickers[static_cast<size_t>(key)].get(), key);
    for (juce::Component* component : {static_cast<juce::Component*>(bitsPerPixelComboBox.get()),
                                       static_cast<juce::Component*>(velocityToggle.get()),
                                       static_cast<juce::Component*>(uiScaleComboBox.get()),
                                       static_cast<juce::Component*>(axisScaleComboBox.get())})
        applyKey(lookAndFeelManager, component, PluginLookAndFeelManager::normalKey);
    ranges.applyLookAndFeel();
    components.initialiseControls();
    installDeferredCallbacks();

    // A double click on the visualization reaches this object from wherever it lands.
    if (editor != nullptr)
        editor->addMouseListener(this, true);
    tooltipWindow = std::make_unique<juce::TooltipWindow>(this, 1500);
    createVisualization(*manager);
    applyKey(lookAndFeelManager, this, PluginLookAndFeelManager::normalKey);

    refreshLayout();
    syncControls();
    // Building the controls may have staged nothing; both buttons start disabled.
    checkDeferredChanges();
    applyButton->setEnabled(false);
    discardButton->setEnabled(false);
}

LoudnessInterfaceManager* LoudnessGuiStandard::getEditorManager() const noexcept
{
    return editor;
}

void LoudnessGuiStandard::managerDetached(LoudnessInterfaceManager* manager)
{
    // The manager windows are observers of the same manager: they go while it is whole.
    managerWindows[0].reset();
    managerWindows[1].reset();
    channelArrangementWindow.reset();
    setUpdateTable(nullptr);
    pageRows.reset();
    featureRows.reset();
    if (editor != nullptr)
        editor->removeMouseListener(this);
    manager->removeObserver(&components);
    manager->removeObserver(&ranges);
    // Its manager is going; the editor detached the frame before this.
    visualization.reset();
    leaveEngine();
}

//==============================================================================
// Parameter hooks

template <size_t N>
void LoudnessGuiStandard::markDirty(std::bitset<N>& set, int index, bool refresh)
{
    if (!juce::isPositiveAndBelow(index, static_cast<int>(N)))
        return;
    std::lock_guard lock(dirtyMutex);
    set.set(static_cast<size_t>(index));
    if (refresh && listeningTo != nullptr)
        listeningTo->callListeners([](LoudnessListener& listener) { listener.refreshRequested(); });
}

void LoudnessGuiStandard::floatParamChanged(int index, float, float, bool)
{
    // Staged latency edits are stale now; the button belongs to the message thread.
    if (listeningTo != nullptr && listeningTo->isLatencyParamFloat(index))
        discardRequested.store(true);
    // The transient floats change with every block: their sliders catch up with the next sync.
    markDirty(dirtyFloats, index, index != F::gainReduction && index != F::gainChangeWrite);
}

void LoudnessGuiStandard::intParamChanged(int index, int, int, bool)
{
    markDirty(dirtyInts, index, true);
}

void LoudnessGuiStandard::boolParamChanged(int index, bool, bool, bool)
{
    markDirty(dirtyBools, index, true);
}

bool LoudnessGuiStandard::isFloatDirty(int index) const
{
    std::lock_guard lock(dirtyMutex);
    return juce::isPositiveAndBelow(index, numFloats) && dirtyFloats.test(static_cast<size_t>(index));
}

void LoudnessGuiStandard::optimizationStateChanged(int, int)
{
    if (listeningTo != nullptr)
        listeningTo->callListeners([](LoudnessListener& listener) { listener.refreshRequested(); });
}

void LoudnessGuiStandard::requestRebuild()
{
    if (listeningTo != nullptr && !pullingForLayout)
        listeningTo->callListeners([](LoudnessListener& listener) { listener.rebuildRequested(); });
}

void LoudnessGuiStandard::requestEditorRefresh()
{
    if (editor != nullptr)
        editor->requestRefresh();
}

//==============================================================================
// Control synchronisation

void LoudnessGuiStandard::syncFloatControl(int index, float value)
{
    auto* parameter = processor.getFloatParameter(index);
    auto* slider = components.getSlider(index);
    const bool trueGain = index == F::trueGain || index == F::trueGainV2 || index == F::trueGainV3;
    if (parameter != nullptr && slider != nullptr && !trueGain)
    {
        const auto& host = parameter->getNormalisableRange();
        if (const auto range = LoudnessSliderRange::fromHostRange(host.start, host.end, host.interval))
        {
            slider->setRange(range->start, range->end, range->interval);
            if (std::isfinite(value))
                slider->setValue(value, juce::dontSendNotification);
            if (range->fixed)
                slider->setEnabled(false);
        }
    }
    ranges.setSliderValue(index, value);
    if (index >= F::sourceR && index <= F::outputB && lookAndFeelManager != nullptr)
    {
        for (int key = 0; key < PluginLookAndFeelManager::numKeys; ++key)
            lookAndFeelManager->refreshLookAndFeel(key);
        requestEditorRefresh();
    }
}

void LoudnessGuiStandard::syncIntControl(int index, int value)
{
    if (index == I::loudnessTypeV2)
        ranges.syncSourceTargetSliders(value);
    if (auto* box = components.getComboBox(index))
        box->setSelectedItemIndex(value, juce::dontSendNotification);
    if (index == I::rateMode)
        updateRateModeControls(value);
    else
        requestRebuild();
}

void LoudnessGuiStandard::syncBoolControl(int index, bool value)
{
    auto* button = components.getButton(index);
    if (index == B::rangeAuto)
    {
        for (const int slot : {LoudnessGuiRanges::loudness, LoudnessGuiRanges::delta, LoudnessGuiRanges::sample})
            enableIf(ranges.getSlider(slot), !value);
        if (button != nullptr)
            button->setToggleState(value, juce::dontSendNotification);
        for (int i = F::loudnessMin; i <= F::sampleMax; ++i)
            enableIf(components.getSlider(i), !value);
        requestRebuild();
        return;
    }
    if (button != nullptr)
        button->setToggleState(value, juce::dontSendNotification);
    if (isEqEnableBool(index))
    {
        updateEqControlStates();
        requestRebuild();
    }
    else if (index == B::compensationLearn)
    {
        enableIf(components.getSlider(F::compensationGainDeltaDb), !value);
        requestRebuild();
    }
    else if (boolAsksForRebuild(index))
        requestRebuild();
}

void LoudnessGuiStandard::updateEqControlStates()
{
    const auto& store = processor.getParams();
    const bool lowPass = store.getBool(B::eqUtilLpEnabled);
    enableIf(components.getSlider(F::eqUtilLpFreq), lowPass);
    enableIf(components.getSlider(F::eqUtilLpQ), lowPass);
    enableIf(components.getComboBox(I::eqUtilLpSlope), lowPass);
    const bool highPass = store.getBool(B::eqUtilHpEnabled);
    enableIf(components.getSlider(F::eqUtilHpFreq), highPass);
    enableIf(components.getSlider(F::eqUtilHpQ), highPass);
    enableIf(components.getComboBox(I::eqUtilHpSlope), highPass);
    for (int band = 0; band < 8; ++band)
    {
        const bool on = store.getBool(B::eqBand1Enabled + band);
        enableIf(components.getComboBox(I::eqBand1Type + band), on);
        enableIf(components.getSlider(F::eqBand1Freq + band), on);
        enableIf(components.getSlider(F::eqBand1Gain + band), on);
        enableIf(components.getSlider(F::eqBand1Q + band), on);
    }
}

void LoudnessGuiStandard::updateRateModeControls(int rateMode)
{
    static constexpr int timedFloats[] = {F::attack,        F::attackMs,         F::attackBeatsNum,
                                          F::attackBeatsDen, F::attackLookaheadPercent, F::release,
                                          F::releaseMs,      F::releaseBeatsNum,  F::releaseBeatsDen,
                                          F::releaseLookaheadPercent, F::attackHold, F::attackHoldMs,
                                          F::attackHoldLookaheadPercent, F::releaseHold, F::releaseHoldMs,
                                          F::releaseHoldLookaheadPercent};
    for (const int index : timedFloats)
        enableIf(components.getSlider(index), rateMode != 2);
    enableIf(components.getComboBox(I::attackUnits), rateMode != 2);
    enableIf(components.getComboBox(I::releaseUnits), rateMode != 2);
    enableIf(components.getSlider(F::attackRate), rateMode != 0);
    enableIf(components.getSlider(F::releaseRate), rateMode != 0);
    requestRebuild();
}

//==============================================================================
// Refresh

void LoudnessGuiStandard::handleCommandMessage(int command)
{
    if (discardRequested.exchange(false) && discardButton != nullptr)
        discardButton->triggerClick();
    if (command == LoudnessAudioProcessorEditor::syncCommand)
        syncControls();
    else if (command == LoudnessAudioProcessorEditor::layoutCommand)
        refreshLayout();
}

void LoudnessGuiStandard::syncControls()
{
    if (!guiBuilt)
        return;
    // A bar showing another tab than the remembered one selects it again (its hook stores the same
    // index and lays the page out, which syncs again and finds the bars equal).
    const std::pair<TabBar*, int> bars[] = {{mainTabBar.get(), mainTab},
                                           {limiterTabBar.get(), limiterTab},
                                           {gateTabBar.get(), gateTab},
                                           {levelerTabBar.get(), levelerTab},
                                           {ballisticsTabBar.get(), ballisticsTab}};
    for (const auto& [bar, remembered] : bars)
        if (bar != nullptr && bar->getCurrentTabIndex() != remembered
            && juce::isPositiveAndBelow(remembered, bar->getNumTabs()))
            bar->setCurrentTabIndex(remembered, true);
    components.applyPendingLookaheadDoubleClickValue();

    {
        const auto& store = processor.getParams();
        std::lock_guard lock(dirtyMutex);
        for (int i = 0; i < numFloats; ++i)
            if (dirtyFloats.test(static_cast<size_t>(i)))
                syncFloatControl(i, store.getFloat(i));
        for (int i = 0; i < numInts; ++i)
            if (dirtyInts.test(static_cast<size_t>(i)))
                syncIntControl(i, store.getInt(i));
        for (int i = 0; i < numBools; ++i)
            if (dirtyBools.test(static_cast<size_t>(i)))
                syncBoolControl(i, store.getBool(i));
        dirtyFloats.reset();
        dirtyInts.reset();
        dirtyBools.reset();
    }
    updatePresetComboBox(false);
    updateThemeComboBox(false);
    for (int kind = 0; kind < numRangePresetKinds; ++kind)
        applyRangePreset(kind);
}

bool LoudnessGuiStandard::isParked(juce::Point<int> position) noexcept
{
    return position.x <= -offscreenShift / 2 && position.y <= -offscreenShift / 2;
}

juce::Point<int> LoudnessGuiStandard::parkedPosition(juce::Point<int> position) noexcept
{
    // Once: a widget that stays unplaced keeps its parking place instead of drifting a further
    // 10000 px at every refresh towards the end of the int range.
    return isParked(position) ? position : position - juce::Point<int>(offscreenShift, offscreenShift);
}

void LoudnessGuiStandard::parkUnplacedWidgets()
{
    for (auto* child : getChildren())
        if (child->getComponentID() != visualizationId)
            child->setTopLeftPosition(parkedPosition(child->getPosition()));
}

void LoudnessGuiStandard::createVisualization(LoudnessInterfaceManager& manager)
{
    auto* editorManager = dynamic_cast<LoudnessAudioProcessorEditor*>(&manager);
    if (visualization != nullptr || editorManager == nullptr || isUnitTestMode())
        return;
    visualization = std::make_unique<LoudnessVisualizationComponent>(manager, editorManager->getFrame());
    // Its mouse events reach this object through the editor, which passes on those of every
    // nested child; a listener here as well would hear each click twice.
    addAndMakeVisible(*visualization);
    addChildComponent(visualization->getPeakMeter());
    visualization->toBack();
}

void LoudnessGuiStandard::placeVisualization(juce::Rectangle<int> viewArea)
{
    if (visualization == nullptr)
        return;
    visualization->setBounds(getLocalBounds());
    visualization->layoutWithPeakMeter(viewArea);
    visualization->getPeakMeter().toFront(false);
}

void LoudnessGuiStandard::refreshLayout()
{
    if (!guiBuilt)
        return;
    {
        // A switch pulled here that changes the page is laid out below; asking for another
        // rebuild would only repeat this one.
        const juce::ScopedValueSetter<bool> pulling(pullingForLayout, true);
        syncControls();
    }
    parkUnplacedWidgets();
    getGroup("Visualization", {})->setVisible(false);
    getGroup("Spectrum", {})->setVisible(false);
    if (visualization != nullptr)
    {
        placeVisualization(getLocalBounds());
        visualization->setVisible(true);
    }

    if (processor.getEngine().getMiniMode())
        resetLayout();
    else if (visualizationMaximised)
    {
        if (visualization != nullptr)
        {
            visualization->toFront(false);
            visualization->getPeakMeter().toFront(false);
        }
    }
    else
    {
        resetLayout();
        if (!buildFeatureLayout())
            buildPage();
        if (visualization != nullptr)
            visualization->toBack();
    }

    if (presetBrowser != nullptr && presetBrowser->isVisible())
        positionPresetBrowser();
    layoutGroupDividers();
    applyLookAndFeelWhenChanged();
    recolourToolbarButtons();
}

void LoudnessGuiStandard::applyLookAndFeelWhenChanged()
{
    if (lookAndFeelManager == nullptr)
        return;
    // Handing the whole tree its look and feel again makes every slider and combo box rebuild its
    // text and post an update, some hundred messages. A page rebuilt for every automated layout
    // switch would keep the message queue from ever draining, so the tree is refreshed only when
    // a theme change has moved one of the look-and-feel counters.
    std::array<int, PluginLookAndFeelManager::numKeys> counters{};
    for (int key = 0; key < PluginLookAndFeelManager::numKeys; ++key)
        counters[static_cast<size_t>(key)] = lookAndFeelManager->getLookAndFeel(key).getChangeCounter();
    if (counters == appliedLookAndFeelCounters)
        return;
    appliedLookAndFeelCounters = counters;
    lookAndFeelManager->applyLookAndFeel(getTopLevelComponent());
    for (auto& window : managerWindows)
        if (window != nullptr)
            lookAndFeelManager->applyLookAndFeel(window.get());
}

void LoudnessGuiStandard::resized()
{
    refreshLayout();
}

void LoudnessGuiStandard::paint(juce::Graphics& g)
{
    if (!processor.getEngine().getMiniMode() || lookAndFeelManager == nullptr)
        return;
    g.fillAll(lookAndFeelManager->getBackgroundColour());
    const auto output = lookAndFeelManager->getColour(PluginLookAndFeelManager::outputKey);
    g.setColour(output.withMultipliedAlpha(0.18f));
    const auto area = getLocalBounds().toFloat();
    g.drawRoundedRectangle(area.getX() + 0.5f, area.getY() + 0.5f, std::max(0.0f, area.getWidth() - 1.0f),
                           std::max(0.0f, area.getHeight() - 1.0f), 4.0f, 1.0f);
}

void LoudnessGuiStandard::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown() || visualization == nullptr || event.eventComponent != visualization.get())
        return;
    if (!visualizationMaximised && !visualization->getBounds().contains(event.getPosition()))
        return;
    visualizationMaximised = !visualizationMaximised;
    requestEditorRefresh();
    refreshLayout();
}

void LoudnessGuiStandard::setVisualizationMaximised(bool maximised)
{
    if (maximised == visualizationMaximised)
        return;
    visualizationMaximised = maximised;
    requestEditorRefresh();
    refreshLayout();
}

//==============================================================================
// Tabs and actions

void LoudnessGuiStandard::setMainTab(int index)
{
    if (index == -1)
        return;
    mainTab = index;
    refreshLayout();
}

void LoudnessGuiStandard::setLimiterTab(int index)
{
    if (index == -1)
        return;
    limiterTab = index;
    refreshLayout();
}

void LoudnessGuiStandard::setGateTab(int index)
{
    if (index == -1)
        return;
    gateTab = index;
    refreshLayout();
}

void LoudnessGuiStandard::setLevelerTab(int index)
{
    if (index == -1)
        return;
    levelerTab = index;
    refreshLayout();
}

void LoudnessGuiStandard::setBallisticsTab(int index)
{
    if (index == -1)
        return;
    ballisticsTab = index;
    refreshLayout();
}

void LoudnessGuiStandard::resetDynamicsTabs()
{
    limiterTab = 5;
    gateTab = 1;
    levelerTab = 0;
    ballisticsTab = 0;
    const std::pair<TabBar*, int> bars[] = {{limiterTabBar.get(), limiterTab},
                                           {gateTabBar.get(), gateTab},
                                           {levelerTabBar.get(), levelerTab},
                                           {ballisticsTabBar.get(), ballisticsTab}};
    for (const auto& [bar, index] : bars)
        if (bar != nullptr)
            bar->setCurrentTabIndex(index, false);
    refreshLayout();
}

void LoudnessGuiStandard::toggleAnalyzeAll()
{
    auto& store = processor.getEngine();
    store.setAnalyzeAll(!store.getAnalyzeAll());
    refreshLayout();
}

void LoudnessGuiStandard::resetMetersAndPeaks()
{
    auto& store = processor.getEngine();
    store.resetMeters();
    store.resetHistoryPeaks();
}

void LoudnessGuiStandard::closeAudioFile()
{
    processor.closeAudioFile();
    refreshLayout();
}

void LoudnessGuiStandard::showFileCheck(const juce::StringArray& paths)
{
    if (fileCheckWindow == nullptr)
    {
        if (lookAndFeelManager == nullptr)
            return;
        fileCheckWindow = std::make_unique<LoudnessFileCheckWindow>(*lookAndFeelManager);
    }
    fileCheckWindow->checkFiles(paths);
}

void LoudnessGuiStandard::showSliderPopup(juce::Slider& slider, juce::Label& label, const juce::String& suffix,
                                          juce::Component* target)
{
    // The text box is rebuilt with the current look and feel before the menu takes the slider.
    slider.lookAndFeelChanged();
    slider.setTextValueSuffix(suffix);
    juce::PopupMenu menu;
    menu.addCustomItem(1, label, 300, 26, false);
    menu.addCustomItem(2, slider, 300, 26, false);
    menu.showMenuAsync(makePopupMenuOptions(target));
}

//==============================================================================
// Staged settings

bool LoudnessGuiStandard::hasStagedChanges() const
{
    const auto& store = processor.getParams();
    bool staged = false;
    forEachStagedControl(
        [&](int i, juce::Slider& slider) {
            const double stored = store.getFloat(i);
            const double shown = slider.getValue();
            staged = staged || (stored != shown && std::abs(stored - shown) >= 0.001);
        },
        [&](int i, juce::ComboBox& box) { staged = staged || box.getSelectedItemIndex() != store.getInt(i); },
        [&](int i, juce::Button& button) { staged = staged || button.getToggleState() != store.getBool(i); });
    return staged;
}

void LoudnessGuiStandard::checkDeferredChanges()
{
    if (applyButton == nullptr || discardButton == nullptr)
        return;
    const bool staged = hasStagedChanges();
    if (discardButton->isEnabled() != staged)
    {
        discardButton->setEnabled(staged);
        applyButton->setEnabled(staged);
    }
    refreshLayout();
}

void LoudnessGuiStandard::disableStagingButtons()
{
    if (discardButton != nullptr)
        discardButton->setEnabled(false);
    if (applyButton != nullptr)
        applyButton->setEnabled(false);
}

void LoudnessGuiStandard::applyDeferredSettings()
{
    processor.closeAudioFile();
    auto& store = processor.getEngine();
    store.clearOptimization();
    forEachStagedControl(
        [&](int i, juce::Slider& slider) { store.setFloat(i, static_cast<float>(slider.getValue()), false); },
        [&](int i, juce::ComboBox& box) { store.setInt(i, box.getSelectedItemIndex(), false); },
        [&](int i, juce::Button& button) { store.setBool(i, button.getToggleState(), false); });
    disableStagingButtons();
}

void LoudnessGuiStandard::discardDeferredSettings()
{
    const auto& store = processor.getParams();
    // Synchronous notifications run checkDeferredChanges for every control put back.
    forEachStagedControl(
        [&](int i, juce::Slider& slider) { slider.setValue(store.getFloat(i), juce::sendNotificationSync); },
        [&](int i, juce::ComboBox& box) { box.setSelectedItemIndex(store.getInt(i), juce::sendNotificationSync); },
        [&](int i, juce::Button& button) { button.setToggleState(store.getBool(i), juce::sendNotificationSync); });
    disableStagingButtons();
}
