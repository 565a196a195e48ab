/*
 * Applies stored preset and theme entries, held as JSON objects, to the engine's parameters, and
 * finds which preset entry the current parameters correspond to. A load runs resetBeforeLoad
 * first, then loadPreset, which upgrades old entries in place and runs applyPass four times while
 * the engine is suspended. findMatchingPreset then compares the list with the parameters by the
 * same conversions and skip rules, and records the index that the host program functions at the
 * end report. Entries are shared by reference with the engine's JSON stores, so a change made to
 * one during a load shows in the store it came from.
 */
#include "qel_loudness/settings/LoudnessPresets.h"

#include "qel_loudness/engine/Loudness.h"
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

// Strict bound: two values exactly this far apart already count as different. entryMatches also
// uses it to treat a tiny gain as zero.
constexpr float matchTolerance = 0.01f;

struct DisplayFlags
{
    bool resetOnPresetLoad, loadPresetVisuals, loadPresetRanges;
};

// Copies the three flags under one lock, so the mutex is free again before a caller touches the
// engine. Callers that ask once per key take the lock once per key.
DisplayFlags readDisplayFlags()
{
    auto& d = LoudnessDisplaySettings::get();
    std::lock_guard lock(d.mutex);
    return {d.resetOnPresetLoad, d.loadPresetVisuals, d.loadPresetRanges};
}

// The numbers here and in the next predicates are positions in the int or float bank. Inserting or
// reordering parameters in a bank shifts them, and loading would then skip or scale the wrong
// ones.
bool isVisualInt(int i)
{
    return i == 2 || i == 3 || i == 13;
}
bool isRangeInt(int i)
{
    return i == 17 || i == 27;
}
bool isVisualFloat(int i)
{
    return (i >= 12 && i <= 16) || (i >= 50 && i <= 71) || (i >= 90 && i <= 96);
}
bool isRangeFloat(int i)
{
    return (i >= 29 && i <= 36) || i == 98 || i == 99 || (i >= 107 && i <= 110) || (i >= 148 && i <= 150) || i == 199
           || i == 200;
}
// Relies on twelve consecutive floats starting at sourceR. A parameter inserted among them would
// become part of what a theme load changes.
bool isColourFloat(int i)
{
    return i >= F::sourceR && i <= F::sourceR + 11;
}
// Floats that an entry may store as multiples of a window length instead of as plain values;
// applyPass and entryMatches scale them when the entry's "scaleLookahead" is set.
bool isLookaheadFloat(int i)
{
    return i == 5 || i == 38 || i == 39 || i == 136;
}

// Entry values come from files the user may have edited: numbers are checked before narrowing.
std::optional<int> toIntValue(const juce::var& v)
{
    if (v.isBool())
        return (bool) v ? 1 : 0;
    // Text without a leading number reads as 0, so it counts as a value and not as a failure.
    // Fractions are cut toward zero below: 12.7 gives 12.
    const double d = v.isString() ? v.toString().getDoubleValue() : (double) v;
    if (!std::isfinite(d))
        return std::nullopt;
    // Converting a double outside the int range is undefined behaviour, so the limit comes first:
    // 3e9 becomes 2147483647.
    return (int) std::clamp(d, (double) INT_MIN, (double) INT_MAX);
}

std::optional<float> toFloatValue(const juce::var& v)
{
    const double d = v.isString() ? v.toString().getDoubleValue() : (double) v;
    if (!std::isfinite(d))
        return std::nullopt;
    // Limits before narrowing, so that a finite double such as 1e300 becomes FLT_MAX and stays
    // finite.
    return (float) std::clamp(d, (double) -FLT_MAX, (double) FLT_MAX);
}

// The equality test is needed for equal infinities, whose difference is NaN and would fail the
// tolerance test. A NaN on either side agrees with nothing.
bool floatsAgree(float a, float b)
{
    return a == b || std::abs(a - b) < matchTolerance;
}

// Kind numbers used throughout: 0 is int, 1 is float, and whatever else is passed falls through to
// bool.
const juce::StringArray& legacyNames(const Loudness& engine, int kind)
{
    const auto& s = engine.getJsonStores();
    return kind == 0 ? s.legacyIntNames : kind == 1 ? s.legacyFloatNames : s.legacyBoolNames;
}

