/*
 * Tests LoudnessMeter, which takes audio one channel at a time and answers for single channels and
 * for the linked sum of them. A meter is prepared first, then process is called for channel 0 up
 * to the last with the same block, as the linked readings move on when the last channel arrives; a
 * null pointer stands for a block of silence. Readings come mainly from getMeasurement,
 * getPeakValue and getLRA, and -infinity means no value. Expected values are worked out from the
 * signal or taken from a second meter fed equivalent audio.
 */
#include "qel_loudness/meter/LoudnessMeter.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
using testsupport::inf;

// Short names of the loudness types (LoudnessType) for the tables below.
constexpr int M = LOUDNESS_TYPE_MOMENTARY;
constexpr int S = LOUDNESS_TYPE_SHORT_TERM;
constexpr int RMS = LOUDNESS_TYPE_RMS;
constexpr int TP = LOUDNESS_TYPE_TRUE_PEAK;
constexpr int PK = LOUDNESS_TYPE_PEAK;
constexpr int ML = LOUDNESS_TYPE_MOMENTARY_LINKED;
constexpr int SL = LOUDNESS_TYPE_SHORT_TERM_LINKED;
constexpr int RMSL = LOUDNESS_TYPE_RMS_LINKED;
constexpr int TPL = LOUDNESS_TYPE_TRUE_PEAK_LINKED;
constexpr int PKL = LOUDNESS_TYPE_PEAK_LINKED;
constexpr int I = LOUDNESS_TYPE_INTEGRATED;
constexpr int IL = LOUDNESS_TYPE_INTEGRATED_LINKED;
// The loops from 0 to AUTO rely on AUTO being the highest type number.
constexpr int AUTO = LOUDNESS_TYPE_AUTO;

// Feeds interleaved material through the meter, channel by channel per block.
void feedMeter(LoudnessMeter& meter, const std::vector<float>& interleaved, int block)
{
    const int channels = meter.getNumChannels();
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    std::vector<float> one(static_cast<std::size_t>(block));
    for (std::size_t start = 0; start < frames; start += static_cast<std::size_t>(block))
    {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), frames - start));
        for (int c = 0; c < channels; ++c)
        {
            for (int i = 0; i < n; ++i)
                one[static_cast<std::size_t>(i)] =
                    interleaved[(start + static_cast<std::size_t>(i)) * static_cast<std::size_t>(channels)
                                + static_cast<std::size_t>(c)];
            meter.process(c, one.data(), n);
        }
    }
}

// Prepares a meter and fails if that is refused. ASSERT_TRUE returns from this helper only, so the
// test itself carries on after a failure. A maxBlock of 0 leaves the rolling windows out. The test
// of refused settings calls prepare on the meter directly.
void prepare(LoudnessMeter& meter, int channels, int type = AUTO, int maxBlock = 1024, double rate = 48000,
             std::optional<juce::AudioChannelSet> set = std::nullopt,
             const juce::Array<juce::AudioChannelSet::ChannelType>* types = nullptr)
{
    ASSERT_TRUE(meter.prepare(channels, type, maxBlock, true, std::move(set), rate, types));
}

// Loudness without a value is -infinity both before anything is fed and after 4 s of zeros, which
// fill the 3 s window. The range may read 0 instead, so its check accepts 0 as well as a
// non-finite value.
TEST(LoudnessMeter, FreshAndSilentMeterReadsNoValue)
{
    LoudnessMeter meter;
    prepare(meter, 2);
    for (int t = 0; t <= AUTO; ++t)
        for (bool averaged : {false, true})
        {
            EXPECT_EQ(meter.getMeasurement(0, t, averaged), -inf) << t;
        }
    feedMeter(meter, std::vector<float>(2 * 48000 * 4, 0.0f), 1024);
    for (int t = 0; t <= AUTO; ++t)
        for (bool averaged : {false, true})
        {
            const float v = meter.getMeasurement(1, t, averaged);
            EXPECT_EQ(v, -inf) << "type " << t << (averaged ? " averaged" : "");
        }
    EXPECT_FALSE(std::isfinite(meter.getLRA()) && meter.getLRA() != 0.0f);
}

