/*
 * Shows one row per channel with its type and its process, solo and mute switches, and keeps whole
 * arrangements as presets or defaults. The vector rows is the working copy: refresh() fills it
 * from the engine, the row components display it, and an edit in a row goes through updateRow()
 * back to the engine as an override covering the whole table. Presets and defaults take another
 * path: the shared settings are read again, changed in the engine and then saved, with a box when
 * the save fails. Widgets are set up in resized(), which runs again after a look-and-feel change
 * and so must stay repeatable. The window class at the end owns the component and sets its
 * smallest size.
 */
#include "qel_loudness/editor/LoudnessChannelArrangementManager.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/editor/LoudnessSaveFailedBox.h"
#include "qel_loudness/engine/Loudness.h"

#include <algorithm>
#include <limits>

namespace
{
using Arrangements = LoudnessChannelArrangements;

constexpr int normalKey = PluginLookAndFeelManager::normalKey;
// Upper bound of the "Discrete n" entries in a type box, however many channels the host has.
constexpr int maxDiscreteChoices = 64;
const juce::Identifier popupParentTopLevel{"popupParentTopLevel"};

juce::FlexItem spacer()
{
    return juce::FlexItem().withWidth(5.0f);
}

// No height is given here, so the stretch alignment of row() makes the component as tall as its
// row.
juce::FlexItem fixed(juce::Component& c, float width)
{
    return juce::FlexItem(c).withWidth(width);
}

// Takes the width the fixed items and spacers leave over; with one such item in a row it gets all
// of it.
juce::FlexItem flexible(juce::Component& c)
{
    return juce::FlexItem(c).withFlex(1.0f);
}

juce::FlexBox row(std::initializer_list<juce::FlexItem> items)
{
    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::row;
    box.alignItems = juce::FlexBox::AlignItems::stretch;
    for (const auto& item : items)
        box.items.add(item);
    return box;
}
} // namespace

//==============================================================================
// A thin line between the preset row and the column headers.
class LoudnessChannelArrangementManager::Divider : public juce::Component
{
public:
    // The line lets mouse clicks through, so it cannot take them from what lies behind it.
    explicit Divider(LoudnessChannelArrangementManager& m) : manager(m) { setInterceptsMouseClicks(false, false); }

    void paint(juce::Graphics& g) override
    {
        // The colour is looked up at each paint, so a changed look and feel needs no update here,
        // unlike the labels that get theirs in resized().
        g.setColour(manager.listTextColour().withAlpha(0.15f));
        // Rounding down keeps the one pixel line on a whole pixel: heights of 12 and 13 both give
        // y = 6.
        g.fillRect(0.0f, std::floor(static_cast<float>(getHeight()) * 0.5f), static_cast<float>(getWidth()), 1.0f);
    }

private:
    LoudnessChannelArrangementManager& manager;
};

//==============================================================================
ChannelRowLayout layoutChannelRow(juce::Rectangle<int> bounds)
{
    // The type box takes what the fixed columns leave. The 142 is the room to its right: three
    // gaps of 5, two buttons of 44 and one of 39. For bounds 608 wide at x = 0, w is 600: label 4
    // to 174, type 179 to 462, process 467 to 511, solo 516 to 560, mute 565 to 604, which leaves
    // 4 at either side. At a w of 317 or less the type box has no width.
    const int x = bounds.getX();
    const int w = std::max(0, bounds.getWidth() - 8);
    const int h = std::max(0, bounds.getHeight() - 2);
    const int top = bounds.getY() + 1;
    const int labelWidth = std::min(w, 170);
    const int gap = std::min(w - labelWidth, 5);
    ChannelRowLayout layout;
    layout.label = {x + 4, top, labelWidth, h};
    layout.type = {x + 4 + labelWidth + gap, top, std::max(0, w - labelWidth - gap - 142), h};
    layout.process = {x + w - 133, top, 44, h};
    layout.solo = {x + w - 84, top, 44, h};
    layout.mute = {x + w - 35, top, 39, h};
    return layout;
}

