#include "qel_common/fft/PluginRealFft.h"

#include "qel_common/fft/PluginFrequencyScale.h"

#include <algorithm>
#include <cmath>
#include <limits>

PluginRealFft::~PluginRealFft()
{
    clear();
}

void PluginRealFft::clear() noexcept
{
    for (auto& buffer : buffers)
        buffer.reset();
    setup.reset();
    size = 0;
    fftSize = 0;
}

void PluginRealFft::prepare(int newSize)
{
    clear();
    if (newSize < 1)
        return;

    // Smallest power of two not below 4 x size, in 64 bits so that a large size cannot overflow.
    const auto wanted = 4 * static_cast<std::int64_t>(newSize);
    std::int64_t points = 1;
    while (points < wanted)
        points *= 2;
    if (points > (std::int64_t(1) << 30))
        return;

    size = newSize;
    fftSize = static_cast<std::int32_t>(points);
    setup = PluginFftSetup<float>::create(fftSize);
    for (auto& buffer : buffers)
        buffer = allocateAlignedArray<float>(static_cast<std::size_t>(getBufferLength()));
}

float* PluginRealFft::getBuffer(int index) const noexcept
{
    return index >= 0 && index < 3 ? buffers[index].get() : nullptr;
}

void PluginRealFft::toMinimumPhase(double* kernel, int taps, double sampleRate, double referenceHz) const noexcept
{
    float* work = getBuffer(0);
    if (setup == nullptr || kernel == nullptr || work == nullptr || taps < 1 || taps > size)
        return;
    const int n = fftSize;
    const int half = n / 2;
    const double before = sampleRate > 0.0 ? firResponseMagnitude(kernel, taps, sampleRate, referenceHz) : 0.0;

    std::fill(work, work + getBufferLength(), 0.0f);
    for (int i = 0; i < taps; ++i)
        work[i] = static_cast<float>(kernel[i]);
    setup->transformOrdered(work, work, PluginFftDirection::forward);

    // Ordered layout: [DC, Nyquist, re1, im1, ...]. Magnitudes, smallest non-zero first.
    auto binMagnitude = [work](int k) { return std::hypot(work[2 * k], work[2 * k + 1]); };
    float smallest = std::numeric_limits<float>::infinity();
    auto consider = [&smallest](float m) {
        if (m > 0.0f)
            smallest = std::min(smallest, m);
    };
    consider(std::abs(work[0]));
    consider(std::abs(work[1]));
    for (int k = 1; k < half; ++k)
        consider(binMagnitude(k));
    const float floor = std::isinf(smallest) ? 1e-19f : 1e-7f * smallest;

    work[0] = std::log(std::abs(work[0]) + floor);
    work[1] = std::log(std::abs(work[1]) + floor);
    for (int k = 1; k < half; ++k)
    {
        const float logMagnitude = std::log(binMagnitude(k) + floor);
        work[2 * k] = logMagnitude;
        work[2 * k + 1] = 0.0f;
    }
    setup->transformOrdered(work, work, PluginFftDirection::backward);

    // Fold the real cepstrum onto its causal half.
    const float inverse = 1.0f / static_cast<float>(n);
    work[0] *= inverse;
    work[half] *= inverse;
    for (int i = 1; i < half; ++i)
        work[i] *= 2.0f * inverse;
    std::fill(work + half + 1, work + n, 0.0f);

    setup->transformOrdered(work, work, PluginFftDirection::forward);
    work[0] = std::exp(work[0]);
    work[1] = std::exp(work[1]);
    for (int k = 1; k < half; ++k)
    {
        const float magnitude = std::exp(work[2 * k]);
        const float phase = work[2 * k + 1];
        work[2 * k] = magnitude * std::cos(phase);
        work[2 * k + 1] = magnitude * std::sin(phase);
    }
    setup->transformOrdered(work, work, PluginFftDirection::backward);

    for (int i = 0; i < taps; ++i)
        kernel[i] = static_cast<double>(work[i] * inverse);
    if (sampleRate > 0.0)
    {
        const double after = firResponseMagnitude(kernel, taps, sampleRate, referenceHz);
        if (after > 1e-12)
            for (int i = 0; i < taps; ++i)
                kernel[i] *= before / after;
    }
}
