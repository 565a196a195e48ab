/*
 * Tests the mapping between frequencies, display scales, positions from 0 to 1 and FFT bins,
 * together with the magnitude response of an FIR filter. A frequency is first scaled and then
 * placed linearly between the scaled ends of a range; the way back unscales it. The cases also fix
 * what comes out for arguments that are out of range, infinite or NaN.
 */
#include "FftTestSignals.h"

#include "qel_common/fft/PluginFrequencyScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(PluginFrequencyScale, DefaultRange)
{
    struct Row
    {
        float rate, high;
    };
    // The high end is 0.98 of Nyquist: 48000 * 0.5 * 0.98 = 23520. A rate of 20.4 would give
    // 9.996, below the low end of 10, so it falls back to 21609, the value for 44100. Zero,
    // negative, infinite and NaN rates do the same.
    for (auto row :
         {Row{48000.0f, 23520.0f}, Row{44100.0f, 44100.0f * 0.5f * 0.98f}, Row{0.0f, 21609.0f}, Row{20.0f, 21609.0f},
          Row{20.4f, 21609.0f}, Row{-48000.0f, 21609.0f}, Row{inf, 21609.0f}, Row{nan, 21609.0f}})
    {
        const auto range = getDefaultFrequencyRange(row.rate);
        EXPECT_EQ(range.low, 10.0f) << row.rate;
        EXPECT_EQ(range.high, row.high) << row.rate;
    }
}

TEST(PluginFrequencyScale, ScaleAndUnscale)
{
    // The scale is 2595 log10(1 + f / 700), so 700 Hz gives 2595 log10(2), about 781.2 mel.
    EXPECT_NEAR(scaleFrequency(frequencyScaleMel, 700.0f), 2595.0 * std::log10(2.0), 1e-3);
    EXPECT_NEAR(unscaleFrequency(frequencyScaleMel, scaleFrequency(frequencyScaleMel, 700.0f)), 700.0f, 700.0f * 1e-6f);
    EXPECT_EQ(scaleFrequency(frequencyScaleMel, -50.0f), 0.0f);
    // Zero and negative frequencies are raised to 1e-6 before the logarithm, hence -6.
    EXPECT_EQ(scaleFrequency(frequencyScaleLog10, 0.0f), -6.0f);
    EXPECT_EQ(scaleFrequency(frequencyScaleLog10, -3.0f), -6.0f);
    EXPECT_EQ(scaleFrequency(frequencyScaleLog10, 1000.0f), 3.0f);
    EXPECT_EQ(scaleFrequency(frequencyScaleLog2, 1024.0f), 10.0f);
    EXPECT_EQ(scaleFrequency(frequencyScaleLinear, 123.5f), 123.5f);
    // An unknown scale number acts as linear in both directions.
    EXPECT_EQ(scaleFrequency(9, 123.5f), 123.5f);
    EXPECT_EQ(unscaleFrequency(9, 42.0f), 42.0f);

    for (int scale = 0; scale <= 3; ++scale)
        for (float f : {10.0f, 100.0f, 997.0f, 12345.0f, 22000.0f})
            EXPECT_NEAR(unscaleFrequency(scale, scaleFrequency(scale, f)), f, f * 2e-6f + 1e-4f)
                << "scale " << scale << ", " << f << " Hz";
}

