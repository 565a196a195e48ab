#include "qel_loudness/meter/TruePeakInterpolator.h"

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
    : factor(factorToUse), channels(channelCount), delay((taps + factorToUse - 1) / factorToUse), subFilters(factorToUse)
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
    lines.assign(static_cast<std::size_t>(channels) * 2 * delay, 0.0f);
}

void TruePeakInterpolator::process(const float* src, std::size_t frames, double scale, double* peaks)
{
    if (frames == 0)
        return;
    const std::uint32_t startIndex = writeIndex;
    for (std::uint32_t c = 0; c < channels; ++c)
    {
        float* line = lines.data() + static_cast<std::size_t>(c) * 2 * delay;
        std::uint32_t w = startIndex;
        float peak = static_cast<float>(peaks[c]);
        for (std::size_t i = 0; i < frames; ++i)
        {
            const float x = static_cast<float>(src[i * channels + c] / scale);
            line[w] = x;
            line[w + delay] = x;
            const float* head = line + w + delay;
            for (const SubFilter& sf : subFilters)
            {
                double acc = 0.0;
                const std::size_t n = sf.coeff.size();
                for (std::size_t t = 0; t < n; ++t)
                    acc += static_cast<double>(head[-static_cast<std::ptrdiff_t>(sf.index[t])]) * sf.coeff[t];
                const float v = std::abs(static_cast<float>(acc));
                if (v > peak)
                    peak = v;
            }
            if (++w == delay)
                w = 0;
        }
        if (static_cast<double>(peak) > peaks[c])
            peaks[c] = static_cast<double>(peak);
    }
    writeIndex = static_cast<std::uint32_t>((startIndex + frames) % delay);
}
