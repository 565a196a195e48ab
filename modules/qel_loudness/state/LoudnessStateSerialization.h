#pragma once

#include "qel_loudness/engine/LoudnessInterfaces.h"

#include <juce_data_structures/juce_data_structures.h>

class Loudness;
class PluginAudioParameterState;

// What both serializer forms share; no fields, no virtual operations.
class LoudnessStateSerializationCommon
{};

// Moves the parameters between the engine's store and a state tree: one property per parameter
// key, floats as double, ints as int, bools as bool. Built on the stack for one save or restore
// step and bound to an engine; a null engine makes every operation a no-op.
//
// A parameter takes part only when it is available: with no processor attached to the engine
// every index of the banks is; with one attached, exactly those that the processor's host bridge
// registered. Floats 101 "gainReduction" and 196 "gainChangeWrite" are readouts: never written,
// always read back as 0.0.
//
// [message thread] The caller holds the processor's engine mutex while the tree is the
// processor's state tree.
template <bool serializerVariant>
class LoudnessStateSerializationBase : public LoudnessInterfaces<true, false, false, serializerVariant>,
                                       public LoudnessStateSerializationCommon
{
public:
    // Binds the engine, its look-and-feel manager and the processor it is attached to (if any).
    explicit LoudnessStateSerializationBase(Loudness* engine);
    ~LoudnessStateSerializationBase() override = default;

    bool hasFloatParameter(int index) const;
    bool hasIntParameter(int index) const;
    bool hasBoolParameter(int index) const;

    // Writes every available parameter into the tree. Mode 1 with a processor attached takes the
    // values from the host parameter objects, any other case from the store. With a listener the
    // tree does not tell that listener (the host bridge must not hear its own writes back).
    void writeParameters(juce::ValueTree& tree, int mode, juce::ValueTree::Listener* excludedListener,
                         juce::UndoManager* undoManager) const;

    // Applies the tree to the store in two passes (latency-flagged parameters first), then brings
    // a tree of an older version to the current parameter set (legacy keys, value codings and
    // parameters that older versions did not save). A missing property, or one whose text is no
    // number, keeps the current value. noUndo goes to every store call.
    void readParameters(const juce::ValueTree& tree, bool noUndo) const;

    // A new tree of type "LoudnessParameterState" holding the parameters (no listener, no undo).
    juce::ValueTree createState(int mode) const;

private:
    void readPass(const juce::ValueTree& tree, bool noUndo, bool latencyPass) const;
    void migrateLegacyKeys(const juce::ValueTree& tree, bool noUndo) const;
    const PluginAudioParameterState* getHostBridge() const;
};

// The keys of earlier versions that the migration reads and no parameter carries any more
// ("loudnessType", "bucketCount", ...).
const juce::StringArray& loudnessLegacyStateKeys();

extern template class LoudnessStateSerializationBase<false>;
extern template class LoudnessStateSerializationBase<true>;

// The hints a state keeps about the last preset and the channel arrangement: "presetMatchHint",
// "loadedPresetForcesLoadPresetRanges" and, only while there is one, "channelArrangementOverride"
// (JSON text). Written without undo and without telling the excluded listener. [message thread]
void writePresetStateHints(juce::ValueTree& tree, Loudness& engine, juce::ValueTree::Listener* excludedListener);

// Reads the hints back, clears or replaces the arrangement override, and takes over the
// settings that older versions kept in the tree: "gainCorrection" (before "enableGainCorrection"
// existed), "loadPresetVisuals" and "loadPresetRanges" (now global display settings; both are
// removed from the tree). [message thread]
void readPresetStateHints(juce::ValueTree& tree, Loudness& engine);
