// Display checks that need an OpenGL context: run under xvfb-run by ctest (see CMakeLists.txt in
// this folder), with Mesa's llvmpipe. The fallback check runs in its own process with Mesa forced
// to OpenGL 2.1.
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_common/settings/PluginUiScale.h"
#include "qel_loudness/visualization/LoudnessHover.h"
#include "qel_loudness/visualization/LoudnessPanelGeometry.h"
#include "qel_loudness/visualization/LoudnessThresholds.h"
#include "FrameBandCanvas.h"
#include "support/DisplayRig.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

namespace
{
class DisplayConnection : public ::testing::Environment
{
public:
    void SetUp() override { DisplayRig::connectToDisplay(); }
};
const auto* const displayConnection = ::testing::AddGlobalTestEnvironment(new DisplayConnection);

using State = LoudnessFrameRenderer::ContextState;

bool waitForContext(DisplayRig& rig, int timeoutMs = 20000)
{
    return DisplayRig::pumpUntil([&] { return rig.frame().getContextState() != State::none; }, timeoutMs);
}

// Audio running in real time and the editor open with a context that draws.
::testing::AssertionResult openWithAudio(DisplayRig& rig)
{
    rig.startAudio(true);
    rig.openEditor();
    if (!waitForContext(rig) || rig.frame().getContextState() != State::ready)
        return ::testing::AssertionFailure() << "no usable context: " << rig.frame().getFailureText();
    return ::testing::AssertionSuccess();
}

// The frequency (Hz) of the loudest bin of the engine's averaged source spectrum, channel 0.
float loudestSourceFrequency(Loudness& engine)
{
    return engine.readHistory([&](const LoudnessHistory& history) {
        const auto* fft = history.getSpectrumFft(0, 0, false);
        const auto* sum = history.getSpectrumSum(0, 0, false);
        if (fft == nullptr || sum == nullptr || fft->getBinCount() < 2)
            return 0.0f;
        int best = 1;
        for (int k = 1; k < fft->getBinCount(); ++k)
            if (sum[k] > sum[best])
                best = k;
        return fft->frequencyFromBin(engine.getSampleRate(), (float) best);
    });
}
} // namespace

TEST(DisplayGL, ShadersCompileOnACoreContext)
{
    DisplayRig rig;
    rig.openEditor();
    ASSERT_TRUE(waitForContext(rig)) << "no OpenGL context was created";
    auto& frame = rig.frame();
    EXPECT_EQ(frame.getContextState(), State::ready) << frame.getFailureText();
    EXPECT_GE(frame.getGLVersion(), 32);
    EXPECT_EQ(frame.getProgramCount(), LoudnessProgram::count) << "every program of the set compiled and linked";
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return frame.getFramesDrawn() >= 3; }, 10000));
    EXPECT_EQ(frame.getFramesFailed(), 0u);
    EXPECT_EQ(frame.getFramebufferWidth(), 1024);
    EXPECT_EQ(frame.getFramebufferHeight(), 576);
}

TEST(DisplayGL, LiveRasterAndPeakMeterFollowTheSignal)
{
    DisplayRig rig;
    ASSERT_TRUE(openWithAudio(rig));
    auto& frame = rig.frame();
    auto& visualization = rig.visualization();

    // Source and target panels: two raster rows per frame once spectra arrive.
    ASSERT_TRUE(DisplayRig::pumpUntil(
        [&] { return visualization.getSpectrumReads() > 10 && frame.getRasterRowCount() >= 2; }, 20000))
        << "frames " << frame.getFramesDrawn() << ", reads " << visualization.getSpectrumReads();
    DisplayRig::pump(1000);

    const auto first = rig.captureFrame();
    ASSERT_TRUE(first.isValid());
    DisplayRig::writeScreenshot(first, "display-live-1");

    // Where the looped sweep is, from the blocks the audio thread has played. The first reading
    // is taken early in a loop, so that three seconds later the sweep is still rising: not in its
    // first 1.5 s, where the meter may still hold the loud end of the loop before.
    const auto sweepFrames = static_cast<std::uint64_t>(DisplayRig::sweepSeconds * DisplayRig::sampleRate);
    const auto loopOf = [&](std::uint64_t blocks) { return blocks * DisplayRig::blockSize / sweepFrames; };
    const auto secondsIntoLoop = [&](std::uint64_t blocks) {
        return static_cast<double>(blocks * DisplayRig::blockSize % sweepFrames) / DisplayRig::sampleRate;
    };
    ASSERT_TRUE(DisplayRig::pumpUntil(
        [&] {
            const auto seconds = secondsIntoLoop(rig.getBlocksProcessed());
            return seconds >= 1.5 && seconds <= 6.0;
        },
        30000))
        << "the sweep did not come round";
    const auto blocks1 = rig.getBlocksProcessed();
    const float peak1 = visualization.getPeakMeter().getShownValues().peak;
    const float frequency1 = loudestSourceFrequency(rig.processor.getEngine());
    const auto frames1 = frame.getFramesDrawn();

    // Three seconds of audio, counted in blocks: on a loaded machine (or under a sanitizer) the
    // audio thread can fall behind the clock. The spectra reach the history at frame time, so a
    // slow renderer gets a little longer to deliver the newer ones.
    const auto threeSeconds = static_cast<std::uint64_t>(3.0 * DisplayRig::sampleRate / DisplayRig::blockSize);
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return rig.getBlocksProcessed() >= blocks1 + threeSeconds; }, 30000))
        << "blocks " << rig.getBlocksProcessed() - blocks1 << " of " << threeSeconds;
    DisplayRig::pumpUntil(
        [&] {
            const float f = loudestSourceFrequency(rig.processor.getEngine());
            return f < frequency1 || f > 2.5f * frequency1;
        },
        10000);
    // Read together, before the pictures, which take long under a sanitizer on a busy machine.
    const auto blocks2 = rig.getBlocksProcessed();
    const float peak2 = visualization.getPeakMeter().getShownValues().peak;
    const float frequency2 = loudestSourceFrequency(rig.processor.getEngine());
    const auto second = rig.captureFrame();
    ASSERT_TRUE(second.isValid());
    DisplayRig::writeScreenshot(second, "display-live-2");
    DisplayRig::writeScreenshot(rig.captureScreen(), "display-live-screen");

    // The sweep climbs 33 dB and a factor of 400 in frequency over 12 s (looped): 3 s of audio
    // later it is about 8 dB louder and 4.5 times higher, unless the waits took so long on a slow
    // machine that the loop came round in between. Judged by the blocks played, not by what the
    // display shows: the spectrum history trails the meter by up to a frame.
    const bool wrapped = loopOf(blocks2) != loopOf(blocks1);
    if (!wrapped)
    {
        EXPECT_GT(peak2, peak1 + 4.0f) << "the peak meter follows the rising level (from " << secondsIntoLoop(blocks1)
                                       << " s into the sweep to " << secondsIntoLoop(blocks2) << " s)";
        EXPECT_GT(frequency2, 2.5f * frequency1) << "the spectrum follows the sweep";
    }
    EXPECT_TRUE(std::isfinite(peak1) && std::isfinite(peak2));
    // Frames keep coming while the editor is shown (60 a second at most; how many llvmpipe manages
    // depends on the machine's load, so no rate is asserted here: the benchmark measures the cost).
    // On a busy machine, or under a sanitizer, fewer than ten may have come in those 3 s: the check
    // waits for them.
    DisplayRig::pumpUntil([&] { return frame.getFramesDrawn() > frames1 + 10; }, 30000);
    EXPECT_GT(frame.getFramesDrawn(), frames1 + 10) << "frames keep being drawn while shown";
    EXPECT_EQ(frame.getFramesFailed(), 0u);
    EXPECT_GE(frame.getRasterRowCount(), 2);
    rig.stopAudio();
}

