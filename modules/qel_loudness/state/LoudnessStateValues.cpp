/*
 * Builds the property names of the parameters once and turns state values into floats, ints and
 * bools. The int and bool readers both go through readStateFloat, so they share its rules about
 * which numbers count.
 */
#include "qel_loudness/state/LoudnessStateValues.h"

#include "qel_common/params/PluginParams.h"
#include "qel_common/state/PluginStateValues.h"

#include <cmath>
#include <limits>

namespace
{
template <size_t count>
void fillKeys(std::array<juce::Identifier, count>& keys, std::array<juce::Identifier, count>& slotKeys,
              const char* (*keyOf)(int), const char* prefix)
{
    // The array position is the parameter index, so both names of a parameter are found by that
    // index.
    for (size_t i = 0; i < count; ++i)
    {
        const auto key = juce::String(keyOf(static_cast<int>(i)));
        keys[i] = juce::Identifier(key);
        slotKeys[i] = juce::Identifier(prefix + key);
    }
}

LoudnessStateKeys makeKeys()
{
    LoudnessStateKeys keys;
    fillKeys(keys.floats, keys.slotFloats, &PluginParams::getFloatKey, "f_");
    fillKeys(keys.ints, keys.slotInts, &PluginParams::getIntKey, "i_");
    fillKeys(keys.bools, keys.slotBools, &PluginParams::getBoolKey, "b_");
    return keys;
}
} // namespace

const LoudnessStateKeys& loudnessStateKeys()
{
    // Built on the first call; the language makes this initialisation happen once even when
    // threads race for it.
    static const LoudnessStateKeys keys = makeKeys();
    return keys;
}

std::optional<float> readStateFloat(const juce::var& value)
{
    double number = 0.0;
    if (!readStateDouble(value, number))
        return std::nullopt;
    const auto single = static_cast<float>(number);
    // A number such as 1e300 is finite as a double but not as a float.
    if (!std::isfinite(single))
        return std::nullopt;
    return single;
}

std::optional<int> readStateTruncatedInt(const juce::var& value)
{
    const auto single = readStateFloat(value);
    if (!single)
        return std::nullopt;
    // The detour through single precision shows in large numbers: 16777217 is read as 16777216.
    const double truncated = std::trunc(static_cast<double>(*single));
    // Limiting before the cast keeps it defined: 3000000000 gives 2147483647.
    return static_cast<int>(juce::jlimit(static_cast<double>(std::numeric_limits<int>::min()),
                                         static_cast<double>(std::numeric_limits<int>::max()), truncated));
}

std::optional<bool> readStateFlag(const juce::var& value)
{
    if (value.isBool())
        return static_cast<bool>(value);
    if (const auto single = readStateFloat(value))
        return *single > 0.5f;
    // Reached only by text that is no number.
    if (value.isString())
    {
        const auto text = value.toString();
        if (text.equalsIgnoreCase("true"))
            return true;
        if (text.equalsIgnoreCase("false"))
            return false;
    }
    return std::nullopt;
}
