// Quitting the standalone application while a file loads behind its progress box: the load ends
// and so does the application, whatever moment of the load the window is closed at. Each quit
// runs in a child process of this executable (the quit stops its message loop for good). The
// child acts as its script says at each moment of the load, moment by moment: the moments inside
// the progress box and its question are reported by the box itself (PluginProgressWindow's test
// moments), the others are watched for; an analysis the script holds waits until the script
// lets it go. The parent waits for the child within a limit.
#include "qel_common/kit/PluginProgressWindow.h"
#include "qel_loudness/audiofile/LoudnessAudioFile.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/standalone/LoudnessStandaloneFilterApp.h"

#include "support/LongAudioFiles.h"
#include "support/TimeScale.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace
{
// What the child is told by its parent, through its environment.
constexpr const char* fileVariable = "QEL_QUIT_DURING_LOAD_FILE";
constexpr const char* limitVariable = "QEL_QUIT_DURING_LOAD_CONFIRM_ABOVE";
constexpr const char* logVariable = "QEL_QUIT_DURING_LOAD_LOG";
constexpr const char* loadedVariable = "QEL_QUIT_DURING_LOAD_LOADED"; // a file loaded first
constexpr const char* stepsVariable = "QEL_QUIT_DURING_LOAD_STEPS";   // "moment:action;..."
constexpr const char* holdVariable = "QEL_QUIT_DURING_LOAD_HOLD";     // analyses wait for the script

juce::String environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? juce::String::fromUTF8(value) : juce::String();
}

juce::AlertWindow* modalBox()
{
    return dynamic_cast<juce::AlertWindow*>(juce::ModalComponentManager::getInstance()->getModalComponent(0));
}

// The child's script: steps of a moment and what the user does then, taken in order, each once.
//
//   moments  reading           the load's box is up and no analysis runs
//            questionShown     the large-file question waits for its answer
//            questionAnswered  its loop has ended; the call that asked it has not returned
//            modalAgain        the box, closed from outside while its job runs, is modal again
//            runEnded          the box has gone; the load has not returned
//            analysing         the dropped file is analysed (it has replaced the loaded one)
//            keptAnalysing     the loaded file is analysed again after a Cancel
//   actions  close             the window manager's close button
//            load, decline     the question's buttons
//            cancel            the box's Cancel button
//
// With holding on, the dropped file's analysis waits until the script clicked Cancel or the box
// took a close (it is modal again), and the loaded file's analysis after a Cancel waits until the
// box took the close: the job is still there at those moments, however fast the machine.
class Script : private juce::Timer
{
public:
    Script(juce::DocumentWindow& w, LoudnessAudioProcessor& p, const juce::String& text, bool hold)
        : window(w), processor(p)
    {
        for (const auto& step : juce::StringArray::fromTokens(text, ";", {}))
            steps.push_back(
                {step.upToFirstOccurrenceOf(":", false, false), step.fromFirstOccurrenceOf(":", false, false)});
        PluginProgressWindow::testMoments = [this](PluginProgressWindow::Moment moment) {
            using M = PluginProgressWindow::Moment;
            if (moment == M::modalAgain)
                let([this] { closeTaken = true; });
            reached(moment == M::questionShown      ? "questionShown"
                    : moment == M::questionAnswered ? "questionAnswered"
                    : moment == M::modalAgain       ? "modalAgain"
                                                    : "runEnded");
        };
        if (hold)
            processor.getEngine().onFastAnalysisWorkerStart = [this] { holdWorker(); };
        startTimer(5);
    }

    ~Script() override
    {
        stopTimer();
        PluginProgressWindow::testMoments = nullptr;
        processor.getEngine().onFastAnalysisWorkerStart = nullptr;
    }

    juce::String taken() const { return juce::String(next) + " of " + juce::String(steps.size()); }

private:
    struct Step
    {
        juce::String moment, action;
    };

    // The moments nothing reports: watched for on the message thread, in every loop it runs.
    void timerCallback() override
    {
        auto* box = modalBox();
        const bool loading = box != nullptr && box->getName() == LoudnessAudioFile::loadingTitle;
        const bool analysing = processor.getEngine().getOptimizationState() == 2;
        if (loading && !analysing)
            reached("reading");
        if (loading && analysing && !cancelClicked)
            reached("analysing");
        if (keptStarted)
            reached("keptAnalysing");
    }

    void reached(const juce::String& moment)
    {
        if (next >= steps.size() || steps[next].moment != moment)
            return;
        const auto action = steps[next++].action;
        auto* box = modalBox();
        if (action == "close")
            window.userTriedToCloseWindow();
        else if (box != nullptr && (action == "load" || action == "decline"))
            box->exitModalState(action == "load" ? 1 : 0);
        else if (box != nullptr && action == "cancel")
        {
            for (auto* child : box->getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*>(child); button != nullptr && button->onClick)
                    button->onClick();
            let([this] { cancelClicked = true; });
        }
    }

