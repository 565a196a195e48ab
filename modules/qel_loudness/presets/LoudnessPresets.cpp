/*
 * Applies stored preset and theme entries to the engine's parameter banks and works out which
 * entry the current parameters correspond to. Both catalogues share one template: loadPreset
 * migrates a legacy entry in a copy and writes its values through applyPass, while
 * findMatchingPreset asks entryMatches to compare entries under the same key and skip rules. A
 * recall runs through recallPreset, where the order counts: reset, theme colours, preset, match,
 * rebuild request. The display flags, together with the entry's own option to force ranges, decide
 * which parameters a reset or a load leaves alone.
 */
#include "qel_loudness/presets/LoudnessPresets.h"

#include "qel_common/params/PluginParamChoiceValues.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/params/LoudnessParamGroups.h"
#include "qel_loudness/params/LoudnessTimeQuantities.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <map>
#include <optional>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;

// Used both to compare floats and to snap an effective gain near zero to exactly zero in
// entryMatches.
constexpr float matchTolerance = 0.01f;

// Entry "version"s: keys may be legacy numbers (also when "version" is missing), or are names.
constexpr int legacyKeysVersion = 1;
// From this version on resolveKey refuses numeric keys, so an entry may carry this number only
// once its keys exist as names.
constexpr int namedKeysVersion = 2;

// A copy of the three settings, so callers can test them after the settings lock has been
// released.
struct DisplayFlags
{
    bool resetOnPresetLoad, loadPresetVisuals, loadPresetRanges;
};

DisplayFlags readDisplayFlags()
{
    auto& d = LoudnessDisplaySettings::get();
    // One lock covers all three reads, so the flags returned belong to the same moment.
    std::lock_guard lock(d.mutex);
    return {d.resetOnPresetLoad, d.loadPresetVisuals, d.loadPresetRanges};
}

namespace Groups = LoudnessParamGroups;

// Entry values come from files the user may have edited: numbers are checked before narrowing.
std::optional<int> toIntValue(const juce::var& v)
{
    if (v.isBool())
        return (bool) v ? 1 : 0;
    // Text is read by its leading number and text without one gives 0, so "abc" becomes 0 rather
    // than nullopt; what gets rejected is NaN and infinity.
    const double d = v.isString() ? v.toString().getDoubleValue() : (double) v;
    if (!std::isfinite(d))
        return std::nullopt;
    // Casting an out-of-range double to int is undefined, so the clamp has to come first: 3e9
    // becomes 2147483647. The cast then cuts towards zero, 2.9 to 2 and -2.9 to -2.
    return (int) std::clamp(d, (double) INT_MIN, (double) INT_MAX);
}

std::optional<float> toFloatValue(const juce::var& v)
{
    const double d = v.isString() ? v.toString().getDoubleValue() : (double) v;
    if (!std::isfinite(d))
        return std::nullopt;
    // Finite doubles beyond the float range end at its limits, so 1e300 becomes FLT_MAX and not
    // infinity.
    return (float) std::clamp(d, (double) -FLT_MAX, (double) FLT_MAX);
}

bool floatsAgree(float a, float b)
{
    // The equality test comes first because two equal infinities differ by NaN, which would fail
    // the second test. The tolerance is absolute, whatever the size of the values: 1.0 and 1.005
    // agree, 1.0 and 1.02 do not.
    return a == b || std::abs(a - b) < matchTolerance;
}

using Kind = PluginHostParamKind;

// Built once with the engine's globals and never changed: read on any thread without a lock.
const juce::StringArray& legacyNames(const Loudness& engine, Kind kind)
{
    const auto& s = engine.getJsonStores();
    return kind == Kind::Int ? s.legacyIntNames : kind == Kind::Float ? s.legacyFloatNames : s.legacyBoolNames;
}

