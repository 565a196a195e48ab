// The meter components of the optional features in a window of their own on the (virtual)
// screen: the product's pages never show them, so this window is where they are seen. Built into
// visualization_gl_checks, which runs under a private X server.
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/editor/VisualizerGui.h"
#include "qel_loudness/featuremeters/GuardMeter.h"
#include "qel_loudness/featuremeters/LoudnessEQCurveView.h"
#include "qel_loudness/featuremeters/LoudnessLimiterChipComponent.h"
#include "support/DisplayRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

// Equaliser settings worth seeing: a low cut, a bass boost, a narrow cut and a treble shelf.
void setUpEqualiser(Loudness& engine)
{
    engine.setFloat(F::EQWeight, 100.0f, true);
    engine.setInt(I::fftScaleTypeV2, 1, true);
    engine.setBool(B::eqUtilHpEnabled, true, true);
    engine.setFloat(F::eqUtilHpFreq, 40.0f, true);
    engine.setFloat(F::eqUtilHpQ, 0.707f, true);
    engine.setBool(B::eqUtilLpEnabled, false, true);
    engine.setFloat(F::eqUtilLpFreq, 16000.0f, true);
    engine.setFloat(F::eqUtilLpQ, 1.5f, true);
    const struct
    {
        int type;
        float frequency, gain, q;
        bool enabled;
    } bands[] = {{0, 120, 6, 0.9f, true},  {0, 400, 0, 1, false},  {0, 1200, -5, 3, true},  {0, 2500, 0, 1, false},
                 {2, 6000, 3, 0.7f, true}, {0, 8000, 0, 1, false}, {0, 10000, 0, 1, false}, {0, 12000, 0, 1, false}};
    for (int band = 0; band < 8; ++band)
    {
        engine.setInt(I::eqBand1Type + band, bands[band].type, true);
        engine.setFloat(F::eqBand1Freq + band, bands[band].frequency, true);
        engine.setFloat(F::eqBand1Gain + band, bands[band].gain, true);
        engine.setFloat(F::eqBand1Q + band, bands[band].q, true);
        engine.setBool(B::eqBand1Enabled + band, bands[band].enabled, true);
    }
}

// Pixels of `area` whose colour differs between two pictures of the same size.
int differingPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    return count;
}

GuardMeterState guardState()
{
    GuardMeterState state;
    state.active = true;
    state.tailEnabled = state.transientEnabled = true;
    state.tailThreshold = 18.0f;
    state.transientThreshold = 85.0f;
    state.transientTriggered = true;
    state.pulse = true;
    state.spreadA = 0.0f;
    state.spreadB = 2.0f;
    state.beadVisible = true;
    // A percentile drifting around 60 % with one fast excursion towards the tail.
    for (int i = 0; i < 120; ++i)
        state.history.push_back(60.0f + 8.0f * std::sin(0.05f * float(i)) - (i > 90 && i < 100 ? 35.0f : 0.0f));
    state.history[60] = std::numeric_limits<float>::quiet_NaN();
    state.currentPercentile = state.history.back();
    return state;
}

// The guard meter at the left, the equaliser curve with the limiter chips under it. (The
// visualizer host needs the editor's OpenGL frame: it is shown inside the editor below.)
struct FeatureMetersPanel : juce::Component
{
    explicit FeatureMetersPanel(LoudnessAudioProcessorEditor& editor) : guard(editor)
    {
        editor.addObserver(&owner);
        eqView = std::make_unique<LoudnessEQCurveView>(&owner);
        limiter = std::make_unique<LoudnessLimiterChipComponent>(&owner);
        for (juce::Component* child :
             {static_cast<juce::Component*>(&guard), static_cast<juce::Component*>(eqView.get()),
              static_cast<juce::Component*>(limiter.get())})
            addAndMakeVisible(child);
        setSize(780, 540);
    }

    ~FeatureMetersPanel() override
    {
        auto* manager = dynamic_cast<LoudnessInterfaceManager*>(owner.editor);
        limiter.reset();
        eqView.reset();
        if (manager != nullptr)
            manager->removeObserver(&owner);
    }

    void resized() override
    {
        guard.setBounds(10, 10, 56, 520);
        eqView->setBounds(80, 10, 680, 400);
        limiter->setBounds(80, 420, 680, 90);
        limiter->setArea({2, 2}, {676, 86});
        limiter->setSectionRects({10, 8, 656, 34}, {10, 48, 300, 32});
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour::fromRGB(30, 34, 38)); }

    LoudnessInterfaceObserver owner{"FeatureMetersPanel"};
    GuardMeter guard;
    std::unique_ptr<LoudnessEQCurveView> eqView;
    std::unique_ptr<LoudnessLimiterChipComponent> limiter;
};
} // namespace

