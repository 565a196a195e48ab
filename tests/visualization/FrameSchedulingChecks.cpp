// Display checks of who decides when a frame is drawn: the visualization's scheduler asks for
// every frame, and whatever the display shows that changed reaches the screen without audio
// flowing. Run with the other OpenGL checks under xvfb-run (llvmpipe).
#include "audiofile/AudioFileFixtures.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/editor/LoudnessFileTransport.h"
#include "qel_loudness/editor/LoudnessGuiStandard.h"
#include "qel_loudness/snapshots/LoudnessSnapshots.h"
#include "support/DisplayRig.h"
#include "support/EditorFixture.h"
#include "support/Signals.h"
#include "support/TimeScale.h"
#include "support/UniqueFolder.h"
#include "WindowManagerState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using State = LoudnessFrameRenderer::ContextState;

bool waitUntilReady(DisplayRig& rig)
{
    return DisplayRig::pumpUntil([&] { return rig.frame().getContextState() == State::ready; }, 20000);
}

LoudnessGuiStandard& standardOf(DisplayRig& rig)
{
    return rig.getEditor()->getMainGui()->getStandard();
}

// A folder of its own, removed afterwards.
struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder = testsupport::uniqueTempFolder("qel-frame-scheduling");
};

// Frames the display's passes drew and frames its scheduler asked for, over a stretch of time.
struct FrameCounts
{
    explicit FrameCounts(DisplayRig& r) : rig(r) { restart(); }
    void restart()
    {
        drawn0 = rig.frame().getFramesDrawn();
        asked0 = (std::uint64_t) rig.visualization().getRepaintRequests();
    }
    std::uint64_t drawn() const { return rig.frame().getFramesDrawn() - drawn0; }
    std::uint64_t asked() const { return (std::uint64_t) rig.visualization().getRepaintRequests() - asked0; }

    DisplayRig& rig;
    std::uint64_t drawn0 = 0, asked0 = 0;
};
} // namespace

TEST(FrameScheduling, WidgetsOverTheDisplayRepaintOnlyWithTheFramesAskedFor)
{
    // A file plays: its row's time and position bar and the peak meter change all the time. Every
    // frame their repaints draw must be one the scheduler asked for.
    TempFolder temp;
    const auto file = temp.folder.getChildFile("playing.wav");
    constexpr double rate = 48000.0;
    const auto frames = signals::framesOf(20.0, rate);
    ASSERT_TRUE(audiofilefixtures::writeAudio(
        file, audiofilefixtures::Format::wavFloat, rate,
        {signals::logSweep(rate, 50.0, 12000.0, frames, -30.0, -6.0), signals::pinkNoise(11u, frames, 0.2)}));
    DisplayRig rig;
    rig.openEditor();
    ASSERT_TRUE(waitUntilReady(rig)) << rig.frame().getFailureText();
    rig.getEditor()->addPendingFiles(juce::StringArray(file.getFullPathName()));
    ASSERT_TRUE(
        DisplayRig::pumpUntil([&] { return rig.processor.getAudioFile().getState() == AudioFileState::ready; }, 60000));
    rig.startAudio(true);
    rig.processor.seekAudioFile(-1);
    auto* transport = standardOf(rig).getFileTransport();
    ASSERT_NE(transport, nullptr);
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return transport->getShownTime().startsWith("0:01"); }, 20000))
        << "the file plays: " << transport->getShownTime();
    EXPECT_TRUE(transport->isShowing());
    EXPECT_TRUE(rig.visualization().getPeakMeter().isShowing());

    FrameCounts counts(rig);
    const auto timeBefore = transport->getShownTime();
    const auto peakBefore = rig.visualization().getPeakMeter().getShownValues().peak;
    DisplayRig::pump(3000);
    // On a loaded machine the stretch lasts until the row, the meter and the frames have moved.
    DisplayRig::pumpUntil(
        [&] {
            return transport->getShownTime() != timeBefore
                   && rig.visualization().getPeakMeter().getShownValues().peak != peakBefore && counts.drawn() > 20u;
        },
        20000);
    const auto drawn = counts.drawn(), asked = counts.asked();
    EXPECT_NE(transport->getShownTime(), timeBefore) << "the row follows the playback";
    EXPECT_NE(rig.visualization().getPeakMeter().getShownValues().peak, peakBefore) << "the meter follows it";
    EXPECT_GT(drawn, 20u) << "frames keep coming while the file plays";
    // One frame may be in flight across each end of the stretch.
    EXPECT_LE(drawn, asked + 2) << "no frame behind the scheduler's back: " << drawn << " drawn, " << asked
                                << " asked for";
    rig.stopAudio();
    rig.processor.closeAudioFile();
}