int bankSize(int kind)
{
    return kind == 0   ? PluginParameterState::numInts
           : kind == 1 ? PluginParameterState::numFloats
                       : PluginParameterState::numBools;
}

const char* bankKey(int kind, int index)
{
    return kind == 0   ? PluginParams::getIntKey(index)
           : kind == 1 ? PluginParams::getFloatKey(index)
                       : PluginParams::getBoolKey(index);
}

// Turns an entry's key into a bank index, or -1 when it names no parameter. The key is taken by
// value because a legacy number is replaced by its name before the search. The search is linear
// over the bank and runs once per key.
int resolveKey(const Loudness& engine, int version, juce::String key, int kind)
{
    if (key.containsOnly("0123456789"))
    {
        // Numeric keys have a meaning in version 1 only. This is what makes the old keys that
        // migrateEntry leaves in place harmless once the entry is marked version 2.
        if (version != 1)
            return -1;
        LoudnessGlobals::legacyParameterName(legacyNames(engine, kind), key);
    }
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

// An entry without options, without a version or with a non-finite one counts as version 1.
// Matching resolves the old keys on the fly and leaves the entry as it is, whereas loadPreset
// migrates it.
int matchingVersion(const juce::var& entry)
{
    const auto options = optionsOf(entry);
    if (!options.isObject() || !options.hasProperty("version"))
        return 1;
    return toIntValue(options["version"]).value_or(1);
}

// Writes a value converted to a bank's type, for the in-place migration of legacy entries.
juce::var convertForBank(const juce::var& v, int kind)
{
    if (kind == 0)
        return toIntValue(v).value_or(0);
    if (kind == 1)
        return (double) toFloatValue(v).value_or(0.0f);
    return (bool) v;
}

// Ordered by kind number, since migrateEntry indexes it with the kind.
constexpr const char* bankObjectKeys[3] = {"parametersInt", "parametersFloat", "parametersBool"};

// Legacy entries (no "version", or 1) get a named twin of every numeric key and "version" 2.
void migrateEntry(const Loudness& engine, const juce::var& entry, juce::DynamicObject& options)
{
    for (int kind = 0; kind < 3; ++kind)
    {
        auto* object = entry[bankObjectKeys[kind]].getDynamicObject();
        if (object == nullptr)
            continue;
        // Collected first and written after the loop, because adding properties to the object
        // while iterating over it could invalidate the iteration. When a number and a name resolve
        // to the same parameter, the later property wins.
        std::map<juce::String, juce::var> resolved;
        for (const auto& property : object->getProperties())
        {
            const int index = resolveKey(engine, 1, property.name.toString(), kind);
            if (index >= 0)
                resolved[bankKey(kind, index)] = convertForBank(property.value, kind);
        }
        for (const auto& [key, value] : resolved)
            object->setProperty(key, value);
    }
    // Set after all three banks are done; from here on the numeric keys are ignored and the named
    // twins are read.
    options.setProperty("version", 2);
}

// Ints that no host range bounds are kept inside their choice list.
int clampToChoices(const PluginParams& p, int index, int value)
{
    int lo = 0, hi = 0;
    if (p.getIntRange(index, lo, hi))
        return std::clamp(value, lo, hi);
    // A choice value is an index into the list, so with four choices a stored 9 becomes 3. A
    // parameter with neither range nor choices takes the value unchanged.
    const auto choices = PluginParams::getIntChoices(index).choices;
    return choices.isEmpty() ? value : std::clamp(value, 0, choices.size() - 1);
}

// Resumes the engine on each way out of the scope, exceptions included. A full reset that loads
// the stored default nests two guards, so suspend and resume calls pair up like brackets.
struct SuspendGuard
{
    explicit SuspendGuard(Loudness& e) : engine(e) { engine.suspend(); }
    ~SuspendGuard() { engine.resume(); }
    Loudness& engine;
};

// The engine converts to both LoudnessPresets instantiations, which share their member names;
// going through these helpers states which one is meant.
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

// Used for entries that force their ranges. It differs from the default filter in answering true
// for range parameters even when loadPresetRanges is on.
bool presetParameterFilter(PluginHostParamKind kind, int index)
{
    if (kind == PluginHostParamKind::Float)
        return LoudnessPresets<PresetType::preset>::isFloatParameterSkippedOnLoad(index, false) || isRangeFloat(index);
    if (kind == PluginHostParamKind::Int)
        return isRangeInt(index) || (isVisualInt(index) && !readDisplayFlags().loadPresetVisuals);
    return false;
}

bool readPresetOptions(const juce::var& entry)
{
    const auto options = optionsOf(entry);
    return options.isObject() && (bool) options.getProperty("forceLoadPresetRanges", false);
}

// The first entry of that name wins. Without a match the result is void, which loadPreset returns
// from without changing anything.
juce::var findThemeByName(const Loudness& engine, const juce::String& name)
{
    if (auto* list = engine.getJsonStores().themes["themes"].getArray())
        for (const auto& entry : *list)
            if (entry["name"].toString() == name)
                return entry;
    return {};
}

//==============================================================================
template <PresetType type>
juce::var LoudnessPresets<type>::getEntries() const
{
    const auto& s = owner->getJsonStores();
    return type == PresetType::preset ? s.presets["presets"] : s.themes["themes"];
}

template <PresetType type>
int LoudnessPresets<type>::intIndexForKey(int version, const juce::String& key) const
{
    return resolveKey(*owner, version, key, 0);
}

template <PresetType type>
int LoudnessPresets<type>::floatIndexForKey(int version, const juce::String& key) const
{
    return resolveKey(*owner, version, key, 1);
}

template <PresetType type>
int LoudnessPresets<type>::boolIndexForKey(int version, const juce::String& key) const
{
    return resolveKey(*owner, version, key, 2);
}

// The check on kind matters because the bank helpers would treat an out-of-range kind as bool.
template <PresetType type>
int LoudnessPresets<type>::indexForKey(int version, const juce::String& key, int kind) const
{
    return kind >= 0 && kind <= 2 ? resolveKey(*owner, version, key, kind) : -1;
}

// `force` lifts the rule for ranges but not the one for visuals: an entry that forces its ranges
// still leaves visual parameters alone when loadPresetVisuals is off.
template <PresetType type>
bool LoudnessPresets<type>::isIntParameterSkippedOnLoad(int index, bool force)
{
    const auto flags = readDisplayFlags();
    return (!flags.loadPresetVisuals && isVisualInt(index)) || (!flags.loadPresetRanges && !force && isRangeInt(index));
}

template <PresetType type>
bool LoudnessPresets<type>::isFloatParameterSkippedOnLoad(int index, bool force)
{
    const auto flags = readDisplayFlags();
    return (!flags.loadPresetVisuals && isVisualFloat(index))
           || (!flags.loadPresetRanges && !force && isRangeFloat(index));
}

// Has to run before loadPreset, since it would wipe the loaded values afterwards. A "Full Reset"
// entry is left out because loadPreset does that reset itself.
template <PresetType type>
void LoudnessPresets<type>::resetBeforeLoad(const juce::var& entry)
{
    if (entry.isVoid() || entry["name"].toString() == fullResetPresetName || !readDisplayFlags().resetOnPresetLoad)
        return;
    owner->reset(true, true, false, readPresetOptions(entry) ? &presetParameterFilter : &presetParameterFilterDefault);
}

// Writes the half of an entry's values selected by `latencyPass`. `flag` means something different
// per type: for a theme it limits the load to the colour floats, for a preset it turns on the skip
// rules. Keys that resolve to no parameter are passed over.
template <PresetType type>
void LoudnessPresets<type>::applyPass(const juce::var& entry, bool latencyPass, bool flag, int version,
                                      bool scaleLookahead)
{
    auto& p = *owner;
    constexpr bool isTheme = type == PresetType::theme;
    const bool coloursOnly = isTheme && flag;
    const bool skipRules = !isTheme && flag;

    if (!coloursOnly)
        if (auto* ints = entry["parametersInt"].getDynamicObject())
            for (const auto& property : ints->getProperties())
            {
                const int index = resolveKey(p, version, property.name.toString(), 0);
                if (index < 0 || p.isLatencyParamInt(index) != latencyPass)
                    continue;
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
        // Read after the ints of this pass are set, so that a loudness type stored in the entry
        // already decides the scale and the gain mode below.
        const float lookaheadScale = LoudnessTimeQuantities::windowMs(p, p.getInt(I::loudnessTypeV2), false);
        const int gainMode = p.getInt(I::trueGainModeV2);
        const bool splMode = gainMode == 1 || gainMode == 2;
        const bool gainModeLevel = gainMode == 0 || gainMode == 3;
        for (const auto& property : floats->getProperties())
        {
            const int index = resolveKey(p, version, property.name.toString(), 1);
            if (index < 0 || p.isLatencyParamFloat(index) != latencyPass || index == F::gainReduction
                || index == F::gainChangeWrite)
                continue;
            if (coloursOnly && !isColourFloat(index))
                continue;
            if (skipRules && isFloatParameterSkippedOnLoad(index, forcesLoadPresetRanges))
                continue;
            const auto value = toFloatValue(property.value);
            if (!value)
                continue;
            const float v = *value;
            // Target level and gain are two views of one setting, and the gain mode decides which
            // is written. In modes 0 and 3 a target of 70 with a reference of 83 sets a gain of
            // 13, and a target of 20 would give 63 and is limited to 48. In modes other than 0 to
            // 3 neither key has an effect.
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
                // With a scale of 400, a stored lookahead of 0.5 sets 200; without
                // "scaleLookahead" it sets 0.5.
                p.setFloat(index, scaleLookahead && isLookaheadFloat(index) ? v * lookaheadScale : v, false);
            }
        }
    }

    // Runs after the floats of the same pass. The skip rules do not cover bools, so a preset's
    // bools are applied whatever the display settings are.
    if (!coloursOnly)
        if (auto* bools = entry["parametersBool"].getDynamicObject())
            for (const auto& property : bools->getProperties())
            {
                const int index = resolveKey(p, version, property.name.toString(), 2);
                if (index >= 0 && p.isLatencyParamBool(index) == latencyPass)
                    p.setBool(index, (bool) property.value, false);
            }
}

