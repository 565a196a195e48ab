/*
 * Checks the crossfade's mixing arithmetic, its clamping of ratios to 0 to 1 and the ratio it
 * reports afterwards. Most tests fade from a block of zeros to a block of ones, so the output
 * shows directly which ratio was applied to each sample. One test uses arbitrary signals and exact
 * comparison to pin down the formula itself, and the last ones cover an empty block and mixing in
 * place.
 */
#include "qel_common/dsp/PluginCrossfade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// With A = 0 and B = 1 every output sample is its applied ratio.
struct Blocks
{
    // The output starts at -7, a value no ratio from 0 to 1 can produce here, so a sample that was
    // never written stands out.
    explicit Blocks(int n) : a((std::size_t) n, 0.0f), b((std::size_t) n, 1.0f), out((std::size_t) n, -7.0f) {}
    std::vector<float> a, b, out;
};

// Infinities clamp to the nearer end like other values out of range, and NaN, which has no nearer
// end, counts as 0.
TEST(Crossfade, ConstantRatiosOutsideTheRangeAreAppliedAtItsEnds)
{
    struct Row
    {
        float q;
        float applied;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Row row :
         {Row{-0.25f, 0.0f}, Row{1.5f, 1.0f}, Row{0.25f, 0.25f}, Row{inf, 1.0f}, Row{-inf, 0.0f}, Row{nan, 0.0f}})
    {
        SCOPED_TRACE("q = " + std::to_string(row.q));
        Blocks blocks(16);
        PluginCrossfade fade;
        fade.applyConstant(blocks.a.data(), blocks.b.data(), blocks.out.data(), 16, row.q);
        EXPECT_EQ(fade.getCurrentRatio(), row.applied);
        for (const float x : blocks.out)
            ASSERT_EQ(x, row.applied);
    }
}

TEST(Crossfade, MixesArbitraryBlocksSampleBySample)
{
    // Each sample is (1 - r) * A + r * B in single precision, not a shortcut like A + r * (B - A).
    const int n = 64;
    std::vector<float> a((std::size_t) n), b((std::size_t) n), out((std::size_t) n);
    for (int i = 0; i < n; ++i)
    {
        a[(std::size_t) i] = std::sin(0.3f * static_cast<float>(i));
        b[(std::size_t) i] = 0.7f - 0.01f * static_cast<float>(i);
    }
    PluginCrossfade fade;
    const float d = 0.013f;
    fade.applyRamp(a.data(), b.data(), out.data(), n, 0.1f, d);
    // The ratio where the ramp ends: 64 * 0.013 + 0.1 = 0.932, so the cap at 1 is not reached.
    const float t = std::min(1.0f, static_cast<float>(n) * d + 0.1f);
    for (int i = 0; i < n; ++i)
    {
        // The first sample already has one step applied (0.113, not 0.1) and the last lands on the
        // target. The terms are grouped this way because the comparison is exact, and another
        // order of float additions could round differently.
        const float r = std::min(t, static_cast<float>(i) * d + (0.1f + d));
        const float expected = (1.0f - r) * a[(std::size_t) i] + r * b[(std::size_t) i];
        ASSERT_EQ(out[(std::size_t) i], expected) << "sample " << i;
    }
}

// Clamping acts on each sample's ratio, not on the start. From 1.5 with a step of -0.25 the raw
// ratios are 1.25, 1.0, 0.75 and 0.5, so the output stays at 1 for two samples before it falls;
// clamping the start first would give 0.75 at once.
TEST(Crossfade, RampsHoldAtTheirTargetAndClampOutsideTheRange)
{
    struct Row
    {
        const char* name;
        float start;
        float step;
        std::vector<float> expected; // per sample
        float current;
    };
    const std::vector<Row> rows{
        {"rises and holds at 1", 0.5f, 0.25f, {0.75f, 1.0f, 1.0f, 1.0f}, 1.0f},
        {"falls and holds at 0", 0.5f, -0.25f, {0.25f, 0.0f, 0.0f, 0.0f}, 0.0f},
        {"starts above 1, falls", 1.5f, -0.25f, {1.0f, 1.0f, 0.75f, 0.5f}, 0.5f},
        {"starts below 0, rises", -0.5f, 0.25f, {0.0f, 0.0f, 0.25f, 0.5f}, 0.5f},
        {"no step: constant at the start", 0.4f, 0.0f, {0.4f, 0.4f, 0.4f, 0.4f}, 0.4f},
        {"no step above 1: constant at 1", 3.0f, 0.0f, {1.0f, 1.0f, 1.0f, 1.0f}, 1.0f},
        {"no step below 0: constant at 0", -3.0f, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Blocks blocks(4);
        PluginCrossfade fade;
        fade.applyRamp(blocks.a.data(), blocks.b.data(), blocks.out.data(), 4, row.start, row.step);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(blocks.out[(std::size_t) i], row.expected[(std::size_t) i]) << "sample " << i;
        EXPECT_FLOAT_EQ(fade.getCurrentRatio(), row.current);
    }
}

TEST(Crossfade, EmptyRampLeavesTheStartRatioAndWritesNothing)
{
    Blocks blocks(1);
    PluginCrossfade fade;
    fade.applyRamp(blocks.a.data(), blocks.b.data(), blocks.out.data(), 0, 0.3f, 0.1f);
    EXPECT_EQ(fade.getCurrentRatio(), 0.3f);
    EXPECT_EQ(blocks.out[0], -7.0f);
}

TEST(Crossfade, OutputMayBeOneOfTheInputs)
{
    Blocks blocks(8);
    PluginCrossfade fade;
    // A is both input and output, so each of its samples must be read before it is overwritten.
    fade.applyRamp(blocks.a.data(), blocks.b.data(), blocks.a.data(), 8, 0.0f, 0.125f);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(blocks.a[(std::size_t) i], 0.125f * static_cast<float>(i + 1));
}
} // namespace
