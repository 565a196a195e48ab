// Quitting the standalone application while a file loads behind its progress box: the load ends
// and so does the application. Each quit runs in a child process of this executable (the quit
// stops its message loop for good), which the check waits for within a limit.
#include "qel_loudness/audiofile/LoudnessAudioFile.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/standalone/LoudnessStandaloneFilterApp.h"

#include "support/LongAudioFiles.h"
#include "support/TimeScale.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace
{
// What the child is told by its parent, through its environment.
constexpr const char* fileVariable = "QEL_QUIT_DURING_LOAD_FILE";
constexpr const char* boxVariable = "QEL_QUIT_DURING_LOAD_BOX";
constexpr const char* limitVariable = "QEL_QUIT_DURING_LOAD_CONFIRM_ABOVE";
constexpr const char* logVariable = "QEL_QUIT_DURING_LOAD_LOG";
constexpr const char* loadedVariable = "QEL_QUIT_DURING_LOAD_LOADED";       // a file loaded first
constexpr const char* analysingVariable = "QEL_QUIT_DURING_LOAD_ANALYSING"; // close only then

// Closes the main window as a window manager's close button does, once the box of that title is
// the modal one: the application's quit then closes every modal box and quits.
struct CloseWhenShown : juce::Timer
{
    CloseWhenShown(juce::DocumentWindow& w, juce::String title, std::function<bool()> whenAlso)
        : window(w), boxTitle(std::move(title)), also(std::move(whenAlso))
    {
        startTimer(10);
    }
    void timerCallback() override
    {
        auto* modal = dynamic_cast<juce::AlertWindow*>(
            juce::ModalComponentManager::getInstance()->getModalComponent(0));
        if (modal == nullptr || modal->getName() != boxTitle || (also && !also()))
            return;
        stopTimer();
        closed = true;
        window.userTriedToCloseWindow();
    }
    juce::DocumentWindow& window;
    juce::String boxTitle;
    std::function<bool()> also;
    bool closed = false;
};

juce::String environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? juce::String::fromUTF8(value) : juce::String();
}
} // namespace

// The child: the application's window, a file dropped on its editor, the window closed while the
// named box is up, then the message loop until the application has quit. Skipped unless a parent
// started it.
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

    // The analysis runs on the box's thread: the engine says when it has begun.
    const bool whileAnalysing = environment(analysingVariable).isNotEmpty();
    CloseWhenShown closer(*app.getMainWindow(), environment(boxVariable),
                          [&] { return !whileAnalysing || processor->getEngine().getOptimizationState() == 2; });
    target->filesDropped(juce::StringArray(path), 20, 20);
    juce::MessageManager::getInstance()->runDispatchLoop();

    const bool loadEnded = !processor->isFileJobRunning();
    log.replaceWithText(juce::String("closed during the box: ") + (closer.closed ? "yes" : "no")
                            + "\nload ended: " + (loadEnded ? "yes" : "no") + "\n",
                        false, false, "\n");
    EXPECT_TRUE(closer.closed);
    EXPECT_TRUE(loadEnded);
    app.shutdown();
}

// The parent: a user closes the standalone window while a large file is read, while the player
// asks whether to load a file that takes more memory than its limit (64 MB here; users meet the
// question at 2 GB), and while a file that replaces a loaded one is analysed (the cancel brings
// the loaded one back). The application ends within the limit, its load ended first.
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

    const struct
    {
        const char* what;
        juce::File file;
        const char* box;
        juce::int64 confirmAbove;
        juce::File loadedFirst;
        bool whileAnalysing;
    } cases[] = {
        {"closed while the file is read", wav, LoudnessAudioFile::loadingTitle, 0, {}, false},
        {"closed while the large-file question is asked",
         flac,
         LoudnessAudioFile::largeFileTitle,
         juce::int64{64} << 20,
         {},
         false},
        {"closed while a file that replaces another is analysed", wav, LoudnessAudioFile::loadingTitle, 0, first, true},
    };
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto log = folder.getChildFile("child.log");
        log.deleteFile();
        ::setenv(fileVariable, c.file.getFullPathName().toRawUTF8(), 1);
        ::setenv(boxVariable, c.box, 1);
        ::setenv(logVariable, log.getFullPathName().toRawUTF8(), 1);
        if (c.confirmAbove > 0)
            ::setenv(limitVariable, juce::String(c.confirmAbove).toRawUTF8(), 1);
        if (c.loadedFirst != juce::File())
            ::setenv(loadedVariable, c.loadedFirst.getFullPathName().toRawUTF8(), 1);
        if (c.whileAnalysing)
            ::setenv(analysingVariable, "1", 1);
        juce::ChildProcess child;
        const bool started = child.start(
            juce::StringArray{self.getFullPathName(), "--gtest_filter=StandaloneQuitChild.QuitsWhileAFileLoads"}, 0);
        for (const char* name :
             {fileVariable, boxVariable, logVariable, limitVariable, loadedVariable, analysingVariable})
            ::unsetenv(name);
        ASSERT_TRUE(started);
        const int limitMs = static_cast<int>(60000 * testsupport::timeScale());
        const bool ended = child.waitForProcessToFinish(limitMs);
        if (!ended)
            child.kill();
        EXPECT_TRUE(ended) << "the application still ran " << limitMs / 1000 << " s after it started";
        if (ended)
            EXPECT_EQ(child.getExitCode(), 0u) << log.loadFileAsString();
        EXPECT_EQ(log.loadFileAsString(), juce::String("closed during the box: yes\nload ended: yes\n"));
    }
    folder.deleteRecursively();
}
