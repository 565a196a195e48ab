/*
 * Measures the equaliser from outside and checks its inner state where the sound alone would not
 * tell. Responses are taken by sending an impulse through a freshly prepared equaliser and
 * comparing its spectrum with analogue prototypes on a warped frequency axis. Other tests follow a
 * settings change: the next processing call designs a new filter set, fades to it over that block
 * and makes it active. The fixture's settings are shared by address, so edits reach the equaliser
 * at its next call. Limits on section count, frequency, gain and input values are covered as well.
 */
#include "qel_loudness/contour/LoudnessBiquadDesign.h"
#include "qel_loudness/eq/LoudnessEQ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <complex>
#include <numbers>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
using cd = std::complex<double>;
using Settings = LoudnessEQ::Settings;

// No contour and no adaptive Q, so that band gains and Q values reach the designs as written and
// can be compared with the prototypes.
Settings flatSettings()
{
    Settings s;
    s.contourType = 0;
    s.adaptiveQ = false;
    return s;
}

// Analogue prototypes at the pre-warped frequency: the bilinear designs match them exactly.
cd warped(double hz, double f0)
{
    // The bilinear transform maps a digital frequency to tan(pi f / rate). Dividing by the same
    // term for f0 normalises it, so s is exactly j at the centre or corner frequency.
    return cd(0.0, std::tan(std::numbers::pi * hz / kRate) / std::tan(std::numbers::pi * f0 / kRate));
}

cd bell(cd s, double g, double q)
{
    // This is the square root of the linear gain. At the centre s * s + 1 vanishes and the ratio
    // becomes a * a: for 6 dB, 1.4125 squared is 1.995.
    const double a = std::pow(10.0, g / 40.0);
    return (s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0);
}

double shelfInvQ(double a, double slope)
{
    // For shelves the band's last value acts as a slope and not as Q. A slope of 1 gives the
    // square root of 2; slope 0.707 at 6 dB gives about 1.697.
    return std::sqrt((a + 1.0 / a) * (1.0 / slope - 1.0) + 2.0);
}

cd lowShelf(cd s, double g, double slope)
{
    const double a = std::pow(10.0, g / 40.0);
    const double k = std::sqrt(a) * shelfInvQ(a, slope);
    // At s = 0 the ratio is a * a, the full gain, and for large s it tends to 1.
    return a * (s * s + k * s + a) / (a * s * s + k * s + 1.0);
}

cd highShelf(cd s, double g, double slope)
{
    const double a = std::pow(10.0, g / 40.0);
    const double k = std::sqrt(a) * shelfInvQ(a, slope);
    // The mirror image of the low shelf: 1 at s = 0 and a * a for large s.
    return a * (a * s * s + k * s + 1.0) / (s * s + k * s + a);
}

// Magnitude of an impulse response at hz (direct DFT sum).
double magnitudeAt(const std::vector<double>& h, double hz)
{
    cd sum = 0.0;
    const double w = 2.0 * std::numbers::pi * hz / kRate;
    // Summing directly allows any frequency, not just multiples of the rate over the length. The
    // response must have died away by its last sample, or the cut-off tail would falsify the
    // result.
    for (std::size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar(1.0, -w * static_cast<double>(n));
    return std::abs(sum);
}

std::vector<double> impulseResponse(LoudnessEQ& eq, int length)
{
    // Expects an equaliser that was just prepared, since filter memory from earlier audio would
    // add to the response. The divisor of 1.0 leaves the level alone.
    std::vector<double> in(static_cast<std::size_t>(length), 0.0), out(in.size(), 0.0);
    in[0] = 1.0;
    eq.processChannel(0, in.data(), out.data(), length, 1.0);
    return out;
}

struct EqFixture
{
    // Declared before the equaliser, so it is built first and destroyed last; the equaliser keeps
    // using its address.
    Settings settings = flatSettings();
    LoudnessEQ eq;
    explicit EqFixture(int channels = 1)
    {
        eq.setSettingsOverride(&settings);
        eq.prepareToPlay(channels, kRate, std::nullopt);
    }
};
} // namespace

