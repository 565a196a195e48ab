/*
 * Shows the stored presets or themes as a list, carries out the edits on it and provides the
 * window around it; the mode given at construction decides which of the two lists is meant. The
 * entries live in LoudnessPresetStorage: an edit changes them there, and refreshViews() then
 * brings the list box, the main GUI's box and the buttons into line. Between Edit and Commit or
 * Cancel a copy of one entry is held here, and the parameter callbacks write each change into it.
 * These callbacks may come from other threads, so heldEntry is touched only under heldMutex. File
 * choosers and questions are asynchronous, and their callbacks check that the manager still
 * exists.
 */
#include "qel_loudness/editor/LoudnessPresetManager.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/editor/LoudnessGuiStandard.h"
#include "qel_loudness/editor/LoudnessSaveFailedBox.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/presets/LoudnessPresetStorage.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

namespace
{
// One button of the bottom row. The name is also the key under which getManagerButton() finds the
// button and resized() finds its action.
struct ButtonSpec
{
    const char* name;
    const char* iconToken; // null: a text button showing the name
    const char* tooltip;
    float width;
    // True for a button shown while an entry is held, false for one shown the rest of the time.
    bool whileEditing;
};

// The order here is the order on screen. A new name also needs an entry in the actions map of
// resized(), where at() throws for a key it does not find.
const ButtonSpec buttonSpecs[] = {
    {"Load", nullptr, "Load currently selected preset", 60.0f, false},
    {"Edit", nullptr, "Edit currently selected preset", 60.0f, false},
    {"Save", nullptr, "Save current settings to preset", 60.0f, false},
    {"Delete", nullptr, "Delete currently selected preset(s)", 60.0f, false},
    {"moveUp", "<expand_more>", "Move currently selected preset(s) up", 30.0f, false},
    {"moveDown", "<expand_less>", "Move currently selected preset(s) down", 30.0f, false},
    {"Import", nullptr, "Import preset(s) from external file", 60.0f, false},
    {"Export", nullptr, "Export currently selected preset(s) to external file", 60.0f, false},
    {"Save as Default", nullptr, "Save current settings as default", 120.0f, false},
    {"Factory Reset", nullptr, "Reset to factory set of presets", 120.0f, false},
    {"Cancel", nullptr, "Cancel preset edit", 60.0f, true},
    {"Commit", nullptr, "Commit preset edit", 60.0f, true},
};

void swapEntries(juce::Array<juce::var>& list, int a, int b)
{
    if (juce::isPositiveAndBelow(a, list.size()) && juce::isPositiveAndBelow(b, list.size()))
        list.swap(a, b);
}
} // namespace

// The first hiddenRows entries of the stored list are not shown. Everywhere below, a row becomes
// an entry by adding hiddenRows, and an entry becomes a preset box id by adding one more.
LoudnessPresetManager::LoudnessPresetManager(LoudnessGuiStandard& owner, PresetType managerMode)
    : gui(owner), mode(managerMode), hiddenRows(LoudnessPresetStorage::rowOffset(managerMode))
{
    setSize(800, 480);
    if (auto* editorManager = owner.getEditorManager())
        editorManager->addObserver(this);
    PluginLookAndFeelManager::applyKey(lookAndFeelManager, this, PluginLookAndFeelManager::normalKey);
    // setSize() has already laid the component out once; this repeats it with the observer
    // registered and the look and feel applied.
    resized();
    // A new list box asks its model for the row count only when told to.
    getList().updateContent();
}

LoudnessPresetManager::~LoudnessPresetManager()
{
    if (auto* list = getListBox("presets", nullptr))
        list->deselectAllRows();
    if (auto* editorManager = gui.getEditorManager())
        editorManager->removeObserver(this);
    // The parameter callbacks are stopped before the entry they write to is cleared.
    leaveEngine();
    detachListModels();
    std::lock_guard lock(heldMutex);
    heldEntry = juce::var();
}

Loudness& LoudnessPresetManager::store() const
{
    return gui.getProcessor().getEngine();
}

juce::var LoudnessPresetManager::entries() const
{
    return LoudnessPresetStorage::getEntries(store(), mode);
}

