#include "qel_common/kit/PluginProgressWindow.h"

#include "qel_common/cli/PluginRunMode.h"

// The progress box. A waiting time of -1 makes JUCE wait for the worker however long it takes
// instead of killing it. Cancel does not close the box: it asks the job to stop and stays shown
// pressed while the modal loop goes on, and the box closes by itself once the job has returned.
//
// The box runs its own loop instead of JUCE's runThread, and its own timer step: JUCE's, once the
// box stops being modal while the job runs (quitting the application ends every modal box),
// waits for the job's thread on the message thread without end, while a job may be waiting for
// the message thread (a question to the user, a step that must run there); and JUCE's loop, once
// the application has been told to quit, spins without dispatching anything. Here a box closed
// from outside asks the job to stop, becomes modal again and keeps the message loop running until
// the job has returned, and after a quit (when no message is dispatched any more) the job is asked
// to stop and waited for: its waits for the message thread give up then (runOnMessageThread).
class PluginProgressWindow::Window : public juce::ThreadWithProgressWindow
{
public:
    Window(PluginProgressWindow& ownerToUse, const juce::String& title)
        : juce::ThreadWithProgressWindow(title, true, true, -1), owner(ownerToUse)
    {
        setStatusMessage(initialStatus);
        if (auto* box = getAlertWindow())
            for (auto* child : box->getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*>(child))
                    cancelButton = button;
        if (cancelButton != nullptr)
            cancelButton->onClick = [this] { requestCancel(); };
    }

    // [message thread] Starts the job's thread behind the modal box and runs the message loop
    // until the job has returned. False when the box was closed from outside or the application
    // quit meanwhile.
    bool runModally(juce::Thread::Priority priority);

    // The status line, for the box to show at its next step.
    void setStatusMessage(const juce::String& text)
    {
        const juce::ScopedLock guard(statusLock);
        status = text;
    }

    // [message thread] Before each run: a fresh Cancel button.
    void prepareRun()
    {
        cancelRequested = false;
        cancelWithdrawn = false;
        if (cancelButton != nullptr)
        {
            cancelButton->onStateChange = nullptr;
            cancelButton->setState(juce::Button::buttonNormal);
            cancelButton->setVisible(true);
        }
    }

    bool wasCancelRequested() const noexcept { return cancelRequested; }
    bool wasClosedFromOutside() const noexcept { return closedFromOutside.load(std::memory_order_acquire); }

    // [message thread] See PluginProgressWindow::withdrawCancel. Clicks are taken on this thread
    // too, so a click either came before (and counts) or finds no button.
    bool withdrawCancel()
    {
        if (cancelRequested || threadShouldExit())
            return false;
        cancelWithdrawn = true;
        if (cancelButton != nullptr)
            cancelButton->setVisible(false);
        return true;
    }

    // [message thread] The Cancel button's click.
    void requestCancel()
    {
        if (cancelRequested || cancelWithdrawn)
            return;
        cancelRequested = true;
        signalThreadShouldExit();
        if (cancelButton == nullptr)
            return;
        // Hover and focus changes would lift it again: every state change puts it back down.
        juce::Component::SafePointer<juce::TextButton> button(cancelButton);
        cancelButton->onStateChange = [button] {
            if (button != nullptr && !button->isDown())
                button->setState(juce::Button::buttonDown);
        };
        cancelButton->setState(juce::Button::buttonDown);
    }

    // [job thread] The bar reads the base's progress, a plain double, from its own timer on the
    // message thread: the job's value waits here until progressCopy hands it across.
    void setJobProgress(double fraction) noexcept { jobProgress.store(fraction, std::memory_order_relaxed); }

    // [message thread] Around the run: the copies run while the box is up.
    void startProgressCopies() { progressCopy.startTimer(progressCopyIntervalMs); }
    void stopProgressCopies()
    {
        progressCopy.stopTimer();
        progressCopy.timerCallback(); // the job's last value
    }

    void run() override
    {
        const bool value = owner.job ? owner.job() : false;
        owner.result = value;
    }

private:
    // [message thread] Every 100 ms while the box is up (JUCE's timer, started by launchThread):
    // the status, and the end of the run once the job has returned.
    void timerCallback() override
    {
        if (ended)
            return;
        if (isThreadRunning())
        {
            if (!getAlertWindow()->isCurrentlyModal(false))
            {
                // Closed from outside: the job is asked to stop, and the box is modal again
                // while it winds down, so that nothing else takes input meanwhile (a quit tries
                // again while a box is modal).
                closedFromOutside.store(true, std::memory_order_release);
                signalThreadShouldExit();
                if (owner.openQuestion != nullptr)
                    owner.openQuestion->exitModalState(0);
                getAlertWindow()->enterModalState(false);
                reach(Moment::modalAgain);
            }
            showStatus();
            return;
        }
        finish();
    }