    // [analysis workers]
    void holdWorker()
    {
        std::unique_lock lock(holdLock);
        if (!cancelClicked)
        {
            released.wait(lock, [this] { return cancelClicked || closeTaken; });
            return;
        }
        keptStarted = true;
        released.wait(lock, [this] { return closeTaken; });
    }

    template <typename Change>
    void let(Change change)
    {
        {
            const std::lock_guard lock(holdLock);
            change();
        }
        released.notify_all();
    }

    juce::DocumentWindow& window;
    LoudnessAudioProcessor& processor;
    std::vector<Step> steps;
    size_t next = 0;
    std::mutex holdLock;
    std::condition_variable released;
    bool cancelClicked = false; // under holdLock
    bool closeTaken = false;    // under holdLock
    std::atomic<bool> keptStarted{false};
};

// How a child run went: whether it ended within the limit, its exit code and its log's lines.
struct ChildRun
{
    bool ended = false;
    juce::uint32 exitCode = 0;
    juce::StringArray log;
};

// Runs one test of this executable in a child process with these variables set, and waits for
// it within a limit (then it is killed).
ChildRun runChild(const char* test, const std::vector<std::pair<const char*, juce::String>>& variables,
                  const juce::File& log)
{
    log.deleteFile();
    for (const auto& [name, value] : variables)
        ::setenv(name, value.toRawUTF8(), 1);
    ::setenv(logVariable, log.getFullPathName().toRawUTF8(), 1);
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    juce::ChildProcess child;
    const bool started = child.start(juce::StringArray{self.getFullPathName(), juce::String("--gtest_filter=") + test},
                                     0);
    for (const auto& [name, value] : variables)
        ::unsetenv(name);
    ::unsetenv(logVariable);
    ChildRun run;
    if (!started)
        return run;
    run.ended = child.waitForProcessToFinish(static_cast<int>(60000 * testsupport::timeScale()));
    if (!run.ended)
        child.kill();
    else
        run.exitCode = child.getExitCode();
    run.log = juce::StringArray::fromLines(log.loadFileAsString().trimEnd());
    return run;
}
} // namespace

