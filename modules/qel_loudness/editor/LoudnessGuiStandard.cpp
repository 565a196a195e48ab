/*
 * Builds the editor's main component and keeps it in step with the engine and the parameters.
 * managerAttached creates the controls, fills them from the store and runs the first layout. After
 * that, tab changes, resizing and staged changes go through refreshLayout, which syncs the
 * controls, parks every widget but the visualization and rebuilds the current page. The engine is
 * listened to between joinEngine and leaveEngine. Teardown follows a fixed order, because hooks
 * and tab bars call back into this object.
 */
#include "qel_loudness/editor/LoudnessGuiStandard.h"

#include "qel_common/cli/PluginRunMode.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/editor/LoudnessChannelArrangementManager.h"
#include "qel_loudness/editor/LoudnessFileCheckWindow.h"
#include "qel_loudness/editor/LoudnessGuiGeometry.h"
#include "qel_loudness/editor/LoudnessFileTransport.h"
#include "qel_loudness/editor/LoudnessPresetBrowser.h"
#include "qel_loudness/editor/LoudnessPresetManager.h"
#include "qel_loudness/editor/LoudnessSnapshotDialogs.h"
#include "qel_loudness/editor/LoudnessUpdateTable.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/pages/LoudnessFeatureRows.h"
#include "qel_loudness/pages/LoudnessPageRows.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"
#include "qel_loudness/visualization/LoudnessVisualizationComponent.h"


namespace
{
// The component ID the visualization carries; a layout refresh never parks it.
const juce::String visualizationId{"LoudnessVisualizationComponent"};

} // namespace

// The conversion to the LoudnessGuiTab base needs the complete class, which is known here; code
// with only a forward declaration can call this instead.
LoudnessGuiTab* asGuiTab(LoudnessGuiStandard* standard)
{
    return standard;
}

// The controls are made later, in managerAttached. Until then guiBuilt keeps refreshLayout from
// laying out, so an early call through the staged callback or a resize has no effect.
LoudnessGuiStandard::LoudnessGuiStandard(LoudnessAudioProcessor& owningProcessor)
    : processor(owningProcessor), components(owningProcessor, *this), ranges(owningProcessor, *this),
      staged(owningProcessor, components, [this] { refreshLayout(); }), presetTheme(*this, owningProcessor)
{}

LoudnessGuiStandard::~LoudnessGuiStandard()
{
    // The update table shows this object's rows through this object: it goes while both are whole.
    setUpdateTable(nullptr);
    closeColourPicker();
    // Hooks from other threads must have ended before the widgets they could reach are destroyed
    // below.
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
    presetTheme.deleteToolbarComboBoxes();
    deleteToolbarButtons();
    visualization.reset();
    presetTheme.closeManagerWindows();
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

// Works from listeningTo, not engine, so it unregisters from the object joined earlier even if
// engine has changed since. Clearing the pointer lets joinEngine register again and makes a
// repeated call do nothing.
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
    // The old engine must be left before a new one is joined: joinEngine returns at once while
    // listeningTo is set, so the listeners would stay with the old engine.
    leaveEngine();
}

void LoudnessGuiStandard::interfacesChanged()
{
    joinEngine();
}

void LoudnessGuiStandard::createSettingsButtons()
{
    auto& settings = LoudnessDisplaySettings::get();
    // The lock lasts to the end of the method, so createButtons and createColourPickers run under
    // it too and must not wait for a thread that needs this mutex.
    std::lock_guard lock(settings.mutex);
    staged.createButtons(*this);
    presetTheme.createColourPickers();
    velocityToggle = std::make_unique<juce::ToggleButton>("Velocity sensitive knobs");
    velocityToggle->setToggleState(settings.velocitySensitiveKnobs, juce::dontSendNotification);
    addChildComponent(*velocityToggle);
}