// Copying a juce::var that holds an array shares the array, so editing the result of entries()
// would change the published list in place. The array itself is copied here, but the entries in it
// are still shared objects: callers may replace or reorder them, not alter their properties.
// Without a list the result is void, and the callers' getArray() gives null.
juce::var LoudnessPresetManager::entriesToEdit() const
{
    const auto published = entries();
    const auto* list = published.getArray();
    return list != nullptr ? juce::var(juce::Array<juce::var>(*list)) : juce::var();
}

juce::ListBox& LoudnessPresetManager::getList()
{
    return *getListBox("presets", this);
}

bool LoudnessPresetManager::isEditing() const
{
    std::lock_guard lock(heldMutex);
    // There is no separate flag: an object in heldEntry is what makes it an edit.
    return heldEntry.isObject();
}

juce::var LoudnessPresetManager::getHeldEntry() const
{
    std::lock_guard lock(heldMutex);
    // A deep copy, so the caller can read it without the lock while record() goes on writing to
    // the original.
    return heldEntry.clone();
}

juce::TextButton* LoudnessPresetManager::getManagerButton(const juce::String& buttonName)
{
    for (const auto& spec : buttonSpecs)
        if (buttonName == spec.name)
            return spec.iconToken != nullptr ? getIconButton(spec.name, spec.iconToken, "")
                                             : getTextButton(spec.name, "");
    return nullptr;
}

//==============================================================================
// Engine

void LoudnessPresetManager::joinEngine()
{
    // The second test keeps a repeated call from registering twice. The joined engine is
    // remembered apart from engine, so leaveEngine() unregisters from the right one even after
    // that pointer has changed.
    if (engine == nullptr || listeningTo != nullptr)
        return;
    listeningTo = engine;
    listeningTo->PluginParams::addListener(this);
}

void LoudnessPresetManager::leaveEngine()
{
    if (listeningTo == nullptr)
        return;
    listeningTo->PluginParams::removeListener(this);
    listeningTo = nullptr;
}

// Leaves before the pointers change and joins again in interfacesChanged(), so this is a listener
// of at most one engine at a time.
void LoudnessPresetManager::interfacesChanging()
{
    leaveEngine();
}

void LoudnessPresetManager::interfacesChanged()
{
    joinEngine();
}

void LoudnessPresetManager::managerDetached(LoudnessInterfaceManager*)
{
    leaveEngine();
}

// Does nothing unless an entry is being edited. During an edit the new value goes into the child
// object named by bank, so the held copy follows the controls while the stored list stays as it is
// until pasteSelected().
void LoudnessPresetManager::record(const char* bank, const juce::String& key, const juce::var& value)
{
    // juce::var is not thread-safe: the host's threads and the message thread meet here.
    std::lock_guard lock(heldMutex);
    if (!heldEntry.isObject())
        return;
    LoudnessPresetStorage::getChildObject(heldEntry, bank).getDynamicObject()->setProperty(key, value);
}

void LoudnessPresetManager::floatParamChanged(int index, float, float newValue, bool)
{
    record("parametersFloat", PluginParams::getFloatKey(index), static_cast<double>(newValue));
}

void LoudnessPresetManager::intParamChanged(int index, int, int newValue, bool)
{
    record("parametersInt", PluginParams::getIntKey(index), newValue);
}

void LoudnessPresetManager::boolParamChanged(int index, bool, bool newValue, bool)
{
    record("parametersBool", PluginParams::getBoolKey(index), newValue);
}

//==============================================================================
// List

int LoudnessPresetManager::getNumRows()
{
    // The local var keeps the list alive while the raw pointer into it is in use;
    // paintListBoxItem() does the same. A list shorter than hiddenRows gives no rows instead of a
    // negative count.
    const auto held = entries();
    const auto* list = held.getArray();
    return list != nullptr ? std::max(0, list->size() - hiddenRows) : 0;
}

void LoudnessPresetManager::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    auto& list = getList();
    auto background = list.findColour(juce::ListBox::backgroundColourId);
    auto text = list.findColour(juce::ListBox::textColourId);
    if (row % 2 == 1)
    {
        // Odd rows move each colour 3 percent towards the other. The copies are needed because the
        // text colour must be mixed with the background as it was before the line above it changed
        // it.
        const auto b = background, t = text;
        background = b.interpolatedWith(t, 0.03f);
        text = t.interpolatedWith(b, 0.03f);
    }
    if (selected)
        std::swap(background, text);
    g.fillAll(background);
    const auto held = entries();
    const auto* entriesList = held.getArray();
    const int index = row + hiddenRows;
    // A repaint can come between a change of the list and updateContent(), so the row may lie past
    // the end. The background is already filled by then, and such a row stays blank.
    if (entriesList == nullptr || row < 0 || !juce::isPositiveAndBelow(index, entriesList->size()))
        return;
    g.setColour(text);
    g.setFont(getFont());
    g.drawText((*entriesList)[index]["name"].toString(), 2, 0, std::max(0, width - 4), height,
               juce::Justification::centredLeft, true);
}