TEST(LoudnessMeter, Tech3341ThroughTheMeter)
{
    struct Row
    {
        int channels;
        double levelDb;
        float expected;
    };
    for (const Row& row : {Row{2, -23, -23.0f}, Row{2, -33, -33.0f}, Row{1, -23, -26.0f}})
    {
        SCOPED_TRACE(testing::Message() << row.channels << " channels at " << row.levelDb);
        LoudnessMeter meter;
        prepare(meter, row.channels);
        const auto mono = signals::sine(48000, 1000, signals::dbToGain(row.levelDb), 48000 * 10, 0.0, 0.0);
        feedMeter(meter, signals::duplicate(mono, row.channels), 1024);
        EXPECT_NEAR(meter.getMeasurement(0, ML, false), row.expected, 0.1);
        EXPECT_NEAR(meter.getMeasurement(0, SL, false), row.expected, 0.1);
        EXPECT_NEAR(meter.getMeasurement(0, IL, false), row.expected, 0.02);
        EXPECT_NEAR(meter.getMeasurement(0, AUTO, false), meter.getMeasurement(0, ML, false), 1e-6)
            << "Auto reads the linked momentary value";
    }
}

TEST(LoudnessMeter, RmsAndPeakOfOneChannel)
{
    LoudnessMeter meter;
    prepare(meter, 2);
    const auto tone = signals::sine(48000, 997, 1.0, 48000 * 2, 0.0, 0.0);
    feedMeter(meter, signals::interleave({tone, std::vector<float>(tone.size(), 0.0f)}), 960);
    // A full-scale sine has a mean square of 1/2, or -3.01 dB. The linked value averages over both
    // channels, so the silent one halves it once more, to -6.02.
    EXPECT_NEAR(meter.getMeasurement(0, RMS, false), -3.01f, 0.02);
    EXPECT_NEAR(meter.getMeasurement(0, PK, false), 0.0f, 0.01);
    EXPECT_NEAR(meter.getMeasurement(0, RMSL, false), -6.02f, 0.02);
    EXPECT_EQ(meter.getMeasurement(1, RMS, false), -inf);
}

TEST(LoudnessMeter, LinkedReadoutsAdvanceOnTheLastChannel)
{
    LoudnessMeter meter;
    prepare(meter, 3);
    const auto tone = signals::sine(48000, 1000, 0.5, 1024, 0.0, 0.0);
    // 30 blocks of 1024 frames are 0.64 s, enough to fill the 400 ms window, so a silent block
    // afterwards pushes tone out and lowers the reading.
    for (int i = 0; i < 30; ++i)
        for (int c = 0; c < 3; ++c)
            meter.process(c, tone.data(), 1024);
    const float before = meter.getMeasurement(0, ML, false);
    meter.process(0, nullptr, 1024);
    meter.process(1, nullptr, 1024);
    EXPECT_EQ(meter.getMeasurement(0, ML, false), before) << "cycle not complete";
    meter.process(2, nullptr, 1024);
    EXPECT_LT(meter.getMeasurement(0, ML, false), before);
}

// A two-channel meter with a channel set measures each channel as dual mono: its own
// integrated loudness equals the linked loudness of that content on both sides.
TEST(LoudnessMeter, TwoChannelDualMono)
{
    const auto left = signals::noiseSequence(48000, 11, {{-20, 4}, {-30, 4}});
    const auto right = signals::noiseSequence(48000, 12, {{-26, 8}});
    LoudnessMeter pair;
    // The channel set is what makes the per-channel states count double. The meter named both is
    // prepared without one and gets the same content on its two sides, which sums to the same
    // energy.
    prepare(pair, 2, AUTO, 1024, 48000, juce::AudioChannelSet::stereo());
    feedMeter(pair, signals::interleave({left, right}), 1024);
    for (int c = 0; c < 2; ++c)
    {
        LoudnessMeter both;
        prepare(both, 2);
        const auto& content = c == 0 ? left : right;
        feedMeter(both, signals::interleave({content, content}), 1024);
        EXPECT_NEAR(pair.getMeasurement(c, I, false), both.getMeasurement(0, IL, false), 0.01) << c;
    }
    EXPECT_TRUE(pair.channelIsUsed(0));
    EXPECT_TRUE(pair.channelIsUsed(1));
}

