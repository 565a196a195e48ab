#include "Ebur128Reference.h"
#include "MeterTestHelpers.h"

#include "support/Signals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

using namespace metertest;

// Integrated loudness when many gating blocks sit right at the relative gate. Histogram storage
// must not keep or drop the blocks of the gate's bin all together: the integrated value has to
// match the exact gated mean (the block list) and libebur128's block-list mode within 0.01 LU.
//
// Programme: 12 s of loud noise, a 12 s tone passage placed relative to the relative gate, 6 s
// of loud noise. The passage's level is found by iteration, since the passage itself moves the
// gate: after a few rounds its blocks sit at the wanted offset from the gate (within 0.001 LU).
namespace
{
struct GateCase
{
    const char* name;
    int channels;
    double rate;
    double offsetLu; // passage level above the gate
    double rampLu;   // the passage's level runs from offset - ramp to offset + ramp
};

void PrintTo(const GateCase& c, std::ostream* os)
{
    *os << c.name;
}

// A 1 kHz tone whose level moves linearly by +-rampLu around gainDb over the passage.
std::vector<float> passage(double rate, double gainDb, double rampLu, std::size_t frames)
{
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / static_cast<double>(frames - 1);
        const double db = gainDb + rampLu * (2.0 * t - 1.0);
        out[i] = static_cast<float>(signals::dbToGain(db)
                                    * std::sin(6.283185307179586 * 1000.0 * static_cast<double>(i) / rate));
    }
    return out;
}

std::vector<float> programme(const GateCase& c, double passageDb, double rampLu)
{
    const std::size_t loudA = signals::framesOf(12, c.rate);
    const std::size_t quiet = signals::framesOf(12, c.rate);
    const std::size_t loudB = signals::framesOf(6, c.rate);
    const auto tone = passage(c.rate, passageDb, rampLu, quiet);
    std::vector<std::vector<float>> channels;
    for (int ch = 0; ch < c.channels; ++ch)
    {
        auto x = signals::noise(static_cast<std::uint32_t>(101 + ch), loudA, 0.2);
        x.insert(x.end(), tone.begin(), tone.end());
        const auto tail = signals::noise(static_cast<std::uint32_t>(201 + ch), loudB, 0.25);
        x.insert(x.end(), tail.begin(), tail.end());
        channels.push_back(std::move(x));
    }
    return signals::interleave(channels);
}

StatePtr measure(const GateCase& c, const std::vector<float>& x, int storage)
{
    StatePtr st(meterStateInit(static_cast<std::uint32_t>(c.channels), static_cast<std::uint64_t>(c.rate),
                               meterModeIntegrated | storage, 4800));
    feed(st.get(), x, 4800);
    return st;
}

class RelativeGate : public ::testing::TestWithParam<GateCase>
{};

TEST_P(RelativeGate, HistogramStorageMatchesTheExactGatedMean)
{
    const GateCase c = GetParam();

    // The passage alone, unramped, at 0 dB gain: its loudness is the offset of its gain.
    const std::vector<float> unit = signals::duplicate(passage(c.rate, 0.0, 0.0, signals::framesOf(12, c.rate)),
                                                       c.channels);
    const double unitLoudness = integrated(measure(c, unit, 0).get());
    ASSERT_TRUE(std::isfinite(unitLoudness));

    double gainDb = -35.0;
    double gate = 0.0;
    for (int round = 0; round < 8; ++round)
    {
        const auto exact = measure(c, programme(c, gainDb, 0.0), 0);
        ASSERT_EQ(meterStateRelativeThreshold(exact.get(), &gate), 0);
        const double wanted = gate + c.offsetLu - unitLoudness;
        if (std::abs(wanted - gainDb) < 1e-4)
            break;
        gainDb = wanted;
    }
    ASSERT_NEAR(unitLoudness + gainDb, gate + c.offsetLu, 1e-3) << "the passage sits where the case wants it";

    const auto x = programme(c, gainDb, c.rampLu);
    const auto exact = measure(c, x, 0);
    const auto histogram = measure(c, x, meterModeHistogram);
    const double expected = integrated(exact.get());

    Ebur128Ptr ref(ebur128_init(static_cast<unsigned>(c.channels), static_cast<unsigned long>(c.rate), EBUR128_MODE_I));
    ASSERT_EQ(ebur128_add_frames_float(ref.get(), x.data(), x.size() / static_cast<std::size_t>(c.channels)),
              EBUR128_SUCCESS);
    double theirs = 0.0;
    ASSERT_EQ(ebur128_loudness_global(ref.get(), &theirs), EBUR128_SUCCESS);

    EXPECT_NEAR(expected, theirs, 0.01) << "block lists agree with libebur128";
    EXPECT_NEAR(integrated(histogram.get()), expected, 0.01) << "gate at " << gate << " LUFS";
    EXPECT_EQ(meterStateGatingBlockCount(histogram.get()), meterStateGatingBlockCount(exact.get()));
}

INSTANTIATE_TEST_SUITE_P(PassagesAtTheGate, RelativeGate,
                         ::testing::Values(GateCase{"steady_5_1_just_above", 6, 48000, 0.02, 0.0},
                                           GateCase{"steady_5_1_just_below", 6, 48000, -0.02, 0.0},
                                           GateCase{"steady_stereo_above", 2, 44100, 0.04, 0.0},
                                           GateCase{"ramp_5_1_straddles", 6, 48000, 0.0, 0.08},
                                           GateCase{"ramp_mono_straddles_finely", 1, 48000, 0.0, 0.006},
                                           GateCase{"ramp_stereo_straddles", 2, 96000, 0.01, 0.03}),
                         [](const ::testing::TestParamInfo<GateCase>& p) { return std::string(p.param.name); });
} // namespace