int bankSize(Kind kind)
{
    return kind == Kind::Int     ? PluginParameterState::numInts
           : kind == Kind::Float ? PluginParameterState::numFloats
                                 : PluginParameterState::numBools;
}

const char* bankKey(Kind kind, int index)
{
    return kind == Kind::Int     ? PluginParams::getIntKey(index)
           : kind == Kind::Float ? PluginParams::getFloatKey(index)
                                 : PluginParams::getBoolKey(index);
}

// Turns an entry key into a bank index, or -1 when the bank has no such parameter. The key is
// taken by value because the legacy step works on it in place, after which numbers and names share
// the same search.
int resolveKey(const Loudness& engine, int version, juce::String key, Kind kind)
{
    if (key.containsOnly("0123456789"))
    {
        // A migrated entry still holds its old numeric keys beside the named ones. Refusing them
        // here keeps a stale number from competing with its named twin.
        if (version != legacyKeysVersion)
            return -1;
        LoudnessGlobals::legacyParameterName(legacyNames(engine, kind), key);
    }
    // A linear search through the bank for every key; callers run it once per property of an
    // entry.
    for (int i = 0; i < bankSize(kind); ++i)
        if (key == bankKey(kind, i))
            return i;
    return -1;
}

// "options" as an object, or void.
juce::var optionsOf(const juce::var& entry)
{
    return entry.getProperty("options", {});
}

int matchingVersion(const juce::var& entry)
{
    // Reads the version without migrating, so entries that were never loaded can be compared as
    // they are. A missing or non-finite version counts as legacy.
    const auto options = optionsOf(entry);
    if (!options.isObject() || !options.hasProperty("version"))
        return legacyKeysVersion;
    return toIntValue(options["version"]).value_or(legacyKeysVersion);
}

// Writes a value converted to a bank's type, for the in-place migration of legacy entries.
juce::var convertForBank(const juce::var& v, Kind kind)
{
    // A migrated entry needs a value under every resolved name, so a non-finite number is stored
    // as 0 here, whereas applyPass leaves the parameter untouched when it meets one.
    if (kind == Kind::Int)
        return toIntValue(v).value_or(0);
    if (kind == Kind::Float)
        return (double) toFloatValue(v).value_or(0.0f);
    return (bool) v;
}

struct Bank
{
    Kind kind;
    const char* objectKey;
};
// migrateEntry walks this table. The object keys must stay equal to the strings applyPass and
// entryMatches look up, or migrated values would land where nothing reads them.
constexpr Bank banks[] = {
    {Kind::Int, "parametersInt"}, {Kind::Float, "parametersFloat"}, {Kind::Bool, "parametersBool"}};

// Legacy entries (no "version", or 1) get a named twin of every numeric key and "version" 2.
void migrateEntry(const Loudness& engine, const juce::var& entry, juce::DynamicObject& options)
{
    for (const auto [kind, objectKey] : banks)
    {
        auto* object = entry[objectKey].getDynamicObject();
        if (object == nullptr)
            continue;
        // Results are gathered first because adding properties while looping over the same object
        // would change the set under the iterator. If a number and a name resolve to the same
        // parameter, the one later in the object wins.
        std::map<juce::String, juce::var> resolved;
        for (const auto& property : object->getProperties())
        {
            const int index = resolveKey(engine, legacyKeysVersion, property.name.toString(), kind);
            if (index >= 0)
                resolved[bankKey(kind, index)] = convertForBank(property.value, kind);
        }
        for (const auto& [key, value] : resolved)
            object->setProperty(key, value);
    }
    // Set after the names are written: it makes resolveKey ignore the numbers and keeps the next
    // load from migrating the entry again.
    options.setProperty("version", namedKeysVersion);
}