// Checks that a channel's position in the layout decides its role, and with it the weight in its
// own reading and in the linked one.
TEST(LoudnessMeter, LayoutRoles)
{
    using CT = juce::AudioChannelSet::ChannelType;
    juce::Array<CT> types{CT::left,
                          CT::right,
                          CT::centre,
                          CT::LFE,
                          CT::leftSurroundSide,
                          CT::rightSurroundSide,
                          CT::leftSurroundRear,
                          CT::rightSurroundRear,
                          CT::topFrontLeft,
                          CT::topFrontRight};
    LoudnessMeter meter;
    prepare(meter, types.size(), AUTO, 1024, 48000, std::nullopt, &types);
    EXPECT_FALSE(meter.channelIsUsed(3));
    for (int c : {4, 6, 8})
        EXPECT_TRUE(meter.channelIsUsed(c)) << c;
    EXPECT_EQ(LoudnessMeter::getChannelRole(meter.getLinked().full.get(), 3), 0);
    EXPECT_EQ(LoudnessMeter::getChannelRole(meter.getLinked().full.get(), 8), 19) << "no surround pair";

    const auto x = signals::noise(21, 48000 * 4, 0.3);
    // Puts the noise on one channel and leaves the other vectors empty, which interleave as
    // silence.
    auto only = [&](int channel) {
        std::vector<std::vector<float>> chans(static_cast<std::size_t>(types.size()));
        chans[static_cast<std::size_t>(channel)] = x;
        return signals::interleave(chans);
    };
    LoudnessMeter side, rear, lfe, top;
    for (LoudnessMeter* m : {&side, &rear, &lfe, &top})
        prepare(*m, types.size(), AUTO, 1024, 48000, std::nullopt, &types);
    feedMeter(side, only(4), 1024);
    feedMeter(rear, only(6), 1024);
    feedMeter(lfe, only(3), 1024);
    feedMeter(top, only(8), 1024);
    // The side surround weighs 1.41 and the rear surround 1, so equal noise differs by 10
    // log10(1.41) = 1.49 dB.
    EXPECT_NEAR(side.getMeasurement(4, I, false) - rear.getMeasurement(6, I, false), 10 * std::log10(1.41), 0.25);
    EXPECT_EQ(lfe.getMeasurement(3, I, false), -inf);
    EXPECT_EQ(lfe.getMeasurement(0, IL, false), -inf);
    EXPECT_NEAR(top.getMeasurement(8, I, false), top.getMeasurement(0, IL, false), 0.25);

    struct Row
    {
        juce::Array<CT> layout;
        std::array<int, 4> topRoles; // top front left/right, top rear left/right
    };
    // The role of a top channel depends on the rest of the layout. With leftSurround and
    // rightSurround as the only surrounds the four roles are 17, 18, 23 and 24; with side
    // surrounds present they are 19, 20, 25 and 26, even if the other pair is there too.
    const Row rows[] = {
        {{CT::left, CT::right, CT::leftSurround, CT::rightSurround, CT::topFrontLeft, CT::topFrontRight,
          CT::topRearLeft, CT::topRearRight},
         {17, 18, 23, 24}},
        {{CT::left, CT::right, CT::leftSurroundSide, CT::rightSurroundSide, CT::topFrontLeft, CT::topFrontRight,
          CT::topRearLeft, CT::topRearRight},
         {19, 20, 25, 26}},
        {{CT::leftSurround, CT::rightSurround, CT::leftSurroundSide, CT::rightSurroundSide, CT::leftSurroundRear,
          CT::rightSurroundRear, CT::topFrontLeft, CT::topFrontRight, CT::topRearLeft, CT::topRearRight},
         {19, 20, 25, 26}},
    };
    for (const Row& row : rows)
    {
        LoudnessMeter m;
        prepare(m, row.layout.size(), AUTO, 0, 48000, std::nullopt, &row.layout);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(m.roleForChannelType(static_cast<int>(row.layout[row.layout.size() - 4 + i])),
                      row.topRoles[static_cast<std::size_t>(i)]);
    }
    // These types map to role 0, so such a channel would add nothing to the loudness.
    EXPECT_EQ(meter.roleForChannelType(0), 0);
    EXPECT_EQ(meter.roleForChannelType(CT::ambisonicACN0), 0);
    EXPECT_EQ(meter.roleForChannelType(65), 0);
    // A discrete channel has no loudspeaker position and counts once.
    for (const int discrete : {0, 1, 63})
        EXPECT_EQ(meterChannelRoleWeight(meter.roleForChannelType(CT::discreteChannel0 + discrete)), 1.0) << discrete;

    // Without a channel set or types, a per-channel state keeps the default role and counts once.
    // With types given for two channels it becomes dual mono and counts twice, while the linked
    // state still has the ordinary role for the second channel.
    LoudnessMeter plain;
    prepare(plain, 2, AUTO, 0);
    EXPECT_EQ(LoudnessMeter::getChannelRole(plain.getChannel(0).full.get(), 0), MeterChannelRole::left)
        << "no channel information";
    LoudnessMeter withTypes;
    juce::Array<CT> stereoTypes{CT::left, CT::right};
    prepare(withTypes, 2, AUTO, 0, 48000, std::nullopt, &stereoTypes);
    EXPECT_EQ(LoudnessMeter::getChannelRole(withTypes.getChannel(1).full.get(), 0),
              MeterChannelRole::EBUR128_DUAL_MONO);
    EXPECT_EQ(LoudnessMeter::getChannelRole(withTypes.getLinked().full.get(), 1), MeterChannelRole::right);
}