TEST(FrameScheduling, ABackgroundTextureChosenWithoutAudioIsDrawn)
{
    TempFolder temp;
    const auto picture = temp.folder.getChildFile("background.png");
    {
        juce::Image image(juce::Image::RGB, 64, 64, true);
        juce::Graphics(image).fillAll(juce::Colour(200, 40, 160));
        juce::FileOutputStream stream(picture);
        ASSERT_TRUE(stream.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, stream));
    }
    DisplayRig rig;
    rig.openEditor();
    ASSERT_TRUE(waitUntilReady(rig));
    ASSERT_TRUE(rig.waitUntilStill());
    const auto drawn = rig.frame().getFramesDrawn();
    const auto rebuilds = rig.getEditor()->getHandledCount(LoudnessAudioProcessorEditor::rebuildCommand);
    // As the Browse button's chooser does; only the display settings change, no parameter.
    standardOf(rig).setTextureFile(LoudnessGuiStandard::numTextureKinds - 1, picture);
    DisplayRig::pumpUntil(
        [&] {
            return rig.frame().getFramesDrawn() > drawn
                   && rig.getEditor()->getHandledCount(LoudnessAudioProcessorEditor::rebuildCommand) > rebuilds;
        },
        10000);
    EXPECT_GT(rig.frame().getFramesDrawn(), drawn) << "the new texture is drawn";
    EXPECT_GT(rig.getEditor()->getHandledCount(LoudnessAudioProcessorEditor::rebuildCommand), rebuilds)
        << "the widgets drawn with it are repainted";
    standardOf(rig).setTextureFile(LoudnessGuiStandard::numTextureKinds - 1, {});
    DisplayRig::pump(500);
}

TEST(FrameScheduling, ASnapshotImportedIntoASlotAlreadyOnIsDrawn)
{
    TempFolder temp;
    DisplayRig rig;
    auto& engine = rig.processor.getEngine();
    engine.setBool(PluginParamBool::snapshotEnableSrc, true, true);
    rig.openEditor();
    ASSERT_TRUE(waitUntilReady(rig));
    ASSERT_TRUE(rig.waitUntilStill());

    // A flat spectrum of the same size in a snapshot file.
    const int bins = engine.readHistory([](const LoudnessHistory& history) {
        const auto* fft = history.getSpectrumFft(0, 0, false);
        return fft != nullptr ? fft->getBinCount() : 0;
    });
    ASSERT_GT(bins, 1);
    LoudnessSnapshots store;
    store.setNumChannels(2);
    const std::vector<float> flat((size_t) bins, 0.25f);
    for (int channel = 0; channel < 2; ++channel)
        store.store(MEASUREMENT_TYPE_SOURCE, channel, bins, flat.data(), 1.0f);
    const auto file = temp.folder.getChildFile("flat.xml");
    ASSERT_TRUE(store.exportToFile(MEASUREMENT_TYPE_SOURCE, file).wasOk());

    const auto drawn = rig.frame().getFramesDrawn();
    const auto result = engine.importSnapshotFile(MEASUREMENT_TYPE_SOURCE, file);
    ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
    DisplayRig::pumpUntil([&] { return rig.frame().getFramesDrawn() > drawn; }, 10000);
    EXPECT_GT(rig.frame().getFramesDrawn(), drawn) << "the imported snapshot is drawn";
}