// Ints that no host range bounds are kept inside their choice list.
int clampToChoices(const PluginParams& p, int index, int value)
{
    int lo = 0, hi = 0;
    // A range reported by the engine takes precedence over the choice list.
    if (p.getIntRange(index, lo, hi))
        return std::clamp(value, lo, hi);
    const auto choices = PluginParams::getIntChoices(index).choices;
    // With four choices, 9 becomes 3 and -2 becomes 0. A parameter without choices takes the value
    // unchanged, and the test for an empty list also keeps the upper bound from becoming -1.
    return choices.isEmpty() ? value : std::clamp(value, 0, choices.size() - 1);
}

// Resumes the engine on every way out of the scope. Guards can nest: "Full Reset" loads the stored
// default from inside an already guarded loadPreset, so suspend may run twice before the first
// resume.
struct SuspendGuard
{
    explicit SuspendGuard(Loudness& e) : engine(e) { engine.suspend(); }
    ~SuspendGuard() { engine.resume(); }
    Loudness& engine;
};

// The return type picks which of the engine's two catalogues is meant; the overload below does the
// same for a const engine.
LoudnessPresets<PresetType::preset>& presetsOf(Loudness& e)
{
    return e;
}
const LoudnessPresets<PresetType::preset>& presetsOf(const Loudness& e)
{
    return e;
}
LoudnessPresets<PresetType::theme>& themesOf(Loudness& e)
{
    return e;
}
} // namespace

//==============================================================================
bool presetParameterFilterDefault(PluginHostParamKind kind, int index)
{
    if (kind == PluginHostParamKind::Int)
        return LoudnessPresets<PresetType::preset>::isIntParameterSkippedOnLoad(index, false);
    if (kind == PluginHostParamKind::Float)
        return LoudnessPresets<PresetType::preset>::isFloatParameterSkippedOnLoad(index, false);
    return false;
}

// Used for entries that force their ranges. Range parameters are kept whatever "loadPresetRanges"
// says and are left for the entry itself to set, while visual parameters still follow their flag.
bool presetParameterFilter(PluginHostParamKind kind, int index)
{
    if (kind == PluginHostParamKind::Float)
        return LoudnessPresets<PresetType::preset>::isFloatParameterSkippedOnLoad(index, false)
               || inGroup(Groups::presetRangeFloats, index);
    // The same rule as for floats, written out: the range group is kept outright, so just the
    // visual flag needs reading.
    if (kind == PluginHostParamKind::Int)
        return inGroup(Groups::presetRangeInts, index)
               || (inGroup(Groups::presetVisualInts, index) && !readDisplayFlags().loadPresetVisuals);
    return false;
}

bool readPresetOptions(const juce::var& entry)
{
    const auto options = optionsOf(entry);
    return options.isObject() && (bool) options.getProperty("forceLoadPresetRanges", false);
}

namespace
{
// Returns the first entry of that name, so a later duplicate is not reachable by name. The
// returned var holds its own reference and stays valid if the list is replaced afterwards.
juce::var findEntryByName(const juce::var& list, const juce::String& name)
{
    if (auto* entries = list.getArray())
        for (const auto& entry : *entries)
            if (entry["name"].toString() == name)
                return entry;
    return {};
}
} // namespace

juce::var findThemeByName(const Loudness& engine, const juce::String& name)
{
    return findEntryByName(engine.getStoredList("themes"), name);
}

juce::var findPresetByName(const Loudness& engine, const juce::String& name)
{
    return findEntryByName(engine.getStoredList("presets"), name);
}

//==============================================================================
template <PresetType type>
juce::String LoudnessPresets<type>::getCurrentName() const
{
    std::lock_guard lock(nameMutex);
    return currentName;
}

template <PresetType type>
void LoudnessPresets<type>::setCurrentName(const juce::String& name)
{
    std::lock_guard lock(nameMutex);
    currentName = name;
}

template <PresetType type>
juce::var LoudnessPresets<type>::getEntries() const
{
    return owner->getStoredList(type == PresetType::preset ? "presets" : "themes");
}