// The callbacks capture this and read rowIndex when they fire, not when they are made, because the
// list reuses a row component for other rows. They only report to the manager, which owns the
// data; the widgets are set from it in refresh().
ChannelRowComponent::ChannelRowComponent(LoudnessChannelArrangementManager& owner) : manager(owner)
{
    for (juce::Component* child :
         std::initializer_list<juce::Component*>{&label, &typeBox, &processButton, &soloButton, &muteButton})
        addAndMakeVisible(child);
    label.setJustificationType(juce::Justification::centredLeft);
    typeBox.getProperties().set(popupParentTopLevel, true);
    // With this set, JUCE flips the button before it calls onClick, so the callbacks below read
    // the new state.
    for (auto* button : {&processButton, &soloButton, &muteButton})
        button->setClickingTogglesState(true);
    processButton.setTooltip("Process channel");
    soloButton.setTooltip("Solo channel");
    muteButton.setTooltip("Mute channel output");
    typeBox.setTooltip("Channel type override (Auto follows host)");

    // Item ids are the channel type plus one, since JUCE keeps id 0 for "nothing selected". Auto
    // (type 0) is therefore id 1, and an empty selection (0 - 1) is raised to 0, which is Auto as
    // well.
    typeBox.onChange = [this] { manager.setRowType(rowIndex, std::max(0, typeBox.getSelectedId() - 1)); };
    processButton.onClick = [this] { manager.setRowEnabled(rowIndex, processButton.getToggleState()); };
    soloButton.onClick = [this] { manager.setRowSolo(rowIndex, soloButton.getToggleState()); };
    muteButton.onClick = [this] { manager.setRowMute(rowIndex, muteButton.getToggleState()); };

    if (auto* laf = manager.getLookAndFeelManager())
    {
        label.setFont(laf->getFont(13.0f));
        for (juce::Component* child :
             std::initializer_list<juce::Component*>{&typeBox, &processButton, &soloButton, &muteButton})
            PluginLookAndFeelManager::applyKey(laf, child, normalKey);
    }
}

ChannelRowComponent::~ChannelRowComponent() = default;

// Called by the manager whenever the list wants this component to show a row. Widgets are set
// without notification: a notifying change would run the callbacks, and merely showing a row would
// then turn the stored default into an override.
void ChannelRowComponent::refresh(int row, bool selected)
{
    // Stored before the range check, so a component handed a row past the end no longer points at
    // its former channel; updateRow() ignores an edit with such an index.
    rowIndex = row;
    // A selected row is filled with the list's text colour: its label turns to the background's.
    label.setColour(juce::Label::textColourId,
                    manager.findColour(selected ? juce::ListBox::backgroundColourId : juce::ListBox::textColourId));
    const auto& choices = manager.getTypeChoices();
    // Comparing the lengths is enough: the named types are the same in each list and only the
    // number of discrete entries varies, so two lists of equal length have equal content.
    // Refilling only on a change spares the work on each scroll or repaint.
    if (cachedChoiceCount != static_cast<int>(choices.size()))
    {
        typeBox.clear(juce::dontSendNotification);
        for (const auto& [type, name] : choices)
            typeBox.addItem(name, type + 1);
        cachedChoiceCount = static_cast<int>(choices.size());
    }
    const auto& rows = manager.getRows();
    // The list may ask for components beyond the last row, and there is no entry to show for them.
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    const auto& entry = rows[static_cast<size_t>(row)];
    typeBox.setSelectedId(entry.type + 1, juce::dontSendNotification);
    label.setText(manager.rowLabel(row), juce::dontSendNotification);
    processButton.setToggleState(entry.enabled, juce::dontSendNotification);
    soloButton.setToggleState(entry.solo, juce::dontSendNotification);
    muteButton.setToggleState(entry.mute, juce::dontSendNotification);
}

void ChannelRowComponent::resized()
{
    const auto layout = layoutChannelRow(getLocalBounds());
    label.setBounds(layout.label);
    typeBox.setBounds(layout.type);
    processButton.setBounds(layout.process);
    soloButton.setBounds(layout.solo);
    muteButton.setBounds(layout.mute);
}

//==============================================================================
LoudnessChannelArrangementManager::LoudnessChannelArrangementManager(Loudness* engineToUse,
                                                                     PluginLookAndFeelManager* lookAndFeelManager)
{
    addAndMakeVisible(arrangementBox);
    // Setting the size already runs resized(), before the engine and look-and-feel manager are
    // handed over. That first pass creates the divider and sets up the list and buttons, so
    // resized() has to cope with both pointers being null.
    setSize(defaultWidth, defaultHeight);
    setInterfaces(engineToUse, lookAndFeelManager);
}

