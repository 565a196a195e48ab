/*
 * Checks how loudness and EQ settings glide towards their targets from block to block, from the
 * single ramp up to a whole settings record. rampParameter moves one value and keeps its speed in
 * the caller's step, ditherQuantize rounds a move to whole steps, and nextDitherOffset supplies
 * the random shift for that rounding. The band and EQ smoothers combine these and carry their
 * state between calls, so the order of calls and the block key passed to each one matter.
 */
#include "qel_loudness/eq/LoudnessEQ.h"
#include "qel_loudness/eq/LoudnessParameterRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
RampTiming timing(int type, int attack = 1000, int release = 1000, int block = 100)
{
    RampTiming t;
    t.blockLength = block;
    t.attackSamples = attack;
    t.releaseSamples = release;
    t.ballisticsType = type;
    return t;
}
} // namespace

TEST(ParameterRamp, NaturalAndInertialSequences)
{
    struct Row
    {
        const char* name;
        RampTiming t;
        float target;
        float first, second;
    };
    // With 1000 samples and blocks of 100, a call covers a tenth of the way. Type 0 takes a tenth
    // of what remains, 0 to 1 to 1.9, while type 2 keeps 0.01 per sample and reaches 2. The zero
    // attack row falls, which shows that attack times falling moves. A difference of 0.0005 is
    // left as it is and does not snap to the target.
    const Row rows[] = {
        {"natural rises exponentially", timing(0), 10.0f, 1.0f, 1.9f},
        {"inertial keeps its speed", timing(2), 10.0f, 1.0f, 2.0f},
        {"zero attack jumps", timing(0, 0), -10.0f, -10.0f, -10.0f},
        {"zero block length jumps", timing(0, 1000, 1000, 0), 10.0f, 10.0f, 10.0f},
        {"tiny difference stays", timing(0), 0.0005f, 0.0f, 0.0f},
    };
    for (const auto& row : rows)
    {
        // The step carries the speed from the first call to the second, so each row needs a fresh
        // one.
        float step = 0.0f;
        const float a = rampParameter(step, row.t, 0.0f, row.target);
        const float b = rampParameter(step, row.t, a, row.target);
        EXPECT_NEAR(a, row.first, 1e-6f) << row.name;
        EXPECT_NEAR(b, row.second, 1e-6f) << row.name;
    }
}

TEST(ParameterRamp, InertialNeverSlowsDownAndStopsAtTarget)
{
    float step = 0.01f;
    // A plain step would be 5 / 1000 = 0.005 per sample.
    const float v = rampParameter(step, timing(2), 0.0f, 5.0f);
    EXPECT_FLOAT_EQ(step, 0.01f);
    EXPECT_FLOAT_EQ(v, 1.0f);
    float x = 0.0f;
    // From rest the step becomes 0.005, or 0.5 per block, so 5 is reached after about 10 calls.
    // The remaining calls show that the value stays there exactly and does not overshoot.
    step = 0.0f;
    for (int i = 0; i < 20; ++i)
        x = rampParameter(step, timing(2), x, 5.0f);
    EXPECT_EQ(x, 5.0f);
}

TEST(ParameterRamp, DitherQuantiseTable)
{
    struct Row
    {
        float current, target, size, offset, expected;
    };
    // The move, not the value, is rounded to a multiple of the size: 2 to 2.4 in steps of 0.5 is
    // 0.8 steps, rounded to one, giving 2.5. An offset of 0.25 lifts 0.3 to 0.55, which rounds up
    // to 1.
    const Row rows[] = {
        {0.0f, 0.3f, 1.0f, 0.0f, 0.0f},  {0.0f, 0.6f, 1.0f, 0.0f, 1.0f},
        {0.0f, 0.3f, 1.0f, 0.25f, 1.0f}, {0.0f, -0.5f, 1.0f, 0.0f, -1.0f}, // halfway rounds away from zero
        {2.0f, 2.4f, 0.5f, 0.0f, 2.5f},
    };
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ(ditherQuantize(r.current, r.target, r.size, r.offset), r.expected)
            << r.current << " -> " << r.target << " size " << r.size << " offset " << r.offset;
    // No step can be counted from an infinite start, so the target is taken unrounded. A NaN
    // target comes through as NaN.
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(ditherQuantize(inf, 3.3f, 1.0f, 0.0f), 3.3f);
    EXPECT_TRUE(std::isnan(ditherQuantize(0.0f, std::nanf(""), 1.0f, 0.0f)));
}

