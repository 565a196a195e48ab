#include "qel_common/kit/PluginProgressWindow.h"

#include "support/Screenshots.h"
#include "support/TimeScale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
using displaycheck::cancelButtonOf;
using displaycheck::writeScreenshot;

// Presses the box's Cancel button as a user does, once the job has started, and then watches
// the box while the job winds down.
struct CancelPresser : juce::Timer
{
    juce::AlertWindow& box;
    const std::atomic<bool>& started;
    const std::atomic<bool>& noticed;
    const std::atomic<bool>* finished = nullptr; // the job has returned: the box may close now
    bool pressed = false;
    int ticksWhileWaiting = 0;
    bool pressedLookHeld = true;
    bool visibleWhileWaiting = true;

    CancelPresser(juce::AlertWindow& b, const std::atomic<bool>& s, const std::atomic<bool>& n)
        : box(b), started(s), noticed(n)
    {
        startTimer(10);
    }

    void timerCallback() override
    {
        if (!started)
            return;
        auto* cancel = cancelButtonOf(box);
        if (cancel == nullptr)
            return;
        if (!pressed)
        {
            pressed = true;
            cancel->triggerClick();
            return;
        }
        if (!noticed || (finished != nullptr && *finished))
            return;
        // The job is cleaning up: the message loop still runs (this timer fires), the box stays
        // up and Cancel stays down, also after the pointer has moved over and off it.
        if (++ticksWhileWaiting == 3)
            writeScreenshot(box, "progress-cancelling");
        cancel->setState(juce::Button::buttonOver);
        cancel->setState(juce::Button::buttonNormal);
        pressedLookHeld = pressedLookHeld && cancel->isDown();
        visibleWhileWaiting = visibleWhileWaiting && box.isVisible() && box.isCurrentlyModal(false);
    }
};
} // namespace

TEST(ProgressWindow, theBoxStartsWithTheInitialStatusAndTakesTheJobsOwn)
{
    PluginProgressWindow window("Checking ...", true);
    auto* box = window.getAlertWindow();
    ASSERT_NE(box, nullptr);
    ASSERT_NE(cancelButtonOf(*box), nullptr);
    EXPECT_EQ(cancelButtonOf(*box)->getButtonText(), "Cancel");

    std::atomic<bool> statusSeen{false};
    juce::String shownFirst;
    struct Watcher : juce::Timer
    {
        std::function<void()> tick;
        void timerCallback() override { tick(); }
    } watcher;
    std::atomic<int> phase{0};
    watcher.tick = [&] {
        if (phase == 0 && box->isCurrentlyModal(false))
        {
            shownFirst = box->getDescription();
            phase = 1; // the job may now set its own status
        }
        else if (phase == 2 && box->getDescription().endsWith("file 1 of 2"))
            statusSeen = true;
    };
    watcher.startTimer(10);

    EXPECT_TRUE(window.runJob([&] {
        for (int i = 0; i < 5000 && phase == 0; ++i)
            juce::Thread::sleep(2);
        window.setStatusMessage("file 1 of 2");
        phase = 2;
        for (int i = 0; i < 2000 && !statusSeen; ++i)
            juce::Thread::sleep(5);
        return true;
    }));
    EXPECT_EQ(shownFirst, juce::String("Checking .... ") + PluginProgressWindow::initialStatus);
    EXPECT_TRUE(statusSeen) << "the box shows the status the job set";
    EXPECT_FALSE(window.wasCancelled());
}