void LoudnessPresetManager::listBoxItemDoubleClicked(int, const juce::MouseEvent&)
{
    loadSelected();
}

int LoudnessPresetManager::firstSelectedRow()
{
    const auto rows = getList().getSelectedRows();
    // Selected rows are kept in ascending order, so this is the topmost one. Loading, editing and
    // saving use it even when several rows are selected.
    return rows.isEmpty() ? -1 : rows[0];
}

//==============================================================================
// Actions

void LoudnessPresetManager::loadSelected()
{
    const int row = firstSelectedRow();
    if (row < 0)
        return;
    if (mode == PresetType::preset)
    {
        auto* box = gui.getPresetComboBox();
        // Box ids count the whole list from 1, hidden entries included: with hiddenRows at 1, row
        // 0 is entry 1 and has id 2.
        const int id = row + hiddenRows + 1;
        if (box != nullptr && box->getNumItems() >= id)
            gui.loadPresetById(id);
        return;
    }
    // The synchronous notification lets the box's handler run before this returns, so
    // editSelected() copies the entry after the theme has been applied.
    if (auto* box = gui.getThemeComboBox())
        box->setSelectedItemIndex(row, juce::sendNotificationSync);
}

void LoudnessPresetManager::editSelected()
{
    const int row = firstSelectedRow();
    if (row < 0)
        return;
    // Loaded before the copy is taken: while nothing is held, record() ignores the changes that
    // loading causes, and the copy starts out as stored.
    loadSelected();
    const auto list = entries();
    {
        // The lock must end with this block, because resized() calls isEditing(), which takes the
        // same mutex. The clone keeps record() from writing into the stored entry, and an entry
        // that is not an object becomes an empty one so that the edit can begin.
        std::lock_guard lock(heldMutex);
        heldEntry = list[row + hiddenRows].clone();
        if (!heldEntry.isObject())
            heldEntry = new juce::DynamicObject();
    }
    // Commit writes to the selected row, so the selection must not move during the edit. The
    // resized() call below swaps the buttons for Cancel and Commit.
    getList().setEnabled(false);
    resized();
}

void LoudnessPresetManager::pasteSelected()
{
    // When another instance has saved in the meantime, nothing is written and the entry stays
    // held, so Commit can be pressed again on the refreshed list.
    if (showOtherInstancesSaves())
        return;
    const int row = firstSelectedRow();
    if (row < 0)
        return;
    auto list = entriesToEdit();
    juce::var held;
    {
        // Takes the entry out under the lock. From here on record() finds nothing to write to,
        // which matters because the same object now goes into the list without a lock.
        std::lock_guard lock(heldMutex);
        held = heldEntry;
        heldEntry = juce::var();
    }
    if (auto* array = list.getArray(); array != nullptr && juce::isPositiveAndBelow(row + hiddenRows, array->size()))
        array->set(row + hiddenRows, held);
    LoudnessPresetStorage::setEntries(store(), mode, list);
    getList().setEnabled(true);
    // Ends in resized(), which finds no held entry any more and brings the normal buttons back.
    refreshLists("The edit of the " + kindWord() + " \"" + held["name"].toString() + "\"");
}

void LoudnessPresetManager::cancelEdit()
{
    // Reloading puts the stored values back into the controls. The entry is still held at this
    // point, so changes recorded on the way land in the copy that is thrown away next.
    if (firstSelectedRow() >= 0)
        loadSelected();
    {
        std::lock_guard lock(heldMutex);
        heldEntry = juce::var();
    }
    resized();
    getList().setEnabled(true);
}