TEST(DisplayGL, HiddenEditorDrawsNoFrames)
{
    DisplayRig rig;
    rig.openEditor();
    ASSERT_TRUE(waitForContext(rig));
    auto& frame = rig.frame();
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return frame.getFramesDrawn() >= 5; }, 10000));
    rig.getEditor()->setVisible(false);
    // Hidden, the editor's context lets go of it at once (after a frame in progress has ended):
    // no frame asked for before can land from here on, however slowly the render thread runs.
    ASSERT_EQ(rig.getEditor()->getCachedComponentImage(), nullptr) << "the context still renders the hidden editor";
    const auto frames = frame.getFramesDrawn();
    const auto requests = rig.visualization().getRepaintRequests();
    DisplayRig::pump(600);
    EXPECT_EQ(frame.getFramesDrawn(), frames);
    EXPECT_EQ(rig.visualization().getRepaintRequests(), requests);
    // Shown again with audio running: frames follow the new spectra.
    rig.startAudio(true);
    rig.getEditor()->setVisible(true);
    EXPECT_TRUE(DisplayRig::pumpUntil([&] { return frame.getFramesDrawn() > frames + 5; }, 10000)) << "drawing resumes";
    rig.stopAudio();
}

TEST(DisplayGL, FramesOnlyWhenSomethingChanges)
{
    DisplayRig rig;
    ASSERT_TRUE(openWithAudio(rig));
    auto& frame = rig.frame();
    auto& visualization = rig.visualization();
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return visualization.getSpectrumReads() > 10; }, 20000));
    const auto whilePlaying = frame.getFramesDrawn();
    DisplayRig::pumpUntil([&] { return frame.getFramesDrawn() > whilePlaying + 3; }, 10000);
    EXPECT_GT(frame.getFramesDrawn(), whilePlaying + 3) << "fresh spectra are drawn";

    // The audio stops: so do the frames, once what it brought (the spectra stamped ahead, the
    // meter's fall) is drawn and the frames asked for meanwhile have been rendered.
    rig.stopAudio();
    ASSERT_TRUE(rig.waitUntilStill()) << "the display settles after the audio";
    const auto stopped = frame.getFramesDrawn();
    const auto requests = visualization.getRepaintRequests();
    DisplayRig::pump(1500);
    EXPECT_EQ(frame.getFramesDrawn(), stopped) << "no frame while nothing changes";
    EXPECT_EQ(visualization.getRepaintRequests(), requests);

    // One parameter change that no widget of the page shows: one frame.
    auto& engine = rig.processor.getEngine();
    engine.setFloat(PluginParamFloat::shaderParam3, engine.getFloat(PluginParamFloat::shaderParam3) * 0.5f, false);
    // The frame comes, then a second has passed in which another would have come.
    DisplayRig::pumpUntil(
        [&] { return frame.getFramesDrawn() >= stopped + 1 && visualization.getRepaintRequests() >= requests + 1; },
        10000);
    DisplayRig::pump(1000);
    EXPECT_EQ(frame.getFramesDrawn(), stopped + 1) << "one change, one frame";
    EXPECT_EQ(visualization.getRepaintRequests(), requests + 1);

    // The pointer moving over the view is a change too (the frame it draws may be followed by
    // one that the widgets under the pointer ask for).
    const auto beforeMove = frame.getFramesDrawn();
    const auto centre = visualization.getViewArea().getCentre().toInt();
    visualization.mouseMove(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), centre.toFloat(), {},
                                             1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &visualization, &visualization,
                                             juce::Time::getCurrentTime(), centre.toFloat(),
                                             juce::Time::getCurrentTime(), 1, false));
    DisplayRig::pumpUntil([&] { return frame.getFramesDrawn() >= beforeMove + 1; }, 10000);
    DisplayRig::pump(500);
    EXPECT_GE(frame.getFramesDrawn(), beforeMove + 1) << "a hover draws a frame";
    EXPECT_LE(frame.getFramesDrawn(), beforeMove + 2) << "and the frames stop again";
    EXPECT_EQ(frame.getFramesFailed(), 0u);

    // Only one frame in costSampleInterval waits for the rasterizer to measure its cost (the
    // first one included); waiting on every frame would stall a GPU's pipeline.
    const auto drawn = frame.getFramesDrawn();
    EXPECT_GE(frame.getCostSamples(), 1u);
    EXPECT_LE(frame.getCostSamples(), drawn / LoudnessFrameRenderer::costSampleInterval + 1) << drawn << " frames";
}

