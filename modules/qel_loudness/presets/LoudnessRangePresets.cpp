/*
 * Turns entries of the global JSON preset lists into parameter values, and finds which entry the
 * current values correspond to. Both directions meet in the owner's parameter store: applying
 * writes levels, automatic modes or a sound pressure level there, and the search reads the same
 * parameters back. The manualRange flag is state shared by both, because the store values alone do
 * not tell a manual display range from a preset one. Entry positions are zero-based when read from
 * a list, but search results are one-based, with 0 for no match.
 */
#include "qel_loudness/presets/LoudnessRangePresets.h"

#include "qel_common/base/PluginJsonText.h"
#include "qel_loudness/params/LoudnessParams.h"
#include "qel_loudness/settings/LoudnessGlobals.h"
#include "qel_loudness/settings/LoudnessJsonSettings.h"
#include "qel_loudness/settings/LoudnessStoreOwner.h"

#include <cmath>

// Range presets: small entries of the global settings that set one group of range parameters, by
// kind (RangePresetKinds). [message thread]

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

constexpr double defaultSpl = 83.0;
// An entry without a target level writes exactly these two limits, and the search recognises it by
// the same values, so both sides must keep using the constants.
constexpr float fullRangeLow = -160.0f;
constexpr float fullRangeHigh = 40.0f;

double splOf(const juce::var& entry)
{
    // A missing "spl" gives 83, and so does one of another type: the text "90" is not converted.
    const auto v = entry.getProperty("spl", defaultSpl);
    const double d = v.isDouble() || v.isInt() || v.isInt64() ? (double) v : defaultSpl;
    return std::isfinite(d) ? d : defaultSpl;
}

double numberOr(const juce::var& entry, const char* key, double fallback)
{
    // Unlike splOf, this converts whatever type is stored, so a non-numeric text reads as 0 and
    // not as the fallback. The fallback serves a missing key or a non-finite number.
    const auto v = entry.getProperty(key, fallback);
    const double d = (double) v;
    return std::isfinite(d) ? d : fallback;
}

// The (low, high) float pair a source or target kind works on: dBFS for peak types, else LUFS.
std::pair<int, int> rangePair(const PluginParams& p, int kind)
{
    // The pair follows the loudness type set at the moment of the call, so after a switch between
    // peak and other types the same kind reads and writes different parameters.
    const bool peak = PluginParams::isPeakType(p.getInt(I::loudnessTypeV2));
    if (kind == RangePresetKinds::source)
        return peak ? std::pair{(int) F::sourceMinDBFS, (int) F::sourceMaxDBFS}
                    : std::pair{(int) F::sourceMinLUFS, (int) F::sourceMaxLUFS};
    return peak ? std::pair{(int) F::targetMinDBFS, (int) F::targetMaxDBFS}
                : std::pair{(int) F::targetMinLUFS, (int) F::targetMaxLUFS};
}

bool agrees(double a, double b)
{
    // The tolerance absorbs the float rounding of stored values: 83.0 agrees with 83.005 but not
    // with 83.02. NaN agrees with nothing.
    return a == b || std::abs(a - b) < 0.01;
}
} // namespace

std::vector<LoudnessSplPreset> parseSplPresets(const juce::String& text)
{
    std::vector<LoudnessSplPreset> out;
    juce::var parsed;
    if (parseJsonWithinLimits(text, maxJsonSettingDepth, parsed).failed())
        return out;
    // Valid JSON whose "spl" is absent or not an array also ends with an empty list.
    if (auto* list = parsed["spl"].getArray())
        for (const auto& element : *list)
        {
            LoudnessSplPreset preset{element["name"].toString(), splOf(element)};
            if (preset.name.isNotEmpty())
                out.push_back(preset);
        }
    return out;
}

// A kind is checked against numRangeKinds and then used as an index into rangeSlots and
// rangePresetIndices, so a new kind needs both counts raised together.
static_assert(RangePresetKinds::count == LoudnessGlobals::numRangeKinds);

// Gives a void var for a bad kind, a bad index or a slot without an array; applyRangePreset
// ignores such an entry, so a stale index changes nothing.
juce::var LoudnessGlobals::rangePresetEntry(int kind, int index) const
{
    if (!juce::isPositiveAndBelow(kind, numRangeKinds))
        return {};
    const auto& slot = rangeSlots[(size_t) kind];
    const auto* list = slot.value[slot.key].getArray();
    return list != nullptr && juce::isPositiveAndBelow(index, list->size()) ? (*list)[index] : juce::var();
}

int LoudnessGlobals::rangePresetCount(int kind) const
{
    if (!juce::isPositiveAndBelow(kind, numRangeKinds))
        return 0;
    const auto& slot = rangeSlots[(size_t) kind];
    const auto* list = slot.value[slot.key].getArray();
    return list != nullptr ? list->size() : 0;
}

