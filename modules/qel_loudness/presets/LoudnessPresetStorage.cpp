/*
 * Edits the preset and theme lists held by the engine and moves entries between those lists and
 * entry files. An edit of a list first takes the saves of other instances, looks its entry or list
 * up afresh, publishes the changed list or entry through the engine, and ends in a save whose
 * outcome becomes the EditResult. Saving and importing also test the whole candidate list before
 * publishing it, so a refusal leaves the stored list without the new entries. Callers speak in
 * rows while the lists are indexed by entry, and rowOffset converts between the two. Entries are
 * recognised across a reload by their JSON text, since their position may have changed.
 */
#include "qel_loudness/presets/LoudnessPresetStorage.h"

#include "qel_common/base/PluginJsonText.h"
#include "qel_common/base/PluginUtf8.h"
#include "qel_common/cli/PluginConsoleOutput.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/params/LoudnessParamGroups.h"
#include "qel_loudness/settings/LoudnessJsonSettings.h"

namespace LoudnessPresetStorage
{
namespace
{
// The same two identifiers name the engine's store and the list inside that store, as
// checkListFits shows by using listKey for both.
const juce::Identifier presetsKey{"presets"}, themesKey{"themes"};
// These names must match the keys captureParameters writes, or entryProblem would stop checking
// the type of a parameter object.
constexpr const char* bankKeys[3] = {"parametersInt", "parametersFloat", "parametersBool"};

// A mode other than preset counts as theme here, whereas saveAsDefault tests for theme itself. A
// third mode would need both places looked at.
bool isPresets(PresetType mode)
{
    return mode == PresetType::preset;
}

const juce::Identifier& listKey(PresetType mode)
{
    return isPresets(mode) ? presetsKey : themesKey;
}

// The store holds a range only for a parameter the host bridge registered (it sets the range as
// it makes the host parameter), so a range marks a host parameter: 37 of the 207 floats.
bool isRegisteredFloat(const PluginParams& p, int index)
{
    // Only the returned flag matters; the three range values are required by the call and dropped.
    float lo, hi, step;
    return p.getFloatRange(index, lo, hi, step);
}

// The names come from the embedded text and not from the current list, so user entries and earlier
// edits have no influence on which names are reserved.
juce::StringArray builtInNames(const Loudness& engine, PresetType mode)
{
    const auto& stores = engine.getJsonStores();
    return embeddedEntryNames(isPresets(mode) ? stores.presetsText : stores.themesText, listKey(mode).toString());
}

juce::String nameProblem(const juce::StringArray& builtIn, PresetType mode, const juce::String& name)
{
    // The text test runs first, so the message below quotes only a name that has already passed
    // the checks for control characters and length.
    if (const auto problem = nameTextProblem(name); problem.isNotEmpty())
        return problem;
    if (builtIn.contains(name))
        return "a built-in " + getKindName(mode).toLowerCase() + " is named \"" + name + "\"";
    // Applying an entry of this name, theme or preset, resets every parameter.
    if (name == fullResetPresetName)
        return juce::String("the name \"") + fullResetPresetName + "\" is reserved";
    return {};
}

// Why an imported element cannot be an entry, or empty when it can; its name is nameProblem's.
juce::String entryProblem(const juce::var& element)
{
    // Later tests rely on this one: properties are looked up only once the element is known to be
    // an object.
    if (element.getDynamicObject() == nullptr)
        return "not an object";
    if (!element.hasProperty("name"))
        return "it has no name";
    if (!element["name"].isString())
        return "\"name\" is not a string";
    // A missing parameter object is accepted, a present one of another type is not: {"name": "A",
    // "parametersInt": [1]} is refused, {"name": "A"} passes.
    for (auto* key : bankKeys)
        if (element.hasProperty(key) && element[key].getDynamicObject() == nullptr)
            return juce::String("\"") + key + "\" is not an object";
    if (element.hasProperty("options") && element["options"].getDynamicObject() == nullptr)
        return "\"options\" is not an object";
    return {};
}
} // namespace

juce::String nameTextProblem(const juce::String& name)
{
    // Tested before the loop below decodes the text character by character.
    if (!isValidUtf8Text(name))
        return "the name is not valid UTF-8 text";
    // Trimming serves this test only. The name keeps its outer spaces, so " A " and "A" are
    // different names.
    if (name.trim().isEmpty())
        return "the name is empty";
    // The length counts code points, not bytes: 128 accented letters pass, 129 plain ones do not.
    if (name.length() > maxEntryNameLength)
        return "the name is longer than " + juce::String(maxEntryNameLength) + " characters";
    for (auto c = name.getCharPointer(); !c.isEmpty();)
    {
        const auto character = c.getAndAdvance();
        // A space (0x20) is the first character let through; a tab (0x09) and a line feed (0x0a)
        // fall below it.
        if (character < 0x20 || (character >= 0x7f && character <= 0x9f) || character == 0x2028 || character == 0x2029)
            return "the name holds a control character or a line break";
        if ((character >= 0x202a && character <= 0x202e) || (character >= 0x2066 && character <= 0x2069))
            return "the name holds a bidirectional override";
    }
    return {};
}

juce::var getEntries(const Loudness& engine, PresetType mode)
{
    return engine.getStoredList(listKey(mode));
}

void setEntries(Loudness& engine, PresetType mode, const juce::var& list)
{
    engine.setStoredList(listKey(mode), list);
}

juce::Result checkListFits(const Loudness& engine, PresetType mode, const juce::var& list)
{
    const auto store = engine.getPresetStore(listKey(mode));
    // The live store is cloned because setting the list on it directly would publish the candidate
    // before it was checked. Without a store object the check starts from an empty one.
    juce::var candidate(store.getDynamicObject() != nullptr ? store.getDynamicObject()->clone().get()
                                                            : new juce::DynamicObject());
    // Only this list is replaced in the copy. The store's other members stay, so the check sees
    // the whole text that would be stored, not just the list.
    candidate.getDynamicObject()->setProperty(listKey(mode), list);
    const auto fits = engine.checkValueFits(listKey(mode).toString(), toJsonSettingText(candidate));
    if (fits.failed())
        return juce::Result::fail("the settings file could no longer be read at the next start with these entries ("
                                  + fits.getErrorMessage() + ")");
    return juce::Result::ok();
}

juce::String getKindName(PresetType mode)
{
    return isPresets(mode) ? "Preset" : "Theme";
}
juce::String getFilePattern(PresetType mode)
{
    return isPresets(mode) ? "*.preset" : "*.theme";
}
int rowOffset(PresetType mode)
{
    return isPresets(mode) ? 1 : 0;
}

// The returned var refers to the same object the entry holds, not to a copy, so what a caller
// writes into it appears in the entry. An entry that is not an object is replaced, losing its
// former value.
juce::var getChildObject(juce::var& entry, const juce::String& key)
{
    if (entry.getDynamicObject() == nullptr)
        entry = new juce::DynamicObject();
    auto child = entry[juce::Identifier(key)];
    if (child.getDynamicObject() == nullptr)
    {
        child = new juce::DynamicObject();
        entry.getDynamicObject()->setProperty(key, child);
    }
    return child;
}

void captureParameters(const Loudness& engine, juce::var& entry, bool coloursOnly)
{
    // All three objects are made before coloursOnly is looked at, so a colours-only entry still
    // carries empty "parametersInt" and "parametersBool" objects.
    auto ints = getChildObject(entry, "parametersInt");
    auto floats = getChildObject(entry, "parametersFloat");
    auto bools = getChildObject(entry, "parametersBool");
    for (int i = 0; i < PluginParameterState::numFloats; ++i)
    {
        if (!isRegisteredFloat(engine, i) || i == PluginParamFloat::gainReduction
            || i == PluginParamFloat::gainChangeWrite)
            continue;
        if (coloursOnly && !inGroup(LoudnessParamGroups::themeColourFloats, i))
            continue;
        floats.getDynamicObject()->setProperty(PluginParams::getFloatKey(i), (double) engine.getFloat(i));
    }
    if (coloursOnly)
        return;
    for (int i = 0; i < PluginParameterState::numInts; ++i)
    {
        int lo, hi;
        // As with floats, having a range is what marks a parameter for capture; the limits
        // themselves are not used.
        if (engine.getIntRange(i, lo, hi))
            ints.getDynamicObject()->setProperty(PluginParams::getIntKey(i), engine.getInt(i));
    }
    for (int i = 0; i < PluginParameterState::numBools; ++i)
    {
        bool lo, hi;
        if (engine.getBoolRange(i, lo, hi))
            bools.getDynamicObject()->setProperty(PluginParams::getBoolKey(i), engine.getBool(i));
    }
}

// The result is saved or unsaved, never refused: by the time this runs the edit already stands in
// the instance's list.
EditResult refresh(Loudness& engine)
{
    // Saving reads the file back: the merge with the built-in lists applies, and the entries other
    // instances saved come in.
    return EditResult::of(engine.saveChecked(PluginGlobals::editorLockWaitMs));
}

namespace
{
// This one-line text serves as an entry's identity. Any changed value, or a different order of
// members, makes it another entry, and two entries with equal text cannot be told apart.
juce::String entryText(const juce::var& entry)
{
    return juce::JSON::toString(entry, true);
}

juce::String listText(const Loudness& engine, PresetType mode)
{
    return entryText(getEntries(engine, mode));
}
} // namespace

bool takeOtherInstancesSaves(Loudness& engine, PresetType mode)
{
    // Texts are compared because the engine may replace its stores while refreshing, so a kept
    // reference to the old list would not show a change. The call below is the engine's own
    // refresh, not the saving function above.
    const auto before = listText(engine, mode);
    engine.refresh();
    return listText(engine, mode) != before;
}

juce::String entryNameProblem(const Loudness& engine, PresetType mode, const juce::String& name)
{
    return nameProblem(builtInNames(engine, mode), mode, name);
}

int rowOfName(const Loudness& engine, PresetType mode, const juce::String& name)
{
    // Every list is held while it is read: another thread may publish the next one meanwhile.
    const auto entries = getEntries(engine, mode);
    // The search starts past the hidden entry and the result is turned back into a row: a preset
    // found at entry 3 is row 2. The comparison is exact, including case.
    if (const auto* list = entries.getArray())
        for (int i = rowOffset(mode); i < list->size(); ++i)
            if ((*list)[i]["name"].toString() == name)
                return i - rowOffset(mode);
    return -1;
}

EditResult saveUserEntry(Loudness& engine, PresetType mode, const juce::String& name, int belowRow)
{
    if (const auto problem = entryNameProblem(engine, mode, name); problem.isNotEmpty())
        return EditResult::refused(problem);
    // Must come before the list is cloned and the name is searched, so that both work on the list
    // including other instances' entries.
    takeOtherInstancesSaves(engine, mode);
    juce::var entry(new juce::DynamicObject());
    entry.getDynamicObject()->setProperty("name", name);
    entry.getDynamicObject()->setProperty("user", true);
    captureParameters(engine, entry, false);

    // A copy: the stored list changes only when the settings can still be read back with it.
    auto list = getEntries(engine, mode).clone();
    if (!list.isArray())
        list = juce::Array<juce::var>();
    // This refers to the array inside the local copy, so list must not be assigned again while
    // entries is in use.
    auto& entries = *list.getArray();
    const int offset = rowOffset(mode);
    // A matching name wins over belowRow. Otherwise, for presets with belowRow 2, the chosen entry
    // is at index 3 and the new one goes to index 4, which is row 3. With belowRow at -1 it is
    // appended.
    if (const int row = rowOfName(engine, mode, name); row >= 0)
        entries.set(row + offset, entry);
    else if (belowRow >= 0 && belowRow + offset < entries.size())
        entries.insert(belowRow + offset + 1, entry);
    else
        entries.add(entry);

    if (const auto fits = checkListFits(engine, mode, list); fits.failed())
        return EditResult::refused(fits.getErrorMessage());
    setEntries(engine, mode, list);
    return refresh(engine);
}

// The name "default" needs no check because the entry does not enter a list. Both modes hand it to
// the same default, so saving from one replaces what the other saved.
EditResult saveAsDefault(Loudness& engine, PresetType mode)
{
    juce::var entry(new juce::DynamicObject());
    entry.getDynamicObject()->setProperty("name", "default");
    captureParameters(engine, entry, mode == PresetType::theme);
    return EditResult::of(engine.setDefaultPreset(entry));
}

// The list to restore depends on the mode, the stored default does not: a reset from either mode
// clears it.
EditResult factoryReset(Loudness& engine, PresetType mode)
{
    // The user's entries this instance shows go; those another instance saved since stay.
    engine.restoreFactoryList(listKey(mode).toString());
    return EditResult::of(engine.clearDefaultPreset());
}

juce::var selectedEntries(const Loudness& engine, PresetType mode, const juce::SparseSet<int>& rows)
{
    juce::Array<juce::var> out;
    const auto entries = getEntries(engine, mode);
    if (const auto* list = entries.getArray())
        for (int r = 0; r < rows.size(); ++r)
        {
            // Rows {0, 2} of the presets give entries 1 and 3. Rows past the end of the list are
            // passed over.
            const int index = rows[r] + rowOffset(mode);
            if (juce::isPositiveAndBelow(index, list->size()))
                out.add((*list)[index]);
        }
    return out;
}

EditResult deleteRows(Loudness& engine, PresetType mode, const juce::SparseSet<int>& rows)
{
    // The texts are taken before other instances' saves come in, because afterwards the row
    // numbers may point at different entries. An entry changed elsewhere in the meantime no longer
    // matches and stays; identical copies of a chosen entry all go.
    juce::StringArray doomed;
    const auto selected = selectedEntries(engine, mode, rows);
    if (const auto* chosen = selected.getArray())
        for (const auto& entry : *chosen)
            doomed.add(entryText(entry));
    takeOtherInstancesSaves(engine, mode);
    const auto entries = getEntries(engine, mode);
    const auto* list = entries.getArray();
    if (list == nullptr)
        return EditResult::saved();
    juce::Array<juce::var> kept;
    // Entries before rowOffset are kept without comparing them, so "Full Reset" survives even if
    // its text matched.
    for (int i = 0; i < list->size(); ++i)
        if (i < rowOffset(mode) || !doomed.contains(entryText((*list)[i])))
            kept.add((*list)[i]);
    setEntries(engine, mode, kept);
    return refresh(engine);
}

EditResult renameRow(Loudness& engine, PresetType mode, int row, const juce::String& newName)
{
    auto entries = getEntries(engine, mode);
    const auto* list = entries.getArray();
    int index = row + rowOffset(mode);
    // A negative row needs its own test: for presets, row -1 would become index 0, a valid index
    // that belongs to the hidden entry.
    if (list == nullptr || row < 0 || !juce::isPositiveAndBelow(index, list->size())
        || (*list)[index].getDynamicObject() == nullptr)
        return EditResult::refused("there is no " + getKindName(mode).toLowerCase() + " in row "
                                   + juce::String(row + 1));
    // The entry the user chose, found again wherever another instance's saves moved it. Taking
    // them may replace the stores, so the list is always looked up anew.
    const auto chosen = entryText((*list)[index]);
    takeOtherInstancesSaves(engine, mode);
    entries = getEntries(engine, mode);
    list = entries.getArray();
    // The old position is tried first, so among entries with equal text the chosen one is
    // preferred. Only when its text is no longer there is the list searched, for example when an
    // insertion moved it from index 3 to 4.
    if (list == nullptr || !juce::isPositiveAndBelow(index, list->size()) || entryText((*list)[index]) != chosen)
    {
        index = -1;
        for (int i = rowOffset(mode); list != nullptr && i < list->size() && index < 0; ++i)
            if (entryText((*list)[i]) == chosen)
                index = i;
        if (index < 0)
            return EditResult::refused("another instance changed or removed this " + getKindName(mode).toLowerCase());
    }
    // The settings reader keeps only user entries and restores every built-in one by its name.
    if (!(bool) (*list)[index]["user"])
        return EditResult::refused("a built-in " + getKindName(mode).toLowerCase() + " keeps its name");
    if (const auto problem = entryNameProblem(engine, mode, newName); problem.isNotEmpty())
        return EditResult::refused(problem);
    // A host may be reading the entry as a program on its own thread: a renamed copy takes its place.
    const auto entry = (*list)[index];
    // The copy constructor copies the top-level members while nested parameter objects remain
    // shared with the old entry. That suffices as only "name" changes; editing a nested value here
    // would need a deep clone.
    juce::var renamed(new juce::DynamicObject(*entry.getDynamicObject()));
    renamed.getDynamicObject()->setProperty("name", newName);
    // The old entry has to come from the list looked up after the reload, as the engine is asked
    // to replace that stored entry.
    engine.replaceStoredEntry(entry, renamed);
    return refresh(engine);
}

juce::Result entryFileText(const juce::var& entries, juce::String& text)
{
    if (!entries.isArray())
        return juce::Result::fail("Nothing to export");
    // The text is filled in before the limits are tested, so it may hold content even when the
    // result is a failure.
    text = juce::JSON::toString(entries, false, 15);
    if (const auto bytes = textFileBytes(text); bytes > maxEntryFileBytes)
        return juce::Result::fail("the entries would make a file of " + juce::String(bytes) + " bytes, larger than the "
                                  + juce::String(maxEntryFileBytes / (1024 * 1024)) + " MiB an import reads");
    // The writer adds "user" to entries that lack it: a member more for the limits to count.
    if (!isJsonTextWithinLimits(text, maxJsonSettingDepth, false))
        return juce::Result::fail("the entries would make a file that nests deeper than "
                                  + juce::String(maxJsonSettingDepth)
                                  + " levels or holds more members than an import reads");
    return juce::Result::ok();
}

juce::Result exportEntries(const juce::File& file, const juce::var& entries)
{
    juce::String text;
    // All limits are tested before the writer is called, so a refused export does not touch an
    // existing file.
    if (const auto made = entryFileText(entries, text); made.failed())
        return made;
    if (!writeTextFileAtomically(file, text))
        return juce::Result::fail("Failed to write " + file.getFullPathName());
    return juce::Result::ok();
}

juce::Result readEntryFileText(const juce::String& text, PresetType mode, const juce::StringArray& builtInNames,
                               juce::Array<juce::var>& entries, juce::StringArray& skipped)
{
    juce::var parsed;
    const auto parseResult = parseJsonWithinLimits(text, maxJsonSettingDepth, parsed);
    if (parseResult.failed())
        return parseResult;
    if (!parsed.isArray())
        return juce::Result::fail("the text is not a JSON array");

    // Only user entries are kept when the settings are read back, and none named like a built-in
    // entry: an imported entry becomes a user entry, and one that would vanish is skipped with
    // its reason.
    juce::Array<juce::var> read;
    // Indices in the skip reasons start at 0: a bad second element is reported as "element 1".
    for (int i = 0; i < parsed.size(); ++i)
    {
        // The structure is checked first, so the name read below is known to be a string.
        auto problem = entryProblem(parsed[i]);
        if (problem.isEmpty())
            problem = nameProblem(builtInNames, mode, parsed[i]["name"].toString());
        if (problem.isNotEmpty())
        {
            skipped.add("element " + juce::String(i) + ": " + problem);
            continue;
        }
        // Setting "user" overrides whatever the file said, so an exported built-in entry given a
        // new name in the file comes in as a user entry.
        juce::var entry(parsed[i].getDynamicObject()->clone().get());
        entry.getDynamicObject()->setProperty("user", true);
        read.add(entry);
    }
    // What is imported can be exported again and read back: "user" added and the writer's
    // escapes and indentation can take a file within the limits past them.
    juce::String exported;
    // The accepted entries are tested together, because the limits apply to a whole file. They are
    // collected apart from the caller's array, which gains nothing on failure; skipped may already
    // have reasons in it.
    if (const auto fits = entryFileText(juce::var(read), exported); fits.failed())
        return juce::Result::fail("exported again, " + fits.getErrorMessage());
    entries.addArray(read);
    return juce::Result::ok();
}

EditResult importFile(Loudness& engine, PresetType mode, const juce::File& file)
{
    // Every refusal below goes through here, so the log and the returned result carry the same
    // message.
    const auto fail = [&](const juce::String& why) {
        const auto message = "Failed to import " + file.getFullPathName() + ": " + why;
        juce::Logger::writeToLog(message);
        return EditResult::refused(message);
    };
    if (!file.existsAsFile())
        return fail("the file does not exist");
    if (file.getSize() > maxEntryFileBytes)
        return fail("the file is larger than " + juce::String(maxEntryFileBytes / (1024 * 1024)) + " MiB");
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return fail("the file cannot be opened");
    const auto text = in.readEntireStreamAsString();

    takeOtherInstancesSaves(engine, mode);
    juce::Array<juce::var> imported;
    juce::StringArray skipped;
    const auto read = readEntryFileText(text, mode, builtInNames(engine, mode), imported, skipped);
    if (read.failed())
    {
        juce::Logger::writeToLog("Failed to parse JSON data");
        return fail(read.getErrorMessage());
    }
    // Each element ends up either imported or skipped, so the sum is the number in the file: 5
    // elements with 2 skipped are logged as 3 of 5.
    const int elements = imported.size() + skipped.size();
    if (imported.isEmpty())
        return fail(elements == 0 ? juce::String("the file holds no entries")
                                  : "no entry could be imported (" + skipped.joinIntoString("; ") + ")");

    auto list = getEntries(engine, mode);
    juce::Array<juce::var> merged;
    // The array is copied so that the imported entries are added to the copy, leaving the stored
    // list as it was if the check below refuses.
    if (const auto* existing = list.getArray())
        merged = *existing;
    // Imported names were compared with built-in names only, so an entry named like an existing
    // user entry is added beside it, not in its place.
    merged.addArray(imported);
    const auto fits = checkListFits(engine, mode, merged);
    if (fits.failed())
        return fail(fits.getErrorMessage());

    setEntries(engine, mode, merged);
    const auto saved = refresh(engine);
    // Logged whether or not the save succeeded: the entries are in this instance's list by now,
    // and a failed save only adds its reason to the line.
    juce::Logger::writeToLog("Imported " + juce::String(imported.size()) + " of " + juce::String(elements)
                             + " entries from " + file.getFullPathName()
                             + (skipped.isEmpty() ? juce::String() : "; skipped " + skipped.joinIntoString("; "))
                             + (saved.wasOk() ? juce::String() : "; not saved yet: " + saved.getErrorMessage()));
    return saved;
}
} // namespace LoudnessPresetStorage
