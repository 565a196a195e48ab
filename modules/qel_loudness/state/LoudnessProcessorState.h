#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

class Loudness;
class LoudnessStateSlots;
class PluginAudioParameterState;
class PluginEditorState;

// What the processor's state save and restore work on, handed over by the processor.
struct LoudnessProcessorStateParts
{
    Loudness& engine;
    PluginAudioParameterState& bridge; // owns the state tree and its undo manager
    PluginEditorState& editorState;
    LoudnessStateSlots& slots;
    // Restore step: every store value into its registered host parameter object.
    std::function<void()> pushParametersToHost;
    // Restore step: the engine re-prepared for its current channel counts at the processor's
    // current rate, forced.
    std::function<void()> reprepare;
    // Restore step, once the chunk checked out and before anything is applied: a loaded file's
    // session ends (the file closes and the engine returns to the host's format), so the restored
    // parameters are the host's and nothing the file saved is written over them later.
    std::function<void()> endFileSession;
};

// The host chunk of the processor's state: its state tree as XML (memory blocks as "base64:"
// followed by juce::MemoryBlock::toBase64Encoding) wrapped by juce::AudioProcessor::copyXmlToBinary.
// An unchanged processor saves the same bytes every time.
//
// Save order: parameters (from the host objects), editor size, the "Snapshots" child (only when
// it holds a measurement), the A/B slots, the preset hints.
// [message thread, or the host's thread] The caller holds the bridge's state lock, then the
// processor's engine mutex.
void saveLoudnessProcessorState(const LoudnessProcessorStateParts& parts, juce::MemoryBlock& destination);

// Restores a chunk written by saveLoudnessProcessorState (or by an older version, whose keys are
// migrated). The chunk is outside input: it is unwrapped and checked whole before anything
// changes, and a chunk that is truncated, oversized, not the toolkit's binary XML, not one whole
// document, of another root tag, or that would not be applied whole (checkLoudnessStateTree: a
// value that does not read, a damaged name, an element or snapshot that does not read) is
// rejected with the processor exactly as it was (false, and the reason in `error` when given).
//
// Restore order: the end of a loaded file's session, the A/B slots, the preset hints, the
// parameters (with migration), the host
// parameter objects, the editor size, the listeners' refresh, the engine's re-preparation, the
// snapshots, the parameters written back into the tree; the undo history ends empty.
// [message thread, or the host's thread] The caller holds the bridge's state lock, then the
// processor's engine mutex.
[[nodiscard]] bool restoreLoudnessProcessorState(const LoudnessProcessorStateParts& parts, const void* data,
                                                 int sizeInBytes, juce::String* error = nullptr);
