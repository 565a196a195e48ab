#include "qel_loudness/stats/LoudnessMeterStatistics.h"
#include "qel_common/params/PluginValueNames.h"
#include "qel_loudness/meter/LoudnessMeter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int readoutBlock = 4800; // one readout every 0.1 s
constexpr int historyReadouts = 10;

bool noValue(float v)
{
    return !std::isfinite(v);
}

// Left: a second of silence, 6 s of noise at -20 dB, 6 s at -40 dB. Right: noise at -10 dB
// throughout, so a per-channel readout (channel 0) and a linked one differ.
struct SteppedRun
{
    LoudnessMeter meter;
    LoudnessMeterStatistics statistics{historyReadouts};
    // Per loudness type, what the test saw of the meter itself after every block.
    std::array<float, LoudnessTypes::count> highestSeen;
    std::array<double, LoudnessTypes::count> finiteSum{};
    std::array<int, LoudnessTypes::count> finiteCount{};

    SteppedRun()
    {
        highestSeen.fill(-std::numeric_limits<float>::infinity());
        auto left = signals::noiseSequence(sampleRate, 11, {{-20.0, 1.0}, {-20.0, 6.0}, {-40.0, 6.0}});
        std::fill(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(sampleRate), 0.0f);
        const auto right = signals::noiseSequence(sampleRate, 12, {{-10.0, 13.0}});
        if (!meter.prepare(2, LOUDNESS_TYPE_AUTO, readoutBlock, true, std::nullopt, sampleRate, nullptr))
            throw std::runtime_error("meter not prepared");
        meter.setLRAEnabled(true);
        for (std::size_t start = 0; start + readoutBlock <= left.size(); start += readoutBlock)
        {
            meter.process(0, left.data() + start, readoutBlock);
            meter.process(1, right.data() + start, readoutBlock);
            statistics.addReadouts(meter);
            for (int type = 0; type < LoudnessTypes::count; ++type)
            {
                const float v = meter.getMeasurement(0, type, false);
                if (noValue(v))
                    continue;
                highestSeen[(size_t) type] = std::max(highestSeen[(size_t) type], v);
                finiteSum[(size_t) type] += v;
                ++finiteCount[(size_t) type];
            }
        }
    }
    float averageSeen(int type) const
    {
        return static_cast<float>(finiteSum[(size_t) type] / finiteCount[(size_t) type]);
    }
};

// Built once for the cases that only read it (the meter's range readout is not const).
SteppedRun& steppedRun()
{
    static SteppedRun run;
    return run;
}

TEST(LoudnessMeterStatistics, NothingMeasuredReadsNoValueAnywhere)
{
    LoudnessMeterStatistics fresh(historyReadouts);
    for (int type = -1; type <= LoudnessTypes::count; ++type)
    {
        for (float v : fresh.getStatistics(type))
            EXPECT_TRUE(noValue(v)) << "type " << type;
        EXPECT_TRUE(noValue(fresh.getLoudnessRange(type))) << "type " << type;
    }

    // An unprepared meter has no channel 0 to read: nothing is taken, nothing throws.
    LoudnessMeter unprepared;
    fresh.addReadouts(unprepared);
    EXPECT_EQ(fresh.getReadoutCount(), 0u);
}

// Every type: the current readout and the integrated loudness of its own family, extremes around
// the averages, and the values since the start against what the meter showed block by block
// (silent blocks, whose readouts are not finite, left out).
TEST(LoudnessMeterStatistics, ValuesFollowTheMetersReadoutsOfEachType)
{
    auto& run = steppedRun();
    auto& meter = run.meter;
    for (int type = 0; type < LoudnessTypes::count; ++type)
    {
        SCOPED_TRACE(type);
        const auto v = run.statistics.getStatistics(type);
        const int integratedType = LoudnessTypes::isLinked(type) ? LOUDNESS_TYPE_INTEGRATED_LINKED
                                                                 : LOUDNESS_TYPE_INTEGRATED;
        EXPECT_EQ(v[0], meter.getMeasurement(0, integratedType, false));
        EXPECT_EQ(v[7], meter.getMeasurement(0, type, false));
        for (float value : v)
            EXPECT_TRUE(std::isfinite(value));
        EXPECT_LE(v[6], v[3]);
        EXPECT_LE(v[3], v[1]);
        EXPECT_LE(v[1], v[2]);
        EXPECT_LE(v[2], v[5]);
        EXPECT_LE(v[6], v[4]);
        EXPECT_LE(v[4], v[5]);
        EXPECT_EQ(v[5], run.highestSeen[(size_t) type]);
        EXPECT_NEAR(v[4], run.averageSeen(type), 1e-3);
    }
    EXPECT_EQ(run.statistics.getLoudnessRange(0), meter.getLRA());
}