TEST(FrameScheduling, SpectraStampedForLaterAreDrawnWhenTheAudioStops)
{
    // A burst of blocks (a host that processes ahead, or one large block) stamps its spectra
    // for later, spread over the audio's own duration; the frames deliver them as they fall due.
    DisplayRig rig;
    rig.openEditor();
    ASSERT_TRUE(waitUntilReady(rig));
    ASSERT_TRUE(rig.waitUntilStill());
    auto& engine = rig.processor.getEngine();
    const auto sourceSpectra = [&] {
        return engine.readHistory([](const LoudnessHistory& history) { return history.getSpectrumCount(0, 0); });
    };
    for (int block = 0; block < 40; ++block) // 0.43 s of audio at once
        rig.processNextBlock();
    // Every stamped spectrum delivered, by the frames the scheduler asked for: the last delivery
    // left none waiting.
    DisplayRig::pumpUntil([&] { return sourceSpectra() > 0.0f && !std::isfinite(engine.getNextSpectrumTime()); },
                          20000);
    const float delivered = sourceSpectra();
    EXPECT_GT(delivered, 0.0f);
    // A frame asked for now delivers what fell due meanwhile; the frames before it should have.
    ASSERT_TRUE(rig.waitForFramesAsked());
    EXPECT_EQ(sourceSpectra(), delivered) << "every spectrum was drawn once it fell due";
}

TEST(FrameScheduling, SpectraStampedAheadAskForAFrameOnlyAsEachFallsDue)
{
    // Audio fed faster than real time (an offline render with the editor open) stamps its spectra
    // seconds ahead of the clock. While they fall due, one hop at a time, a tick before the next
    // one draws nothing new: the frames follow the hops, not the 60 Hz timer.
    DisplayRig rig;
    rig.openEditor();
    ASSERT_TRUE(waitUntilReady(rig));
    ASSERT_TRUE(rig.waitUntilStill());
    const auto& engine = rig.processor.getEngine();
    // Audio at once until its spectra are stamped ahead of the clock by twice the stretches below,
    // which a tree stretches by its time scale (about 7.5 s of audio here, 30 s in the
    // ThreadSanitizer tree): the drain outlasts them by seconds, also when the message loop is held
    // up on a loaded machine.
    const double leadNeeded = 2.0 * (1.5 + 2.0) * testsupport::timeScale();
    const double blockSeconds = DisplayRig::blockSize / DisplayRig::sampleRate;
    const auto burstStart = juce::Time::getMillisecondCounterHiRes();
    double lead = 0.0;
    for (int block = 1; block <= 11250 && lead < leadNeeded; ++block) // at most 120 s of audio
    {
        rig.processNextBlock();
        lead = block * blockSeconds - (juce::Time::getMillisecondCounterHiRes() - burstStart) / 1000.0;
    }
    ASSERT_GE(lead, leadNeeded) << "the audio was processed too slowly to be stamped ahead";
    const auto burstEnd = juce::Time::getMillisecondCounterHiRes();
    const auto sinceBurst = [&] { return (juce::Time::getMillisecondCounterHiRes() - burstEnd) / 1000.0; };
    DisplayRig::pump(1500); // the burst's own frames and the meter's fall
    ASSERT_TRUE(std::isfinite(engine.getNextSpectrumTime()))
        << "spectra are still stamped ahead (" << lead << " s ahead at the burst's end, " << sinceBurst() << " s ago)";

    FrameCounts counts(rig);
    const auto busyBefore = rig.visualization().getBusyFrames();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    DisplayRig::pump(2000);
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    const auto busy = rig.visualization().getBusyFrames() - busyBefore;
    ASSERT_TRUE(std::isfinite(engine.getNextSpectrumTime()))
        << "the window lies inside the drain (" << lead << " s ahead at the burst's end, " << sinceBurst()
        << " s ago; the window took " << seconds << " s)";
    const double hops = seconds * DisplayRig::sampleRate / engine.getBlockSizeSamples();
    // The frames drawn, not the requests: a frame that the render thread has not reached yet
    // leaves its spectrum due, and the ticks until it comes ask again; the context draws one
    // frame for them all.
    EXPECT_LE((double) counts.drawn(), hops * 1.15 + 4.0)
        << "frames drawn in " << seconds << " s while " << hops << " hops fell due (asked for " << counts.asked()
        << ", " << busy << " found the engine busy)";
    EXPECT_GT(counts.drawn(), 0u) << "the spectra falling due are drawn";
}