TEST(DisplayGL, OpenCloseAndResizeWhileAudioRuns)
{
    // The editor comes and goes a hundred times while the audio thread keeps processing; each
    // time it draws, is resized, and closes with frames in flight.
    DisplayRig rig;
    rig.startAudio(false);
    juce::Random random(29);
    int drawn = 0;
    for (int round = 0; round < 100; ++round)
    {
        rig.openEditor(1024 + random.nextInt(400), 576 + random.nextInt(250));
        auto& frame = rig.frame();
        if (DisplayRig::pumpUntil([&] { return frame.getFramesDrawn() >= 1; }, 10000))
            ++drawn;
        rig.getEditor()->setSize(1024 + random.nextInt(400), 576 + random.nextInt(250));
        DisplayRig::pump(random.nextInt(30));
        EXPECT_EQ(frame.getFramesFailed(), 0u) << "round " << round;
        rig.closeEditor();
        if (random.nextBool())
            DisplayRig::pump(random.nextInt(10));
    }
    rig.stopAudio();
    EXPECT_GT(drawn, 90) << "nearly every round drew a frame";
    EXPECT_GT(rig.getBlocksProcessed(), 100u);
    EXPECT_FALSE(rig.processor.getEngine().isEditorOpen()) << "no editor left open";
}

namespace
{
// Draws threshold bands through the frame's threshold pass, as a feature with draggable bands
// would: a two-sided target range with end caps over the source panel and a dashed one-sided
// band from -12 dB up, both with hover texts. Registered after the visualization.
class BandRenderer : public LoudnessFrameRenderer::Renderer
{
public:
    BandRenderer(LoudnessFrameRenderer& f, LoudnessVisualizationComponent& v) : frame(f), visualization(v), canvas(f, v)
    {}

    void drawRasterFX(int, int) override {}
    void drawOverlay() override {}
    void renderGraphics(juce::Graphics&) override {}
    void setStatusText(const std::string&) override {}

    void collectThresholdGeometry() override
    {
        const auto range = visualization.getPanelLevelRange(1);
        LoudnessThresholds::Frame f;
        if (!std::isfinite(range.low) || !std::isfinite(range.high)
            || !canvas.begin(visualization.getPanelRects()[0], f))
            return;
        const float pad = 0.1f * (range.high - range.low);

        LoudnessThresholdDrawSpec targetRange;
        targetRange.label = "target range: ";
        targetRange.axisMin = range.low - pad;
        targetRange.axisMax = range.high + pad;
        targetRange.colour = frame.getFrameColours().get(2).getARGB();
        targetRange.low = -30.0f;
        targetRange.high = -20.0f;
        targetRange.endCaps = true;
        targetRange.dragKind = 4;
        targetRange.panelKind = 0;
        targetRange.paramIndex = PluginParamFloat::targetMinLUFS;
        targetRange.paramIndex2 = PluginParamFloat::targetMaxLUFS;
        thresholds.beginFrame();
        thresholds.drawThreshold(targetRange, f, canvas);

        auto ceiling = targetRange;
        ceiling.label = "threshold: ";
        ceiling.colour = frame.getFrameColours().get(3).getARGB();
        ceiling.style = 1;
        ceiling.mode = 2;
        ceiling.low = ceiling.high = -12.0f;
        ceiling.endCaps = false;
        ceiling.dragKind = 12;
        ceiling.paramIndex = PluginParamFloat::thresholdLUFS;
        ceiling.paramIndex2 = -1;
        thresholds.drawThreshold(ceiling, f, canvas);
        thresholds.publishRegions();
        regionCount = (int) thresholds.getActiveRegions().size();
        canvas.publishHover();
    }

    std::atomic<int> regionCount{0};

private:
    LoudnessFrameRenderer& frame;
    LoudnessVisualizationComponent& visualization;
    FrameBandCanvas canvas;
    LoudnessThresholds thresholds;
};

// Moves the (synthesised) mouse over the visualization at a point of its own coordinates.
void movePointer(LoudnessVisualizationComponent& visualization, juce::Point<float> at)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event(source, at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &visualization, &visualization, now, at,
                                 now, 0, false);
    visualization.mouseMove(event);
}

// The x of a frequency in a panel (component coordinates) on the log10 scale.
float xOfFrequency(juce::Rectangle<float> panel, float hz, float rate)
{
    return panel.getX()
           + frequencyToPosition(getDefaultFrequencyRange(rate), frequencyScaleLog10, hz) * panel.getWidth();
}

// The UI scale as a user sets it: the editor applies the setting when it opens.
struct ScaleGuard
{
    explicit ScaleGuard(float scale)
    {
        PluginUiScale().setScaleText(juce::String(juce::roundToInt(scale * 100.0f)) + " %");
        juce::Desktop::getInstance().setGlobalScaleFactor(scale);
    }
    ~ScaleGuard()
    {
        PluginUiScale().reset();
        juce::Desktop::getInstance().setGlobalScaleFactor(1.0f);
    }
};

