// The main GUI's tab bars and toolbar buttons, the channel-arrangement window's slot, the snapshot
// dialogs and the visualization's popup menu. [message thread]

#include "qel_loudness/editor/LoudnessGuiStandard.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/params/PluginParamChoiceValues.h"
#include "qel_common/settings/PluginUiScale.h"
#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/editor/LoudnessChannelArrangementManager.h"
#include "qel_loudness/editor/LoudnessGuiGeometry.h"
#include "qel_loudness/editor/LoudnessLevelerPages.h"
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

void styleTabBar(juce::TabbedComponent& bar)
{
    bar.setColour(juce::TabbedComponent::backgroundColourId, juce::Colours::transparentBlack);
    bar.setOutline(0);
}

// True only when the attack and the release mode are both on sync; one of them alone still counts
// as gate. The two bars that use the answer list their tabs in opposite order: comp is index 1 in
// createGateTabs() and index 0 in createBallisticsTabs().
bool gateTabsShowComp(const PluginParams& store)
{
    return store.getInt(I::gateAttackMode) == GateModes::sync && store.getInt(I::gateReleaseMode) == GateModes::sync;
}

bool isStandaloneApp()
{
    // Asked at run time rather than by a build flag, so the same code serves the plug-in and the
    // application. createLevelerTabs() needs it because the two have different page lists.
    return juce::JUCEApplicationBase::isStandaloneApp();
}
} // namespace

//==============================================================================
// Tab bars

LoudnessGuiStandard::TabBar::TabBar(LoudnessGuiStandard& owner, juce::TabbedButtonBar::Orientation orientation,
                                    Setter tabSetter, int tabBarDepth)
    : juce::TabbedComponent(orientation), gui(owner), setter(tabSetter)
{
    styleTabBar(*this);
    setTabBarDepth(tabBarDepth);
}

void LoudnessGuiStandard::TabBar::addTabs(const juce::StringArray& titles)
{
    // JUCE selects the first tab that goes into a bar without a selection, so currentTabChanged()
    // and with it the setter already run for index 0 while this loop is still adding titles. A
    // caller that needs state which the setter changes must read it before this call.
    for (const auto& title : titles)
        addTab(title, juce::Colours::transparentBlack, nullptr, false);
}

void LoudnessGuiStandard::TabBar::currentTabChanged(int newIndex, const juce::String&)
{
    // An index of -1 means that no tab is selected, as after clearTabs(). It is dropped here, so
    // the setters do not have to handle it.
    if (newIndex != -1)
        (gui.*setter)(newIndex);
}

void LoudnessGuiStandard::createMainTabs()
{
    if (mainTabBar != nullptr)
        mainTabBar->clearTabs();
    mainTabBar = std::make_unique<TabbedComponentMain>(*this, juce::TabbedButtonBar::TabsAtTop,
                                                       &LoudnessGuiStandard::setMainTab, 27);
    // Adding the first tab to a bar without a selection selects it: "Spectrum" opens.
    mainTabBar->setCurrentTabIndex(-1, false);
    mainTabBar->addTabs({"Spectrum", "Visualization", "Theme", "Settings", "Update", "About"});
    mainTabBar->setBounds(0, 0, 800, 30);
    addChildComponent(*mainTabBar);
}

void LoudnessGuiStandard::createLimiterTabs()
{
    limiterTabBar = std::make_unique<TabbedComponentLimiter>(*this, juce::TabbedButtonBar::TabsAtTop,
                                                             &LoudnessGuiStandard::setLimiterTab, 24);
    limiterTabBar->addTabs({"Integrated", "Short term", "Momentary", "RMS", "Peak", "True Peak"});
    // Index 5 is "True Peak". The bar already stands on "Integrated" from the first tab added, so
    // this is a real change, and setLimiterTab receives 0 and then 5 each time the bar is created.
    limiterTabBar->setCurrentTabIndex(5, true);
    limiterTabBar->setBounds(0, 0, 800, 30);
    addChildComponent(*limiterTabBar);
}

