#include "kit/KitTestSupport.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginProgressWindow.h"
#include "qel_common/tests/PluginRunMode.h"

#include <gtest/gtest.h>

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <thread>

namespace juce
{
extern int juce_argc;
extern const char* const* juce_argv;
} // namespace juce

namespace
{
// This process runs as a "--test" run: progress windows made without an explicit choice are
// windowless. Set before anything reads the (cached) run mode.
const char* const processArguments[] = {"kit_display_checks", "--test", nullptr};
// It also runs as the standalone application does, so that JUCE installs its X error handlers (a
// bare X server without a window manager lacks atoms that windows set).
juce::JUCEApplicationBase* noApplicationFactory()
{
    return nullptr;
}
const bool testModeRecorded = [] {
    juce::JUCEApplicationBase::createInstance = &noApplicationFactory;
    juce::juce_argc = 2;
    juce::juce_argv = processArguments;
    return true;
}();

using M = PluginLookAndFeelManager;

// Runs the message loop until done() or the time is up.
template <typename Done>
bool dispatchUntil(Done done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

TEST(KitDisplay, alertWindowsTakeTheKeysLookAndFeel)
{
    PluginParams params;
    M manager;
    kittest::applyTheme(manager, params, kittest::darkTheme(), false);
    auto window = manager.createAlertWindow(2, juce::MessageBoxIconType::NoIcon, "Title", "Message", "Ok",
                                            "Cancel", nullptr);
    EXPECT_EQ(&window->getLookAndFeel(), &manager.getLookAndFeel(2));
    EXPECT_EQ((int) window->getProperties()[PluginProps::lookAndFeelKey], 2);
    EXPECT_EQ(window->getNumButtons(), 2);

    auto single = manager.createAlertWindow(0, juce::MessageBoxIconType::InfoIcon, "T", "M", "Ok", {}, nullptr);
    EXPECT_EQ(single->getNumButtons(), 1);
}

//==============================================================================
TEST(KitDisplay, progressWindowRunsTheJobInlineInTestRuns)
{
    ASSERT_TRUE(testModeRecorded && isTestMode());
    PluginProgressWindow window("working ...");
    EXPECT_FALSE(window.hasWindow());
    EXPECT_EQ(window.getAlertWindow(), nullptr);
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    const bool result = window.runJob([&] {
        ranOn = std::this_thread::get_id();
        window.setProgress(0.5);
        window.setStatusMessage("half way");
        return !window.threadShouldExit();
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(ranOn, caller);
    EXPECT_FALSE(window.runJob([] { return false; }));
    EXPECT_FALSE(window.runJob(nullptr));
}

TEST(KitDisplay, progressWindowRunsTheJobOnAWorker)
{
    PluginProgressWindow window("working ...", true);
    ASSERT_TRUE(window.hasWindow());
    ASSERT_NE(window.getAlertWindow(), nullptr);
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> onWorker{false};
    const bool result = window.runJob([&] {
        onWorker = std::this_thread::get_id() != caller;
        for (int i = 0; i <= 20; ++i)
        {
            window.setProgress(i / 20.0);
            juce::Thread::sleep(5);
        }
        return true;
    });
    EXPECT_TRUE(result);
    EXPECT_TRUE(onWorker);
    EXPECT_FALSE(window.wasCancelled());
}

// The user presses Cancel while the job runs; the job needs a while to clean up after it notices.
// The window waits for it: the thread is never killed, and the clean-up always runs.
TEST(KitDisplay, cancelledJobsAreWaitedForNeverKilled)
{
    PluginProgressWindow window("working ...", true);
    std::atomic<bool> started{false}, noticed{false}, cleanedUp{false};
    struct Canceller : juce::Timer
    {
        PluginProgressWindow& window;
        std::atomic<bool>& started;
        Canceller(PluginProgressWindow& w, std::atomic<bool>& s) : window(w), started(s) { startTimer(50); }
        void timerCallback() override
        {
            if (!started)
                return;
            stopTimer();
            if (auto* box = window.getAlertWindow())
                box->exitModalState(0); // what the Cancel button does
        }
    } canceller(window, started);

    const bool result = window.runJob([&] {
        started = true;
        while (!window.threadShouldExit())
            juce::Thread::sleep(2);
        noticed = true;
        juce::Thread::sleep(700); // clean-up that takes longer than a polling interval
        cleanedUp = true;
        return false;
    });
    EXPECT_TRUE(noticed);
    EXPECT_TRUE(cleanedUp) << "runJob returned only after the job ended on its own";
    EXPECT_FALSE(result);
    EXPECT_TRUE(window.wasCancelled());
}

//==============================================================================
TEST(KitDisplay, aSecondFileChooserReplacesTheFirst)
{
    PluginFileChooserHolder holder;
    std::vector<int> answers;
    const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    launchFileChooser(holder, "First", {}, "*.xml", flags, [&](const juce::FileChooser&) { answers.push_back(1); },
                      false, false, nullptr);
    auto* first = holder.chooser.get();
    ASSERT_TRUE(dispatchUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
    launchFileChooser(holder, "Second", {}, "*.xml", flags,
                      [&](const juce::FileChooser& chooser) {
                          answers.push_back(2);
                          EXPECT_TRUE(chooser.getResults().isEmpty());
                      },
                      false, false, nullptr);
    EXPECT_NE(holder.chooser.get(), first);
    ASSERT_TRUE(dispatchUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 1; }));
    // Dismiss the open dialog.
    juce::ModalComponentManager::getInstance()->getModalComponent(0)->exitModalState(0);
    ASSERT_TRUE(dispatchUntil([&] { return !answers.empty(); }));
    dispatchUntil([] { return false; }, 100);
    EXPECT_EQ(answers, std::vector<int>{2}) << "only the second chooser's answer arrives";
}

//==============================================================================
// Texture copies belong to the OpenGL context that is current on the calling thread.
struct TextureProbe : juce::Component, juce::OpenGLRenderer
{
    M& manager;
    juce::MemoryBlock fallback;
    juce::OpenGLContext context;
    std::atomic<bool> done{false};
    // Results, written on the render thread.
    std::atomic<bool> builtAll{false}, haveCopies{false}, secondUpdateBuiltNothing{false},
        releasedCopies{false}, rebuiltCopy{false}, copyValid{false}, copySized{false};

    TextureProbe(M& m, juce::MemoryBlock picture) : manager(m), fallback(std::move(picture))
    {
        setSize(64, 64);
        context.setOpenGLVersionRequired(juce::OpenGLContext::openGL3_2);
        context.setRenderer(this);
        context.setContinuousRepainting(true);
    }
    ~TextureProbe() override { context.detach(); }

    void newOpenGLContextCreated() override {}
    void openGLContextClosing() override { manager.releaseThreadImages(); }
    void renderOpenGL() override
    {
        if (done)
            return;
        const int sizes[4][2] = {{1024, 1024}, {1024, 576}, {1024, 1024}, {1024, 1024}};
        bool all = true;
        for (int slot = 0; slot < 4; ++slot)
            all = manager.updateTextureSlot(slot, {}, sizes[slot][0], sizes[slot][1], fallback.getData(),
                                            (int) fallback.getSize()) && all;
        builtAll = all;
        haveCopies = manager.hasContextImages();
        const auto copy = manager.getCachedImage(M::panelSlot, true);
        copyValid = copy.isValid();
        copySized = copy.getWidth() == 1024 && copy.getHeight() == 576;
        secondUpdateBuiltNothing = !manager.updateTextureSlot(M::panelSlot, {}, 1024, 576, fallback.getData(),
                                                              (int) fallback.getSize());
        manager.releaseThreadImages();
        releasedCopies = !manager.hasContextImages() && !manager.getCachedImage(M::panelSlot, true).isValid()
                         && manager.getTextureLabel(M::panelSlot).isEmpty();
        rebuiltCopy = manager.updateTextureSlot(M::panelSlot, {}, 1024, 576, fallback.getData(),
                                                (int) fallback.getSize());
        done = true;
    }
};

TEST(KitDisplay, textureSlotsKeepOneCopyPerContext)
{
    M manager;
    juce::Image picture(juce::Image::RGB, 8, 8, true);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream(picture, png);
    TextureProbe probe(manager, png.getMemoryBlock());
    probe.addToDesktop(0);
    probe.setVisible(true);
    probe.context.attachTo(probe);
    if (!dispatchUntil([&] { return probe.done.load(); }, 20000))
        GTEST_SKIP() << "no OpenGL context came up on this display";
    EXPECT_TRUE(probe.builtAll);
    EXPECT_TRUE(probe.haveCopies);
    EXPECT_TRUE(probe.copyValid);
    EXPECT_TRUE(probe.copySized);
    EXPECT_TRUE(probe.secondUpdateBuiltNothing) << "same path, current copy: nothing rebuilt";
    EXPECT_TRUE(probe.releasedCopies) << "the context's copies were dropped, the software image kept";
    EXPECT_TRUE(probe.rebuiltCopy) << "the next update rebuilds the context's copy";
    // The message thread has no context: it only ever sees the software images.
    EXPECT_FALSE(manager.getCachedImage(M::panelSlot, true).isValid());
    EXPECT_TRUE(manager.getCachedImage(M::panelSlot, false).isValid());
    probe.context.detach();
}
} // namespace

#include "KitGallery.h"

namespace
{
TEST(KitDisplay, widgetGalleryInBothPalettes)
{
    const juce::File folder(QEL_SCREENSHOT_DIR);
    for (bool dark : {false, true})
    {
        SCOPED_TRACE(dark ? "dark" : "light");
        PluginParams params;
        M manager;
        params.resetToDefaults(true, true, true);
        params.setBool(PluginParamBool::preferDark, dark, true);
        manager.updateFromParameters(params);
        ASSERT_EQ(manager.getLookAndFeel(1).isLight(), !dark);
        KitGallery gallery(manager);
        const auto file = folder.getChildFile(dark ? "gallery-dark.png" : "gallery-light.png");
        ASSERT_TRUE(gallery.writePng(file)) << file.getFullPathName();
        EXPECT_GT(file.getSize(), 10000);
    }
}
} // namespace
