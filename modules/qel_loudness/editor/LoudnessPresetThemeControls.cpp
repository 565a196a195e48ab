/*
 * Fills the loudness editor's preset, theme, range-preset, quality and scale boxes and carries a
 * choice made in them to the engine. Choosing a preset, theme or range entry sets a pending flag
 * and asks the GUI to sync. The update and apply steps then either load the pending choice or,
 * with nothing pending, move the box to the entry the parameters match. The last shown ids are
 * remembered, so a box is only touched when the match changes. Item ids are list positions plus
 * one, with 0 for no selection. Create the boxes before installing actions or reloading the range
 * lists, since those steps use them without a null check.
 */
#include "qel_loudness/editor/LoudnessPresetThemeControls.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/settings/PluginUiScale.h"
#include "qel_loudness/editor/LoudnessGuiStandard.h"
#include "qel_loudness/editor/LoudnessPresetBrowser.h"
#include "qel_loudness/editor/LoudnessPresetManager.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/presets/LoudnessPresetStorage.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"

namespace
{
using B = PluginParamBool;

// A box of a list that other instances may change: the list is brought up to date just before
// the box shows it.
class SharedListComboBox : public juce::ComboBox
{
public:
    // The callback must not be empty, because showPopup calls it unchecked; makeToolbarComboBox
    // picks this class only when it was given one.
    SharedListComboBox(const juce::String& name, std::function<void()> beforeShowing)
        : juce::ComboBox(name), update(std::move(beforeShowing))
    {}

    void showPopup() override
    {
        // Runs before the base class builds its menu from the items; refilled afterwards, the open
        // popup would still show the old list.
        update();
        juce::ComboBox::showPopup();
    }

private:
    // Called on each opening of the popup, so it should be cheap when nothing has changed;
    // takeOtherInstancesSaves returns early in that case.
    std::function<void()> update;
};

// The returned pointer owns the box, while the parent only refers to it as a child. Without a
// callback a plain ComboBox is made, which suits lists that are not refreshed on opening.
std::unique_ptr<juce::ComboBox> makeToolbarComboBox(juce::Component& parent, const juce::String& name,
                                                    const juce::String& emptyText, const juce::String& tooltip,
                                                    std::function<void()> beforeShowing = {})
{
    auto box = beforeShowing ? std::make_unique<SharedListComboBox>(name, std::move(beforeShowing))
                             : std::make_unique<juce::ComboBox>(name);
    box->setScrollWheelEnabled(true);
    box->setEditableText(false);
    box->setJustificationType(juce::Justification::centredLeft);
    box->setTextWhenNothingSelected(emptyText);
    box->setTextWhenNoChoicesAvailable("(no choices)");
    box->setTooltip(tooltip);
    parent.addAndMakeVisible(*box);
    return box;
}
} // namespace

LoudnessPresetThemeControls::LoudnessPresetThemeControls(LoudnessGuiStandard& owner,
                                                         LoudnessAudioProcessor& owningProcessor)
    : gui(owner), processor(owningProcessor)
{}

LoudnessPresetThemeControls::~LoudnessPresetThemeControls()
{
    // The call-out goes first because it lives outside the GUI and could otherwise outlast the
    // objects it reports to.
    closeColourPicker();
    deleteToolbarComboBoxes();
    closeManagerWindows();
}

void LoudnessPresetThemeControls::markPendingAndSync(bool& pending)
{
    // Must be set before the sync, which reads the flag to tell a user's choice from a plain
    // match. Set afterwards, the choice would have to wait for another sync.
    pending = true;
    gui.syncControls();
}

//==============================================================================
// The boxes

const LoudnessPresetThemeControls::RangeBoxInfo& LoudnessPresetThemeControls::rangeBoxInfo(int kind)
{
    // The rows are indexed by kind, so their order has to follow RangePresetKinds.
    static const RangeBoxInfo table[RangePresetKinds::count] = {
        {"Source range combo box", "Source ranges ..", "Source range presets"},
        {"Target range combo box", "Target ranges ..", "Target range presets"},
        {"Visual range combo box", "Visual ranges ..", "Visual range presets"},
        {"Reference SPL combo box", "Reference SPL presets ..", "Reference SPL presets"},
        {"Target SPL combo box", "Target SPL presets ..", "Target SPL presets"},
    };
    // Clamps instead of failing: kind -1 gives the source row and kind 9 the last row.
    // getRangePresetComboBox differs and returns null for such a kind.
    return table[juce::jlimit(0, RangePresetKinds::count - 1, kind)];
}