TEST(LoudnessEQ, BandResponsesMatchTheAnalogueDesign)
{
    struct Row
    {
        const char* name;
        std::function<void(Settings&)> set;
        std::function<cd(double hz)> target;
    };
    // Taken from the float literal on purpose, so the prototypes use the same rounded value as the
    // settings.
    const double q = 0.707f;
    const Row rows[] = {
        {"bell +6 dB at 1 kHz", [](Settings& s) { s.bands[0].gain = 6.0f; },
         [&](double hz) { return bell(warped(hz, 1000.0), 6.0, q); }},
        {"bell -9 dB at 3 kHz, Q 2",
         [](Settings& s) {
             s.bands[3] = {true, LoudnessEQ::Bell, 3000.0f, -9.0f, 2.0f};
         },
         [](double hz) { return bell(warped(hz, 3000.0), -9.0, 2.0f); }},
        {"bell +6 dB at half weight",
         [](Settings& s) {
             s.bands[0].gain = 6.0f;
             // The weight scales the gain in dB, so 6 dB becomes 3 dB.
             s.eqWeight = 0.5f;
         },
         [&](double hz) { return bell(warped(hz, 1000.0), 3.0, q); }},
        {"low shelf +6 dB at 200 Hz",
         [](Settings& s) {
             s.bands[1] = {true, LoudnessEQ::LowShelf, 200.0f, 6.0f, 0.707f};
         },
         [&](double hz) { return lowShelf(warped(hz, 200.0), 6.0, q); }},
        {"high shelf -6 dB at 5 kHz",
         [](Settings& s) {
             s.bands[7] = {true, LoudnessEQ::HighShelf, 5000.0f, -6.0f, 0.707f};
         },
         [&](double hz) { return highShelf(warped(hz, 5000.0), -6.0, q); }},
        {"notch -12 dB at 1 kHz",
         [](Settings& s) {
             s.bands[2] = {true, LoudnessEQ::Notch, 1000.0f, -12.0f, 0.707f};
         },
         [&](double hz) {
             const cd sp = warped(hz, 1000.0);
             // A notch mixes the filter with the dry signal. At 1 kHz the filter term is zero and
             // 1 - mix = 0.251 is left, which is -12 dB.
             const double mix = 1.0 - std::pow(10.0, -12.0 / 20.0);
             return mix * (sp * sp + 1.0) / (sp * sp + sp / q + 1.0) + (1.0 - mix);
         }},
        {"notch +12 dB adds nothing",
         [](Settings& s) {
             // The mix formula would give 1 - 3.98 here, a negative share, so a positive gain
             // leaves the band without effect.
             s.bands[2] = {true, LoudnessEQ::Notch, 1000.0f, 12.0f, 0.707f};
         },
         [](double) { return cd(1.0); }},
        {"tilt +6 dB at 1 kHz",
         [](Settings& s) {
             // One tilt band becomes two sections, a low shelf with the opposite gain and a high
             // shelf with the given one: -6 dB at the bottom, +6 dB at the top.
             s.bands[4] = {true, LoudnessEQ::Tilt, 1000.0f, 6.0f, 0.707f};
         },
         [&](double hz) { return lowShelf(warped(hz, 1000.0), -6.0, q) * highShelf(warped(hz, 1000.0), 6.0, q); }},
        {"high-pass 12 dB/oct at 100 Hz",
         [](Settings& s) {
             s.highPassEnabled = true;
             s.highPassFrequency = 100.0f;
         },
         [&](double hz) {
             const cd sp = warped(hz, 100.0);
             return sp * sp / (sp * sp + sp / q + 1.0);
         }},
        {"low-pass 18 dB/oct at 8 kHz",
         [](Settings& s) {
             s.lowPassEnabled = true;
             // 18 dB per octave is third order: a first-order section and a second-order one with
             // Q 1. The Q setting enters as a ratio to 0.707, so its default leaves that 1
             // unchanged.
             s.lowPassSlope = 1;
             s.lowPassFrequency = 8000.0f;
         },
         [](double hz) {
             const cd sp = warped(hz, 8000.0);
             const double q1 = 1.0 * (0.707f / 0.707f);
             return 1.0 / (sp + 1.0) / (sp * sp + sp / q1 + 1.0);
         }},
        {"output gain -6 dB", [](Settings& s) { s.outputGain = -6.0f; },
         [](double) { return cd(std::pow(10.0, -6.0 / 20.0)); }},
    };
    const double freqs[] = {50.0, 200.0, 700.0, 1000.0, 3000.0, 8000.0, 15000.0};
    for (const auto& row : rows)
    {
        EqFixture f;
        row.set(f.settings);
        // The fixture was already prepared with flat settings. Without this second call the
        // impulse would fall into the crossfade from flat to the row's settings.
        f.eq.prepareToPlay(1, kRate, std::nullopt);
        // 32768 samples, about 0.68 s, give even the low corners time to decay.
        const auto h = impulseResponse(f.eq, 1 << 15);
        for (double hz : freqs)
        {
            const double expected = std::abs(row.target(hz));
            const double got = magnitudeAt(h, hz);
            EXPECT_NEAR(20.0 * std::log10(got), 20.0 * std::log10(expected), 0.01) << row.name << " at " << hz << " Hz";
        }
        // The drawn curve is the processing cascade's magnitude on the grid.
        const float* curve = f.eq.getResponse(0, 0);
        const float* plain = f.eq.getResponse(0, 1);
        // Integer division gives point 170. The grid has 4095 intervals up to Nyquist, so that
        // point lies at 996.3 Hz, and the target is evaluated there rather than at 1 kHz.
        const int k = 4096 * 1000 / 24000; // grid point near 1 kHz
        const double hz = k * kRate / (2.0 * 4096 - 2.0);
        // The curves show the cascade alone; the output gain is applied after it.
        const double outputGain = std::pow(10.0, f.settings.outputGain / 20.0);
        EXPECT_NEAR(curve[k], std::abs(row.target(hz)) / outputGain, 1e-4) << row.name;
        EXPECT_FLOAT_EQ(curve[k], plain[k]) << row.name << ": without a contour both cascades are equal";
    }
}

