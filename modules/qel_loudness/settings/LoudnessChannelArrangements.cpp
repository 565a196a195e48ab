/*
 * Turns stored JSON and the host's layout into the per-channel table that decides speaker type,
 * gain and audibility. Every change goes through update(), which edits an input, picks the
 * override or else a stored default, merges it onto the host's channels and publishes types, flags
 * and solo state together. The parsers above it accept loosely typed values, so settings holding
 * texts or doubles for numbers still load. The getters copy the published result under tableMutex,
 * so that mutex must be free when they are called, including from update() itself.
 */
#include "qel_loudness/settings/LoudnessChannelArrangements.h"

#include "qel_loudness/settings/LoudnessGlobals.h"
#include "qel_loudness/settings/LoudnessStoreOwner.h"
#include "qel_loudness/settings/LoudnessJsonSettings.h"

#include <algorithm>

namespace
{
const juce::Identifier channelsKey("channels");
const juce::Identifier typeKey("type");
const juce::Identifier enabledKey("enabled");
const juce::Identifier soloKey("solo");
const juce::Identifier muteKey("mute");
const juce::Identifier nameKey("name");
const juce::Identifier userKey("user");
const juce::Identifier arrangementKey("arrangement");
const juce::Identifier presetsKey("channelArrangementPresets");
const juce::Identifier defaultsKey("channelArrangementDefaults");
const juce::Identifier allKey("all");
const juce::Identifier countsKey("counts");
const juce::Identifier channelCountKey("channelCount");

using Arrangement = LoudnessChannelArrangements::Arrangement;

// A decimal integer text, optionally signed, nothing else; false for anything else or overflow.
bool parseDecimal(const juce::String& text, long long& result)
{
    // An empty text or a lone sign fails here, and result is written only on success, so a
    // caller's initial value survives a failure.
    auto p = text.getCharPointer();
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    if (p.isEmpty())
        return false;
    long long value = 0;
    for (; !p.isEmpty(); ++p)
    {
        // The limit is tested before the multiplication, so value can reach at most 10000000000009
        // and never overflows. Spaces, points and exponents are rejected like any other non-digit.
        if (*p < '0' || *p > '9' || value > 1000000000000LL)
            return false;
        value = value * 10 + (long long) (*p - '0');
    }
    result = negative ? -value : value;
    return true;
}

// The type of a stored entry: a number or a non-empty decimal text; 0 for anything else and for
// numbers outside the toolkit's channel types.
int readChannelType(const juce::var& value)
{
    // All accepted forms pass through a double so that one range test covers them. A bool is not
    // accepted as a type and gives 0.
    double number = 0.0;
    if (value.isInt() || value.isInt64())
        number = (double) (juce::int64) value;
    else if (value.isDouble())
        number = (double) value;
    else if (value.isString() && value.toString().isNotEmpty())
    {
        long long parsed = 0;
        if (!parseDecimal(value.toString(), parsed))
            return 0;
        number = (double) parsed;
    }
    else
        return 0;
    // Compared as double first: converting a value beyond the int range would be undefined.
    if (!(number >= 0.0 && number < (double) LoudnessChannelArrangements::maxChannelType + 1.0))
        return 0;
    // The cast drops a fraction: with maxChannelType at 191, 191.9 is accepted as 191, while 192,
    // -1 and NaN have already returned 0.
    return (int) number;
}

// Reads a flag leniently: any non-zero number is true, and texts count only as true, false, 1 or
// 0, ignoring surrounding spaces and the case of the words. Another text such as "yes" gives the
// fallback, just like a missing key.
bool readBool(const juce::var& object, const juce::Identifier& key, bool fallback)
{
    const auto& value = object.getProperty(key, juce::var());
    if (value.isVoid() || value.isUndefined())
        return fallback;
    if (value.isBool() || value.isInt() || value.isInt64() || value.isDouble())
        return (bool) value;
    if (value.isString())
    {
        const auto text = value.toString().trim();
        if (text.equalsIgnoreCase("true") || text == "1")
            return true;
        if (text.equalsIgnoreCase("false") || text == "0")
            return false;
    }
    return fallback;
}

// Returns 0 for anything unreadable. That cannot match a lookup in getDefaultArrangement, which
// refuses counts of 0 and below before it compares.
int readCount(const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        const double number = (double) value;
        // The range is checked before the cast, because converting an out-of-range double to int
        // is undefined; NaN fails both comparisons and gives 0. Fractions are cut, so 6.9 reads as
        // 6.
        return number >= -2147483648.0 && number < 2147483648.0 ? (int) number : 0;
    }
    long long parsed = 0;
    if (value.isString() && parseDecimal(value.toString(), parsed) && parsed >= INT_MIN && parsed <= INT_MAX)
        return (int) parsed;
    return 0;
}

