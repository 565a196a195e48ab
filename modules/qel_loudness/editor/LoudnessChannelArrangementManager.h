#pragma once

#include "qel_common/kit/GuiComponentManager.h"
#include "qel_common/kit/PluginToolWindow.h"
#include "qel_loudness/settings/LoudnessChannelArrangements.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

class Loudness;
class PluginLookAndFeelManager;
class LoudnessChannelArrangementManager;

// Where the parts of one channel row go inside the row's bounds: the label (up to 170 px), the
// type box, and the "P", "S" and "M" toggles at the right edge.
struct ChannelRowLayout
{
    juce::Rectangle<int> label, type, process, solo, mute;
};
ChannelRowLayout layoutChannelRow(juce::Rectangle<int> bounds);

// One row of the channel list: "Channel N - <type the engine uses>", the channel-type box and the
// process, solo and mute toggles. Its controls write through the manager; refreshing it from the
// manager's rows never counts as an edit. [message thread]
class ChannelRowComponent : public juce::Component
{
public:
    explicit ChannelRowComponent(LoudnessChannelArrangementManager& owner);
    ~ChannelRowComponent() override;

    // Shows entry `row` of the manager's rows (also when the row index is unchanged).
    void refresh(int row, bool selected = false);
    int getRow() const noexcept { return rowIndex; }

    void resized() override;

    juce::Label label;
    juce::ComboBox typeBox;
    juce::TextButton processButton{"P"}, soloButton{"S"}, muteButton{"M"};

private:
    LoudnessChannelArrangementManager& manager;
    int rowIndex = -1;
    int cachedChoiceCount = -1;

    JUCE_DECLARE_NON_COPYABLE(ChannelRowComponent)
};

// The "Channel Arrangement" window's content: edits the engine's per-instance channel arrangement
// (per channel: processed, soloed, muted and the channel type, "Auto" following the host), loads
// a stored arrangement preset as the override, saves the shown arrangement as a user preset or as
// the default for the current channel count or for all counts, and drops the override.
//
// Any edit of a row makes the whole shown arrangement the instance's override. The arrangement
// data, its stores in the global settings and the effective arrangement are the engine's
// (LoudnessChannelArrangements); this class only reads and writes them.
//
// Without an engine every action does nothing. [message thread]
class LoudnessChannelArrangementManager : public GuiComponentManager, public juce::ListBoxModel
{
public:
    using Arrangement = LoudnessChannelArrangements::Arrangement;
    using TypeChoice = std::pair<int, juce::String>;

    static constexpr const char* context = "channelArrangement";
    static constexpr const char* listName = "channelArrangementList";
    static constexpr const char* headerContext = "channelArrangementHeader";
    static constexpr const char* groupTitle = "Channel Arrangement";
    static constexpr const char* loadText = "Load";
    static constexpr const char* savePresetText = "Save Preset";
    static constexpr const char* clearOverrideText = "Clear Override";
    static constexpr const char* saveDefaultCountText = "Save Default (Count)";
    static constexpr const char* saveDefaultAllText = "Save Default (All)";
    static constexpr int defaultWidth = 900;
    static constexpr int defaultHeight = 520;
    static constexpr int rowHeight = 30;

    LoudnessChannelArrangementManager(Loudness* engine, PluginLookAndFeelManager* lookAndFeelManager);
    ~LoudnessChannelArrangementManager() override;

    // The engine and look-and-feel manager to work with (either may be null); restyles and
    // refreshes.
    void setInterfaces(Loudness* engine, PluginLookAndFeelManager* lookAndFeelManager);

    // Rows from the host layout (or the prepared channel count), overlaid with the override or
    // else the stored default for that count; type choices; the preset box; the buttons' state.
    void refresh();
    // Refills the preset box from the built-in and the user's presets (ids 1, 2, ...); selects the
    // first item without notification when nothing is selected.
    void updateArrangementCombo();
    // Takes what other instances saved to the global settings, then refills the preset box,
    // keeping the chosen preset. Runs when the manager opens and before the box shows its list.
    void takeOtherInstancesSaves();
    // (0, "Auto"), the named speaker types 1..99, then "Discrete 1" .. "Discrete n" as 128 + i
    // for n = the channel count clamped to 1..64.
    static std::vector<TypeChoice> buildTypeChoices(int channelCount);