TEST(ParameterRamp, XorshiftSequenceAndTriangularOffset)
{
    EXPECT_EQ(xorshift32(1u), 270369u);
    EXPECT_EQ(xorshift32(270369u), 67634689u);
    EXPECT_EQ(smootherSeed(0), 0x9E3779B9u ^ 0xA5A5A5A5u);
    EXPECT_EQ(smootherSeed(0x5C46D14C), 0xA5A5A5A5u);

    DitherState d;
    nextDitherOffset(d, 7, 1u, 2.0f);
    const std::uint32_t x1 = 270369u, x2 = 67634689u;
    // Two draws, each scaled by 2^32 into 0 to 1, are subtracted and multiplied by half the size,
    // here 1. That gives a triangular spread around zero; this pair yields about -0.0157.
    const float expected = (static_cast<float>(x1) / 4294967296.0f - static_cast<float>(x2) / 4294967296.0f) * 1.0f;
    EXPECT_FLOAT_EQ(d.offset, expected);
    EXPECT_EQ(d.generator, x2);
    // Same block key: the offset and generator stay.
    nextDitherOffset(d, 7, 1u, 2.0f);
    EXPECT_EQ(d.generator, x2);
    EXPECT_FLOAT_EQ(d.offset, expected);
    // Offsets stay inside (-size/2, size/2) over a long run.
    for (int key = 8; key < 5000; ++key)
    {
        nextDitherOffset(d, key, 1u, 2.0f);
        ASSERT_GT(d.offset, -1.0f);
        ASSERT_LT(d.offset, 1.0f);
    }
}

TEST(ParameterRamp, BandRecordSmoother)
{
    const float a[5] = {1, 2, 3, 4, 5};
    float b[5] = {1.0009f, 2.0009f, 3.0009f, 4.0009f, 5.0009f};
    EXPECT_TRUE(bandSettingsEqual(a, b));
    // One value that differs by 0.002 makes the records unequal, while differences of 0.0009 in
    // all five still count as equal.
    b[2] = 3.002f;
    EXPECT_FALSE(bandSettingsEqual(a, b));

    const float inf = std::numeric_limits<float>::infinity();
    // An infinite first value makes the whole record jump to its target, including the four finite
    // values, although the timing asks for 1000 samples.
    float current[5] = {inf, 0, 0, 0, 0};
    const float target[5] = {83, 0.5f, -3, 0, 1};
    ContourBandSmoothing state;
    updateContourBandState(current, target, state, {timing(1), 1, 0, 0.0f}, nullptr);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(current[i], target[i]) << "value " << i;

    // Dithered: the contour weight (value 2) is never quantised.
    float cur2[5] = {80, 0.1f, 0, 0, 0};
    const float tgt2[5] = {80.3f, 0.13f, 0.3f, 0, 0};
    ContourBandSmoothing s2;
    // Zero attack and release remove the gradual ramp, so what is left to see is the rounding.
    RampTiming jump = timing(0, 0, 0);
    updateContourBandState(cur2, tgt2, s2, {jump, 1, 0, 4.0f}, nullptr);
    EXPECT_FLOAT_EQ(cur2[1], 0.13f);
    EXPECT_NE(s2.dither.generator, 0u);
    EXPECT_EQ(std::fmod(cur2[0] - 80.0f, 1.0f), 0.0f) << "reference level moves in whole steps of size 1";
}

TEST(EqSmoother, FirstCallTakesTargetAndDirectTypesNeverSeed)
{
    LoudnessEQ::SettingsSmoother s;
    initEqState(s);
    LoudnessEQ::Settings target;
    // The limit is 0.49 x 48000 = 23520 Hz, the same as 24000 x 0.98 below. It takes effect from
    // the second call on.
    target.lowPassFrequency = 40000.0f; // beyond 0.49 x rate: the first call keeps it anyway
    LoudnessEQ::Settings out;
    smoothEqSettings(out, s, target, {timing(1), 1, 0, 1.0f}, 48000.0);
    EXPECT_EQ(out.lowPassFrequency, 40000.0f);

    target.bands[0].gain = 3.3f;
    smoothEqSettings(out, s, target, {timing(1, 0, 0), 2, 0, 1.0f}, 48000.0);
    EXPECT_EQ(s.dither.generator, 0u);
    EXPECT_FLOAT_EQ(out.bands[0].gain, 3.3f);
    EXPECT_FLOAT_EQ(out.lowPassFrequency, 24000.0f * 0.98f);

    // Dithered with strength 4: gains move in whole dB from where they stand.
    target.bands[0].gain = 5.2f;
    smoothEqSettings(out, s, target, {timing(0, 0, 0), 3, 0, 4.0f}, 48000.0);
    EXPECT_NE(s.dither.generator, 0u);
    // Steps count from the 3.3 already reached, not from a whole-dB grid: two steps give 5.3, and
    // 5.0 cannot occur.
    const float moved = out.bands[0].gain - 3.3f;
    EXPECT_NEAR(moved, std::round(moved), 1e-5f);
}

TEST(EqSmoother, DitheredRunIsDeterministicForASeed)
{
    auto run = [] {
        LoudnessEQ::SettingsSmoother s;
        LoudnessEQ::Settings target, out;
        smoothEqSettings(out, s, target, {timing(0), 0, 3, 1.0f}, 48000.0);
        std::vector<float> trace;
        for (int block = 1; block <= 50; ++block)
        {
            // The gain climbs from 0 to 2.22 dB and drops back at every seventh block, so rising
            // and falling moves are both covered. The block number changes on each call because an
            // unchanged key would keep the old dither offset.
            target.bands[2].gain = 0.37f * static_cast<float>(block % 7);
            smoothEqSettings(out, s, target, {timing(0, 200, 200), block, 3, 1.0f}, 48000.0);
            trace.push_back(out.bands[2].gain);
        }
        return trace;
    };
    EXPECT_EQ(run(), run());
}