// The list uses this object as its model. Deselecting and detaching are done in the destructor's
// body, while rows and the overridden model methods still exist; the deselection comes first
// because it may call the model.
LoudnessChannelArrangementManager::~LoudnessChannelArrangementManager()
{
    if (auto* list = getChannelList())
        list->deselectAllRows();
    detachListModels();
}

// The order matters: the style comes first, then the shared settings are read, then rows and
// presets are built from them, and the layout pass comes last to pick up the new colours and
// fonts. The result of the settings refresh is dropped because refresh() rebuilds the display
// whether or not anything changed.
void LoudnessChannelArrangementManager::setInterfaces(Loudness* engineToUse,
                                                      PluginLookAndFeelManager* lookAndFeelManager)
{
    engine = engineToUse;
    lafManager = lookAndFeelManager;
    applyStyle();
    // The lists and defaults as every instance saved them, before they are shown.
    if (engine != nullptr)
        static_cast<void>(static_cast<PluginGlobals&>(*engine).refresh());
    refresh();
    // The header, label and list colours come from the look and feel just applied.
    resized();
}

void LoudnessChannelArrangementManager::paint(juce::Graphics& g)
{
    // The theme's background under the group, so that the texts drawn straight on it (the
    // "Preset" caption) have the contrast the theme gives them.
    g.fillAll(lafManager != nullptr ? lafManager->getBackgroundColour()
                                    : findColour(juce::ResizableWindow::backgroundColourId));
}

void LoudnessChannelArrangementManager::lookAndFeelChanged()
{
    // Header, caption and outline colours were fixed with setColour() and would keep the old
    // theme, so the pass that sets them runs again. The list update then renews the label colours
    // inside the rows.
    resized();
    updateListContent();
}

void LoudnessChannelArrangementManager::applyStyle()
{
    PluginLookAndFeelManager::applyKey(lafManager, this, normalKey);
    PluginLookAndFeelManager::applyKey(lafManager, &arrangementBox, normalKey);
}

std::vector<LoudnessChannelArrangementManager::TypeChoice> LoudnessChannelArrangementManager::buildTypeChoices(
    int count)
{
    // Type 0 is shown as Auto. The entries that follow are the types JUCE has a name for, then the
    // discrete channels.
    std::vector<TypeChoice> choices{{0, "Auto"}};
    for (int type = 1; type <= 99; ++type)
    {
        const auto name = juce::AudioChannelSet::getChannelTypeName(
            static_cast<juce::AudioChannelSet::ChannelType>(type));
        // JUCE answers "Unknown" for numbers without a channel type, and those gaps are left out
        // of the menu.
        if (name.isNotEmpty() && name != "Unknown")
            choices.emplace_back(type, name);
    }
    // Clamped to 1 to 64: no channels still give "Discrete 1", 2 channels give "Discrete 1" and
    // "Discrete 2", and 100 channels give 64 entries.
    const int discrete = juce::jlimit(1, maxDiscreteChoices, count);
    for (int i = 0; i < discrete; ++i)
        choices.emplace_back(juce::AudioChannelSet::discreteChannel0 + i, "Discrete " + juce::String(i + 1));
    return choices;
}

// Rebuilds the whole display from the engine, so anything in rows that was not passed to the
// engine is lost. Without an engine only the buttons are updated and rows stays as it is.
void LoudnessChannelArrangementManager::refresh()
{
    if (engine == nullptr)
    {
        updateButtonStates();
        return;
    }

    // The host's layout (or the prepared channel count) decides how many rows there are.
    rows = engine->hostLayoutChannels();
    channelCount = static_cast<int>(rows.size());

    // Overlaid with what the engine applies: the override, else the stored default for the count.
    // Channels beyond a shorter stored arrangement show the engine's values for them, so that a
    // later edit, which turns every row into the override, leaves those channels as they are.
    std::optional<Arrangement> stored = engine->getOverride();
    if (!stored.has_value())
        stored = engine->getDefaultArrangement(channelCount);
    if (stored.has_value())
    {
        const auto& effective = engine->getEffectiveTable();
        // With 6 host channels and a stored arrangement of 2, rows 0 and 1 come from the stored
        // one and rows 2 to 5 from the effective table, as far as it reaches; beyond that the
        // host's entry stays. Stored entries past the host's count are not shown.
        for (size_t i = 0; i < rows.size(); ++i)
        {
            if (i < stored->size())
                rows[i] = (*stored)[i];
            else if (i < effective.size())
                rows[i] = effective[i];
        }
    }

    // Built before the list update below, because the row components fill their type boxes from
    // it.
    typeChoices = buildTypeChoices(channelCount);
    updateArrangementCombo();
    updateButtonStates();
    updateListContent();
    repaint();
}