template <PresetType type>
void LoudnessPresets<type>::loadPreset(const juce::var& entry, bool flag)
{
    // Only an entry object: a JSON array also counts as an "object" to juce::var.
    auto* entryObject = entry.getDynamicObject();
    if (entryObject == nullptr)
        return;
    // Set before the values are applied, so that a following findMatchingPreset can prefer this
    // entry among several that match.
    currentName = entry["name"].toString();
    // applyPass reads this member when it applies the skip rules, so it has to be set before the
    // first pass.
    if constexpr (type == PresetType::preset)
        forcesLoadPresetRanges = readPresetOptions(entry);

    SuspendGuard suspended(*owner);
    if (currentName == fullResetPresetName)
    {
        // Puts back the previous value instead of false, so that an inner full reset does not
        // clear the flag while an outer one is still running.
        const bool wasInFullReset = std::exchange(inFullReset, true);
        const juce::ScopeGuard restore{[&] { inFullReset = wasInFullReset; }};
        // Resets without a filter, then lets the stored default, if there is one, set both the
        // values and the current name.
        owner->reset(true, true, false, nullptr);
        presetsOf(*owner).restoreDefaultName();
    }
    else
    {
        juce::var options = entry["options"];
        if (options.getDynamicObject() == nullptr)
        {
            // The new object is attached to the entry itself, so that the version written by
            // migrateEntry stays with the entry and the next load does not migrate it again.
            options = new juce::DynamicObject();
            entryObject->setProperty("options", options);
        }
        const bool scaleLookahead = (bool) options.getProperty("scaleLookahead", false);
        int version = options.hasProperty("version") ? toIntValue(options["version"]).value_or(1) : 1;
        if (version == 1)
        {
            migrateEntry(*owner, entry, *options.getDynamicObject());
            version = 2;
        }
        // Two rounds because some values depend on others applied later. If "targetSPL" stands
        // before the reference level in the entry, the first round computes the gain from the old
        // reference and the second from the new one. The same holds for latency floats scaled by a
        // loudness type that is set in the other pass.
        for (int round = 0; round < 2; ++round)
        {
            applyPass(entry, true, flag, version, scaleLookahead);
            applyPass(entry, false, flag, version, scaleLookahead);
        }
    }
    // Comes once all values are in place, while the engine is still suspended; the guard resumes
    // it on return.
    owner->notifyListeners();
}

