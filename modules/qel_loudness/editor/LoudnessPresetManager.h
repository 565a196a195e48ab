#pragma once

#include "qel_common/params/PluginParamsListener.h"
#include "qel_loudness/pages/LoudnessGuiTab.h"
#include "qel_loudness/presets/LoudnessPresetStorage.h"
#include "qel_loudness/presets/LoudnessPresets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <mutex>

class Loudness;
class LoudnessAudioProcessor;
class LoudnessGuiStandard;

// The window content that manages one stored list of the global settings: the presets (mode
// PresetType::preset, "Preset Manager"; the first preset, "Full Reset", has no row) or the colour
// themes (PresetType::theme,
// "Theme Manager"). Load, edit in place from the live parameters, save as a new entry, delete,
// move, import and export ".preset" / ".theme" files, save the current settings as the default,
// restore the factory list. Every change ends with the lists saved, read back (which keeps only
// the user's own entries beyond the factory list) and the main GUI's boxes refilled. A change the
// settings file did not take stays listed, and a "Save failed" box says so, why, and when it is
// saved (LoudnessSaveFailedBox).
//
// [message thread, except the parameter hooks: they run on the thread that changed a parameter
// and write into the held entry under heldMutex]
class LoudnessPresetManager : public LoudnessGuiTab, public PluginParamsListener, public juce::ListBoxModel
{
public:
    LoudnessPresetManager(LoudnessGuiStandard& gui, PresetType mode);
    ~LoudnessPresetManager() override;

    PresetType getMode() const noexcept { return mode; }
    int getHiddenRows() const noexcept { return hiddenRows; }
    juce::ListBox& getList();
    bool isEditing() const;
    // A copy of the entry being edited (void while browsing).
    juce::var getHeldEntry() const;
    // The button of a text ("Load", "Edit", ... "Commit") or of "moveUp" / "moveDown".
    juce::TextButton* getManagerButton(const juce::String& buttonName);

    // ---- Actions (the buttons') ----
    void loadSelected();
    void editSelected();
    void pasteSelected();
    void cancelEdit();
    // Asks for a name, then saveEntryNamed; a refused save, or one the settings file did not take,
    // is shown to the user with its reason.
    void saveAsPreset();
    // The current settings as a user entry of that name (LoudnessPresetStorage::saveUserEntry):
    // an entry of the same name is replaced where it stands; else the entry goes below the first
    // selected row (or at the end) and its row is selected, saved or not. A refused name (empty,
    // or a built-in entry's) or a list the settings could not read back changes nothing; the
    // reason comes back.
    [[nodiscard]] LoudnessPresetStorage::EditResult saveEntryNamed(const juce::String& entryName);
    void deleteSelected();
    void moveSelectedUp();
    void moveSelectedDown();
    // Choosers first; the work is in importFrom / exportTo.
    void importFile();
    void exportFile();
    // Appends the entries of a file through the size-capped strict reader; a file that cannot be
    // read changes nothing and its reason comes back (and is shown to the user by importFile).
    [[nodiscard]] LoudnessPresetStorage::EditResult importFrom(const juce::File& file);
    // The selected entries as one JSON array, written through a temporary file and a rename.
    // Nothing is written without a selection. A name without the mode's extension (".preset",
    // ".theme") gets it, so that an import, which offers only those, finds the file.
    [[nodiscard]] juce::Result exportTo(const juce::File& file);
    // The file exportTo writes for a chosen one.
    juce::File exportFileFor(const juce::File& chosen) const;
    // Asks first, then writeDefaultPreset.
    void saveAsDefault();
    void writeDefaultPreset();
    void resetToFactory();
    // Save, read back, update the list, refill the main GUI's box of this mode, lay out again;
    // `what` names the change for the box should the settings file not take it.
    void refreshLists(const juce::String& what);
    // Takes what other instances saved; when the list changed, shows it and returns true: a
    // row-based edit then stops, since the rows the user chose may hold other entries now.
    bool showOtherInstancesSaves();

    // ---- juce::ListBoxModel ----
    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked(int row, const juce::MouseEvent&) override;

    // ---- Interface observer: a parameter listener of the engine while it holds the pointers ----
    void interfacesChanging() override;
    void interfacesChanged() override;
    void managerDetached(LoudnessInterfaceManager* manager) override;

    // ---- Parameter hooks [any thread] ----
    void floatParamChanged(int index, float oldValue, float newValue, bool noUndo) override;
    void intParamChanged(int index, int oldValue, int newValue, bool noUndo) override;
    void boolParamChanged(int index, bool oldValue, bool newValue, bool noUndo) override;

    void resized() override;

private:
    // The GUI's preset or theme box (by mode) loads its current choice again.
    void reloadChoiceInGui();
    // A chooser of the mode's files with chooserFlags (plus canSelectFiles); a chosen file goes to
    // transfer (while this manager lives).
    void chooseFile(const juce::String& title, int chooserFlags,
                    std::function<void(LoudnessPresetManager&, const juce::File&)> transfer);
    // "preset" or "theme".
    juce::String kindWord() const;
    Loudness& store() const;
    // The mode's list as published (shared: never changed in place), and a new list of the same
    // entries for an edit to change and publish.
    juce::var entries() const;
    juce::var entriesToEdit() const;
    void refreshViews();
    void joinEngine();
    void leaveEngine();
    void record(const char* bank, const juce::String& key, const juce::var& value);
    int firstSelectedRow();
    void showProblem(const juce::String& title, const juce::String& message);
    // The export chooser's choice: exportTo, after asking when the extension was added and a file
    // of that name exists (the chooser asked about the name without it).
    juce::Result exportChosen(const juce::File& chosen);
    // The "Save failed" box when the settings file did not take the change `what` names.
    void tellIfUnsaved(const LoudnessPresetStorage::EditResult& saved, const juce::String& what);

    LoudnessGuiStandard& gui;
    const PresetType mode;
    const int hiddenRows;
    mutable std::mutex heldMutex;
    juce::var heldEntry;
    Loudness* listeningTo = nullptr;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE(LoudnessPresetManager)
};

// The document window of a manager: titled "Preset Manager" or "Theme Manager", always on top,
// 800 x 480 at least. Its close button empties the main GUI's slot for its mode, which destroys
// it (a pending edit is dropped). [message thread]
class LoudnessPresetManagerHolder : public juce::DocumentWindow
{
public:
    LoudnessPresetManagerHolder(LoudnessAudioProcessor& processor, LoudnessGuiStandard& gui, PresetType mode);
    ~LoudnessPresetManagerHolder() override;

    LoudnessPresetManager& getManager() noexcept { return *manager; }
    void closeButtonPressed() override;

private:
    LoudnessGuiStandard& gui;
    const PresetType mode;
    LoudnessPresetManager* manager = nullptr; // owned by the window as its content
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE(LoudnessPresetManagerHolder)
};