void LoudnessPresetManager::saveAsPreset()
{
    const int row = firstSelectedRow();
    const auto defaultName = row >= 0 ? entries()[row + hiddenRows]["name"].toString() : juce::String();
    auto* window = new juce::AlertWindow("Enter preset name",
                                         "Please enter the new preset name:", juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor("text", defaultName, "Name:");
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    PluginLookAndFeelManager::applyKey(lookAndFeelManager, window, PluginLookAndFeelManager::normalKey);
    if (auto* field = window->getTextEditor("text"))
    {
        field->setSelectAllWhenFocused(true);
        field->grabKeyboardFocus();
    }
    juce::Component::SafePointer<LoudnessPresetManager> self(this);
    // The last argument of enterModalState() makes JUCE delete the window after it closes, and the
    // callback runs before that, so the text field can still be read. The manager may be gone by
    // then, hence the SafePointer.
    window->enterModalState(true, juce::ModalCallbackFunction::create([self, window](int result) {
                                if (self == nullptr || result != 1)
                                    return;
                                const auto name = window->getTextEditorContents("text");
                                const auto saved = self->saveEntryNamed(name);
                                if (saved.wasRefused())
                                    self->showProblem(LoudnessSaveFailedBox::title,
                                                      "The " + self->kindWord()
                                                          + " was not saved: " + saved.getErrorMessage() + ".");
                                else
                                    self->tellIfUnsaved(saved, "The " + self->kindWord() + " \"" + name + "\"");
                            }),
                            true);
}

LoudnessPresetStorage::EditResult LoudnessPresetManager::saveEntryNamed(const juce::String& entryName)
{
    // Asked before saving, since afterwards the name is found whether it was new or not.
    const bool added = LoudnessPresetStorage::rowOfName(store(), mode, entryName) < 0;
    const auto saved = LoudnessPresetStorage::saveUserEntry(store(), mode, entryName, firstSelectedRow());
    // The list box has to learn the new row count before selectRow() can reach a row at its end.
    refreshViews();
    if (saved.wasRefused())
        return saved;
    // Read back, a user entry stands behind the built-in ones whatever row it went below; one not
    // saved yet is listed too.
    if (added)
        getList().selectRow(LoudnessPresetStorage::rowOfName(store(), mode, entryName));
    return saved;
}

void LoudnessPresetManager::deleteSelected()
{
    tellIfUnsaved(LoudnessPresetStorage::deleteRows(store(), mode, getList().getSelectedRows()),
                  "The removal from the " + kindWord() + " list");
    refreshViews();
    // refreshViews() keeps selected row numbers, so without this the entries that moved up into
    // the deleted places would be selected, and a second click would delete them.
    getList().deselectAllRows();
}

void LoudnessPresetManager::moveSelectedUp()
{
    if (showOtherInstancesSaves())
        return;
    auto list = entriesToEdit();
    auto& listBox = getList();
    if (auto* array = list.getArray())
    {
        const int rows = std::max(0, array->size() - hiddenRows);
        // Row 0 has nowhere to go, so the loop starts at 1. With A B C D and rows 1 and 2
        // selected, the first swap gives B A C D and the second B C A D: the block moves up as a
        // whole and rows 0 and 1 are selected.
        for (int i = 1; i < rows; ++i)
            if (listBox.isRowSelected(i))
            {
                listBox.deselectRow(i);
                // The last argument leaves the other selected rows alone; the loop still has to
                // find them.
                listBox.selectRow(i - 1, true, false);
                swapEntries(*array, i + hiddenRows, i - 1 + hiddenRows);
            }
        LoudnessPresetStorage::setEntries(store(), mode, list);
    }
    refreshLists("The new order of the " + kindWord() + " list");
}

void LoudnessPresetManager::moveSelectedDown()
{
    if (showOtherInstancesSaves())
        return;
    auto list = entriesToEdit();
    auto& listBox = getList();
    if (auto* array = list.getArray())
    {
        const int rows = std::max(0, array->size() - hiddenRows);
        // Runs from the bottom, because going downwards would meet the row just moved again and
        // push it on to the end. With A B C D and rows 1 and 2 selected, the steps are A B D C and
        // then A D B C.
        for (int n = rows - 2; n >= 0; --n)
            if (listBox.isRowSelected(n))
            {
                listBox.deselectRow(n);
                listBox.selectRow(n + 1, true, false);
                swapEntries(*array, n + hiddenRows, n + 1 + hiddenRows);
            }
        LoudnessPresetStorage::setEntries(store(), mode, list);
    }
    refreshLists("The new order of the " + kindWord() + " list");
}

LoudnessPresetStorage::EditResult LoudnessPresetManager::importFrom(const juce::File& file)
{
    const auto result = LoudnessPresetStorage::importFile(store(), mode, file);
    refreshViews();
    return result;
}

juce::File LoudnessPresetManager::exportFileFor(const juce::File& chosen) const
{
    // What follows the star in the file pattern: for a pattern like "*.abc", "Loud" becomes
    // "Loud.abc", while "Loud.ABC" stays as it is because case is ignored.
    const auto extension = LoudnessPresetStorage::getFilePattern(mode).fromFirstOccurrenceOf("*", false, false);
    return chosen.getFileName().endsWithIgnoreCase(extension) ? chosen
                                                              : chosen.getSiblingFile(chosen.getFileName() + extension);
}

juce::Result LoudnessPresetManager::exportTo(const juce::File& file)
{
    // Checked again although exportFile() has done so, because the selection can change while the
    // chooser is open. Completing the name a second time below has no effect on one that already
    // ends in the extension.
    const auto rows = getList().getSelectedRows();
    if (rows.isEmpty())
        return juce::Result::fail("Nothing selected");
    return LoudnessPresetStorage::exportEntries(exportFileFor(file),
                                                LoudnessPresetStorage::selectedEntries(store(), mode, rows));
}

juce::Result LoudnessPresetManager::exportChosen(const juce::File& chosen)
{
    // The chooser asks about overwriting for the name as it was entered. When an extension was
    // added, the real target is a different file, and if that exists the question has to be asked
    // here.
    const auto file = exportFileFor(chosen);
    if (file == chosen || !file.exists())
        return exportTo(file);
    auto options = juce::MessageBoxOptions()
                       .withIconType(juce::MessageBoxIconType::WarningIcon)
                       .withTitle("File already exists")
                       .withMessage("There's already a file called: " + file.getFullPathName()
                                    + "\n\nAre you sure you want to overwrite it?")
                       .withButton("Overwrite")
                       .withButton("Cancel")
                       .withAssociatedComponent(this);
    juce::Component::SafePointer<LoudnessPresetManager> self(this);
    // Button 1 is "Overwrite", the first one added; any other result leaves the file alone.
    juce::AlertWindow::showAsync(options, [self, file](int button) {
        if (self == nullptr || button != 1)
            return;
        if (const auto result = self->exportTo(file); result.failed())
            self->showProblem("Export failed", result.getErrorMessage());
    });
    // Means only that the question has been put. A failure of the later write is shown by the
    // callback above.
    return juce::Result::ok();
}

juce::String LoudnessPresetManager::kindWord() const
{
    return LoudnessPresetStorage::getKindName(mode).toLowerCase();
}

// Silent when the result is not marked unsaved. Callers that can be refused test wasRefused()
// first and show that case through showProblem().
void LoudnessPresetManager::tellIfUnsaved(const LoudnessPresetStorage::EditResult& saved, const juce::String& what)
{
    if (saved.isUnsaved())
        LoudnessSaveFailedBox::showUnsaved(this, what, saved.getErrorMessage());
}

void LoudnessPresetManager::showProblem(const juce::String& title, const juce::String& message)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType(juce::MessageBoxIconType::WarningIcon)
                       .withTitle(title)
                       .withMessage(message)
                       .withButton("OK")
                       .withAssociatedComponent(this);
    juce::AlertWindow::showAsync(options, nullptr);
}