template <PresetType type>
int LoudnessPresets<type>::intIndexForKey(int version, const juce::String& key) const
{
    return resolveKey(*owner, version, key, Kind::Int);
}

template <PresetType type>
int LoudnessPresets<type>::floatIndexForKey(int version, const juce::String& key) const
{
    return resolveKey(*owner, version, key, Kind::Float);
}

template <PresetType type>
int LoudnessPresets<type>::boolIndexForKey(int version, const juce::String& key) const
{
    return resolveKey(*owner, version, key, Kind::Bool);
}

template <PresetType type>
int LoudnessPresets<type>::indexForKey(int version, const juce::String& key, int kind) const
{
    // Checked before the cast, since the number comes from the caller; the cast relies on the enum
    // running int, float, bool from 0.
    return kind >= 0 && kind <= 2 ? resolveKey(*owner, version, key, static_cast<Kind>(kind)) : -1;
}

template <PresetType type>
bool LoudnessPresets<type>::isIntParameterSkippedOnLoad(int index, bool force)
{
    const auto flags = readDisplayFlags();
    // force lifts the range rule alone. With both flags off and force true, a range parameter is
    // loaded and a visual one is still skipped.
    return (!flags.loadPresetVisuals && inGroup(Groups::presetVisualInts, index))
           || (!flags.loadPresetRanges && !force && inGroup(Groups::presetRangeInts, index));
}

template <PresetType type>
bool LoudnessPresets<type>::isFloatParameterSkippedOnLoad(int index, bool force)
{
    const auto flags = readDisplayFlags();
    return (!flags.loadPresetVisuals && inGroup(Groups::presetVisualFloats, index))
           || (!flags.loadPresetRanges && !force && inGroup(Groups::presetRangeFloats, index));
}

template <PresetType type>
void LoudnessPresets<type>::resetBeforeLoad(const juce::var& entry)
{
    // "Full Reset" is left out because loadPreset does its own unfiltered reset for that name.
    if (entry.isVoid() || entry["name"].toString() == fullResetPresetName || !readDisplayFlags().resetOnPresetLoad)
        return;
    // The filter must fit the entry: one that forces its ranges needs the filter that leaves them
    // alone.
    owner->reset(true, true, false, readPresetOptions(entry) ? &presetParameterFilter : &presetParameterFilterDefault);
}

