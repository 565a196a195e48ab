#pragma once

#include "qel_common/params/PluginParamIndices.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

// The property names of the parameters in a state tree: the key itself at the root, the key
// behind a bank prefix ("f_", "i_", "b_") in an A/B slot node. Built once; Identifiers compare
// by pointer, so the per-save lookups cost no string work.
struct LoudnessStateKeys
{
    std::array<juce::Identifier, PluginParamFloat::Count> floats;
    std::array<juce::Identifier, PluginParamInt::Count> ints;
    std::array<juce::Identifier, PluginParamBool::Count> bools;
    std::array<juce::Identifier, PluginParamFloat::Count> slotFloats;
    std::array<juce::Identifier, PluginParamInt::Count> slotInts;
    std::array<juce::Identifier, PluginParamBool::Count> slotBools;
};

const LoudnessStateKeys& loudnessStateKeys();

// Readers of a state value that came from outside (every property of a restored chunk is text).
// The text must be a whole finite number (PluginStateValues); anything else, and a void value,
// gives no result, and the caller keeps what it had.

// The number in single precision; a number beyond the float range gives no result.
std::optional<float> readStateFloat(const juce::var& value);
// The number in single precision, truncated toward zero ("2.7" is 2, "-1.5" is -1), limited
// to the int range.
std::optional<int> readStateTruncatedInt(const juce::var& value);
// A number is true above 0.5 ("0.5" false, "0.6" true); the texts "true" and "false" are
// taken as they read.
std::optional<bool> readStateFlag(const juce::var& value);

inline float readStateFloatOr(const juce::var& value, float fallback)
{
    return readStateFloat(value).value_or(fallback);
}

inline int readStateIntOr(const juce::var& value, int fallback)
{
    return readStateTruncatedInt(value).value_or(fallback);
}

inline bool readStateBoolOr(const juce::var& value, bool fallback)
{
    return readStateFlag(value).value_or(fallback);
}