// Expects the parameters to have been reset already: without a usable stored default it sets the
// name and clears the forced ranges, but changes no parameter.
template <PresetType type>
void LoudnessPresets<type>::restoreDefaultName()
{
    auto& stores = owner->getJsonStores();
    const auto stored = stores.defaultPreset;
    // A default named "Full Reset" (only by editing the settings file) would start the full reset
    // again from inside itself: inside a full reset it counts as no default.
    const bool recursive = stored["name"].toString() == fullResetPresetName && presetsOf(*owner).inFullReset;
    if (stored.getDynamicObject() == nullptr || recursive)
    {
        if (recursive)
            juce::Logger::writeToLog("The stored default preset is named \"Full Reset\"; it is not applied again");
        currentName = stores.factoryDefaultPresetName;
        forcesLoadPresetRanges = false;
        return;
    }
    // The default is a preset, so the theme instantiation hands it to the preset side. Passing
    // false applies it in full, without the skip rules.
    if constexpr (type == PresetType::preset)
        loadPreset(stored, false);
    else
        presetsOf(*owner).loadPreset(stored, false);
}

// Compares the keys present in the entry, so one that holds no comparable key matches whatever the
// parameters are. A theme is judged by its colours alone. A compared number that cannot be read
// makes the entry not match.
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
                const int index = resolveKey(p, version, property.name.toString(), 1);
                if (index < 0 || !isColourFloat(index))
                    continue;
                const auto value = toFloatValue(property.value);
                if (!value || !floatsAgree(*value, p.getFloat(index)))
                    return false;
            }
        return true;
    }
    else
    {
        const bool force = readPresetOptions(entry);
        const auto options = optionsOf(entry);
        const bool scaleLookahead = options.isObject() && (bool) options.getProperty("scaleLookahead", false);

        if (auto* ints = entry["parametersInt"].getDynamicObject())
            for (const auto& property : ints->getProperties())
            {
                const int index = resolveKey(p, version, property.name.toString(), 0);
                // Parameters that a load would leave alone must not decide the match, or a preset
                // could fail to match right after being loaded.
                if (index < 0 || isIntParameterSkippedOnLoad(index, force))
                    continue;
                const auto value = toIntValue(property.value);
                if (!value || *value != p.getInt(index))
                    return false;
            }

        if (auto* floats = entry["parametersFloat"].getDynamicObject())
        {
            const int gainMode = p.getInt(I::trueGainModeV2);
            const bool splMode = gainMode == 1 || gainMode == 2;
            const bool gainModeLevel = gainMode == 0 || gainMode == 3;
            const float gMin = p.getFloat(F::trueGainMin), gain = p.getFloat(F::trueGainV3);
            // The gain as limited by its minimum and maximum: with limits -10 and 10, a gain of 14
            // counts as 10. Written without std::clamp, which is undefined when the minimum
            // exceeds the maximum.
            float g = gMin > gain ? gMin : std::min(p.getFloat(F::trueGainMax), gain);
            if (std::abs(g) < matchTolerance)
                g = 0.0f;
            for (const auto& property : floats->getProperties())
            {
                const int index = resolveKey(p, version, property.name.toString(), 1);
                if (index < 0 || index == F::gainReduction || index == F::gainChangeWrite
                    || isFloatParameterSkippedOnLoad(index, force))
                    continue;
                const auto value = toFloatValue(property.value);
                if (!value)
                    return false;
                float current = 0.0f, wanted = *value;
                // Undoes the conversion made in applyPass. In modes 0 and 3 with a reference of
                // 83, a stored target of 70 was loaded as a gain of 13, and 83 - 13 gives 70
                // again. If the maximum gain is 10, the result is 73 and the entry does not match.
                if (index == F::targetSPL || index == F::trueGainV3)
                {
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
                    if (scaleLookahead && isLookaheadFloat(index))
                        wanted *= lookaheadScale;
                }
                if (!floatsAgree(wanted, current))
                    return false;
            }
        }

        if (auto* bools = entry["parametersBool"].getDynamicObject())
            for (const auto& property : bools->getProperties())
            {
                const int index = resolveKey(p, version, property.name.toString(), 2);
                if (index >= 0 && (bool) property.value != p.getBool(index))
                    return false;
            }
        return true;
    }
}