void LoudnessGuiStandard::createGateTabs()
{
    gateTabBar = std::make_unique<TabbedComponentGate>(*this, juce::TabbedButtonBar::TabsAtLeft,
                                                       &LoudnessGuiStandard::setGateTab, 24);
    gateTabBar->addTabs({"gate", "comp"});
    // The false holds back the bar's change message but not currentTabChanged(). With both modes
    // on sync the selection moves from 0 to 1 and setGateTab runs again; otherwise the bar already
    // stands on 0 and nothing more happens.
    gateTabBar->setCurrentTabIndex(gateTabsShowComp(processor.getParams()) ? 1 : 0, false);
    addChildComponent(*gateTabBar);
}

void LoudnessGuiStandard::createLevelerTabs()
{
    const bool standalone = isStandaloneApp();
    // The list decides what a tab index means. The application has four entries, so tab 3 is page
    // 4 "LOW-LEVEL" there, while the plug-in shows "SIDECHAIN" at that place. A remembered index
    // of 4 is cut to 3 in the application.
    const auto ids = LoudnessLevelerPages::pageIds(standalone);
    // Read before the tabs go in: adding the first tab selects it and stores 0.
    const int remembered = juce::jlimit(0, static_cast<int>(ids.size()) - 1, levelerTab);
    levelerTabBar = std::make_unique<TabbedComponentLeveler>(*this, juce::TabbedButtonBar::TabsAtLeft,
                                                             &LoudnessGuiStandard::setLevelerTab, 32);
    juce::StringArray titles;
    for (const int id : ids)
        titles.add(LoudnessLevelerPages::pageName(id));
    levelerTabBar->addTabs(titles);
    // Puts back what the first added tab overwrote, before the selection below reports the same
    // index to setLevelerTab. With a remembered index of 0 the selection does not change, and no
    // further setter call follows.
    levelerTab = remembered;
    levelerTabBar->setCurrentTabIndex(remembered, false);
    addChildComponent(*levelerTabBar);
}

void LoudnessGuiStandard::createBallisticsTabs()
{
    // Read before any tab goes in, because adding "COMP" selects it and runs setBallisticsTab with
    // 0. The choice thus reflects the parameters as they were before that call.
    const int selected = gateTabsShowComp(processor.getParams()) ? 0 : 1;
    ballisticsTabBar = std::make_unique<TabbedComponentLevelerBallistics>(*this, juce::TabbedButtonBar::TabsAtTop,
                                                                          &LoudnessGuiStandard::setBallisticsTab, 24);
    ballisticsTabBar->addTabs({"COMP", "GATE"});
    ballisticsTabBar->setCurrentTabIndex(selected, false);
    addChildComponent(*ballisticsTabBar);
}

//==============================================================================
// Toolbar boxes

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
    // Play, stop and export start with an empty size: they are visible children, but take no room
    // until something gives them bounds.
    playButton->setSize(0, 0);
    stopButton->setSize(0, 0);
    exportFileButton->setSize(0, 0);

    PluginProps::set(*presetBrowserButton, PluginProps::comboBoxLike, true);
    presetBrowserButton->setTooltip("Open preset browser");
    // The arrow-style stepping in keyPressed() needs key events from this button, so it accepts
    // the keyboard focus and takes it on a click. The listener is removed before it is added, so a
    // button that is handed out a second time still carries it once and one key press steps one
    // preset.
    presetBrowserButton->setWantsKeyboardFocus(true);
    presetBrowserButton->setMouseClickGrabsKeyboardFocus(true);
    presetBrowserButton->removeKeyListener(this);
    presetBrowserButton->addKeyListener(this);
    presetManagerButton->setTooltip("Open Preset Manager");
    analyzeAllButton->setTooltip(PluginParams::getBoolDescription(B::analyzeAll));
}