void LoudnessGuiStandard::managerAttached(LoudnessInterfaceManager* manager)
{
    JUCE_ASSERT_MESSAGE_THREAD
    manager->addObserver(&components);
    manager->addObserver(&ranges);
    presetTheme.createToolbarComboBoxes();
    createSettingsButtons();
    presetTheme.createPresetBrowser();
    createMainTabs();
    createLimiterTabs();
    createGateTabs();
    createLevelerTabs();
    createBallisticsTabs();
    createToolbarButtons();
    // Gives the sliders their host ranges before the values are synced below, since a slider
    // clamps a value to the range it has at that moment.
    ranges.attach();
    guiBuilt = true;

    presetTheme.updatePresetCombo();
    presetTheme.fillThemeComboBox();
    presetTheme.reloadGlobalPresetsComboboxes();
    presetTheme.takeCurrentTheme();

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
         {static_cast<juce::Component*>(staged.getApplyButton()),
          static_cast<juce::Component*>(staged.getDiscardButton()), static_cast<juce::Component*>(mainTabBar.get()),
          static_cast<juce::Component*>(limiterTabBar.get()), static_cast<juce::Component*>(gateTabBar.get()),
          static_cast<juce::Component*>(levelerTabBar.get()), static_cast<juce::Component*>(ballisticsTabBar.get()),
          static_cast<juce::Component*>(velocityToggle.get())})
        PluginLookAndFeelManager::applyKey(lookAndFeelManager, component, PluginLookAndFeelManager::normalKey);
    presetTheme.applyLookAndFeel(lookAndFeelManager);
    ranges.applyLookAndFeel();
    components.initialiseControls();
    staged.installCallbacks();

    // A double click on the visualization reaches this object from wherever it lands.
    if (editor != nullptr)
        editor->addMouseListener(this, true);
    tooltipWindow = std::make_unique<juce::TooltipWindow>(this, 1500);
    createVisualization(*manager);
    PluginLookAndFeelManager::applyKey(lookAndFeelManager, this, PluginLookAndFeelManager::normalKey);

    refreshLayout();
    // refreshLayout has synced already, but with pullingForLayout set; this pass runs with the
    // flag clear.
    syncControls();
    // Building the controls may have staged nothing; both buttons start disabled.
    staged.checkDeferredChanges();
    staged.disableButtons();
}

LoudnessInterfaceManager* LoudnessGuiStandard::getEditorManager() const noexcept
{
    return editor;
}

