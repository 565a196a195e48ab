/*
 * Converts small FIR kernels to minimum phase in place and checks the taps, the gain and where the
 * energy lands. Each test calls prepare with the tap count before toMinimumPhase, which keeps the
 * magnitude response while moving the energy towards tap 0. Its last argument is the frequency at
 * which the gain is matched most closely.
 */
#include "qel_common/fft/PluginFrequencyScale.h"
#include "qel_common/fft/PluginRealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

TEST(MinimumPhase, CentredImpulseMovesToTheFront)
{
    PluginRealFft fft;
    fft.prepare(9);
    // Four times 9 taps is 36, and the next power of two is 64.
    ASSERT_EQ(fft.getFftSize(), 64);
    std::vector<double> k(9, 0.0);
    k[4] = 0.5;
    fft.toMinimumPhase(k.data(), 9, 48000.0, 1000.0);
    EXPECT_NEAR(k[0], 0.5, 1e-6);
    for (int i = 1; i < 9; ++i)
        EXPECT_NEAR(k[(std::size_t) i], 0.0, 1e-6) << "tap " << i;
}

TEST(MinimumPhase, AllZeroKernelBecomesTheFloorImpulse)
{
    PluginRealFft fft;
    fft.prepare(9);
    std::vector<double> k(9, 0.0);
    fft.toMinimumPhase(k.data(), 9, 48000.0, 1000.0);
    EXPECT_NEAR(k[0], 1e-19, 1e-24);
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ(k[(std::size_t) i], 0.0);
}

TEST(MinimumPhase, KeepsTheMagnitudeAndConcentratesEnergyEarly)
{
    // A symmetric (linear-phase) low-pass of 63 taps, Hann-windowed sinc.
    const int taps = 63;
    std::vector<double> kernel((std::size_t) taps);
    for (int i = 0; i < taps; ++i)
    {
        const double t = i - taps / 2;
        // The quotient tends to 0.25 at t = 0, where it cannot be computed. The cutoff is an
        // eighth of the rate, 6000 Hz, so the frequencies compared below lie under it.
        const double sinc = t == 0 ? 0.25 : std::sin(0.25 * M_PI * t) / (M_PI * t);
        kernel[(std::size_t) i] = sinc * (0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 1) / (taps + 1)));
    }
    auto converted = kernel;
    PluginRealFft fft;
    fft.prepare(taps);
    fft.toMinimumPhase(converted.data(), taps, 48000.0, 1000.0);
    for (double hz : {100.0, 1000.0, 3000.0, 5000.0})
    {
        const double a = firResponseMagnitude(kernel.data(), taps, 48000.0, hz);
        const double b = firResponseMagnitude(converted.data(), taps, 48000.0, hz);
        // The cepstrum of a P = 4 M point transform aliases slightly: a few tenths of a dB.
        EXPECT_NEAR(20.0 * std::log10(b), 20.0 * std::log10(a), 0.25) << hz << " Hz";
    }
    EXPECT_NEAR(firResponseMagnitude(converted.data(), taps, 48000.0, 1000.0),
                firResponseMagnitude(kernel.data(), taps, 48000.0, 1000.0), 1e-9);
    // Early means taps 0 to 30, before the centre tap 31. The symmetric input holds less than half
    // its energy there.
    double early = 0.0, total = 0.0;
    for (int i = 0; i < taps; ++i)
    {
        total += converted[(std::size_t) i] * converted[(std::size_t) i];
        if (i < taps / 2)
            early += converted[(std::size_t) i] * converted[(std::size_t) i];
    }
    EXPECT_GT(early / total, 0.99);
}

TEST(MinimumPhase, SingleTapIsItsOwnMinimumPhaseForm)
{
    PluginRealFft fft;
    fft.prepare(1);
    ASSERT_EQ(fft.getFftSize(), 4);
    double k = -0.75;
    fft.toMinimumPhase(&k, 1, 48000.0, 1000.0);
    // The sign belongs to the phase, which the conversion replaces, so just the magnitude is
    // compared.
    EXPECT_NEAR(std::abs(k), 0.75, 1e-9);
}
