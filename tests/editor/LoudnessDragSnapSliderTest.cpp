/*
 * Checks how a slider rounds dragged values to tenths according to its unit suffix and drag mode,
 * and leaves other values as they are. The static rounding function is also tested alone, because
 * its step is the float 0.1 widened to double and not the exact decimal tenth.
 */
#include "qel_loudness/editor/LoudnessDragSnapSlider.h"

#include <gtest/gtest.h>

namespace
{
TEST(LoudnessDragSnapSlider, DecibelAndLuDragsLandOnTenths)
{
    struct Case
    {
        const char* suffix;
        juce::Slider::DragMode mode;
        double attempted;
        double expected;
    };
    // For example, -23.06 is about -230.6 steps, which rounds to -231 and gives -23.1. The suffix
    // matches with or without its leading space.
    const Case cases[] = {
        {" dBFS", juce::Slider::absoluteDrag, -12.34, -12.3},
        {" dBTP", juce::Slider::velocityDrag, 0.16, 0.2},
        {" dB", juce::Slider::absoluteDrag, -0.16, -0.2},
        {" LUFS", juce::Slider::absoluteDrag, -23.06, -23.1},
        {" LU", juce::Slider::absoluteDrag, 7.449, 7.4},
        {"LUFS", juce::Slider::absoluteDrag, 1.96, 2.0},
        {" ms", juce::Slider::absoluteDrag, 12.34, 12.34}, // other units are not snapped
        {"", juce::Slider::absoluteDrag, -12.34, -12.34},
        {" dBFS", juce::Slider::notDragging, -12.34, -12.34}, // typed or set from code
    };
    for (const auto& c : cases)
    {
        LoudnessDragSnapSlider slider;
        // Interval 0 keeps the slider's own range from rounding, so a change can come from the
        // snapping alone.
        slider.setRange(-100.0, 100.0, 0.0);
        slider.setTextValueSuffix(c.suffix);
        // The tolerance covers the widened step: -231 steps are about 3.4e-7 away from -23.1.
        EXPECT_NEAR(slider.snapValue(c.attempted, c.mode), c.expected, 1e-6)
            << "'" << c.suffix << "' " << c.attempted << " mode " << c.mode;
    }
}

TEST(LoudnessDragSnapSlider, StepIsTheSinglePrecisionTenth)
{
    // -12.34 / 0.1f is -123.39999816, so the tenth is -123 steps of the float 0.1 widened.
    EXPECT_DOUBLE_EQ(LoudnessDragSnapSlider::snapToTenth(-12.34), -123.0 * static_cast<double>(0.1f));
    EXPECT_DOUBLE_EQ(LoudnessDragSnapSlider::snapToTenth(0.0), 0.0);
    // Halves of that step go away from zero.
    const double tenth = static_cast<double>(0.1f);
    EXPECT_DOUBLE_EQ(LoudnessDragSnapSlider::snapToTenth(1.5 * tenth), 2.0 * tenth);
    EXPECT_DOUBLE_EQ(LoudnessDragSnapSlider::snapToTenth(-1.5 * tenth), -2.0 * tenth);
}

TEST(LoudnessDragSnapSlider, TypedValuesKeepTheirDigits)
{
    LoudnessDragSnapSlider slider;
    slider.setRange(-100.0, 100.0, 0.0);
    slider.setTextValueSuffix(" dBFS");
    slider.setValue(-12.34, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ(slider.getValue(), -12.34);
}
} // namespace