// Writes either the latency parameters or all the others, so a parameter is handled in one of the
// two passes of a round. Within a pass ints go first, because the float conversions below read the
// loudness type and gain mode back from the engine.
template <PresetType type>
void LoudnessPresets<type>::applyPass(const juce::var& entry, bool latencyPass, bool flag, int version,
                                      bool scaleLookahead)
{
    auto& p = *owner;
    constexpr bool isTheme = type == PresetType::theme;
    // flag means something different per catalogue, so at most one of these two is true.
    const bool coloursOnly = isTheme && flag;
    const bool skipRules = !isTheme && flag;

    if (!coloursOnly)
        if (auto* ints = entry["parametersInt"].getDynamicObject())
            for (const auto& property : ints->getProperties())
            {
                const int index = resolveKey(p, version, property.name.toString(), Kind::Int);
                if (index < 0 || p.isLatencyParamInt(index) != latencyPass)
                    continue;
                // Reads the member, not the entry, so loadPreset has to store the entry's option
                // before the first pass.
                if (skipRules && isIntParameterSkippedOnLoad(index, forcesLoadPresetRanges))
                    continue;
                if (const auto value = toIntValue(property.value))
                    p.setInt(index, clampToChoices(p, index, *value), false);
                else
                {
                    DBG("Preset \"" << entry["name"].toString() << "\": int " << property.name.toString()
                                    << " is no number");
                }
            }

    if (auto* floats = entry["parametersFloat"].getDynamicObject())
    {
        // Read after the int loop so that a type or mode set by this pass already counts for the
        // floats.
        const float lookaheadScale = LoudnessTimeQuantities::windowMs(p, p.getInt(I::loudnessTypeV2), false);
        const int gainMode = p.getInt(I::trueGainModeV2);
        const bool splMode = TrueGainModes::steersBySpl(gainMode);
        const bool gainModeLevel = TrueGainModes::steersByGain(gainMode);
        for (const auto& property : floats->getProperties())
        {
            const int index = resolveKey(p, version, property.name.toString(), Kind::Float);
            // gainReduction and gainChangeWrite are never taken from an entry; entryMatches leaves
            // them out too.
            if (index < 0 || p.isLatencyParamFloat(index) != latencyPass || index == F::gainReduction
                || index == F::gainChangeWrite)
                continue;
            if (coloursOnly && !inGroup(Groups::themeColourFloats, index))
                continue;
            if (skipRules && isFloatParameterSkippedOnLoad(index, forcesLoadPresetRanges))
                continue;
            const auto value = toFloatValue(property.value);
            if (!value)
                continue;
            const float v = *value;
            // An entry may state the level as a target or as a gain. Either is stored in the
            // parameter the current mode steers by, and when the mode steers by neither, the value
            // is dropped.
            if (index == F::targetSPL)
            {
                if (splMode)
                    p.setFloat(F::targetSPL, v, false);
                else if (gainModeLevel)
                    p.setFloat(F::trueGainV3, std::clamp(p.getFloat(F::referenceSPL) - v, -48.0f, 48.0f), false);
            }
            else if (index == F::trueGainV3)
            {
                if (splMode)
                    p.setFloat(F::targetSPL, p.getFloat(F::referenceSPL) + v, false);
                else if (gainModeLevel)
                    p.setFloat(F::trueGainV3, v, false);
            }
            else
            {
                // Scaled entries hold lookahead as a share of the loudness window: with a window
                // of 400, a stored 0.5 is set as 200. The product starts from the entry's value
                // each time, so repeated rounds do not scale twice.
                p.setFloat(index, scaleLookahead && inGroup(Groups::lookaheadFloats, index) ? v * lookaheadScale : v,
                           false);
            }
        }
    }

    if (!coloursOnly)
        if (auto* bools = entry["parametersBool"].getDynamicObject())
            for (const auto& property : bools->getProperties())
            {
                const int index = resolveKey(p, version, property.name.toString(), Kind::Bool);
                if (index >= 0 && p.isLatencyParamBool(index) == latencyPass)
                    p.setBool(index, (bool) property.value, false);
            }
}

