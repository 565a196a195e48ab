#pragma once

#include "qel_common/processor/PluginFileJobUi.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

// Runs a long job (file loading, export, file check) on a worker thread behind a modal progress
// box with a title, a status line ("initializing ..." until the job sets one), a progress bar and
// a Cancel button. Cancelling asks the job to stop and waits for it: the job's thread is never
// killed (a killed thread leaves the engine's or the file player's mutex locked and files half
// written), so a job must poll threadShouldExit() often, every few milliseconds. While the window
// waits, Cancel stays shown pressed and the message loop keeps running, so the box still repaints
// and takes the job's last progress and status. A job that reaches a point past which it ends as
// it stands withdraws Cancel (withdrawCancel): the button goes, unless a click came first.
//
// In capture and "--test" runs there is no window: runJob calls the job on the calling thread,
// progress and status calls do nothing and threadShouldExit() is false.
//
// [message thread] for construction, runJob and destruction; setProgress, setStatusMessage and
// threadShouldExit are for the job, on its thread (the window hands them to the message thread:
// the bar shows the job's latest progress within a tenth of a second).
class PluginProgressWindow
{
public:
    // With a window unless the process runs a capture or "--test" (shownInThisRun).
    explicit PluginProgressWindow(const juce::String& title);
    PluginProgressWindow(const juce::String& title, bool withWindow);
    ~PluginProgressWindow();

    // Stores the job (the previous one is destroyed) and runs it; returns what it returned. With
    // a window this runs the modal loop until the job has ended, cancelled or not: a box closed
    // from outside (quitting the application closes every modal box) asks the job to stop and
    // keeps the loop running for it, so a job waiting for the message thread still ends; after
    // the application was told to quit the job is asked to stop and waited for. Either counts as
    // cancelled.
    [[nodiscard]] bool runJob(std::function<bool()> job);

    void setProgress(double progress);
    void setStatusMessage(const juce::String& message);
    bool threadShouldExit() const;
    // [any thread] The box was closed from outside during the current run (or the application
    // quit): the job was asked to stop, and should end whatever it does.
    bool closedFromOutside() const;

    // [message thread] The run's job can no longer be cancelled: the Cancel button goes for the
    // rest of the run. False (and the button stays) when the job was already asked to stop.
    // True without a window.
    bool withdrawCancel();

    // [message thread] What the Cancel button does, for an owner that goes away while the job
    // runs: asks the job to stop; the box closes once the job has returned. Nothing without a
    // window or once the job withdrew Cancel; before or after a run it has no effect on the next
    // one.
    void cancel();

    // [message thread] A box the job waits on (a question asked through PluginProgressWindowJobUi),
    // or null once it is answered. Closed from outside while it is up, the progress box ends it
    // as declined: the job it would answer is stopping.
    void setOpenQuestion(juce::Component* question) { openQuestion = question; }

    // The progress box, for owners that add buttons or texts; null without a window.
    juce::AlertWindow* getAlertWindow() const;
    bool hasWindow() const noexcept { return window != nullptr; }
    // The last run was cancelled by the user (always false without a window).
    bool wasCancelled() const noexcept { return cancelled; }

    // Whether this process shows the boxes: not in capture and "--test" runs.
    static bool shownInThisRun();

    // The status line every box starts with.
    static constexpr const char* initialStatus = "initializing ...";

    // Moments of a run that tests act at, on the message thread.
    enum class Moment
    {
        questionShown,    // a question asked through PluginProgressWindowJobUi waits for its answer
        questionAnswered, // its modal loop has ended; the call that asked has not returned
        modalAgain,       // the box, closed from outside while its job runs, is modal again
        runEnded          // the box has closed; runJob has not returned
    };
    // Called at each moment while set; empty in use. [message thread]
    static inline std::function<void(Moment)> testMoments;
    static void reach(Moment moment)
    {
        if (testMoments)
            testMoments(moment);
    }

private:
    class Window;
    std::unique_ptr<Window> window;
    std::function<bool()> job;
    juce::Component::SafePointer<juce::Component> openQuestion;
    bool result = false;
    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE(PluginProgressWindow)
};

