#include "qel_loudness/contour/LoudnessContourCurves.h"

#include "qel_loudness/contour/LoudnessContourCurveData.h"
#include "qel_loudness/contour/LoudnessContourType.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr std::array<float, kContourGridSize> kFlatCurve{};
constexpr double kDefaultReferenceSpl = 83.0;

int curvesPerSet(int type)
{
    return isEqualLoudnessContour(type) ? kContourLevelCount : 1;
}

// Limits v to [low, high]; NaN gives low.
float limit(float v, float low, float high)
{
    return v > low ? (v < high ? v : high) : low;
}
} // namespace

const float* getContourCurve(int type, bool compensation)
{
    if (type <= LOUDNESS_CONTOUR_TYPE_NONE || type >= LOUDNESS_CONTOUR_TYPE_COUNT)
        return kFlatCurve.data();
    std::size_t offset = 0;
    for (int t = 1; t < type; ++t)
        offset += static_cast<std::size_t>(2 * curvesPerSet(t));
    if (compensation)
        offset += static_cast<std::size_t>(curvesPerSet(type));
    return kContourCurveData.data() + offset * kContourGridSize;
}

int findGridInterval(const float* values, int count, float value)
{
    if (values == nullptr || count < 2)
        return 0;
    const auto k = static_cast<int>(std::lower_bound(values, values + count, value) - values);
    if (k == 0)
        return 0;
    if (k == count)
        return count - 2;
    return k - 1;
}

float interpolateContourCurve(const float* curve, float frequency, float* fraction)
{
    const float x = limit(frequency, 20.0f, 20000.0f);
    const float* grid = kContourFrequencyGrid.data();
    const auto k = static_cast<int>(std::lower_bound(grid, grid + kContourGridSize, x) - grid);
    const int first = k == 0 ? 0 : (k == kContourGridSize ? kContourGridSize - 2 : k - 1);
    const int second = first + 1;
    const float lo = std::log(grid[first]);
    const float hi = std::log(grid[second]);
    float t = 0.0f;
    if (lo < hi)
        t = std::clamp((std::log(x) - lo) / (hi - lo), 0.0f, 1.0f);
    if (fraction != nullptr)
        *fraction = t;
    return curve[first] + (curve[second] - curve[first]) * t;
}

float getEqualLoudnessGain(int type, bool compensation, float frequency, float level, float* fraction)
{
    const float* curves = getContourCurve(type, compensation);
    if (curves == kFlatCurve.data())
    {
        if (fraction != nullptr)
            *fraction = 0.0f;
        return 0.0f;
    }
    if (!isEqualLoudnessContour(type))
        return interpolateContourCurve(curves, frequency, fraction);

    const float l = limit(level, 20.0f, 120.0f);
    const float* levels = kContourLevelGrid.data();
    const auto k = static_cast<int>(std::lower_bound(levels, levels + kContourLevelCount, l) - levels);
    int lowerCurve = k - 1;
    float lower = 0.0f;
    float span = 10.0f;
    if (k == 0)
    {
        lowerCurve = 0;
        lower = 20.0f;
    }
    else if (k == kContourLevelCount)
    {
        lowerCurve = kContourLevelCount - 2;
        lower = 110.0f;
    }
    else
    {
        lower = levels[k - 1];
        span = levels[k] - levels[k - 1];
    }
    const float t = span > 0.0f ? std::clamp((l - lower) / span, 0.0f, 1.0f) : 0.0f;
    const float* c1 = curves + static_cast<std::size_t>(lowerCurve) * kContourGridSize;
    const float* c2 = c1 + kContourGridSize;
    const float v1 = interpolateContourCurve(c1, frequency);
    const float v2 = interpolateContourCurve(c2, frequency);
    if (fraction != nullptr)
        *fraction = t;
    return v1 + (v2 - v1) * t;
}

float getEqualLoudnessGainLinear(int type, bool compensation, float frequency, float level)
{
    return std::pow(10.0f, getEqualLoudnessGain(type, compensation, frequency, level) / 20.0f);
}

double getReferenceSpl(const juce::ValueTree& settings)
{
    const double spl = static_cast<double>(settings.getProperty("spl", kDefaultReferenceSpl));
    return std::isfinite(spl) ? spl : kDefaultReferenceSpl;
}