// Types measured per channel check the index and throw, below 0 as well as past the last channel.
// Linked types do not look at it, and process skips an unknown channel without throwing.
TEST(LoudnessMeter, PerChannelReadoutOutsideChannelsThrows)
{
    LoudnessMeter meter;
    prepare(meter, 2);
    EXPECT_THROW(meter.getMeasurement(2, M, false), std::out_of_range);
    EXPECT_THROW(meter.getMeasurement(-1, I, true), std::out_of_range);
    EXPECT_THROW(meter.getPeakValue(5, TP, 1), std::out_of_range);
    EXPECT_THROW(meter.getBlockLevel(2, RMS), std::out_of_range);
    EXPECT_THROW(meter.getMeasurementCount(2, PK), std::out_of_range);
    EXPECT_THROW(meter.channelIsUsed(2), std::out_of_range);
    EXPECT_NO_THROW(meter.getMeasurement(99, ML, false)) << "linked types ignore the channel";
    EXPECT_NO_THROW(meter.process(7, nullptr, 64)) << "an unknown channel is ignored";
}

// The accepted range is that of LoudnessMeterState, up to 64 channels at 16 to 2822400 Hz. A
// refused prepare leaves a meter with no channels that can still be called: process does nothing
// and the linked reading is -infinity.
TEST(LoudnessMeter, OutsideLimitsMeasuresNothing)
{
    struct Row
    {
        int channels;
        double rate;
    };
    for (const Row& row : {Row{65, 48000}, Row{-1, 48000}, Row{2, 15.9}, Row{2, 2822401}})
    {
        LoudnessMeter meter;
        EXPECT_FALSE(meter.prepare(row.channels, AUTO, 512, true, std::nullopt, row.rate, nullptr));
        EXPECT_EQ(meter.getNumChannels(), 0);
        meter.process(0, nullptr, 512);
        EXPECT_EQ(meter.getMeasurement(0, IL, false), -inf);
    }
    for (const Row& row : {Row{1, 16}, Row{64, 48000}, Row{1, 2822400}})
    {
        LoudnessMeter meter;
        EXPECT_TRUE(meter.prepare(row.channels, AUTO, 512, true, std::nullopt, row.rate, nullptr));
        EXPECT_EQ(meter.getNumChannels(), row.channels);
    }
}

TEST(LoudnessMeter, RangeDisabledKeepsIntegrated)
{
    const auto x = signals::duplicate(signals::noiseSequence(48000, 5, {{-20, 5}, {-30, 5}}), 2);
    LoudnessMeter with, without;
    prepare(with, 2);
    // The range is switched off before prepare, so the meter is set up without it. Its reading is
    // then non-finite, while the integrated loudness must stay identical.
    without.setLRAEnabled(false);
    prepare(without, 2);
    feedMeter(with, x, 1024);
    feedMeter(without, x, 1024);
    EXPECT_FALSE(std::isfinite(without.getLRA()));
    EXPECT_NEAR(with.getLRA(), 10.0f, 0.5);
    EXPECT_EQ(with.getMeasurement(0, IL, false), without.getMeasurement(0, IL, false));
}