juce::ComboBox* LoudnessPresetThemeControls::getRangePresetComboBox(int kind) const
{
    // Null for a kind out of range and also while the boxes do not exist, so callers have one
    // check for both.
    return juce::isPositiveAndBelow(kind, RangePresetKinds::count)
               ? rangePresetComboBoxes[static_cast<size_t>(kind)].get()
               : nullptr;
}

juce::TextButton* LoudnessPresetThemeControls::getColourPicker(int key) const
{
    return juce::isPositiveAndBelow(key, numColourPickers) ? colourPickers[static_cast<size_t>(key)].get() : nullptr;
}

void LoudnessPresetThemeControls::createToolbarComboBoxes()
{
    presetComboBox = makeToolbarComboBox(gui, "Preset combo box", "Presets ...", "Parameter presets",
                                         [this] { takeOtherInstancesSaves(); });
    // The box stays hidden yet holds the preset selection: stepping, the browser button's text and
    // the sync all read it.
    presetComboBox->setVisible(false);
    themeComboBox = makeToolbarComboBox(gui, "Color scheme combo box", "Color schemes ...",
                                        "Theme presets (changes color scheme only)",
                                        [this] { takeOtherInstancesSaves(); });
    bitsPerPixelComboBox = makeToolbarComboBox(gui, "Bits per pixel combo box", "Default Quality",
                                               "Rendering bits per pixel, saved with user scope");
    for (int kind = 0; kind < RangePresetKinds::count; ++kind)
    {
        const auto& info = rangeBoxInfo(kind);
        // The empty text doubles as the tooltip until reloadGlobalPresetsComboboxes sets the
        // label; a kind without entries keeps this one.
        rangePresetComboBoxes[static_cast<size_t>(kind)] = makeToolbarComboBox(gui, info.componentName, info.emptyText,
                                                                               info.emptyText);
    }
    uiScaleComboBox = makeToolbarComboBox(gui, "Scale factor combo box", "UI scale factor ...",
                                          "User interface scaling factor");
    axisScaleComboBox = makeToolbarComboBox(gui, "Scale factor axis combo box", "Axis scale factor ...",
                                            "Axis scaling factor");
    // setRenderBitsPerPixel decodes these ids and installActions selects by their order, so a
    // change here must be made in both.
    bitsPerPixelComboBox->addItem("8-Bit Int", 1);
    bitsPerPixelComboBox->addItem("16-Bit Float", 2);
    bitsPerPixelComboBox->addItem("32-Bit Float", 3);
    PluginUiScale::fillComboBox(*uiScaleComboBox, "UI Scaling");
    PluginUiScale::fillComboBox(*axisScaleComboBox, "Axis Scaling");
}

// After this the getters return null, and the preset and theme fill and update methods return at
// once.
void LoudnessPresetThemeControls::deleteToolbarComboBoxes()
{
    presetBrowser.reset();
    presetComboBox.reset();
    themeComboBox.reset();
    bitsPerPixelComboBox.reset();
    for (auto& box : rangePresetComboBoxes)
        box.reset();
    uiScaleComboBox.reset();
    axisScaleComboBox.reset();
}

// Needs the toolbar boxes to exist. The range boxes are not wired here; they get their action in
// reloadGlobalPresetsComboboxes.
void LoudnessPresetThemeControls::installActions()
{
    presetComboBox->onChange = [this] { markPendingAndSync(presetSelectionPending); };
    themeComboBox->onChange = [this] { markPendingAndSync(themeSelectionPending); };
    if (auto* browserButton = gui.getPresetBrowserButton())
        browserButton->onClick = [this] { showPresetBrowser(); };
    if (auto* managerButton = gui.getPresetManagerButton())
        managerButton->onClick = [this] { openManagerWindow(PresetType::preset); };
    bitsPerPixelComboBox->onChange = [this] { setRenderBitsPerPixel(bitsPerPixelComboBox->getSelectedId()); };
    {
        // The extra scope holds the settings lock only while the stored value is read and shown.
        auto& settings = LoudnessDisplaySettings::get();
        std::lock_guard lock(settings.mutex);
        const int bpp = settings.renderBPP;
        // Indexes count from 0 here, while item ids count from 1: 16 selects index 1 (id 2), 32
        // selects index 2 (id 3), and other values fall back to index 0. No notification is sent,
        // so showing the stored value does not run the action above, which would write it back and
        // refresh the layout.
        bitsPerPixelComboBox->setSelectedItemIndex(bpp == 16 ? 1 : bpp == 32 ? 2 : 0, juce::dontSendNotification);
    }
    installColourPickerActions();
}

