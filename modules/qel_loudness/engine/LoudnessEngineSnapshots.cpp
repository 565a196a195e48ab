// The engine's snapshot operations: sizing, enabling and clearing the store, copies between types,
// the store's state, and the file work behind the snapshot dialogs of the editor.

#include "qel_loudness/engine/Loudness.h"

#include <juce_events/juce_events.h>

// The three store operations of preparation, the enable switches and clearing; each caller holds
// snapshotMutex.
void Loudness::resizeSnapshotStore(int numChannels)
{
    snapshots.setNumChannels(numChannels);
}

void Loudness::enableSnapshotSource(int source, bool enabled)
{
    if (source >= 0 && source < LoudnessSnapshots::numMeasurementTypes)
        snapshots.setEnabled((MeasurementType) source, enabled);
}

void Loudness::clearSnapshotSources()
{
    snapshots.clear();
}

juce::ValueTree Loudness::writeSnapshotState() const
{
    // The store's channels: the prepared inputs (at most LoudnessSnapshots::maxChannels) once
    // prepared, and what a restore read until the next preparation. An instance a host restores
    // and saves again before it activates it (a session saved with the plug-in switched off)
    // gives back the snapshots it was given, not those of the input count it had before.
    std::lock_guard lock(snapshotMutex);
    return snapshots.writeState(snapshots.getChannelCount());
}

juce::Result Loudness::readSnapshotState(const juce::ValueTree& tree)
{
    std::lock_guard lock(snapshotMutex);
    return snapshots.readState(tree);
}

bool Loudness::hasSnapshot(MeasurementType type)
{
    std::lock_guard lock(snapshotMutex);
    return snapshots.hasAnySnapshot(type);
}

void Loudness::copySnapshot(MeasurementType from, MeasurementType to)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Enabling an off type sets its pending bits through the parameter reaction, which takes
    // snapshotMutex itself.
    setSnapshotEnable(to, true);
    std::lock_guard lock(snapshotMutex);
    snapshots.copyRows(from, to);
}

juce::Result Loudness::exportSnapshotFile(MeasurementType type, const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::lock_guard lock(snapshotMutex);
    return snapshots.exportToFile(type, file);
}

juce::Result Loudness::importSnapshotFile(MeasurementType type, const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The file is read and checked before anything changes, so a wrong file leaves the snapshot
    // switch and every stored row as they were. The channel count may change in between only
    // through a preparation on this thread, which cannot run here.
    int channels = 0;
    {
        std::lock_guard lock(snapshotMutex);
        channels = snapshots.getChannelCount();
    }
    juce::ValueTree tree;
    auto result = LoudnessSnapshots::loadFile(file, channels, tree);
    if (result.failed())
        return result;

    setSnapshotEnable(type, true);
    std::lock_guard lock(snapshotMutex);
    return snapshots.readState(tree, type);
}
