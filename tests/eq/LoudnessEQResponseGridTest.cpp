/*
 * Compares the equaliser's drawn curves with magnitudes computed directly from its designed
 * sections. Curves 0 and 1 show the processing and plain cascades, while 2 and 3 are the boost and
 * cut envelopes. Settings flow from the override through prepare and updateResponses into the
 * filter sets and then the curves, so a test that edits them calls these two again before it
 * reads. Further tests cover the stale flag of each channel, the envelope cache key, the
 * equal-loudness correction of bell gains and the dither's link to the engine's sample counter.
 */
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/contour/LoudnessContourCurves.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/eq/LoudnessEQ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace
{
using Settings = LoudnessEQ::Settings;

// An equaliser with a chosen grid size, prepared without the playback set-up.
struct GridEQ : LoudnessEQ
{
    // The base works from the address of this member, so later edits are seen by the next prepare.
    // A copied object would still refer to the settings of its source.
    Settings settings;
    GridEQ(int channelTotal, double rate, int points)
    {
        settings.contourType = 0;
        settings.adaptiveQ = false;
        setSettingsOverride(&settings);
        // Rate, channel count, grid size and curve storage must be in place before prepare, which
        // derives the grid from them.
        channelCount = channelTotal;
        sampleRate = rate;
        binCount = points;
        responses.assign((std::size_t) channelTotal, std::vector<float>((std::size_t) points, 0.0f));
        prepare();
    }
};

double cascadeMagnitude(const LoudnessEQ::Cascade& cascade, double hz, double rate)
{
    // One sample of delay at this frequency: at 1000 Hz and 48 kHz it turns the phase by -0.131
    // rad.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    std::complex<double> h = 1.0;
    for (int i = 0; i < cascade.count; ++i)
    {
        const auto& s = cascade.sections[(std::size_t) i];
        std::complex<double> part = (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (1.0 + s.a1 * z1 + s.a2 * z1 * z1);
        // A blended section mixes its output with its input. For a notch of -10 dB the mix is 1 -
        // 0.316 = 0.684; at the centre the filter part is zero and 0.316, or -10 dB, is left.
        if (s.blend)
            part = s.mix * part + (1.0 - s.mix);
        h *= part;
    }
    return std::abs(h);
}
} // namespace

TEST(LoudnessEQResponseGrid, GridSpansZeroToNyquist)
{
    GridEQ eq(1, 48000.0, 513);
    const auto& f = eq.getGridFrequencies();
    ASSERT_EQ(f.size(), 513u);
    EXPECT_EQ(f[0], 0.0f);
    // The spacing is Nyquist over the number of intervals, 24000 / 512 = 46.875 Hz.
    EXPECT_FLOAT_EQ(f[1], 46.875f);
    EXPECT_FLOAT_EQ(f[512], 24000.0f);

    // A single point has no interval to divide by, so the grid stays empty.
    GridEQ single(1, 48000.0, 1);
    EXPECT_TRUE(single.getGridFrequencies().empty());

    // Without a sample rate the grid keeps its size but is filled with zeros.
    GridEQ noRate(1, 0.0, 16);
    ASSERT_EQ(noRate.getGridFrequencies().size(), 16u);
    EXPECT_EQ(noRate.getGridFrequencies()[15], 0.0f);
}

// Curves 0 and 1 are the cascades' magnitudes on the grid, whatever the rate and size.
TEST(LoudnessEQResponseGrid, CurvesMatchTheDesignedCascades)
{
    for (double rate : {44100.0, 96000.0})
    {
        GridEQ eq(2, rate, 257);
        eq.settings.contourType = 3;
        eq.settings.contourWeight = 1.0f;
        eq.settings.bands[0] = {true, LoudnessEQ::Bell, 120.0f, 9.0f, 1.5f};
        eq.settings.bands[1] = {true, LoudnessEQ::HighShelf, 6000.0f, -4.0f, 0.7f};
        eq.settings.bands[2] = {true, LoudnessEQ::Notch, 2500.0f, -10.0f, 4.0f};
        eq.settings.highPassEnabled = true;
        eq.settings.highPassSlope = 3;
        eq.settings.highPassFrequency = 40.0f;
        eq.prepare();
        eq.updateResponses();
        const auto* state = eq.getChannelState(1);
        ASSERT_NE(state, nullptr);
        // The curves are drawn from the active set, so the comparison has to take its cascades
        // from there and not from a fixed index.
        const auto& set = state->sets[(std::size_t) state->active];
        const auto& f = eq.getGridFrequencies();
        // The end points at 0 Hz and Nyquist are left out, and every eighth point between them is
        // compared.
        for (std::size_t k = 1; k + 1 < f.size(); k += 8)
        {
            EXPECT_NEAR(eq.getResponse(1, 0)[k], cascadeMagnitude(set.processing, f[k], rate), 1e-5)
                << rate << " Hz, point " << k;
            EXPECT_NEAR(eq.getResponse(1, 1)[k], cascadeMagnitude(set.plain, f[k], rate), 1e-5)
                << rate << " Hz, point " << k;
        }
        // The correction moves the bell of the processing cascade only.
        EXPECT_GT(std::abs(eq.getResponse(1, 0)[3] - eq.getResponse(1, 1)[3]), 1e-3);
    }
}

TEST(LoudnessEQResponseGrid, RefreshOnlyWhenStale)
{
    GridEQ eq(2, 48000.0, 129);
    EXPECT_TRUE(eq.checkResponseChanged(0));
    EXPECT_FALSE(eq.checkResponseChanged(0)) << "the flag was cleared";
    // getResponse hands out a pointer into the equaliser, so a copy is needed to see whether the
    // next check redraws the curve.
    std::vector<float> before(eq.getResponse(0, 0), eq.getResponse(0, 0) + 129);
    EXPECT_FALSE(eq.checkResponseChanged(0));
    EXPECT_EQ(std::vector<float>(eq.getResponse(0, 0), eq.getResponse(0, 0) + 129), before);
    // With two channels only 0 and 1 are valid; other indices must report no change.
    for (int bad : {-1, 2, 100})
        EXPECT_FALSE(eq.checkResponseChanged(bad)) << bad;

    // An explicit set is drawn without touching the flag.
    EXPECT_TRUE(eq.checkResponseChanged(1));
    LoudnessEQ::FilterSet set;
    Settings loud = eq.settings;
    loud.bands[0].gain = 12.0f;
    eq.designFilterSet(set, loud);
    eq.refreshChannelFrom(1, set);
    EXPECT_FALSE(eq.checkResponseChanged(1));
    const auto& f = eq.getGridFrequencies();
    // The spacing is 24000 / 128 = 187.5 Hz, so 1000 Hz rounds to point 5, at 937.5 Hz, close to
    // the centre of the default band that was raised.
    const auto k = (std::size_t) std::lround(1000.0 / (f[1] - f[0]));
    EXPECT_NEAR(eq.getResponse(1, 0)[k], cascadeMagnitude(set.processing, f[k], 48000.0), 1e-5);
}

// The envelopes are the largest boost and cut a bell band can make at each point: a bell of
// +-15 dB x eqWeight placed at that point peaks exactly there.
TEST(LoudnessEQResponseGrid, EnvelopesAreTheExtremeBellGains)
{
    struct Row
    {
        int contour;
        float reference, contourWeight, eqWeight;
    };
    // The first row has no contour and unit weight, so its envelopes are flat at +15 and -15 dB.
    // The others add a level-dependent correction, with a negative contour weight in one and
    // weights of 0.5 and 2 on the band gain.
    const Row rows[] = {{0, 83.0f, 0.0f, 1.0f},
                        {3, 60.0f, 1.0f, 1.0f},
                        {4, 40.0f, -0.5f, 0.5f},
                        {5, 95.0f, 1.0f, 2.0f}};
    for (const auto& row : rows)
    {
        GridEQ eq(1, 48000.0, 257);
        eq.settings.contourType = row.contour;
        eq.settings.referenceLevel = row.reference;
        eq.settings.contourWeight = row.contourWeight;
        eq.settings.eqWeight = row.eqWeight;
        eq.prepare();
        eq.updateResponses();
        const auto& f = eq.getGridFrequencies();
        // Points are 93.75 Hz apart, so these run from 93.75 Hz to 18750 Hz.
        for (std::size_t k : {1u, 3u, 10u, 40u, 200u})
        {
            for (float sign : {1.0f, -1.0f})
            {
                Settings one = eq.settings;
                one.bands[0] = {true, LoudnessEQ::Bell, f[k], 15.0f * sign, 2.0f};
                LoudnessEQ::FilterSet set;
                eq.designFilterSet(set, one);
                const float* envelope = eq.getResponse(0, sign > 0.0f ? 2 : 3);
                // Comparing logarithms weighs boost and cut alike: a tolerance of 1e-4 is 0.002 dB
                // for both.
                EXPECT_NEAR(std::log10(envelope[k]), std::log10(cascadeMagnitude(set.processing, f[k], 48000.0)), 1e-4)
                    << "contour " << row.contour << ", point " << k << (sign > 0.0f ? " boost" : " cut");
            }
        }
    }
}

TEST(LoudnessEQResponseGrid, EnvelopeLimitsAndCacheKey)
{
    for (float weight : {0.5f, 2.0f})
    {
        GridEQ eq(1, 48000.0, 257);
        eq.settings.contourType = 3;
        eq.settings.contourWeight = 1.0f;
        eq.settings.eqWeight = weight;
        eq.settings.referenceLevel = 20.0f;
        eq.prepare();
        eq.updateResponses();
        // The ceiling is 30 dB and grows only with weights above one: weight 0.5 keeps 30 dB, a
        // factor of 31.6, while weight 2 gives 60 dB, a factor of 1000.
        const float limit = std::pow(10.0f, (weight > 1.0f ? 30.0f * weight : 30.0f) / 20.0f);
        for (std::size_t k = 0; k < 257; ++k)
        {
            ASSERT_LE(eq.getResponse(0, 2)[k], limit * 1.0001f) << weight << " point " << k;
            ASSERT_GE(eq.getResponse(0, 3)[k], 1.0f / limit / 1.0001f) << weight << " point " << k;
        }
    }

    GridEQ eq(1, 48000.0, 65);
    Settings p = eq.settings;
    p.contourType = 4;
    // The cache key holds the level after it is limited to 120, so 130 and 120 share an envelope
    // and 119 needs a new one.
    p.referenceLevel = 130.0f;
    eq.computeEnvelope(p);
    p.referenceLevel = 120.0f;
    EXPECT_TRUE(eq.isEnvelopeCacheValid(p)) << "an equal-loudness level of 130 is keyed as 120";
    p.referenceLevel = 119.0f;
    EXPECT_FALSE(eq.isEnvelopeCacheValid(p));
    p.contourType = 7;
    eq.computeEnvelope(p);
    p.referenceLevel = 40.0f;
    EXPECT_TRUE(eq.isEnvelopeCacheValid(p)) << "other contours ignore the level";
    p.eqWeight += 0.01f;
    EXPECT_FALSE(eq.isEnvelopeCacheValid(p));
}

TEST(LoudnessEQResponseGrid, EnvelopeUpdateChecksItsArguments)
{
    GridEQ eq(1, 48000.0, 33);
    eq.updateResponses();
    const std::vector<float> before(eq.getResponse(0, 2), eq.getResponse(0, 2) + 33);
    Settings p = eq.settings;
    // At this weight the envelope would be 15 x 0.2 = 3 dB, unlike the one already drawn, so a
    // write caused by a bad index would show.
    p.eqWeight = 0.2f;
    for (int bad : {-1, 1, 7})
        eq.updateEnvelope(bad, p);
    EXPECT_EQ(std::vector<float>(eq.getResponse(0, 2), eq.getResponse(0, 2) + 33), before);
    eq.updateEnvelope(0, p);
    EXPECT_FLOAT_EQ(eq.getResponse(0, 2)[5], std::pow(10.0f, 3.0f / 20.0f));

    GridEQ noRate(1, 0.0, 33);
    noRate.updateEnvelope(0, p);
    EXPECT_EQ(noRate.getResponse(0, 2)[5], 0.0f) << "no rate: the curves are left untouched";
}

// A +6 dB bell at 100 Hz, ISO 226:2003 at 83 dB SPL: the processing cascade carries
// 6 + (contour at 83 phon - contour at 89 phon); the plain cascade keeps 6 dB.
TEST(LoudnessEQResponseGrid, EqualLoudnessCorrectionOfBells)
{
    GridEQ eq(1, 48000.0, 65);
    Settings p = eq.settings;
    p.contourType = 3;
    p.contourWeight = 1.0f;
    p.referenceLevel = 83.0f;
    p.bands[0] = {true, LoudnessEQ::Bell, 100.0f, 6.0f, 1.0f};
    LoudnessEQ::FilterSet set;
    eq.designFilterSet(set, p);
    // The band's 6 dB are read as 6 phon above the 83 dB reference, which is why the second
    // contour is taken at 89.
    const double expected = 6.0 + getEqualLoudnessGain(3, false, 100.0f, 83.0f)
                            - getEqualLoudnessGain(3, false, 100.0f, 89.0f);
    // Loudness grows faster with level in the bass, so less than 6 dB sounds 6 phon louder.
    EXPECT_LT(expected, 5.0);
    EXPECT_NEAR(20.0 * std::log10(cascadeMagnitude(set.processing, 100.0, 48000.0)), expected, 1e-3);
    EXPECT_NEAR(20.0 * std::log10(cascadeMagnitude(set.plain, 100.0, 48000.0)), 6.0, 1e-3);

    // Half the contour weight applies half the correction; the level keeps inside 20..120 phon.
    p.contourWeight = 0.5f;
    // The correction is the part beyond the band's own 6 dB. Only that part is scaled, so a
    // correction of -2 dB would become -1 dB.
    EXPECT_NEAR(LoudnessEQ::compensatedGain(p, 6.0f, 100.0f), 6.0 + 0.5 * (expected - 6.0), 1e-4);
    // 118 + 6 would pass the top of the range, so the pair slides down to 114 and 120 and keeps
    // its distance of 6 phon.
    p.referenceLevel = 118.0f;
    const float atTop = LoudnessEQ::contourCompensation(p, 6.0f, 100.0f);
    EXPECT_FLOAT_EQ(atTop,
                    getEqualLoudnessGain(3, false, 100.0f, 114.0f) - getEqualLoudnessGain(3, false, 100.0f, 120.0f));
    // A level that is not a number gives no correction, so it cannot spread into the band gains.
    p.referenceLevel = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(LoudnessEQ::contourCompensation(p, 6.0f, 100.0f), 0.0f);
    p.referenceLevel = 83.0f;
    p.contourType = 7;
    EXPECT_EQ(LoudnessEQ::contourCompensation(p, 6.0f, 100.0f), 0.0f) << "only equal-loudness contours correct";
}

// With an engine, the smoothers' dither draws follow the engine's block key: a new offset only
// when the engine has taken another block.
TEST(LoudnessEQResponseGrid, DitherFollowsTheEngineBlockKey)
{
    Loudness engine;
    engine.setFloat(PluginParamFloat::ditherStrength, 1.0f, true);
    engine.setInt(PluginParamInt::ballisticsType, 0, true);
    LoudnessEQ eq;
    eq.engine = &engine;
    eq.prepareToPlay(1, 48000.0, std::nullopt);
    std::vector<float> block(64, 0.0f);
    auto process = [&] { eq.processChannel(0, block.data(), block.data(), 64, 1.0); };

    // The sample counter serves as the block key: 4096 first, then 4096 + 64 = 4160 once the
    // engine has moved on.
    engine.processedSamples = 4096;
    process();
    // Held by reference, so that the later checks see the live state; the offset below is copied
    // because it is compared with a later draw.
    const auto& dither = eq.getChannelState(0)->smoother.dither;
    EXPECT_EQ(dither.blockKey, 4096);
    const float offset = dither.offset;
    process();
    EXPECT_EQ(dither.blockKey, 4096);
    EXPECT_EQ(dither.offset, offset) << "same engine block, same draw";
    engine.processedSamples += 64;
    process();
    EXPECT_EQ(dither.blockKey, 4160);
    EXPECT_NE(dither.offset, offset);
    // Detached before either object goes out of scope.
    eq.engine = nullptr;
}