void LoudnessPresetThemeControls::applyLookAndFeel(PluginLookAndFeelManager* manager)
{
    for (juce::Component* component :
         {static_cast<juce::Component*>(presetComboBox.get()), static_cast<juce::Component*>(themeComboBox.get()),
          static_cast<juce::Component*>(bitsPerPixelComboBox.get()),
          static_cast<juce::Component*>(uiScaleComboBox.get()), static_cast<juce::Component*>(axisScaleComboBox.get())})
        PluginLookAndFeelManager::applyKey(manager, component, PluginLookAndFeelManager::normalKey);
    for (auto& box : rangePresetComboBoxes)
        PluginLookAndFeelManager::applyKey(manager, box.get(), PluginLookAndFeelManager::normalKey);
    // A picker's index is also its look-and-feel key, so picker 2 is given key 2.
    for (int key = 0; key < numColourPickers; ++key)
        PluginLookAndFeelManager::applyKey(manager, colourPickers[static_cast<size_t>(key)].get(), key);
}

//==============================================================================
// Range presets and rendering

void LoudnessPresetThemeControls::reloadGlobalPresetsComboboxes()
{
    // Rebuilds each box from the engine's list without notifications, so that filling it is not
    // taken for a user's choice.
    auto& loudness = processor.getEngine();
    for (int kind = 0; kind < RangePresetKinds::count; ++kind)
    {
        auto& box = *rangePresetComboBoxes[static_cast<size_t>(kind)];
        box.clear(juce::dontSendNotification);
        const int count = loudness.rangePresetCount(kind);
        for (int i = 0; i < count; ++i)
        {
            // The id is the position plus one because a ComboBox keeps id 0 for "nothing
            // selected"; applyRangePreset subtracts the one again.
            box.addItem(loudness.rangePresetEntry(kind, i)["name"].toString(), i + 1);
            box.setTooltip(rangeBoxInfo(kind).label);
        }
        // The result is used directly as an item id. It is remembered as well, so the next sync
        // finds no difference and leaves the box alone.
        const int match = loudness.findRangePresetIndex(kind);
        currentRangePresetIds[static_cast<size_t>(kind)] = match;
        if (box.getSelectedId() != match)
            box.setSelectedId(match, juce::dontSendNotification);
        // The kind is captured by value, as the loop variable is gone when the action runs. Each
        // box thus marks its own flag.
        box.onChange = [this, kind] { markPendingAndSync(rangePresetSelectionPending[static_cast<size_t>(kind)]); };
    }
}

void LoudnessPresetThemeControls::applyRangePreset(int kind)
{
    auto* box = getRangePresetComboBox(kind);
    if (box == nullptr)
        return;
    auto& loudness = processor.getEngine();
    const auto k = static_cast<size_t>(kind);
    if (rangePresetSelectionPending[k])
    {
        // With five entries, id 3 reads entry 2. Id 0 gives position -1, which fails the range
        // check, so the engine is handed an empty var instead of an entry.
        const int id = box->getSelectedId();
        const auto entry = juce::isPositiveAndBelow(id - 1, loudness.rangePresetCount(kind))
                               ? loudness.rangePresetEntry(kind, id - 1)
                               : juce::var();
        loudness.applyRangePreset(entry, kind);
        // Choosing a source or target range also switches off the learn parameter of that same
        // kind; other kinds touch neither.
        if (kind == RangePresetKinds::source)
            loudness.setBool(B::learnSource, false, false);
        else if (kind == RangePresetKinds::target)
            loudness.setBool(B::learnTarget, false, false);
        currentRangePresetIds[k] = id;
        // Cleared before the rebuild is requested, so that a sync caused by it does not apply the
        // same choice again.
        rangePresetSelectionPending[k] = false;
        gui.requestRebuild();
        return;
    }
    // Nothing was chosen, so the box follows the parameters. Comparing with the remembered id
    // keeps an unchanged match from resetting the box on every sync.
    const int match = loudness.findRangePresetIndex(kind);
    if (match != currentRangePresetIds[k])
    {
        currentRangePresetIds[k] = match;
        box->setSelectedId(match, juce::dontSendNotification);
    }
}