// Records the entry as the current one, then writes it while the engine is suspended. It can
// re-enter itself: "Full Reset" ends in restoreDefaultName, which loads the stored default through
// this method.
template <PresetType type>
void LoudnessPresets<type>::loadPreset(const juce::var& entry, bool flag)
{
    // Only an entry object: a JSON array also counts as an "object" to juce::var.
    auto* entryObject = entry.getDynamicObject();
    if (entryObject == nullptr)
        return;
    const auto name = entry["name"].toString();
    setCurrentName(name);
    // Stored before any pass runs, since applyPass takes its range rule from this member. Loading
    // a theme leaves the presets' value as it was.
    if constexpr (type == PresetType::preset)
        forcesLoadPresetRanges = readPresetOptions(entry);

    SuspendGuard suspended(*owner);
    if (name == fullResetPresetName)
    {
        // Keeps the earlier value so that an inner run does not lower the flag while an outer one
        // is still going.
        const bool wasInFullReset = std::exchange(inFullReset, true);
        const juce::ScopeGuard restore{[&] { inFullReset = wasInFullReset; }};
        // No filter, so nothing is held back. The default is applied afterwards, on top of the
        // reset values, and its name replaces the "Full Reset" set above.
        owner->reset(true, true, false, nullptr);
        presetsOf(*owner).restoreDefaultName();
    }
    else
    {
        const auto options = optionsOf(entry);
        int version = options.getDynamicObject() != nullptr && options.hasProperty("version")
                          ? toIntValue(options["version"]).value_or(legacyKeysVersion)
                          : legacyKeysVersion;
        juce::var applied = entry;
        if (version == legacyKeysVersion)
        {
            // Migrated in a copy (the parameter objects too, which the migration writes), published
            // in the entry's place: the entry may be read on another thread meanwhile.
            applied = entryObject->clone().get();
            juce::var migratedOptions = optionsOf(applied);
            // An entry without usable options gets a new object, as the migration needs a place to
            // write the version.
            if (migratedOptions.getDynamicObject() == nullptr)
            {
                migratedOptions = new juce::DynamicObject();
                applied.getDynamicObject()->setProperty("options", migratedOptions);
            }
            migrateEntry(*owner, applied, *migratedOptions.getDynamicObject());
            version = namedKeysVersion;
            // Published after the migration is complete, so a reader on another thread gets either
            // the old entry or the finished one.
            owner->replaceStoredEntry(entry, applied);
        }
        const bool scaleLookahead = (bool) optionsOf(applied).getProperty("scaleLookahead", false);
        // One round is not enough, because conversions read parameters that the entry may set
        // later. If the loudness type is set in the second pass, a latency lookahead of 0.5 is
        // first scaled by the old window, say 400, to 200; the second round sees the new window,
        // say 3000, and sets 1500. The same holds for a referenceSPL listed after the level that
        // depends on it.
        for (int round = 0; round < 2; ++round)
        {
            applyPass(applied, true, flag, version, scaleLookahead);
            applyPass(applied, false, flag, version, scaleLookahead);
        }
    }
    // The guard lives to the end of the method, so listeners are called while the engine is still
    // suspended.
    owner->notifyListeners();
}

template <PresetType type>
void LoudnessPresets<type>::restoreDefaultName()
{
    const auto& stores = owner->getJsonStores();
    const auto stored = owner->getStoredDefaultPreset();
    // A default named "Full Reset" (only by editing the settings file) would start the full reset
    // again from inside itself: inside a full reset it counts as no default.
    const bool recursive = stored["name"].toString() == fullResetPresetName && presetsOf(*owner).inFullReset;
    // Without a default to apply, the name and the range option change but no parameter is
    // written.
    if (stored.getDynamicObject() == nullptr || recursive)
    {
        if (recursive)
            juce::Logger::writeToLog("The stored default preset is named \"Full Reset\"; it is not applied again");
        setCurrentName(stores.factoryDefaultPresetName);
        forcesLoadPresetRanges = false;
        return;
    }
    // The stored default is a preset, so the theme catalogue hands it to the preset one. false
    // turns the skip rules off: the default's visuals and ranges are applied whatever the display
    // settings say.
    if constexpr (type == PresetType::preset)
        loadPreset(stored, false);
    else
        presetsOf(*owner).loadPreset(stored, false);
}