// Undoes managerAttached while the manager is still valid. The destructor repeats several of these
// steps, which works because resetting an empty pointer and leaving no engine do nothing.
void LoudnessGuiStandard::managerDetached(LoudnessInterfaceManager* manager)
{
    // The manager windows are observers of the same manager: they go while it is whole.
    presetTheme.closeManagerWindows();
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

void LoudnessGuiStandard::parkUnplacedWidgets()
{
    // Only the position changes. Whatever the page built afterwards does not place remains parked,
    // so no page has to clear away the widgets of the one before.
    for (auto* child : getChildren())
        if (child->getComponentID() != visualizationId)
            child->setTopLeftPosition(LoudnessGuiGeometry::parkedPosition(child->getPosition()));
}

void LoudnessGuiStandard::createVisualization(LoudnessInterfaceManager& manager)
{
    // Only a LoudnessAudioProcessorEditor can supply the frame. With another manager, or in unit
    // tests, visualization stays null, and code that uses it has to check for that.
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

// Lays everything out anew for the current state. Syncing comes first, because a pulled switch can
// change which page is due; parking follows, so that the page then places just its own widgets.
void LoudnessGuiStandard::refreshLayout()
{
    JUCE_ASSERT_MESSAGE_THREAD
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

    // Three cases: mini mode resets the layout and builds no page, a maximised visualization is
    // raised above the other children, and otherwise a feature layout or the tab's page is built.
    if (processor.getEngine().getMiniMode())
        resetLayout();
    else if (visualizationMaximised)
    {
        if (visualization != nullptr)
        {
            // The order counts: the meter is a sibling and would be covered if the visualization
            // came forward last.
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

    if (presetTheme.isPresetBrowserShowing())
        presetTheme.positionPresetBrowser();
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
    // Stored before applying: should the new look and feel set off another layout pass, that pass
    // finds equal counters and stops instead of recursing.
    appliedLookAndFeelCounters = counters;
    lookAndFeelManager->applyLookAndFeel(getTopLevelComponent());
    presetTheme.applyLookAndFeelToManagerWindows(*lookAndFeelManager);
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
    // The half-pixel inset puts the one-pixel stroke on whole pixels: at a width of 300 the
    // outline runs from 0.5 to 299.5. The max keeps an empty area from giving a width of -1.
    g.drawRoundedRectangle(area.getX() + 0.5f, area.getY() + 0.5f, std::max(0.0f, area.getWidth() - 1.0f),
                           std::max(0.0f, area.getHeight() - 1.0f), 4.0f, 1.0f);
}

void LoudnessGuiStandard::mouseDoubleClick(const juce::MouseEvent& event)
{
    // The editor passes on double clicks from its nested children, so the source is checked: one
    // on the visualization itself counts, one on a control or on a child of the visualization does
    // not.
    if (event.mods.isRightButtonDown() || visualization == nullptr || event.eventComponent != visualization.get())
        return;
    // The event position is relative to the visualization, its bounds to this component. The two
    // agree as long as the visualization starts at this component's origin, where
    // placeVisualization puts it.
    if (!visualizationMaximised && !visualization->getBounds().contains(event.getPosition()))
        return;
    setVisualizationMaximised(!visualizationMaximised);
}

void LoudnessGuiStandard::setVisualizationMaximised(bool maximised)
{
    if (maximised == visualizationMaximised)
        return;
    visualizationMaximised = maximised;
    requestEditorRebuild();
    refreshLayout();
}

//==============================================================================
// Tabs and actions

void LoudnessGuiStandard::storeTabAndLayOut(int& tab, int index)
{
    // A bar that loses its tabs reports -1, as after clearTabs in the destructor. Returning here
    // keeps the stored tab and prevents a layout while the object is being dismantled.
    if (index == -1)
        return;
    tab = index;
    refreshLayout();
}

void LoudnessGuiStandard::setMainTab(int index)
{
    storeTabAndLayOut(mainTab, index);
}

void LoudnessGuiStandard::setLimiterTab(int index)
{
    storeTabAndLayOut(limiterTab, index);
}

void LoudnessGuiStandard::setGateTab(int index)
{
    storeTabAndLayOut(gateTab, index);
}

void LoudnessGuiStandard::setLevelerTab(int index)
{
    storeTabAndLayOut(levelerTab, index);
}

void LoudnessGuiStandard::setBallisticsTab(int index)
{
    storeTabAndLayOut(ballisticsTab, index);
}

void LoudnessGuiStandard::resetDynamicsTabs()
{
    limiterTab = 5;
    gateTab = 1;
    levelerTab = 0;
    ballisticsTab = 0;
    // The fields are set before the bars move, so a layout set off by a bar's hook already sees
    // all four new tabs. The refreshLayout at the end covers the case where no hook runs.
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
    // The switch itself is not touched here: refreshLayout pulls the new state through
    // syncControls.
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
    // Made on first use and kept for later checks. It needs the look-and-feel manager; without one
    // the request is dropped and no file is checked.
    if (fileCheckWindow == nullptr)
    {
        if (lookAndFeelManager == nullptr)
            return;
        fileCheckWindow = std::make_unique<LoudnessFileCheckWindow>(*lookAndFeelManager);
    }
    fileCheckWindow->checkFiles(paths);
}

// Shows a label and a slider in a pop-up menu. The menu only refers to both components and opens
// asynchronously, so this method returns before it closes: the caller has to keep them alive until
// then.
void LoudnessGuiStandard::showSliderPopup(juce::Slider& slider, juce::Label& label, const juce::String& suffix,
                                          juce::Component* target)
{
    // The text box is rebuilt with the current look and feel before the menu takes the slider.
    slider.lookAndFeelChanged();
    slider.setTextValueSuffix(suffix);
    juce::PopupMenu menu;
    // The final false keeps a click on the item from dismissing the menu, which lets the slider
    // below be dragged.
    menu.addCustomItem(1, label, 300, 26, false);
    menu.addCustomItem(2, slider, 300, 26, false);
    menu.showMenuAsync(makePopupMenuOptions(target));
}