// The returned var owns the object by reference count. Copies of the var share that object, so
// setting a property through one copy shows in all of them.
juce::var makeObject()
{
    return juce::var(new juce::DynamicObject());
}

// The order of the types is the channel order, since mergeArrangement matches entries to host
// channels by position and not by speaker.
Arrangement allEnabled(std::initializer_list<int> types)
{
    Arrangement arrangement;
    for (int type : types)
        arrangement.push_back({type, true, false, false});
    return arrangement;
}
} // namespace

//==============================================================================
juce::var LoudnessChannelArrangements::toJson(const Arrangement& arrangement)
{
    juce::Array<juce::var> channels;
    for (const auto& entry : arrangement)
    {
        // A fresh object is needed for each entry: the array stores a reference, so reusing one
        // would make all channels show the last entry's values.
        auto object = makeObject();
        object.getDynamicObject()->setProperty(typeKey, entry.type);
        object.getDynamicObject()->setProperty(enabledKey, entry.enabled);
        object.getDynamicObject()->setProperty(soloKey, entry.solo);
        object.getDynamicObject()->setProperty(muteKey, entry.mute);
        channels.add(object);
    }
    auto result = makeObject();
    result.getDynamicObject()->setProperty(channelsKey, channels);
    return result;
}

juce::var LoudnessChannelArrangements::arrangementToJson(const std::optional<Arrangement>& arrangement)
{
    return arrangement.has_value() ? toJson(*arrangement) : juce::var();
}

std::optional<Arrangement> LoudnessChannelArrangements::fromJson(const juce::var& value)
{
    if (value.getDynamicObject() == nullptr)
        return std::nullopt;
    // The pointer outlives the temporary var because the array is reference counted and still held
    // by the object in value.
    const auto* channels = value.getProperty(channelsKey, juce::var()).getArray();
    if (channels == nullptr || channels->isEmpty())
        return std::nullopt;

    Arrangement arrangement;
    for (const auto& element : *channels)
    {
        if (element.getDynamicObject() == nullptr)
            continue;
        // Tested after the skip above, so elements that are no objects use up none of the 64
        // places.
        if ((int) arrangement.size() == maxEntries)
            break;
        ChannelEntry entry;
        entry.type = readChannelType(element.getProperty(typeKey, juce::var()));
        entry.enabled = readBool(element, enabledKey, true);
        entry.solo = readBool(element, soloKey, false);
        entry.mute = readBool(element, muteKey, false);
        arrangement.push_back(entry);
    }
    // An array with elements but no object among them counts as no arrangement, which lets callers
    // fall back instead of applying an empty table.
    if (arrangement.empty())
        return std::nullopt;
    return arrangement;
}

//==============================================================================
void LoudnessChannelArrangements::addPresetEntry(juce::Array<juce::var>& entries, const juce::String& name,
                                                 const Arrangement& arrangement, bool user)
{
    auto entry = makeObject();
    entry.getDynamicObject()->setProperty(nameKey, name);
    entry.getDynamicObject()->setProperty(userKey, user);
    entry.getDynamicObject()->setProperty(arrangementKey, toJson(arrangement));
    entries.add(entry);
}

