/*
 * Hosts the file-check dialog in a tool window fitted to it, and shows that window before handing
 * over files to measure.
 */
#include "qel_loudness/editor/LoudnessFileCheckWindow.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"

LoudnessFileCheckWindow::LoudnessFileCheckWindow(PluginLookAndFeelManager& manager,
                                                 std::optional<LoudnessFileCheck::Profile> extraProfile)
    : PluginToolWindow("QEL File Check", manager.getBackgroundColour(), [this] { hideOrEndModal(); }),
      tooltips(this, 1500)
{
    setUsingNativeTitleBar(false);
    setResizable(true, false);
    dialog = new LoudnessFileCheckDialog(manager, std::move(extraProfile));
    setContentOwned(dialog, true);

    manager.applyKey(this, PluginLookAndFeelManager::normalKey);
    // The look and feel's window background, not the colour given at construction.
    removeColour(juce::ResizableWindow::backgroundColourId);

    // The size fitted to the dialog becomes the smallest allowed, so this has to follow
    // setContentOwned.
    setResizeLimits(getWidth(), getHeight(), maximumWidth, maximumHeight);
    centreWithSize(getWidth(), getHeight());
}

void LoudnessFileCheckWindow::checkFiles(const juce::StringArray& paths)
{
    // Shown first because the dialog's checkFiles returns only when measuring has ended or was
    // cancelled.
    setVisible(true);
    toFront(true);
    dialog->checkFiles(paths);
}