    // Row edits; an index outside the rows is ignored. Each makes the rows the override.
    void setRowType(int row, int type);
    void setRowEnabled(int row, bool enabled);
    void setRowSolo(int row, bool solo);
    void setRowMute(int row, bool mute);
    // The rows become the engine's override (recomputed with notification); "Clear Override" is
    // enabled and the list shows the new state.
    void applyRowsAsOverride();

    // The buttons' actions. The two "save" ones ask first in a modal alert window; the store...
    // functions below are what they do after "OK".
    void loadArrangementClicked();
    void clearOverrideClicked();
    void saveArrangementPreset();
    void saveArrangementDefault(bool forAll);
    // Stores the rows as the user preset `name` (replacing one of the same name, case-sensitive),
    // saves and reloads the settings file, refills the box and selects the first item of that
    // name. An empty name stores nothing.
    void storeArrangementPreset(const juce::String& name);
    // Stores the rows as the default for their count (or for all counts), then saves and reloads
    // the settings file. Nothing without rows.
    void storeDefaultClicked(bool forAll);

    const Arrangement& getRows() const noexcept { return rows; }
    const std::vector<TypeChoice>& getTypeChoices() const noexcept { return typeChoices; }
    int getChannelCount() const noexcept { return channelCount; }
    const juce::Array<juce::var>& getPresetList() const noexcept { return presetList; }
    juce::ComboBox& getArrangementBox() noexcept { return arrangementBox; }
    juce::ListBox* getChannelList();
    juce::TextButton* getActionButton(const char* text);
    // "Channel N - <name>" as a row's label shows it.
    juce::String rowLabel(int row) const;

    int getNumRows() override;
    void paintListBoxItem(int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForRow(int rowNumber, bool isRowSelected,
                                            juce::Component* existingComponentToUpdate) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    Loudness* getEngine() const noexcept { return engine; }
    PluginLookAndFeelManager* getLookAndFeelManager() const noexcept { return lafManager; }

private:
    class Divider;
    // The preset box: brought up to date just before it shows its list.
    class ArrangementBox : public juce::ComboBox
    {
    public:
        explicit ArrangementBox(LoudnessChannelArrangementManager& ownerToUse) : owner(ownerToUse) {}
        void showPopup() override
        {
            owner.takeOtherInstancesSaves();
            juce::ComboBox::showPopup();
        }

    private:
        LoudnessChannelArrangementManager& owner;
    };

    void applyStyle();
    void styleHeaderLabel(juce::Label& label);
    void updateListContent();
    // "Clear Override" while there is one; the two defaults while there are channels.
    void updateButtonStates();
    // The row's entry changed by change, then the rows made the override; an index outside the
    // rows is ignored.
    template <typename Change>
    void updateRow(int row, Change&& change);
    // Saves the settings (the editor's wait for the lock) and reads them back; false, with the
    // "Save failed" box naming the change (`what`), when the file did not take it.
    [[nodiscard]] bool saveAndReloadSettings(const juce::String& what);
    juce::Colour listTextColour();
    juce::Colour listBackgroundColour();

    Loudness* engine = nullptr;
    PluginLookAndFeelManager* lafManager = nullptr;
    ArrangementBox arrangementBox{*this};
    juce::Array<juce::var> presetList;
    std::unique_ptr<Divider> divider;
    Arrangement rows;
    std::vector<TypeChoice> typeChoices;
    int channelCount = 0;

    JUCE_DECLARE_NON_COPYABLE(LoudnessChannelArrangementManager)
};

// The separate window "Channel Arrangement" (900 x 520 at least, always on top, close button
// only) holding a manager. Its close button calls onClose, which is meant to empty the owner's
// slot and so destroy the window. [message thread]
class LoudnessChannelArrangementManagerHolder : public PluginToolWindow
{
public:
    // onClose empties the owner's slot (which destroys this window).
    LoudnessChannelArrangementManagerHolder(Loudness* engine, PluginLookAndFeelManager* lookAndFeelManager,
                                            std::function<void()> onClose);

    LoudnessChannelArrangementManager* getManager() const noexcept { return manager; }

private:
    LoudnessChannelArrangementManager* manager = nullptr; // the owned content
    juce::TooltipWindow tooltips{nullptr, 1500};

    JUCE_DECLARE_NON_COPYABLE(LoudnessChannelArrangementManagerHolder)
};