struct PanelCase
{
    const char* name;
    float scale;
    int orientation;            // int "rasterOrientation"
    int source, target, output; // layout modes
    bool rangePerPanel, rangeAuto, bands;
    int hoverPanel;          // the panel the pointer is put over (0 source, 2 target, 3 output)
    const char* hoverBegins; // the hover text's start
    bool light = false;      // a light palette (dark text on light panels)
};

// Starts the audio and opens the editor, its logical size shrunk with the scale so that the window
// stays on the 1280 x 800 screen, and waits until the frame has drawn spectra.
::testing::AssertionResult openDrawingSpectra(DisplayRig& rig, float scale)
{
    rig.startAudio(true);
    rig.openEditor((int) (1024.0f / scale), (int) (576.0f / scale));
    if (!waitForContext(rig))
        return ::testing::AssertionFailure() << "no OpenGL context was created";
    if (rig.frame().getContextState() != State::ready)
        return ::testing::AssertionFailure() << rig.frame().getFailureText();
    if (!DisplayRig::pumpUntil([&] { return rig.visualization().getSpectrumReads() > 20; }, 20000))
        return ::testing::AssertionFailure() << "no spectra were read";
    return ::testing::AssertionSuccess();
}

// int "rasterOrientation" and the three layout modes (source, target, output).
void setOrientationAndLayout(Loudness& engine, int orientation, int source, int target, int output)
{
    engine.setInt(PluginParamInt::rasterOrientation, orientation, true);
    engine.setInt(PluginParamInt::layoutSourceMode, source, true);
    engine.setInt(PluginParamInt::layoutTargetMode, target, true);
    engine.setInt(PluginParamInt::layoutOutputMode, output, true);
}

// A light palette through the theme parameters: light panels, dark text.
void setLightPalette(Loudness& engine)
{
    const std::pair<int, juce::Colour> colours[] = {
        {PluginParamFloat::sourceR, juce::Colour(30, 110, 200)},
        {PluginParamFloat::normalR, juce::Colour(232, 232, 226)},
        {PluginParamFloat::targetR, juce::Colour(150, 120, 60)},
        {PluginParamFloat::outputR, juce::Colour(36, 36, 40)},
    };
    for (const auto& [first, colour] : colours)
    {
        engine.setFloat(first, colour.getRed(), true);
        engine.setFloat(first + 1, colour.getGreen(), true);
        engine.setFloat(first + 2, colour.getBlue(), true);
    }
    engine.setBool(PluginParamBool::preferDark, false, true);
    engine.requestThemeUpdate();
}
} // namespace

