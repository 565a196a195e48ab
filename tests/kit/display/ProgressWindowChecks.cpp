#include "qel_common/kit/PluginProgressWindow.h"

#include "support/Screenshots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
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
