#include "qel_loudness/settings/LoudnessJsonSettings.h"

#include "qel_common/base/PluginJsonText.h"

#include <iterator>
#include <list>
#include <map>
#include <set>
#include <vector>

namespace
{
bool parseJson(const juce::String& text, juce::var& result)
{
    return parseJsonWithinLimits(text, maxJsonSettingDepth, result).wasOk();
}

juce::var wrapUnder(const juce::String& key, const juce::var& value)
{
    auto* object = new juce::DynamicObject();
    object->setProperty(key, value);
    return juce::var(object);
}

juce::StringArray namesOf(const juce::Array<juce::var>& entries)
{
    juce::StringArray names;
    for (const auto& entry : entries)
    {
        const auto name = entry.getProperty("name", {}).toString();
        if (name.isNotEmpty())
            names.add(name);
    }
    return names;
}

// Embedded entries first, then the user's own entries whose names are not factory names.
juce::Array<juce::var> mergeLists(const juce::Array<juce::var>& embedded, const juce::Array<juce::var>& stored)
{
    const auto factoryNames = namesOf(embedded);
    juce::Array<juce::var> merged(embedded);
    for (const auto& entry : stored)
    {
        const bool user = (bool) entry.getProperty("user", false);
        if (user && !factoryNames.contains(entry.getProperty("name", {}).toString()))
            merged.add(entry);
    }
    return merged;
}
} // namespace

juce::var loadJsonSetting(const juce::PropertySet& settings, const juce::String& key, const juce::String& embeddedText,
                          bool objectStore, bool* storedTextFailed)
{
    const auto storedText = settings.getValue(key);
    juce::var stored;
    const bool storedOk = parseJson(storedText, stored);
    if (storedTextFailed != nullptr)
        *storedTextFailed = !storedOk;
    if (!storedOk)
        stored = juce::var();

    if (embeddedText.isEmpty())
        return stored;

    juce::var embedded;
    if (!parseJson(embeddedText, embedded))
        return stored;
    if (!storedOk)
        return embedded;

    const juce::Identifier id(key);
    const auto embeddedUnder = embedded.getProperty(id, {});

    if ((embeddedUnder.isArray() && stored.isArray())
        || (embeddedUnder.isObject() && stored.isObject() && !stored.hasProperty(id)))
        stored = wrapUnder(key, stored);

    const auto storedUnder = stored.getProperty(id, {});
    if (embedded.isObject() && stored.isObject() && embeddedUnder.isArray() && storedUnder.isArray())
    {
        // Replace the list in a copy: the stored object's other keys stay.
        juce::var result(stored.getDynamicObject()->clone().get());
        result.getDynamicObject()->setProperty(id, mergeLists(*embeddedUnder.getArray(), *storedUnder.getArray()));
        return result;
    }

    if (objectStore && embeddedUnder.isObject() && storedUnder.isObject())
        return stored;

    // A stored value that the store would use, had it the right shape, is dropped here: report it.
    const bool wrongShape = (embeddedUnder.isArray() && !storedUnder.isArray())
                            || (objectStore && embeddedUnder.isObject() && !storedUnder.isObject());
    if (wrongShape && !stored.isVoid() && storedTextFailed != nullptr)
        *storedTextFailed = true;
    return embedded;
}

juce::var loadJsonSettingText(const juce::String& key, const juce::String& storedText, const juce::String& embeddedText,
                              bool objectStore)
{
    juce::PropertySet settings;
    settings.setValue(key, storedText);
    return loadJsonSetting(settings, key, embeddedText, objectStore);
}