// Returns the position counted from 1, or 0 for no match. An entry with the current name wins;
// otherwise a match counts only when it is the sole one. A single match at index 5 returns 6,
// while matches at 2 and 5, neither with the current name, return 0.
template <PresetType type>
int LoudnessPresets<type>::findMatchingPreset()
{
    const float lookaheadScale = LoudnessTimeQuantities::windowMs(*owner, owner->getInt(I::loudnessTypeV2), false);
    int matches = 0, onlyMatch = -1, namedMatch = -1;
    // The var returned by getEntries is gone after this line, but the array it shares is kept
    // alive by the engine's store, so the pointer stays valid as long as the loop does not replace
    // the list.
    if (auto* list = getEntries().getArray())
        for (int i = 0; i < list->size(); ++i)
        {
            const auto& entry = list->getReference(i);
            if (entry.getDynamicObject() == nullptr || entry["name"].toString() == fullResetPresetName
                || !entryMatches(entry, lookaheadScale))
                continue;
            ++matches;
            onlyMatch = i;
            if (entry["name"].toString() == currentName)
                namedMatch = i;
        }
    const int result = namedMatch >= 0 ? namedMatch : matches == 1 ? onlyMatch : -1;
    // Without a match the stored index is 0, so the host sees the first program as current.
    currentIndex.store(std::max(result, 0));
    return result + 1;
}

