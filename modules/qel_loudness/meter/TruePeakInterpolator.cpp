#include "qel_loudness/meter/TruePeakInterpolator.h"

#include <algorithm>
#include <cmath>

std::uint32_t TruePeakInterpolator::factorForRate(std::uint64_t sampleRate)
{
    if (sampleRate < 96000)
        return 4;
    if (sampleRate < 192000)
        return 2;
    return 0;
}

std::unique_ptr<TruePeakInterpolator> TruePeakInterpolator::create(std::uint64_t sampleRate, std::uint32_t channels)
{
    const std::uint32_t f = factorForRate(sampleRate);
    if (f == 0)
        return nullptr;
    return std::make_unique<TruePeakInterpolator>(f, channels);
}

TruePeakInterpolator::TruePeakInterpolator(std::uint32_t factorToUse, std::uint32_t channelCount)
    : factor(factorToUse), channels(channelCount), delay((taps + factorToUse - 1) / factorToUse),
      subFilters(factorToUse)
{
    constexpr double pi = 3.14159265358979323846;
    for (std::uint32_t j = 0; j < taps; ++j)
    {
        const double m = static_cast<double>(j) - static_cast<double>(taps - 1) / 2.0;
        const double x = m * pi / static_cast<double>(factor);
        const double s = std::abs(m) <= 1e-6 ? 1.0 : std::sin(x) / x;
        const double w = 0.5 * (1.0 - std::cos(2.0 * pi * static_cast<double>(j) / static_cast<double>(taps - 1)));
        const double c = w * s;
        if (std::abs(c) > 1e-6)
        {
            subFilters[j % factor].index.push_back(j / factor);
            subFilters[j % factor].coeff.push_back(c);
        }
    }
    tapStart.push_back(0);
    for (const SubFilter& sf : subFilters)
    {
        for (std::size_t t = 0; t < sf.coeff.size(); ++t)
        {
            tapCoeff.push_back(static_cast<float>(sf.coeff[t]));
            tapIndex.push_back(sf.index[t]);
        }
        tapStart.push_back(static_cast<std::uint32_t>(tapCoeff.size()));
    }
    tails.assign(static_cast<std::size_t>(channels) * delay, 0.0f);
    work.assign(delay + chunkFrames, 0.0f);
}

float TruePeakInterpolator::chunkPeak(const float* in, std::size_t n) const
{
    // Output i of a sub-filter reads in[delay + i - index] for each of its taps.
    const float* x = in + delay;
    float lanePeak[lanes] = {};
    float tailPeak = 0.0f;
    const std::size_t blocked = n - n % lanes;
    for (std::size_t p = 0; p < subFilters.size(); ++p)
    {
        const std::uint32_t first = tapStart[p];
        const std::uint32_t last = tapStart[p + 1];
        for (std::size_t i = 0; i < blocked; i += lanes)
        {
            float acc[lanes] = {};
            for (std::uint32_t t = first; t < last; ++t)
            {
                const float c = tapCoeff[t];
                const float* src = x + i - tapIndex[t];
                for (std::size_t j = 0; j < lanes; ++j)
                    acc[j] += c * src[j];
            }
            for (std::size_t j = 0; j < lanes; ++j)
            {
                const float v = std::abs(acc[j]);
                lanePeak[j] = v > lanePeak[j] ? v : lanePeak[j];
            }
        }
        // The remainder in the same tap order, so every output is the same sum wherever the
        // run boundaries fall.
        for (std::size_t i = blocked; i < n; ++i)
        {
            float acc = 0.0f;
            for (std::uint32_t t = first; t < last; ++t)
                acc += tapCoeff[t] * x[i - tapIndex[t]];
            const float v = std::abs(acc);
            tailPeak = v > tailPeak ? v : tailPeak;
        }
    }
    for (float v : lanePeak)
        tailPeak = v > tailPeak ? v : tailPeak;
    return tailPeak;
}

void TruePeakInterpolator::process(const float* src, std::size_t frames, double scale, double* peaks)
{
    float* buffer = work.data();
    for (std::size_t start = 0; start < frames; start += chunkFrames)
    {
        const std::size_t n = std::min(chunkFrames, frames - start);
        for (std::uint32_t c = 0; c < channels; ++c)
        {
            float* tail = tails.data() + static_cast<std::size_t>(c) * delay;
            std::copy(tail, tail + delay, buffer);
            const float* in = src + start * channels + c;
            float* out = buffer + delay;
            if (scale == 1.0)
                for (std::size_t i = 0; i < n; ++i)
                    out[i] = in[i * channels];
            else
                for (std::size_t i = 0; i < n; ++i)
                    out[i] = static_cast<float>(static_cast<double>(in[i * channels]) / scale);
            const float peak = chunkPeak(buffer, n);
            if (static_cast<double>(peak) > peaks[c])
                peaks[c] = static_cast<double>(peak);
            std::copy(buffer + n, buffer + n + delay, tail);
        }
    }
}