namespace
{
juce::String jsonText(const juce::var& value)
{
    return juce::JSON::toString(value, true, 15);
}

struct KeyedEntry
{
    juce::String id;
    juce::var entry;
};

bool isNameId(const juce::String& id)
{
    return id.startsWith("name:");
}

// What an entry is known by in every instance's copy of its list.
juce::String identityOf(const juce::var& entry)
{
    if (const auto* object = entry.getDynamicObject())
    {
        if (object->hasProperty("name") && entry["name"].isString())
            return "name:" + entry["name"].toString();
        if (object->hasProperty("channelCount"))
            return "count:" + entry["channelCount"].toString();
    }
    return "text:" + jsonText(entry);
}

// The k-th entry of one identity is "<id>#k" from the second on.
std::vector<KeyedEntry> keyedEntries(const juce::var& list)
{
    std::vector<KeyedEntry> keyed;
    std::map<juce::String, int> seen;
    if (const auto* entries = list.getArray())
        for (const auto& entry : *entries)
        {
            const auto id = identityOf(entry);
            const int earlier = seen[id]++;
            keyed.push_back({earlier == 0 ? id : id + "#" + juce::String(earlier), entry});
        }
    return keyed;
}

// The positions (into `sequence`) of one longest strictly increasing run: the entries that kept
// their order, so that the others are the ones moved.
std::set<size_t> longestIncreasingRun(const std::vector<int>& sequence)
{
    std::vector<size_t> tails;                     // index of the last element of each run length
    std::vector<long> before(sequence.size(), -1); // the element before, in the run ending here
    for (size_t i = 0; i < sequence.size(); ++i)
    {
        size_t low = 0, high = tails.size();
        while (low < high)
        {
            const size_t middle = (low + high) / 2;
            if (sequence[tails[middle]] < sequence[i])
                low = middle + 1;
            else
                high = middle;
        }
        if (low > 0)
            before[i] = (long) tails[low - 1];
        if (low == tails.size())
            tails.push_back(i);
        else
            tails[low] = i;
    }
    std::set<size_t> run;
    for (long i = tails.empty() ? -1 : (long) tails.back(); i >= 0; i = before[(size_t) i])
        run.insert((size_t) i);
    return run;
}

// The list being merged: entries in order, each found by its identity in logarithmic time, so
// that a merge costs n log n however many entries a list holds.
class KeyedList
{
public:
    explicit KeyedList(const std::vector<KeyedEntry>& entries)
    {
        for (const auto& entry : entries)
            index[entry.id] = order.insert(order.end(), entry);
    }