// The pointer leads into the owner's live settings and not to a copy. Code that follows it into
// the defaults store must hold lockArrangementDefaults while it reads or edits.
juce::var* LoudnessChannelArrangements::ownerStore(bool defaults) const
{
    if (owner == nullptr)
        return nullptr;
    auto& stores = owner->getGlobalSettings().getJsonStores();
    return defaults ? &stores.channelArrangementDefaults : &stores.channelArrangementPresets;
}

juce::var LoudnessChannelArrangements::builtInPresets() const
{
    juce::Array<juce::var> entries;
    addPresetEntry(entries, "Stereo", allEnabled({1, 2}));
    addPresetEntry(entries, "5.1 ITU", allEnabled({1, 2, 3, 4, 5, 6}));
    addPresetEntry(entries, "7.1 ITU", allEnabled({1, 2, 3, 4, 10, 11, 20, 21}));
    addPresetEntry(entries, "7.1.4 ITU", allEnabled({1, 2, 3, 4, 10, 11, 20, 21, 13, 15, 16, 18}));

    // Stored elements are appended without parsing, so a malformed one reaches the caller too and
    // the result can hold more than the four fixed entries.
    if (const auto* store = ownerStore(false))
        if (const auto* stored = store->getProperty(presetsKey, juce::var()).getArray())
            for (const auto& element : *stored)
                entries.add(element);
    return entries;
}

juce::Array<juce::var> LoudnessChannelArrangements::getUserPresets() const
{
    if (const auto* store = ownerStore(false))
        if (const auto* stored = store->getProperty(presetsKey, juce::var()).getArray())
            return *stored;
    return {};
}

void LoudnessChannelArrangements::setUserPresets(const juce::Array<juce::var>& presets)
{
    if (auto* store = ownerStore(false))
        setJsonProperty(*store, presetsKey, juce::var(presets));
}

std::optional<Arrangement> LoudnessChannelArrangements::getDefaultArrangement(int channelCount) const
{
    const auto* store = ownerStore(true);
    if (channelCount <= 0 || store == nullptr)
        return std::nullopt;
    // Any thread reads here while the message thread may edit the store in place.
    const auto lock = owner->getGlobalSettings().lockArrangementDefaults();
    // This var shares its object with the store, so the lock has to stay held until fromJson has
    // copied the values out.
    const auto defaults = store->getProperty(defaultsKey, juce::var());
    if (defaults.getDynamicObject() == nullptr)
        return std::nullopt;

    if (const auto* counts = defaults.getProperty(countsKey, juce::var()).getArray())
    {
        for (const auto& element : *counts)
        {
            if (element.getDynamicObject() == nullptr
                || readCount(element.getProperty(channelCountKey, 0)) != channelCount)
                continue;
            // A matching entry that does not parse does not end the search: later entries with the
            // same count are tried, then "all".
            if (auto arrangement = fromJson(element.getProperty(arrangementKey, juce::var())))
                return arrangement;
        }
    }
    return fromJson(defaults.getProperty(allKey, juce::var()));
}