TEST(LoudnessEQ, FlatSettingsPassEveryFormExactly)
{
    EqFixture f(2);
    // The divisors used below are powers of two, so dividing is exact and the results can be
    // compared for equality.
    const int n = 64;
    std::vector<float> inF(2 * n), outF(2 * n);
    std::vector<double> inD(2 * n), outD(2 * n);
    for (int i = 0; i < 2 * n; ++i)
        inF[(std::size_t) i] = static_cast<float>(inD[(std::size_t) i] = std::sin(0.1 * i) * 0.7);
    f.eq.processChannel(1, inF.data(), outF.data(), n, 2.0);
    // The expected value is divided in double and rounded to float once, as the output should be.
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(outF[(std::size_t) i], static_cast<float>(static_cast<double>(inF[(std::size_t) i]) / 2.0));
    f.eq.processChannel(0, inD.data(), outD.data(), n, 2.0);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(outD[(std::size_t) i], inD[(std::size_t) i] / 2.0);
    f.eq.processInterleaved(inF.data(), outD.data(), n, 4.0);
    for (int i = 0; i < 2 * n; ++i)
        ASSERT_EQ(outD[(std::size_t) i], static_cast<double>(inF[(std::size_t) i]) / 4.0);
    f.eq.processInterleaved(inD.data(), outF.data(), n, 4.0);
    for (int i = 0; i < 2 * n; ++i)
        ASSERT_EQ(outF[(std::size_t) i], static_cast<float>(inD[(std::size_t) i] / 4.0));
}