    bool contains(const juce::String& id) const { return index.count(id) != 0; }
    KeyedEntry* find(const juce::String& id)
    {
        const auto found = index.find(id);
        return found != index.end() ? &*found->second : nullptr;
    }
    void erase(const juce::String& id)
    {
        if (const auto found = index.find(id); found != index.end())
        {
            order.erase(found->second);
            index.erase(found);
        }
    }
    // Puts the entry right after the one of `anchor` (first when there is none), in place of
    // one of its identity.
    void insertAfter(const juce::String& anchor, const KeyedEntry& entry)
    {
        erase(entry.id);
        const auto found = anchor.isEmpty() ? index.end() : index.find(anchor);
        const auto position = found != index.end() ? std::next(found->second) : order.begin();
        index[entry.id] = order.insert(position, entry);
    }
    // The entry of `id` takes the identity `newId` (and its entry) where it stands; another entry
    // of `newId` gives way.
    void replace(const juce::String& id, const KeyedEntry& entry)
    {
        const auto found = index.find(id);
        if (found == index.end())
            return;
        const auto position = found->second;
        index.erase(found);
        erase(entry.id);
        *position = entry;
        index[entry.id] = position;
    }
    juce::Array<juce::var> entries() const
    {
        juce::Array<juce::var> list;
        for (const auto& entry : order)
            list.add(entry.entry);
        return list;
    }

private:
    std::list<KeyedEntry> order;
    std::map<juce::String, std::list<KeyedEntry>::iterator> index;
};

juce::String textWithoutName(const juce::var& entry)
{
    auto copy = entry.clone();
    copy.getDynamicObject()->removeProperty("name");
    return jsonText(copy);
}

juce::var mergeEntryList(const juce::var& base, const juce::var& mine, const juce::var& disk)
{
    const auto before = keyedEntries(base), after = keyedEntries(mine);
    KeyedList result(keyedEntries(disk));
    std::map<juce::String, size_t> inBase, inMine;
    for (size_t i = 0; i < before.size(); ++i)
        inBase[before[i].id] = i;
    for (size_t i = 0; i < after.size(); ++i)
        inMine[after[i].id] = i;

    // Renamed: an entry gone from `mine` whose content, but for its name, an added one holds.
    std::multimap<juce::String, juce::String> goneByContent;
    for (const auto& gone : before)
        if (inMine.count(gone.id) == 0 && isNameId(gone.id) && gone.entry.getDynamicObject() != nullptr)
            goneByContent.emplace(textWithoutName(gone.entry), gone.id);
    std::map<juce::String, juce::String> renamedTo;
    for (const auto& added : after)
        if (inBase.count(added.id) == 0 && isNameId(added.id) && added.entry.getDynamicObject() != nullptr)
            if (const auto gone = goneByContent.find(textWithoutName(added.entry)); gone != goneByContent.end())
            {
                renamedTo[gone->second] = added.id;
                goneByContent.erase(gone);
            }

    std::set<juce::String> renamedOnDisk;
    for (const auto& gone : before)
    {
        if (inMine.count(gone.id) != 0 || !result.contains(gone.id))
            continue;
        const auto renamed = renamedTo.find(gone.id);
        if (renamed == renamedTo.end())
        {
            result.erase(gone.id);
            continue;
        }
        // The disk's entry, with whatever another instance saved in it, takes the new name; an
        // entry of that name on disk gives way, as a save under a name replaces its entry.
        const auto& newId = renamed->second;
        auto entry = result.find(gone.id)->entry.clone();
        entry.getDynamicObject()->setProperty("name", after[inMine[newId]].entry["name"]);
        result.replace(gone.id, {newId, entry});
        renamedOnDisk.insert(newId);
    }

    // The entries both hold, in this instance's order: those off the longest run that kept the
    // base's order were moved here.
    std::vector<int> basePositions;
    std::vector<juce::String> commonIds;
    for (const auto& entry : after)
        if (const auto found = inBase.find(entry.id); found != inBase.end())
        {
            basePositions.push_back((int) found->second);
            commonIds.push_back(entry.id);
        }
    std::set<juce::String> moved;
    const auto steady = longestIncreasingRun(basePositions);
    for (size_t i = 0; i < commonIds.size(); ++i)
        if (steady.count(i) == 0)
            moved.insert(commonIds[i]);

    juce::String previous; // the last entry of `mine` placed so far that stands in the result
    for (const auto& entry : after)
    {
        auto* standing = result.find(entry.id);
        const auto baseEntry = inBase.find(entry.id);
        // A rename that found its entry on disk is done; one that did not adds the entry.
        const bool changedHere = renamedOnDisk.count(entry.id) == 0
                                 && (baseEntry == inBase.end()
                                     || jsonText(before[baseEntry->second].entry) != jsonText(entry.entry));
        if (changedHere && standing == nullptr)
        {
            result.insertAfter(previous, entry);
            previous = entry.id;
            continue;
        }
        if (standing == nullptr)
            continue; // another instance removed it, and it was not edited here
        if (changedHere)
            standing->entry = entry.entry;
        if (moved.count(entry.id) != 0)
            result.insertAfter(previous, KeyedEntry(*standing));
        previous = entry.id;
    }
    return result.entries();
}

juce::var mergeValue(const juce::var& base, const juce::var& mine, const juce::var& disk,
                     const juce::StringArray& entryListKeys, bool entryList)
{
    if (jsonText(mine) == jsonText(base))
        return disk;
    if (entryList && mine.isArray())
        return mergeEntryList(base.isArray() ? base : juce::var(juce::Array<juce::var>()), mine,
                              disk.isArray() ? disk : juce::var(juce::Array<juce::var>()));
    auto* mineObject = mine.getDynamicObject();
    if (mineObject == nullptr || disk.getDynamicObject() == nullptr)
        return mine;
    juce::var merged(disk.getDynamicObject()->clone().get());
    auto* mergedObject = merged.getDynamicObject();
    for (const auto& property : mineObject->getProperties())
    {
        const auto& key = property.name;
        mergedObject->setProperty(key, mergeValue(base.getProperty(key, {}), property.value, disk.getProperty(key, {}),
                                                  entryListKeys, entryListKeys.contains(key.toString())));
    }
    if (auto* baseObject = base.getDynamicObject())
        for (const auto& property : baseObject->getProperties())
            if (!mineObject->hasProperty(property.name))
                mergedObject->removeProperty(property.name);
    return merged;
}
} // namespace

juce::var mergeJsonSettingEdits(const juce::var& base, const juce::var& mine, const juce::var& disk,
                                const juce::StringArray& entryListKeys)
{
    return mergeValue(base, mine, disk, entryListKeys, false);
}

juce::StringArray embeddedEntryNames(const juce::String& embeddedText, const juce::String& key)
{
    juce::var embedded;
    if (!parseJson(embeddedText, embedded))
        return {};
    const auto* list = embedded.getProperty(juce::Identifier(key), {}).getArray();
    return list != nullptr ? namesOf(*list) : juce::StringArray();
}

void setJsonProperty(juce::var& value, const juce::Identifier& key, const juce::var& content)
{
    if (!value.isObject())
        value = juce::var(new juce::DynamicObject());
    value.getDynamicObject()->setProperty(key, content);
}

juce::String toJsonSettingText(const juce::var& value)
{
    if (value.isVoid())
        return {};
    return juce::JSON::toString(value, false, 15);
}
