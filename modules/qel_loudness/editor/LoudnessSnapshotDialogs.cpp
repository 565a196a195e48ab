#include "qel_loudness/editor/LoudnessSnapshotDialogs.h"

#include "qel_loudness/engine/Loudness.h"

namespace
{
void showSnapshotFailure(const juce::String& title, const juce::Result& result)
{
    // Only with a running message loop: built-in tests and headless runs have nobody to read it.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, result.getErrorMessage());
}
} // namespace

void LoudnessSnapshotDialogs::launch(const juce::String& title, int flags, juce::Component* parent,
                                     std::function<void(const juce::File&)> work)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Replacing the chooser drops a previous one together with its pending completion.
    launchFileChooser(
        chooser, title, juce::File(), "*.xml", flags | juce::FileBrowserComponent::canSelectFiles,
        [work = std::move(work)](const juce::FileChooser& answered) {
            const auto file = answered.getResult();
            if (file != juce::File())
                work(file);
        },
        true, false, parent);
}

void LoudnessSnapshotDialogs::exportSnapshot(MeasurementType type, juce::Component* parent)
{
    launch("Export snapshot...", juce::FileBrowserComponent::saveMode, parent, [this, type](const juce::File& file) {
        // No snapshot to export is not worth a message; a failed write is.
        const auto result = engine.exportSnapshotFile(type, file);
        if (result.failed() && engine.hasSnapshot(type))
            showSnapshotFailure("Export snapshot...", result);
    });
}

void LoudnessSnapshotDialogs::importSnapshot(MeasurementType type, juce::Component* parent)
{
    launch("Import snapshot...", juce::FileBrowserComponent::openMode, parent, [this, type](const juce::File& file) {
        const auto result = engine.importSnapshotFile(type, file);
        if (result.failed())
            showSnapshotFailure("Import snapshot...", result);
    });
}