TEST(FrameScheduling, AContextMadeAgainBuildsItsProgramsWithoutAnyChange)
{
    // A host hides and shows the editor: its context closes and another is made. With nothing
    // changing meanwhile (no audio, no pointer), the new context still builds its programs and
    // draws the display, every time.
    DisplayRig rig;
    rig.openEditor();
    ASSERT_TRUE(waitUntilReady(rig));
    ASSERT_TRUE(rig.waitUntilStill());
    auto& frame = rig.frame();
    for (int round = 0; round < 3; ++round)
    {
        frame.detach();
        DisplayRig::pump(300);
        const auto drawn = frame.getFramesDrawn();
        frame.attach();
        EXPECT_TRUE(waitUntilReady(rig)) << "round " << round << ": the programs are built";
        EXPECT_TRUE(DisplayRig::pumpUntil([&] { return frame.getFramesDrawn() > drawn; }, 5000))
            << "round " << round << ": the display is drawn";
    }
}

TEST(FrameScheduling, ARestoredEditorAsksForAFrameAndAMinimisedOneShowsNoOldPicture)
{
    DisplayRig rig;
    rig.openEditor();
    ASSERT_TRUE(waitUntilReady(rig));
    rig.startAudio(true);
    DisplayRig::pump(1500); // spectra on the screen
    rig.stopAudio();
    ASSERT_TRUE(rig.waitUntilStill());
    auto& frame = rig.frame();
    auto* editor = rig.getEditor();
    auto* window = editor->getPeer();
    ASSERT_NE(window, nullptr);

    // Minimised, the context stays attached. A frame that runs meanwhile (JUCE draws the
    // widgets) draws none of the display's passes, and leaves no earlier picture behind either:
    // a driver may show the back buffer's old contents when the window comes back.
    ASSERT_TRUE(setWindowMinimised(window->getNativeHandle(), true));
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return !editor->isShowing(); }, 10000));
    DisplayRig::pump(300);
    ASSERT_TRUE(frame.isAttached());
    frame.takeReadback();
    frame.requestReadback(LoudnessFrameRenderer::Readback::frame);
    juce::Image hidden;
    ASSERT_TRUE(DisplayRig::pumpUntil(
        [&] {
            frame.triggerRepaint();
            hidden = frame.takeReadback();
            return hidden.isValid();
        },
        5000));
    const auto view = rig.visualization().getViewArea().toNearestInt();
    const auto accent = frame.getFrameColours().getAccent();
    int otherPixels = 0;
    for (int y = view.getY(); y < view.getBottom(); y += 3)
        for (int x = view.getX(); x < view.getRight(); x += 3)
            otherPixels += hidden.getPixelAt(x, y) != accent ? 1 : 0;
    EXPECT_EQ(otherPixels, 0) << "a frame skipped while minimised clears the screen";

    // Restored with nothing else changed: the scheduler asks for a frame of its own.
    FrameCounts counts(rig);
    ASSERT_TRUE(setWindowMinimised(window->getNativeHandle(), false));
    DisplayRig::pumpUntil([&] { return editor->isShowing() && counts.asked() >= 1u; }, 10000);
    EXPECT_TRUE(editor->isShowing());
    EXPECT_GE(counts.asked(), 1u) << "turning visible again is a change";
}

