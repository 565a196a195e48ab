/*
 * Rounds decibel and LU values to tenths during a drag, on top of the stock slider's own snapping.
 */
#include "qel_loudness/editor/LoudnessDragSnapSlider.h"

#include <cmath>

LoudnessDragSnapSlider::~LoudnessDragSnapSlider() = default;

double LoudnessDragSnapSlider::snapToTenth(double value)
{
    // The step is the float 0.1 widened, as the parameters store floats.
    constexpr double tenth = static_cast<double>(0.1f);
    return std::round(value / tenth) * tenth;
}

double LoudnessDragSnapSlider::snapValue(double attemptedValue, DragMode dragMode)
{
    const double value = juce::Slider::snapValue(attemptedValue, dragMode);
    if (dragMode == notDragging)
        return value;
    const auto suffix = getTextValueSuffix();
    // The rounded value passes through the base class again, so the stock snapping has the last
    // word.
    if (suffix.contains("dB") || suffix.contains("LU"))
        return juce::Slider::snapValue(snapToTenth(value), dragMode);
    return value;
}
