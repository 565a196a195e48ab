#include "qel_common/fft/PluginFrequencyScale.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace
{
// Limits to lo .. hi; NaN gives lo, so a result can always serve as an index or a position.
float limit(float value, float lo, float hi) noexcept
{
    if (!(value > lo))
        return lo;
    return value < hi ? value : hi;
}

struct ScaledRange
{
    float low;
    float span;
    bool usable;
};

ScaledRange scaleRange(PluginFrequencyRange range, int scale) noexcept
{
    const auto low = scaleFrequency(scale, range.low);
    const auto span = scaleFrequency(scale, range.high) - low;
    return {low, span, std::isfinite(span) && span > 0.0f};
}
} // namespace

float binFromFrequency(int fftSize, int binCount, float sampleRate, float frequency) noexcept
{
    const auto bin = frequency * static_cast<float>(fftSize) / sampleRate;
    return limit(bin, 0.0f, static_cast<float>(binCount - 1));
}

float frequencyFromBin(int fftSize, float sampleRate, float bin) noexcept
{
    return bin * sampleRate / static_cast<float>(fftSize);
}

float scaleFrequency(int scale, float frequency) noexcept
{
    switch (scale)
    {
        case frequencyScaleLog10: return std::log10(std::max(frequency, 1e-6f));
        case frequencyScaleLog2: return std::log2(std::max(frequency, 1e-6f));
        case frequencyScaleMel: return frequency < 0.0f ? 0.0f : 2595.0f * std::log10(1.0f + frequency / 700.0f);
        default: return frequency;
    }
}

float unscaleFrequency(int scale, float value) noexcept
{
    switch (scale)
    {
        case frequencyScaleLog10: return std::pow(10.0f, value);
        case frequencyScaleLog2: return std::exp2(value);
        case frequencyScaleMel: return (std::pow(10.0f, value / 2595.0f) - 1.0f) * 700.0f;
        default: return value;
    }
}

float frequencyToPosition(PluginFrequencyRange range, int scale, float frequency) noexcept
{
    const auto scaled = scaleRange(range, scale);
    if (!scaled.usable)
        return 0.0f;
    return limit((scaleFrequency(scale, frequency) - scaled.low) / scaled.span, 0.0f, 1.0f);
}

float positionToFrequency(PluginFrequencyRange range, int scale, float position) noexcept
{
    const auto scaled = scaleRange(range, scale);
    if (!scaled.usable)
        return range.low;
    const auto value = scaled.low + scaled.span * limit(position, 0.0f, 1.0f);
    return limit(unscaleFrequency(scale, value), range.low, range.high);
}

PluginFrequencyRange getDefaultFrequencyRange(float sampleRate) noexcept
{
    const auto high = sampleRate * 0.5f * 0.98f;
    if (!std::isfinite(high) || !(high > 10.0f))
        return {10.0f, 21609.0f};
    return {10.0f, high};
}

double firResponseMagnitude(const double* coefficients, int count, double sampleRate, double frequency) noexcept
{
    if (coefficients == nullptr || count <= 0 || !(sampleRate > 0.0))
        return 0.0;

    const auto omega = -2.0 * std::numbers::pi * frequency / sampleRate;
    const std::complex<double> step(std::cos(omega), std::sin(omega));
    std::complex<double> phasor(1.0, 0.0), sum(0.0, 0.0);
    for (int n = 0; n < count; ++n)
    {
        sum += coefficients[n] * phasor;
        phasor *= step;
    }
    return std::abs(sum);
}