// The same 20 s go through a meter with rolling windows and one without. 1000 frames do not divide
// the 4410-frame step, so steps end inside process calls.
TEST(LoudnessMeter, RollingWindowsMatchHistoryForIntegratedAndRange)
{
    const auto x = signals::interleave({signals::noiseSequence(44100, 1, {{-18, 6}, {-32, 5}, {-24, 9}}),
                                        signals::noiseSequence(44100, 2, {{-26, 10}, {-16, 10}})});
    LoudnessMeter rolling, plain;
    prepare(rolling, 2, AUTO, 1000, 44100);
    prepare(plain, 2, AUTO, 0, 44100);
    feedMeter(rolling, x, 1000);
    feedMeter(plain, x, 1000);
    EXPECT_NEAR(rolling.getMeasurement(0, IL, false), plain.getMeasurement(0, IL, false), 1e-4);
    EXPECT_NEAR(rolling.getLRA(), plain.getLRA(), 1e-4);
    EXPECT_NEAR(rolling.getMeasurement(1, M, false), plain.getMeasurement(1, M, false), 1e-3);
}

// The last argument of getPeakValue picks the kind of peak: 1 the highest in the last 3 s, 3 the
// highest since preparation, 0 the present level. An unknown kind such as 7 gives -infinity.
TEST(LoudnessMeter, PeakHoldKinds)
{
    LoudnessMeter meter;
    prepare(meter, 1);
    // 0.1 s at 0.9, or -0.92 dB, is followed by 4 s at 0.1, or -20 dB, which is long enough to
    // push the burst out of the 3 s window.
    const auto burst = signals::sine(48000, 1000, 0.9, 4800);
    const auto quiet = signals::sine(48000, 1000, 0.1, 48000 * 4, 0.0, 0.0);
    feedMeter(meter, burst, 960);
    EXPECT_NEAR(meter.getPeakValue(0, TP, 1), 20 * std::log10(0.9), 0.1);
    feedMeter(meter, quiet, 960);
    EXPECT_NEAR(meter.getPeakValue(0, TP, 1), -20.0f, 0.1) << "the burst left the 3 s window";
    EXPECT_NEAR(meter.getPeakValue(0, TP, 3), 20 * std::log10(0.9), 0.1) << "highest since preparation";
    EXPECT_NEAR(meter.getPeakValue(0, TP, 0), -20.0f, 0.1);
    EXPECT_EQ(meter.getPeakValue(0, TP, 7), -inf);
    EXPECT_NEAR(meter.getMeasurement(0, TPL, true), 20 * std::log10(0.9), 0.1) << "averaged peak is the maximum";
}

// Gate mode 0 without rolling windows: a silent block restarts the momentary window, the next
// non-silent block is measured alone, and the window then grows block by block.
TEST(LoudnessMeter, GateRestartsWindowsAfterSilence)
{
    LoudnessMeter meter;
    prepare(meter, 1, AUTO, 0);
    meter.gateEnabled = true;
    meter.gateMode = 0;
    meter.process(0, nullptr, 960);
    EXPECT_EQ(meter.getMeasurement(0, M, false), -inf);
    EXPECT_EQ(meter.getBlockLevel(0, M), -inf);
    const auto quiet = signals::sine(48000, 1000, 0.05, 960 * 20, 0.0, 0.0);
    meter.process(0, quiet.data(), 960);
    // 20 log10(0.05) is -26.02, the sine's mean square takes off 3.01, K-weighting adds 0.698 at 1
    // kHz and the loudness offset takes off 0.691: -29.02 in all.
    const float quietLevel = static_cast<float>(20 * std::log10(0.05) - 3.0103 + 0.698 - 0.691);
    // One block is 20 ms. Averaged over a full 400 ms window it would read 13 dB lower, far
    // outside the tolerance, which leaves room for the filter to settle.
    EXPECT_NEAR(meter.getMeasurement(0, M, false), quietLevel, 0.3) << "the block alone, not the silence before";
    for (int i = 1; i < 20; ++i)
        meter.process(0, quiet.data() + i * 960, 960);
    EXPECT_NEAR(meter.getMeasurement(0, M, false), quietLevel, 0.05);
    // The 20 tone blocks make 19200 frames; had the silent block counted, there would be 20160.
    EXPECT_EQ(meter.getChannel(0).window[LoudnessMeter::kindShortTerm], 960 * 20) << "the window grew block by block";
}