TEST(DisplayGL, PanelsLabelsHoverAndThresholdsAsSeen)
{
    const PanelCase cases[] = {
        {"panels-100", 1.0f, 0, 2, 2, 0, false, false, false, 2, "target: ["},
        {"panels-150", 1.5f, 0, 2, 2, 0, false, false, false, 2, "target: ["},
        {"panels-rotated-auto-100", 1.0f, 1, 3, 0, 2, true, true, false, 3, "output: ["},
        {"panels-rotated-auto-150", 1.5f, 1, 3, 0, 2, true, true, false, 3, "output: ["},
        {"thresholds-100", 1.0f, 0, 2, 2, 0, false, false, true, 0, "target range: "},
        {"thresholds-150", 1.5f, 0, 2, 2, 0, false, false, true, 0, "target range: "},
        {"panels-light-100", 1.0f, 0, 3, 2, 0, false, true, true, 2, "target: [", true},
        {"panels-light-150", 1.5f, 1, 2, 2, 0, true, false, false, 2, "target: [", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DisplayRig rig;
        // After the processor: it reads the remembered scale from the settings file.
        ScaleGuard scale(c.scale);
        auto& engine = rig.processor.getEngine();
        setOrientationAndLayout(engine, c.orientation, c.source, c.target, c.output);
        engine.setBool(PluginParamBool::rangePerPanel, c.rangePerPanel, true);
        engine.setBool(PluginParamBool::rangeAuto, c.rangeAuto, true);
        engine.setBool(PluginParamBool::showParamContext, true, true);
        if (c.light)
            setLightPalette(engine);
        ASSERT_TRUE(openDrawingSpectra(rig, c.scale));
        auto& frame = rig.frame();
        auto& visualization = rig.visualization();
        // The interface scale reaches the context: the framebuffer has the window's physical pixels.
        const double renderingScale = frame.getContext().getRenderingScale();
        EXPECT_NEAR(renderingScale, c.scale, 1e-6);
        EXPECT_EQ(frame.getFramebufferWidth(), (int) ((double) visualization.getWidth() * renderingScale));

        BandRenderer bands(frame, visualization);
        if (c.bands)
            frame.addRenderer(&bands);

        // The strips of every panel: labels on a level and a frequency axis.
        const auto strips = visualization.getAxisStrips();
        EXPECT_TRUE(std::any_of(strips.begin(), strips.end(), [](const auto& s) { return s.level; }));
        EXPECT_TRUE(std::any_of(strips.begin(), strips.end(), [](const auto& s) { return !s.level; }));
        const auto panel = visualization.getPanelRects()[(size_t) c.hoverPanel];
        ASSERT_FALSE(panel.isEmpty());

        // The pointer: over 1 kHz (pink noise on the side-chain has level everywhere) or, for the
        // bands, inside the target range of -30 .. -20 dB.
        juce::Point<float> at;
        if (c.bands)
        {
            const auto range = visualization.getPanelLevelRange(1);
            const float pad = 0.1f * (range.high - range.low);
            const float t = (-25.0f - (range.low - pad)) / (range.high - range.low + 2.0f * pad);
            at = {panel.getCentreX(), panel.getBottom() - t * panel.getHeight()};
        }
        else if (c.orientation == 0)
            at = {xOfFrequency(panel, 1000.0f, (float) DisplayRig::sampleRate), panel.getY() + 10.0f};
        else
        {
            const float p = frequencyToPosition(getDefaultFrequencyRange((float) DisplayRig::sampleRate),
                                                frequencyScaleLog10, 1000.0f);
            at = {panel.getRight() - 10.0f, panel.getBottom() - p * panel.getHeight()};
        }
        movePointer(visualization, at);
        // An edit of the target range raises the notice line (the engine keeps quiet for its
        // first seconds, so the edit is repeated until the line shows).
        juce::String hover;
        bool notice = false;
        EXPECT_TRUE(DisplayRig::pumpUntil(
            [&] {
                engine.notifyParameterContext(1, PluginParamFloat::targetMinLUFS);
                const auto texts = visualization.getPublishedTexts();
                hover = texts.groups[3].empty() ? juce::String() : texts.groups[3].front();
                notice = std::any_of(texts.groups[2].begin(), texts.groups[2].end(),
                                     [](const juce::String& s) { return s.startsWith("target [avg: "); });
                return hover.startsWith(c.hoverBegins) && notice;
            },
            10000))
            << "hover text: " << hover << ", notice " << notice;
        if (!c.bands)
        {
            EXPECT_TRUE(hover.contains(" dB @ ")) << hover;
        }
        else
        {
            // Both bands lie inside the manual range; an automatic one may leave the upper out.
            if (!c.rangeAuto)
            {
                EXPECT_EQ(bands.regionCount.load(), 2);
            }
            else
            {
                EXPECT_GE(bands.regionCount.load(), 1);
            }
        }

        const auto image = rig.captureFrame();
        ASSERT_TRUE(image.isValid());
        DisplayRig::writeScreenshot(image, c.name);
        EXPECT_EQ(frame.getFramesFailed(), 0u);
        if (c.bands)
            frame.removeRenderer(&bands);
        rig.stopAudio();
        rig.closeEditor();
    }
}

namespace
{
// Draws one more row into the source panel inside the raster pass, as a caller that shows a
// transfer function (or a histogram of another type there) would: it runs after the
// visualization's own raster operation, sets the rectangle and calls the row operation.
class ExtraRowRenderer : public LoudnessFrameRenderer::Renderer
{
public:
    enum class Row
    {
        transferFunction,
        targetHistogram // the form without an outer rectangle
    };
    ExtraRowRenderer(LoudnessFrameRenderer& f, LoudnessVisualizationComponent& v, Row r)
        : frame(f), visualization(v), row(r)
    {}

    void drawRasterFX(int, int) override
    {
        const auto panel = visualization.getPanelRects()[0];
        const auto size = juce::Point<float>((float) visualization.getWidth(), (float) visualization.getHeight());
        const juce::Point<int> fb(frame.getFramebufferWidth(), frame.getFramebufferHeight());
        if (panel.isEmpty() || fb.x < 1)
            return;
        const auto view = visualization.getPanelRect();
        // The panel in framebuffer pixels, origin at the bottom left (the flip is its own inverse).
        visualization.setPanelRect(LoudnessPanelGeometry::framebufferToComponentRect(
            panel, {(float) fb.x, (float) fb.y}, {(int) size.x, (int) size.y}, true));
        if (row == Row::transferFunction)
            visualization.renderTransferFunction();
        else
            visualization.renderHistogram(2);
        visualization.setPanelRect(view);
        ++calls;
    }
    void collectThresholdGeometry() override {}
    void drawOverlay() override {}
    void renderGraphics(juce::Graphics&) override {}
    void setStatusText(const std::string&) override {}

    std::atomic<int> calls{0};

private:
    LoudnessFrameRenderer& frame;
    LoudnessVisualizationComponent& visualization;
    Row row;
};
} // namespace

// The rows nothing in this product draws, drawn through a caller's renderer: the transfer
// function (a 4:1 compressor above -20 LUFS plus 3 dB of output gain over a manual range of
// -60 .. 0) in both orientations and scales, and a target histogram in the source panel by the
// form without an outer rectangle. The hover text under a known pointer reads the curve.
TEST(DisplayGL, TransferFunctionAndExtraHistogramRows)
{
    using Row = ExtraRowRenderer::Row;
    const struct
    {
        const char* name;
        float scale;
        int orientation;
        Row row;
    } cases[] = {
        {"transfer-100", 1.0f, 0, Row::transferFunction},
        {"transfer-150", 1.5f, 0, Row::transferFunction},
        {"transfer-rotated-100", 1.0f, 1, Row::transferFunction},
        {"transfer-rotated-150", 1.5f, 1, Row::transferFunction},
        {"histogram-no-outer-100", 1.0f, 0, Row::targetHistogram},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DisplayRig rig;
        ScaleGuard scale(c.scale);
        auto& engine = rig.processor.getEngine();
        setOrientationAndLayout(engine, c.orientation, 2, 0, 0);
        engine.setBool(PluginParamBool::rangeAuto, false, true);
        engine.setFloat(PluginParamFloat::loudnessMin, -60.0f, true);
        engine.setFloat(PluginParamFloat::loudnessMax, 0.0f, true);
        engine.setInt(PluginParamInt::loudnessTypeV2, LOUDNESS_TYPE_MOMENTARY, true);
        engine.setInt(PluginParamInt::dynamicsType, 1, true);
        engine.setFloat(PluginParamFloat::thresholdLUFS, -20.0f, true);
        engine.setFloat(PluginParamFloat::ratioCompress, 4.0f, true);
        engine.setFloat(PluginParamFloat::outputGainV2, 3.0f, true);
        ASSERT_TRUE(openDrawingSpectra(rig, c.scale));
        auto& frame = rig.frame();
        auto& visualization = rig.visualization();
        const int rowsAlone = frame.getRasterRowCount();

        ExtraRowRenderer extra(frame, visualization, c.row);
        frame.addRenderer(&extra);
        const auto panel = visualization.getPanelRects()[0];
        ASSERT_FALSE(panel.isEmpty());
        // Over 80 % of the panel's width: an input of about -8 dB on the padded range -66 .. 6.
        movePointer(visualization, {panel.getX() + 0.8f * panel.getWidth(), panel.getCentreY()});
        const juce::String begins = c.row == Row::transferFunction ? "transfer function: " : "target: [";
        juce::String hover;
        EXPECT_TRUE(DisplayRig::pumpUntil(
            [&] {
                const auto texts = visualization.getPublishedTexts();
                hover = texts.groups[3].empty() ? juce::String() : texts.groups[3].front();
                return extra.calls.load() > 2 && hover.contains(begins);
            },
            10000))
            << "hover text: " << hover;
        // The transfer function is one row; the histogram of one type as many as the source
        // panel's own (live, and peak hold when shown).
        EXPECT_EQ(frame.getRasterRowCount(), c.row == Row::transferFunction ? rowsAlone + 1 : 2 * rowsAlone);

        if (c.row == Row::transferFunction)
        {
            // "transfer function: <in> LUFS => <out> LUFS", the output the curve's plus the gain.
            const auto line = hover.fromFirstOccurrenceOf(begins, true, false)
                                  .upToFirstOccurrenceOf("\n", false, false);
            const float in = line.fromFirstOccurrenceOf(begins, false, false).getFloatValue();
            const float out = line.fromFirstOccurrenceOf(" => ", false, false).getFloatValue();
            EXPECT_TRUE(line.endsWith(" LUFS") && line.contains(" LUFS => ")) << line;
            EXPECT_GT(in, -20.0f) << line;
            EXPECT_NEAR(out, engine.applyTransferCurve(in, in, 0.0f) + 3.0f, 0.01f) << line;
        }

        const auto image = rig.captureFrame();
        ASSERT_TRUE(image.isValid());
        DisplayRig::writeScreenshot(image, c.name);
        EXPECT_EQ(frame.getFramesFailed(), 0u);
        frame.removeRenderer(&extra);
        rig.stopAudio();
        rig.closeEditor();
    }
}

namespace
{
// The editor opened on defaults with a theme and an orientation, 1024 x 576 physical pixels at
// the interface scale (set by a ScaleGuard first), and a context that draws.
::testing::AssertionResult openFreshAtScale(DisplayRig& rig, float scale, bool dark, int orientation)
{
    auto& engine = rig.processor.getEngine();
    engine.resetToDefaults(true, false, true);
    engine.setBool(PluginParamBool::preferDark, dark, true);
    engine.setInt(PluginParamInt::rasterOrientation, orientation, true);
    engine.requestThemeUpdate();
    rig.openEditor((int) (1024.0f / scale), (int) (576.0f / scale));
    if (!waitForContext(rig) || rig.frame().getContextState() != State::ready)
        return ::testing::AssertionFailure() << "no usable context: " << rig.frame().getFailureText();
    return ::testing::AssertionSuccess();
}

// A button of the page found by its tooltip (nullptr when none).
juce::Button* findButton(juce::Component& root, const juce::String& tooltip)
{
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*>(child); button != nullptr && button->getTooltip() == tooltip)
            return button;
        if (auto* found = findButton(*child, tooltip))
            return found;
    }
    return nullptr;
}
} // namespace

