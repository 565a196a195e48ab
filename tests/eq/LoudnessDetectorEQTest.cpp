/*
 * Tests the detector's filter chain through three routes: the section coefficients and corners
 * left by configure, the magnitude readout, and the audio returned by the processing calls. The
 * helper prepares two channels, after which a test fills in Settings and calls configure. The
 * smoother is tested on its own, through static functions that carry their state in a Smoother.
 */
#include "qel_loudness/eq/LoudnessDetectorEQ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kDetectorRate = 48000.0;

LoudnessDetectorEQ prepared()
{
    LoudnessDetectorEQ d;
    d.prepare(2, 256, kDetectorRate);
    return d;
}
} // namespace

TEST(LoudnessDetectorEQ, CrossedPassFiltersAreSwapped)
{
    auto d = prepared();
    LoudnessDetectorEQ::Settings s;
    // A 5000 Hz high-pass with a 1000 Hz low-pass would leave almost nothing, so configure
    // exchanges the corners and the band from 1000 to 5000 Hz passes.
    s.highPassEnabled = s.lowPassEnabled = true;
    s.highPassFrequency = 5000.0f;
    s.lowPassFrequency = 1000.0f;
    d.configure(s);
    EXPECT_EQ(d.getHighPassCorner(), 1000.0f);
    EXPECT_EQ(d.getLowPassCorner(), 5000.0f);
}

TEST(LoudnessDetectorEQ, SlopesChooseTheSections)
{
    auto d = prepared();
    LoudnessDetectorEQ::Settings s;
    s.lowPassEnabled = true;
    s.lowPassSlope = 0; // 6 dB/oct: only the first-order section
    d.configure(s);
    const auto& c = *d.getChannel(0);
    // Section 5 holds the low-pass's first-order part and 6 to 9 its second-order parts. Unused
    // sections stay at identity, b0 = 1 and the rest zero.
    EXPECT_NE(c[5].b1, 0.0f);
    for (int k = 6; k <= 9; ++k)
        EXPECT_EQ(c[(std::size_t) k].b0, 1.0f) << k;
    s.lowPassSlope = 5; // 48 dB/oct: four second-order sections
    d.configure(s);
    const auto& c8 = *d.getChannel(0);
    EXPECT_EQ(c8[5].b0, 1.0f);
    EXPECT_EQ(c8[5].b1, 0.0f);
    for (int k = 6; k <= 9; ++k)
        EXPECT_NE(c8[(std::size_t) k].a1, 0.0f) << k;
}

TEST(LoudnessDetectorEQ, MidBandAndMixResponses)
{
    auto d = prepared();
    LoudnessDetectorEQ::Settings s;
    s.midEnabled = true;
    s.midGain = 0.0f;
    d.configure(s);
    const auto& c = *d.getChannel(0);
    EXPECT_EQ(c[10].b0, 1.0f) << "a 0 dB bell stays identity";
    s.midShape = 3;
    s.midGain = 6.0f;
    d.configure(s);
    EXPECT_NEAR(d.getMagnitudeDb(1000.0), 6.0f, 1e-3f);

    LoudnessDetectorEQ::Settings off;
    // With no filter on, wet and dry are the same signal, so 0.5 + 0.5 gives unity and only the -6
    // dB trim remains at each frequency.
    off.mix = 0.5f;
    off.trim = -6.0f;
    d.configure(off);
    for (double hz : {20.0, 1000.0, 15000.0})
        EXPECT_NEAR(d.getMagnitudeDb(hz), -6.0f, 1e-5f) << hz;
}

TEST(LoudnessDetectorEQ, ConfigureDesignsOnlyOnChange)
{
    auto d = prepared();
    LoudnessDetectorEQ::Settings s;
    s.highPassEnabled = true;
    d.configure(s);
    // Read after the first configure, so the later checks count only what follows: none for equal
    // settings, one for a moved corner.
    const int designs = d.getDesignCount();
    d.configure(s);
    EXPECT_EQ(d.getDesignCount(), designs);
    s.highPassFrequency = 120.0f;
    d.configure(s);
    EXPECT_EQ(d.getDesignCount(), designs + 1);
}

TEST(LoudnessDetectorEQ, MonitorModesAndPassThrough)
{
    auto d = prepared();
    std::vector<float> x(64);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.3f * (float) i);
    auto [same, sameF] = d.processMonitored(0, x.data(), 64, 1);
    EXPECT_EQ(same, x.data()) << "everything off passes the input";

    LoudnessDetectorEQ::Settings s;
    s.highPassEnabled = true;
    s.highPassFrequency = 2000.0f;
    s.mix = 0.25f;
    d.configure(s);
    auto [m, f] = d.processMonitored(0, x.data(), 64, 1);
    // Copied out so that the next call cannot change the results if it writes to the same buffers.
    std::vector<float> filtered(f, f + 64), mixed(m, m + 64);
    resetEqBandStates(d);
    auto [delta, f2] = d.processMonitored(0, x.data(), 64, 4);
    for (int i = 0; i < 64; ++i)
    {
        // Mode 1 gives the wet/dry mix, a quarter filtered and three quarters input. Mode 4 gives
        // the filtered signal minus the input.
        ASSERT_NEAR(mixed[(std::size_t) i], filtered[(std::size_t) i] * 0.25f + x[(std::size_t) i] * 0.75f, 1e-6f);
        ASSERT_NEAR(delta[i], f2[i] - x[(std::size_t) i], 1e-6f);
    }
    auto [bad, badF] = d.processChecked(0, nullptr, 8);
    EXPECT_EQ(bad, nullptr);
    EXPECT_EQ(badF, nullptr);
}

TEST(LoudnessDetectorEQ, SmootherRampsFrequenciesInOctaves)
{
    LoudnessDetectorEQ::Smoother sm;
    LoudnessDetectorEQ::resetSmoother(sm);
    LoudnessDetectorEQ::Settings target, out;
    RampTiming t;
    t.blockLength = 100;
    // A block of 100 against a ramp of 1000 samples moves a tenth of the way. From 1000 to 4000 Hz
    // is two octaves, so one block gives 0.2 octave, about 1149 Hz; a ramp linear in Hz would
    // reach 1300.
    t.attackSamples = t.releaseSamples = 1000;
    t.ballisticsType = 1;
    LoudnessDetectorEQ::smoothSettings(out, sm, target, t, 1, 0.0f);
    EXPECT_EQ(out.midFrequency, 1000.0f);
    target.midFrequency = 4000.0f; // two octaves up: a tenth of them per block
    LoudnessDetectorEQ::smoothSettings(out, sm, target, t, 2, 0.0f);
    EXPECT_NEAR(std::log2(out.midFrequency / 1000.0f), 0.2f, 1e-4f);

    t.ballisticsType = 0;
    target.midGain = 2.3f;
    LoudnessDetectorEQ::smoothSettings(out, sm, target, t, 3, 4.0f);
    EXPECT_EQ(sm.dither.generator != 0u, true);
}
