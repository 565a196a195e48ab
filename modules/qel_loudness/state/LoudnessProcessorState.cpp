#include "qel_loudness/state/LoudnessProcessorState.h"

#include "qel_common/processor/PluginAudioParameterState.h"
#include "qel_common/processor/PluginEditorState.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/state/LoudnessStateCheck.h"
#include "qel_loudness/state/LoudnessStateChunk.h"
#include "qel_loudness/state/LoudnessStateSerialization.h"
#include "qel_loudness/state/LoudnessStateSlots.h"

#include <mutex>

namespace
{
const juce::Identifier snapshotsType("Snapshots");

// Raises the bridge's update-in-progress flag for a scope and puts back what it was, so that a
// nested save or restore leaves it raised for its caller.
class ScopedUpdateInProgress
{
public:
    explicit ScopedUpdateInProgress(PluginAudioParameterState& bridgeToUse)
        : bridge(bridgeToUse), previous(bridgeToUse.isUpdateInProgress())
    {
        bridge.setUpdateInProgress(true);
    }
    ~ScopedUpdateInProgress() { bridge.setUpdateInProgress(previous); }

private:
    PluginAudioParameterState& bridge;
    const bool previous;
    JUCE_DECLARE_NON_COPYABLE(ScopedUpdateInProgress)
};
} // namespace

void saveLoudnessProcessorState(const LoudnessProcessorStateParts& parts, juce::MemoryBlock& destination)
{
    auto& engine = parts.engine;
    auto& bridge = parts.bridge;
    ScopedUpdateInProgress updating(bridge);
    auto& tree = bridge.getStateTree();

    LoudnessStateSerializationBase<false>(&engine).writeParameters(tree, 1, &bridge, nullptr);
    parts.editorState.writeToState(tree, &bridge);

    if (auto old = tree.getChildWithName(snapshotsType); old.isValid())
        tree.removeChild(old, nullptr);
    if (auto snapshots = engine.writeSnapshotState(); snapshots.getNumChildren() > 0)
        tree.appendChild(snapshots, nullptr);

    parts.slots.writeStateSlots(tree, engine, bridge);
    writePresetStateHints(tree, engine, &bridge);

    writeStateChunk(bridge.getValueTreeState().copyState(), destination);
}

bool restoreLoudnessProcessorState(const LoudnessProcessorStateParts& parts, const void* data, int sizeInBytes,
                                   juce::String* error)
{
    auto& engine = parts.engine;
    auto& bridge = parts.bridge;

    // Everything is checked before anything changes: a rejected chunk leaves the tree, the
    // slots, the hints, the parameters and the engine as they were.
    juce::String reason;
    auto restored = readStateChunk(data, sizeInBytes, bridge.getStateTree().getType(), reason);
    if (restored.isValid())
        if (const auto checked = checkLoudnessStateTree(restored, bridge); checked.failed())
        {
            restored = {};
            reason = checked.getErrorMessage();
        }
    if (!restored.isValid())
    {
        if (error != nullptr)
            *error = reason;
        return false;
    }

    if (parts.endFileSession)
        parts.endFileSession();
    ScopedUpdateInProgress updating(bridge);
    // Replacing the tree clears the undo history and the bridge's pending-change time.
    bridge.getValueTreeState().replaceState(restored);
    auto& tree = bridge.getStateTree();

    parts.slots.readStateSlots(tree, bridge);
    readPresetStateHints(tree, engine);
    LoudnessStateSerializationBase<false>(&engine).readParameters(tree, true);
    if (parts.pushParametersToHost)
        parts.pushParametersToHost();
    parts.editorState.readFromState(tree);
    engine.broadcastRefreshRequested();
    if (parts.reprepare)
        parts.reprepare();

    // The "Snapshots" child read whole in the check above.
    if (const auto snapshots = tree.getChildWithName(snapshotsType); snapshots.isValid())
        (void) engine.readSnapshotState(snapshots);

    // The tree ends with every current key (migrated ones included) and no readout float.
    LoudnessStateSerializationBase<false>(&engine).writeParameters(tree, 1, &bridge, nullptr);
    bridge.getUndoManager().clearUndoHistory();
    return true;
}