// The bar follows the job: each fraction the job reports is what the bar shows (and what a screen
// reader is told) while the job still runs.
TEST(ProgressWindow, theBarShowsEachProgressTheJobReports)
{
    PluginProgressWindow window("Loading ...", true);
    auto* box = window.getAlertWindow();
    ASSERT_NE(box, nullptr);
    juce::ProgressBar* bar = nullptr;
    for (auto* child : box->getChildren())
        if (auto* found = dynamic_cast<juce::ProgressBar*>(child))
            bar = found;
    ASSERT_NE(bar, nullptr);

    const std::vector<double> fractions{0.1, 0.35, 0.6, 0.85, 1.0};
    std::atomic<int> reported{-1}, shown{-1};
    struct Watcher : juce::Timer
    {
        std::function<void()> tick;
        void timerCallback() override { tick(); }
    } watcher;
    watcher.tick = [&] {
        const int index = reported;
        auto* handler = bar->getAccessibilityHandler();
        auto* value = handler != nullptr ? handler->getValueInterface() : nullptr;
        if (index >= 0 && value != nullptr && value->getCurrentValue() == fractions[(size_t) index])
            shown = index;
    };
    watcher.startTimer(10);

    std::vector<double> missed; // written by the job, read after it has ended
    EXPECT_TRUE(window.runJob([&] {
        for (int i = 0; i < (int) fractions.size(); ++i)
        {
            window.setProgress(fractions[(size_t) i]);
            reported = i;
            for (int wait = 0; wait < 2000 && shown != i; ++wait)
                juce::Thread::sleep(5);
            if (shown != i)
                missed.push_back(fractions[(size_t) i]);
        }
        return true;
    }));
    EXPECT_EQ(missed, std::vector<double>{}) << "fractions the bar never showed within 10 s";
}

// Cancel asks the job to stop and waits for it with the button held down: the job releases the
// mutex it holds and returns on its own; the thread is never killed.
TEST(ProgressWindow, cancelWaitsForTheJobWithCancelShownPressed)
{
    for (const bool jobResult : {false, true})
    {
        SCOPED_TRACE(jobResult ? "job returns true after the cancel" : "job returns false after the cancel");
        PluginProgressWindow window("Working ...", true);
        ASSERT_NE(window.getAlertWindow(), nullptr);
        std::mutex fileMutex;
        std::atomic<bool> started{false}, noticed{false}, cleanedUp{false};
        CancelPresser presser(*window.getAlertWindow(), started, noticed);
        presser.finished = &cleanedUp;

        const bool result = window.runJob([&] {
            const std::lock_guard<std::mutex> hold(fileMutex);
            started = true;
            for (int i = 0; i < 5000 && !window.threadShouldExit(); ++i)
                juce::Thread::sleep(2);
            noticed = true;
            juce::Thread::sleep(400); // clean-up that outlasts several polls of the box
            cleanedUp = true;
            return jobResult;
        });

        EXPECT_TRUE(cleanedUp) << "runJob returned only after the job ended on its own";
        EXPECT_EQ(result, jobResult) << "the job's own value, cancelled or not";
        EXPECT_TRUE(window.wasCancelled());
        EXPECT_TRUE(fileMutex.try_lock()) << "the job's mutex was released";
        fileMutex.unlock();
        EXPECT_GT(presser.ticksWhileWaiting, 2) << "the message loop ran while the job wound down";
        EXPECT_TRUE(presser.pressedLookHeld);
        EXPECT_TRUE(presser.visibleWhileWaiting);
        EXPECT_FALSE(window.getAlertWindow()->isVisible()) << "the box closes once the job has returned";
    }
}

// A wrapper that runs a second job starts with a fresh Cancel button.
TEST(ProgressWindow, aSecondRunStartsUncancelled)
{
    PluginProgressWindow window("Working ...", true);
    std::atomic<bool> started{false}, noticed{false};
    {
        CancelPresser presser(*window.getAlertWindow(), started, noticed);
        EXPECT_FALSE(window.runJob([&] {
            started = true;
            for (int i = 0; i < 5000 && !window.threadShouldExit(); ++i)
                juce::Thread::sleep(2);
            noticed = true;
            return false;
        })) << "what the job returned";
    }
    ASSERT_TRUE(window.wasCancelled());

    bool stopAsked = true;
    EXPECT_TRUE(window.runJob([&] {
        juce::Thread::sleep(150);
        stopAsked = window.threadShouldExit();
        return true;
    }));
    EXPECT_FALSE(stopAsked);
    EXPECT_FALSE(window.wasCancelled());
    EXPECT_FALSE(cancelButtonOf(*window.getAlertWindow())->isDown());
}