    void showStatus()
    {
        const juce::ScopedLock guard(statusLock);
        getAlertWindow()->setMessage(status);
    }

    void finish()
    {
        ended = true;
        getAlertWindow()->exitModalState(1);
        getAlertWindow()->setVisible(false);
    }

    PluginProgressWindow& owner;
    juce::TextButton* cancelButton = nullptr; // a child of the alert window, which outlives it
    bool cancelRequested = false;
    bool cancelWithdrawn = false;
    bool ended = true;
    std::atomic<bool> closedFromOutside{false};
    juce::CriticalSection statusLock;
    juce::String status;
    std::atomic<double> jobProgress{0.0};

    // Copies the job's progress into the value the bar reads, on the message thread, as often as
    // the bar looks at it (every 30 ms).
    static constexpr int progressCopyIntervalMs = 30;
    struct ProgressCopy : juce::Timer
    {
        explicit ProgressCopy(Window& w) : window(w) {}
        void timerCallback() override { window.setProgress(window.jobProgress.load(std::memory_order_relaxed)); }
        Window& window;
    } progressCopy{*this};
};

#if JUCE_MODAL_LOOPS_PERMITTED
bool PluginProgressWindow::Window::runModally(juce::Thread::Priority priority)
{
    ended = false;
    closedFromOutside.store(false, std::memory_order_release);
    launchThread(priority);
    showStatus();
    auto* messages = juce::MessageManager::getInstance();
    while (!ended)
        if (!messages->runDispatchLoopUntil(5))
        {
            // Quitting: no timer fires any more, and nothing the job posts is run.
            closedFromOutside.store(true, std::memory_order_release);
            signalThreadShouldExit();
            waitForThreadToExit(-1);
            finish();
        }
    return !wasClosedFromOutside();
}
#endif

PluginProgressWindow::PluginProgressWindow(const juce::String& title) : PluginProgressWindow(title, shownInThisRun()) {}

bool PluginProgressWindow::shownInThisRun()
{
    return !(isCaptureMode() || isTestMode());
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
    window->prepareRun();
    window->startProgressCopies();
    const bool closedByJob = window->runModally(juce::Thread::Priority::normal);
    window->stopProgressCopies();
    reach(Moment::runEnded);
    cancelled = window->wasCancelRequested() || !closedByJob;
#else
    jassertfalse; // a progress window needs modal loops
#endif
    return result;
}

void PluginProgressWindow::setProgress(double progress)
{
    if (window != nullptr)
        window->setJobProgress(progress);
}

void PluginProgressWindow::setStatusMessage(const juce::String& message)
{
    if (window != nullptr)
        window->setStatusMessage(message);
}

void PluginProgressWindow::cancel()
{
    if (window != nullptr)
        window->requestCancel();
}

bool PluginProgressWindow::threadShouldExit() const
{
    return window != nullptr && window->threadShouldExit();
}

bool PluginProgressWindow::closedFromOutside() const
{
    return window != nullptr && window->wasClosedFromOutside();
}

bool PluginProgressWindow::withdrawCancel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    return window == nullptr || window->withdrawCancel();
}

juce::AlertWindow* PluginProgressWindow::getAlertWindow() const
{
    return window != nullptr ? window->getAlertWindow() : nullptr;
}

//==============================================================================
bool PluginProgressWindowJobProgress::withdrawCancel()
{
    // Without a window the job runs on its caller's thread, and nothing can cancel it.
    if (!window.hasWindow())
        return true;
    // Not run when the job is asked to stop before the message thread takes it: cancelled.
    bool withdrawn = false;
    runOnMessageThread([&] { withdrawn = window.withdrawCancel(); });
    return withdrawn;
}

PluginProgressWindowJobUi::PluginProgressWindowJobUi(juce::Component* editorToUse, juce::LookAndFeel* lookAndFeelToUse)
    : PluginProgressWindowJobUi(editorToUse, lookAndFeelToUse, PluginProgressWindow::shownInThisRun())
{}

PluginProgressWindowJobUi::PluginProgressWindowJobUi(juce::Component* editorToUse, juce::LookAndFeel* lookAndFeelToUse,
                                                     bool withWindowsToUse)
    : editor(editorToUse), lookAndFeel(lookAndFeelToUse), withWindows(withWindowsToUse)
{}

