/*
 * Keeps the editor's width and height as two properties of the processor's state tree, so the size
 * travels with the saved state.
 */
#include "qel_common/processor/PluginEditorState.h"

#include "qel_common/state/PluginStateValues.h"

namespace
{
const juce::Identifier editorWidthId("editorWidth");
const juce::Identifier editorHeightId("editorHeight");

void readDimension(const juce::ValueTree& tree, const juce::Identifier& name, int& dimension)
{
    int value = 0;
    // An unreadable value or a zero leaves the dimension as it was: with width 0 and height 600
    // stored, only the height changes.
    if (readStateInt(tree[name], value) && value != 0)
        dimension = value;
}
} // namespace

void PluginEditorState::writeToState(juce::ValueTree& tree, juce::ValueTree::Listener* excludedListener) const
{
    // The null undo manager keeps size writes out of the undo history; getStateInformation passes
    // the processor as the excluded listener, so its own property callback does not run.
    tree.setPropertyExcludingListener(excludedListener, editorWidthId, width, nullptr);
    tree.setPropertyExcludingListener(excludedListener, editorHeightId, height, nullptr);
}

void PluginEditorState::readFromState(const juce::ValueTree& tree)
{
    readDimension(tree, editorWidthId, width);
    readDimension(tree, editorHeightId, height);
}