// What a job run behind a PluginProgressWindow asks of it (the file tools' view of the box).
// [job thread]
class PluginProgressWindowJobProgress : public PluginFileJobProgress
{
public:
    explicit PluginProgressWindowJobProgress(PluginProgressWindow& w) : window(w) {}
    bool hasWindow() const override { return window.hasWindow(); }
    void setStatusMessage(const juce::String& message) override { window.setStatusMessage(message); }
    void setProgress(double fraction) override { window.setProgress(fraction); }
    bool threadShouldExit() const override { return window.threadShouldExit(); }
    bool closedFromOutside() const override { return window.closedFromOutside(); }
    bool withdrawCancel() override;

private:
    PluginProgressWindow& window;
};

// The file tools' job UI for an editor: jobs behind a PluginProgressWindow (no window in capture
// and "--test" runs), the native multiple-file open dialog, and the title of the standalone window
// that holds the editor. [message thread]
class PluginProgressWindowJobUi : public PluginFileJobUi
{
public:
    // editor (may be null) finds the window whose title is set; lookAndFeel (may be null) is
    // given to each progress box. Neither is owned; both must outlive this object. The jobs run
    // behind a box when withWindows is (by default, PluginProgressWindow::shownInThisRun).
    PluginProgressWindowJobUi(juce::Component* editor, juce::LookAndFeel* lookAndFeel);
    PluginProgressWindowJobUi(juce::Component* editor, juce::LookAndFeel* lookAndFeel, bool withWindows);

    bool runJob(const juce::String& title, const Job& job) override;
    juce::StringArray chooseFilesToOpen(const juce::String& title, const juce::String& wildcard) override;
    void setWindowTitle(const juce::String& title) override;
    // A box with the info icon over the editor, shown asynchronously (never a modal loop: a host's
    // thread may be the caller), as long as the editor is still there.
    void tellUser(const juce::String& title, const juce::String& message) override;
    bool askQuestion(const juce::String& title, const juce::String& message, const char* confirmText,
                     const char* cancelText) override;

    // The alert askQuestion runs: the question icon, no parent, a button per text that is not null
    // (confirm with result 1, then cancel with result 0, without shortcut keys) and the look and
    // feel given (may be null).
    static std::unique_ptr<juce::AlertWindow> makeQuestion(const juce::String& title, const juce::String& message,
                                                           const char* confirmText, const char* cancelText,
                                                           juce::LookAndFeel* lookAndFeel);

private:
    juce::Component::SafePointer<juce::Component> editor;
    juce::LookAndFeel* lookAndFeel;
    bool withWindows;
    // The box of the job runJob runs, while it runs: its questions go when it is closed.
    PluginProgressWindow* running = nullptr;
};

// Keeps one asynchronous file chooser alive until its answer arrives; launching another replaces
// (and closes) the first, so only the last one's answer reaches the callback.
struct PluginFileChooserHolder
{
    std::function<void(const juce::FileChooser&)> callback;
    std::unique_ptr<juce::FileChooser> chooser;
};

// The full paths of a chooser's results, in its order (none when it was cancelled).
juce::StringArray chosenPaths(const juce::FileChooser& chooser);

// [message thread] Stores the callback and a new chooser in the holder (destroying the previous
// ones) and launches it asynchronously with the juce::FileBrowserComponent flags.
void launchFileChooser(PluginFileChooserHolder& holder, const juce::String& title, const juce::File& initialFile,
                       const juce::String& filePatterns, int flags,
                       std::function<void(const juce::FileChooser&)> callback, bool useNativeDialog,
                       bool treatFilePackagesAsDirectories, juce::Component* parent);