// The counterpart of applyPass: it must convert and skip as a load does, or a preset just recalled
// would not be recognised. Unknown and skipped keys have no say, so an entry with nothing left to
// compare matches any state.
template <PresetType type>
bool LoudnessPresets<type>::entryMatches(const juce::var& entry, float lookaheadScale) const
{
    const auto& p = *owner;
    const int version = matchingVersion(entry);

    if constexpr (type == PresetType::theme)
    {
        if (auto* floats = entry["parametersFloat"].getDynamicObject())
            for (const auto& property : floats->getProperties())
            {
                const int index = resolveKey(p, version, property.name.toString(), Kind::Float);
                // Themes are judged by their colours alone; other floats in the entry do not
                // prevent a match.
                if (index < 0 || !inGroup(Groups::themeColourFloats, index))
                    continue;
                const auto value = toFloatValue(property.value);
                if (!value || !floatsAgree(*value, p.getFloat(index)))
                    return false;
            }
        return true;
    }
    else
    {
        // Taken from the entry being compared, not from forcesLoadPresetRanges, which belongs to
        // the last preset loaded.
        const bool force = readPresetOptions(entry);
        const auto options = optionsOf(entry);
        const bool scaleLookahead = options.isObject() && (bool) options.getProperty("scaleLookahead", false);

        if (auto* ints = entry["parametersInt"].getDynamicObject())
            for (const auto& property : ints->getProperties())
            {
                const int index = resolveKey(p, version, property.name.toString(), Kind::Int);
                if (index < 0 || isIntParameterSkippedOnLoad(index, force))
                    continue;
                const auto value = toIntValue(property.value);
                if (!value || *value != p.getInt(index))
                    return false;
            }

        if (auto* floats = entry["parametersFloat"].getDynamicObject())
        {
            const int gainMode = p.getInt(I::trueGainModeV2);
            const bool splMode = TrueGainModes::steersBySpl(gainMode);
            const bool gainModeLevel = TrueGainModes::steersByGain(gainMode);
            const float gMin = p.getFloat(F::trueGainMin), gain = p.getFloat(F::trueGainV3);
            // The gain is compared as limited by its minimum and maximum: with limits -10 and 10,
            // a gain of 15 counts as 10. Written without std::clamp, which requires ordered
            // limits; here the minimum wins when they cross.
            float g = gMin > gain ? gMin : std::min(p.getFloat(F::trueGainMax), gain);
            if (std::abs(g) < matchTolerance)
                g = 0.0f;
            for (const auto& property : floats->getProperties())
            {
                const int index = resolveKey(p, version, property.name.toString(), Kind::Float);
                if (index < 0 || index == F::gainReduction || index == F::gainChangeWrite
                    || isFloatParameterSkippedOnLoad(index, force))
                    continue;
                const auto value = toFloatValue(property.value);
                if (!value)
                    return false;
                float current = 0.0f, wanted = *value;
                if (index == F::targetSPL || index == F::trueGainV3)
                {
                    // Loading drops both keys when the mode steers by neither, so in that case
                    // they are passed over here as well.
                    if (splMode)
                        current = index == F::targetSPL ? p.getFloat(F::targetSPL)
                                                        : p.getFloat(F::targetSPL) - p.getFloat(F::referenceSPL);
                    else if (gainModeLevel)
                        current = index == F::targetSPL ? p.getFloat(F::referenceSPL) - g : g;
                    else
                        continue;
                }
                else
                {
                    current = p.getFloat(index);
                    // The entry's value is scaled as in applyPass, and the current parameter is
                    // left as it is.
                    if (scaleLookahead && inGroup(Groups::lookaheadFloats, index))
                        wanted *= lookaheadScale;
                }
                if (!floatsAgree(wanted, current))
                    return false;
            }
        }

        if (auto* bools = entry["parametersBool"].getDynamicObject())
            for (const auto& property : bools->getProperties())
            {
                const int index = resolveKey(p, version, property.name.toString(), Kind::Bool);
                if (index >= 0 && (bool) property.value != p.getBool(index))
                    return false;
            }
        return true;
    }
}

