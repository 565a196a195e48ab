#include "Ebur128Reference.h"
#include "MeterTestHelpers.h"

#include "qel_loudness/meter/LoudnessMeter.h"
#include "support/Signals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

using namespace metertest;

// Our meter against libebur128 on the same random multichannel material: integrated loudness
// and loudness range within 0.05 LU, true peak within 0.1 dB per channel. For the loudness range
// both sides use the same storage (histograms or exact block lists) so the comparison does not
// mix histogram quantisation (0.1 LU bins) into the tolerance; the integrated loudness is always
// compared with libebur128's exact block lists (see StateAgreesWithLibebur128).
//
// Loudness range: we record a 3 s short-term block every 100 ms, as EBU Tech 3342 asks since
// 2016 (at least 10 Hz); libebur128 1.2.6 records one every second, after the first edition.
// On material whose level changes within seconds the two sample the short-term distribution
// differently (2.5 LU apart on 45 s of 0.3-4 s segments). The reference range is therefore
// pooled from ten libebur128 states fed from offsets of 0, 100, ..., 900 ms
// (ebur128_loudness_range_multiple): together their 1 s grids hold exactly our 100 ms blocks.
namespace
{
// Per channel, segments of 0.3 to 4 s of noise, a two-tone or silence, each at a random level
// between -50 and -3 dBFS, from a fixed seed.
std::vector<float> randomProgramme(std::uint32_t seed, int channels, double rate, double seconds)
{
    std::uint32_t s = seed;
    auto next = [&s]() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return static_cast<double>(s) / 4294967296.0;
    };
    const std::size_t frames = signals::framesOf(seconds, rate);
    std::vector<std::vector<float>> chans;
    for (int c = 0; c < channels; ++c)
    {
        std::vector<float> x;
        while (x.size() < frames)
        {
            const std::size_t n = std::min(frames - x.size(), signals::framesOf(0.3 + 3.7 * next(), rate));
            const double gain = signals::dbToGain(-50.0 + 47.0 * next());
            const double kind = next();
            std::vector<float> part;
            if (kind < 0.55)
                part = signals::noise(static_cast<std::uint32_t>(next() * 4e9) + 1, n, gain);
            else if (kind < 0.9)
                part = signals::multiTone(rate, {{40 + 9000 * next(), gain * 0.7}, {200 + 3000 * next(), gain * 0.3}},
                                          n, 0.01);
            else
                part.assign(n, 0.0f);
            x.insert(x.end(), part.begin(), part.end());
        }
        chans.push_back(std::move(x));
    }
    return signals::interleave(chans);
}

struct Case
{
    int channels;
    double rate;
    double seconds;
    std::uint32_t seed;
};

class Ebur128CrossCheck : public ::testing::TestWithParam<Case>
{};

// Ten libebur128 states, state k fed from k x 100 ms on: their pooled short-term blocks are the
// 100 ms grid of one state fed from the start.
class Ebur128TenfoldRange
{
public:
    Ebur128TenfoldRange(unsigned channels, unsigned long rate, bool histogram)
        : step(static_cast<std::size_t>((rate + 5) / 10) * channels)
    {
        for (auto& st : states)
            st.reset(ebur128_init(channels, rate, EBUR128_MODE_LRA | (histogram ? EBUR128_MODE_HISTOGRAM : 0)));
    }

    // Adds interleaved samples [from, to) of the programme.
    void add(const float* programme, std::size_t from, std::size_t to, unsigned channels)
    {
        for (std::size_t k = 0; k < states.size(); ++k)
        {
            const std::size_t start = std::max(from, k * step);
            if (start < to)
                ebur128_add_frames_float(states[k].get(), programme + start, (to - start) / channels);
        }
    }

    double range() const
    {
        ebur128_state* raw[10];
        for (std::size_t k = 0; k < states.size(); ++k)
            raw[k] = states[k].get();
        double out = 0;
        EXPECT_EQ(ebur128_loudness_range_multiple(raw, states.size(), &out), EBUR128_SUCCESS);
        return out;
    }

private:
    std::size_t step;
    std::array<Ebur128Ptr, 10> states;
};