// The recent values cover the newest readouts only: after the step down the recent average sits
// at the quiet level, 20 dB under the loud part, while the values since the start still hold it.
TEST(LoudnessMeterStatistics, RecentValuesCoverOnlyTheNewestReadouts)
{
    const auto& run = steppedRun();
    for (int type : {LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_RMS})
    {
        SCOPED_TRACE(type);
        const auto v = run.statistics.getStatistics(type);
        EXPECT_NEAR(v[1], v[7], 2.0) << "recent average near the current, quiet readout";
        EXPECT_NEAR(v[5] - v[2], 20.0, 3.0) << "highest since the start from the loud part";
        EXPECT_GT(v[4] - v[1], 5.0) << "the average since the start includes the loud part";
    }
}

// The peak ratios are taken within the type's own family: channel 0 for the per-channel types,
// the linked record for the linked ones (the two channels differ by 10 dB at the end).
TEST(LoudnessMeterStatistics, PeakRatiosStayInTheTypesFamily)
{
    auto& run = steppedRun();
    auto& meter = run.meter;
    struct Family
    {
        int type, truePeak, shortTerm, peak, rms, integrated;
    };
    const Family families[] = {
        {LOUDNESS_TYPE_MOMENTARY, 3, 1, 4, 2, 10},   {LOUDNESS_TYPE_RMS, 3, 1, 4, 2, 10},
        {LOUDNESS_TYPE_INTEGRATED, 3, 1, 4, 2, 10},  {LOUDNESS_TYPE_MOMENTARY_LINKED, 8, 6, 9, 7, 11},
        {LOUDNESS_TYPE_PEAK_LINKED, 8, 6, 9, 7, 11}, {LOUDNESS_TYPE_INTEGRATED_LINKED, 8, 6, 9, 7, 11},
    };
    for (const auto& f : families)
    {
        SCOPED_TRACE(f.type);
        const auto v = run.statistics.getStatistics(f.type);
        EXPECT_FLOAT_EQ(v[8], meter.getMeasurement(0, f.truePeak, false) - meter.getMeasurement(0, f.shortTerm, false));
        EXPECT_FLOAT_EQ(v[9], run.highestSeen[(size_t) f.truePeak] - meter.getMeasurement(0, f.integrated, false));
        EXPECT_NEAR(v[10], run.highestSeen[(size_t) f.peak] - run.averageSeen(f.rms), 1e-3);
    }
    EXPECT_GT(std::abs(meter.getMeasurement(0, 1, false) - meter.getMeasurement(0, 6, false)), 10.0f)
        << "the families read different levels (the right channel is 30 dB louder at the end), so the "
           "checks above tell them apart";
}

TEST(LoudnessMeterStatistics, ResetForgetsEverything)
{
    SteppedRun run;
    run.statistics.reset();
    EXPECT_EQ(run.statistics.getReadoutCount(), 0u);
    for (int type = 0; type < LoudnessTypes::count; ++type)
        for (float v : run.statistics.getStatistics(type))
            EXPECT_TRUE(noValue(v)) << type;
    run.statistics.addReadouts(run.meter);
    const auto v = run.statistics.getStatistics(LOUDNESS_TYPE_RMS);
    EXPECT_EQ(v[1], v[7]) << "one readout: recent average, extremes and current agree";
    EXPECT_EQ(v[4], v[7]);
    EXPECT_EQ(v[5], v[6]);
}
} // namespace