void LoudnessPresetManager::chooseFile(const juce::String& title, int chooserFlags,
                                       std::function<void(LoudnessPresetManager&, const juce::File&)> transfer)
{
    // Held in a member because launchAsync() returns at once and the chooser must live until its
    // callback has run.
    chooser = std::make_unique<juce::FileChooser>(title,
                                                  juce::File::getSpecialLocation(juce::File::userDesktopDirectory),
                                                  LoudnessPresetStorage::getFilePattern(mode));
    juce::Component::SafePointer<LoudnessPresetManager> self(this);
    chooser->launchAsync(chooserFlags | juce::FileBrowserComponent::canSelectFiles,
                         [self, transfer = std::move(transfer)](const juce::FileChooser& done) {
                             // A cancelled chooser gives an empty file, and then nothing is
                             // transferred. The transfer gets the manager as an argument instead
                             // of capturing it, so it runs only after the pointer has been
                             // checked.
                             const auto file = done.getResult();
                             if (self != nullptr && file != juce::File())
                                 transfer(*self, file);
                         });
}

void LoudnessPresetManager::importFile()
{
    chooseFile("Select a file to import", juce::FileBrowserComponent::openMode,
               [](LoudnessPresetManager& manager, const juce::File& file) {
                   const auto result = manager.importFrom(file);
                   if (result.wasRefused())
                       manager.showProblem("Import failed", result.getErrorMessage());
                   else
                       manager.tellIfUnsaved(result, "The import from " + file.getFullPathName());
               });
}

