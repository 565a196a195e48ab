/*
 * Drives LoudnessMeterState with synthetic signals and compares the readings with levels worked
 * out from the signal, with a second state fed the same audio, or with result codes. A typical
 * test creates a state held by StatePtr, feeds it interleaved frames in blocks, then reads
 * momentary, short-term, integrated, range or peak values. The last argument of meterStateInit is
 * a block size: 0 leaves the rolling windows out, and several tests run with and without them. The
 * histogram flag changes how gating blocks are stored, and the same expected values must hold for
 * both storages.
 */
#include "MeterTestHelpers.h"

#include "qel_common/dsp/PluginRunningStatistics.h"
#include "qel_loudness/contour/LoudnessContourFilter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace metertest;

namespace
{
const double infiniteLoudness = std::numeric_limits<double>::infinity();

// The accepted range is 1 to 64 channels at 16 to 2822400 Hz. The refused meterStateInit calls
// step past one limit at a time, and the loop then creates states on the limits themselves.
TEST(LoudnessMeterState, CreationLimits)
{
    EXPECT_EQ(meterStateCreate(2, 48000, meterModeIntegrated & ~meterModeMomentary, 0), nullptr) << "mode without 0x01";
    EXPECT_EQ(meterStateInit(0, 48000, allModes, 0), nullptr);
    EXPECT_EQ(meterStateInit(65, 48000, allModes, 0), nullptr);
    EXPECT_EQ(meterStateInit(2, 15, allModes, 0), nullptr);
    EXPECT_EQ(meterStateInit(2, 2822401, allModes, 0), nullptr);
    // (64 channels at 2822400 Hz would keep 3 s of history per channel: over 4 GB.)
    for (auto [channels, rate] : {std::pair{1u, 16ull}, {1u, 2822400ull}, {64u, 16ull}, {64u, 48000ull}})
    {
        // At 16 Hz the 3 s window is 48 frames, so creation must also cope with a block size
        // longer than the window.
        StatePtr st(meterStateInit(channels, rate, allModes | meterModeHistogram, 512));
        ASSERT_TRUE(st) << channels << " channels at " << rate << " Hz";
    }
    int major = 0, minor = 0, patch = 0;
    meterStateGetVersion(&major, &minor, &patch);
    // Version 1.2.6 packs to 100 + 20 + 6 = 126.
    EXPECT_EQ(major * 100 + minor * 10 + patch, 126);
}

// History is kept in whole 100 ms steps, and a step is rounded to whole frames: 11025 Hz gives
// 1102.5, rounded to 1103, and four steps make 4412 frames rather than the 4410 of an exact 400
// ms.
TEST(LoudnessMeterState, StepAndHistoryGeometry)
{
    StatePtr a(meterStateCreate(1, 44100, meterModeIntegrated, 0));
    EXPECT_EQ(meterStateSamplesPer100ms(a.get()), 4410u);
    StatePtr b(meterStateCreate(1, 11025, meterModeIntegrated, 0));
    EXPECT_EQ(meterStateSamplesPer100ms(b.get()), 1103u);
    EXPECT_EQ(meterStateHistoryFrames(b.get()), 4412u);
    StatePtr c(meterStateCreate(1, 48000, meterModeShortTerm, 0));
    EXPECT_EQ(meterStateHistoryFrames(c.get()), 144000u);
    // Below 20 Hz the rounded 400 ms history is shorter than the first gating block (500 ms at
    // 16 Hz): it must still hold that block.
    StatePtr d(meterStateCreate(1, 16, meterModeIntegrated, 0));
    EXPECT_EQ(meterStateHistoryFrames(d.get()), 8u);
}

// EBU Tech 3341 cases 1 and 2 (and the one-channel forms): a stationary 1 kHz sine reads its
// level in every window, within +-0.1 LU, with and without histograms and rolling windows.
TEST(LoudnessMeterState, Tech3341StationarySines)
{
    struct Row
    {
        const char* name;
        int channels;
        double levelDb;
        double expected;
    };
    // At 1 kHz the K-weighting gain cancels the -0.691 offset. A stereo sine then reads its own
    // dBFS level, because the -3.01 dB of a sine's mean square and the +3.01 dB of a second
    // channel cancel too. One channel alone has half that energy, hence -23 gives -26.01 and 0
    // gives -3.01.
    const Row rows[] = {
        {"stereo -23 dBFS", 2, -23.0, -23.0},
        {"stereo -33 dBFS", 2, -33.0, -33.0},
        {"mono -23 dBFS", 1, -23.0, -26.0},
        {"full scale on one channel", 1, 0.0, -3.01},
    };
    const double rate = 48000;
    for (const Row& row : rows)
        for (int mode : {allModes, allModes | meterModeHistogram})
            for (int blockSize : {0, 1024})
            {
                SCOPED_TRACE(testing::Message() << row.name << " mode " << mode << " block " << blockSize);
                const auto mono = signals::sine(rate, 1000, signals::dbToGain(row.levelDb),
                                                signals::framesOf(20, rate));
                StatePtr st(meterStateInit(static_cast<std::uint32_t>(row.channels), 48000, mode, blockSize));
                ASSERT_TRUE(st);
                feed(st.get(), signals::duplicate(mono, row.channels), 1024);
                // Histogram bins keep their blocks' energy sums, so both storages read the
                // tone's own loudness, not a bin centre.
                EXPECT_NEAR(integrated(st.get()), row.expected, 0.02);
                // Momentary and short-term over the last windows, before the fade-out: feed a
                // steady tail without fades.
                const auto tail = signals::sine(rate, 1000, signals::dbToGain(row.levelDb),
                                                signals::framesOf(3.5, rate), 0.0, 0.0);
                // The 3.5 s tail is longer than the 3 s short-term window, so both windows end up
                // holding steady tone alone, with 0.5 s to spare after the join with the faded
                // signal.
                feed(st.get(), signals::duplicate(tail, row.channels), 1024);
                EXPECT_NEAR(momentary(st.get()), row.expected, 0.1);
                EXPECT_NEAR(shortTerm(st.get()), row.expected, 0.1);
            }
}

// Multi-tone sines at -23 and -33 dBFS: the loudness follows from the K-weighting response
// at each tone (BS.1770: mean square of the weighted signal, minus 0.691).
TEST(LoudnessMeterState, MultiToneLoudnessFollowsWeighting)
{
    const double rate = 48000;
    LoudnessContourFilter k;
    k.prepare(1, 0, kMeterKWeightingNormalised, rate);
    for (double levelDb : {-23.0, -33.0})
    {
        const double a = signals::dbToGain(levelDb) / 2; // three tones, each half the level
        const std::vector<signals::Tone> tones = {{100, a}, {1000, a}, {6000, a}};
        double energy = 0.0;
        for (const auto& t : tones)
            energy += t.amplitude * t.amplitude / 2 * std::pow(k.getMagnitude(t.frequency), 2);
        // The factor 2 is the second channel. Three tones at half amplitude hold 3/4 of the energy
        // of one full tone, so with unit gain in place of the weighting -23 would give -23 - 1.25
        // - 0.691 = -24.94.
        const double expected = 10 * std::log10(2 * energy) - 0.691;
        const auto mono = signals::multiTone(rate, tones, signals::framesOf(20, rate));
        StatePtr st(meterStateInit(2, 48000, allModes | meterModeHistogram, 0));
        feed(st.get(), signals::duplicate(mono, 2), 4800);
        EXPECT_NEAR(integrated(st.get()), expected, 0.1) << levelDb;
    }
}

// EBU Tech 3341 cases 3, 4 and 5: level sequences through the absolute and relative gates.
TEST(LoudnessMeterState, Tech3341GatedSequences)
{
    using Steps = std::vector<signals::Step>;
    // A step is a level in dB, then seconds. In the first case the mean over the blocks is about
    // -24.2, so the relative gate 10 LU lower drops the -36 parts and leaves -23. In the second
    // the absolute gate at -70 removes the -72 parts first. In the third nothing is gated: 40 s at
    // -26 and 20.1 s at -20 average to -23.0.
    const Steps cases[] = {
        {{-36, 10}, {-23, 60}, {-36, 10}},
        {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}},
        {{-26, 20}, {-20, 20.1}, {-26, 20}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        for (int mode : {allModes, allModes | meterModeHistogram})
        {
            SCOPED_TRACE(testing::Message() << "case " << i + 3 << " mode " << mode);
            const auto mono = signals::sineSequence(48000, 1000, cases[i]);
            StatePtr st(meterStateInit(2, 48000, mode, 0));
            feed(st.get(), signals::duplicate(mono, 2), 3000);
            EXPECT_NEAR(integrated(st.get()), -23.0, 0.1);
        }
}

// EBU Tech 3342 cases 1-4: 1 kHz stereo sines at the listed levels, 20 s each.
TEST(LoudnessMeterState, Tech3342LoudnessRange)
{
    struct Row
    {
        std::vector<double> levels;
        double expected;
    };
    // Blocks more than 20 LU under the mean do not count towards the range. For -40 and -20 the
    // mean is about -23 and the gate -43, so both stay and give 20. In the last row the mean is
    // about -26.7 and the gate -46.7, so -50 drops out and -35 to -20 gives 15.
    const Row rows[] = {{{-20, -30}, 10}, {{-20, -15}, 5}, {{-40, -20}, 20}, {{-50, -35, -20, -35, -50}, 15}};
    for (std::size_t i = 0; i < std::size(rows); ++i)
        for (int mode : {allModes, allModes | meterModeHistogram})
            for (int blockSize : {0, 4096})
            {
                SCOPED_TRACE(testing::Message() << "case " << i + 1 << " mode " << mode << " block " << blockSize);
                std::vector<signals::Step> steps;
                for (double l : rows[i].levels)
                    steps.push_back({l, 20});
                const auto mono = signals::sineSequence(48000, 1000, steps);
                StatePtr st(meterStateInit(2, 48000, mode, blockSize));
                feed(st.get(), signals::duplicate(mono, 2), 4096);
                EXPECT_NEAR(range(st.get()), rows[i].expected, 0.1);
            }
}

// Without gated blocks the loudness reads -infinity, but the range reads 0 and the relative
// threshold falls back to the absolute gate, -70.
TEST(LoudnessMeterState, SilenceAndBelowGate)
{
    StatePtr st(meterStateInit(2, 48000, allModes, 0));
    feed(st.get(), std::vector<float>(2 * 48000 * 5, 0.0f), 512);
    EXPECT_EQ(integrated(st.get()), -infiniteLoudness);
    EXPECT_EQ(momentary(st.get()), -infiniteLoudness);
    EXPECT_EQ(shortTerm(st.get()), -infiniteLoudness);
    EXPECT_EQ(range(st.get()), 0.0);
    double gate = 0;
    EXPECT_EQ(meterStateRelativeThreshold(st.get(), &gate), 0);
    EXPECT_EQ(gate, -70.0);
    // -80 dBFS stays below the absolute gate.
    feed(st.get(), signals::duplicate(signals::sine(48000, 1000, signals::dbToGain(-80), 48000 * 5), 2), 512);
    EXPECT_EQ(integrated(st.get()), -infiniteLoudness);
    EXPECT_EQ(meterStateGatingBlockCount(st.get()), 0u);
}

// A NaN that entered the recursive weighting filter would stay in its state. The bad samples at
// 1000 and 30000 lie before the last 3 s, which start at sample 48000, so finite momentary and
// short-term readings show that nothing lingers in the filter or in the rolling sums.
TEST(LoudnessMeterState, NonFiniteInputCountsAsSilence)
{
    StatePtr st(meterStateInit(1, 48000, allModes, 512));
    auto x = signals::sine(48000, 1000, 0.5, 48000 * 4, 0.0, 0.0);
    x[1000] = std::numeric_limits<float>::quiet_NaN();
    x[30000] = std::numeric_limits<float>::infinity();
    feed(st.get(), x, 512);
    EXPECT_TRUE(std::isfinite(integrated(st.get())));
    EXPECT_TRUE(std::isfinite(momentary(st.get())));
    EXPECT_TRUE(std::isfinite(shortTerm(st.get())));
}

TEST(LoudnessMeterState, ChannelRolesAndDualMono)
{
    const auto mono = signals::sine(48000, 1000, 0.5, 48000 * 5, 0.0, 0.0);
    StatePtr plain(meterStateInit(1, 48000, allModes, 0));
    StatePtr dual(meterStateInit(1, 48000, allModes, 0));
    // Dual mono counts the single channel twice, which adds 10 log10(2) = 3.0103 dB. The role is
    // set before feeding, so that the whole signal is measured with it.
    EXPECT_EQ(meterStateSetChannel(dual.get(), 0, MeterChannelRole::EBUR128_DUAL_MONO), 0);
    feed(plain.get(), mono, 4800);
    feed(dual.get(), mono, 4800);
    EXPECT_NEAR(integrated(dual.get()) - integrated(plain.get()), 3.0103, 0.001);

    StatePtr stereo(meterStateInit(2, 48000, allModes, 0));
    testing::internal::CaptureStderr();
    EXPECT_EQ(meterStateSetChannel(stereo.get(), 0, MeterChannelRole::EBUR128_DUAL_MONO), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "EBUR128_DUAL_MONO only works with mono files!\n");
    // -1 is no role, so reading left afterwards shows that the getter wrote its output and that
    // the refused change kept the default role.
    int role = -1;
    EXPECT_EQ(meterStateGetChannel(stereo.get(), 0, &role), 0);
    EXPECT_EQ(role, MeterChannelRole::left);
    EXPECT_EQ(meterStateSetChannel(stereo.get(), 2, MeterChannelRole::left), 3);
    EXPECT_EQ(meterStateGetChannel(stereo.get(), 2, &role), 3);

    // Default roles by channel count.
    struct Row
    {
        std::uint32_t channels;
        std::vector<int> roles;
    };
    // Role 0 weighs nothing, so channels 3, 6 and 7 of the eight-channel layout stay out of the
    // loudness. Four channels get roles 4 and 5 straight after left and right, without role 3.
    for (const Row& row :
         {Row{1, {1}}, Row{4, {1, 2, 4, 5}}, Row{5, {1, 2, 3, 4, 5}}, Row{8, {1, 2, 3, 0, 4, 5, 0, 0}}})
    {
        StatePtr st(meterStateInit(row.channels, 48000, allModes, 0));
        for (std::uint32_t c = 0; c < row.channels; ++c)
        {
            EXPECT_EQ(meterStateGetChannel(st.get(), c, &role), 0);
            EXPECT_EQ(role, row.roles[c]) << row.channels << " channels, channel " << c;
        }
    }
    // A weight multiplies a channel's energy: 1.41 lifts it by 10 log10(1.41) = 1.49 dB, and 0
    // removes it.
    EXPECT_EQ(meterChannelRoleWeight(4), 1.41);
    EXPECT_EQ(meterChannelRoleWeight(11), 1.41);
    EXPECT_EQ(meterChannelRoleWeight(7), 1.0);
    EXPECT_EQ(meterChannelRoleWeight(0), 0.0);
    EXPECT_EQ(meterChannelRoleWeight(31), 1.0);
}

// Four seconds are 40 steps of 100 ms. A gating block spans 4 steps, so one is completed at each
// of steps 4 to 40, which makes 37. A short-term block spans 30 steps, so steps 30 to 40 make 11.
TEST(LoudnessMeterState, ShortTermBlocksEvery100msAfter3s)
{
    StatePtr st(meterStateInit(1, 48000, allModes, 0));
    feed(st.get(), signals::sine(48000, 1000, 0.5, 48000 * 4, 0.0, 0.0), 1000);
    EXPECT_EQ(meterStateShortTermBlockCount(st.get()), 11u);
    EXPECT_EQ(meterStateGatingBlockCount(st.get()), 37u);
}

// A request shorter than the longest window in use is raised to it: 100 ms becomes 400 ms with
// integrated loudness, and 10 ms becomes 3000 ms once the range is measured.
TEST(LoudnessMeterState, MaxHistory)
{
    StatePtr st(meterStateInit(1, 48000, meterModeIntegrated, 0));
    feed(st.get(), signals::sine(48000, 1000, 0.5, 48000 * 2, 0.0, 0.0), 4800);
    const auto before = meterStateBlockRevision(st.get());
    // Two seconds have produced 17 gating blocks by now. Shortening to 400 ms keeps 4 of them, one
    // per 100 ms, and moves the block revision on by one.
    EXPECT_EQ(meterStateSetMaxHistory(st.get(), 100), 0);
    EXPECT_EQ(meterStateHistoryMs(st.get()), 400u);
    EXPECT_EQ(meterStateGatingBlockCount(st.get()), 4u);
    EXPECT_EQ(meterStateBlockRevision(st.get()), before + 1);
    EXPECT_EQ(meterStateSetMaxHistory(st.get(), 100), 4);
    feed(st.get(), signals::sine(48000, 1000, 0.5, 48000 * 2, 0.0, 0.0), 4800);
    EXPECT_EQ(meterStateGatingBlockCount(st.get()), 4u);

    StatePtr lra(meterStateInit(1, 48000, allModes, 0));
    EXPECT_EQ(meterStateSetMaxHistory(lra.get(), 10), 0);
    EXPECT_EQ(meterStateHistoryMs(lra.get()), 3000u);
}

// The codes seen here: 0 is success, 1 a channel count or rate outside the limits, 2 a query the
// state's mode does not cover, 3 a channel index out of range, and 4 a request that changes
// nothing.
TEST(LoudnessMeterState, ResultCodes)
{
    StatePtr st(meterStateInit(2, 48000, meterModeMomentary | meterModeSamplePeak, 0));
    // An arbitrary marker that must survive the five refused queries. It is checked before the
    // sample peak query, which succeeds and overwrites it.
    double v = 123.0;
    EXPECT_EQ(meterStateLoudnessGlobal(st.get(), &v), 2);
    EXPECT_EQ(meterStateLoudnessRange(st.get(), &v), 2);
    EXPECT_EQ(meterStateRelativeThreshold(st.get(), &v), 2);
    EXPECT_EQ(meterStateTruePeak(st.get(), 0, &v), 2);
    EXPECT_EQ(meterStatePrevTruePeakMax(st.get(), &v), 2);
    EXPECT_EQ(v, 123.0) << "a failed query leaves its output untouched";
    EXPECT_EQ(meterStateSamplePeak(st.get(), 0, &v), 0);
    EXPECT_EQ(meterStateSamplePeak(st.get(), 2, &v), 3);
    EXPECT_EQ(meterStateChangeParameters(st.get(), 2, 48000), 4);
    EXPECT_EQ(meterStateChangeParameters(st.get(), 0, 48000), 1);
    EXPECT_EQ(meterStateChangeParameters(st.get(), 2, 15), 1);
    EXPECT_EQ(meterStateSetUnweighted(st.get(), 7), 0);
    EXPECT_EQ(st->unweighted, 1);

    // A null state counts as an empty one: the calls succeed and give -infinity for loudness, 0
    // for the range and 0 for the revision.
    LoudnessMeterState* none = nullptr;
    EXPECT_EQ(meterStateGatedLoudness(&none, &v), 0);
    EXPECT_EQ(v, -infiniteLoudness);
    EXPECT_EQ(meterStateLoudnessRange(nullptr, &v), 0);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(meterStateBlockRevision(nullptr), 0u);

    StatePtr hist(meterStateInit(1, 48000, allModes | meterModeHistogram, 0));
    StatePtr list(meterStateInit(1, 48000, allModes, 0));
    LoudnessMeterState* mixed[] = {hist.get(), list.get()};
    EXPECT_EQ(meterStateLoudnessRangeMultiple(mixed, 2, &v), 2);
}

// A window longer than the state keeps is refused before the rolling rings are resized.
TEST(LoudnessMeterState, WindowLengthCheckedBeforeResize)
{
    StatePtr st(meterStateInit(1, 48000, meterModeMomentary, 512));
    ASSERT_NE(meterStateMomentaryWindow(st.get()), nullptr);
    const auto before = meterStateMomentaryWindow(st.get())->getWindowLength();
    double v = 0;
    EXPECT_EQ(meterStateLoudnessWindow(st.get(), &v, meterStateHistoryFrames(st.get()) + 1), 2);
    EXPECT_EQ(meterStateMomentaryWindow(st.get())->getWindowLength(), before);
    EXPECT_EQ(meterStateLoudnessWindowChecked(st.get(), 48000, &v), 2) << "1 s exceeds the 400 ms window";
    EXPECT_EQ(meterStateLoudnessWindowDirect(st.get(), 0, &v), 2);
}

// Rolling windows and the history give the same windowed loudness, at several block sizes.
TEST(LoudnessMeterState, RollingWindowsMatchHistory)
{
    const auto x = signals::interleave({signals::noiseSequence(44100, 7, {{-20, 2}, {-35, 2}, {-10, 3}}),
                                        signals::noiseSequence(44100, 8, {{-25, 3}, {-15, 4}})});
    // 4410 frames are exactly one 100 ms step at 44100 Hz; 97 and 1024 do not divide it, so steps
    // also end inside blocks.
    for (int block : {97, 1024, 4410})
    {
        StatePtr rolling(meterStateInit(2, 44100, allModes | meterModeHistogram, block));
        StatePtr plain(meterStateInit(2, 44100, allModes | meterModeHistogram, 0));
        const std::size_t frames = x.size() / 2;
        for (std::size_t start = 0; start < frames; start += static_cast<std::size_t>(block))
        {
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(block), frames - start);
            meterStateAddFramesFloat(rolling.get(), x.data() + start * 2, n);
            meterStateAddFramesFloat(plain.get(), x.data() + start * 2, n);
            // Compares at each thirteenth block once more than 3 s are in, when the short-term
            // window is full. With 4410-frame blocks, 70 in all, that still leaves blocks 39, 52
            // and 65.
            if (start / static_cast<std::size_t>(block) % 13 == 0 && start > 44100 * 3)
            {
                ASSERT_NEAR(momentary(rolling.get()), momentary(plain.get()), 1e-6) << block << " at " << start;
                ASSERT_NEAR(shortTerm(rolling.get()), shortTerm(plain.get()), 1e-6) << block << " at " << start;
            }
        }
        EXPECT_NEAR(integrated(rolling.get()), integrated(plain.get()), 1e-4);
        EXPECT_NEAR(range(rolling.get()), range(plain.get()), 1e-4);
    }
}

// After a change of channel count and rate, the state measures like a fresh one: the rolling
// windows are rebuilt for the new channels and 100 ms steps.
TEST(LoudnessMeterState, ChangeParametersRebuildsRollingWindows)
{
    StatePtr changed(meterStateInit(2, 48000, allModes | meterModeHistogram, 512));
    feed(changed.get(), signals::duplicate(signals::noise(3, 48000 * 2, 0.3), 2), 512);
    ASSERT_EQ(meterStateChangeParameters(changed.get(), 3, 44100), 0);
    EXPECT_EQ(meterStateMomentaryWindow(changed.get())->getStreamCount(), 3u);
    EXPECT_EQ(meterStateMomentaryWindow(changed.get())->getWindowLength(), 4u * 4410u);

    StatePtr fresh(meterStateInit(3, 44100, allModes | meterModeHistogram, 512));
    // Four seconds outlast the 3 s window, so both states should hold nothing but this material
    // when they are compared.
    const auto x = signals::interleave(
        {signals::noise(4, 44100 * 4, 0.2), signals::noise(5, 44100 * 4, 0.4), signals::noise(6, 44100 * 4, 0.1)});
    feed(changed.get(), x, 512);
    feed(fresh.get(), x, 512);
    EXPECT_NEAR(momentary(changed.get()), momentary(fresh.get()), 1e-9);
    EXPECT_NEAR(shortTerm(changed.get()), shortTerm(fresh.get()), 1e-9);
}

TEST(LoudnessMeterState, PeaksAndScale)
{
    const auto x = signals::sine(48000, 997, 0.8, 48000, 0.0);
    StatePtr one(meterStateInit(1, 48000, allModes, 0));
    StatePtr two(meterStateInit(1, 48000, allModes, 0));
    feed(one.get(), x, 1000, 1.0);
    // The last argument of feed divides the samples, so 2.0 halves both peaks.
    feed(two.get(), x, 1000, 2.0);
    double a = 0, b = 0;
    meterStateSamplePeak(one.get(), 0, &a);
    meterStateSamplePeak(two.get(), 0, &b);
    EXPECT_NEAR(a, 0.8, 1e-4);
    EXPECT_NEAR(b, a / 2, 1e-9);
    meterStateTruePeak(one.get(), 0, &a);
    meterStateTruePeak(two.get(), 0, &b);
    EXPECT_NEAR(b, a / 2, 1e-7);

    // The Prev queries cover the latest block alone, so a silent block brings the sample peak to
    // exactly 0. The true peak still sees a little of the earlier audio through the interpolator's
    // memory and gets a tolerance instead.
    feed(one.get(), std::vector<float>(1000, 0.0f), 1000);
    meterStatePrevSamplePeak(one.get(), 0, &a);
    EXPECT_EQ(a, 0.0);
    meterStatePrevTruePeakMax(one.get(), &a);
    EXPECT_LT(a, 1e-4) << "only the faded tail left in the interpolator";
    meterStateSamplePeak(one.get(), 0, &a);
    EXPECT_NEAR(a, 0.8, 1e-4) << "the peak since creation stays";

    StatePtr sampleOnly(meterStateInit(1, 48000, meterModeSamplePeak, 0));
    feed(sampleOnly.get(), x, 1000);
    EXPECT_EQ(meterStateSamplePeak(sampleOnly.get(), 0, &a), 0);
    EXPECT_EQ(meterStateTruePeak(sampleOnly.get(), 0, &a), 2);
}

// True peak (EBU Tech 3341 true-peak cases, tolerance +0.2 / -0.4 dB): sines whose peaks fall
// between samples, faded in and out so the onset does not overshoot. At 192 kHz and above there
// is no interpolation and the true peak is the sample peak.
TEST(LoudnessMeterState, TruePeakCases)
{
    struct Row
    {
        double rate;
        double frequency;
        double phase;
        double amplitudeDb;
    };
    const double pi = 3.141592653589793;
    // With a tone at a quarter of the rate and phase pi / 4, the samples fall at 0.7071 of the
    // crest. The sample peak then reads 3.01 dB low, well outside the 0.4 dB allowed, so those
    // rows pass only with interpolation.
    const Row rows[] = {
        {48000, 12000, pi / 4, 0.0}, {48000, 12000, pi / 4, -6.0}, {44100, 11025, pi / 4, -3.0},
        {48000, 8000, pi / 6, -6.0}, {48000, 997, 0.3, -1.0},      {96000, 24000, pi / 4, 0.0},
        {96000, 19000, 0.1, -6.0},   {88200, 22050, pi / 4, -2.0}, {32000, 8000, pi / 4, 0.0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.rate << " Hz, " << row.frequency << " Hz tone at " << row.amplitudeDb);
        const auto x = signals::sine(row.rate, row.frequency, signals::dbToGain(row.amplitudeDb),
                                     signals::framesOf(1, row.rate), row.phase);
        StatePtr st(meterStateInit(2, static_cast<std::uint64_t>(row.rate), allModes, 0));
        feed(st.get(), signals::duplicate(x, 2), 1024);
        double tp = 0;
        ASSERT_EQ(meterStateTruePeak(st.get(), 1, &tp), 0);
        EXPECT_LE(dB(tp), row.amplitudeDb + 0.2);
        EXPECT_GE(dB(tp), row.amplitudeDb - 0.4);
    }
    for (std::uint64_t rate : {192000ull, 384000ull, 2822400ull})
    {
        const auto x = signals::sine(static_cast<double>(rate), static_cast<double>(rate) / 4, 1.0,
                                     static_cast<std::size_t>(rate / 10), 3.141592653589793 / 4, 0.0);
        StatePtr st(meterStateInit(1, rate, allModes, 0));
        feed(st.get(), x, 4096);
        double tp = 0, sp = 0;
        ASSERT_EQ(meterStateTruePeak(st.get(), 0, &tp), 0);
        ASSERT_EQ(meterStateSamplePeak(st.get(), 0, &sp), 0);
        EXPECT_EQ(tp, sp) << rate;
        // The crest of the sine is 1.0, but samples starting at pi / 4 and a quarter period apart
        // reach 0.7071, and without interpolation that is what both peaks report.
        EXPECT_NEAR(sp, 0.7071, 1e-3);
    }
}

TEST(LoudnessMeterState, ExtremeRatesAndChannelCounts)
{
    // 64 channels: the same sine on channels 0, 1 and 2 (left, right, centre) and silence on the
    // rest reads like three channels of that sine.
    const auto mono = signals::sine(48000, 1000, signals::dbToGain(-23), 48000 * 3, 0.0, 0.0);
    std::vector<std::vector<float>> channels(64);
    channels[0] = channels[1] = channels[2] = mono;
    StatePtr wide(meterStateInit(64, 48000, allModes | meterModeHistogram, 480));
    feed(wide.get(), signals::interleave(channels), 480);
    // Two channels at this level read -23, and a third of equal energy makes the sum 3/2 as large,
    // or 1.76 dB more: -21.24.
    EXPECT_NEAR(integrated(wide.get()), -23.0 + 10 * std::log10(1.5), 0.06);

    // 16 Hz: a 2 Hz tone (below Nyquist) measures, with steps of 2 frames.
    StatePtr slow(meterStateInit(1, 16, meterModeIntegrated | meterModeHistogram, 0));
    // 480 frames go in as blocks of 7, which is not a multiple of the 2-frame step.
    feed(slow.get(), signals::sine(16, 2, 0.5, 16 * 30, 0.0, 0.0), 7);
    EXPECT_TRUE(std::isfinite(integrated(slow.get())));

    // 2822400 Hz (64 x 44100): a 1 kHz sine reads close to its 48 kHz value.
    StatePtr fast(meterStateInit(1, 2822400, allModes | meterModeHistogram, 0));
    feed(fast.get(), signals::sine(2822400, 1000, signals::dbToGain(-23), 2822400 * 2, 0.0, 0.0), 65536);
    EXPECT_NEAR(integrated(fast.get()), -26.0, 0.1);
}
} // namespace