// What the screen waits for is known without a clock: the window shows every frame asked for
// (the context's counts), and a change the display has not asked for yet is owed. A window of
// this application closed over the display is owed a frame until one asked for after the closing
// is on the window, however long that takes.
TEST(FrameScheduling, TheWindowShowsEveryFrameAskedForAndAClosedWindowIsOwedOne)
{
    DisplayRig rig;
    rig.openEditor();
    ASSERT_TRUE(waitUntilReady(rig));
    auto& frame = rig.frame();
    auto& display = rig.visualization();
    const auto counted = [&] {
        const auto c = frame.getFrameCounts();
        return juce::String(c.shown) + " of " + juce::String(c.asked) + " requests shown"
               + (display.isFrameOwed() ? ", a frame owed" : "");
    };
    const auto allDrawn = [&] { return frame.getFrameCounts().allShown() && !display.isFrameOwed(); };
    ASSERT_TRUE(DisplayRig::pumpUntil(allDrawn, 20000)) << counted();
    EXPECT_GT(frame.getFrameCounts().shown, 0u) << "the first frames are counted";

    // A change the display shows and no widget repaints for: owed until asked for, then shown.
    auto& engine = rig.processor.getEngine();
    const auto before = frame.getFrameCounts();
    engine.setFloat(PluginParamFloat::shaderParam3, engine.getFloat(PluginParamFloat::shaderParam3) * 0.5f, false);
    EXPECT_TRUE(display.isFrameOwed()) << "a change the display has not asked a frame for";
    ASSERT_TRUE(DisplayRig::pumpUntil(allDrawn, 10000)) << counted();
    EXPECT_GT(frame.getFrameCounts().asked, before.asked) << "the change asked for a frame";

    // Another window of this application over the editor, then closed: a window that closes
    // over the display may leave what was under it when it opened (an X server may keep that and
    // put it back without an expose). The display owes the screen a frame from the closing until
    // a frame asked for after it is on the window.
    std::uint64_t askedAtClose = 0;
    int requests = 0;
    {
        juce::Component cover;
        cover.setOpaque(true);
        cover.setBounds(rig.getEditor()->getScreenBounds().reduced(200, 150));
        cover.addToDesktop(juce::ComponentPeer::windowIsTemporary);
        cover.setVisible(true);
        ASSERT_TRUE(DisplayRig::pumpUntil(
            [&] {
                return cover.isShowing()
                       && display.getUncoveredScreen().getWindowsSeen() == juce::ComponentPeer::getNumPeers();
            },
            5000))
            << "the display's timer counted the window";
        ASSERT_TRUE(DisplayRig::pumpUntil(allDrawn, 10000)) << counted();
        askedAtClose = frame.getFrameCounts().asked;
        requests = display.getRepaintRequests();
    }
    EXPECT_TRUE(display.isFrameOwed()) << "the area the window uncovered is owed a frame";
    ASSERT_TRUE(DisplayRig::pumpUntil(allDrawn, 10000)) << counted();
    EXPECT_GT(display.getRepaintRequests(), requests) << "the display asked for a frame of its own";
    EXPECT_GT(frame.getFrameCounts().shown, askedAtClose) << "a frame asked for after the closing is on the window";
    EXPECT_GE(display.getUncoveredScreen().getSigns(), 1u);
}

TEST(FrameScheduling, PagesWithoutTheDisplayDrawNoFramesForTheAudio)
{
    DisplayRig rig;
    rig.openEditor();
    ASSERT_TRUE(waitUntilReady(rig));
    rig.startAudio(true);
    auto& standard = standardOf(rig);
    struct Row
    {
        int tab;
        const char* name;
    };
    for (const auto& row : {Row{LoudnessGuiStandard::aboutTab, "About"}, Row{LoudnessGuiStandard::updateTab, "Update"}})
    {
        standard.setMainTab(row.tab);
        // The page laid out and drawn, and its display still while the audio runs: from here on
        // a frame comes only with a change.
        ASSERT_TRUE(DisplayRig::pumpUntil([&] { return testsupport::isSettled(*rig.getEditor()); }, 10000)) << row.name;
        ASSERT_TRUE(rig.waitUntilStill()) << row.name << ": the audio keeps asking for frames";
        ASSERT_TRUE(rig.visualization().getViewArea().isEmpty()) << row.name;
        FrameCounts counts(rig);
        DisplayRig::pump(2000);
        EXPECT_LE(counts.drawn(), 2u) << row.name << ": audio runs, but the page shows nothing of it";
    }
    // Back on a page with the display, the audio is drawn again.
    standard.setMainTab(LoudnessGuiStandard::spectrumTab);
    DisplayRig::pump(500);
    FrameCounts counts(rig);
    DisplayRig::pumpUntil([&] { return counts.drawn() > 10u; }, 20000);
    EXPECT_GT(counts.drawn(), 10u);
    rig.stopAudio();
}

