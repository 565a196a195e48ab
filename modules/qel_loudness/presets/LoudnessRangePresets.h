#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The range-preset lists by kind; reference and target level share the "spl" list.
namespace RangePresetKinds
{
enum Value : int
{
    source = 0,
    target = 1,
    visual = 2, // the display range and its automatic modes
    referenceSpl = 3,
    targetSpl = 4
};
inline constexpr int count = 5;

constexpr bool isSpl(int kind) noexcept
{
    return kind == referenceSpl || kind == targetSpl;
}
} // namespace RangePresetKinds

// One reference/target sound-pressure-level preset of the "spl" list.
struct LoudnessSplPreset
{
    juce::String name;
    double spl = 83.0;
};

// The "spl" array of a range-list text; a text that does not parse gives an empty list, entries
// without a name are left out, a missing or non-finite "spl" reads as 83.
std::vector<LoudnessSplPreset> parseSplPresets(const juce::String& text);