void LoudnessGuiStandard::installToolbarActions()
{
    presetTheme.installActions();
    analyzeAllButton->onClick = [this] { toggleAnalyzeAll(); };
    for (auto* button : {openFileButton, closeFileButton, resetButton, analyzeAllButton})
        PluginProps::set(*button, PluginProps::highlight, true);
}

void LoudnessGuiStandard::deleteToolbarButtons()
{
    // The listener comes off first, while the pointer can still be used; the calls that dispose of
    // the buttons follow.
    if (presetBrowserButton != nullptr)
        presetBrowserButton->removeKeyListener(this);
    staged.deleteButtons();
    presetTheme.deleteColourPickers();
    velocityToggle.reset();
    // Null is the state that recolourToolbarButtons() and mouseWheelMove() test for, so these
    // pointers must be cleared whenever the buttons go.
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
        // Both toggle states get the same pair of colours, so switching a button on does not
        // change its look through these ids.
        button->setColour(juce::TextButton::buttonColourId, normal);
        button->setColour(juce::TextButton::buttonOnColourId, normal);
        button->setColour(juce::TextButton::textColourOffId, source);
        button->setColour(juce::TextButton::textColourOnId, source);
    }
}

void LoudnessGuiStandard::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // Wheel events from other components can arrive here too; stepping is limited to those that
    // come from the preset button itself.
    if (presetBrowserButton != nullptr && event.eventComponent == presetBrowserButton)
        presetTheme.stepPresetForWheel(wheel);
}

bool LoudnessGuiStandard::keyPressed(const juce::KeyPress& key, juce::Component* origin)
{
    // False lets JUCE offer the key to the next handler. The null test on origin matters once the
    // buttons are deleted: a null origin would otherwise equal the null button pointer.
    return origin != nullptr && origin == presetBrowserButton && presetTheme.stepPresetForKey(key);
}

//==============================================================================
// The channel-arrangement window

void LoudnessGuiStandard::openChannelArrangementWindow()
{
    // The old window goes first, so two are not open side by side: the assignment alone would
    // build the new one before it destroyed the old one.
    channelArrangementWindow.reset();
    channelArrangementWindow = std::make_unique<LoudnessChannelArrangementManagerHolder>(
        engine, lookAndFeelManager, [this] { closeChannelArrangementWindow(); });
}

void LoudnessGuiStandard::closeChannelArrangementWindow()
{
    // The window gets this method as its callback, so the call can destroy its own caller. Code in
    // the window must not touch its members after making it.
    channelArrangementWindow.reset();
}

LoudnessChannelArrangementManagerHolder* LoudnessGuiStandard::getChannelArrangementWindow() const noexcept
{
    return channelArrangementWindow.get();
}

//==============================================================================
// Theme colours

void LoudnessGuiStandard::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    // The selector's component name tells which theme colour it edits. Broadcasters of another
    // type fail the cast and are ignored.
    if (auto* selector = dynamic_cast<juce::ColourSelector*>(source))
        presetTheme.writeThemeColour(selector->getName(), selector->getCurrentColour());
}

//==============================================================================
// Snapshots

void LoudnessGuiStandard::importSnapshot(int measurementType)
{
    // Created on first use, then kept and shared with exportSnapshot().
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

void LoudnessGuiStandard::mouseDown(const juce::MouseEvent& event)
{
    if (visualization == nullptr || !event.mods.isRightButtonDown())
        return;
    // The press must come from the visualization or one of its direct children; a component nested
    // deeper is ignored.
    auto* source = event.eventComponent;
    if (source != visualization.get() && (source == nullptr || source->getParentComponent() != visualization.get()))
        return;
    const auto position = event.getPosition();
    if (LoudnessGuiGeometry::viewAreaForHitTest(visualization->getViewArea()).contains(position))
        triggerVisualizerPopupMenu(nullptr);
}
