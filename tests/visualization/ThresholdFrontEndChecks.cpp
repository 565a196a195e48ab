// Display checks of what only optional features would draw: the band front ends (a range, a
// marker and the limiter's threshold and ceiling) and an overlay painter, drawn through a caller's
// renderer into the live frame, and the channel name the hover texts carry in channel-select
// mode. Runs in the display-check process (VisualizationGLChecks.cpp connects to the X server).
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/engine/Loudness.h"
#include "FrameBandCanvas.h"
#include "support/DisplayRig.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
// Starts the audio, opens the editor and waits until the frame draws spectra.
::testing::AssertionResult openWithSpectra(DisplayRig& rig)
{
    rig.startAudio(true);
    rig.openEditor();
    auto& frame = rig.frame();
    DisplayRig::pumpUntil([&] { return frame.getContextState() != LoudnessFrameRenderer::ContextState::none; }, 20000);
    if (frame.getContextState() != LoudnessFrameRenderer::ContextState::ready)
        return ::testing::AssertionFailure() << "no usable context: " << frame.getFailureText();
    if (!DisplayRig::pumpUntil([&] { return rig.visualization().getSpectrumReads() > 20; }, 20000))
        return ::testing::AssertionFailure() << "no spectra were read";
    return ::testing::AssertionSuccess();
}

void hoverAt(LoudnessVisualizationComponent& visualization, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    visualization.mouseMove({juce::Desktop::getInstance().getMainMouseSource(),
                             at,
                             {},
                             1.0f,
                             0.0f,
                             0.0f,
                             0.0f,
                             0.0f,
                             &visualization,
                             &visualization,
                             now,
                             at,
                             now,
                             0,
                             false});
}

// Draws, once per frame inside the threshold pass, a target range from -30 to -20 dB and a
// threshold marker at -12 dB over the source panel and the limiter's threshold and ceiling of the
// momentary meter over the target panel, all against the whole view's level axis; adds an
// overlay painter that boxes a caption in the target panel's corner. Registered after the
// visualization, so its hover text shows from the next frame on.
class FrontEndRenderer : public LoudnessFrameRenderer::Renderer
{
public:
    FrontEndRenderer(LoudnessFrameRenderer& f, LoudnessVisualizationComponent& v, Loudness& e)
        : frame(f), visualization(v), engine(e), canvas(f, v)
    {}

    void drawRasterFX(int, int) override {}
    void drawOverlay() override {}
    void renderGraphics(juce::Graphics&) override {}
    void setStatusText(const std::string&) override {}

    void collectThresholdGeometry() override
    {
        const auto panels = visualization.getPanelRects();
        const auto range = visualization.getPanelLevelRange(1);
        LoudnessThresholds::Frame f;
        if (panels[2].isEmpty() || !std::isfinite(range.low) || !std::isfinite(range.high)
            || !canvas.begin(panels[0], f))
            return;
        f.orientation = engine.getInt(PluginParamInt::rasterOrientation);
        f.loudnessUnit = juce::String::fromUTF8(
            LoudnessParams::getLoudnessTypeUnitsStr(engine.getInt(PluginParamInt::loudnessTypeV2)));
        const float pad = 0.1f * (range.high - range.low);
        const auto& colours = frame.getFrameColours();

        thresholds.beginFrame();
        const LoudnessPanelAxis source{0, 0, range.low - pad, range.high + pad};
        thresholds.drawRange("target range: ", source, colours.get(2), {}, {}, -30.0f, -20.0f, f, canvas);
        thresholds.drawMarker(source, 1, "threshold: ", colours.get(3), PluginParamFloat::thresholdLUFS, -12.0f, {}, f,
                              canvas);
        f.panelRect = canvas.movePanel(panels[2]);
        thresholds.drawLimiterThresholds({2, 1, range.low - pad, range.high + pad}, 0, true, true, false, false, engine,
                                         colours.colours, f, canvas);
        thresholds.publishRegions();
        canvas.publishHover();

        const auto corner = panels[2].getTopLeft() + juce::Point<float>(12.0f, 12.0f);
        visualization.addOverlayPainter([this, corner](juce::Graphics& g, juce::Rectangle<float>) {
            const juce::Rectangle<float> box(corner.x, corner.y, 150.0f, 24.0f);
            g.setColour(juce::Colours::black.withAlpha(0.6f));
            g.fillRect(box);
            g.setColour(juce::Colours::orange);
            g.drawRect(box, 1.0f);
            g.drawText("overlay painter", box, juce::Justification::centred);
            const std::lock_guard lock(mutex);
            ++painted;
            return box;
        });
    }