TEST(PluginFrequencyScale, PositionsOnAScale)
{
    const PluginFrequencyRange range{10.0f, 1000.0f};
    // The scaled ends are 1 and 3, and 100 Hz scales to 2, halfway between them.
    EXPECT_FLOAT_EQ(frequencyToPosition(range, frequencyScaleLog10, 100.0f), 0.5f);
    EXPECT_EQ(frequencyToPosition(range, frequencyScaleLog10, 5.0f), 0.0f);
    EXPECT_EQ(frequencyToPosition(range, frequencyScaleLog10, 0.0f), 0.0f);
    EXPECT_EQ(frequencyToPosition(range, frequencyScaleLog10, 2000.0f), 1.0f);
    EXPECT_FLOAT_EQ(positionToFrequency(range, frequencyScaleLog10, 0.5f), 100.0f);
    EXPECT_FLOAT_EQ(positionToFrequency(range, frequencyScaleLog10, -1.0f), 10.0f);
    EXPECT_FLOAT_EQ(positionToFrequency(range, frequencyScaleLog10, 2.0f), 1000.0f);
    EXPECT_FLOAT_EQ(frequencyToPosition(range, frequencyScaleLinear, 505.0f), 0.5f);
    // The low end of 0 is raised to 1e-6 here too. In powers of ten the position is (1.5 + 6) / (3
    // + 6) = 0.833.
    EXPECT_FLOAT_EQ(frequencyToPosition({0.0f, 1000.0f}, frequencyScaleLog2, 31.6227766f),
                    (std::log2(31.6227766f) + std::log2(1e6f)) / (std::log2(1000.0f) + std::log2(1e6f)));

    for (int scale = 0; scale <= 3; ++scale)
        for (float position : {0.0f, 0.1f, 0.37f, 0.5f, 0.9f, 1.0f})
        {
            const auto f = positionToFrequency({20.0f, 20000.0f}, scale, position);
            EXPECT_NEAR(frequencyToPosition({20.0f, 20000.0f}, scale, f), position, 1e-5f) << "scale " << scale;
        }

    // Unusable ranges: empty, inverted, infinite. Positions give 0, frequencies the low end.
    for (auto bad :
         {PluginFrequencyRange{100.0f, 100.0f}, PluginFrequencyRange{1000.0f, 10.0f}, PluginFrequencyRange{10.0f, inf}})
    {
        EXPECT_EQ(frequencyToPosition(bad, frequencyScaleLog10, 50.0f), 0.0f);
        EXPECT_EQ(positionToFrequency(bad, frequencyScaleLog10, 0.5f), bad.low);
    }
    // NaN fails every ordered comparison, so a plain clamp may let it through; the result must
    // still be position 0 or the low end.
    EXPECT_EQ(frequencyToPosition(range, frequencyScaleLinear, nan), 0.0f);
    EXPECT_EQ(positionToFrequency(range, frequencyScaleLinear, nan), 10.0f);
}

TEST(PluginFrequencyScale, BinsAndFrequencies)
{
    EXPECT_EQ(binFromFrequency(1024, 513, 48000.0f, 24000.0f), 512.0f);
    // 30000 Hz would be bin 640 and is held at 512, the last of the 513 bins.
    EXPECT_EQ(binFromFrequency(1024, 513, 48000.0f, 30000.0f), 512.0f);
    EXPECT_EQ(binFromFrequency(1024, 513, 48000.0f, -100.0f), 0.0f);
    // Bins are not rounded: 1000 Hz lies at 21.33.
    EXPECT_EQ(binFromFrequency(1024, 513, 48000.0f, 1000.0f), 1000.0f * 1024.0f / 48000.0f);
    EXPECT_EQ(binFromFrequency(1024, 513, 0.0f, 0.0f), 0.0f); // 0 / 0 is no bin
    EXPECT_EQ(frequencyFromBin(1024, 48000.0f, 512.0f), 24000.0f);
    EXPECT_EQ(frequencyFromBin(1024, 48000.0f, 3.5f), 3.5f * 48000.0f / 1024.0f);
}

TEST(PluginFrequencyScale, FirResponseMagnitude)
{
    const double smoother[3] = {0.25, 0.5, 0.25}; // |0.5 + 0.5 cos w|
    // At 12000 Hz w is pi / 2 and the response 0.5; at 24000 Hz it falls to 0.
    for (double f : {0.0, 1000.0, 12000.0, 24000.0})
        EXPECT_NEAR(firResponseMagnitude(smoother, 3, 48000.0, f),
                    0.5 + 0.5 * std::cos(2.0 * std::numbers::pi * f / 48000.0), 1e-12)
            << f << " Hz";

    // A long kernel without symmetry is checked against the plain sum of h[n] e^(-jwn).
    const auto kernel = fft_test::noise(301, 3u);
    for (double f : {50.0, 1000.0, 7777.0})
    {
        std::complex<double> sum;
        for (std::size_t n = 0; n < kernel.size(); ++n)
            sum += kernel[n] * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(n) / 44100.0);
        EXPECT_NEAR(firResponseMagnitude(kernel.data(), 301, 44100.0, f), std::abs(sum), 1e-9) << f << " Hz";
    }

    // No taps, or a rate that is not positive, gives 0.
    EXPECT_EQ(firResponseMagnitude(smoother, 0, 48000.0, 1000.0), 0.0);
    EXPECT_EQ(firResponseMagnitude(smoother, 3, 0.0, 1000.0), 0.0);
    EXPECT_EQ(firResponseMagnitude(smoother, 3, -48000.0, 1000.0), 0.0);
}
} // namespace
