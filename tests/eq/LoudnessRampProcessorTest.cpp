/*
 * Applies a level ramp to a block of samples and checks both the written signal and the level
 * reached. process takes the scale, source, output, sample count, start level, slope per sample
 * and target; it returns the last level and keeps it for getCurrentLevel. Expected samples are
 * computed with the same level conversions and compared exactly, so a change in the order of the
 * float arithmetic can fail these tests.
 */
#include "qel_loudness/eq/LoudnessRampProcessor.h"
#include "qel_loudness/meter/LevelConversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
} // namespace

// Levels per sample and the level reached: the rule i * slope + (slope + start), clamped at the
// target in the slope's direction, the start level when nothing moves.
TEST(LoudnessRampProcessor, LevelsAndTheLevelReached)
{
    struct Row
    {
        const char* name;
        bool lufs;
        int count;
        float start, slope, target;
        std::vector<float> levels; // per sample
        float reached;
    };
    // In the first row the levels run -2, -4 and then -6, which is held at -5. The first sample is
    // already one slope away from the start.
    const Row rows[] = {
        {"falling, clamped at the target", false, 4, 0.0f, -2.0f, -5.0f, {-2.0f, -4.0f, -5.0f, -5.0f}, -5.0f},
        {"rising, clamped at the target", false, 3, -6.0f, 4.0f, 0.0f, {-2.0f, 0.0f, 0.0f}, 0.0f},
        {"falling, short of the target", false, 2, 0.0f, -1.0f, -10.0f, {-1.0f, -2.0f}, -2.0f},
        {"slope 0 ignores the target", false, 2, -3.0f, 0.0f, -20.0f, {-3.0f, -3.0f}, -3.0f},
        {"NaN slope ignores the target", false, 2, -3.0f, notANumber, -20.0f, {-3.0f, -3.0f}, -3.0f},
        {"LUFS scale", true, 2, -0.691f, -1.0f, -1.691f, {-1.691f, -1.691f}, -1.691f},
        {"empty block keeps the start", false, 0, -7.0f, -1.0f, -9.0f, {}, -7.0f},
        {"negative count keeps the start", false, -3, -7.0f, -1.0f, -9.0f, {}, -7.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        LoudnessRampProcessor ramp;
        // The size comes from the expected levels because a count of -3 cannot size a vector.
        const std::size_t n = row.levels.size();
        // Infinity marks samples that were never written, since no expected output is infinite.
        std::vector<float> source(n, 0.5f), output(n, inf);
        const float reached = ramp.process(row.lufs, source.data(), output.data(), row.count, row.start, row.slope,
                                           row.target);
        EXPECT_EQ(reached, row.reached);
        EXPECT_EQ(ramp.getCurrentLevel(), row.reached);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(output[i], levelToLinear(row.lufs, row.levels[i]) * 0.5f) << "sample " << i;
    }
}

TEST(LoudnessRampProcessor, FullScaleLevelPassesTheSignalBitForBit)
{
    std::vector<float> source{1.0f, -0.25f, 0.123456f, -1.0f};
    for (bool lufs : {false, true})
    {
        LoudnessRampProcessor ramp;
        std::vector<float> output(source.size(), inf);
        // The level of gain 1 differs between the two scales, so it is derived here. The gain must
        // convert back to exactly 1 for the samples to compare equal.
        const float zero = linearToLevel(lufs, 1.0f);
        ramp.process(lufs, source.data(), output.data(), 4, zero, 0.0f, zero);
        EXPECT_EQ(output, source) << (lufs ? "LUFS" : "dBFS");
    }
}

TEST(LoudnessRampProcessor, InfiniteGainWritesSilenceAndAnOutputMayAliasTheSource)
{
    LoudnessRampProcessor ramp;
    std::vector<float> samples{0.5f, 0.5f};
    // Multiplying by an infinite gain would give infinity, so this level has to be treated apart
    // and written as zero.
    ramp.process(false, samples.data(), samples.data(), 2, inf, 0.0f, inf);
    EXPECT_EQ(samples, (std::vector<float>{0.0f, 0.0f}));

    samples = {0.5f, -0.5f};
    // Source and output are the same buffer, so each sample must be read before it is overwritten.
    ramp.process(false, samples.data(), samples.data(), 2, -6.0f, 0.0f, -6.0f);
    EXPECT_FLOAT_EQ(samples[0], 0.5f * levelToLinear(false, -6.0f));
    EXPECT_FLOAT_EQ(samples[1], -0.5f * levelToLinear(false, -6.0f));
}

// The falling ramps of every block size land exactly on start + n * slope in single precision.
TEST(LoudnessRampProcessor, FallingRampsLandExactlyOnTheirTarget)
{
    for (int blockSize : {1, 3, 32, 44, 1000, 16384})
    {
        std::vector<float> source(static_cast<std::size_t>(blockSize), 1.0f), output(source.size());
        // One block at slope h falls by 1 in level. For sizes such as 3, 44 and 1000 h is not
        // exact in binary, which is where rounding could miss the target.
        const float h = -1.0f / static_cast<float>(blockSize);
        for (bool lufs : {false, true})
            for (float slope : {h, 0.5f * h, 0.25f * h, 2.0f * h, 4.0f * h})
            {
                LoudnessRampProcessor ramp;
                const float start = linearToLevel(lufs, 1.0f);
                // The clamp stops a ramp that rounds past the target, but one that rounds short of
                // it would fail the exact comparison.
                const float target = static_cast<float>(blockSize) * slope + start;
                EXPECT_EQ(ramp.process(lufs, source.data(), output.data(), blockSize, start, slope, target), target)
                    << "block " << blockSize << ", slope " << slope;
            }
    }
}