void LoudnessPresetThemeControls::setRenderBitsPerPixel(int itemId)
{
    {
        auto& settings = LoudnessDisplaySettings::get();
        std::lock_guard lock(settings.mutex);
        // Id 2 stores 16 and id 3 stores 32; id 1, and also 0 for no selection, stores 8.
        settings.renderBPP = itemId == 2 ? 16 : itemId == 3 ? 32 : 8;
    }
    // Runs after the lock is released, so drawing or layout code can take the settings mutex
    // itself.
    gui.refreshLayout();
}

//==============================================================================
// Presets and themes

void LoudnessPresetThemeControls::takeOtherInstancesSaves()
{
    // False means there is nothing new to take, and the boxes keep their items and selection.
    if (!processor.getEngine().refresh())
        return;
    updatePresetCombo();
    fillThemeComboBox();
}

void LoudnessPresetThemeControls::fillThemeComboBox()
{
    if (themeComboBox == nullptr)
        return;
    auto& loudness = processor.getEngine();
    themeComboBox->clear(juce::dontSendNotification);
    // Held while it is read: a host's thread may publish the next list meanwhile.
    const auto entries = LoudnessPresetStorage::getEntries(loudness, PresetType::theme);
    // If the stored value is not an array the box simply stays empty.
    if (const auto* list = entries.getArray())
        for (int i = 0; i < list->size(); ++i)
            themeComboBox->addItem((*list)[i]["name"].toString(), i + 1);
    // The engine has a preset and a theme version of this method; the qualified name picks the
    // theme one. currentThemeId is not changed here, so takeCurrentTheme or the next sync has to
    // bring it into line.
    const int match = loudness.LoudnessPresets<PresetType::theme>::findMatchingPreset();
    if (themeComboBox->getSelectedId() != match)
        themeComboBox->setSelectedId(match, juce::dontSendNotification);
}

void LoudnessPresetThemeControls::updatePresetCombo()
{
    if (presetComboBox == nullptr)
        return;
    auto& loudness = processor.getEngine();
    presetComboBox->clear(juce::dontSendNotification);
    const auto entries = LoudnessPresetStorage::getEntries(loudness, PresetType::preset);
    if (const auto* list = entries.getArray())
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
    // Read back from the box rather than copied from the match: the box reports 0 when no item has
    // the matched id, as with an entry that was skipped for lacking a name.
    currentPresetId = presetComboBox->getSelectedId();
    // Comes after the selection is set, since the button takes its text from the selected item.
    updatePresetBrowserButton();
    if (presetBrowser != nullptr)
        presetBrowser->refreshItems();
}

void LoudnessPresetThemeControls::updatePresetBrowserButton()
{
    auto* presetBrowserButton = gui.getPresetBrowserButton();
    if (presetBrowserButton == nullptr || presetComboBox == nullptr)
        return;
    const int selected = presetComboBox->getSelectedId();
    // An id must be turned into an index first, because skipped entries leave gaps. If the second
    // of three entries has no name, the ids are 1 and 3, and id 3 sits at index 1.
    const auto presetName = selected > 0 ? presetComboBox->getItemText(presetComboBox->indexOfItemId(selected))
                                         : juce::String();
    presetBrowserButton->setButtonText(selected > 0 ? presetName : juce::String("Custom Settings"));
    presetBrowserButton->setTooltip(selected > 0 ? "Open preset browser: " + presetName
                                                 : juce::String("Open preset browser"));
    // The browser knows its items by id written as text; an empty text stands for no selection. A
    // hidden browser is left alone.
    if (presetBrowser != nullptr && presetBrowser->isVisible())
        presetBrowser->selectItem(selected > 0 ? juce::String(selected) : juce::String());
}

