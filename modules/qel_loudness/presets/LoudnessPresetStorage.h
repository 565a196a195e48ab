#pragma once

#include "qel_loudness/presets/LoudnessPresets.h"

#include <juce_core/juce_core.h>

class Loudness;

// The storage side of the preset manager: which list a mode edits, capturing the current
// parameters into an entry, deleting, renaming, the stored default, the factory reset, and the
// ".preset" / ".theme" entry files. The editor's manager page calls these. [message thread]
//
// The mode says which list: presets (the "presets" list; its first entry, "Full Reset", has no
// row) or themes (the "themes" list).
namespace LoudnessPresetStorage
{
// What became of an edit of a list: refused (nothing changed; the reason), made and saved, or
// made but not saved (the reason: the settings file could not be written, or the lock another
// instance holds was not let go in time). An edit not saved stays in this instance's lists, and
// the next save of this instance that succeeds (its closing, at the latest) applies it to the list
// on disk, beside what other instances saved meanwhile.
class EditResult
{
public:
    static EditResult saved() { return EditResult(Outcome::saved, {}); }
    static EditResult refused(const juce::String& reason) { return EditResult(Outcome::refused, reason); }
    static EditResult unsaved(const juce::String& reason) { return EditResult(Outcome::unsaved, reason); }
    // Refused, or not saved, with the reason; ok when saved.
    static EditResult of(const juce::Result& saving)
    {
        return saving.wasOk() ? saved() : unsaved(saving.getErrorMessage());
    }

    bool wasOk() const noexcept { return outcome == Outcome::saved; }
    bool failed() const noexcept { return !wasOk(); }
    bool wasRefused() const noexcept { return outcome == Outcome::refused; }
    bool isUnsaved() const noexcept { return outcome == Outcome::unsaved; }
    const juce::String& getErrorMessage() const noexcept { return reason; }

private:
    enum class Outcome
    {
        saved,
        refused,
        unsaved
    };
    EditResult(Outcome what, juce::String why) : outcome(what), reason(std::move(why)) {}