// The member templates are defined in this source file, so both instantiations have to be
// generated here for other sources to link against them.
template class LoudnessPresets<PresetType::preset>;
template class LoudnessPresets<PresetType::theme>;

//==============================================================================
namespace LoudnessPrograms
{
namespace
{
// The array belongs to the engine's store: the pointer must not be kept beyond a change of the
// list, and it is null when the store holds no list.
juce::Array<juce::var>* presetList(const Loudness& engine)
{
    return engine.getJsonStores().presets["presets"].getArray();
}
} // namespace

int getNumPrograms(const Loudness& engine)
{
    const auto* list = presetList(engine);
    return list != nullptr ? list->size() : 0;
}

juce::String getProgramName(const Loudness& engine, int index)
{
    const auto* list = presetList(engine);
    return list != nullptr && juce::isPositiveAndBelow(index, list->size()) ? (*list)[index]["name"].toString()
                                                                            : juce::String();
}

// Changes the entry object held by the store, so the new name shows wherever that entry is shared.
// An index out of range or an entry that is no object is ignored.
void changeProgramName(Loudness& engine, int index, const juce::String& newName)
{
    auto* list = presetList(engine);
    if (list != nullptr && juce::isPositiveAndBelow(index, list->size()))
        if (auto* object = list->getReference(index).getDynamicObject())
            object->setProperty("name", newName);
}

// The order matters: the reset clears the way, the theme sets its colours, and the preset comes
// last so that its own values win over the theme's. Returns false only for an index outside the
// list; an entry that is no object still gives true.
bool setCurrentProgram(Loudness& engine, int index)
{
    const auto* list = presetList(engine);
    if (list == nullptr || !juce::isPositiveAndBelow(index, list->size()))
        return false;
    // A copy of the var holds a reference to the entry object, which keeps it alive even if the
    // list changes during the load.
    const juce::var entry = (*list)[index];
    auto& presets = presetsOf(engine);
    presets.resetBeforeLoad(entry);
    if (readDisplayFlags().loadPresetVisuals)
        themesOf(engine).loadPreset(findThemeByName(engine, entry["themeNameHint"].toString()), true);
    presets.loadPreset(entry, true);
    // Updates the index that getCurrentProgram reports, before the listeners are told to rebuild.
    presets.findMatchingPreset();
    engine.callListeners([](LoudnessListener& l) { l.rebuildRequested(); });
    return true;
}

// Reports the result of the last findMatchingPreset and does no comparison itself, so parameter
// edits made since then do not show.
int getCurrentProgram(const Loudness& engine)
{
    return presetsOf(engine).getCurrentIndex();
}
} // namespace LoudnessPrograms
