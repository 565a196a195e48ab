#pragma once

#include <optional>

// The range a parameter slider is given from its host parameter's range. JUCE divides by the
// span of a slider's range, so a range without a positive span would turn every position into
// NaN: such a range is widened by one step (the interval, or 1 when the interval is not
// positive). A range narrower than 0.01 marks a parameter that cannot move; its slider is
// disabled. Non-finite limits give no range: the slider keeps the one it has.
struct LoudnessSliderRange
{
    double start = 0.0;
    double end = 1.0;
    double interval = 0.0;
    bool fixed = false; // narrower than 0.01: show the value, disable the slider

    static std::optional<LoudnessSliderRange> fromHostRange(double start, double end, double interval);
};