void LoudnessChannelArrangements::setDefaultArrangement(const Arrangement& arrangement, int channelCount, bool forAll)
{
    auto* store = ownerStore(true);
    if (store == nullptr)
        return;
    const auto lock = owner->getGlobalSettings().lockArrangementDefaults();
    // clone() copies the whole tree, so the in-place edits below touch only this private copy and
    // the store changes in the single setJsonProperty call.
    auto defaults = store->getProperty(defaultsKey, juce::var()).clone();
    if (defaults.getDynamicObject() == nullptr)
        defaults = makeObject();

    if (forAll)
    {
        // Entries under "counts" stay as they are and still win in getDefaultArrangement. With one
        // stored for 6 channels, a new "all" affects other counts but not 6.
        defaults.getDynamicObject()->setProperty(allKey, toJson(arrangement));
    }
    else
    {
        juce::Array<juce::var> counts;
        if (const auto* existing = defaults.getProperty(countsKey, juce::var()).getArray())
            counts = *existing;
        bool replaced = false;
        for (auto& element : counts)
        {
            if (element.getDynamicObject() != nullptr
                && readCount(element.getProperty(channelCountKey, 0)) == channelCount)
            {
                // The element refers to an object of the cloned tree, so other properties of the
                // entry are kept. Only the first match is replaced, which is also the one a lookup
                // tries first.
                element.getDynamicObject()->setProperty(arrangementKey, toJson(arrangement));
                replaced = true;
                break;
            }
        }
        if (!replaced)
        {
            auto entry = makeObject();
            entry.getDynamicObject()->setProperty(channelCountKey, channelCount);
            entry.getDynamicObject()->setProperty(arrangementKey, toJson(arrangement));
            counts.add(entry);
        }
        // Needed because counts is a separate array: an entry added to it is not yet part of
        // defaults.
        defaults.getDynamicObject()->setProperty(countsKey, counts);
    }
    setJsonProperty(*store, defaultsKey, defaults);
}

//==============================================================================
Arrangement LoudnessChannelArrangements::hostLayoutChannels() const
{
    Arrangement host;
    // A known layout is used even if it has no channels; the prepared input count matters only
    // when no layout is set. getHostLayout locks tableMutex, so the caller must not hold it.
    if (const auto layout = getHostLayout(); layout.has_value())
    {
        for (auto type : layout->getChannelTypes())
            host.push_back({(int) type, true, false, false});
        return host;
    }
    const int channels = owner != nullptr ? owner->getPreparedInputCount() : 0;
    if (channels >= 1)
        host.resize((std::size_t) std::min(channels, maxEntries));
    return host;
}

Arrangement LoudnessChannelArrangements::mergeArrangement(const Arrangement& host,
                                                          const std::optional<Arrangement>& arrangement)
{
    if (!arrangement.has_value())
        return host;
    // With no host channels known there is nothing to shape, so the arrangement is taken whole,
    // with its own length.
    if (host.empty())
        return *arrangement;

    // The host fixes the length, and extra arrangement entries are dropped. Host types 1, 2, 3
    // with an arrangement of types 0, 5 give 1, 5, 3: the 0 keeps the host's type, and the third
    // channel is disabled.
    Arrangement merged = host;
    for (std::size_t i = 0; i < merged.size(); ++i)
    {
        auto& entry = merged[i];
        if (i < arrangement->size())
        {
            const auto& chosen = (*arrangement)[i];
            if (chosen.type != 0)
                entry.type = chosen.type;
            entry.enabled = chosen.enabled;
            entry.solo = chosen.solo;
            entry.mute = chosen.mute;
        }
        else
        {
            entry.enabled = false;
            entry.solo = false;
            entry.mute = false;
        }
    }
    return merged;
}

template <typename Change>
void LoudnessChannelArrangements::update(Change&& change, bool notify)
{
    {
        std::lock_guard one(updateMutex);
        {
            // This lock ends before hostLayoutChannels runs, since that takes the same
            // non-recursive mutex again and would deadlock.
            std::lock_guard inputs(tableMutex);
            change();
        }
        // The inputs change only under updateMutex, which this thread holds.
        const auto host = hostLayoutChannels();
        std::optional<Arrangement> effective = overrideArrangement;
        // The default is looked up by the host's channel count, so a new layout can select a
        // different one. An override suppresses the lookup entirely.
        if (!effective.has_value())
            effective = getDefaultArrangement((int) host.size());
        auto table = mergeArrangement(host, effective);

        std::vector<int> types;
        bool solo = false;
        for (const auto& entry : table)
        {
            types.push_back(entry.type);
            solo = solo || entry.solo;
        }
        std::vector<ChannelFlags> flags;
        for (const auto& entry : table)
        {
            // One solo anywhere deselects all channels without it. Two enabled channels with the
            // first soloed give {true, true} and {false, false}. Mute clears only audible, so a
            // muted channel still gets its gain; a disabled one loses gain but can stay audible.
            const bool selected = !solo || entry.solo;
            flags.push_back({entry.enabled && selected, !entry.mute && selected});
        }

        // The block path reads the flag pairs under processMutex on the audio thread: the new
        // tables are built above and only swapped in under that lock, and the old ones are
        // freed after it is released.
        std::unique_lock<std::mutex> block;
        // Without an owner the lock object stays empty and the swap goes ahead unlocked. It is
        // declared after flags, table and types so that it is destroyed, and the lock released,
        // before they free the old contents.
        if (owner != nullptr)
            block = owner->lockBlockPath();
        channelFlags.swap(flags);
        std::lock_guard published(tableMutex);
        effectiveTable.swap(table);
        effectiveTypes.swap(types);
        anySolo = solo;
    }
    // Outside the scope so that updateMutex is free: an override of arrangementChanged may then
    // start another change without deadlocking.
    if (notify)
        arrangementChanged();
}

