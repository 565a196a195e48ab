// The user changes what the display shows while audio runs: the frequency scale from the toolbar,
// then another theme in light mode; then the host closes the editor and opens it again. The
// frequency labels on screen follow each change (the display keeps a drawn copy of its labels,
// which must not outlive them), and the reopened editor shows the scale and labels the user left.
#include "journeys/JourneySupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
using namespace journeys;
using B = PluginParamBool;
using I = PluginParamInt;

// The frequency label strips in the picture's pixels, each cut into sixteen blocks along its
// length: a label that moves or changes colour changes the mean colour of a block.
std::vector<juce::Rectangle<int>> frequencyLabelBlocks(DisplayRig& rig, const juce::Image& image)
{
    auto& target = rig.frame().getTarget();
    auto& visualization = rig.visualization();
    const float s = (float) image.getWidth() / (float) std::max(1, target.getWidth());
    std::vector<juce::Rectangle<int>> blocks;
    for (const auto& strip : visualization.getAxisStrips())
    {
        if (!strip.horizontal || strip.level)
            continue;
        const auto r = (target.getLocalArea(&visualization, strip.labelRect) * s).toNearestInt();
        constexpr int count = 16;
        for (int b = 0; b < count; ++b)
            blocks.push_back(r.withX(r.getX() + r.getWidth() * b / count).withWidth(r.getWidth() / count));
    }
    return blocks;
}

// The largest difference of a block's mean colour between two pictures (0..255).
double largestDifference(const juce::Image& a, const juce::Image& b, const std::vector<juce::Rectangle<int>>& blocks)
{
    double largest = 0.0;
    for (const auto& block : blocks)
    {
        const auto x = DisplayRig::meanColour(a, block), y = DisplayRig::meanColour(b, block);
        for (size_t k = 0; k < 3; ++k)
            largest = std::max(largest, std::abs(x[k] - y[k]));
    }
    return largest;
}

// Frames keep coming until the display has settled after a change: the fade-in is over and the
// labels are drawn from the display's kept copy again. Then the next frame's picture.
juce::Image settledPicture(DisplayRig& rig)
{
    auto& frame = rig.frame();
    const auto drawn = frame.getFramesDrawn();
    const bool settled = DisplayRig::pumpUntil(
        [&] {
            frame.triggerRepaint();
            return frame.getFramesDrawn() > drawn + 8 && !frame.isAnimating() && frame.getStaticLayerCells() > 0;
        },
        10000);
    EXPECT_TRUE(settled) << "frames drawn " << frame.getFramesDrawn() - drawn << ", label cells kept "
                         << frame.getStaticLayerCells();
    return rig.captureFrame();
}

// The settled picture, and again after half a second of frames while audio runs: the label strips
// must stay as they are (they once went missing from the screen a few frames after a change).
juce::Image steadyPicture(DisplayRig& rig)
{
    const auto settled = settledPicture(rig);
    const auto drawn = rig.frame().getFramesDrawn();
    DisplayRig::pumpUntil(
        [&] {
            rig.frame().triggerRepaint();
            return rig.frame().getFramesDrawn() > drawn + 20;
        },
        5000);
    DisplayRig::pump(300);
    const auto later = rig.captureFrame();
    EXPECT_LT(largestDifference(settled, later, frequencyLabelBlocks(rig, later)), 0.5)
        << "the labels stay on screen while frames go on";
    return later;
}

bool selectItem(juce::ComboBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText(i) == text)
        {
            box.setSelectedItemIndex(i, juce::sendNotificationSync);
            return true;
        }
    return false;
}

TEST(DisplayChanges, ScaleAndThemeWhileAudioRunsThenTheEditorOpensAgain)
{
    DisplayRig rig;
    rig.openEditor();
    rig.startAudio(true);
    auto& store = rig.processor.getEngine();
    ASSERT_TRUE(DisplayRig::pumpUntil(
        [&] { return rig.frame().getContextState() == LoudnessFrameRenderer::ContextState::ready; }, 20000));
    const auto logScale = steadyPicture(rig);
    ASSERT_TRUE(logScale.isValid());
    const auto blocks = frequencyLabelBlocks(rig, logScale);
    ASSERT_GE(blocks.size(), 16u);

    auto* scale = standardOf(rig).getComponents().getComboBox(I::fftScaleTypeV2);
    ASSERT_TRUE(placed(scale)) << "the toolbar's scale box";
    EXPECT_EQ(scale->getText(), "FFT Scale: Log");
    ASSERT_TRUE(selectItem(*scale, "FFT Scale: Linear"));
    EXPECT_EQ(store.getInt(I::fftScaleTypeV2), 0);
    const auto linearScale = steadyPicture(rig);
    EXPECT_GT(largestDifference(logScale, linearScale, blocks), 1.0) << "the frequency labels follow the scale";
    screenshot(rig, "journey-display-linear-scale");

    auto* themes = standardOf(rig).getThemeComboBox();
    ASSERT_NE(themes, nullptr);
    ASSERT_GT(themes->getNumItems(), 1);
    themes->setSelectedItemIndex(1, juce::sendNotificationSync);
    store.setBool(B::preferDark, false, false);
    const auto light = steadyPicture(rig);
    EXPECT_GT(rig.frame().getFrameColours().getAccent().getPerceivedBrightness(), 0.5f) << "light mode";
    EXPECT_GT(largestDifference(linearScale, light, blocks), 1.0) << "the labels take the light theme's colours";
    EXPECT_EQ(rig.frame().getFramesFailed(), 0u);

    // The host closes the editor while audio goes on, and opens it again.
    rig.closeEditor();
    DisplayRig::pump(300);
    rig.openEditor();
    ASSERT_TRUE(DisplayRig::pumpUntil(
        [&] { return rig.frame().getContextState() == LoudnessFrameRenderer::ContextState::ready; }, 20000));
    scale = standardOf(rig).getComponents().getComboBox(I::fftScaleTypeV2);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->getText(), "FFT Scale: Linear");
    const auto reopened = steadyPicture(rig);
    EXPECT_LT(largestDifference(light, reopened, blocks), 0.5) << "the labels the user left";
    EXPECT_EQ(rig.frame().getFramesFailed(), 0u);
    screenshot(rig, "journey-display-reopened");
    rig.stopAudio();
}
} // namespace