void LoudnessPresetManager::exportFile()
{
    if (getList().getSelectedRows().isEmpty())
        return;
    chooseFile("Select a file to export",
               juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
               [](LoudnessPresetManager& manager, const juce::File& file) {
                   if (const auto result = manager.exportChosen(file); result.failed())
                       manager.showProblem("Export failed", result.getErrorMessage());
               });
}

void LoudnessPresetManager::saveAsDefault()
{
    auto* window = new juce::AlertWindow("Save as default?",
                                         "Save the current settings as the default for all instances? You can always "
                                         "restore the original defaults using the Factory Reset button.",
                                         juce::MessageBoxIconType::NoIcon, this);
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    PluginLookAndFeelManager::applyKey(lookAndFeelManager, window, PluginLookAndFeelManager::normalKey);
    juce::Component::SafePointer<LoudnessPresetManager> self(this);
    window->enterModalState(true, juce::ModalCallbackFunction::create([self](int result) {
                                if (self != nullptr && result == 1)
                                    self->writeDefaultPreset();
                            }),
                            true);
}

void LoudnessPresetManager::writeDefaultPreset()
{
    // One stored default serves both lists: the theme manager's holds the colours only.
    tellIfUnsaved(LoudnessPresetStorage::saveAsDefault(store(), mode), "The new default");
    reloadChoiceInGui();
    refreshViews();
}

void LoudnessPresetManager::reloadChoiceInGui()
{
    if (mode == PresetType::preset)
        gui.updatePresetComboBox(true);
    else
        gui.updateThemeComboBox(true);
}

void LoudnessPresetManager::resetToFactory()
{
    tellIfUnsaved(LoudnessPresetStorage::factoryReset(store(), mode),
                  "The factory reset of the " + kindWord() + " list");
    reloadChoiceInGui();
    refreshViews();
}

bool LoudnessPresetManager::showOtherInstancesSaves()
{
    // True tells the caller to stop: its row numbers refer to the list from before the other
    // instance's save, and the refreshed list may have other entries there. The user repeats the
    // action on what is now shown.
    if (!LoudnessPresetStorage::takeOtherInstancesSaves(store(), mode))
        return false;
    refreshViews();
    return true;
}

void LoudnessPresetManager::refreshLists(const juce::String& what)
{
    tellIfUnsaved(LoudnessPresetStorage::refresh(store()), what);
    refreshViews();
}

void LoudnessPresetManager::refreshViews()
{
    auto& list = getList();
    list.updateContent();
    // Selected rows keep their numbers; those past the new end go.
    const int rows = getNumRows();
    auto selected = list.getSelectedRows();
    // The ranges are in ascending order, so the last one's end, which is exclusive, shows whether
    // any selected row is too high. With 5 rows left and rows 3 to 6 selected, the end 7 exceeds
    // 5, rows 5 and 6 are dropped, and 3 and 4 stay selected.
    if (!selected.isEmpty() && selected.getRange(selected.getNumRanges() - 1).getEnd() > rows)
    {
        selected.removeRange({rows, std::numeric_limits<int>::max()});
        list.setSelectedRows(selected, juce::dontSendNotification);
    }
    if (mode == PresetType::theme)
        gui.fillThemeComboBox();
    else
        gui.updatePresetCombo();
    resized();
}

//==============================================================================
// Layout

