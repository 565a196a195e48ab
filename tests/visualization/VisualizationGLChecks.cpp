// Display checks that need an OpenGL context: run under xvfb-run by ctest (see CMakeLists.txt in
// this folder), with Mesa's llvmpipe. The fallback check runs in its own process with Mesa forced
// to OpenGL 2.1.
#include "qel_common/params/PluginParamIndices.h"
#include "support/DisplayRig.h"

#include <gtest/gtest.h>

#include <cmath>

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
    rig.startAudio(true);
    rig.openEditor();
    ASSERT_TRUE(waitForContext(rig));
    auto& frame = rig.frame();
    auto& visualization = rig.visualization();
    ASSERT_EQ(frame.getContextState(), State::ready) << frame.getFailureText();

    // Source and target panels: two raster rows per frame once spectra arrive.
    ASSERT_TRUE(DisplayRig::pumpUntil(
        [&] { return visualization.getSpectrumReads() > 10 && frame.getRasterRowCount() >= 2; }, 20000))
        << "frames " << frame.getFramesDrawn() << ", reads " << visualization.getSpectrumReads();
    DisplayRig::pump(1000);

    const auto first = rig.captureFrame();
    ASSERT_TRUE(first.isValid());
    DisplayRig::writeScreenshot(first, "display-live-1");
    const float peak1 = visualization.getPeakMeter().getShownValues().peak;
    const float frequency1 = loudestSourceFrequency(rig.processor.getEngine());
    const auto frames1 = frame.getFramesDrawn();

    DisplayRig::pump(3000);
    const auto second = rig.captureFrame();
    ASSERT_TRUE(second.isValid());
    DisplayRig::writeScreenshot(second, "display-live-2");
    DisplayRig::writeScreenshot(rig.captureScreen(), "display-live-screen");
    const float peak2 = visualization.getPeakMeter().getShownValues().peak;
    const float frequency2 = loudestSourceFrequency(rig.processor.getEngine());

    // The sweep climbs 33 dB and a factor of 400 in frequency over 12 s (looped): 3 s later it is
    // about 8 dB louder and 4.5 times higher, unless the loop wrapped in between.
    const bool wrapped = frequency2 < frequency1;
    if (!wrapped)
    {
        EXPECT_GT(peak2, peak1 + 4.0f) << "the peak meter follows the rising level";
        EXPECT_GT(frequency2, 2.5f * frequency1) << "the spectrum follows the sweep";
    }
    EXPECT_TRUE(std::isfinite(peak1) && std::isfinite(peak2));
    // Frames keep coming while the editor is shown (60 a second at most; how many llvmpipe manages
    // depends on the machine's load, so no rate is asserted here: the benchmark measures the cost).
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
    DisplayRig::pump(100); // a frame already asked for may still land
    const auto frames = frame.getFramesDrawn();
    const auto requests = rig.visualization().getRepaintRequests();
    DisplayRig::pump(600);
    EXPECT_EQ(frame.getFramesDrawn(), frames);
    EXPECT_EQ(rig.visualization().getRepaintRequests(), requests);
    rig.getEditor()->setVisible(true);
    EXPECT_TRUE(DisplayRig::pumpUntil([&] { return frame.getFramesDrawn() > frames + 5; }, 10000)) << "drawing resumes";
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
        if (DisplayRig::pumpUntil([&] { return frame.getFramesDrawn() >= 1; }, 3000))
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
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return std::isfinite(visualization.getPeakMeter().getShownValues().peak); }, 10000));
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