TEST(LoudnessEQ, GainChangeCrossfadesLinearlyOverOneBlock)
{
    EqFixture changed, reference;
    changed.settings.bands[0].gain = 4.0f;
    reference.settings.bands[0].gain = 4.0f;
    // Both start again from the same design and cleared state, so the output gain changed later is
    // the only difference between them.
    changed.eq.prepareToPlay(1, kRate, std::nullopt);
    reference.eq.prepareToPlay(1, kRate, std::nullopt);

    const int n = 256;
    std::vector<float> in((std::size_t) n), a((std::size_t) n), b((std::size_t) n);
    for (int i = 0; i < n; ++i)
        in[(std::size_t) i] = static_cast<float>(std::sin(0.05 * i));
    changed.eq.processChannel(0, in.data(), a.data(), n, 1.0);
    reference.eq.processChannel(0, in.data(), b.data(), n, 1.0);

    // Only the second block sees this change; the first gave both filters the same history.
    changed.settings.outputGain = -6.0f;
    std::vector<double> ad((std::size_t) n), bd((std::size_t) n);
    changed.eq.processChannel(0, in.data(), ad.data(), n, 1.0);
    reference.eq.processChannel(0, in.data(), bd.data(), n, 1.0);
    // The usual dB to linear conversion, since 0.05 is 1/20: -6 dB is 0.501.
    const double g = std::pow(10.0, -6.0 * 0.05);
    for (int i = 0; i < n; ++i)
    {
        // The weight of the new set is (i + 1) / n: 1/256 on the first sample, 0.5 at sample 127
        // and exactly 1 on the last. The block therefore ends fully on the new gain and the next
        // one needs no fade.
        const double w = std::clamp(static_cast<float>(i) * (1.0f / n) + (1.0f / n), 0.0f, 1.0f);
        ASSERT_NEAR(ad[(std::size_t) i], bd[(std::size_t) i] * ((1.0 - w) + w * g), 1e-12) << "sample " << i;
    }
    const auto* ch = changed.eq.getChannelState(0);
    EXPECT_FALSE(ch->crossfadePending);
    EXPECT_FALSE(ch->responseStale) << "a gain-only change keeps the drawn curves";
}

TEST(LoudnessEQ, RedesignHasNoStepAtTheBlockBoundary)
{
    EqFixture f;
    f.settings.bands[0].gain = 9.0f;
    f.eq.prepareToPlay(1, kRate, std::nullopt);
    const int n = 480, blocks = 20;
    std::vector<double> out;
    std::vector<double> in((std::size_t) n), buf((std::size_t) n);
    // Carried over from block to block, so the input has no jump of its own and a step in the
    // output can only come from the redesign.
    double phase = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        for (auto& x : in)
            x = std::sin(phase += 2.0 * std::numbers::pi * 1000.0 / kRate);
        // Sweep the bell from 1000 to 2900 Hz one block at a time.
        f.settings.bands[0].frequency = 1000.0f + 100.0f * static_cast<float>(b);
        f.eq.processChannel(0, in.data(), buf.data(), n, 1.0);
        out.insert(out.end(), buf.begin(), buf.end());
    }
    // A 1 kHz sine at up to +9 dB moves at most 2.82 * 2 pi * 1000 / 48000 = 0.37 per sample.
    double maxDelta = 0.0;
    // Runs over the joined output, so the differences across block boundaries are included.
    for (std::size_t i = 1; i < out.size(); ++i)
        maxDelta = std::max(maxDelta, std::abs(out[i] - out[i - 1]));
    EXPECT_LT(maxDelta, 0.38);
}

