#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

class Loudness;

// The two catalogues an engine carries: parameter presets and colour themes.
enum class PresetType : int
{
    preset = 0,
    theme = 1
};

// One catalogue of the engine (presets or themes); the lists themselves live in the global JSON
// store. Holds which entry matches the current parameters and what was applied last.
template <PresetType type>
class LoudnessPresets
{
public:
    LoudnessPresets(Loudness* owningEngine, const juce::String& name, int index)
        : owner(owningEngine), currentName(name), currentIndex(index)
    {
    }
    virtual ~LoudnessPresets() = default;

    int getCurrentIndex() const { return currentIndex.load(std::memory_order_relaxed); }
    const juce::String& getCurrentName() const { return currentName; }
    bool getForcesLoadPresetRanges() const { return forcesLoadPresetRanges; }

protected:
    Loudness* const owner;
    juce::String currentName;          // "name" of the entry applied last; empty at start
    std::atomic<int> currentIndex{0};  // matching entry (0 also when none matches); the host's program
    bool forcesLoadPresetRanges = false; // the last preset's "forceLoadPresetRanges" option
};
