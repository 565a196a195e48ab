#pragma once

#include "HostOptions.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <vector>

// The plug-in's own state inside the state that JUCE's VST3 hosting saves.
//
// The hosting saves juce::AudioProcessor's binary XML of a "VST3PluginState" element whose
// "IComponent" child holds, in JUCE's base64 form, what the plug-in's component wrote: for a JUCE
// plug-in the processor's chunk (the binary XML wrapping: "VC2!", the text length, the text, a
// zero) followed by the wrapper's private data (bypass and the like). A host that damages a chunk
// damages those bytes; these functions take them out of the host's state and put them back.

// The component's bytes of a host state; false when the state holds none.
bool getComponentState(const juce::MemoryBlock& hostState, juce::MemoryBlock& component);
// The host state with the component's bytes replaced; false when the state holds none.
bool replaceComponentState(juce::MemoryBlock& hostState, const juce::MemoryBlock& component);

// Applies a damage to the component's bytes. Byte and text damages work on the processor chunk's
// text (a text damage also rewrites the text length, so the chunk stays well formed around the
// change). Returns an error text (the text to find is missing, the bytes hold no chunk), empty on
// success.
juce::String damageComponentState(const HostOptions::StateDamage& damage, juce::MemoryBlock& component);

// The processor chunk's text of a component's bytes (empty without one), for the report.
juce::String getChunkText(const juce::MemoryBlock& component);

// The tool reads every XML (the host's state, the plug-in's chunk) through the product's parser
// (qel_common/state/PluginXmlParser.h); null for bytes or text that are not one whole document.
std::unique_ptr<juce::XmlElement> readBinaryXml(const juce::MemoryBlock& bytes);
std::unique_ptr<juce::XmlElement> readXmlText(const juce::String& text);

// The spectrum snapshots a component's chunk holds: per measurement type ("Source", "Normal",
// "Target", "Output") the channels with a "channel_<i>_spectrum" in the chunk's "Snapshots"
// element, in ascending order. Types without one are absent.
std::map<juce::String, std::vector<int>> getSnapshotChannels(const juce::MemoryBlock& component);

// The attributes by which two chunk texts differ, "path.name: a | b" (long values cut), for the
// report.
juce::StringArray describeChunkDifferences(const juce::String& a, const juce::String& b);

// "Source 0-63, Target 0-63, Output 0-63" (or "none"), for the report.
juce::String describeSnapshotChannels(const std::map<juce::String, std::vector<int>>& channels);