TEST(LoudnessEQ, StateCarriesOverOnlyWhenTheStructureStays)
{
    EqFixture f;
    f.settings.bands[0].gain = 6.0f;
    f.eq.prepareToPlay(1, kRate, std::nullopt);
    // A constant input leaves a non-zero filter memory, which the checks below need in order to
    // tell kept state from cleared state.
    std::vector<double> in(100, 0.5), out(100);
    f.eq.processChannel(0, in.data(), out.data(), 100, 1.0);
    const auto* ch = f.eq.getChannelState(0);
    // Copied, because the set it comes from may be rewritten by the next design.
    const auto before = ch->sets[(std::size_t) ch->active].state[0];
    ASSERT_NE(before.s1, 0.0);

    f.settings.bands[0].frequency = 1200.0f;
    f.eq.processChannel(0, in.data(), out.data(), 0, 1.0); // n = 0: update and swap, no output
    EXPECT_FALSE(ch->crossfadePending);
    EXPECT_EQ(ch->sets[(std::size_t) ch->active].state[0].s1, before.s1);
    // The active index is read again each time, since the swap can move it to the other set.
    EXPECT_EQ(ch->sets[(std::size_t) ch->active].settings.bands[0].frequency, 1200.0f);

    // Turning the bell into a notch changes the structure. Memory from the old section would be
    // meaningless in the new one, so it starts at zero.
    f.settings.bands[0] = {true, LoudnessEQ::Notch, 1200.0f, -6.0f, 0.707f};
    f.eq.processChannel(0, in.data(), out.data(), 0, 1.0);
    EXPECT_EQ(ch->sets[(std::size_t) ch->active].state[0].s1, 0.0);
}

TEST(LoudnessEQ, TwentyFourSectionLimit)
{
    EqFixture f;
    // Each tilt takes two sections and a pass filter at slope 4 takes four, so together they fill
    // the cascade to its limit.
    for (auto& band : f.settings.bands)
        band = {true, LoudnessEQ::Tilt, 1000.0f, 6.0f, 0.707f};
    f.settings.lowPassEnabled = f.settings.highPassEnabled = true;
    f.settings.lowPassSlope = f.settings.highPassSlope = 4;
    f.eq.prepareToPlay(1, kRate, std::nullopt);
    const auto* ch = f.eq.getChannelState(0);
    EXPECT_EQ(ch->sets[0].processing.count, 24);
    EXPECT_EQ(ch->sets[0].plain.count, 24);

    LoudnessEQ::Cascade full = ch->sets[0].processing;
    LoudnessEQ::Section extra;
    // A marker value: if the full cascade accepted the extra section, it would turn up in the last
    // slot.
    extra.b0 = 7.0;
    LoudnessEQ::appendSection(full, extra);
    EXPECT_EQ(full.count, 24);
    EXPECT_NE(full.sections[23].b0, 7.0);
}

TEST(LoudnessEQ, PassFilterFrequenciesAreClampedBelowNyquist)
{
    EqFixture f;
    f.settings.highPassEnabled = true;
    f.settings.highPassFrequency = 30000.0f;
    f.eq.prepareToPlay(1, kRate, std::nullopt);
    // The limit is 0.98 of Nyquist, 0.98 x 24000 = 23520 Hz. At Nyquist itself the warping tangent
    // has no finite value.
    const float clamped = clampFrequency(30000.0f, kRate, 0.98f);
    EXPECT_NEAR(clamped, 23520.0f, 0.01f);
    LoudnessBiquad expected;
    ButterworthQs qs;
    int count = 0;
    bool first = false;
    butterworthSectionQs(2, qs, count, first);
    // Second order needs a single section, so only the first Q is used.
    designHighPass(expected, kRate, clamped, qs[0]);
    const auto& s = f.eq.getChannelState(0)->sets[0].processing.sections[0];
    EXPECT_DOUBLE_EQ(s.b0, expected.b0);
    EXPECT_DOUBLE_EQ(s.a1, expected.a1);
}

TEST(LoudnessEQ, EighthOrderSectionsShareTheQScale)
{
    EqFixture f;
    f.settings.lowPassEnabled = true;
    f.settings.lowPassSlope = 4;
    f.settings.lowPassQ = 1.414f;
    f.settings.lowPassFrequency = 2000.0f;
    f.eq.prepareToPlay(1, kRate, std::nullopt);
    const auto& set = f.eq.getChannelState(0)->sets[0];
    ButterworthQs qs;
    int count = 0;
    bool first = false;
    butterworthSectionQs(8, qs, count, first);
    ASSERT_EQ(set.processing.count, 4);
    // The fourth root spreads the requested change over four sections. Here the ratio is 2, each Q
    // grows by 1.189, and their product, which sets the level at the corner, doubles.
    const float scale = static_cast<float>(std::pow(1.414f / 0.707f, 0.25));
    for (int k = 0; k < 4; ++k)
    {
        LoudnessBiquad expected;
        // The scaled Q is held between 0.2 and 20 before the design, so the expected value has to
        // apply the same limits.
        designLowPass(expected, kRate, 2000.0, clampToRange(qs[(std::size_t) k] * scale, 0.2f, 20.0f));
        EXPECT_DOUBLE_EQ(set.processing.sections[(std::size_t) k].a1, expected.a1) << "section " << k;
    }
}