void LoudnessPresetThemeControls::selectThemeByName(const juce::String& themeName)
{
    auto& loudness = processor.getEngine();
    // The name is looked up in the engine's own list, so this works without the theme box.
    loudness.LoudnessPresets<PresetType::theme>::loadPreset(findThemeByName(loudness, themeName), true);
}

void LoudnessPresetThemeControls::updatePresetComboBox(bool force)
{
    if (presetComboBox == nullptr)
        return;
    // The sync comes back to this method to do the loading, so it must pass false; passing true
    // from within a sync would recurse without end.
    if (force)
        return markPendingAndSync(presetSelectionPending);
    auto& loudness = processor.getEngine();
    if (presetSelectionPending)
    {
        const int id = presetComboBox->getSelectedId();
        if (id < 1)
        {
            // Dropping the flag matters even though nothing is loaded: left set, every later sync
            // would stop here and the box would no longer follow the parameters.
            presetSelectionPending = false;
            updatePresetBrowserButton();
            return;
        }
        // By name: the entry the user saw, even when the list moved under the box.
        processor.recallPreset(
            findPresetByName(loudness, presetComboBox->getItemText(presetComboBox->indexOfItemId(id))));
        currentPresetId = id;
        presetSelectionPending = false;
        updatePresetBrowserButton();
        return;
    }
    // Reached when nothing was chosen, for example after a parameter was edited. If the new match
    // has no item in the box, the button falls back to "Custom Settings".
    const int match = loudness.LoudnessPresets<PresetType::preset>::findMatchingPreset();
    if (match != currentPresetId)
    {
        currentPresetId = match;
        presetComboBox->setSelectedId(match, juce::dontSendNotification);
        updatePresetBrowserButton();
    }
}

void LoudnessPresetThemeControls::updateThemeComboBox(bool force)
{
    if (themeComboBox == nullptr)
        return;
    if (force)
        return markPendingAndSync(themeSelectionPending);
    auto& loudness = processor.getEngine();
    if (themeSelectionPending)
    {
        const int id = themeComboBox->getSelectedId();
        selectThemeByName(themeComboBox->getItemText(themeComboBox->indexOfItemId(id)));
        currentThemeId = id;
        themeSelectionPending = false;
        // A new theme needs the GUI rebuilt, unlike a preset recall, which asks for no rebuild
        // here.
        gui.requestRebuild();
        return;
    }
    const int match = loudness.LoudnessPresets<PresetType::theme>::findMatchingPreset();
    // The selection is not moved while the user has the list open. currentThemeId also stays as it
    // was, so the first sync after the popup closes still sees the difference and catches up.
    if (match != currentThemeId && !themeComboBox->isPopupActive())
    {
        currentThemeId = match;
        themeComboBox->setSelectedId(match, juce::dontSendNotification);
    }
}

void LoudnessPresetThemeControls::loadPresetById(int id)
{
    if (presetComboBox == nullptr)
        return;
    // Selected silently and marked by hand on the next line. A box reports no change when the id
    // is already selected, so this way choosing the current preset again still reloads it.
    presetComboBox->setSelectedId(id, juce::dontSendNotification);
    markPendingAndSync(presetSelectionPending);
    updatePresetBrowserButton();
}

void LoudnessPresetThemeControls::selectPresetById(int id)
{
    if (presetComboBox != nullptr && id > 0 && id <= presetComboBox->getNumItems())
        loadPresetById(id);
}

void LoudnessPresetThemeControls::stepPreset(int step)
{
    if (presetComboBox == nullptr)
        return;
    const int n = presetComboBox->getNumItems();
    // Also keeps the remainder below from dividing by zero.
    if (n == 0)
        return;
    // Steps go through the items (an entry without a name has none, so ids may have gaps).
    const int current = presetComboBox->getSelectedItemIndex();
    // Wraps at both ends. In C++ the remainder of a negative number is negative, hence the second
    // addition: with n = 5, current 0 and step -1 it goes -1, then 4, the last item. With nothing
    // selected (-1), a forward step starts at item 0 and a backward step at n - 1.
    const int next = current < 0 ? (step < 0 ? n - 1 : 0) : ((current + step) % n + n) % n;
    loadPresetById(presetComboBox->getItemId(next));
}