void LoudnessChannelArrangements::updateArrangement(bool notify)
{
    update([] {}, notify);
}

int LoudnessChannelArrangements::channelType(int index) const
{
    std::lock_guard lock(tableMutex);
    return index >= 0 && index < (int) effectiveTable.size() ? effectiveTable[(std::size_t) index].type : 0;
}

juce::String LoudnessChannelArrangements::channelTypeName(int index) const
{
    // The type is fetched once as a copy, so the test and the name refer to the same value even if
    // the table changes in between.
    const int type = channelType(index);
    return type != 0 ? juce::AudioChannelSet::getChannelTypeName((juce::AudioChannelSet::ChannelType) type)
                     : juce::String();
}

std::optional<Arrangement> LoudnessChannelArrangements::getOverride() const
{
    std::lock_guard lock(tableMutex);
    return overrideArrangement;
}

std::optional<juce::AudioChannelSet> LoudnessChannelArrangements::getHostLayout() const
{
    std::lock_guard lock(tableMutex);
    return hostLayout;
}

Arrangement LoudnessChannelArrangements::getEffectiveTable() const
{
    std::lock_guard lock(tableMutex);
    return effectiveTable;
}

std::vector<int> LoudnessChannelArrangements::getEffectiveTypes() const
{
    std::lock_guard lock(tableMutex);
    return effectiveTypes;
}

bool LoudnessChannelArrangements::hasAnySolo() const
{
    std::lock_guard lock(tableMutex);
    return anySolo;
}

//==============================================================================
void LoudnessChannelArrangements::setOverride(const juce::var& value)
{
    // Parsed before any lock is taken, which keeps the time under tableMutex down to a move.
    auto arrangement = fromJson(value);
    update([&] { overrideArrangement = std::move(arrangement); }, true);
}

void LoudnessChannelArrangements::setOverrideChannels(const Arrangement& arrangement)
{
    // An empty list is stored as an override here, whereas setOverride treats an empty "channels"
    // array as none. It then disables all host channels, because no entry covers them.
    update([&] { overrideArrangement = arrangement; }, true);
}

void LoudnessChannelArrangements::clearOverride()
{
    update([&] { overrideArrangement.reset(); }, true);
}

void LoudnessChannelArrangements::setHostLayout(const std::optional<juce::AudioChannelSet>& layout)
{
    // The override is left alone and is applied to the new layout by position, so its first entry
    // shapes whatever channel now comes first.
    update([&] { hostLayout = layout; }, true);
}

void LoudnessChannelArrangements::copyArrangementFrom(const LoudnessChannelArrangements& other)
{
    // Copies taken before this store's locks: other may be this store.
    auto otherOverride = other.getOverride();
    auto otherLayout = other.getHostLayout();
    // Calling the other store's getters inside the change would lock tableMutex twice when both
    // are the same store. Defaults are not copied: if the override is absent, this store's own
    // owner supplies them.
    update(
        [&] {
            overrideArrangement = std::move(otherOverride);
            hostLayout = std::move(otherLayout);
        },
        false);
}
