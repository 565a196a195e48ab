#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// What a long file job (loading, exporting a loaded file) asks of the window it runs behind. The
// processor's file tools know no GUI: an editor hands them an implementation built on the kit's
// progress window (PluginProgressWindowJobUi); without one they run on the calling thread with no
// window, as capture and test runs do.
class PluginFileJobProgress
{
public:
    virtual ~PluginFileJobProgress() = default;
    // False when nobody can dismiss a status: a job that would wait for the user returns at once.
    virtual bool hasWindow() const = 0;
    // [job thread]
    virtual void setStatusMessage(const juce::String& message) = 0;
    virtual void setProgress(double fraction) = 0;
    // [job thread] The user asked the job to stop (never true without a window).
    virtual bool threadShouldExit() const = 0;
    // [job thread] The box was closed from outside, as quitting the application closes every
    // box: the job is asked to stop as by Cancel (threadShouldExit), and this also ends work that
    // a Cancel leaves running.
    virtual bool closedFromOutside() const { return false; }
    // [job thread] From here on the job ends as it stands: a box stops offering Cancel (the
    // button goes, on the message thread, so that no click falls between). False when the job was
    // asked to stop first; it then ends as cancelled.
    virtual bool withdrawCancel() { return !threadShouldExit(); }

    // [job thread] Runs `action` on the message thread and waits for it (at once when called
    // there). The wait gives up while the action has not begun once the job is asked to stop or
    // the application quits: a box that closes, or a quit, may leave the message thread unable to
    // run it, and a job that waited on regardless would never end. An action that has begun is
    // waited for (what it refers to lives on this thread's stack); an exception it throws is
    // thrown here. True when the action ran.
    bool runOnMessageThread(const std::function<void()>& action);
};

class PluginFileJobUi
{
public:
    using Job = std::function<bool(PluginFileJobProgress&)>;

    virtual ~PluginFileJobUi() = default;
    // [message thread] Runs the job behind a box titled `title` and returns its result; with a
    // window the message loop keeps running (modal) until the job has ended.
    virtual bool runJob(const juce::String& title, const Job& job) = 0;
    // [message thread] Asks the user for files to open (full paths); empty when cancelled.
    virtual juce::StringArray chooseFilesToOpen(const juce::String& title, const juce::String& wildcard) = 0;
    // [any thread; acts on the message thread] Shows a text as the title of the window that holds
    // the editor, where there is one (a standalone window; inside a host there is none).
    virtual void setWindowTitle(const juce::String& title) = 0;
    // [any thread; acts on the message thread] Tells the user what happened to the file without
    // asking anything (a box that does not block), where there is a window to show it in.
    virtual void tellUser(const juce::String& title, const juce::String& message)
    {
        juce::ignoreUnused(title, message);
    }
    // [message thread] Asks a question in a modal alert with the question icon, with a button for
    // each text that is not null (confirm, then cancel; no shortcut keys), and returns true only
    // when the confirm button ended it. Without a window nobody can answer: false.
    virtual bool askQuestion(const juce::String& title, const juce::String& message, const char* confirmText,
                             const char* cancelText)
    {
        juce::ignoreUnused(title, message, confirmText, cancelText);
        return false;
    }
};

// Runs jobs on the calling thread without a window; remembers the last status and the statuses
// seen and what the user would have been told, chooses no files and shows no title.
class PluginInlineFileJobUi : public PluginFileJobUi, private PluginFileJobProgress
{
public:
    bool runJob(const juce::String& title, const Job& job) override
    {
        lastTitle = title;
        return job ? job(*this) : false;
    }
    juce::StringArray chooseFilesToOpen(const juce::String&, const juce::String&) override { return {}; }
    void setWindowTitle(const juce::String& title) override { windowTitle = title; }
    void tellUser(const juce::String&, const juce::String& message) override { told.add(message); }

    juce::String lastTitle;
    juce::StringArray statuses;
    juce::String windowTitle;
    juce::StringArray told;

private:
    bool hasWindow() const override { return false; }
    void setStatusMessage(const juce::String& message) override { statuses.add(message); }
    void setProgress(double) override {}
    bool threadShouldExit() const override { return false; }
};