    Outcome outcome;
    juce::String reason;
};

// Entry files larger than this are refused before they are read.
constexpr juce::int64 maxEntryFileBytes = 16 * 1024 * 1024;

// The longest entry name taken, in characters (code points).
constexpr int maxEntryNameLength = 128;

// Why a text cannot name an entry, or empty when it can: it is empty or blank, longer than
// maxEntryNameLength, not valid UTF-8, or holds a control character (C0 and C1, DEL, line and
// paragraph separators: a name is one line) or a bidirectional embedding, override or isolate
// (U+202A-U+202E, U+2066-U+2069: they reorder how the name and what follows it are shown).
// Text only: entryNameProblem adds the names a list cannot take.
juce::String nameTextProblem(const juce::String& name);

juce::var getEntries(const Loudness& engine, PresetType mode);
void setEntries(Loudness& engine, PresetType mode, const juce::var& list);
// Whether the settings file, with `list` as the mode's list, would still be read back at the next
// start (PluginGlobals::checkValueFits); the reason when not. Changes nothing.
juce::Result checkListFits(const Loudness& engine, PresetType mode, const juce::var& list);

juce::String getKindName(PresetType mode);    // "Preset" / "Theme"
juce::String getFilePattern(PresetType mode); // "*.preset" / "*.theme"
int rowOffset(PresetType mode);               // 1 for presets, 0 for themes

// The object under key in the entry (the entry made an object, the key given an empty object first).
juce::var getChildObject(juce::var& entry, const juce::String& key);

// Writes every host-registered parameter's current value under its key; never "gainReduction"
// and "gainChangeWrite". coloursOnly (theme mode): only the theme colours.
void captureParameters(const Loudness& engine, juce::var& entry, bool coloursOnly);

// The list changed: save the settings and read them back, so the factory merge applies at once.
// Not saved, with the reason (PluginGlobals::saveChecked), when the settings file could not be
// written or the lock was not let go within the editor's wait (PluginGlobals::editorLockWaitMs: the
// message thread never waits long): the change then stays unsaved in this instance (EditResult).
[[nodiscard]] EditResult refresh(Loudness& engine);

// Takes what other instances saved into the settings file since this one last read it (before a
// list is shown or edited, so that an edit starts from every instance's entries); true when the
// mode's list changed.
bool takeOtherInstancesSaves(Loudness& engine, PresetType mode);

// Why an entry may not carry this name in the mode's list, or empty when it may: what
// nameTextProblem refuses, the name of a built-in entry (the built-in entry would replace it at
// the next read, dropping it without a word), or "Full Reset" (applying an entry of that name
// resets every parameter). Saving and importing both ask.
juce::String entryNameProblem(const Loudness& engine, PresetType mode, const juce::String& name);

// The first row (beyond the hidden ones) whose entry carries the name; -1 when none.
int rowOfName(const Loudness& engine, PresetType mode, const juce::String& name);

// Saves the current settings (every host parameter) as a user entry {"name", "user": true, the
// three parameter objects}: an entry of the same name (beyond the hidden rows) is replaced where
// it stands; else the new entry goes below the row belowRow, or at the end when belowRow is no
// row; then the lists are saved and read back. A name entryNameProblem refuses, or a list the
// settings reader could no longer read back, changes nothing (refused, with the reason); a
// settings file that could not be written leaves the entry unsaved in this instance (refresh).
[[nodiscard]] EditResult saveUserEntry(Loudness& engine, PresetType mode, const juce::String& name, int belowRow = -1);
// Stores {"name": "default", ...} as the default preset (colours only in theme mode) and saves (the
// result of refresh).
[[nodiscard]] EditResult saveAsDefault(Loudness& engine, PresetType mode);
// Clears the stored default, puts the module's list back (the user's entries of the mode go) and
// refreshes (its result).
[[nodiscard]] EditResult factoryReset(Loudness& engine, PresetType mode);
// Removes the entries of the given rows (row r is entry r + rowOffset) and refreshes (its result);
// "Full Reset" stays. The entries are found again after another instance's saves are taken,
// wherever they moved.
[[nodiscard]] EditResult deleteRows(Loudness& engine, PresetType mode, const juce::SparseSet<int>& rows);
// Renames the user entry of a row and refreshes. Refused with the reason, changing nothing: a row
// outside the list, a built-in entry (the next read would restore its name and drop the renamed
// copy), an entry another instance changed or removed meanwhile, and a name entryNameProblem
// refuses. Otherwise the result of the refresh.
[[nodiscard]] EditResult renameRow(Loudness& engine, PresetType mode, int row, const juce::String& newName);

// The entries of the given rows, in row order.
juce::var selectedEntries(const Loudness& engine, PresetType mode, const juce::SparseSet<int>& rows);

// Writes the entries as one JSON array (entryFileText, writeTextFileAtomically). Entries whose
// file an import would not read back are not written, and the result says why; fails, the file as
// it was, when not every byte reached the disk.
juce::Result exportEntries(const juce::File& file, const juce::var& entries);
// The text of the entry file exportEntries writes: the array as indented JSON. Fails, with the
// reason, when an import would not read that file back: larger than maxEntryFileBytes on disk
// (the JSON writer escapes every character beyond ASCII as six bytes and puts every value on a
// line of its own), nesting or members beyond the limits of outside JSON.
juce::Result entryFileText(const juce::var& entries, juce::String& text);

// Reads a ".preset"/".theme" file and appends its entries to the mode's list as user entries
// ("user": true, as the settings reader keeps only those), then refreshes; a log line says how
// many were imported and why any were skipped. Skipped: elements that are no entry object (or
// carry a parameter object of a wrong type), entries without a name, and entries whose name
// entryNameProblem refuses. A file that is too large,
// unreadable, not strict JSON, not an array, holds no importable entry, or whose entries would
// make the settings file too large or too costly for the settings reader changes nothing, and
// the result names the file and the reason (refused). Otherwise the result of the refresh (the
// entries unsaved in this instance when the settings file could not be written).
EditResult importFile(Loudness& engine, PresetType mode, const juce::File& file);

// The reading side of importFile: the entries of an entry file's text that importFile would add
// (each a copy marked "user": true), and for every element skipped "element <i>: <reason>".
// Fails, adding nothing, for text that is not strict JSON within the settings' depth or is not an
// array, and for entries whose exported file (entryFileText) an import would not read back, so
// that whatever is imported can be exported again. `builtInNames`: the names of the mode's
// built-in entries.
juce::Result readEntryFileText(const juce::String& text, PresetType mode, const juce::StringArray& builtInNames,
                               juce::Array<juce::var>& entries, juce::StringArray& skipped);
} // namespace LoudnessPresetStorage