// Among the matching entries the one bearing the current name is preferred, since several can
// describe the same state; failing that, a match counts if it is the only one. If entries 2 and 5
// match and the name is that of 5, 5 is stored and 6 returned; if the name fits neither, the
// result is 0.
template <PresetType type>
int LoudnessPresets<type>::findMatchingPreset()
{
    const float lookaheadScale = LoudnessTimeQuantities::windowMs(*owner, owner->getInt(I::loudnessTypeV2), false);
    const auto name = getCurrentName();
    // This copy keeps the list alive through the loop even if the store publishes another one
    // meanwhile.
    const auto entries = getEntries();
    int matches = 0, onlyMatch = -1, namedMatch = -1;
    if (auto* list = entries.getArray())
        for (int i = 0; i < list->size(); ++i)
        {
            const auto& entry = list->getReference(i);
            // "Full Reset" stands for an action, not a state, so it is never reported as the
            // match.
            if (entry.getDynamicObject() == nullptr || entry["name"].toString() == fullResetPresetName
                || !entryMatches(entry, lookaheadScale))
                continue;
            ++matches;
            onlyMatch = i;
            // When matching entries share the current name, the last of them wins.
            if (entry["name"].toString() == name)
                namedMatch = i;
        }
    const int result = namedMatch >= 0 ? namedMatch : matches == 1 ? onlyMatch : -1;
    // No match is stored as 0, the same as a match at the first entry; the return value alone
    // tells them apart.
    currentIndex.store(std::max(result, 0));
    return result + 1;
}

// The members are defined in this source file, so both catalogues are instantiated here for other
// units to link against.
template class LoudnessPresets<PresetType::preset>;
template class LoudnessPresets<PresetType::theme>;

//==============================================================================
namespace LoudnessPrograms
{
namespace
{
// The preset list as published: a host asks on a thread of its own while the message thread may
// replace it.
juce::var presetList(const Loudness& engine)
{
    return engine.getStoredList("presets");
}
} // namespace

int getNumPrograms(const Loudness& engine)
{
    // Fetched once, so the type check and the size refer to the same published list.
    const auto list = presetList(engine);
    return list.isArray() ? list.size() : 0;
}

juce::var getProgram(const Loudness& engine, int index)
{
    const auto list = presetList(engine);
    const auto* entries = list.getArray();
    // The index is tested against the same list it is read from, which a separate getNumPrograms
    // call could not ensure if the list were replaced in between.
    return entries != nullptr && juce::isPositiveAndBelow(index, entries->size()) ? (*entries)[index] : juce::var();
}

juce::String getProgramName(const Loudness& engine, int index)
{
    // Outside the list the void entry yields an empty name.
    return getProgram(engine, index)["name"].toString();
}

void changeProgramName(Loudness& engine, int index, const juce::String& newName)
{
    // A renamed copy, which shares the entry's other values, takes the entry's place.
    const auto entry = getProgram(engine, index);
    if (auto* object = entry.getDynamicObject())
    {
        // The copy is shallow: the parameter objects are still those of the published entry, so
        // only top-level properties may be set on it.
        juce::var renamed(new juce::DynamicObject(*object));
        renamed.getDynamicObject()->setProperty("name", newName);
        engine.replaceStoredEntry(entry, renamed);
    }
}

bool recallPreset(Loudness& engine, const juce::var& entry)
{
    // Tested before anything else, so a bad entry cannot cause a reset that no preset follows.
    if (entry.getDynamicObject() == nullptr)
        return false;
    auto& presets = presetsOf(engine);
    // Has to come before both loads, as it would otherwise wipe what they set.
    presets.resetBeforeLoad(entry);
    // Loaded before the preset, so colours the preset brings itself win over the theme's. An
    // unknown theme name gives a void entry, which loadPreset ignores.
    if (readDisplayFlags().loadPresetVisuals)
        themesOf(engine).loadPreset(findThemeByName(engine, entry["themeNameHint"].toString()), true);
    presets.loadPreset(entry, true);
    // Compares live parameters, so it must follow the last write; it updates the index
    // getCurrentProgram reports.
    presets.findMatchingPreset();
    engine.broadcastRebuildRequested();
    return true;
}

bool setCurrentProgram(Loudness& engine, int index)
{
    // An index outside the list gives a void entry, which recallPreset turns down with false.
    return recallPreset(engine, getProgram(engine, index));
}

int getCurrentProgram(const Loudness& engine)
{
    // The index findMatchingPreset stored last; parameter changes made since then do not show
    // until it runs again.
    return presetsOf(engine).getCurrentIndex();
}
} // namespace LoudnessPrograms
