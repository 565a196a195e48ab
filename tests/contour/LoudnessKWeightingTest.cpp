#include <gtest/gtest.h>

#include "qel_loudness/contour/LoudnessContourFilter.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
// Mean square of the second half of a K-weighted interleaved signal, per channel summed, as
// BS.1770 forms a block's energy (all channel weights 1).
double weightedLoudness(LoudnessContourFilter& filter, const std::vector<float>& interleaved, int channels)
{
    std::vector<double> out(interleaved.size());
    const int frames = static_cast<int>(interleaved.size()) / channels;
    filter.process(interleaved.data(), out.data(), frames, 1.0);
    double sum = 0.0;
    const size_t from = out.size() / 2;
    for (size_t i = from; i < out.size(); ++i)
        sum += out[i] * out[i];
    const double meanSquare = sum / static_cast<double>((out.size() - from) / static_cast<size_t>(channels));
    return 10.0 * std::log10(meanSquare) - 0.691;
}

std::vector<float> sine(double hz, double dbfs, double rate, int frames, int channels, int activeChannels)
{
    std::vector<float> s(static_cast<size_t>(frames * channels), 0.0f);
    const double amp = std::pow(10.0, dbfs / 20.0);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < activeChannels; ++c)
            s[static_cast<size_t>(i * channels + c)] = static_cast<float>(
                amp * std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return s;
}
} // namespace

TEST(LoudnessKWeighting, MatchesThePublishedCoefficientsAt48kHz)
{
    // ITU-R BS.1770-4 Tables 1 and 2.
    const auto s = LoudnessKWeighting::designSections(48000.0);
    EXPECT_NEAR(s[0].b0, 1.53512485958697, 1e-8);
    EXPECT_NEAR(s[0].b1, -2.69169618940638, 1e-8);
    EXPECT_NEAR(s[0].b2, 1.19839281085285, 1e-8);
    EXPECT_NEAR(s[0].a1, -1.69065929318241, 1e-8);
    EXPECT_NEAR(s[0].a2, 0.73248077421585, 1e-8);
    EXPECT_EQ(s[1].b0, 1.0);
    EXPECT_EQ(s[1].b1, -2.0);
    EXPECT_EQ(s[1].b2, 1.0);
    EXPECT_NEAR(s[1].a1, -1.99004745483398, 1e-8);
    EXPECT_NEAR(s[1].a2, 0.99007225036621, 1e-8);

    LoudnessKWeighting k;
    k.prepare(2, false, 48000.0);
    const double b[] = {1.5351249, -5.7619459, 8.1169100, -5.0884818, 1.1983928};
    const double a[] = {1.0, -3.6807067, 5.0870452, -3.1315464, 0.7252089};
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_NEAR(k.getB()[i], b[i], 1e-7) << "b" << i;
        EXPECT_NEAR(k.getA()[i], a[i], 1e-7) << "a" << i;
    }
}

TEST(LoudnessKWeighting, GainAt1kHzWithAndWithoutNormalisation)
{
    LoudnessKWeighting plain48, unit48;
    plain48.prepare(1, false, 48000.0);
    unit48.prepare(1, true, 48000.0);
    EXPECT_NEAR(plain48.getMagnitude(1000.0), 1.0836405, 1e-7) << "+0.698 dB";
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(unit48.getB()[i], plain48.getB()[i] / 1.0836405, 1e-6);

    // The bilinear transform moves the 1 kHz gain slightly with the rate; normalised it is 1.
    for (double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 2822400.0})
    {
        LoudnessKWeighting plain, unit;
        plain.prepare(1, false, rate);
        unit.prepare(1, true, rate);
        // 1e-12 at ordinary rates; at MHz rates the poles crowd at z = 1 and evaluating the
        // response costs a few more digits.
        EXPECT_NEAR(unit.getMagnitude(1000.0), 1.0, rate <= 192000.0 ? 1e-12 : 1e-10) << rate;
        EXPECT_NEAR(plain.getMagnitude(1000.0), 1.0836405, 5e-3) << rate;
        const double g = plain.getMagnitude(1000.0);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_NEAR(unit.getB()[i] * g, plain.getB()[i], 1e-12 * std::abs(plain.getB()[i])) << rate;
    }
}

TEST(LoudnessKWeighting, MeterStatesMeasureThroughTheUnnormalisedFilter)
{
    static_assert(!kMeterKWeightingNormalised);
    constexpr double rate = 48000.0;
    LoudnessContourFilter filter;

    // EBU Tech 3341: a stereo 1 kHz sine at -23 dBFS reads -23.0 LUFS.
    ASSERT_TRUE(filter.prepare(2, 0, kMeterKWeightingNormalised, rate));
    EXPECT_NEAR(weightedLoudness(filter, sine(1000.0, -23.0, rate, 96000, 2, 2), 2), -23.0, 0.01);

    // A full-scale 1 kHz sine on one channel reads -3.01 LUFS; the mono -23 dBFS case -26.0.
    ASSERT_TRUE(filter.prepare(1, 0, kMeterKWeightingNormalised, rate));
    EXPECT_NEAR(weightedLoudness(filter, sine(1000.0, 0.0, rate, 96000, 1, 1), 1), -3.01, 0.01);
    ASSERT_TRUE(filter.prepare(1, 0, kMeterKWeightingNormalised, rate));
    EXPECT_NEAR(weightedLoudness(filter, sine(1000.0, -23.0, rate, 96000, 1, 1), 1), -26.0, 0.01);

    // The normalised shape reads 0.69 LU lower: the fault the meter must not have.
    ASSERT_TRUE(filter.prepare(2, 0, true, rate));
    EXPECT_NEAR(weightedLoudness(filter, sine(1000.0, -23.0, rate, 96000, 2, 2), 2), -23.698, 0.01);
}

TEST(LoudnessKWeighting, AccurateAndStableFrom16HzTo2822400Hz)
{
    // A 1 kHz sine riding on a DC offset: the DC is removed and the sine keeps the filter's gain,
    // also at rates where a single fourth-order direct form loses the signal in rounding noise.
    for (double rate : {44100.0, 192000.0, 768000.0, 2822400.0})
    {
        LoudnessKWeighting k;
        k.prepare(1, false, rate);
        const int n = static_cast<int>(rate); // 1 s
        std::vector<double> x(static_cast<size_t>(n)), y(x.size());
        for (int i = 0; i < n; ++i)
            x[static_cast<size_t>(i)] = 0.5 + 1e-3 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / rate);
        k.process(0, x.data(), y.data(), n, 1.0);
        double sum = 0.0;
        for (int i = n / 2; i < n; ++i)
            sum += y[static_cast<size_t>(i)] * y[static_cast<size_t>(i)];
        const double rms = std::sqrt(sum / (n - n / 2));
        EXPECT_NEAR(20.0 * std::log10(rms / (1e-3 / std::sqrt(2.0))), 20.0 * std::log10(k.getMagnitude(1000.0)), 0.01)
            << rate;
    }
}
