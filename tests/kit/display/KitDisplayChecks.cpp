/*
 * Exercises the parts of the kit that need a display: alert and progress windows, file choosers,
 * OpenGL texture copies, the catalogue browser, screenshots in both palettes and the screen layout
 * record. The process is set up as a standalone test run before any test starts. Most tests build
 * a theme manager first and the components that use it afterwards, so the components are destroyed
 * first. Windows, focus and dialogs settle asynchronously, so the tests pump the message loop
 * until a condition holds. Work on render, worker and reader threads reports back through atomics.
 */
#include "kit/KitTestSupport.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginProgressWindow.h"
#include "qel_common/kit/PluginScreenLayout.h"
#include "qel_common/cli/PluginRunMode.h"
#include "support/MessageLoop.h"
#include "support/StandaloneProcess.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace
{
// This process runs as a "--test" run: progress windows made without an explicit choice are
// windowless. It also runs as the standalone application does, so that JUCE installs its X error
// handlers.
const char* const processArguments[] = {"kit_display_checks", "--test", nullptr};
// Being a namespace-scope variable, this runs before the first test does. The count of 2 leaves
// out the closing nullptr, and the result is kept so that a test can assert that the mode was
// recorded.
const bool testModeRecorded = testsupport::runAsStandaloneProcess(2, processArguments);

using M = PluginLookAndFeelManager;

// The factory theme, with or without dark mode.
void applyDefaultTheme(M& manager, PluginParams& params, bool dark)
{
    // The order matters: a reset after setBool would undo the dark choice, and the manager has to
    // read the parameters last to see both changes.
    params.resetToDefaults(true, true, true);
    params.setBool(PluginParamBool::preferDark, dark, true);
    manager.updateFromParameters(params);
}

using testsupport::dispatchUntil;

TEST(KitDisplay, alertWindowsTakeTheKeysLookAndFeel)
{
    PluginParams params;
    M manager;
    kittest::applyTheme(manager, params, kittest::darkTheme(), false);
    auto window = manager.createAlertWindow(2, juce::MessageBoxIconType::NoIcon, "Title", "Message", "Ok", "Cancel",
                                            nullptr);
    EXPECT_EQ(&window->getLookAndFeel(), &manager.getLookAndFeel(2));
    EXPECT_EQ((int) window->getProperties()[PluginProps::lookAndFeelKey], 2);
    EXPECT_EQ(window->getNumButtons(), 2);

    // An empty text for the second button leaves that button out, so the window has one and not a
    // blank second one.
    auto single = manager.createAlertWindow(0, juce::MessageBoxIconType::InfoIcon, "T", "M", "Ok", {}, nullptr);
    EXPECT_EQ(single->getNumButtons(), 1);
}

//==============================================================================
TEST(KitDisplay, progressWindowRunsTheJobInlineInTestRuns)
{
    // What follows depends on the recorded test mode; without it the window below would not be
    // windowless, and the failure would point at the wrong place.
    ASSERT_TRUE(testModeRecorded && isTestMode());
    PluginProgressWindow window("working ...");
    EXPECT_FALSE(window.hasWindow());
    EXPECT_EQ(window.getAlertWindow(), nullptr);
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    // Progress, status and exit calls must work without a window too, so that a job needs no
    // separate path for test runs. Nobody can cancel here, so threadShouldExit() is false and the
    // job returns true.
    const bool result = window.runJob([&] {
        ranOn = std::this_thread::get_id();
        window.setProgress(0.5);
        window.setStatusMessage("half way");
        return !window.threadShouldExit();
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(ranOn, caller);
    // The job's own false is passed on, and an empty job counts as a failure and is not called.
    EXPECT_FALSE(window.runJob([] { return false; }));
    EXPECT_FALSE(window.runJob(nullptr));
}

TEST(KitDisplay, progressWindowRunsTheJobOnAWorker)
{
    // The explicit true asks for a window although this is a test run.
    PluginProgressWindow window("working ...", true);
    ASSERT_TRUE(window.hasWindow());
    ASSERT_NE(window.getAlertWindow(), nullptr);
    const auto caller = std::this_thread::get_id();
    // Written on the worker and read by the caller, hence atomic.
    std::atomic<bool> onWorker{false};
    const bool result = window.runJob([&] {
        onWorker = std::this_thread::get_id() != caller;
        // 21 steps of 5 ms keep the job alive for at least 105 ms, so progress arrives while the
        // window is up.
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
    // Plays the user from the message thread. It works because runJob keeps dispatching messages
    // while it waits; otherwise the timer would not fire and the job would wait for a cancel that
    // never comes. It holds references to the window and the flag, so it is declared after both.
    struct Canceller : juce::Timer
    {
        PluginProgressWindow& window;
        std::atomic<bool>& started;
        Canceller(PluginProgressWindow& w, std::atomic<bool>& s) : window(w), started(s) { startTimer(50); }
        void timerCallback() override
        {
            // A cancel before the job has started would not test the case meant here, so the timer
            // keeps polling every 50 ms.
            if (!started)
                return;
            // Stopped first, so the window is cancelled once.
            stopTimer();
            if (auto* box = window.getAlertWindow())
                box->exitModalState(0); // what the Cancel button does
        }
    } canceller(window, started);

    const bool result = window.runJob([&] {
        started = true;
        // Cancelling is cooperative: the request just turns threadShouldExit() true, and the job
        // chooses where to stop.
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
    // The job's false alone could also mean an ordinary failure; wasCancelled() tells the two
    // apart.
    EXPECT_TRUE(window.wasCancelled());
}

//==============================================================================
TEST(KitDisplay, aSecondFileChooserReplacesTheFirst)
{
    PluginFileChooserHolder holder;
    std::vector<int> answers;
    const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    launchFileChooser(
        holder, "First", {}, "*.xml", flags, [&](const juce::FileChooser&) { answers.push_back(1); }, false, false,
        nullptr);
    // Kept for comparing addresses and never dereferenced, since the second launch replaces the
    // chooser.
    auto* first = holder.chooser.get();
    // The first dialog has to be really open before the second launch, or the test would not cover
    // replacing a visible one.
    ASSERT_TRUE(dispatchUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
    launchFileChooser(
        holder, "Second", {}, "*.xml", flags,
        [&](const juce::FileChooser& chooser) {
            answers.push_back(2);
            EXPECT_TRUE(chooser.getResults().isEmpty());
        },
        false, false, nullptr);
    EXPECT_NE(holder.chooser.get(), first);
    // Exactly one modal component means that the first dialog has gone and the second is up. With
    // both still open, the dismissal below might hit the wrong one.
    ASSERT_TRUE(dispatchUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 1; }));
    // Dismiss the open dialog.
    juce::ModalComponentManager::getInstance()->getModalComponent(0)->exitModalState(0);
    ASSERT_TRUE(dispatchUntil([&] { return !answers.empty(); }));
    // A condition that is never true keeps the message loop running until the limit of 100 is used
    // up, so a late answer from the first chooser would still be caught.
    dispatchUntil([] { return false; }, 100);
    EXPECT_EQ(answers, std::vector<int>{2}) << "only the second chooser's answer arrives";
}

//==============================================================================
// Texture copies belong to the OpenGL context that is current on the calling thread.
struct TextureProbe : juce::Component, juce::OpenGLRenderer
{
    M& manager;
    // The encoded picture that each slot falls back on when it has no file of its own.
    juce::MemoryBlock fallback;
    juce::OpenGLContext context;
    // Set last on the render thread and polled by the message thread: once it reads true, the
    // results below are complete.
    std::atomic<bool> done{false};
    // Results, written on the render thread.
    std::atomic<bool> builtAll{false}, haveCopies{false}, secondUpdateBuiltNothing{false}, releasedCopies{false},
        rebuiltCopy{false}, copyValid{false}, copySized{false}, brokenBuilt{false};
    juce::String brokenFile; // set before the context is attached

    // The version, the renderer and the repaint mode are set here because the context is attached
    // later, by the test. Continuous repainting brings renderOpenGL round without anything having
    // to invalidate the component.
    TextureProbe(M& m, juce::MemoryBlock picture) : manager(m), fallback(std::move(picture))
    {
        setSize(64, 64);
        context.setOpenGLVersionRequired(juce::OpenGLContext::openGL3_2);
        context.setRenderer(this);
        context.setContinuousRepainting(true);
    }
    // Detaching ends the rendering before the members it uses are destroyed. It also covers the
    // test's early exits, and after an explicit detach it has nothing left to do.
    ~TextureProbe() override { context.detach(); }

    void newOpenGLContextCreated() override {}
    // JUCE calls this on the render thread with the context still active, which is the place where
    // that context's copies can be released.
    void openGLContextClosing() override { manager.releaseThreadImages(); }
    void renderOpenGL() override
    {
        // Frames keep coming, but the sequence below relies on a fresh manager and must run once.
        if (done)
            return;
        // Of these, the entry at index 1 alone is 1024 x 576, the size expected of M::panelSlot
        // further down.
        const int sizes[4][2] = {{1024, 1024}, {1024, 576}, {1024, 1024}, {1024, 1024}};
        bool all = true;
        // The update stands before "&& all" on purpose: the other way round, one failure would
        // short-circuit the rest and leave later slots without a texture.
        for (int slot = 0; slot < 4; ++slot)
            all = manager.updateTextureSlot(slot, {}, sizes[slot][0], sizes[slot][1], fallback.getData(),
                                            (int) fallback.getSize())
                  && all;
        builtAll = all;
        haveCopies = manager.hasContextImages();
        const auto copy = manager.getCachedImage(M::panelSlot, true);
        copyValid = copy.isValid();
        copySized = copy.getWidth() == 1024 && copy.getHeight() == 576;
        // The return value tells whether something was built, so with the same path and size false
        // is the good answer.
        secondUpdateBuiltNothing = !manager.updateTextureSlot(M::panelSlot, {}, 1024, 576, fallback.getData(),
                                                              (int) fallback.getSize());
        // After the release the copy, its label and the "has copies" state must all be gone
        // together; a label left behind could make the next update take the slot for current.
        manager.releaseThreadImages();
        releasedCopies = !manager.hasContextImages() && !manager.getCachedImage(M::panelSlot, true).isValid()
                         && manager.getTextureLabel(M::panelSlot).isEmpty();
        rebuiltCopy = manager.updateTextureSlot(M::panelSlot, {}, 1024, 576, fallback.getData(),
                                                (int) fallback.getSize());
        // A user's file for a slot: both copies rebuild from one reading of it.
        if (brokenFile.isNotEmpty())
            brokenBuilt = manager.updateTextureSlot(M::backgroundSlot, brokenFile, 16, 16, fallback.getData(),
                                                    (int) fallback.getSize());
        done = true;
    }
};

// Counts the log lines that name a file.
struct FileLogLines : juce::Logger
{
    // The name is stored before the logger is registered, as messages may arrive from then on.
    // JUCE does not take ownership, so the destructor has to unregister it.
    explicit FileLogLines(juce::String name) : fileName(std::move(name)) { juce::Logger::setCurrentLogger(this); }
    ~FileLogLines() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override
    {
        if (message.contains(fileName))
            ++lines;
    }
    juce::String fileName;
    // Atomic because the render thread can log while the message thread holds the object.
    std::atomic<int> lines{0};
};

TEST(KitDisplay, textureSlotsKeepOneCopyPerContext)
{
    M manager;
    // 8 x 8 is far from any slot size, so a copy of 1024 x 576 shows that the picture was scaled
    // to the slot and not passed through.
    juce::Image picture(juce::Image::RGB, 8, 8, true);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream(picture, png);
    // A unique temporary name lets the logger pick out the lines about this file. The file is
    // deleted at the end of the test.
    const juce::TemporaryFile notAnImage(".png");
    ASSERT_TRUE(notAnImage.getFile().replaceWithText("not a picture"));
    // Declared before the probe, so it is still registered when the probe detaches its context on
    // the way out.
    FileLogLines log(notAnImage.getFile().getFileName());
    TextureProbe probe(manager, png.getMemoryBlock());
    probe.brokenFile = notAnImage.getFile().getFullPathName();
    // The component needs a native window and must be showing before the attached context can
    // render. The broken file's path is already in place, as the render thread reads it without a
    // lock.
    probe.addToDesktop(0);
    probe.setVisible(true);
    probe.context.attachTo(probe);
    // A machine without usable OpenGL skips the test and does not fail it; the probe's destructor
    // still detaches.
    if (!dispatchUntil([&] { return probe.done.load(); }, 20000))
        GTEST_SKIP() << "no OpenGL context came up on this display";
    EXPECT_TRUE(probe.builtAll);
    EXPECT_TRUE(probe.haveCopies);
    EXPECT_TRUE(probe.copyValid);
    EXPECT_TRUE(probe.copySized);
    EXPECT_TRUE(probe.secondUpdateBuiltNothing) << "same path, current copy: nothing rebuilt";
    EXPECT_TRUE(probe.releasedCopies) << "the context's copies were dropped, the software image kept";
    EXPECT_TRUE(probe.rebuiltCopy) << "the next update rebuilds the context's copy";
    EXPECT_TRUE(probe.brokenBuilt) << "a file that is no picture leaves the built-in texture";
    EXPECT_EQ(log.lines.load(), 1) << "the file is read once for the software image and the context's copy";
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
        applyDefaultTheme(manager, params, dark);
        // Checks that the palette really switched, as otherwise both passes would write the same
        // picture under two names.
        ASSERT_EQ(manager.getLookAndFeel(1).isLight(), !dark);
        KitGallery gallery(manager);
        const auto file = folder.getChildFile(dark ? "gallery-dark.png" : "gallery-light.png");
        ASSERT_TRUE(gallery.writePng(file)) << file.getFullPathName();
        // A blank page compresses to very little, so the size serves as a rough check that
        // something was drawn.
        EXPECT_GT(file.getSize(), 10000);
        // Magnified parts, to check the drawing's details by eye.
        const auto prefix = juce::String(dark ? "gallery-dark" : "gallery-light");
        gallery.writePng(folder.getChildFile(prefix + "-zoom-controls.png"), {780, 40, 400, 480}, 2.0f);
        gallery.writePng(folder.getChildFile(prefix + "-zoom-fields.png"), {0, 40, 410, 440}, 2.0f);
    }
}
} // namespace

#include "qel_common/kit/PluginCatalogBrowser.h"

namespace
{
// An editor-sized page behind the browser, so the screenshot shows the overlay as a user sees it.
struct CatalogPage : juce::Component
{
    M& manager;
    PluginCatalogBrowser browser;
    explicit CatalogPage(M& m) : manager(m)
    {
        setSize(1024, 576);
        // Added without being made visible: the overlay appears when show() is called.
        addChildComponent(browser);
        browser.setBounds(getLocalBounds());
        manager.applyLookAndFeel(this);
    }
    ~CatalogPage() override
    {
        // A JUCE component must not keep a look-and-feel that is destroyed before it. The page and
        // the browser each had one set, so both are cleared here, before the members go.
        browser.setLookAndFeel(nullptr);
        setLookAndFeel(nullptr);
    }
    void paint(juce::Graphics& g) override
    {
        g.fillAll(manager.getBackgroundColour());
        manager.drawHeaderStrip(g, {0.0f, 0.0f, 1024.0f, 40.0f});
        // A stand-in for the spectrum behind the overlay.
        juce::Path curve;
        curve.startNewSubPath(0.0f, 420.0f);
        // The sine is 0 at x = 0, so the line first jumps from 420 to 300. Its swing of 110 fades
        // to the right, which keeps the rest between 190 and 410.
        for (int x = 0; x <= 1024; x += 8)
            curve.lineTo((float) x, 300.0f + 110.0f * std::sin((float) x * 0.013f) * std::exp(-(float) x / 900.0f));
        g.setColour(manager.getColour(0));
        g.strokePath(curve, juce::PathStrokeType(2.0f));
    }
};

// Builds the same 23 entries on each call, so screenshots can be compared between runs. Category
// and order share i % 5 and stay paired. Entry 6, for example, is "Streaming preset 7" with order
// 2, "-20 LUFS, -1 dBTP" and the tag "factory"; it is also the one marked current, matching the
// "preset-6" that the tests pass to show().
std::vector<PluginCatalogBrowser::Item> generatedPresets()
{
    const char* categories[] = {"Broadcast", "Streaming", "Mastering", "Film", "Podcast"};
    const int orders[] = {1, 2, 3, 4, 5};
    std::vector<PluginCatalogBrowser::Item> items;
    for (int i = 0; i < 23; ++i)
    {
        PluginCatalogBrowser::Item item;
        item.id = "preset-" + juce::String(i);
        item.title = juce::String(categories[i % 5]) + " preset " + juce::String(i + 1);
        item.category = categories[i % 5];
        item.order = orders[i % 5];
        item.subtitle = juce::String(-14 - (i % 10)) + " LUFS, " + juce::String(-1 - i % 3) + " dBTP";
        item.tags = i % 3 == 0 ? "factory" : "user";
        item.description = "Loudness target and peak ceiling for " + juce::String(categories[i % 5]).toLowerCase()
                           + " delivery, with a 3 s short-term window and a gentle spectrum tilt.";
        item.current = i == 6;
        items.push_back(item);
    }
    return items;
}

TEST(KitDisplay, catalogBrowserInBothPalettes)
{
    const juce::File folder(QEL_SCREENSHOT_DIR);
    for (bool dark : {false, true})
    {
        SCOPED_TRACE(dark ? "dark" : "light");
        PluginParams params;
        M manager;
        applyDefaultTheme(manager, params, dark);
        CatalogPage page(manager);
        PluginCatalogBrowser::Options options;
        options.title = "Presets";
        options.searchPlaceholder = "Search presets";
        options.openText = "Load Preset";
        options.emptyText = "No matching presets";
        options.hoverHighlight = true;
        // Names an action by its id, so it has to match one in the list below.
        options.footerActionId = "save";
        std::vector<PluginCatalogBrowser::Action> actions{{"save", "Save", true, true, false, "Save over this preset"},
                                                          {"rename", "Rename...", true, true, false, {}},
                                                          {"delete", "Delete", true, true, true, {}}};
        // The list of actions is captured by value, so the callback does not depend on the local
        // vector's lifetime.
        page.browser.show(
            options, generatedPresets(), "preset-6", [](const juce::String&) {},
            [actions](const juce::String&) { return actions; },
            [](const PluginCatalogBrowser::Action&, const juce::String&) {}, [] {});
        page.browser.getCategoryList().selectRow(0);
        // The panel is centred on the 1024 x 576 page: (1024 - 620) / 2 = 202 and (576 - 390) / 2
        // = 93.
        EXPECT_EQ(page.browser.getPanelBounds(), juce::Rectangle<int>(202, 93, 620, 390));
        const auto image = page.createComponentSnapshot(page.getLocalBounds(), true, 1.0f);
        const auto file = folder.getChildFile(dark ? "catalog-dark.png" : "catalog-light.png");
        // juce::FileOutputStream appends to an existing file, so an earlier run's picture has to
        // go first.
        file.deleteFile();
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
    }
}

// The browser opens with the focus in its search field; the hint must show there until something
// is typed (JUCE alone hides it while the field has the focus). Counted as the pixels that change
// when the hint is taken away, the caret's few aside.
TEST(KitDisplay, catalogSearchHintShowsWhileTheFieldHasTheFocus)
{
    for (bool dark : {false, true})
    {
        SCOPED_TRACE(dark ? "dark" : "light");
        PluginParams params;
        M manager;
        applyDefaultTheme(manager, params, dark);
        CatalogPage page(manager);
        // Keyboard focus needs a native window; the screenshot test above gets by without one.
        page.addToDesktop(0);
        page.setVisible(true);
        PluginCatalogBrowser::Options options;
        options.searchPlaceholder = "Search presets";
        page.browser.show(
            options, generatedPresets(), "preset-6", [](const juce::String&) {}, nullptr, nullptr, [] {});
        auto& field = page.browser.getSearchField();
        // The focus arrives through the message loop, and a snapshot taken earlier would show the
        // unfocused field.
        ASSERT_TRUE(dispatchUntil([&] { return field.hasKeyboardFocus(false); }));
        // A caret that blinked between the two snapshots would count as changed pixels.
        field.setCaretVisible(false);

        const auto withHint = field.createComponentSnapshot(field.getLocalBounds(), true, 1.0f);
        const auto colour = field.findColour(juce::TextEditor::textColourId);
        field.setTextToShowWhenEmpty({}, colour);
        const auto withoutHint = field.createComponentSnapshot(field.getLocalBounds(), true, 1.0f);
        int changed = 0;
        for (int y = 0; y < withHint.getHeight(); ++y)
            for (int x = 0; x < withHint.getWidth(); ++x)
            {
                const auto a = withHint.getPixelAt(x, y), b = withoutHint.getPixelAt(x, y);
                // The absolute difference serves both palettes, with the hint darker or lighter
                // than its background. The threshold drops faint changes.
                if (std::abs(a.getBrightness() - b.getBrightness()) > 0.12f)
                    ++changed;
            }
        EXPECT_GT(changed, 120) << "the hint is drawn while the field has the focus";
        page.browser.close();
        page.removeFromDesktop();
    }
}

// Builds a single left-in-place click in the component's own coordinates: the press and the
// current position are the same, and nothing was dragged. It goes straight to mouseDown, so
// neither a window nor real mouse input is needed.
juce::MouseEvent clickAt(juce::Component& c, juce::Point<int> p)
{
    const auto time = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), {}, 1.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, &c, &c, time, p.toFloat(), time, 1, false);
}

TEST(KitDisplay, catalogBrowserClosesOnAClickOutsideItsPanelOnly)
{
    PluginParams params;
    M manager;
    manager.updateFromParameters(params);
    CatalogPage page(manager);
    int closed = 0;
    PluginCatalogBrowser::Item entry;
    entry.id = "a";
    entry.title = "Alpha";
    page.browser.show({}, {entry}, "a", nullptr, nullptr, nullptr, [&] { ++closed; });
    // With the bounds from the screenshot test the panel spans (202, 93) to (822, 483). This point
    // is 13 pixels inside its left edge, and the next one, at x = 100, lies to the left of it.
    page.browser.mouseDown(clickAt(page.browser, {215, 450})); // inside the panel, on no child
    EXPECT_TRUE(page.browser.isVisible());
    EXPECT_EQ(closed, 0);
    page.browser.mouseDown(clickAt(page.browser, {100, 100}));
    EXPECT_FALSE(page.browser.isVisible());
    // The close callback runs once for the outside click.
    EXPECT_EQ(closed, 1);
}

//==============================================================================
// The screen tests read the layout record while the application rewrites it, many times a
// second: a reader must find a whole record every time, never half of one and never none (JUCE's
// moveFileTo deletes the old record before it renames the new one into place, and a screen test
// that read in between took the open list for closed).
TEST(KitDisplay, aReaderOfTheScreenLayoutAlwaysFindsAWholeRecord)
{
    const auto folder = testsupport::uniqueTempFolder("kit-layout");
    ASSERT_TRUE(folder.createDirectory());
    const auto file = folder.getChildFile("layout.txt");
    std::atomic<int> step{0};
    {
        // The callback reads the step at each update, so the record's text follows the counter.
        // The inner block ends the layout before its folder is deleted.
        PluginScreenLayout layout(file,
                                  [&](juce::StringArray& lines) { lines.add("step\t" + juce::String(step.load())); });
        // Written once before the reader starts, so that each failed open counts as a gap and not
        // as a file that does not exist yet.
        layout.update();
        ASSERT_TRUE(file.existsAsFile());

        std::atomic<bool> done{false};
        std::atomic<int> reads{0}, missing{0}, broken{0};
        std::thread reader([&] {
            const auto path = file.getFullPathName().toStdString();
            while (!done)
            {
                std::ifstream in(path, std::ios::binary);
                if (!in)
                {
                    ++missing;
                    continue;
                }
                const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
                // A record cut short would lack its final newline, an emptied one its text, and
                // one of another shape the "step" line.
                if (text.empty() || text.back() != '\n' || text.find("step\t") == std::string::npos)
                    ++broken;
                ++reads;
            }
        });
        // Rewrites while the reader reads beside them, until both have done enough of it.
        while (step < 2000 || reads < 2000)
        {
            // A new number each round gives the update changed text to write.
            ++step;
            layout.update();
        }
        // The reader uses the atomics of this block, so it is joined before they go out of scope,
        // and the counts are final when they are checked.
        done = true;
        reader.join();
        EXPECT_EQ(missing.load(), 0) << "of " << reads.load() << " reads during " << step.load() << " rewrites";
        EXPECT_EQ(broken.load(), 0) << "of " << reads.load() << " reads";
    }
    folder.deleteRecursively();
}
} // namespace
