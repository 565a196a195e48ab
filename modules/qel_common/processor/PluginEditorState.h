#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The editor's size as the processor keeps it between editor sessions and in its state
// ("editorWidth" and "editorHeight", pixels). [message thread]
class PluginEditorState
{
public:
    // Sets "editorWidth" and "editorHeight" without the undo manager and without telling the
    // excluded listener (the bridge's own tree listener).
    void writeToState(juce::ValueTree& tree, juce::ValueTree::Listener* excludedListener) const;
    // Reads both as integers; a missing, non-numeric or zero entry keeps that dimension.
    void readFromState(const juce::ValueTree& tree);

    int width = 1024;
    int height = 576;
};