    std::vector<LoudnessThresholdRegion> getRegions() const { return thresholds.getActiveRegions(); }

    mutable std::mutex mutex;
    int painted = 0; // under mutex

private:
    LoudnessFrameRenderer& frame;
    LoudnessVisualizationComponent& visualization;
    Loudness& engine;
    FrameBandCanvas canvas;
    LoudnessThresholds thresholds;
};

// Waits until the published hover text starts with `begins`; the text last seen goes to `hover`.
bool waitForHover(LoudnessVisualizationComponent& visualization, const char* begins, juce::String& hover)
{
    return DisplayRig::pumpUntil(
        [&] {
            const auto texts = visualization.getPublishedTexts();
            hover = texts.groups[3].empty() ? juce::String() : texts.groups[3].front();
            return hover.startsWith(begins);
        },
        10000);
}
} // namespace

// Two panels side by side (source, target) over a manual range of -60 .. 0 dB; the pointer on
// the limiter threshold's band in the target panel.
TEST(DisplayGL, ThresholdFrontEndsAndOverlayPaintersAsSeen)
{
    using FloatParam = PluginParamFloat;
    const struct
    {
        const char* name;
        int orientation;
        bool linked;
        std::vector<int> kinds; // of the regions, in drawing order
        const char* hoverBegins;
    } cases[] = {
        {"front-ends", 0, false, {1, 12, 13}, "threshold: -6.00 LUFS"},
        {"front-ends-rotated-linked", 1, true, {1, 12}, "threshold/ceiling: -6.00 LUFS"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DisplayRig rig;
        auto& engine = rig.processor.getEngine();
        engine.setInt(PluginParamInt::rasterOrientation, c.orientation, true);
        engine.setInt(PluginParamInt::layoutSourceMode, 2, true);
        engine.setInt(PluginParamInt::layoutTargetMode, 2, true);
        engine.setBool(PluginParamBool::rangeAuto, false, true);
        engine.setBool(PluginParamBool::rangePerPanel, false, true);
        engine.setFloat(FloatParam::loudnessMin, -60.0f, true);
        engine.setFloat(FloatParam::loudnessMax, 0.0f, true);
        engine.setFloat(FloatParam::limiterThresholdMomentary, -6.0f, true);
        engine.setFloat(FloatParam::limiterCeilingMomentary, -1.0f, true);
        engine.setBool(PluginParamBool::thresholdLinkMomentary, c.linked, true);
        ASSERT_TRUE(openWithSpectra(rig));
        auto& frame = rig.frame();
        auto& visualization = rig.visualization();
        FrontEndRenderer bands(frame, visualization, engine);
        frame.addRenderer(&bands);
        int extraCalls = 0;
        juce::Rectangle<float> extraSaw;
        std::mutex extraMutex;
        visualization.setExtraOverlayPainter([&](juce::Graphics&, juce::Rectangle<float> layout) {
            const std::lock_guard lock(extraMutex);
            ++extraCalls;
            extraSaw = layout;
            return layout;
        });

        // The pointer on -3 dB in the threshold's half of the target panel (the first slice:
        // the left half, or the lower one when stacked).
        const auto target = visualization.getPanelRects()[2];
        ASSERT_FALSE(target.isEmpty());
        const float t = (-3.0f - -66.0f) / 72.0f;
        const auto at = c.orientation == 0 ? juce::Point<float>(target.getX() + target.getWidth() / 4.0f,
                                                                target.getBottom() - t * target.getHeight())
                                           : juce::Point<float>(target.getX() + t * target.getWidth(),
                                                                target.getBottom() - target.getHeight() / 4.0f);
        hoverAt(visualization, at);
        juce::String hover;
        EXPECT_TRUE(waitForHover(visualization, c.hoverBegins, hover)) << "hover text: " << hover;

        // Every draggable band leaves a region to grab; the range is not draggable.
        const auto regions = bands.getRegions();
        std::vector<int> kinds;
        for (const auto& r : regions)
            kinds.push_back(r.dragKind);
        EXPECT_EQ(kinds, c.kinds);
        // Areas within a pixel (they went to framebuffer pixels and back).
        const auto expectArea = [](const LoudnessThresholdRegion& r, juce::Rectangle<float> expected) {
            EXPECT_NEAR(r.area.getX(), expected.getX(), 1.0f) << r.dragKind;
            EXPECT_NEAR(r.area.getY(), expected.getY(), 1.0f) << r.dragKind;
            EXPECT_NEAR(r.area.getWidth(), expected.getWidth(), 1.0f) << r.dragKind;
            EXPECT_NEAR(r.area.getHeight(), expected.getHeight(), 1.0f) << r.dragKind;
        };
        for (const auto& r : regions)
        {
            if (r.dragKind == 1)
            {
                expectArea(r, visualization.getPanelRects()[0]); // the marker spans the source panel
                continue;
            }
            // The limiter's bands: the whole target panel when linked, else one half each.
            const int slices = c.linked ? 1 : 2;
            const int index = r.dragKind == 13 ? 1 : 0;
            const auto expected = c.orientation == 0
                                      ? target.withWidth(target.getWidth() / (float) slices)
                                            .translated((float) index * target.getWidth() / (float) slices, 0.0f)
                                      : target.withHeight(target.getHeight() / (float) slices)
                                            .translated(0.0f, (float) (slices - 1 - index) * target.getHeight()
                                                                  / (float) slices);
            expectArea(r, expected);
            EXPECT_EQ(r.low, r.dragKind == 13 ? -1.0f : -6.0f);
        }

        // The painters ran in order: the extra painter saw the box the list's painter returned.
        const auto image = rig.captureFrame();
        ASSERT_TRUE(image.isValid());
        DisplayRig::writeScreenshot(image, c.name);
        {
            const std::lock_guard lock(bands.mutex);
            EXPECT_GT(bands.painted, 0);
        }
        {
            const std::lock_guard lock(extraMutex);
            EXPECT_GT(extraCalls, 0);
            EXPECT_EQ(extraSaw, juce::Rectangle<float>(target.getX() + 12.0f, target.getY() + 12.0f, 150.0f, 24.0f));
        }
        EXPECT_EQ(frame.getFramesFailed(), 0u);
        visualization.setExtraOverlayPainter({});
        frame.removeRenderer(&bands);
        rig.stopAudio();
        rig.closeEditor();
    }
}

// In channel-select mode the bucket hover text starts with the selected channel's name in the
// host's (stereo) layout; a channel index past the last selects the last.
TEST(DisplayGL, ChannelSelectHoverNamesTheChannel)
{
    const struct
    {
        int mode, index;
        const char* begins;
    } cases[] = {
        {1, 0, "Left target: ["},
        {1, 1, "Right target: ["},
        {1, 7, "Right target: ["},
        {0, 1, "target: ["},
    };
    DisplayRig rig;
    auto& engine = rig.processor.getEngine();
    ASSERT_TRUE(openWithSpectra(rig));
    auto& visualization = rig.visualization();
    const auto target = visualization.getPanelRects()[2];
    ASSERT_FALSE(target.isEmpty());
    // Near the top over 1 kHz: pink noise on the side-chain has level at every frequency.
    const float p = frequencyToPosition(getDefaultFrequencyRange((float) DisplayRig::sampleRate), frequencyScaleLog10,
                                        1000.0f);
    hoverAt(visualization, {target.getX() + p * target.getWidth(), target.getY() + 10.0f});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.mode) + " " + juce::String(c.index));
        engine.setInt(PluginParamInt::channelMode, c.mode, true);
        engine.setInt(PluginParamInt::channelIndex, c.index, true);
        juce::String hover;
        EXPECT_TRUE(waitForHover(visualization, c.begins, hover)) << "hover text: " << hover;
        if (c.mode == 1 && c.index == 1)
        {
            const auto image = rig.captureFrame();
            ASSERT_TRUE(image.isValid());
            DisplayRig::writeScreenshot(image, "hover-channel-select");
        }
    }
    rig.stopAudio();
    rig.closeEditor();
}