// A fresh start in either mode: the frame draws with the palette of the widgets over it (a light
// display behind dark-mode widgets hides their texts), and the buttons under the display keep
// out of the plot and the room of the axis labels.
TEST(DisplayGL, FreshStartPaletteAndButtonsClearOfTheAxisLabels)
{
    const struct
    {
        const char* name;
        bool dark;
        float scale;
        int orientation;
    } cases[] = {
        {"display-fresh-dark-100", true, 1.0f, 0},
        {"display-fresh-light-100", false, 1.0f, 0},
        {"display-fresh-dark-150", true, 1.5f, 0},
        {"display-fresh-dark-rotated-100", true, 1.0f, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DisplayRig rig;
        // After the processor: it reads the remembered scale from the settings file.
        ScaleGuard scale(c.scale);
        ASSERT_TRUE(openFreshAtScale(rig, c.scale, c.dark, c.orientation));
        auto& engine = rig.processor.getEngine();
        auto& frame = rig.frame();
        const auto image = rig.captureFrame();
        ASSERT_TRUE(image.isValid());
        DisplayRig::writeScreenshot(image, c.name);
        EXPECT_NEAR(frame.getContext().getRenderingScale(), c.scale, 1e-6);

        // The palette of the frame: the manager's display colours, dark in dark mode.
        auto* manager = engine.getLookAndFeelManager();
        ASSERT_NE(manager, nullptr);
        const auto drawn = frame.getFrameColours();
        for (int kind = 0; kind < 4; ++kind)
            EXPECT_EQ(drawn.get(kind).toString(), manager->getColour(kind).toString()) << "kind " << kind;
        EXPECT_EQ(drawn.getAccent().toString(), manager->getBackgroundColour().toString());
        EXPECT_EQ(drawn.getAccent().getPerceivedBrightness() < 0.5f, c.dark) << drawn.getAccent().toString();

        // The margins the page keeps free are the strips the labels are drawn in.
        auto& visualization = rig.visualization();
        const auto margins = visualization.getAxisMargins();
        const auto strips = visualization.getAxisStrips();
        ASSERT_FALSE(strips.empty());
        for (const auto& strip : strips)
        {
            if (strip.horizontal)
                EXPECT_FLOAT_EQ(strip.labelRect.getHeight(), margins.bottom);
            else
                EXPECT_FLOAT_EQ(strip.labelRect.getWidth(), margins.right);
        }
        const auto view = visualization.getViewArea();
        auto& page = rig.getEditor()->getMainGui()->getStandard();
        for (const char* tooltip : {"Reset meters", "Open audio file"})
        {
            auto* button = findButton(page, tooltip);
            ASSERT_NE(button, nullptr) << tooltip;
            const auto bounds = visualization.getLocalArea(button->getParentComponent(), button->getBounds().toFloat());
            // Under the display, within its width: over it they covered the plot and its labels.
            EXPECT_GE(bounds.getX(), view.getX()) << tooltip << " " << bounds.toString() << " in " << view.toString();
            EXPECT_LE(bounds.getRight(), view.getRight()) << tooltip;
            EXPECT_GE(bounds.getY(), view.getBottom() + 4.0f) << tooltip << " " << bounds.toString();
            for (const auto& strip : strips)
                EXPECT_FALSE(bounds.intersects(strip.labelRect))
                    << tooltip << " " << bounds.toString() << " over labels " << strip.labelRect.toString();
        }
        EXPECT_EQ(frame.getFramesFailed(), 0u);
        rig.closeEditor();
    }
}

TEST(DisplayGL, LabelChangesReachTheScreenOverTheStaticLayer)
{
    // Axis labels that no later pass covers are drawn into the frame's static layer once they
    // have stayed the same for a few frames. A new picture of them (theme, frequency scale) is
    // drawn at once by the frame itself; once it is baked again, the label strips and the whole
    // view must look as they did in that frame, not keep anything of the old picture.
    const struct
    {
        const char* name;
        float scale;
    } cases[] = {{"display-labels-100", 1.0f}, {"display-labels-150", 1.5f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DisplayRig rig;
        ScaleGuard scale(c.scale);
        ASSERT_TRUE(openFreshAtScale(rig, c.scale, true, 0));
        auto& engine = rig.processor.getEngine();
        auto& frame = rig.frame();
        auto& visualization = rig.visualization();
        const auto drawFrames = [&](int count) {
            frame.getContext().executeOnGLThread(
                [&](juce::OpenGLContext&) {
                    for (int i = 0; i < count; ++i)
                        frame.renderOpenGL();
                },
                true);
        };
        // The label strips (and the view) in the picture's pixels, each cut into sixteen blocks
        // along its length: a label that moves changes the mean colour of a block.
        const auto areas = [&](const juce::Image& image, bool withView) {
            auto& target = frame.getTarget();
            const float s = (float) image.getWidth() / (float) std::max(1, target.getWidth());
            std::vector<juce::Rectangle<int>> list;
            const auto addBlocks = [&](juce::Rectangle<float> area) {
                const auto r = (target.getLocalArea(&visualization, area) * s).toNearestInt();
                constexpr int blocks = 16;
                for (int b = 0; b < blocks; ++b)
                    list.push_back(
                        r.getWidth() >= r.getHeight()
                            ? r.withX(r.getX() + r.getWidth() * b / blocks).withWidth(r.getWidth() / blocks)
                            : r.withY(r.getY() + r.getHeight() * b / blocks).withHeight(r.getHeight() / blocks));
            };
            for (const auto& strip : visualization.getAxisStrips())
                addBlocks(strip.labelRect);
            if (withView)
                addBlocks(visualization.getViewArea());
            return list;
        };
        // The label strips of two pictures differ: a block's mean colour moved.
        const auto stripsDiffer = [&](const juce::Image& a, const juce::Image& b) {
            for (const auto& area : areas(a, false))
            {
                const auto x = DisplayRig::meanColour(a, area), y = DisplayRig::meanColour(b, area);
                for (size_t k = 0; k < 3; ++k)
                    if (std::abs(x[k] - y[k]) > 0.5)
                        return true;
            }
            return false;
        };
        // Spectra to draw rows from, over the grid lines: the labels the rows may cover stay in
        // the frame's own 2D pass.
        for (int block = 0; block < 400; ++block)
            rig.processNextBlock();
        drawFrames(30); // the fade-in ends, the labels are baked
        const auto before = rig.captureFrame();
        ASSERT_TRUE(before.isValid());
        EXPECT_GT(frame.getStaticLayerCells(), 0) << "labels of an unchanged picture come from the static layer";

        const std::function<void()> changes[] = {
            [&] {
                engine.setBool(PluginParamBool::preferDark, false, true);
                engine.requestThemeUpdate();
            },
            [&] {
                engine.setInt(PluginParamInt::fftScaleTypeV2,
                              engine.getInt(PluginParamInt::fftScaleTypeV2) == 0 ? 1 : 0, true);
            }};
        auto shown = before;
        for (size_t change = 0; change < std::size(changes); ++change)
        {
            SCOPED_TRACE("change " + std::to_string(change));
            // Until the new labels have reached the screen, every frame draws all of them itself.
            frame.holdBaking(true);
            changes[change]();
            juce::Image fresh;
            for (int attempt = 0; attempt < 100 && !fresh.isValid(); ++attempt)
                if (auto image = rig.captureFrame(); image.isValid() && stripsDiffer(image, shown))
                    fresh = image;
            frame.holdBaking(false);
            ASSERT_TRUE(fresh.isValid()) << "the new labels reach the screen";
            drawFrames(10);
            const auto baked = rig.captureFrame();
            ASSERT_TRUE(baked.isValid());
            EXPECT_GT(frame.getStaticLayerCells(), 0);
            DisplayRig::writeScreenshot(fresh, juce::String(c.name) + "-" + juce::String((int) change) + "-fresh");
            DisplayRig::writeScreenshot(baked, juce::String(c.name) + "-" + juce::String((int) change) + "-baked");
            // The rows move from frame to frame (the spectra settle): only the strips outside
            // them must stay the same.
            const auto strips = areas(baked, false);
            ASSERT_GE(strips.size(), 16u);
            for (const auto& area : strips)
            {
                const auto f = DisplayRig::meanColour(fresh, area), b = DisplayRig::meanColour(baked, area);
                for (size_t k = 0; k < 3; ++k)
                    EXPECT_NEAR(b[k], f[k], 0.05) << area.toString() << " channel " << k;
            }
            shown = baked;
        }
        EXPECT_EQ(frame.getFramesFailed(), 0u);
        rig.closeEditor();
    }
}

// The axis labels and grid lines over the plots are drawn every frame from their cached picture:
// by a plain texture copy while the shader set's overlay program is the embedded one, else by the
// set's own program. The copy must draw exactly what the embedded program draws, and an edited
// program must still be the one that draws.
TEST(DisplayGL, CachedLabelsDrawnByTheSetsOverlayProgramOrItsPlainCopyAlike)
{
    DisplayRig rig;
    auto& stores = rig.processor.getEngine().getJsonStores();
    const auto savedShaders = stores.shaders;
    const juce::ScopeGuard restore{[&] { stores.shaders = savedShaders; }};
    ASSERT_TRUE(openFreshAtScale(rig, 1.0f, true, 0));

    const juce::String sample = "gl_FragColor = texture2D(panelTexture, vPosition / resolution.xy);";
    // The picture after reopening the editor with the overlay program's text changed by edit.
    // Without audio nothing else on the screen changes between the pictures.
    const auto pictureWithOverlay = [&](const std::function<juce::String(const juce::String&)>& edit) {
        auto set = juce::JSON::parse(LoudnessFrameRenderer::embeddedShaderSetText());
        auto* shaders = set.getProperty("shaders", {}).getDynamicObject();
        auto* object = shaders != nullptr ? shaders : set.getDynamicObject();
        const auto overlay = object->getProperty("overlayShader").toString();
        EXPECT_TRUE(overlay.contains(sample)) << "the embedded overlay program samples the picture";
        object->setProperty("overlayShader", edit(overlay));
        stores.shaders = set;
        rig.closeEditor();
        rig.openEditor();
        if (!waitForContext(rig) || rig.frame().getContextState() != State::ready)
            return juce::Image();
        rig.frame().getContext().executeOnGLThread(
            [&](juce::OpenGLContext&) {
                for (int i = 0; i < 30; ++i) // the fade-in ends, the labels clear of the rows are baked
                    rig.frame().renderOpenGL();
            },
            true);
        return rig.captureFrame();
    };
    const auto embedded = pictureWithOverlay([](const juce::String& text) { return text; });
    const auto commented = pictureWithOverlay([](const juce::String& text) { return text + "\n// edited\n"; });
    const auto dimmed = pictureWithOverlay([&](const juce::String& text) {
        return text.replace(sample, "gl_FragColor = 0.5 * " + sample.fromFirstOccurrenceOf("= ", false, false));
    });
    ASSERT_TRUE(embedded.isValid() && commented.isValid() && dimmed.isValid());
    EXPECT_EQ(rig.frame().getFramesFailed(), 0u);

    // Pixels of the view (plots and labels) whose colour differs from the embedded program's.
    const auto view = (rig.frame().getTarget().getLocalArea(&rig.visualization(), rig.visualization().getViewArea())
                       * ((float) embedded.getWidth() / (float) rig.frame().getTarget().getWidth()))
                          .toNearestInt()
                          .getIntersection(embedded.getBounds());
    const auto differing = [&](const juce::Image& image) {
        int count = 0;
        for (int y = view.getY(); y < view.getBottom(); ++y)
            for (int x = view.getX(); x < view.getRight(); ++x)
                count += image.getPixelAt(x, y).getARGB() != embedded.getPixelAt(x, y).getARGB() ? 1 : 0;
        return count;
    };
    ASSERT_GT(view.getWidth() * view.getHeight(), 10000);
    EXPECT_EQ(differing(commented), 0) << "the set's own program and the copy draw the same picture";
    EXPECT_GT(differing(dimmed), 1000) << "an edited overlay program draws the labels";
    DisplayRig::writeScreenshot(dimmed, "display-labels-edited-overlay");
}

TEST(DisplayGLFallback, BelowRequiredVersionShowsTextWithWidgets)
{
    if (!juce::SystemStats::getEnvironmentVariable("MESA_GL_VERSION_OVERRIDE", {}).startsWith("2."))
        GTEST_SKIP() << "runs with Mesa forced to OpenGL 2.1 (ctest: visualization_gl_fallback)";
    DisplayRig rig;
    rig.startAudio(true);
    rig.openEditor();
    ASSERT_TRUE(waitForContext(rig));
    auto& frame = rig.frame();
    auto& visualization = rig.visualization();
    EXPECT_EQ(frame.getContextState(), State::unusable);
    EXPECT_LT(frame.getGLVersion(), 32);
    EXPECT_TRUE(frame.getFailureText().contains("3.2")) << frame.getFailureText();
    EXPECT_EQ(frame.getProgramCount(), 0);

    // The widgets keep being drawn: the meter still moves, and the visualization paints the text.
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return std::isfinite(visualization.getPeakMeter().getShownValues().peak); },
                                      10000));
    DisplayRig::pump(500);
    EXPECT_TRUE(visualization.getPeakMeter().isShowing());
    EXPECT_EQ(frame.getFramesDrawn(), 0u);
    EXPECT_EQ(frame.getFramesFailed(), 0u);
    const auto screen = rig.captureScreen();
    ASSERT_TRUE(screen.isValid()) << "the context still shows the editor";
    DisplayRig::writeScreenshot(screen, "display-fallback-screen");
    DisplayRig::writeScreenshot(rig.captureFrame(), "display-fallback");
    rig.stopAudio();
}
