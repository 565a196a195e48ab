#include "qel_common/kit/PluginProgressWindow.h"

#include "qel_common/tests/PluginRunMode.h"

// The progress box. A waiting time of -1 makes JUCE wait for the worker however long it takes
// after a cancel, instead of killing it.
class PluginProgressWindow::Window : public juce::ThreadWithProgressWindow
{
public:
    Window(PluginProgressWindow& ownerToUse, const juce::String& title)
        : juce::ThreadWithProgressWindow(title, true, true, -1), owner(ownerToUse)
    {
    }

    void run() override
    {
        const bool value = owner.job ? owner.job() : false;
        owner.result = value;
    }

private:
    PluginProgressWindow& owner;
};

PluginProgressWindow::PluginProgressWindow(const juce::String& title)
    : PluginProgressWindow(title, !(isCaptureMode() || isTestMode()))
{
}

PluginProgressWindow::PluginProgressWindow(const juce::String& title, bool withWindow)
{
    if (withWindow)
        window = std::make_unique<Window>(*this, title);
}

PluginProgressWindow::~PluginProgressWindow()
{
    job = nullptr;
    window.reset();
}

bool PluginProgressWindow::runJob(std::function<bool()> newJob)
{
    job = std::move(newJob);
    cancelled = false;
    if (window == nullptr)
    {
        result = job ? job() : false;
        return result;
    }
#if JUCE_MODAL_LOOPS_PERMITTED
    cancelled = !window->runThread(juce::Thread::Priority::normal);
#else
    jassertfalse; // a progress window needs modal loops
#endif
    return result;
}

void PluginProgressWindow::setProgress(double progress)
{
    if (window != nullptr)
        window->setProgress(progress);
}

void PluginProgressWindow::setStatusMessage(const juce::String& message)
{
    if (window != nullptr)
        window->setStatusMessage(message);
}

bool PluginProgressWindow::threadShouldExit() const
{
    return window != nullptr && window->threadShouldExit();
}

juce::AlertWindow* PluginProgressWindow::getAlertWindow() const
{
    return window != nullptr ? window->getAlertWindow() : nullptr;
}

//==============================================================================
void launchFileChooser(PluginFileChooserHolder& holder, const juce::String& title, const juce::File& initialFile,
                       const juce::String& filePatterns, int flags,
                       std::function<void(const juce::FileChooser&)> callback, bool useNativeDialog,
                       bool treatFilePackagesAsDirectories, juce::Component* parent)
{
    holder.callback = std::move(callback);
    holder.chooser = std::make_unique<juce::FileChooser>(title, initialFile, filePatterns, useNativeDialog,
                                                         treatFilePackagesAsDirectories, parent);
    holder.chooser->launchAsync(flags, holder.callback);
}