// A restarted readout must not disturb the integrated loudness and range that span the whole
// programme: gating restarts with rolling windows leave them as an ungated meter has them.
TEST(LoudnessMeter, GateRestartsLeaveIntegratedAndRangeAlone)
{
    // The two steps at -200 dB are the pauses that make the gate restart the readouts. One lasts
    // 0.5 s and the other 0.3 s, so one is longer and one shorter than the 400 ms window.
    const auto x = signals::noiseSequence(48000, 9, {{-20, 3}, {-200, 0.5}, {-25, 4}, {-200, 0.3}, {-15, 5}});
    for (int block : {1024, 333})
    {
        LoudnessMeter gated, plain;
        prepare(gated, 1, AUTO, 1024);
        prepare(plain, 1, AUTO, 1024);
        gated.gateEnabled = true;
        gated.setChannelOptionFlags(true);
        feedMeter(gated, x, block);
        feedMeter(plain, x, block);
        EXPECT_NEAR(gated.getMeasurement(0, I, false), plain.getMeasurement(0, I, false), 1e-4) << block;
        EXPECT_NEAR(gated.getLRA(), plain.getLRA(), 1e-4) << block;
    }
}

// With rolling windows, a window restarted in the middle of the programme reads the blocks
// since the restart, even when they are shorter than the announced maximum block size.
TEST(LoudnessMeter, RestartedWindowWithShortBlocksReadsOnlyNewBlocks)
{
    LoudnessMeter meter;
    prepare(meter, 1, AUTO, 1024);
    const auto quiet = signals::sine(48000, 1000, 0.1, 48000 * 2, 0.0, 0.0);
    feedMeter(meter, quiet, 256);
    meter.setChannelOptionFlags(false);
    const auto same = signals::sine(48000, 1000, 0.1, 256, 0.0, 0.0);
    meter.process(0, same.data(), 256);
    // The expected level is -23.0. Dividing the energy of these 256 frames by the announced 1024
    // would read 6.02 dB low, which the 0.2 tolerance catches.
    EXPECT_NEAR(meter.getMeasurement(0, M, false), 20 * std::log10(0.1) - 3.0103 + 0.698 - 0.691, 0.2);
}

TEST(LoudnessMeter, ContourSwitchAppliesAtTheNextBlock)
{
    const auto tone = signals::sine(48000, 1000, 0.5, 48000 * 3, 0.0, 0.0);
    LoudnessMeter k, a;
    prepare(k, 1);
    prepare(a, 1);
    // Called after prepare, so the new contour has to reach a meter that is already set up; no
    // audio has gone in yet, so the whole tone is measured with it.
    a.setContourType(3);
    feedMeter(k, tone, 1024);
    feedMeter(a, tone, 1024);
    // A-weighting has unit gain at 1 kHz; K-weighting +0.69 dB.
    EXPECT_NEAR(k.getMeasurement(0, S, false) - a.getMeasurement(0, S, false), 0.69, 0.02);
    EXPECT_EQ(a.getContourType(), 3);
}

// Allocating can block an audio thread, so process and the readouts must work from memory that is
// already set aside.
TEST(LoudnessMeter, ProcessDoesNotAllocateAfterPrepare)
{
    LoudnessMeter meter;
    prepare(meter, 2, AUTO, 512);
    meter.enableMeasurement(AUTO);
    const auto x = signals::noise(17, 512, 0.5);
    const std::vector<double> xd(x.begin(), x.end());
    for (int i = 0; i < 10; ++i)
        for (int c = 0; c < 2; ++c)
            meter.process(c, x.data(), 512);
    // Counting starts here, after the vectors and the warm-up rounds, so that it covers steady
    // running. The loop feeds 556000 frames per channel, or 11.6 s, in float, double and silent
    // blocks of three sizes, which passes the 3 s window several times over.
    ScopedAllocationCount counting;
    for (int i = 0; i < 1000; ++i)
        for (int c = 0; c < 2; ++c)
        {
            if (i % 2 == 0)
                meter.process(c, x.data(), 512);
            else
                meter.process(c, xd.data(), 400);
            meter.process(c, nullptr, 100);
            (void) meter.getMeasurement(c, I, false);
            (void) meter.getPeakValue(c, TP, 1);
        }
    (void) meter.getLRA();
    EXPECT_EQ(ScopedAllocationCount::count(), 0);
}

