#pragma once

#include "qel_common/params/PluginParamsListener.h"
#include "qel_loudness/editor/LoudnessControlRefresh.h"
#include "qel_loudness/editor/LoudnessGuiComponents.h"
#include "qel_loudness/editor/LoudnessGuiRanges.h"
#include "qel_loudness/editor/LoudnessPresetThemeControls.h"
#include "qel_loudness/editor/LoudnessStagedSettings.h"
#include "qel_loudness/engine/LoudnessListener.h"
#include "qel_loudness/pages/LoudnessGuiTab.h"
#include "qel_loudness/pages/LoudnessPageLayout.h"

#include <array>
#include <memory>
#include <vector>

class LoudnessAudioProcessor;
class LoudnessChannelArrangementManagerHolder;
class LoudnessFileCheckWindow;
class LoudnessFeatureRows;
class LoudnessFileTransport;
class LoudnessPageRows;
class LoudnessUpdateTable;
class LoudnessUpdateTableModel;
class Loudness;
class LoudnessPresetBrowser;
class LoudnessPresetManagerHolder;
class LoudnessSnapshotDialogs;
class LoudnessVisualizationComponent;

// The main GUI proper: the page-building tab of the editor's main window. It owns the parameter
// controls and the range sliders, keeps them in step with the parameter store whichever thread
// changes it, and lays the current page out again when a change asks for it.
//
// Refresh path (a refresh is a sync or a rebuild: editor/README.md). A parameter hook (any thread,
// under the store's listener read lock) sets the parameter's bit in the dirty sets
// (LoudnessControlRefresh, which holds the lock-order note) and asks the engine's listeners for a
// sync (refreshRequested; the processor turns that into one pending command per editor). On the
// message thread syncControls pulls exactly the dirty values into the controls, and refreshLayout
// rebuilds the current page.
//
// Latency-deferred parameters are edited in staged controls and written with Apply
// (LoudnessStagedSettings); a change of a latency parameter from anywhere throws staged edits
// away: the hook only raises a flag, and the next command on the message thread presses Discard.
//
// The settings boxes, the preset browser, the theme colour pickers and the preset and theme
// manager windows are LoudnessPresetThemeControls; the functions of those below forward to it.
class LoudnessGuiStandard : public LoudnessGuiTab,
                            public LoudnessListener,
                            public PluginParamsListener,
                            public juce::ChangeListener,
                            public juce::KeyListener
{
public:
    // The tab bars (defined in LoudnessGuiTabBars.h): a bar without content components whose every
    // change of selection hands the new index to one of the tab setters. The five bars differ only
    // in how they are built (orientation, setter, depth, tabs, first selection: create*Tabs).
    class TabBar;
    using TabbedComponentMain = TabBar;
    using TabbedComponentLimiter = TabBar;
    using TabbedComponentGate = TabBar;
    using TabbedComponentLeveler = TabBar;
    using TabbedComponentLevelerBallistics = TabBar;

    // The five range-preset boxes, by kind (RangePresetKinds).
    using RangePresetBoxInfo = LoudnessPresetThemeControls::RangeBoxInfo;
    static const RangePresetBoxInfo& rangePresetBoxInfo(int kind)
    {
        return LoudnessPresetThemeControls::rangeBoxInfo(kind);
    }

    // The pages this product shows (the loudness-window page is -1).
    enum MainTab
    {
        loudnessWindowTab = -1,
        spectrumTab = 0,
        visualizationTab = 1,
        themeTab = 2,
        settingsTab = 3,
        updateTab = 4,
        aboutTab = 5
    };

    // Builds the controls and range sliders as children; nothing is synced or laid out before
    // the editor attaches it (managerAttached). [message thread]
    explicit LoudnessGuiStandard(LoudnessAudioProcessor& processor);
    ~LoudnessGuiStandard() override;

    LoudnessGuiComponents& getComponents() noexcept { return components; }
    LoudnessAudioProcessor& getProcessor() noexcept { return processor; }
    PluginLookAndFeelManager* getLookAndFeelManager() const noexcept { return lookAndFeelManager; }
    // The editor this GUI is attached to, as the interface manager its windows register with.
    LoudnessInterfaceManager* getEditorManager() const noexcept;
    LoudnessGuiRanges& getRanges() noexcept { return ranges; }

    // ---- Interface observer ----
    // Leave and rejoin the engine's parameter-listener and LoudnessListener lists around every
    // change of the interface block.
    void interfacesChanging() override;
    void interfacesChanged() override;
    // Builds the GUI: registers the controls and range sliders, makes the settings buttons, sets
    // every control from the store, installs the staged-settings callbacks, lays out the page.
    void managerAttached(LoudnessInterfaceManager* manager) override;
    // Unregisters the controls and range sliders and leaves the engine's lists.
    void managerDetached(LoudnessInterfaceManager* manager) override;

    // ---- Refresh (message thread) ----
    // 0 (sync) syncControls, 1 (rebuild) refreshLayout; a pending Discard is pressed first.
    void handleCommandMessage(int command) override;
    void syncControls();
    void refreshLayout();
    bool isGuiBuilt() const noexcept { return guiBuilt; }

    // One parameter's control brought up to date, without change notifications.
    void syncFloatControl(int index, float value);
    void syncIntControl(int index, int value);
    void syncBoolControl(int index, bool value);
    void updateEqControlStates();
    void updateRateModeControls(int rateMode);

    // rebuildRequested on every engine listener, under the listener list's read lock; nothing
    // during the pull that starts a page rebuild, which is the rebuild asked for.
    void requestRebuild();

    // ---- Staged (latency-deferred) settings: see LoudnessStagedSettings ----
    // Then lays the page out.
    void checkDeferredChanges() { staged.checkDeferredChanges(); }
    void applyDeferredSettings() { staged.applyDeferredSettings(); }
    void discardDeferredSettings() { staged.discardDeferredSettings(); }
    juce::TextButton* getApplyButton() const noexcept { return staged.getApplyButton(); }
    juce::TextButton* getDiscardButton() const noexcept { return staged.getDiscardButton(); }

    // ---- Tabs and visualization ----
    int getMainTab() const noexcept { return mainTab; }
    // Each stores the index (ignoring -1) and lays the page out.
    void setMainTab(int index);
    void setLimiterTab(int index);
    void setGateTab(int index);
    void setLevelerTab(int index);
    void setBallisticsTab(int index);
    int getLimiterTab() const noexcept { return limiterTab; }
    int getGateTab() const noexcept { return gateTab; }
    int getLevelerTab() const noexcept { return levelerTab; }
    int getBallisticsTab() const noexcept { return ballisticsTab; }
    // Limiter 5, gate 1, leveler and ballistics 0, then a layout refresh.
    void resetDynamicsTabs();
    bool isVisualizationMaximised() const noexcept { return visualizationMaximised; }
    // The live display, made when an editor attaches this GUI (null before, and under managers
    // without an OpenGL frame).
    LoudnessVisualizationComponent* getVisualizationComponent() const noexcept { return visualization.get(); }
    void setVisualizationMaximised(bool maximised);

    // ---- Actions ----
    // Inverts "analyzeAll" (undoable) and lays the page out.
    void toggleAnalyzeAll();
    // "Reset meters" and "Reset integrated loudness": restarts the meters and clears the
    // spectrum peak holds.
    void resetMetersAndPeaks();
    // "Close audio file": closes a loaded file and lays the page out.
    void closeAudioFile();
    // With a file loaded, the row beside "Close file": the play and stop buttons and the file's
    // transport strip (made on first use).
    void addFileTransport(juce::FlexBox& row);
    static constexpr float fileButtonWidth = 40.0f;
    LoudnessFileTransport* getFileTransport() const noexcept { return fileTransport.get(); }
    juce::TextButton* getPlayButton() const noexcept { return playButton; }
    juce::TextButton* getStopButton() const noexcept { return stopButton; }
    juce::TextButton* getExportFileButton() const noexcept { return exportFileButton; }
    // The answer of the "Open file ..." chooser: the paths go to the editor's pending files and
    // from there to the loader; none (cancelled) only lays the page out again.
    void loadChosenAudioFiles(const juce::StringArray& paths);
    // Shows one parameter's slider under its label in a popup menu at target (300 x 26 each);
    // the controls stay owned by the parameter controls, the menu only hosts them.
    void showSliderPopup(juce::Slider& slider, juce::Label& label, const juce::String& suffix, juce::Component* target);

    // ---- File check ----
    // Opens the file-check window (made on first use with the look and feel of this GUI's
    // engine, then kept: closing it only hides it), brings it to the front with the focus and
    // checks the files; an empty list only shows the window. Without a look-and-feel manager
    // (no engine attached) nothing opens.
    void showFileCheck(const juce::StringArray& paths);
    LoudnessFileCheckWindow* getFileCheckWindow() const noexcept { return fileCheckWindow.get(); }

    // ---- Page rows ----
    // The rows inside the pages' groups (made when the GUI is built, null before).
    LoudnessPageRows* getPageRows() const noexcept { return pageRows.get(); }

    // ---- Feature layouts ----
    // Layouts of the optional features that no tab of this product leads to; loudnessWindowLayout
    // is the page of the main tab index -1.
    enum FeatureLayout
    {
        dynamicsLayout = PageLayout::dynamics,
        targetsLayout = PageLayout::targets,
        visualizationOnlyLayout = PageLayout::visualizationOnly,
        statisticsLayout = PageLayout::statistics,
        contourLayout = PageLayout::contour,
        contourDynamicsLayout = PageLayout::contourDynamics,
        loudnessWindowLayout = PageLayout::loudnessWindow,
        limiterLayout = PageLayout::limiter,
        contourChannelLayout = PageLayout::contourChannel
    };
    static constexpr int numFeatureLayouts = 9;
    static const std::array<int, numFeatureLayouts>& featureLayoutIds() noexcept;
    static bool isFeatureLayout(int id) noexcept;
    // Shows the feature layout of this id in place of the tab's page from now on and lays it out;
    // any other id (0) returns to the tab's page.
    void showFeatureLayout(int chosenLayoutId);
    int getFeatureLayout() const noexcept { return featureLayout; }
    // The rows and sections of the feature layouts (made when the GUI is built, null before).
    LoudnessFeatureRows* getFeatureRows() const noexcept { return featureRows.get(); }
    // The Update page's table (the tab's update table; this GUI installs only update tables
    // with the four product columns) and its rows (they live as long as this GUI).
    LoudnessUpdateTable* getUpdateTable() const noexcept;
    LoudnessUpdateTableModel& getUpdateTableModel() noexcept { return *updateTableModel; }
    // "Check for updates ..": one check behind the progress window, its rows into the table.
    void checkForUpdates();

    // ---- Tab bars, toolbar and settings boxes ----
    TabbedComponentMain* getMainTabBar() const noexcept { return mainTabBar.get(); }
    TabbedComponentLimiter* getLimiterTabBar() const noexcept { return limiterTabBar.get(); }
    TabbedComponentGate* getGateTabBar() const noexcept { return gateTabBar.get(); }
    TabbedComponentLeveler* getLevelerTabBar() const noexcept { return levelerTabBar.get(); }
    TabbedComponentLevelerBallistics* getBallisticsTabBar() const noexcept { return ballisticsTabBar.get(); }
    void createMainTabs();
    void createLimiterTabs();
    void createGateTabs();
    void createLevelerTabs();
    void createBallisticsTabs();

    LoudnessPresetThemeControls& getPresetThemeControls() noexcept { return presetTheme; }
    juce::ComboBox* getPresetComboBox() const noexcept { return presetTheme.getPresetComboBox(); }
    juce::ComboBox* getThemeComboBox() const noexcept { return presetTheme.getThemeComboBox(); }
    juce::ComboBox* getBitsPerPixelComboBox() const noexcept { return presetTheme.getBitsPerPixelComboBox(); }
    juce::ComboBox* getRangePresetComboBox(int kind) const { return presetTheme.getRangePresetComboBox(kind); }
    juce::ComboBox* getUiScaleComboBox() const noexcept { return presetTheme.getUiScaleComboBox(); }
    juce::ComboBox* getAxisScaleComboBox() const noexcept { return presetTheme.getAxisScaleComboBox(); }
    juce::ToggleButton* getVelocityToggle() const noexcept { return velocityToggle.get(); }
    juce::TextButton* getColourPicker(int key) const { return presetTheme.getColourPicker(key); }
    // The toolbar buttons owned by the component manager (null before the GUI is built).
    juce::TextButton* getPresetBrowserButton() const noexcept { return presetBrowserButton; }
    juce::TextButton* getPresetManagerButton() const noexcept { return presetManagerButton; }
    juce::TextButton* getOpenFileButton() const noexcept { return openFileButton; }
    juce::TextButton* getCloseFileButton() const noexcept { return closeFileButton; }
    juce::TextButton* getResetButton() const noexcept { return resetButton; }
    juce::TextButton* getAnalyzeAllButton() const noexcept { return analyzeAllButton; }

    void createToolbarComboBoxes() { presetTheme.createToolbarComboBoxes(); }
    void deleteToolbarComboBoxes() { presetTheme.deleteToolbarComboBoxes(); }
    void deleteToolbarButtons();
    void reloadGlobalPresetsComboboxes() { presetTheme.reloadGlobalPresetsComboboxes(); }
    void fillThemeComboBox() { presetTheme.fillThemeComboBox(); }
    void updatePresetCombo() { presetTheme.updatePresetCombo(); }
    void updatePresetComboBox(bool force) { presetTheme.updatePresetComboBox(force); }
    void updateThemeComboBox(bool force) { presetTheme.updateThemeComboBox(force); }
    void applyRangePreset(int kind) { presetTheme.applyRangePreset(kind); }
    void updatePresetBrowserButton() { presetTheme.updatePresetBrowserButton(); }
    void setRenderBitsPerPixel(int itemId) { presetTheme.setRenderBitsPerPixel(itemId); }
    void selectThemeByName(const juce::String& themeName) { presetTheme.selectThemeByName(themeName); }
    void selectPresetById(int id) { presetTheme.selectPresetById(id); }
    void stepPreset(int step) { presetTheme.stepPreset(step); }
    void loadPresetById(int id) { presetTheme.loadPresetById(id); }

    // ---- Preset browser and manager windows ----
    LoudnessPresetBrowser* getPresetBrowser() const noexcept { return presetTheme.getPresetBrowser(); }
    void createPresetBrowser() { presetTheme.createPresetBrowser(); }
    void positionPresetBrowser() { presetTheme.positionPresetBrowser(); }
    void showPresetBrowser() { presetTheme.showPresetBrowser(); }
    void openPresetManager() { presetTheme.openManagerWindow(PresetType::preset); }
    void openThemeManager() { presetTheme.openManagerWindow(PresetType::theme); }
    // Closes (destroys) the window of a mode (0 presets, 1 themes).
    void closeManagerWindow(PresetType mode) { presetTheme.closeManagerWindow(mode); }
    LoudnessPresetManagerHolder* getManagerWindow(PresetType mode) const noexcept
    {
        return presetTheme.getManagerWindow(mode);
    }
    // The "Channel Arrangement" window's slot. No control of the pages opens it; a caller does,
    // replacing (destroying) a window already there. The window's close button empties the slot.
    void openChannelArrangementWindow();
    void closeChannelArrangementWindow();
    LoudnessChannelArrangementManagerHolder* getChannelArrangementWindow() const noexcept;

    // ---- Theme colours ----
    void editThemeColour(juce::Button* button, int key, const juce::String& colourName)
    {
        presetTheme.editThemeColour(button, key, colourName);
    }
    void writeThemeColour(const juce::String& colourName, juce::Colour colour)
    {
        presetTheme.writeThemeColour(colourName, colour);
    }
    // The colour selectors report here: the colour of the selector's name is written.
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void closeColourPicker() { presetTheme.closeColourPicker(); }
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    using juce::Component::keyPressed;

    // ---- Texture rows of the Theme page (panel, meter, slider, background) ----
    static constexpr int numTextureKinds = 4;
    // The file name shown for a stored path: the part after the last "/".
    static juce::String textureFileName(const juce::String& path);
    // A caption, the chosen file's name and "Browse ..." (nothing chosen) or "Close".
    juce::FlexBox& getRowTexture(int kind);
    juce::FlexBox& getSectionTextures();
    // A chosen file sets the kind's path and flag, an empty one clears both ("saved with user
    // scope": the settings file gets them at its next save); panel, meter and slider rebuild the
    // page at once.
    void setTextureFile(int kind, const juce::File& file);
    void browseTexture(int kind);

    // ---- Popup menus and snapshots ----
    // Snapshot files through the engine's file dialogs (one chooser at a time).
    void importSnapshot(int measurementType) override;
    void exportSnapshot(int measurementType) override;

    // ---- juce::Component ----
    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    // ---- Parameter hooks [any thread] ----
    void floatParamChanged(int index, float oldValue, float newValue, bool noUndo) override;
    void intParamChanged(int index, int oldValue, int newValue, bool noUndo) override;
    void boolParamChanged(int index, bool oldValue, bool newValue, bool noUndo) override;

    // ---- LoudnessListener [any thread] ----
    // The optimisation state moved: every open editor resynchronises.
    void optimizationStateChanged(int oldState, int newState) override;

    // Dirty bits not yet pulled (tests).
    bool isFloatDirty(int index) const { return dirty.isDirty(LoudnessControlRefresh::Kind::floatParam, index); }

protected:
    // The tab's table model shows the update rows (none before the GUI is built).
    juce::TableListBoxModel* getUpdateRowsModel() noexcept override;

private:
    static constexpr int numFloats = PluginGuiParameterComponents::numFloats;
    static constexpr int numInts = PluginGuiParameterComponents::numInts;
    static constexpr int numBools = PluginGuiParameterComponents::numBools;

    void createSettingsButtons();
    // A tab bar's new index (-1, no selection, is ignored) stored in tab, then the page laid out.
    void storeTabAndLayOut(int& tab, int index);
    void joinEngine();
    void leaveEngine();
    // Command 1, then 0, to this GUI's editor, each unless pending.
    void requestEditorRebuild();
    void parkUnplacedWidgets();
    // The look and feel for the GUI's top-level component, when the theme changed since the last
    // time (the counters of the four look and feels tell).
    void applyLookAndFeelWhenChanged();
    void buildPage();
    // The page frames of the main tabs: the header column (tab bar, optional preset row), the
    // group boxes of the page and the visualization's view area. The rows inside the groups are
    // laid out by layoutSections* (one per page), which fill the content areas.
    void layoutPageSpectrum();
    void layoutPageVisualization();
    void layoutPageTheme();
    void layoutPageSettings();
    void layoutPageUpdate();
    void layoutPageAbout();
    // The feature layouts (see showFeatureLayout); false when none is chosen.
    bool buildFeatureLayout();
    // withLookahead (a look-ahead budget is set) adds the look-ahead section under the others.
    void layoutPageDynamics(bool withLookahead);
    void layoutPageTargets();
    void layoutPageVisualizationOnly();
    void layoutPageStatistics();
    void layoutPageContour();
    void layoutPageContourDynamics();
    void layoutPageLoudnessWindow();
    void layoutPageLimiter();
    void layoutPageContourChannel();
    // Makes the feature rows with the controls this GUI owns and sets up the limiter pages'
    // persistent buttons (the limiter tab follows the enabled meter kind).
    void createFeatureRows();
    void syncOutputTypeButtons();
    // "Presets" and, with channelMode, "Channel mode" in the preset row's groups.
    void layoutPresetSections(bool channelMode);
    juce::FlexBox& setupHeader(bool withPresetRow);
    // Appends a page's group box to the header column (margin preset 0).
    juce::FlexBox& addPageGroup(juce::FlexBox& column, const char* title, float minHeight, float flex);
    struct PageGroup
    {
        const char* title;
        float minHeight;
        float flex;
    };
    // A page of group boxes under the header; layoutSections fills them, then the view is placed
    // in "Visualization" (withView) or emptied.
    void layoutPageWithGroups(int pageLayoutId, std::initializer_list<PageGroup> pageGroups,
                              void (LoudnessGuiStandard::*layoutSections)(), bool withView);
    // The layout id, the header and the group boxes laid out (a group without a title is a gap
    // of its minimum height); returns the header column.
    juce::FlexBox& layoutFeatureFrame(int pageLayoutId, bool withPresetRow,
                                      std::initializer_list<PageGroup> pageGroups);
    // The view area inside the "Visualization" group box, with the file buttons at its bottom.
    juce::Rectangle<float> setupVizRect();
    // Pages without a visualization give it an empty view area.
    void clearViewArea();
    // The preset browser button and the preset manager button.
    juce::FlexBox& getRowPresets();
    void layoutSectionsSpectrum();
    void layoutSectionsVisualization();
    void layoutSectionsTheme();
    void layoutSectionsSettings();
    void layoutSectionsUpdate();
    void layoutSectionsAbout();
    void createToolbarButtons();
    void installToolbarActions();
    void recolourToolbarButtons();
    void openAudioFile();
    void createVisualization(LoudnessInterfaceManager& manager);
    // Places the visualization over the whole GUI and its view area (with the peak meter at its
    // right) in the area given, in this component's coordinates.
    void placeVisualization(juce::Rectangle<int> viewArea);
    Loudness* attachedEngine() const noexcept { return listeningTo; }
    // The parameter's bit set; with sync, refreshRequested on every engine listener (with the
    // dirty lock still held: see LoudnessControlRefresh).
    void markDirty(LoudnessControlRefresh::Kind kind, int index, bool sync);

    LoudnessAudioProcessor& processor;
    LoudnessGuiComponents components;
    LoudnessGuiRanges ranges;
    LoudnessControlRefresh dirty;
    LoudnessStagedSettings staged;
    LoudnessPresetThemeControls presetTheme;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<juce::ToggleButton> velocityToggle;

    std::unique_ptr<TabbedComponentMain> mainTabBar;
    std::unique_ptr<TabbedComponentLimiter> limiterTabBar;
    std::unique_ptr<TabbedComponentGate> gateTabBar;
    std::unique_ptr<TabbedComponentLeveler> levelerTabBar;
    std::unique_ptr<TabbedComponentLevelerBallistics> ballisticsTabBar;

    // Owned by the component manager.
    juce::TextButton* presetBrowserButton = nullptr;
    juce::TextButton* presetManagerButton = nullptr;
    juce::TextButton* openFileButton = nullptr;
    juce::TextButton* closeFileButton = nullptr;
    juce::TextButton* playButton = nullptr;
    juce::TextButton* stopButton = nullptr;
    juce::TextButton* exportFileButton = nullptr;
    juce::TextButton* resetButton = nullptr;
    juce::TextButton* analyzeAllButton = nullptr;

    std::unique_ptr<LoudnessChannelArrangementManagerHolder> channelArrangementWindow;
    std::unique_ptr<LoudnessSnapshotDialogs> snapshotDialogs;
    std::unique_ptr<juce::FileChooser> textureChooser;
    // "Open file ...": one chooser at a time; going with this GUI closes it unanswered.
    std::unique_ptr<juce::FileChooser> audioFileChooser;
    std::unique_ptr<LoudnessFileTransport> fileTransport;
    std::unique_ptr<LoudnessVisualizationComponent> visualization;
    // At most one; holds a reference to the engine's look-and-feel manager, which outlives the
    // editor and so this GUI.
    std::unique_ptr<LoudnessFileCheckWindow> fileCheckWindow;
    std::unique_ptr<LoudnessPageRows> pageRows;
    std::unique_ptr<LoudnessFeatureRows> featureRows;
    int featureLayout = 0;
    std::unique_ptr<LoudnessUpdateTableModel> updateTableModel;
    void createPageRows();
    // The engine whose lists this object is in (null while out of them).
    Loudness* listeningTo = nullptr;

    bool guiBuilt = false;
    // True during refreshLayout's pull of the values.
    bool pullingForLayout = false;
    int mainTab = spectrumTab;
    int limiterTab = 0;
    int gateTab = 0;
    int levelerTab = 0;
    int ballisticsTab = 0;
    bool visualizationMaximised = false;

    std::array<int, 4> appliedLookAndFeelCounters{-1, -1, -1, -1};

    JUCE_DECLARE_NON_COPYABLE(LoudnessGuiStandard)
};

#include "qel_loudness/editor/LoudnessGuiTabBars.h"