TEST(FeatureMeters, ShownInATestWindow)
{
    DisplayRig rig;
    rig.openEditor();
    auto* editor = rig.getEditor();
    ASSERT_NE(editor, nullptr);
    auto& engine = rig.processor.getEngine();
    setUpEqualiser(engine);
    engine.setMeterEnabled(5, true);
    engine.setMeterEnabled(1, true);
    engine.setMeterEnabled(4, false);
    engine.setBool(B::compensationLearn, true, true);

    auto* panel = new FeatureMetersPanel(*editor);
    juce::DocumentWindow window("Feature meters", juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar(true);
    window.setContentOwned(panel, true);
    window.setTopLeftPosition(20, 20);
    window.setVisible(true);

    panel->guard.setState(guardState());
    EXPECT_TRUE(panel->guard.applyPendingState());
    panel->limiter->selectItem(1);
    panel->eqView->getEditor().selectItem(3);
    EXPECT_FALSE(panel->eqView->refresh()); // made with these settings already
    DisplayRig::pump(500);

    ASSERT_TRUE(window.isOnDesktop());
    EXPECT_TRUE(panel->guard.isShowing());
    EXPECT_EQ(panel->guard.getBinCount(), panel->guard.getRibbonRectInt().getHeight());
    EXPECT_GT(panel->guard.getBinCount(), 400);
    // The curve spans the area from the range's low end to its high end.
    const auto curve = panel->eqView->getCurvePoints(0);
    const auto area = panel->eqView->getEditor().getArea();
    ASSERT_GT(curve.size(), 100u);
    EXPECT_GE(curve.front().x, area.getX());
    EXPECT_LE(curve.back().x, area.getRight() + 1e-3);
    // The bass boost lifts the curve above the 0 dB line around 120 Hz, the notch below it at 1.2 kHz.
    const auto yAt = [&](float hz) {
        const float x = panel->eqView->getEditor().frequencyToX(hz);
        const auto nearest = std::min_element(curve.begin(), curve.end(),
                                              [&](auto a, auto b) { return std::abs(a.x - x) < std::abs(b.x - x); });
        return nearest->y;
    };
    EXPECT_LT(yAt(120.0f), area.getCentreY() - 10.0f);
    EXPECT_GT(yAt(1200.0f), area.getCentreY() + 5.0f);
    // The view follows parameter changes by itself (its timer): a boost at 400 Hz appears.
    const float before = yAt(400.0f);
    engine.setFloat(F::eqBand1Gain + 1, 8.0f, true);
    engine.setBool(B::eqBand1Enabled + 1, true, true);
    ASSERT_TRUE(DisplayRig::pumpUntil([&] { return panel->eqView->getCurvePoints(0) != curve; }, 10000));
    const auto followed = panel->eqView->getCurvePoints(0);
    const float x400 = panel->eqView->getEditor().frequencyToX(400.0f);
    const auto at400 = std::min_element(followed.begin(), followed.end(),
                                        [&](auto a, auto b) { return std::abs(a.x - x400) < std::abs(b.x - x400); });
    EXPECT_LT(at400->y, before - 20.0f);

    const auto image = panel->createComponentSnapshot(panel->getLocalBounds(), true, 1.0f);
    DisplayRig::writeScreenshot(image, "feature-meters-window");
    window.setVisible(false);
    window.clearContentComponent();

    // A visualizer host inside the editor, where the OpenGL frame draws its visualization. Each
    // visualization's axis labels and grid lines are drawn where that visualization sits: the
    // host's never land on the editor's strip between the presets and the main view, left of
    // the host, which shows the same pixels with and without the host.
    {
        const juce::Rectangle<int> besideHost(0, 78, 530, 44);
        DisplayRig::pump(300);
        const auto withoutHost = rig.captureScreen();
        ASSERT_TRUE(withoutHost.isValid());
        VisualizerGui host;
        editor->addObserver(&host);
        editor->addAndMakeVisible(host);
        host.setBounds(540, 140, 440, 280);
        ASSERT_TRUE(host.getStandard().createVisualization());
        auto* shown = host.getStandard().getVisualization();
        EXPECT_EQ(shown->getBounds(), juce::Rectangle<int>(0, 0, 440, 280));
        DisplayRig::pump(800);
        const auto withHost = rig.captureScreen();
        ASSERT_TRUE(withHost.isValid());
        DisplayRig::writeScreenshot(withHost, "visualizer-host-in-editor");
        ASSERT_EQ(withHost.getBounds(), withoutHost.getBounds());
        ASSERT_TRUE(withHost.getBounds().contains(besideHost));
        EXPECT_FALSE(besideHost.intersects(host.getBounds()));
        EXPECT_EQ(differingPixels(withoutHost, withHost, besideHost), 0);
        // Both visualizations lay out the axes of the frame's one view: the host's strips, in its
        // own coordinates, are the page's moved by the host's place in the editor, and lie inside
        // the host.
        const auto hostArea = host.getBounds().toFloat();
        const auto pageStrips = rig.visualization().getAxisStrips();
        const auto hostStrips = shown->getAxisStrips();
        ASSERT_FALSE(hostStrips.empty());
        ASSERT_EQ(hostStrips.size(), pageStrips.size());
        for (size_t i = 0; i < hostStrips.size(); ++i)
            for (const auto& [hostRect, pageRect] : {std::pair(hostStrips[i].labelRect, pageStrips[i].labelRect),
                                                     std::pair(hostStrips[i].lineRect, pageStrips[i].lineRect)})
            {
                const auto fromHost = editor->getLocalArea(shown, hostRect);
                const auto fromPage = editor->getLocalArea(&rig.visualization(), pageRect);
                EXPECT_NEAR(fromHost.getX(), fromPage.getX(), 0.01f) << "strip " << i;
                EXPECT_NEAR(fromHost.getY(), fromPage.getY(), 0.01f) << "strip " << i;
                EXPECT_NEAR(fromHost.getWidth(), fromPage.getWidth(), 0.01f) << "strip " << i;
                EXPECT_NEAR(fromHost.getHeight(), fromPage.getHeight(), 0.01f) << "strip " << i;
                EXPECT_TRUE(hostArea.contains(fromHost.reduced(0.5f))) << "strip " << i << " leaves the host";
            }
        editor->removeChildComponent(&host);
        editor->removeObserver(&host);
    }
    rig.closeEditor();
}
