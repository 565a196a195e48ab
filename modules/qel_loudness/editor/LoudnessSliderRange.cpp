#include "qel_loudness/editor/LoudnessSliderRange.h"

#include <cmath>

std::optional<LoudnessSliderRange> LoudnessSliderRange::fromHostRange(double start, double end, double interval)
{
    if (!std::isfinite(start) || !std::isfinite(end))
        return std::nullopt;
    LoudnessSliderRange range;
    range.interval = std::isfinite(interval) && interval > 0.0 ? interval : 0.0;
    const double step = range.interval > 0.0 ? range.interval : 1.0;
    range.start = start;
    range.fixed = std::abs(end - start) < 0.01;
    range.end = range.fixed || end <= start ? start + step : end;
    // A step lost in the magnitude of start (1e30 + 1) still leaves the smallest span there is.
    if (range.end <= range.start)
        range.end = std::nextafter(range.start, HUGE_VAL);
    return range;
}
