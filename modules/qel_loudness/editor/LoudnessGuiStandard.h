#pragma once

#include "qel_common/params/PluginParamsListener.h"
#include "qel_loudness/editor/LoudnessGuiComponents.h"
#include "qel_loudness/editor/LoudnessGuiRanges.h"
#include "qel_loudness/engine/LoudnessListener.h"
#include "qel_loudness/pages/LoudnessGuiTab.h"

#include <array>
#include <atomic>
#include <bitset>
#include <memory>
#include <mutex>

class LoudnessAudioProcessor;
class LoudnessFileCheckWindow;
class Loudness;
class LoudnessVisualizationComponent;

// The main GUI proper: the page-building tab of the editor's main window. It owns the parameter
// controls and the range sliders, keeps them in step with the parameter store whichever thread
// changes it, and lays the current page out again when a change asks for it.
//
// Refresh path. A parameter hook (any thread, under the store's listener read lock) sets the
// parameter's bit in one of three dirty sets under dirtyMutex and asks the engine's listeners for
// a refresh (the processor turns that into one pending command per editor). On the message
// thread syncControls pulls exactly the dirty values into the controls, and refreshLayout
// rebuilds the current page. Lock order on that path: store listener lock, dirtyMutex, engine
// listener lock (the processor's editor list comes after those).
//
// Latency-deferred parameters are edited in staged controls and written with Apply; a change of a
// latency parameter from anywhere throws staged edits away: the hook only raises a flag, and the
// next command on the message thread presses Discard.
class LoudnessGuiStandard : public LoudnessGuiTab, public LoudnessListener, public PluginParamsListener
{
public:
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
    // 0 syncControls, 1 refreshLayout; a pending Discard is pressed first.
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

    // ---- Staged (latency-deferred) settings ----
    // True when a deferred control with a host parameter differs from its stored value (floats
    // by 0.001 or more).
    bool hasStagedChanges() const;
    // Enables Apply and Discard exactly while staged changes exist, then lays the page out.
    void checkDeferredChanges();
    // Closes a loaded file, clears the optimisation, writes the staged values (floats, ints,
    // bools), disables both buttons.
    void applyDeferredSettings();
    // Puts the stored values back into the staged controls and disables both buttons.
    void discardDeferredSettings();
    juce::TextButton* getApplyButton() const noexcept { return applyButton.get(); }
    juce::TextButton* getDiscardButton() const noexcept { return discardButton.get(); }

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
    // Shows one parameter's slider under its label in a popup menu at target (300 x 26 each);
    // the controls stay owned by the parameter controls, the menu only hosts them.
    void showSliderPopup(juce::Slider& slider, juce::Label& label, const juce::String& suffix,
                         juce::Component* target);

    // ---- File check ----
    // Opens the file-check window (made on first use with the look and feel of this GUI's
    // engine, then kept: closing it only hides it), brings it to the front with the focus and
    // checks the files; an empty list only shows the window. Without a look-and-feel manager
    // (no engine attached) nothing opens.
    void showFileCheck(const juce::StringArray& paths);
    LoudnessFileCheckWindow* getFileCheckWindow() const noexcept { return fileCheckWindow.get(); }

    // A widget that no page places is parked this far left and up of where it stood.
    static constexpr int offscreenShift = 10000;
    // Whether a widget at this position is parked already (so a refresh leaves it alone).
    static bool isParked(juce::Point<int> position) noexcept;
    // The parking place of a widget at this position.
    static juce::Point<int> parkedPosition(juce::Point<int> position) noexcept;

    // ---- juce::Component ----
    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;

    // ---- Parameter hooks [any thread] ----
    void floatParamChanged(int index, float oldValue, float newValue, bool noUndo) override;
    void intParamChanged(int index, int oldValue, int newValue, bool noUndo) override;
    void boolParamChanged(int index, bool oldValue, bool newValue, bool noUndo) override;

    // ---- LoudnessListener [any thread] ----
    // The optimisation state moved: every open editor resynchronises.
    void optimizationStateChanged(int oldState, int newState) override;

    // Dirty bits not yet pulled (tests).
    bool isFloatDirty(int index) const;

private:
    static constexpr int numFloats = PluginGuiParameterComponents::numFloats;
    static constexpr int numInts = PluginGuiParameterComponents::numInts;
    static constexpr int numBools = PluginGuiParameterComponents::numBools;

    void createSettingsButtons();
    // Calls the bank's function with (index, control) for every staged control.
    template <typename FloatFn, typename IntFn, typename BoolFn>
    void forEachStagedControl(FloatFn&& onFloat, IntFn&& onInt, BoolFn&& onBool) const;
    void installDeferredCallbacks();
    void disableStagingButtons();
    void joinEngine();
    void leaveEngine();
    // rebuildRequested on every engine listener, under the listener list's read lock.
    void requestRebuild();
    // Command 1, then 0, to this GUI's editor, each unless pending.
    void requestEditorRefresh();
    void parkUnplacedWidgets();
    // The look and feel for the GUI's top-level component, when the theme changed since the last
    // time (the counters of the four look and feels tell).
    void applyLookAndFeelWhenChanged();
    void buildPage();
    void createVisualization(LoudnessInterfaceManager& manager);
    // Places the visualization over the whole GUI and its view area (with the peak meter at its
    // right) in the area given, in this component's coordinates.
    void placeVisualization(juce::Rectangle<int> viewArea);
    Loudness* attachedEngine() const noexcept { return listeningTo; }
    template <size_t N>
    void markDirty(std::bitset<N>& set, int index, bool refresh);

    LoudnessAudioProcessor& processor;
    LoudnessGuiComponents components;
    LoudnessGuiRanges ranges;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<juce::TextButton> applyButton;
    std::unique_ptr<juce::TextButton> discardButton;
    std::unique_ptr<LoudnessVisualizationComponent> visualization;
    // At most one; holds a reference to the engine's look-and-feel manager, which outlives the
    // editor and so this GUI.
    std::unique_ptr<LoudnessFileCheckWindow> fileCheckWindow;
    // The engine whose lists this object is in (null while out of them).
    Loudness* listeningTo = nullptr;

    bool guiBuilt = false;
    int mainTab = spectrumTab;
    int limiterTab = 0;
    int gateTab = 0;
    int levelerTab = 0;
    int ballisticsTab = 0;
    bool visualizationMaximised = false;

    mutable std::mutex dirtyMutex;
    std::bitset<numFloats> dirtyFloats;
    std::bitset<numInts> dirtyInts;
    std::bitset<numBools> dirtyBools;
    std::array<int, 4> appliedLookAndFeelCounters{-1, -1, -1, -1};
    // Raised by a latency parameter's hook on any thread; pressed on the message thread.
    std::atomic<bool> discardRequested{false};

    JUCE_DECLARE_NON_COPYABLE(LoudnessGuiStandard)
};