// Fills presetList and the combo box together, in the same order: loadArrangementClicked() uses
// the selected item's index to find the preset, so one must not change without the other. Clearing
// also drops the selection, and the rebuild ends on the first entry; callers that want another one
// select it afterwards.
void LoudnessChannelArrangementManager::updateArrangementCombo()
{
    if (engine == nullptr)
        return;
    arrangementBox.clear(juce::dontSendNotification);
    presetList.clear();
    const auto presets = engine->builtInPresets();
    // A value that is not an array gives null here, and the list stays empty.
    if (const auto* list = presets.getArray())
        presetList = *list;
    for (int i = 0; i < presetList.size(); ++i)
        arrangementBox.addItem(presetList[i].getProperty("name", juce::var()).toString(), i + 1);
    if (arrangementBox.getSelectedId() == 0 && arrangementBox.getNumItems() > 0)
        arrangementBox.setSelectedItemIndex(0, juce::dontSendNotification);
}

// Brings in presets saved elsewhere without touching rows, so the table being edited stays as it
// is. When the settings report no change, the combo box is left alone.
void LoudnessChannelArrangementManager::takeOtherInstancesSaves()
{
    if (engine == nullptr)
        return;
    PluginGlobals& globals = *engine;
    if (!globals.refresh())
        return;
    // The choice is remembered by name, since its position may move: a preset at index 3 is found
    // again at 4 when another was added before it. If the name is gone, the first entry stays
    // selected.
    const auto chosen = arrangementBox.getText();
    updateArrangementCombo();
    for (int i = 0; i < arrangementBox.getNumItems(); ++i)
        if (arrangementBox.getItemText(i) == chosen)
        {
            arrangementBox.setSelectedItemIndex(i, juce::dontSendNotification);
            break;
        }
}

juce::String LoudnessChannelArrangementManager::rowLabel(int row) const
{
    // Rows count from 0 and labels from 1. When the engine gives row 0 the name "Left", the text
    // is "Channel 1 - Left"; an empty name leaves "Channel 1".
    juce::String text = "Channel " + juce::String(row + 1);
    if (engine != nullptr)
    {
        const auto name = engine->channelTypeName(row);
        if (name.isNotEmpty())
            text << " - " << name;
    }
    return text;
}

//==============================================================================
template <typename Change>
void LoudnessChannelArrangementManager::updateRow(int row, Change&& change)
{
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    change(rows[static_cast<size_t>(row)]);
    applyRowsAsOverride();
}

void LoudnessChannelArrangementManager::setRowType(int row, int type)
{
    updateRow(row, [&](Arrangement::value_type& entry) { entry.type = std::max(0, type); });
}

void LoudnessChannelArrangementManager::setRowEnabled(int row, bool enabled)
{
    updateRow(row, [&](Arrangement::value_type& entry) { entry.enabled = enabled; });
}

// Solo is not exclusive: the other rows keep their switches, so several channels can be soloed
// together.
void LoudnessChannelArrangementManager::setRowSolo(int row, bool solo)
{
    updateRow(row, [&](Arrangement::value_type& entry) { entry.solo = solo; });
}

void LoudnessChannelArrangementManager::setRowMute(int row, bool mute)
{
    updateRow(row, [&](Arrangement::value_type& entry) { entry.mute = mute; });
}

void LoudnessChannelArrangementManager::applyRowsAsOverride()
{
    // The button and the list are updated directly instead of through refresh(), which would
    // rebuild the combo box and lose the preset selected there.
    if (engine == nullptr)
        return;
    engine->setOverrideChannels(rows);
    if (auto* clear = getActionButton(clearOverrideText))
        clear->setEnabled(true);
    updateListContent();
    repaint();
}