// The child of StandaloneQuit.AQuitTakenRightAfterAModalLoopEndsTheApplication: no window, one
// message that runs a modal loop in which nothing happens and quits as the loop ends (as a close
// taken as a progress box goes does), then the message loop until the quit is taken.
TEST(StandaloneQuitChild, QuitsAsAModalLoopEnds)
{
    const juce::File log(environment(logVariable));
    if (log == juce::File())
        GTEST_SKIP() << "run by StandaloneQuit";
    juce::MessageManager::callAsync([] {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        juce::JUCEApplicationBase::quit();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    log.replaceWithText("the message loop ended\n", false, false, "\n");
}

// The child: the application's window, a file dropped on its editor, the script acted out, then
// the message loop until the application has quit. Skipped unless a parent started it.
TEST(StandaloneQuitChild, QuitsWhileAFileLoads)
{
    const auto path = environment(fileVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by StandaloneQuit";
    const juce::File log(environment(logVariable));
    LoudnessStandaloneFilterApp app;
    const juce::ArgumentList noArguments{juce::String(), juce::StringArray()};
    ASSERT_TRUE(app.openMainWindow(noArguments).wasOk());
    app.showMainWindow(noArguments);
    auto* processor = dynamic_cast<LoudnessAudioProcessor*>(app.getProcessor());
    ASSERT_NE(processor, nullptr);
    if (const auto limit = environment(limitVariable); limit.isNotEmpty())
        processor->getAudioFile().confirmAboveBytes = limit.getLargeIntValue();
    auto* target = dynamic_cast<juce::FileDragAndDropTarget*>(processor->getActiveEditor());
    ASSERT_NE(target, nullptr);
    if (const auto loaded = environment(loadedVariable); loaded.isNotEmpty())
        ASSERT_TRUE(processor->loadAudioFiles(juce::StringArray(loaded)));

    {
        Script script(*app.getMainWindow(), *processor, environment(stepsVariable),
                      environment(holdVariable).isNotEmpty());
        target->filesDropped(juce::StringArray(path), 20, 20);
        juce::MessageManager::getInstance()->runDispatchLoop();

        const bool loadEnded = !processor->isFileJobRunning();
        auto& file = processor->getAudioFile();
        const auto loadedNow = file.getState() == AudioFileState::ready ? juce::File(file.paths[0]).getFileName()
                                                                        : juce::String("none");
        log.replaceWithText("steps taken: " + script.taken() + "\nload ended: " + (loadEnded ? "yes" : "no")
                                + "\nloaded: " + loadedNow + "\n",
                            false, false, "\n");
        EXPECT_TRUE(loadEnded);
    }
    app.shutdown();
}

// The parent: a user closes the standalone window at each moment of a load: while a large file is
// read, while the player asks whether to load a file that takes more memory than its limit (64 MB
// here; users meet the question at 2 GB) and right after it was answered, while the box is modal
// again after a first close, as the box goes, and while a file that replaces a loaded one is
// analysed, and then the loaded one again after a Cancel. The application ends within the limit,
// its load ended first, every step of the script taken.
TEST(StandaloneQuit, ClosingTheWindowDuringALoadEndsTheLoadAndTheApplication)
{
    const auto folder = testsupport::uniqueTempFolder("quit-during-load");
    ASSERT_TRUE(folder.createDirectory());
    // Ten minutes of 48 kHz stereo (230 MB of samples) take a while to read.
    const auto wav = folder.getChildFile("long take.wav");
    ASSERT_TRUE(testsupport::writeSilentWav(wav, 48000, 2, juce::int64{48000} * 600));
    // An hour of FLAC silence (115 MB of samples): the question comes while it is decoded.
    const auto source = folder.getChildFile("silence.wav");
    const auto flac = folder.getChildFile("an hour.flac");
    ASSERT_TRUE(testsupport::writeSilentWav(source, 8000, 1, juce::int64{8000} * 3600));
    ASSERT_TRUE(testsupport::encodeWithFlac(source, flac, "-5"));

    const auto first = folder.getChildFile("first take.wav");
    ASSERT_TRUE(testsupport::writeSilentWav(first, 44100, 2, juce::int64{44100} * 60));

    constexpr juce::int64 questionAbove = juce::int64{64} << 20;
    const struct
    {
        const char* what;
        juce::File file;
        juce::int64 confirmAbove;
        juce::File loadedFirst;
        const char* steps;
        bool hold;
        const char* loadedAtTheEnd; // null: either
    } cases[] = {
        {"closed while the file is read", wav, 0, {}, "reading:close", false, nullptr},
        {"closed while the large-file question waits", flac, questionAbove, {}, "questionShown:close", false, nullptr},
        {"closed right after the question was answered, before its call returned",
         flac,
         questionAbove,
         {},
         "questionShown:load;questionAnswered:close",
         false,
         nullptr},
        {"closed after the question was answered, and again while the box is modal after it",
         flac,
         questionAbove,
         {},
         "questionShown:load;questionAnswered:close;modalAgain:close",
         true,
         nullptr},
        {"closed while the file is read, and again while the box is modal after it",
         wav,
         0,
         {},
         "reading:close;modalAgain:close",
         true,
         nullptr},
        {"closed at the question, and again as the box goes",
         flac,
         questionAbove,
         {},
         "questionShown:close;runEnded:close",
         false,
         nullptr},
        {"the question declined, closed as the box goes",
         flac,
         questionAbove,
         {},
         "questionShown:decline;runEnded:close",
         false,
         nullptr},
        {"closed as the box of a load that succeeded goes", first, 0, {}, "runEnded:close", false, nullptr},
        {"closed while a file that replaces another is analysed", wav, 0, first, "analysing:close", true, nullptr},
        // The loaded file's analysis after a Cancel is cut short: it would take as long as its
        // first one did.
        {"closed while the loaded file is analysed again after a Cancel", wav, 0, first,
         "analysing:cancel;keptAnalysing:close", true, "none"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<const char*, juce::String>> variables{{fileVariable, c.file.getFullPathName()},
                                                                    {stepsVariable, c.steps}};
        if (c.confirmAbove > 0)
            variables.emplace_back(limitVariable, juce::String(c.confirmAbove));
        if (c.loadedFirst != juce::File())
            variables.emplace_back(loadedVariable, c.loadedFirst.getFullPathName());
        if (c.hold)
            variables.emplace_back(holdVariable, "1");
        const auto run = runChild("StandaloneQuitChild.QuitsWhileAFileLoads", variables,
                                  folder.getChildFile("child.log"));
        EXPECT_TRUE(run.ended) << "the application still ran after the limit";
        if (run.ended)
            EXPECT_EQ(run.exitCode, 0u) << run.log.joinIntoString(" | ");
        const int stepCount = juce::StringArray::fromTokens(c.steps, ";", {}).size();
        EXPECT_EQ(run.log[0], "steps taken: " + juce::String(stepCount) + " of " + juce::String(stepCount));
        EXPECT_EQ(run.log[1], "load ended: yes");
        if (c.loadedAtTheEnd != nullptr)
            EXPECT_EQ(run.log[2], juce::String("loaded: ") + c.loadedAtTheEnd);
    }
    folder.deleteRecursively();
}

// The quit of a close taken as a progress box goes is the first message of the batch after the
// box's modal loop: the application ends all the same, with nothing else happening (no input, no
// timer) to wake its message loop once more.
TEST(StandaloneQuit, AQuitTakenRightAfterAModalLoopEndsTheApplication)
{
    const auto folder = testsupport::uniqueTempFolder("quit-after-modal-loop");
    ASSERT_TRUE(folder.createDirectory());
    const auto run = runChild("StandaloneQuitChild.QuitsAsAModalLoopEnds", {}, folder.getChildFile("child.log"));
    EXPECT_TRUE(run.ended) << "the message loop still ran after the limit";
    EXPECT_EQ(run.log[0], "the message loop ended");
    folder.deleteRecursively();
}
