#include "qel_loudness/editor/LoudnessFileCheckWindow.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"

LoudnessFileCheckWindow::LoudnessFileCheckWindow(PluginLookAndFeelManager& manager,
                                                 std::optional<LoudnessFileCheck::Profile> extraProfile)
    : juce::DocumentWindow("QEL File Check", manager.getBackgroundColour(), juce::DocumentWindow::closeButton, true),
      tooltips(this, 1500)
{
    setUsingNativeTitleBar(false);
    setResizable(true, false);
    dialog = new LoudnessFileCheckDialog(manager, std::move(extraProfile));
    setContentOwned(dialog, true);

    auto& theme = manager.getLookAndFeel(PluginLookAndFeelManager::normalKey);
    manager.setLookAndFeel(this, &theme, PluginLookAndFeelManager::normalKey, theme.getChangeCounter());
    // The look and feel's window background, not the colour given at construction.
    removeColour(juce::ResizableWindow::backgroundColourId);

    setResizeLimits(getWidth(), getHeight(), maximumWidth, maximumHeight);
    centreWithSize(getWidth(), getHeight());
}

LoudnessFileCheckWindow::~LoudnessFileCheckWindow()
{
    clearContentComponent();
    setLookAndFeel(nullptr);
}

void LoudnessFileCheckWindow::checkFiles(const juce::StringArray& paths)
{
    setVisible(true);
    toFront(true);
    dialog->checkFiles(paths);
}

void LoudnessFileCheckWindow::closeButtonPressed()
{
    if (isCurrentlyModal())
        exitModalState(0);
    else
        setVisible(false);
}