// prepare starts with S alone. setMeasurement turns on the named type, and its second argument can
// bring in a peak type as well: 1 with ML gives TPL, 2 with M gives PK. AUTO turns on the twelve
// types numbered 0 to 11.
TEST(LoudnessMeter, MeasurementSelection)
{
    LoudnessMeter meter;
    prepare(meter, 2, S);
    EXPECT_TRUE(meter.hasLoudnessType(S));
    EXPECT_FALSE(meter.hasLoudnessType(M));
    meter.setMeasurement(ML, 1);
    EXPECT_TRUE(meter.hasLoudnessType(ML));
    EXPECT_TRUE(meter.hasLoudnessType(TPL));
    meter.setMeasurement(M, 2);
    EXPECT_TRUE(meter.hasLoudnessType(PK));
    meter.clearMeasurements();
    EXPECT_FALSE(meter.hasLoudnessType(PK));
    meter.setMeasurement(AUTO, 0);
    for (int t = 0; t < 12; ++t)
        EXPECT_TRUE(meter.hasLoudnessType(t));
}

// Levels never become NaN: a NaN or an infinity among the samples is silence to every loudness
// type, per channel and linked, now and averaged, through either sample type; each reading
// equals that of the same audio with 0 in its place.
TEST(LoudnessMeter, NonFiniteSamplesAreSilence)
{
    const auto tone = signals::sine(48000, 997, 0.5, 48000 * 4, 0.0, 0.0);
    for (const float poison : {std::numeric_limits<float>::quiet_NaN(), inf, -inf})
        for (const bool doubles : {false, true})
        {
            SCOPED_TRACE(testing::Message() << poison << (doubles ? " as doubles" : " as floats"));
            auto poisoned = signals::interleave({tone, tone});
            auto silenced = poisoned;
            // Even positions belong to channel 0 and odd ones to channel 1: 1000 is frame 500 of
            // channel 0, 48001 is frame 24000 of channel 1. 100000 is frame 50000 of channel 0,
            // inside the last 3 s, which start at frame 48000, so the short-term window still
            // holds a bad sample when it is read.
            for (const std::size_t at : {std::size_t{1000}, std::size_t{48001}, std::size_t{100000}})
            {
                poisoned[at] = poison;
                silenced[at] = 0.0f;
            }
            LoudnessMeter withPoison, withSilence;
            prepare(withPoison, 2);
            prepare(withSilence, 2);
            // Sends the same 1024-frame blocks through the float or the double form of process.
            // Widening float to double keeps NaN, infinity and 0 as they are.
            const auto feedAs = [doubles](LoudnessMeter& meter, const std::vector<float>& interleaved) {
                if (!doubles)
                    return feedMeter(meter, interleaved, 1024);
                for (std::size_t start = 0; start < interleaved.size() / 2; start += 1024)
                    for (int c = 0; c < 2; ++c)
                    {
                        std::vector<double> one;
                        for (std::size_t i = start; i < std::min(start + 1024, interleaved.size() / 2); ++i)
                            one.push_back(interleaved[2 * i + (std::size_t) c]);
                        meter.process(c, one.data(), (int) one.size());
                    }
            };
            feedAs(withPoison, poisoned);
            feedAs(withSilence, silenced);
            for (int t = 0; t <= AUTO; ++t)
                for (const bool averaged : {false, true})
                    for (int c = 0; c < 2; ++c)
                    {
                        const float got = withPoison.getMeasurement(c, t, averaged);
                        EXPECT_FALSE(std::isnan(got)) << "type " << t << ", channel " << c;
                        // Exact equality holds if the bad samples are replaced before any
                        // filtering, for then both meters compute on the same numbers.
                        EXPECT_EQ(got, withSilence.getMeasurement(c, t, averaged))
                            << "type " << t << ", channel " << c << (averaged ? " averaged" : "");
                    }
            EXPECT_EQ(withPoison.getPeakValue(0, TPL, 1), withSilence.getPeakValue(0, TPL, 1));
            EXPECT_EQ(withPoison.getLRA(), withSilence.getLRA());
        }
}
} // namespace