TEST_P(Ebur128CrossCheck, StateAgreesWithLibebur128)
{
    const Case c = GetParam();
    const auto channels = static_cast<unsigned>(c.channels);
    const auto rate = static_cast<unsigned long>(c.rate);
    const auto x = randomProgramme(c.seed, c.channels, c.rate, c.seconds);
    const std::size_t frames = x.size() / channels;

    // Integrated loudness is compared with libebur128's block lists in both storages: our
    // histogram splits the bin that holds the relative gate, libebur128's keeps or drops it
    // whole, so its histogram mode is no reference for the gated mean (0.09 LU apart on the 5.1
    // case). Our histogram also has to agree with our own block lists within 0.01 LU.
    double exactIntegrated = 0;
    double ourListIntegrated = 0;
    for (bool histogram : {false, true})
    {
        SCOPED_TRACE(histogram ? "histogram storage" : "block lists");
        const int theirMode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK
                              | (histogram ? EBUR128_MODE_HISTOGRAM : 0);
        Ebur128Ptr ref(ebur128_init(channels, rate, theirMode));
        ASSERT_NE(ref, nullptr);
        Ebur128TenfoldRange refRange(channels, rate, histogram);
        StatePtr ours(meterStateInit(channels, static_cast<std::uint64_t>(c.rate),
                                     allModes | (histogram ? meterModeHistogram : 0), 1024));
        ASSERT_TRUE(ours);
        for (std::size_t start = 0; start < frames; start += 1024)
        {
            const std::size_t n = std::min<std::size_t>(1024, frames - start);
            ASSERT_EQ(ebur128_add_frames_float(ref.get(), x.data() + start * channels, n), EBUR128_SUCCESS);
            refRange.add(x.data(), start * channels, (start + n) * channels, channels);
            ASSERT_EQ(meterStateAddFramesFloat(ours.get(), x.data() + start * channels, n), 0);
        }
        double theirs = 0;
        if (!histogram)
        {
            ASSERT_EQ(ebur128_loudness_global(ref.get(), &exactIntegrated), EBUR128_SUCCESS);
            ourListIntegrated = integrated(ours.get());
        }
        else
        {
            EXPECT_NEAR(integrated(ours.get()), ourListIntegrated, 0.01);
        }
        EXPECT_NEAR(integrated(ours.get()), exactIntegrated, 0.05);
        EXPECT_NEAR(range(ours.get()), refRange.range(), 0.05);
        ASSERT_EQ(ebur128_loudness_momentary(ref.get(), &theirs), EBUR128_SUCCESS);
        EXPECT_NEAR(momentary(ours.get()), theirs, 0.05);
        ASSERT_EQ(ebur128_loudness_shortterm(ref.get(), &theirs), EBUR128_SUCCESS);
        EXPECT_NEAR(shortTerm(ours.get()), theirs, 0.05);
        for (unsigned ch = 0; ch < channels; ++ch)
        {
            double tp = 0, sp = 0;
            ASSERT_EQ(ebur128_true_peak(ref.get(), ch, &theirs), EBUR128_SUCCESS);
            ASSERT_EQ(meterStateTruePeak(ours.get(), ch, &tp), 0);
            EXPECT_NEAR(dB(tp), dB(theirs), 0.1) << "true peak, channel " << ch;
            ASSERT_EQ(ebur128_sample_peak(ref.get(), ch, &theirs), EBUR128_SUCCESS);
            ASSERT_EQ(meterStateSamplePeak(ours.get(), ch, &sp), 0);
            EXPECT_DOUBLE_EQ(sp, theirs) << "sample peak, channel " << ch;
        }
    }
}

// The multi-channel meter's linked readouts (histogram storage, rolling windows) against
// libebur128 in histogram mode.
TEST_P(Ebur128CrossCheck, MeterAgreesWithLibebur128)
{
    const Case c = GetParam();
    const auto x = randomProgramme(c.seed + 1000, c.channels, c.rate, c.seconds);
    const std::size_t frames = x.size() / static_cast<std::size_t>(c.channels);
    const auto channels = static_cast<unsigned>(c.channels);
    Ebur128Ptr ref(ebur128_init(channels, static_cast<unsigned long>(c.rate),
                                EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM));
    Ebur128TenfoldRange refRange(channels, static_cast<unsigned long>(c.rate), true);
    LoudnessMeter meter;
    ASSERT_TRUE(meter.prepare(c.channels, 12, 512, true, std::nullopt, c.rate, nullptr));
    std::vector<float> one(512);
    float truePeak = -std::numeric_limits<float>::infinity();
    for (std::size_t start = 0; start < frames; start += 512)
    {
        const std::size_t n = std::min<std::size_t>(512, frames - start);
        ebur128_add_frames_float(ref.get(), x.data() + start * channels, n);
        refRange.add(x.data(), start * channels, (start + n) * channels, channels);
        for (unsigned ch = 0; ch < channels; ++ch)
        {
            for (std::size_t i = 0; i < n; ++i)
                one[i] = x[(start + i) * channels + ch];
            meter.process(static_cast<int>(ch), one.data(), static_cast<int>(n));
        }
        truePeak = std::max(truePeak, meter.getMeasurement(0, 8, false));
    }
    double theirs = 0;
    ebur128_loudness_global(ref.get(), &theirs);
    EXPECT_NEAR(meter.getMeasurement(0, 11, false), theirs, 0.05);
    EXPECT_NEAR(meter.getLRA(), refRange.range(), 0.05);
    ebur128_loudness_shortterm(ref.get(), &theirs);
    EXPECT_NEAR(meter.getMeasurement(0, 6, false), theirs, 0.05);
    double peak = 0;
    for (unsigned ch = 0; ch < channels; ++ch)
    {
        ebur128_true_peak(ref.get(), ch, &theirs);
        peak = std::max(peak, theirs);
    }
    EXPECT_NEAR(truePeak, dB(peak), 0.1);
    EXPECT_NEAR(meter.getMeasurement(0, 8, true), dB(peak), 0.1) << "averaged true peak is the maximum";
}

INSTANTIATE_TEST_SUITE_P(RandomMaterial, Ebur128CrossCheck,
                         ::testing::Values(Case{2, 48000, 60, 1}, Case{5, 48000, 40, 2}, Case{6, 44100, 40, 3},
                                           Case{1, 44100, 45, 4}, Case{2, 96000, 30, 5}, Case{4, 32000, 40, 6},
                                           Case{8, 48000, 25, 7}),
                         [](const ::testing::TestParamInfo<Case>& p) {
                             return std::to_string(p.param.channels) + "ch_"
                                    + std::to_string(static_cast<int>(p.param.rate)) + "Hz";
                         });
} // namespace