void LoudnessGlobals::applyRangePreset(const juce::var& entry, int kind)
{
    if (entry.isVoid() || owner == nullptr)
        return;
    auto& target = owner->getParameterStore();

    if (kind == RangePresetKinds::visual)
    {
        // The presence of the key decides here, whatever its value.
        if (entry.hasProperty("autoGlobal"))
        {
            target.setRangeAuto(true);
            target.setRangePerPanel(false);
            manualRange = false;
            return;
        }
        if (entry.hasProperty("autoPerPanel"))
        {
            target.setRangeAuto(true);
            target.setRangePerPanel(true);
            manualRange = false;
            return;
        }
        // Manual and fixed-range entries both leave the automatic modes. A manual entry stops
        // there and keeps the current limits, while a fixed one goes on to write its own below.
        target.setRangeAuto(false);
        target.setRangePerPanel(false);
        if (entry.hasProperty("manual"))
        {
            manualRange = true;
            return;
        }
        manualRange = false;
    }

    if (RangePresetKinds::isSpl(kind))
    {
        target.setFloat(kind == RangePresetKinds::referenceSpl ? F::referenceSPL : F::targetSPL, (float) splOf(entry),
                        false);
        return;
    }

    if (entry.hasProperty("sourceMaxPercentile"))
    {
        owner->setSourcePercentileRange(LOUDNESS_TYPE_CURRENT, numberOr(entry, "sourceMinPercentile", 0.0),
                                        numberOr(entry, "sourceMaxPercentile", 1.0));
        return;
    }

    float low = fullRangeLow, high = fullRangeHigh;
    if (entry.hasProperty("targetLUFS"))
    {
        // "rangeLUFS" is the half width: -17 with 4.5 gives -21.5 to -12.5.
        const double t = numberOr(entry, "targetLUFS", -17.0), r = numberOr(entry, "rangeLUFS", 4.5);
        low = (float) (t - r);
        high = (float) (t + r);
    }
    int lowIndex = -1, highIndex = -1;
    if (kind == RangePresetKinds::source || kind == RangePresetKinds::target)
        std::tie(lowIndex, highIndex) = rangePair(target, kind);
    else if (kind == RangePresetKinds::visual)
        std::tie(lowIndex, highIndex) = std::pair{(int) F::loudnessMin, (int) F::loudnessMax};
    // A kind outside source, target and visual leaves the index at -1, and nothing is written.
    if (lowIndex < 0)
        return;
    target.setFloat(lowIndex, low, false);
    target.setFloat(highIndex, high, false);
}

// The first matching entry wins and its one-based position is also kept in rangePresetIndices. An
// invalid kind or a missing owner returns 0 without touching the kept index.
int LoudnessGlobals::findRangePresetIndex(int kind)
{
    if (!juce::isPositiveAndBelow(kind, numRangeKinds) || owner == nullptr)
        return 0;
    const auto& source = owner->getParameterStore();
    int found = 0;
    const int count = rangePresetCount(kind);

    if (RangePresetKinds::isSpl(kind))
    {
        const double current = source.getFloat(kind == RangePresetKinds::referenceSpl ? F::referenceSPL : F::targetSPL);
        for (int i = 0; i < count && found == 0; ++i)
            if (agrees(splOf(rangePresetEntry(kind, i)), current))
                found = i + 1;
        rangePresetIndices[(size_t) kind] = found;
        return found;
    }

    float low = 0.0f, high = 0.0f;
    bool autoAll = false, autoPanel = false;
    if (kind == RangePresetKinds::source || kind == RangePresetKinds::target)
    {
        const auto [lo, hi] = rangePair(source, kind);
        low = source.getFloat(lo);
        high = source.getFloat(hi);
    }
    else
    {
        low = source.getFloat(F::loudnessMin);
        high = source.getFloat(F::loudnessMax);
        const bool rangeAuto = source.getBool(B::rangeAuto), perPanel = source.getBool(B::rangePerPanel);
        // Both mode flags stay false for source and target.
        autoAll = rangeAuto && !perPanel;
        autoPanel = rangeAuto && perPanel;
    }
    const bool notFull = !(low == fullRangeLow && high == fullRangeHigh);
    const int type = source.getInt(I::loudnessTypeV2);

    for (int i = 0; i < count && found == 0; ++i)
    {
        const auto entry = rangePresetEntry(kind, i);
        const bool autoGlobal = entry.getProperty("autoGlobal", false);
        const bool autoPerPanel = entry.getProperty("autoPerPanel", false);
        const bool manual = entry.getProperty("manual", false);
        bool match = false;
        if (autoPanel)
            match = autoPerPanel;
        else if (autoAll)
            match = autoGlobal;
        else if (manualRange)
            match = manual;
        else if (entry.hasProperty("sourceMaxPercentile"))
        {
            // Percentile entries are never compared with a level range: the percentiles are
            // turned into levels only while the timeline runs. For a linked type or an engine
            // with inputs the history would have to be read under historyMutex; the entry is
            // counted as no match there too, and the lock is released on every path.
            const bool perChannelWithoutInputs = !PluginParams::isChannelLinked(type)
                                                 && owner->getPreparedInputCount() == 0;
            if (!perChannelWithoutInputs)
                owner->waitForHistoryPass();
            match = false;
        }
        else if (entry.hasProperty("targetLUFS"))
            match = agrees(numberOr(entry, "targetLUFS", -17.0), ((double) low + (double) high) / 2.0);
        else if (!autoGlobal && !autoPerPanel)
        {
            // Reached only while manualRange is false and no earlier entry matched, so list order
            // matters. Setting the flag makes the search change state: the next one looks for the
            // manual entry directly instead of comparing levels.
            if (manual)
            {
                match = true;
                manualRange = true;
            }
            else
                match = !notFull;
        }
        if (match)
            found = i + 1;
    }
    rangePresetIndices[(size_t) kind] = found;
    return found;
}
