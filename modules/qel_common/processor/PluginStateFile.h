#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Processor state files: exactly the bytes of the processor's getStateInformation (for this
// product JUCE's binary XML of the state tree), the same bytes the standalone window's
// "Save current state..." writes. Used by the standalone command line and the built-in
// processor-state tests. Every operation returns success or a failure carrying one message
// (without a line end; the command line adds it). [message thread]
namespace PluginStateFile
{
// Upper bound of a state file that is read; a bigger file is refused before anything is
// allocated for it ("Failed to read state file: ").
inline constexpr juce::int64 maxStateFileBytes = 64 * 1024 * 1024;

// "State file does not exist: <path>" for a missing file or a folder, "Failed to read state
// file: <path>" when it is not a regular file, too big or unreadable, "State file is empty:
// <path>" when it holds no bytes; else success with the bytes.
[[nodiscard]] juce::Result readStateFile(const juce::File& file, juce::MemoryBlock& bytes);

// "Refusing to write an empty state file: <path>" for no bytes, "State file directory does not
// exist: <parent path>" when the parent folder is missing (it is not created), "Failed to write
// state file: <path>: <reason>" when not every byte reached the disk or the rename fails. The bytes
// go to a temporary file beside the target that is renamed over it (writeFileDurably), so a failed
// write leaves the old file as it was.
[[nodiscard]] juce::Result writeStateFile(const juce::File& file, const juce::MemoryBlock& bytes);

// Hands state bytes to the processor's setStateInformation; a processor of this framework
// (PluginAudioProcessor) answers through restoreStateInformation, and a state it refuses fails
// with its reason (the processor keeps the state it had).
[[nodiscard]] juce::Result applyProcessorState(juce::AudioProcessor& processor, const juce::MemoryBlock& bytes);

// readStateFile, then the bytes go to the processor's setStateInformation; a processor of this
// framework (PluginAudioProcessor) answers through restoreStateInformation, and a state it refuses
// fails with "State file could not be loaded: <path>: <reason>" (the processor and the file are
// left as they were).
[[nodiscard]] juce::Result loadProcessorState(juce::AudioProcessor& processor, const juce::File& file);

// The processor's getStateInformation bytes stored with writeStateFile.
[[nodiscard]] juce::Result saveProcessorState(juce::AudioProcessor& processor, const juce::File& file);
} // namespace PluginStateFile