TEST(FrameScheduling, TheRateIsMeasuredOnFramesThatBuildNothing)
{
    // The first frames build the programs and decode the textures: seconds of work under a
    // software rasterizer that say nothing of what a frame costs. Counted, not timed (a loaded
    // machine makes any frame slow): the frames that built are seen as such, and the scheduler's
    // cost samples come from the others only, the first of them and one in every
    // costSampleInterval after it (which frames: LoudnessFrameCostSampler's table).
    DisplayRig rig;
    rig.startAudio(true);
    rig.openEditor();
    auto& frame = rig.frame();
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return frame.getCostSamples() >= 3; }, 60000))
        << frame.getCostSamples() << " samples of " << frame.getFramesDrawn() << " frames";
    rig.stopAudio();
    ASSERT_TRUE(rig.waitUntilStill());
    const auto drawn = frame.getFramesDrawn(), built = frame.getFramesThatBuilt();
    EXPECT_GE(built, 1u) << "the frame that built the programs counts as one";
    ASSERT_GT(drawn, built);
    constexpr auto interval = (std::uint64_t) LoudnessFrameRenderer::costSampleInterval;
    EXPECT_EQ(frame.getCostSamples(), (drawn - built - 1) / interval + 1)
        << drawn << " frames drawn, " << built << " of them built";
    EXPECT_EQ(frame.getFramesFailed(), 0u);
}

TEST(FrameScheduling, AfterStopThePeakMeterEmptiesWithThePanels)
{
    // A file that clips plays and stops: nothing is measured any more, and the display keeps its
    // picture, the meter its level and red hold. When the engine then starts its history again
    // (a setting of the analysis changes), the panels empty, and so does the meter.
    TempFolder temp;
    const auto file = temp.folder.getChildFile("clipping.wav");
    constexpr double rate = 48000.0;
    const auto frames = signals::framesOf(20.0, rate);
    const auto loud = signals::logSweep(rate, 200.0, 2000.0, frames, 3.0, 3.0);
    ASSERT_TRUE(audiofilefixtures::writeAudio(file, audiofilefixtures::Format::wavFloat, rate, {loud, loud}));
    DisplayRig rig;
    rig.openEditor();
    ASSERT_TRUE(waitUntilReady(rig));
    rig.getEditor()->addPendingFiles(juce::StringArray(file.getFullPathName()));
    ASSERT_TRUE(
        DisplayRig::pumpUntil([&] { return rig.processor.getAudioFile().getState() == AudioFileState::ready; }, 60000));
    auto& engine = rig.processor.getEngine();
    auto& meter = rig.visualization().getPeakMeter();
    rig.startAudio(true);
    rig.processor.seekAudioFile(-1);
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return std::isfinite(meter.getShownValues().hold); }, 20000))
        << "the red hold lights while the file clips";
    rig.processor.stopAudioFile();
    DisplayRig::pump(500);
    EXPECT_TRUE(std::isfinite(meter.getShownValues().hold)) << "stopped, the meter keeps what it showed";

    engine.setFloat(PluginParamFloat::kaiserBeta, engine.getFloat(PluginParamFloat::kaiserBeta) + 1.0f, false);
    const auto spectra = [&] {
        return engine.readHistory([](const LoudnessHistory& history) { return history.getSpectrumCount(0, 0); });
    };
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return spectra() == 0.0f; }, 10000)) << "the panels empty";
    // The meter reads the engine on the visualization's timer.
    DisplayRig::pumpUntil(
        [&] { return !std::isfinite(meter.getShownValues().hold) && !std::isfinite(meter.getShownValues().peak); },
        10000);
    EXPECT_FALSE(std::isfinite(meter.getShownValues().hold)) << "the red hold goes with them";
    EXPECT_FALSE(std::isfinite(meter.getShownValues().peak)) << "and so do the lit LEDs";
    rig.stopAudio();
    rig.processor.closeAudioFile();
}
