/*
 * Runs a caller-supplied action when the title bar's close button is pressed, and offers two
 * ready-made actions: leave the screen or ask the application to quit.
 */
#include "qel_common/kit/PluginToolWindow.h"

PluginToolWindow::PluginToolWindow(const juce::String& title, juce::Colour background, CloseAction onClose)
    : juce::DocumentWindow(title, background, juce::DocumentWindow::closeButton, true), closeAction(std::move(onClose))
{}

PluginToolWindow::~PluginToolWindow()
{
    clearContentComponent();
    setLookAndFeel(nullptr);
}

void PluginToolWindow::closeButtonPressed()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (closeAction)
        closeAction();
}

void PluginToolWindow::hideOrEndModal()
{
    // The 0 becomes the result that the modal state's callbacks receive.
    if (isCurrentlyModal())
        exitModalState(0);
    else
        setVisible(false);
}

void PluginToolWindow::quitApplication()
{
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}
