// The controls around the display as a user sees them at the two common window sizes: no button
// covers a panel's labels or its plot, and the peak meter keeps to the view it is laid out in.
// Screenshots of both sizes go to build/screenshots.
#include "journeys/JourneySupport.h"

#include "qel_loudness/visualization/LoudnessVisualizationComponent.h"

#include <algorithm>
#include <array>
#include <string>

namespace
{
using namespace journeys;

struct WindowSize
{
    int width, height;
};

void PrintTo(const WindowSize& size, std::ostream* out)
{
    *out << size.width << "x" << size.height;
}

class DisplayLayout : public ::testing::TestWithParam<WindowSize>
{};

// "Reset meters" and "Open file ..." lie clear of every panel's plot and axis labels and of the
// peak meter, inside the editor.
TEST_P(DisplayLayout, ButtonsStayClearOfThePlotAndItsLabels)
{
    const auto size = GetParam();
    DisplayRig rig;
    rig.openEditor(size.width, size.height);
    rig.startAudio(true);
    auto& visualization = rig.visualization();
    std::array<juce::Rectangle<float>, 4> panels{};
    ASSERT_TRUE(DisplayRig::pumpUntil(
        [&] {
            rig.frame().triggerRepaint();
            panels = visualization.getPanelRects();
            return std::any_of(panels.begin(), panels.end(), [](const auto& r) { return !r.isEmpty(); });
        },
        10000));
    // The axis strips come from the frames too, and the page settles after its opening.
    DisplayRig::pumpUntil(
        [&] {
            rig.frame().triggerRepaint();
            return visualization.getAxisStrips().size() >= 2 && testsupport::isSettled(*rig.getEditor());
        },
        10000);
    panels = visualization.getPanelRects();
    const auto strips = visualization.getAxisStrips();
    EXPECT_GE(strips.size(), 2u);
    const auto& meter = visualization.getPeakMeter();
    auto& standard = standardOf(rig);
    for (const juce::Component* button : {static_cast<juce::Component*>(standard.getResetButton()),
                                          static_cast<juce::Component*>(standard.getOpenFileButton())})
    {
        ASSERT_TRUE(placed(button));
        const auto bounds = visualization.getLocalArea(button->getParentComponent(), button->getBounds().toFloat());
        for (const auto& strip : strips)
            EXPECT_FALSE(bounds.intersects(strip.labelRect))
                << button->getName() << " " << bounds.toString() << " over labels " << strip.labelRect.toString();
        for (const auto& panel : panels)
            EXPECT_FALSE(bounds.intersects(panel))
                << button->getName() << " " << bounds.toString() << " over the plot " << panel.toString();
        if (meter.isVisible())
        {
            const auto meterBounds = visualization.getLocalArea(meter.getParentComponent(),
                                                                meter.getBounds().toFloat());
            EXPECT_FALSE(bounds.intersects(meterBounds)) << button->getName() << " over the peak meter";
        }
        EXPECT_TRUE(rig.getEditor()->getLocalBounds().toFloat().contains(
            rig.getEditor()->getLocalArea(button->getParentComponent(), button->getBounds().toFloat())));
    }
    screenshot(rig, "journey-display-" + juce::String(size.width) + "x" + juce::String(size.height));
    rig.stopAudio();
}

// A view too narrow for the meter's column shows no meter; a wider one gets the column at its
// right edge, also after a narrow one hid it.
TEST_P(DisplayLayout, ThePeakMeterKeepsToItsView)
{
    const auto size = GetParam();
    DisplayRig rig;
    rig.openEditor(size.width, size.height);
    DisplayRig::pump(300);
    auto& visualization = rig.visualization();
    auto& meter = visualization.getPeakMeter();
    ASSERT_TRUE(meter.isVisible());
    for (const int width :
         {LoudnessVisualizationComponent::peakMeterWidth + 1, LoudnessVisualizationComponent::peakMeterWidth,
          LoudnessVisualizationComponent::peakMeterWidth / 2, 200})
    {
        SCOPED_TRACE("view width " + juce::String(width));
        const juce::Rectangle<int> area(100, 80, width, 200);
        visualization.layoutWithPeakMeter(area);
        if (width <= LoudnessVisualizationComponent::peakMeterWidth)
        {
            EXPECT_FALSE(meter.isVisible()) << "shown at " << meter.getBounds().toString();
            continue;
        }
        EXPECT_TRUE(meter.isVisible());
        EXPECT_EQ(meter.getRight(), area.getRight());
        EXPECT_GE(meter.getX(), area.getX());
    }
}

INSTANTIATE_TEST_SUITE_P(TwoWindowSizes, DisplayLayout, ::testing::Values(WindowSize{1024, 576}, WindowSize{1600, 900}),
                         [](const ::testing::TestParamInfo<WindowSize>& windowSize) {
                             return std::to_string(windowSize.param.width) + "x"
                                    + std::to_string(windowSize.param.height);
                         });
} // namespace