//==============================================================================
void LoudnessChannelArrangementManager::loadArrangementClicked()
{
    if (engine == nullptr)
        return;
    const int index = arrangementBox.getSelectedItemIndex();
    // The index is -1 when nothing is selected.
    if (index < 0 || index >= presetList.size())
        return;
    engine->setOverride(presetList[index].getProperty("arrangement", juce::var()));
    // The rows are read back from the engine rather than copied from the preset, so they show what
    // the engine took, fitted to the host's channel count.
    refresh();
}

void LoudnessChannelArrangementManager::clearOverrideClicked()
{
    if (engine == nullptr)
        return;
    engine->clearOverride();
    if (auto* clear = getActionButton(clearOverrideText))
        clear->setEnabled(false);
    // With the override gone, refresh() falls back to the stored default for this channel count,
    // or to the host's layout when there is none.
    refresh();
}

// Asks for a name in a modal window and leaves the storing to storeArrangementPreset(). In builds
// without modal loops nothing is asked and nothing is stored.
void LoudnessChannelArrangementManager::saveArrangementPreset()
{
    if (engine == nullptr)
        return;
#if JUCE_MODAL_LOOPS_PERMITTED
    const juce::String title = "Enter preset name", message = "Please enter the new preset name:";
    std::unique_ptr<juce::AlertWindow> window;
    if (lafManager != nullptr)
    {
        window = lafManager->createAlertWindow(normalKey, juce::MessageBoxIconType::NoIcon, title, message, "OK",
                                               "Cancel", this);
    }
    else
    {
        window = std::make_unique<juce::AlertWindow>(title, message, juce::MessageBoxIconType::NoIcon, this);
        window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
        window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    }
    window->addTextEditor("text", {}, "Name:");
    const int result = window->runModalLoop();
    // The text belongs to the window, so it is read before the window is destroyed. The window is
    // gone before anything is stored, as a failed save opens a box of its own.
    const auto name = window->getTextEditorContents("text");
    window.reset();
    if (result == 1 && name.isNotEmpty())
        storeArrangementPreset(name);
#endif
}

// Only asks for confirmation; storeDefaultClicked() does the work. The count in the question is
// the number of rows shown, the same number that is later passed to the engine.
void LoudnessChannelArrangementManager::saveArrangementDefault(bool forAll)
{
    if (engine == nullptr || rows.empty())
        return;
#if JUCE_MODAL_LOOPS_PERMITTED
    const juce::String title = "Save as default?";
    const juce::String message = forAll ? juce::String(
                                     "Save the current arrangement as the default for all channel counts?")
                                        : "Save the current arrangement as the default for "
                                              + juce::String(static_cast<int>(rows.size())) + " channels?";
    const bool ok = lafManager != nullptr ? lafManager->showOkCancel(normalKey, juce::MessageBoxIconType::NoIcon, title,
                                                                     message, "OK", "Cancel", this)
                                          : juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::NoIcon, title,
                                                                               message, "OK", "Cancel", this, nullptr);
    if (ok)
        storeDefaultClicked(forAll);
#endif
}

// Saves the shown rows under a name, and an existing user preset of that name is overwritten
// without a question. The comparison is exact, so names that differ in case are two presets.
void LoudnessChannelArrangementManager::storeArrangementPreset(const juce::String& name)
{
    if (engine == nullptr || name.isEmpty())
        return;
    juce::var entry(new juce::DynamicObject());
    entry.getDynamicObject()->setProperty("name", name);
    entry.getDynamicObject()->setProperty("user", true);
    entry.getDynamicObject()->setProperty("arrangement", Arrangements::toJson(rows));

    // The list as every instance saved it, so that a save here keeps theirs.
    PluginGlobals& globals = *engine;
    globals.refresh();
    auto presets = engine->getUserPresets();
    bool replaced = false;
    // A name must be a string to match: a number 5 would otherwise turn into the text "5" and be
    // taken for a preset called "5". A match is replaced where it stands and so keeps its place in
    // the list; a new name goes to the end.
    for (auto& preset : presets)
        if (preset.getProperty("name", juce::var()).isString()
            && preset.getProperty("name", juce::var()).toString() == name)
        {
            preset = entry;
            replaced = true;
            break;
        }
    if (!replaced)
        presets.add(entry);
    engine->setUserPresets(presets);
    // Unsaved, the change stays in this instance for its next save (saveAndReloadSettings says so).
    static_cast<void>(saveAndReloadSettings("The arrangement preset \"" + name + "\""));

    // The rebuild selects the first entry, so the preset just stored is looked up by name and
    // selected again.
    updateArrangementCombo();
    for (int i = 0; i < arrangementBox.getNumItems(); ++i)
        if (arrangementBox.getItemText(i) == name)
        {
            arrangementBox.setSelectedItemIndex(i, juce::dontSendNotification);
            break;
        }
}

