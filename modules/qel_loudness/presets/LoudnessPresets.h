#pragma once

#include "qel_common/params/PluginParamIndices.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

class Loudness;

// The two catalogues an engine carries: parameter presets and colour themes.
enum class PresetType : int
{
    preset = 0,
    theme = 1
};

// The reserved name of the first factory preset: applying it resets every parameter.
inline constexpr const char* fullResetPresetName = "Full Reset";

// One catalogue of the engine (presets or themes); the lists themselves live in the global JSON
// store ("presets" / "themes"). Holds which entry matches the current parameters and what was
// applied last.
//
// [message thread, or the host's thread for a program change] Entries are shared juce::var
// objects, published in the global store and read there on any thread, so none is changed in
// place (LoudnessGlobals::lockPresetList): a legacy entry is applied in its migrated form, a copy,
// which then takes the entry's place wherever the store holds it, so the list holds the migrated
// form and saves it. The current name is read by the editor's matching on the message thread
// while a host's program change sets it on its own thread: it has a lock of its own.
template <PresetType type>
class LoudnessPresets
{
public:
    LoudnessPresets(Loudness* owningEngine, const juce::String& name, int index)
        : owner(owningEngine), currentName(name), currentIndex(index)
    {}
    virtual ~LoudnessPresets() = default;

    int getCurrentIndex() const { return currentIndex.load(std::memory_order_relaxed); }
    juce::String getCurrentName() const;
    bool getForcesLoadPresetRanges() const { return forcesLoadPresetRanges; }
    // The state tree's reader restores both ("presetMatchHint", "loadedPresetForcesLoadPresetRanges").
    void setCurrentName(const juce::String& name);
    void setForcesLoadPresetRanges(bool force) { forcesLoadPresetRanges = force; }

    // The list of this catalogue in the global store (an array var, or void when none), as
    // published: shared, never to be changed in place.
    juce::var getEntries() const;

    // Bank index an entry key names (version 1 also reads legacy numeric keys), or -1.
    int intIndexForKey(int version, const juce::String& key) const;
    int floatIndexForKey(int version, const juce::String& key) const;
    int boolIndexForKey(int version, const juce::String& key) const;
    int indexForKey(int version, const juce::String& key, int kind) const; // kind 0 int, 1 float, 2 bool

    // True when a preset load leaves the parameter alone under the display settings.
    static bool isIntParameterSkippedOnLoad(int index, bool force);
    static bool isFloatParameterSkippedOnLoad(int index, bool force);

    // While "resetOnPresetLoad" is on, resets what the settings allow before an entry (not
    // "Full Reset") is applied.
    void resetBeforeLoad(const juce::var& entry);

    // Applies one entry with the engine suspended; the store's listeners hear paramsReset once.
    // Presets: flag = apply the skip rules. Themes: flag = colours only.
    void loadPreset(const juce::var& entry, bool flag);

    // Applies the stored default preset, or takes the factory default name when none is stored.
    void restoreDefaultName();

    // Stores the 0-based index of the matching entry (0 when none) and returns it 1-based (0 none).
    int findMatchingPreset();

protected:
    Loudness* const owner;
    mutable std::mutex nameMutex;        // guards currentName
    juce::String currentName;            // "name" of the entry applied last; empty at start
    std::atomic<int> currentIndex{0};    // matching entry (0 also when none matches); the host's program
    bool forcesLoadPresetRanges = false; // the last preset's "forceLoadPresetRanges" option

private:
    template <PresetType>
    friend class LoudnessPresets;

    void applyPass(const juce::var& entry, bool latencyPass, bool flag, int version, bool scaleLookahead);
    bool entryMatches(const juce::var& entry, float lookaheadScale) const;

    // Raised while "Full Reset" runs: a stored default that is itself named "Full Reset" must not
    // start the full reset again (it would recurse without end).
    bool inFullReset = false;
};

// The reset filters handed to the engine's reset before a preset load; true keeps the value.
bool presetParameterFilterDefault(PluginHostParamKind kind, int index);
bool presetParameterFilter(PluginHostParamKind kind, int index);

// "forceLoadPresetRanges" of the entry's "options" (false when missing or not an object).
bool readPresetOptions(const juce::var& entry);

// The first entry of the engine's "themes" / "presets" list with this name, as published (shared,
// never to be changed in place); void when none. [any thread]
juce::var findThemeByName(const Loudness& engine, const juce::String& name);
juce::var findPresetByName(const Loudness& engine, const juce::String& name);

// The host's program interface over the engine's "presets" list, and the one road of every preset
// recall. Indices outside the list apply nothing (setCurrentProgram returns false) and name nothing.
// [any thread but the audio thread] A rename publishes a renamed copy of the entry in its place.
namespace LoudnessPrograms
{
int getNumPrograms(const Loudness& engine);
juce::String getProgramName(const Loudness& engine, int index);
void changeProgramName(Loudness& engine, int index, const juce::String& newName);
// The entry of a program; void outside the list.
juce::var getProgram(const Loudness& engine, int index);
// Recalls a preset entry. Every recall ends here, whichever control or host call starts it (the
// preset box, and through it the browser and the manager's Load; the host's program change):
// resetBeforeLoad, the theme named by the entry's "themeNameHint" (colours only) while
// "loadPresetVisuals" is on, the entry itself with the skip rules, the match (the host then reads
// the recalled program as the current one), and a rebuild request to every engine listener. An
// entry that is no object changes nothing and tells nobody: false then.
// [message thread, or the host's thread] The processor holds its engine mutex around it.
bool recallPreset(Loudness& engine, const juce::var& entry);
// recallPreset of the entry at index.
bool setCurrentProgram(Loudness& engine, int index);
int getCurrentProgram(const Loudness& engine);
} // namespace LoudnessPrograms
