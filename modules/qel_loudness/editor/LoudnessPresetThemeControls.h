#pragma once

#include "qel_loudness/presets/LoudnessPresets.h"
#include "qel_loudness/presets/LoudnessRangePresets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class LoudnessAudioProcessor;
class LoudnessGuiStandard;
class LoudnessPresetBrowser;
class LoudnessPresetManagerHolder;
class PluginLookAndFeelManager;

// The main GUI's settings boxes and what hangs off them: the preset box with its browser (the
// browser button, the mouse wheel and the arrow keys step through the presets), the theme box and
// the four theme colour pickers, the bits-per-pixel, UI scale and axis scale boxes, the five
// range-preset boxes, and the slots of the preset manager and theme manager windows.
//
// A choice in a box only marks itself pending and asks the GUI to sync; the sync (every one)
// loads the pending choice, or shows the entry that the parameters match. A preset is recalled
// through the processor's recallPreset, the road of the host's program change too.
//
// The boxes and pickers are children of the GUI; the browser button belongs to the GUI's
// component manager. [message thread]
class LoudnessPresetThemeControls
{
public:
    // The names and texts of the five range-preset boxes, by kind (RangePresetKinds).
    struct RangeBoxInfo
    {
        const char* componentName;
        const char* emptyText;
        const char* label;
    };
    static const RangeBoxInfo& rangeBoxInfo(int kind);
    static constexpr int numColourPickers = 4;

    LoudnessPresetThemeControls(LoudnessGuiStandard& gui, LoudnessAudioProcessor& processor);
    ~LoudnessPresetThemeControls();

    // ---- The boxes ----
    void createToolbarComboBoxes();
    // The preset browser goes first, then the boxes.
    void deleteToolbarComboBoxes();
    // The colour pickers "m_sourceColorPicker" .. "m_outputColorPicker", hidden children.
    void createColourPickers();
    void deleteColourPickers();
    // The boxes' and pickers' actions and the bits-per-pixel box's setting.
    void installActions();
    juce::ComboBox* getPresetComboBox() const noexcept { return presetComboBox.get(); }
    juce::ComboBox* getThemeComboBox() const noexcept { return themeComboBox.get(); }
    juce::ComboBox* getBitsPerPixelComboBox() const noexcept { return bitsPerPixelComboBox.get(); }
    juce::ComboBox* getRangePresetComboBox(int kind) const;
    juce::ComboBox* getUiScaleComboBox() const noexcept { return uiScaleComboBox.get(); }
    juce::ComboBox* getAxisScaleComboBox() const noexcept { return axisScaleComboBox.get(); }
    juce::TextButton* getColourPicker(int key) const;
    // The boxes and pickers that take the normal or their own look-and-feel key when the GUI is
    // attached.
    void applyLookAndFeel(PluginLookAndFeelManager* manager);

    // ---- Ranges and rendering ----
    // The five range-preset boxes from the stored lists, each showing the entry the parameters
    // match.
    void reloadGlobalPresetsComboboxes();
    // A range box's choice is applied; without one the matching entry is shown.
    void applyRangePreset(int kind);
    // "renderBPP" from the bits-per-pixel box's item id (2 -> 16, 3 -> 32, else 8).
    void setRenderBitsPerPixel(int itemId);

    // ---- Presets and themes ----
    // Takes what other instances saved into the global settings and fills the preset and theme
    // boxes from it; the boxes, the browser and the manager windows call it before they show a list.
    void takeOtherInstancesSaves();
    void fillThemeComboBox();
    void updatePresetCombo();
    // The load-or-match steps run by every sync; force marks the current choice as chosen and
    // syncs (it is loaded again).
    void updatePresetComboBox(bool force);
    void updateThemeComboBox(bool force);
    // Remembers the theme box's selection as the current one.
    void takeCurrentTheme();
    void updatePresetBrowserButton();
    void selectThemeByName(const juce::String& name);
    void selectPresetById(int id);
    void stepPreset(int step);
    void loadPresetById(int id);
    // A wheel turn over the browser button: up steps back, down forward.
    void stepPresetForWheel(const juce::MouseWheelDetails& wheel);
    // Up and down without modifiers step; true when the key was used.
    bool stepPresetForKey(const juce::KeyPress& key);

    // ---- Browser and manager windows ----
    LoudnessPresetBrowser* getPresetBrowser() const noexcept { return presetBrowser.get(); }
    void createPresetBrowser();
    void positionPresetBrowser();
    void showPresetBrowser();
    bool isPresetBrowserShowing() const;
    // The preset or the theme manager: opening replaces (destroys) the open one.
    void openManagerWindow(PresetType mode);
    void closeManagerWindow(PresetType mode);
    void closeManagerWindows();
    // The open manager windows take the manager's look and feel again.
    void applyLookAndFeelToManagerWindows(PluginLookAndFeelManager& manager);
    LoudnessPresetManagerHolder* getManagerWindow(PresetType mode) const noexcept;

    // ---- Theme colours ----
    void editThemeColour(juce::Button* button, int key, const juce::String& colourName);
    void writeThemeColour(const juce::String& colourName, juce::Colour colour);
    void closeColourPicker();

private:
    // A choice is marked and the GUI syncs, which loads it.
    void markPendingAndSync(bool& pending);
    // Each picker opens the selector of its colour.
    void installColourPickerActions();

    LoudnessGuiStandard& gui;
    LoudnessAudioProcessor& processor;

    std::unique_ptr<juce::ComboBox> presetComboBox;
    std::unique_ptr<juce::ComboBox> themeComboBox;
    std::unique_ptr<juce::ComboBox> bitsPerPixelComboBox;
    std::array<std::unique_ptr<juce::ComboBox>, RangePresetKinds::count> rangePresetComboBoxes;
    std::unique_ptr<juce::ComboBox> uiScaleComboBox;
    std::unique_ptr<juce::ComboBox> axisScaleComboBox;
    std::array<std::unique_ptr<juce::TextButton>, numColourPickers> colourPickers;
    bool presetSelectionPending = false;
    bool themeSelectionPending = false;
    std::array<bool, RangePresetKinds::count> rangePresetSelectionPending{};
    int currentPresetId = 0;
    int currentThemeId = 0;
    std::array<int, RangePresetKinds::count> currentRangePresetIds{};

    std::unique_ptr<LoudnessPresetBrowser> presetBrowser;
    std::array<std::unique_ptr<LoudnessPresetManagerHolder>, 2> managerWindows;
    // The colour picker's call-out lives on the desktop, beyond the GUI: it is closed, and its
    // selector stops telling the GUI, when the GUI goes.
    juce::Component::SafePointer<juce::CallOutBox> colourCallOut;
    juce::Component::SafePointer<juce::Component> colourSelector; // a juce::ColourSelector

    JUCE_DECLARE_NON_COPYABLE(LoudnessPresetThemeControls)
};