void LoudnessPresetManager::resized()
{
    auto* group = getGroup(mode == PresetType::preset ? "Presets" : "Themes", "");
    group->setBounds(getLocalBounds());
    auto& list = getList();
    list.setMultipleSelectionEnabled(true);

    // The buttons depend on the edit state as well as on the size, which is why starting,
    // committing and cancelling an edit each lead to this method.
    const bool editing = isEditing();
    const std::map<juce::String, std::function<void()>> actions = {
        {"Load", [this] { loadSelected(); }},
        {"Edit", [this] { editSelected(); }},
        {"Save", [this] { saveAsPreset(); }},
        {"Delete", [this] { deleteSelected(); }},
        {"moveUp", [this] { moveSelectedUp(); }},
        {"moveDown", [this] { moveSelectedDown(); }},
        {"Import", [this] { importFile(); }},
        {"Export", [this] { exportFile(); }},
        {"Save as Default", [this] { saveAsDefault(); }},
        {"Factory Reset", [this] { resetToFactory(); }},
        {"Cancel", [this] { cancelEdit(); }},
        {"Commit", [this] { pasteSelected(); }},
    };

    juce::FlexBox row;
    row.flexDirection = juce::FlexBox::Direction::row;
    for (const auto& spec : buttonSpecs)
    {
        // Not null here, since the name comes from the same table that the lookup searches.
        auto* button = getManagerButton(spec.name);
        button->setTooltip(spec.tooltip);
        button->onClick = actions.at(spec.name);
        const bool shown = spec.whileEditing == editing;
        button->setVisible(shown);
        if (!shown)
            continue;
        // A stretching item takes up the free width, which pushes "Save as Default" and "Factory
        // Reset" to the right end of the row.
        if (juce::String(spec.name) == "Save as Default")
            row.items.add(juce::FlexItem().withFlex(1.0f));
        row.items.add(juce::FlexItem(*button).withWidth(spec.width).withHeight(22.0f));
        row.items.add(juce::FlexItem().withWidth(5.0f).withHeight(22.0f));
    }
    if (!editing && !row.items.isEmpty())
        row.items.removeLast(); // the spacer after "Factory Reset"

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    const juce::FlexItem::Margin margin(2.0f);
    column.items.add(juce::FlexItem(list).withFlex(1.0f).withMargin(margin));
    // The item refers to the inner box without copying it, so row must stay in scope until
    // performLayout() has run.
    column.items.add(juce::FlexItem(row).withHeight(22.0f).withMargin(margin));
    const auto bounds = group->getBounds();
    // Leaves 8 at the sides and the bottom and 16 at the top: a group of 800 x 480 gives an area
    // of 784 x 456 at 8, 16.
    column.performLayout(juce::Rectangle<int>(bounds.getX() + 8, bounds.getY() + 16,
                                              std::max(0, bounds.getWidth() - 16),
                                              std::max(0, bounds.getHeight() - 24)));
    repaint();
}

//==============================================================================
// Window

LoudnessPresetManagerHolder::LoudnessPresetManagerHolder(LoudnessAudioProcessor&, LoudnessGuiStandard& owner,
                                                         PresetType managerMode)
    : juce::DocumentWindow(
        managerMode == PresetType::preset ? "Preset Manager" : "Theme Manager",
        juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::closeButton, true),
      gui(owner), mode(managerMode)
{
    setResizable(true, false);
    setResizeLimits(800, 480, 32768, 32768);
    centreWithSize(800, 480);
    manager = new LoudnessPresetManager(owner, managerMode);
    // The window takes ownership, so the manager pointer is for access and must not be deleted
    // through.
    setContentOwned(manager, true);
    setContentComponentSize(800, 480);
    // The window is now as large as 800 x 480 of content plus its title bar and border. Taking
    // that size as the minimum keeps the content from being made smaller than 800 x 480, which the
    // first limits did not ensure.
    setResizeLimits(getWidth(), getHeight(), 32768, 32768);
    PluginLookAndFeelManager::applyKey(owner.getLookAndFeelManager(), this, PluginLookAndFeelManager::normalKey);
    setAlwaysOnTop(true);
    setVisible(true);
    tooltipWindow = std::make_unique<juce::TooltipWindow>(this, 1500);
}

LoudnessPresetManagerHolder::~LoudnessPresetManagerHolder()
{
    // The tooltip window was created with this window as its parent, so it goes first. Clearing
    // the content then deletes the owned manager, whose destructor still needs the main GUI.
    tooltipWindow.reset();
    clearContentComponent();
}

void LoudnessPresetManagerHolder::closeButtonPressed()
{
    // Destroys this window: nothing may touch it afterwards.
    gui.closeManagerWindow(mode);
}