void LoudnessChannelArrangementManager::storeDefaultClicked(bool forAll)
{
    if (engine == nullptr || rows.empty())
        return;
    PluginGlobals& globals = *engine;
    // Read again before the change, so that defaults saved by other instances are present when
    // this one is written.
    globals.refresh();
    engine->setDefaultArrangement(rows, static_cast<int>(rows.size()), forAll);
    // Unsaved, the change stays in this instance for its next save (saveAndReloadSettings says so).
    static_cast<void>(
        saveAndReloadSettings(forAll ? juce::String("The default arrangement for every channel count")
                                     : "The default arrangement for " + juce::String(rows.size()) + " channels"));
}

// Load and save stay enabled without an engine, since their handlers return early then. The
// default buttons need at least one channel, because there is no table to store without one.
void LoudnessChannelArrangementManager::updateButtonStates()
{
    getActionButton(loadText)->setEnabled(true);
    getActionButton(savePresetText)->setEnabled(true);
    getActionButton(clearOverrideText)->setEnabled(engine != nullptr && engine->getOverride().has_value());
    getActionButton(saveDefaultCountText)->setEnabled(channelCount > 0);
    getActionButton(saveDefaultAllText)->setEnabled(channelCount > 0);
}

// The engine must not be null here; both callers check it first. Returns false after telling the
// user, and the change is not undone in the engine.
bool LoudnessChannelArrangementManager::saveAndReloadSettings(const juce::String& what)
{
    PluginGlobals& globals = *engine;
    // Saving reads the file back with what other instances saved; when the write fails, the
    // change the user just made stays in this instance and goes with its next save.
    if (const auto saved = globals.saveChecked(PluginGlobals::editorLockWaitMs); saved.failed())
    {
        LoudnessSaveFailedBox::showUnsaved(this, what, saved.getErrorMessage());
        return false;
    }
    return true;
}

//==============================================================================
juce::ListBox* LoudnessChannelArrangementManager::getChannelList()
{
    // Null while no list box exists. The destructor and updateListContent() test for that, so they
    // can be called at any stage.
    return getNumListBoxes() > 0 ? getListBox(listName, this) : nullptr;
}

juce::TextButton* LoudnessChannelArrangementManager::getActionButton(const char* text)
{
    return getTextButton(text, context);
}

juce::Colour LoudnessChannelArrangementManager::listTextColour()
{
    // Asks the look and feel directly, which passes over colours set on this component itself.
    return getLookAndFeel().findColour(juce::ListBox::textColourId);
}

juce::Colour LoudnessChannelArrangementManager::listBackgroundColour()
{
    return getLookAndFeel().findColour(juce::ListBox::backgroundColourId);
}

void LoudnessChannelArrangementManager::updateListContent()
{
    if (auto* list = getChannelList())
    {
        // Updating the content makes the list ask for its row count and refresh the row
        // components; the repaint is for the row backgrounds, which paintListBoxItem() draws.
        list->updateContent();
        list->repaint();
    }
}

int LoudnessChannelArrangementManager::getNumRows()
{
    return static_cast<int>(rows.size());
}

// Paints only the background, as the texts and switches are child components. Odd row numbers are
// shifted 3% towards the other colour to give faint stripes, and a selected row swaps the text and
// background colours.
void LoudnessChannelArrangementManager::paintListBoxItem(int rowNumber, juce::Graphics& g, int, int, bool rowIsSelected)
{
    const auto text = listTextColour();
    const auto background = listBackgroundColour();
    const bool odd = rowNumber % 2 == 1;
    if (rowIsSelected)
        g.fillAll(odd ? text.interpolatedWith(background, 0.03f) : text);
    else
        g.fillAll(odd ? background.interpolatedWith(text, 0.03f) : background);
}