namespace
{
// Clicks the button with `text` of whatever is modal, as a user does, once it is up.
struct ButtonPresser : juce::Timer
{
    explicit ButtonPresser(juce::String buttonText) : text(std::move(buttonText)) { startTimer(10); }

    void timerCallback() override
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        if (modal == nullptr)
            return;
        for (auto* child : modal->getChildren())
            if (auto* button = dynamic_cast<juce::Button*>(child); button != nullptr && button->getButtonText() == text)
            {
                stopTimer();
                button->triggerClick();
                return;
            }
    }

    juce::String text;
};
} // namespace

// The question the file player asks: the question icon, a button per text given, and true only
// when the confirm button ends it.
TEST(ProgressWindow, aQuestionIsConfirmedOnlyByItsConfirmButton)
{
    auto both = PluginProgressWindowJobUi::makeQuestion("Warning", "Replace the exported file?", "Overwrite", "Cancel",
                                                        nullptr);
    EXPECT_EQ(both->getAlertType(), juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ(both->getNumButtons(), 2);
    both->setVisible(true);
    writeScreenshot(*both, "question-alert");
    EXPECT_EQ(PluginProgressWindowJobUi::makeQuestion("Warning", "m", nullptr, "Close", nullptr)->getNumButtons(), 1);
    EXPECT_EQ(PluginProgressWindowJobUi::makeQuestion("Warning", "m", "OK", nullptr, nullptr)->getNumButtons(), 1);

    PluginProgressWindowJobUi ui(nullptr, nullptr);
    for (const auto& [button, expected] : {std::pair<const char*, bool>{"Overwrite", true}, {"Cancel", false}})
    {
        ButtonPresser presser(button);
        EXPECT_EQ(ui.askQuestion("Warning", "Replace the exported file?", "Overwrite", "Cancel"), expected) << button;
    }
    ButtonPresser onlyButton("Close");
    EXPECT_FALSE(ui.askQuestion("Warning", "Nothing to confirm.", nullptr, "Close"));
}

namespace
{
// Ends the process with a failure when `done` is not set in time: a check whose message thread
// may never return (a deadlock) cannot report it itself.
class Watchdog
{
public:
    Watchdog(const char* what, int seconds)
        : thread([this, what, seconds] {
              std::unique_lock lock(mutex);
              const auto limit = std::chrono::seconds(static_cast<int>(seconds * testsupport::timeScale()));
              if (!changed.wait_for(lock, limit, [this] { return done; }))
              {
                  std::fprintf(stderr, "FAILED: %s (still waiting after %d s)\n", what, seconds);
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          })
    {}
    ~Watchdog()
    {
        {
            const std::lock_guard lock(mutex);
            done = true;
        }
        changed.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread thread;
};

// Closes every modal box as the standalone application's quit does (JUCE's
// cancelAllModalComponents), once the job has started.
struct QuitCloser : juce::Timer
{
    explicit QuitCloser(const std::atomic<bool>& s) : started(s) { startTimer(10); }
    void timerCallback() override
    {
        if (!started)
            return;
        stopTimer();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    }
    const std::atomic<bool>& started;
};
} // namespace

// Quitting closes every modal box while a job runs, and the job may then need the message thread
// before it can end (a file load's question, or the step that puts the read file in place). The
// box asks the job to stop and keeps the message loop going until the job has returned: the job's
// call on the message thread is served, and runJob returns.
TEST(ProgressWindow, aBoxClosedByAQuitServesItsJobToTheEnd)
{
    const Watchdog watchdog("a box closed by a quit waits for a job that waits for the message thread", 60);
    PluginProgressWindow window("loading audio source ...", true);
    auto* box = window.getAlertWindow();
    std::atomic<bool> started{false};
    QuitCloser closer(started);
    struct Seen
    {
        juce::AlertWindow* box;
        bool onMessageThread = false;
        bool boxModal = false;
    } seen{box};
    const bool result = window.runJob([&] {
        started = true;
        // The job finishes its step only after it was told to stop.
        while (!window.threadShouldExit())
            juce::Thread::sleep(1);
        juce::MessageManager::getInstance()->callFunctionOnMessageThread(
            [](void* context) -> void* {
                auto& s = *static_cast<Seen*>(context);
                s.onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
                s.boxModal = s.box->isCurrentlyModal(false);
                return nullptr;
            },
            &seen);
        return true;
    });
    EXPECT_TRUE(seen.onMessageThread) << "the job's call ran on the message thread";
    EXPECT_TRUE(seen.boxModal) << "the box is modal again while the job winds down";
    EXPECT_TRUE(result) << "what the job returned";
    EXPECT_TRUE(window.wasCancelled()) << "a box closed from outside counts as cancelled";
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(box->isCurrentlyModal(false));
}

// What a job asks of the message thread is given up, unrun, when the job is told to stop before
// the message thread could take it (the thread is busy elsewhere, or quitting); a call that has
// begun is waited for, and what it throws reaches the job.
TEST(ProgressWindow, aJobStopsWaitingForTheMessageThreadWhenToldToStop)
{
    struct StoppableProgress : PluginFileJobProgress
    {
        bool hasWindow() const override { return true; }
        void setStatusMessage(const juce::String&) override {}
        void setProgress(double) override {}
        bool threadShouldExit() const override { return stop; }
        std::atomic<bool> stop{false};
    };

    StoppableProgress progress;
    std::atomic<bool> ran{false};
    // The message thread (this one) is busy: the call waits until the stop.
    auto given = std::async(std::launch::async, [&] { return progress.runOnMessageThread([&] { ran = true; }); });
    EXPECT_EQ(given.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "it waits meanwhile";
    progress.stop = true;
    EXPECT_FALSE(given.get()) << "given up once told to stop";
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_FALSE(ran) << "a call given up never runs later";

    // Not stopped: served by the message loop, and on the message thread itself run at once.
    progress.stop = false;
    auto served = std::async(std::launch::async, [&] { return progress.runOnMessageThread([&] { ran = true; }); });
    while (served.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    EXPECT_TRUE(served.get());
    EXPECT_TRUE(ran);
    EXPECT_TRUE(progress.runOnMessageThread([] {}));

    auto thrown = std::async(std::launch::async, [&] {
        return progress.runOnMessageThread([] { throw std::runtime_error("refused on the message thread"); });
    });
    while (thrown.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    EXPECT_THROW(thrown.get(), std::runtime_error);
}

namespace
{
// Watches a progress box: once `ready` is set it records whether Cancel is shown and clicks it as
// a user does, and then whether the click took.
struct LateCanceller : juce::Timer
{
    explicit LateCanceller(const std::atomic<bool>& r) : ready(r) { startTimer(10); }

    void timerCallback() override
    {
        auto* box = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
        auto* cancel = box != nullptr ? cancelButtonOf(*box) : nullptr;
        if (!ready || cancel == nullptr || done)
            return;
        if (!clicked)
        {
            offeredWhenReady = cancel->isVisible();
            if (!offeredWhenReady)
                writeScreenshot(*box, "progress-cancel-withdrawn");
            clicked = true;
            cancel->triggerClick(); // a hidden button taken anyway: nothing may come of it
            return;
        }
        // The click (a message of its own) has been taken by now.
        done = true;
    }

    const std::atomic<bool>& ready;
    bool clicked = false;
    bool offeredWhenReady = false;
    std::atomic<bool> done{false};
};
} // namespace

// A job's last step may end its own cancelling (a loaded file that has been analysed stays): until
// then a Cancel the box offers counts, also one clicked after the job last looked; from then on
// the button has gone, a click that still reaches it does nothing and the run ends uncancelled.
// The next run offers Cancel again.
TEST(ProgressWindow, cancelCountsUntilTheJobWithdrawsItAndThenTheButtonIsGone)
{
    PluginProgressWindow window("Working ...", true);
    PluginProgressWindowJobProgress progress(window);
    for (const bool clickFirst : {true, false})
    {
        SCOPED_TRACE(clickFirst ? "Cancel clicked before the job withdrew it" : "the job withdrew Cancel first");
        std::atomic<bool> ready{false};
        LateCanceller user(ready);
        bool withdrawn = false, stopAskedAfterwards = true;
        EXPECT_TRUE(window.runJob([&] {
            if (!clickFirst)
                withdrawn = progress.withdrawCancel();
            ready = true;
            while (!user.done)
                juce::Thread::sleep(2);
            if (clickFirst)
                withdrawn = progress.withdrawCancel();
            stopAskedAfterwards = progress.threadShouldExit();
            return true;
        }));
        EXPECT_EQ(withdrawn, !clickFirst) << "withdrawn only when no click came first";
        EXPECT_EQ(user.offeredWhenReady, clickFirst) << "the button is shown until it is withdrawn";
        EXPECT_EQ(stopAskedAfterwards, clickFirst) << "a click on a withdrawn Cancel does nothing";
        EXPECT_EQ(window.wasCancelled(), clickFirst);
    }

    std::atomic<bool> ready{false};
    LateCanceller nextUser(ready);
    EXPECT_TRUE(window.runJob([&] {
        ready = true;
        while (!nextUser.done)
            juce::Thread::sleep(2);
        return true;
    }));
    EXPECT_TRUE(nextUser.offeredWhenReady) << "the next run offers Cancel";
}

namespace
{
// The progress box among the modal components: the alert with the run's title.
juce::AlertWindow* modalBoxNamed(const juce::String& title)
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* box = dynamic_cast<juce::AlertWindow*>(modal.getModalComponent(i));
            box != nullptr && box->getName() == title)
            return box;
    return nullptr;
}
} // namespace

// A window manager's close of the progress box (Alt+F4 on it, a task bar's close) asks the job
// to stop. A question the job waits on then has nobody to answer for: it goes with the box, as
// declined, and the job ends; it neither stays up nor holds the load until someone answers it.
// Nor is a job that was asked to stop (Cancel) asked a question any more.
TEST(ProgressWindow, aBoxClosedByTheWindowManagerEndsTheQuestionItsJobWaitsOn)
{
    const Watchdog watchdog("a question stayed up after its job was asked to stop", 60);
    const juce::String title = "loading audio source ...";
    PluginProgressWindowJobUi ui(nullptr, nullptr, true);

    for (const bool cancelFirst : {false, true})
    {
        SCOPED_TRACE(cancelFirst ? "Cancel pressed before the question" : "box closed while the question waits");
        bool closed = false;
        int questionsShown = 0;
        bool confirmed = true;
        bool stopSeen = false;
        // The window manager's close reaches the box through its window's peer.
        PluginProgressWindow::testMoments = [&](PluginProgressWindow::Moment moment) {
            if (moment != PluginProgressWindow::Moment::questionShown)
                return;
            ++questionsShown;
            if (auto* box = modalBoxNamed(title); box != nullptr && box->getPeer() != nullptr)
            {
                box->getPeer()->handleUserClosingWindow();
                closed = true;
            }
        };
        const bool ran = ui.runJob(title, [&](PluginFileJobProgress& progress) {
            progress.runOnMessageThread([&] {
                // A click on Cancel taken just before this call (a click reaches onClick later
                // through a message of its own).
                if (cancelFirst)
                    if (auto* box = modalBoxNamed(title); box != nullptr && cancelButtonOf(*box) != nullptr)
                        cancelButtonOf(*box)->onClick();
                confirmed = ui.askQuestion("Large audio file", "Load it anyway?", "Load", "Cancel");
            });
            while (!progress.threadShouldExit())
                juce::Thread::sleep(1);
            stopSeen = true;
            return true;
        });
        PluginProgressWindow::testMoments = nullptr;

        EXPECT_EQ(questionsShown, cancelFirst ? 0 : 1);
        EXPECT_EQ(closed, !cancelFirst);
        EXPECT_FALSE(confirmed) << "a question gone with its job counts as declined";
        EXPECT_TRUE(stopSeen && ran) << "the job was told to stop and returned";
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "nothing is left up";
    }
}
