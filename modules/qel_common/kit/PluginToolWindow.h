#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A top-level tool window beside the editor or the application (the file check, the built-in
// test runner, the channel arrangement): a title bar with only a close button, drawn by the look
// and feel, and the content owned. Pressing close runs the action its maker gives, one of:
// hide it (its owner keeps it for the next opening), ask the application to quit, or empty the
// owner's slot, which destroys the window, so nothing may follow that action.
//
// The content goes before the look and feel when the window is destroyed. [message thread]
class PluginToolWindow : public juce::DocumentWindow
{
public:
    using CloseAction = std::function<void()>;

    PluginToolWindow(const juce::String& title, juce::Colour background, CloseAction onClose);
    ~PluginToolWindow() override;

    void closeButtonPressed() override;

    // The close action that hides the window, or ends its modal state when it runs modally.
    void hideOrEndModal();
    // The close action that asks the running application to quit; without one nothing happens.
    static void quitApplication();

private:
    CloseAction closeAction;

    JUCE_DECLARE_NON_COPYABLE(PluginToolWindow)
};