// The list owns what is returned and hands it back as existing for reuse. A component that is not
// returned again has to be deleted here; that also covers null, where the cast fails and the
// delete does nothing.
juce::Component* LoudnessChannelArrangementManager::refreshComponentForRow(int rowNumber, bool isRowSelected,
                                                                           juce::Component* existing)
{
    auto* rowComponent = dynamic_cast<ChannelRowComponent*>(existing);
    if (rowComponent == nullptr)
    {
        delete existing;
        rowComponent = new ChannelRowComponent(*this);
    }
    rowComponent->refresh(rowNumber, isRowSelected);
    return rowComponent;
}

void LoudnessChannelArrangementManager::styleHeaderLabel(juce::Label& label)
{
    const auto text = listTextColour();
    PluginProps::set(label, PluginProps::themed, false);
    PluginProps::set(label, PluginProps::noshadow, true);
    // The shades are mixed from the list's own colours, here 6% from background towards text, so
    // the header follows light and dark themes alike. They are fixed values, which is why
    // resized() sets them anew.
    label.setColour(juce::Label::backgroundColourId, listBackgroundColour().interpolatedWith(text, 0.06f));
    label.setColour(juce::Label::outlineColourId, text.withAlpha(0.12f));
    label.setColour(juce::Label::textColourId, text.withAlpha(0.95f));
    if (lafManager != nullptr)
        label.setFont(lafManager->getFont(13.0f).boldened());
}