void LoudnessPresetThemeControls::stepPresetForWheel(const juce::MouseWheelDetails& wheel)
{
    // The axis that moved further decides, and a tie goes to the vertical one. Only the sign is
    // used afterwards: deltaX 0.1 with deltaY -0.4 gives -0.4, one step forward however far the
    // wheel turned.
    const float delta = std::abs(wheel.deltaX) > std::abs(wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (delta == 0.0f)
        return;
    // Wheel up: the previous preset.
    stepPreset(delta > 0.0f ? -1 : 1);
}

bool LoudnessPresetThemeControls::stepPresetForKey(const juce::KeyPress& key)
{
    // With a modifier held the key is reported as unused, which leaves such combinations to other
    // handlers.
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    if (key.getKeyCode() == juce::KeyPress::upKey)
    {
        stepPreset(-1);
        // Reported as used even when the list is empty and no step was taken.
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::downKey)
    {
        stepPreset(1);
        return true;
    }
    return false;
}

void LoudnessPresetThemeControls::takeCurrentTheme()
{
    // Useful after fillThemeComboBox, which may change the selection without recording it; a sync
    // that finds the same match then leaves the box as it is.
    if (themeComboBox != nullptr)
        currentThemeId = themeComboBox->getSelectedId();
}

//==============================================================================
// Browser and manager windows

void LoudnessPresetThemeControls::createPresetBrowser()
{
    // Has to be called again after deleteToolbarComboBoxes, which destroys the browser too. It is
    // owned here and only a child of the GUI.
    presetBrowser = std::make_unique<LoudnessPresetBrowser>(gui);
    gui.addChildComponent(*presetBrowser);
    // Raised above the GUI's present children so that it covers them when shown; false leaves the
    // keyboard focus where it is.
    presetBrowser->toFront(false);
    presetBrowser->setVisible(false);
    PluginLookAndFeelManager::applyKey(gui.getLookAndFeelManager(), presetBrowser.get(),
                                       PluginLookAndFeelManager::normalKey);
}

void LoudnessPresetThemeControls::positionPresetBrowser()
{
    if (auto* presetBrowserButton = gui.getPresetBrowserButton();
        presetBrowser != nullptr && presetBrowserButton != nullptr)
        presetBrowser->placeBelow(presetBrowserButton->getBounds(), gui.getWidth(), gui.getHeight());
}

void LoudnessPresetThemeControls::showPresetBrowser()
{
    if (presetBrowser == nullptr)
        return;
    // Done while the browser is still hidden, so it opens with the current items and does not
    // change under the user's eyes.
    takeOtherInstancesSaves();
    positionPresetBrowser();
    presetBrowser->showBrowser();
}

bool LoudnessPresetThemeControls::isPresetBrowserShowing() const
{
    return presetBrowser != nullptr && presetBrowser->isVisible();
}

void LoudnessPresetThemeControls::openManagerWindow(PresetType mode)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& slot = managerWindows[static_cast<size_t>(mode)];
    // The old window is destroyed before the lists are refreshed and the new one is built.
    // Assigning straight over it would leave two managers of the same mode alive during
    // construction. The mode is used as an index, so its values must stay within the two slots.
    slot.reset();
    takeOtherInstancesSaves();
    slot = std::make_unique<LoudnessPresetManagerHolder>(processor, gui, mode);
}

void LoudnessPresetThemeControls::closeManagerWindow(PresetType mode)
{
    // Does nothing when that manager is not open.
    managerWindows[static_cast<size_t>(mode)].reset();
}

void LoudnessPresetThemeControls::closeManagerWindows()
{
    for (auto& window : managerWindows)
        window.reset();
}

LoudnessPresetManagerHolder* LoudnessPresetThemeControls::getManagerWindow(PresetType mode) const noexcept
{
    // Null while that manager is closed. The slot keeps ownership, so the pointer must not be held
    // across a close or a reopening.
    return managerWindows[static_cast<size_t>(mode)].get();
}

void LoudnessPresetThemeControls::applyLookAndFeelToManagerWindows(PluginLookAndFeelManager& manager)
{
    for (auto& window : managerWindows)
        if (window != nullptr)
            manager.applyLookAndFeel(window.get());
}
