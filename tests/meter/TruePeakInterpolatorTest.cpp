#include "qel_loudness/meter/TruePeakInterpolator.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TEST(TruePeakInterpolator, FactorByRate)
{
    EXPECT_EQ(TruePeakInterpolator::factorForRate(44100), 4u);
    EXPECT_EQ(TruePeakInterpolator::factorForRate(95999), 4u);
    EXPECT_EQ(TruePeakInterpolator::factorForRate(96000), 2u);
    EXPECT_EQ(TruePeakInterpolator::factorForRate(191999), 2u);
    EXPECT_EQ(TruePeakInterpolator::create(192000, 2), nullptr);
    EXPECT_EQ(TruePeakInterpolator::create(2822400, 2), nullptr);
}

TEST(TruePeakInterpolator, SubFilterLayout)
{
    struct Row
    {
        std::uint64_t rate;
        std::uint32_t delay;
        std::uint32_t passThroughIndex;
        std::size_t otherCount;
    };
    for (const Row& row : {Row{48000, 13, 6, 12}, Row{96000, 25, 12, 24}})
    {
        SCOPED_TRACE(row.rate);
        const auto tp = TruePeakInterpolator::create(row.rate, 1);
        ASSERT_NE(tp, nullptr);
        EXPECT_EQ(tp->getDelay(), row.delay);
        const auto& subs = tp->getSubFilters();
        ASSERT_EQ(subs[0].coeff.size(), 1u);
        EXPECT_EQ(subs[0].coeff[0], 1.0);
        EXPECT_EQ(subs[0].index[0], row.passThroughIndex);
        for (std::size_t f = 1; f < subs.size(); ++f)
            EXPECT_EQ(subs[f].coeff.size(), row.otherCount) << "sub-filter " << f;
    }
}

// A full-scale sine at a quarter of the rate, 45 degrees out of phase with the samples: every
// sample is +-0.707 while the waveform peaks at 1.
TEST(TruePeakInterpolator, QuarterRateSineBetweenSamples)
{
    struct Row
    {
        double rate;
        double expected;
    };
    for (const Row& row : {Row{48000, 0.996}, Row{96000, 1.0005}})
    {
        SCOPED_TRACE(row.rate);
        const auto x = signals::sine(row.rate, row.rate / 4, 1.0, 4800, 3.141592653589793 / 4, 0.0);
        auto tp = TruePeakInterpolator::create(static_cast<std::uint64_t>(row.rate), 1);
        // The sine starts with a step, where every interpolator overshoots: measure once the
        // delay lines hold the steady waveform.
        double onset = 0.0;
        tp->process(x.data(), 2400, 1.0, &onset);
        double peak = 0.0;
        tp->process(x.data() + 2400, x.size() - 2400, 1.0, &peak);
        EXPECT_NEAR(peak, row.expected, 0.001);
        EXPECT_GT(onset, peak + 0.01) << "the unfaded onset overshoots";
    }
}

TEST(TruePeakInterpolator, RunsContinueAcrossCallsAndScale)
{
    const auto x = signals::sine(48000, 11000, 0.5, 9600, 0.3);
    auto whole = TruePeakInterpolator::create(48000, 1);
    auto pieces = TruePeakInterpolator::create(48000, 1);
    double wholePeak = 0.0;
    whole->process(x.data(), x.size(), 1.0, &wholePeak);
    double piecePeak = 0.0;
    for (std::size_t start = 0; start < x.size(); start += 77)
        pieces->process(x.data() + start, std::min<std::size_t>(77, x.size() - start), 1.0, &piecePeak);
    EXPECT_EQ(wholePeak, piecePeak);

    auto halved = TruePeakInterpolator::create(48000, 1);
    double halfPeak = 0.0;
    halved->process(x.data(), x.size(), 2.0, &halfPeak);
    EXPECT_NEAR(halfPeak, wholePeak / 2, 1e-7);
}

TEST(TruePeakInterpolator, ChannelsAreIndependent)
{
    const auto loud = signals::sine(44100, 1000, 0.9, 4410);
    const auto quiet = signals::sine(44100, 3000, 0.1, 4410);
    const auto x = signals::interleave({loud, quiet});
    auto tp = TruePeakInterpolator::create(44100, 2);
    double peaks[2] = {0.0, 0.0};
    tp->process(x.data(), 4410, 1.0, peaks);
    EXPECT_NEAR(peaks[0], 0.9, 0.01);
    EXPECT_NEAR(peaks[1], 0.1, 0.002);
}
} // namespace