// Sets up the widgets as well as placing them. It runs on each size or look-and-feel change, so
// each step sets a value again rather than adding something, and the divider is created only once.
void LoudnessChannelArrangementManager::resized()
{
    auto* list = getListBox(listName, this);
    list->setRowHeight(rowHeight);
    list->setMultipleSelectionEnabled(false);
    list->setOutlineThickness(1);
    list->setColour(juce::ListBox::outlineColourId, listTextColour().withAlpha(0.08f));

    auto* group = getGroup(groupTitle, context);
    // The title serves here to look the group up; the frame itself shows no text.
    group->setText({});
    group->setBounds(getLocalBounds());

    if (divider == nullptr)
    {
        divider = std::make_unique<Divider>(*this);
        addAndMakeVisible(*divider);
    }

    auto* presetLabel = getLabel("Preset", context);
    presetLabel->setJustificationType(juce::Justification::centredLeft);
    PluginProps::set(*presetLabel, PluginProps::themed, false);
    presetLabel->setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    presetLabel->setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    presetLabel->setColour(juce::Label::textColourId, listTextColour());
    if (lafManager != nullptr)
        presetLabel->setFont(lafManager->getFont(14.0f).boldened());

    struct Header
    {
        const char* text;
        juce::Justification justification;
    };
    const Header headers[] = {{"Channel", juce::Justification::centredLeft},
                              {"Type", juce::Justification::centredLeft},
                              {"Proc", juce::Justification::centred},
                              {"Solo", juce::Justification::centred},
                              {"Mute", juce::Justification::centred}};
    // Filled in the order of the table above, which the header row below relies on when it picks
    // the labels by index 0 to 4.
    std::vector<juce::Label*> headerLabels;
    for (const auto& header : headers)
    {
        auto* label = getLabel(header.text, headerContext);
        label->setJustificationType(header.justification);
        styleHeaderLabel(*label);
        headerLabels.push_back(label);
    }

    struct Action
    {
        const char* text;
        const char* tooltip;
        std::function<void()> action;
    };
    const Action actions[] = {
        {loadText, "Load the selected arrangement preset", [this] { loadArrangementClicked(); }},
        {savePresetText, "Save the current arrangement as a preset", [this] { saveArrangementPreset(); }},
        {clearOverrideText, "Clear the per-instance override and use defaults", [this] { clearOverrideClicked(); }},
        {saveDefaultCountText, "Save as default for the current channel count",
         [this] { saveArrangementDefault(false); }},
        {saveDefaultAllText, "Save as default for all channel counts", [this] { saveArrangementDefault(true); }},
    };
    for (const auto& action : actions)
    {
        auto* button = getActionButton(action.text);
        button->setTooltip(action.tooltip);
        button->onClick = action.action;
    }
    auto* load = getActionButton(loadText);
    auto* savePreset = getActionButton(savePresetText);
    auto* clear = getActionButton(clearOverrideText);
    auto* saveCount = getActionButton(saveDefaultCountText);
    auto* saveAll = getActionButton(saveDefaultAllText);
    updateButtonStates();

    // The fixed widths and spacers add up to 341, so in a row 580 wide the preset box gets 239.
    auto topRow = row({fixed(*presetLabel, 170.0f), spacer(), flexible(arrangementBox), spacer(), fixed(*load, 60.0f),
                       spacer(), fixed(*savePreset, 96.0f)});
    auto headerRow = row({fixed(*headerLabels[0], 170.0f), spacer(), flexible(*headerLabels[1]), spacer(),
                          fixed(*headerLabels[2], 44.0f), spacer(), fixed(*headerLabels[3], 44.0f), spacer(),
                          fixed(*headerLabels[4], 44.0f)});
    auto bottomRow = row({fixed(*clear, 120.0f), juce::FlexItem().withFlex(1.0f), fixed(*saveCount, 144.0f), spacer(),
                          fixed(*saveAll, 132.0f)});

    const auto margin = juce::FlexItem::Margin(2.0f);
    // A flex item made from a box keeps a pointer to it, so the three rows are named locals that
    // must live until performLayout() has run.
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add(juce::FlexItem(topRow).withHeight(22.0f).withMargin(margin));
    column.items.add(juce::FlexItem(*divider).withHeight(12.1f).withMargin(margin));
    column.items.add(juce::FlexItem(headerRow).withHeight(22.0f).withMargin(margin));
    // The list takes the remaining height. The three rows need 26 each with their margins and the
    // divider 16.1, together 94.1; an inner height of 376 leaves about 278 for the list after its
    // own margin of 4.
    column.items.add(juce::FlexItem(*list).withFlex(1.0f).withMargin(margin));
    column.items.add(juce::FlexItem(bottomRow).withHeight(22.0f).withMargin(margin));

    auto inner = group->getBounds();
    // Leaves 8 at the left, right and bottom and 16 at the top: a 600 by 400 group gives an area
    // of 584 by 376 at (8, 16). The lower bound of 0 keeps tiny sizes from turning negative.
    inner = juce::Rectangle<int>(inner.getX() + 8, inner.getY() + 16, std::max(0, inner.getWidth() - 16),
                                 std::max(0, inner.getHeight() - 24));
    column.performLayout(inner);

    // The group covers the whole component, so it has to lie behind the controls or it would be
    // drawn over them.
    group->toBack();
    repaint();
}

//==============================================================================
LoudnessChannelArrangementManagerHolder::LoudnessChannelArrangementManagerHolder(
    Loudness* engine, PluginLookAndFeelManager* lookAndFeelManager, std::function<void()> onClose)
    : PluginToolWindow(LoudnessChannelArrangementManager::groupTitle,
                       juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
                       std::move(onClose))
{
    setName(LoudnessChannelArrangementManager::groupTitle);
    setResizable(true, false);
    setResizeLimits(LoudnessChannelArrangementManager::defaultWidth, LoudnessChannelArrangementManager::defaultHeight,
                    std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    centreWithSize(LoudnessChannelArrangementManager::defaultWidth, LoudnessChannelArrangementManager::defaultHeight);
    manager = new LoudnessChannelArrangementManager(engine, lookAndFeelManager);
    // From here on the window owns the manager and deletes it; the pointer kept in the member must
    // not be deleted.
    setContentOwned(manager, true);
    setContentComponentSize(LoudnessChannelArrangementManager::defaultWidth,
                            LoudnessChannelArrangementManager::defaultHeight);
    // The limits are set a second time because they apply to the whole window. Only now that the
    // content has its default size do getWidth() and getHeight() include the title bar and border,
    // so the window can grow from here but not shrink below its content's default size.
    setResizeLimits(getWidth(), getHeight(), std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    PluginLookAndFeelManager::applyKey(lookAndFeelManager, this, normalKey);
    setAlwaysOnTop(true);
    setVisible(true);
    tooltips.setMillisecondsBeforeTipAppears(1500);
}
