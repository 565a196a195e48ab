#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// One reference/target sound-pressure-level preset of the "spl" list.
struct LoudnessSplPreset
{
    juce::String name;
    double spl = 83.0;
};

// The "spl" array of a range-list text; a text that does not parse gives an empty list, entries
// without a name are left out, a missing or non-finite "spl" reads as 83.
std::vector<LoudnessSplPreset> parseSplPresets(const juce::String& text);