TEST(LoudnessEQ, ReadoutsAndRanges)
{
    EqFixture f(2);
    EXPECT_EQ(f.eq.getDisplayRange(0), juce::Range<float>(-30.0f, 30.0f));
    // Below the smallest weight of 0.01 the range stops shrinking: 30 x 0.01 gives +-0.3 dB and
    // not 0.15.
    f.settings.eqWeight = 0.005f;
    f.eq.prepareToPlay(2, kRate, std::nullopt);
    EXPECT_EQ(f.eq.getDisplayRange(1), juce::Range<float>(-30.0f * 0.01f, 30.0f * 0.01f));
    f.settings.outputGain = 1.0f;
    f.eq.prepareToPlay(2, kRate, std::nullopt);
    EXPECT_FLOAT_EQ(f.eq.getAverageGain(), 1.0f);

    // Never prepared, so there are no channels: index 0 is as invalid as -1 and the average has
    // nothing to sum.
    LoudnessEQ empty;
    EXPECT_EQ(empty.getAverageGain(), 0.0f);
    EXPECT_FALSE(empty.checkResponseChanged(0));
    EXPECT_FALSE(empty.checkResponseChanged(-1));
}

TEST(LoudnessEQ, GainLimitsFollowTheWeight)
{
    Settings s = flatSettings();
    s.eqWeight = 2.0f;
    // 80 x 2 = 160 dB is cut to the limit, which grows with the weight to 30 x 2 = 60 dB.
    EXPECT_FLOAT_EQ(LoudnessEQ::compensatedGain(s, 80.0f, 1000.0f), 60.0f);
    s.eqWeight = 0.5f;
    // -80 x 0.5 = -40 dB is still held at -30, as weights below one do not narrow the limit.
    EXPECT_FLOAT_EQ(LoudnessEQ::compensatedGain(s, -80.0f, 1000.0f), -30.0f);
    EXPECT_EQ(LoudnessEQ::compensatedGain(s, std::nanf(""), 1000.0f), 0.0f);
    // Gains this close to zero count as none, and the result is exactly zero.
    EXPECT_EQ(LoudnessEQ::compensatedGain(s, 0.0005f, 1000.0f), 0.0f);
}

TEST(LoudnessEQ, NonFiniteInputNeverPoisonsTheFilter)
{
    EqFixture f;
    f.settings.bands[0].gain = 6.0f;
    f.eq.prepareToPlay(1, kRate, std::nullopt);
    std::vector<float> in(64, 0.25f), out(64);
    // The filter feeds its own memory back, so one such value, once stored, would spoil every
    // later sample.
    in[10] = std::nanf("");
    in[20] = std::numeric_limits<float>::infinity();
    f.eq.processChannel(0, in.data(), out.data(), 64, 1.0);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(std::isfinite(out[(std::size_t) i])) << "sample " << i;
    std::fill(in.begin(), in.end(), 0.25f);
    f.eq.processChannel(0, in.data(), out.data(), 64, 1.0);
    // Finite output alone could also come from a muted filter, so the second block must still
    // carry signal.
    EXPECT_NE(out[63], 0.0f);
}

TEST(LoudnessEQ, BadChannelIndexDoesNothing)
{
    EqFixture f;
    // The 5.0 fill marks the output as untouched; only channel 0 exists here.
    std::vector<float> in(8, 1.0f), out(8, 5.0f);
    f.eq.processChannel(3, in.data(), out.data(), 8, 1.0);
    f.eq.processChannel(-1, in.data(), out.data(), 8, 1.0);
    for (float v : out)
        EXPECT_EQ(v, 5.0f);
}
