// The engine's snapshot operations: copies between types, and export and import of snapshot files
// through the engine's one file chooser.

#include "qel_loudness/engine/Loudness.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
void showSnapshotFailure(const juce::String& title, const juce::Result& result)
{
    // Only with a running message loop: built-in tests and headless runs have nobody to read it.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, result.getErrorMessage());
}
} // namespace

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
    std::lock_guard lock(snapshotMutex);
    return snapshots.writeState(getPreparedInputCount());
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
    // Enabling an off type sets its pending bits through the parameter reaction, which takes
    // snapshotMutex itself.
    setSnapshotEnable(to, true);
    std::lock_guard lock(snapshotMutex);
    snapshots.copyRows(from, to);
}

juce::Result Loudness::exportSnapshotFile(MeasurementType type, const juce::File& file)
{
    std::lock_guard lock(snapshotMutex);
    return snapshots.exportToFile(type, file);
}

juce::Result Loudness::importSnapshotFile(MeasurementType type, const juce::File& file)
{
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

void Loudness::launchSnapshotChooser(const juce::String& title, int flags, juce::Component* parent,
                                     std::function<void(const juce::File&)> work)
{
    // Replacing the chooser drops a previous one together with its pending completion.
    snapshotChooser = std::make_shared<juce::FileChooser>(title, juce::File(), "*.xml", true, false, parent);
    snapshotChooser->launchAsync(flags | juce::FileBrowserComponent::canSelectFiles,
                                 [work = std::move(work)](const juce::FileChooser& chooser)
                                 {
                                     const auto file = chooser.getResult();
                                     if (file != juce::File())
                                         work(file);
                                 });
}

void Loudness::exportSnapshot(MeasurementType type, juce::Component* parent)
{
    launchSnapshotChooser("Export snapshot...", juce::FileBrowserComponent::saveMode, parent,
                          [this, type](const juce::File& file)
                          {
                              // No snapshot to export is not worth a message; a failed write is.
                              const auto result = exportSnapshotFile(type, file);
                              if (result.failed() && hasSnapshot(type))
                                  showSnapshotFailure("Export snapshot...", result);
                          });
}

void Loudness::importSnapshot(MeasurementType type, juce::Component* parent)
{
    launchSnapshotChooser("Import snapshot...", juce::FileBrowserComponent::openMode, parent,
                          [this, type](const juce::File& file)
                          {
                              const auto result = importSnapshotFile(type, file);
                              if (result.failed())
                                  showSnapshotFailure("Import snapshot...", result);
                          });
}