bool PluginProgressWindowJobUi::runJob(const juce::String& title, const Job& job)
{
    PluginProgressWindow window(title, withWindows);
    if (auto* box = window.getAlertWindow(); box != nullptr && lookAndFeel != nullptr)
        box->setLookAndFeel(lookAndFeel);
    PluginProgressWindowJobProgress progress(window);
    const juce::ScopedValueSetter<PluginProgressWindow*> runningNow(running, &window);
    return window.runJob([&job, &progress] { return job ? job(progress) : false; });
}

juce::StringArray PluginProgressWindowJobUi::chooseFilesToOpen(const juce::String& title, const juce::String& wildcard)
{
    juce::StringArray paths;
#if JUCE_MODAL_LOOPS_PERMITTED
    juce::FileChooser chooser(title, {}, wildcard, true);
    if (chooser.browseForMultipleFilesToOpen())
        for (const auto& file : chooser.getResults())
            paths.add(file.getFullPathName());
#else
    juce::ignoreUnused(title, wildcard);
#endif
    return paths;
}

std::unique_ptr<juce::AlertWindow> PluginProgressWindowJobUi::makeQuestion(const juce::String& title,
                                                                           const juce::String& message,
                                                                           const char* confirmText,
                                                                           const char* cancelText,
                                                                           juce::LookAndFeel* lookAndFeel)
{
    auto alert = std::make_unique<juce::AlertWindow>(title, message, juce::MessageBoxIconType::QuestionIcon, nullptr);
    if (confirmText != nullptr)
        alert->addButton(confirmText, 1);
    if (cancelText != nullptr)
        alert->addButton(cancelText, 0);
    if (lookAndFeel != nullptr)
        alert->setLookAndFeel(lookAndFeel);
    return alert;
}

bool PluginProgressWindowJobUi::askQuestion(const juce::String& title, const juce::String& message,
                                            const char* confirmText, const char* cancelText)
{
    JUCE_ASSERT_MESSAGE_THREAD
#if JUCE_MODAL_LOOPS_PERMITTED
    // A job asked to stop (Cancel, or its box closed) needs no answer any more.
    if (running != nullptr && running->threadShouldExit())
        return false;
    auto alert = makeQuestion(title, message, confirmText, cancelText, lookAndFeel);
    if (running != nullptr)
        running->setOpenQuestion(alert.get());
    if (PluginProgressWindow::testMoments)
        juce::MessageManager::callAsync([shown = juce::Component::SafePointer<juce::Component>(alert.get())] {
            if (shown != nullptr && shown->isCurrentlyModal(false))
                PluginProgressWindow::reach(PluginProgressWindow::Moment::questionShown);
        });
    // Closed without a button, the loop ends with 0 as the cancel button does.
    const bool confirmed = alert->runModalLoop() != 0;
    if (running != nullptr)
        running->setOpenQuestion(nullptr);
    PluginProgressWindow::reach(PluginProgressWindow::Moment::questionAnswered);
    return confirmed;
#else
    juce::ignoreUnused(title, message, confirmText, cancelText);
    return false;
#endif
}

void PluginProgressWindowJobUi::setWindowTitle(const juce::String& title)
{
    // A reset that closes a file may run on a host's thread (a program change): the window is
    // renamed on the message thread, if the editor is still there by then.
    const auto rename = [target = editor, title] {
        if (target == nullptr)
            return;
        if (auto* window = target->findParentComponentOfClass<juce::DocumentWindow>())
            window->setName(title);
    };
    if (juce::MessageManager::existsAndIsCurrentThread())
        rename();
    else
        juce::MessageManager::callAsync(rename);
}

void PluginProgressWindowJobUi::tellUser(const juce::String& title, const juce::String& message)
{
    // The box takes the editor's look and feel through the associated component.
    const auto show = [target = editor, title, message] {
        if (target == nullptr)
            return;
        auto options = juce::MessageBoxOptions()
                           .withIconType(juce::MessageBoxIconType::InfoIcon)
                           .withTitle(title)
                           .withMessage(message)
                           .withButton("OK")
                           .withAssociatedComponent(target.getComponent());
        juce::AlertWindow::showAsync(options, nullptr);
    };
    if (juce::MessageManager::existsAndIsCurrentThread())
        show();
    else
        juce::MessageManager::callAsync(show);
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

juce::StringArray chosenPaths(const juce::FileChooser& chooser)
{
    juce::StringArray paths;
    for (const auto& file : chooser.getResults())
        paths.add(file.getFullPathName());
    return paths;
}
