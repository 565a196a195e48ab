#pragma once

#include <juce_data_structures/juce_data_structures.h>

class PluginAudioParameterState;

// Whether a restored state tree can be applied whole. A chunk is applied whole or not at all: the
// markup check (readStateChunk) finds damage that breaks the XML, this one what the XML hides.
//
// - Every value the restore reads must read as what it is (a finite number for a parameter, an
//   editor dimension, a flag): where the reader keeps the current value for one that does not
//   (a damaged "4.0" reading "4.x"), the result would be part chunk, part previous state.
// - A name this version does not know may stand in a chunk of a later version, and a name it
//   always writes may be missing from one of an earlier version (the restore keeps the current
//   value then, as earlier versions did). Both at once is what a damaged byte in a name leaves,
//   and that is refused: the parameter it named would keep whatever the instance had.
// - The children are the writer's: "ABSlotsStringIDs", whose slots must read whole by the same
//   rules, and "Snapshots", which must read whole (LoudnessSnapshots::checkState); an element of
//   any other name is a damaged tag.
//
// Names and values are those of the root tree of type `tree.getType()`; the host bridge tells
// which parameters this instance registers (and so writes). Returns the reason of a refusal.
// [message thread, or the host's thread] Reads only.
juce::Result checkLoudnessStateTree(const juce::ValueTree& tree, const PluginAudioParameterState& bridge);
