#include "settings/SettingsTestHome.h"

#include "qel_loudness/engine/Loudness.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;

struct CurveCase
{
    const char* name;
    int loudnessType;
    int dynamicsType;
    int lowLevel;
    float s0, s1, t0, t1;
    float threshold, ratio;
    float x, y, offset;
    float expected;
};

void PrintTo(const CurveCase& c, std::ostream* os)
{
    *os << c.name;
}

class TransferCurve : public ::testing::TestWithParam<CurveCase>
{
protected:
    ScopedTestHome home;
};

// The case's curve settings in the unit of its loudness type. The other unit's range and
// threshold get values that would give other answers, so a lookup of the wrong unit's keys shows.
void setCurve(Loudness& engine, const CurveCase& c)
{
    engine.setInt(I::loudnessTypeV2, c.loudnessType, true);
    engine.setInt(I::dynamicsType, c.dynamicsType, true);
    engine.setInt(I::lowLevelTypeV3, c.lowLevel, true);
    const auto set = [&engine](bool dbfs, float s0, float s1, float t0, float t1, float threshold) {
        engine.setFloat(dbfs ? F::sourceMinDBFS : F::sourceMinLUFS, s0, true);
        engine.setFloat(dbfs ? F::sourceMaxDBFS : F::sourceMaxLUFS, s1, true);
        engine.setFloat(dbfs ? F::targetMinDBFS : F::targetMinLUFS, t0, true);
        engine.setFloat(dbfs ? F::targetMaxDBFS : F::targetMaxLUFS, t1, true);
        engine.setFloat(dbfs ? F::thresholdDBFS : F::thresholdLUFS, threshold, true);
    };
    const bool peak = PluginParams::isPeakType(c.loudnessType);
    set(!peak, -50.0f, -5.0f, -45.0f, -15.0f, -33.0f);
    set(peak, c.s0, c.s1, c.t0, c.t1, c.threshold);
    engine.setFloat(F::ratioCompress, c.ratio, true);
    engine.setFloat(F::ratioExpand, c.ratio, true);
}

TEST_P(TransferCurve, MapsTheInputLevel)
{
    const auto& c = GetParam();
    Loudness engine;
    setCurve(engine, c);
    float untouched = 123.0f;
    const float out = engine.compressLoudness(c.x, c.y, &untouched, c.offset);
    if (std::isinf(c.expected))
        EXPECT_EQ(out, c.expected);
    else
        EXPECT_NEAR(out, c.expected, 1e-4f);
    EXPECT_EQ(untouched, 123.0f) << "the output pointer is not written";
}

using testsupport::inf;

INSTANTIATE_TEST_SUITE_P(
    Curves, TransferCurve,
    ::testing::Values(
        // Hold adds the offset to y below the source range.
        CurveCase{"hold_minus_45", 0, 0, 1, -40, -20, -30, -10, -20, 4, -45, -45, -6, -51},
        CurveCase{"hold_minus_41", 0, 0, 1, -40, -20, -30, -10, -20, 4, -41, -41, -6, -47},
        // Equal spans: D = 1; with Makeup the shift applies everywhere, otherwise inside the range.
        CurveCase{"makeup_equal_spans", 0, 0, 0, -40, -20, -30, -10, -20, 4, -25, -25, 0, -15},
        CurveCase{"bypass_in_range", 0, 0, 2, -40, -20, -30, -10, -20, 4, -25, -25, 0, -15},
        CurveCase{"above_the_range", 0, 0, 0, -40, -20, -30, -10, -20, 4, -10, -10, 0, 0},
        CurveCase{"makeup_below", 0, 0, 0, -40, -20, -30, -10, -20, 4, -50, -50, 0, -40},
        CurveCase{"bypass_below", 0, 0, 2, -40, -20, -30, -10, -20, 4, -50, -55, 0, -55},
        CurveCase{"gate_below", 0, 0, 3, -40, -20, -30, -10, -20, 4, -50, -50, 0, -160},
        CurveCase{"gate_below_floor", 0, 0, 3, -40, -20, -30, -10, -20, 4, -170, -170, 0, -170},
        // A source span of 0 and a target span of 10: D = 10 / 0.001 inside the (empty) range.
        CurveCase{"zero_source_span", 0, 0, 0, -20, -20, -30, -20, -20, 4, -20, -20, 0, -30},
        CurveCase{"compressed_range", 0, 0, 0, -40, -20, -30, -25, -20, 4, -30, -30, 0, -27.5f},
        // Peak types use the dBFS set.
        CurveCase{"peak_type_dbfs", 8, 0, 0, -40, -20, -30, -25, -20, 4, -30, -30, 0, -27.5f},
        CurveCase{"compress_down_above", 0, 1, 0, -30, -10, -30, -10, -20, 4, -12, -12, 0, -18},
        CurveCase{"compress_down_below", 0, 1, 0, -30, -10, -30, -10, -20, 4, -30, -30, 0, -30},
        CurveCase{"compress_up_below", 0, 2, 0, -30, -10, -30, -10, -20, 4, -40, -40, 0, -25},
        CurveCase{"expand_down_below", 0, 3, 0, -30, -10, -30, -10, -20, 0.5f, -25, -25, 0, -30},
        CurveCase{"expand_up_above", 0, 4, 0, -30, -10, -30, -10, -20, 0.5f, -15, -15, 0, -10},
        CurveCase{"soft_limit", 0, 5, 0, -30, -10, -30, -10, -1, 4, 0, 0, 0, -1.001f},
        CurveCase{"soft_limit_below", 0, 5, 0, -30, -10, -30, -10, -1, 4, -3, -3, 0, -3},
        CurveCase{"unknown_mode", 0, 6, 0, -30, -10, -30, -10, -20, 4, -20, -20, 0, inf}),
    [](const ::testing::TestParamInfo<CurveCase>& p) { return std::string(p.param.name); });
} // namespace

namespace
{
// The edges of the curve's pieces, through the display's form of the call.
class TransferCurveEdges : public ::testing::TestWithParam<CurveCase>
{
protected:
    ScopedTestHome home;
};

TEST_P(TransferCurveEdges, PiecesMeetWhereTheirBoundsSay)
{
    const auto& c = GetParam();
    Loudness engine;
    setCurve(engine, c);
    EXPECT_NEAR(engine.applyTransferCurve(c.x, c.y, c.offset), c.expected, 2e-5f);
}

// Dyadic bounds keep the sub-millidecibel spans exact in float.
constexpr float tinySpan = 0.00048828125f;  // 2^-11 dB: below 0.001, counts as 0.001
constexpr float tinierSpan = 0.0009765625f; // 2^-10 dB: also below 0.001

INSTANTIATE_TEST_SUITE_P(
    Curves, TransferCurveEdges,
    ::testing::Values(
        // Source span 2^-11 counts as 0.001: slope 10 / 0.001 inside the range (the raw span
        // would give 2.5 dB less at half of it).
        CurveCase{"tiny_source_span", 0, 0, 0, -20, -20 + tinySpan, -30, -20, -20, 4, -20 + tinySpan / 2,
                  -20 + tinySpan / 2, 0, -30 + (tinySpan / 2) * (10 / 0.001f)},
        // Both spans not above 0.001: slope 1, so with Makeup every level is shifted by
        // tMin - sMin, above the source range too (the upper piece differs by 2^-11).
        CurveCase{"both_spans_tiny_makeup", 0, 0, 0, -20, -20 + tinySpan, -30, -30 + tinierSpan, -20, 4, -10, -10, 0,
                  -20},
        // A slope within 0.001 of 1 (20.01 / 20) with Makeup: the shift everywhere ...
        CurveCase{"slope_near_1_makeup_above", 0, 0, 0, -40, -20, -30, -9.99f, -20, 4, -10, -10, 0, 0},
        CurveCase{"slope_near_1_makeup_inside", 0, 0, 0, -40, -20, -30, -9.99f, -20, 4, -30, -30, 0, -20},
        // ... but with another low-level mode the pieces stay.
        CurveCase{"slope_near_1_hold_above", 0, 0, 1, -40, -20, -30, -9.99f, -20, 4, -10, -10, 0, 0.01f},
        CurveCase{"slope_near_1_hold_below", 0, 0, 1, -40, -20, -30, -9.99f, -20, 4, -50, -55, -6, -61},
        // A slope 0.0015 away from 1 keeps the pieces with Makeup as well.
        CurveCase{"slope_off_1_makeup_above", 0, 0, 0, -40, -20, -30, -9.97f, -20, 4, -10, -10, 0, 0.03f},
        // The source bounds belong to the middle piece: the Gate mode does not apply at sMin.
        CurveCase{"gate_at_source_min", 0, 0, 3, -40, -20, -30, -25, -20, 4, -40, -40, 0, -30},
        CurveCase{"gate_at_source_max", 0, 0, 3, -40, -20, -30, -25, -20, 4, -20, -20, 0, -25},
        // The offset counts only in Hold; Bypass returns the second level alone.
        CurveCase{"bypass_ignores_offset", 0, 0, 2, -40, -20, -30, -25, -20, 4, -50, -60, -6, -60},
        // Threshold curves: the threshold itself passes unchanged in every mode ...
        CurveCase{"compress_down_at_threshold", 0, 1, 0, -40, -20, -30, -25, -20, 4, -20, -20, 0, -20},
        CurveCase{"compress_up_at_threshold", 0, 2, 0, -40, -20, -30, -25, -20, 4, -20, -20, 0, -20},
        CurveCase{"expand_down_at_threshold", 0, 3, 0, -40, -20, -30, -25, -20, 0.5f, -20, -20, 0, -20},
        CurveCase{"expand_up_at_threshold", 0, 4, 0, -40, -20, -30, -25, -20, 0.5f, -20, -20, 0, -20},
        // ... the far side passes unchanged ...
        CurveCase{"compress_up_above", 0, 2, 0, -40, -20, -30, -25, -20, 4, -5, -5, 0, -5},
        CurveCase{"expand_up_below", 0, 4, 0, -40, -20, -30, -25, -20, 0.5f, -35, -35, 0, -35},
        // ... and a peak type reads "thresholdDBFS" (the LUFS one, -33, would give -25.25).
        CurveCase{"compress_down_dbfs_threshold", 8, 1, 0, -40, -20, -30, -25, -10, 4, -2, -2, 0, -8},
        CurveCase{"expand_down_dbfs_threshold", 8, 3, 0, -40, -20, -30, -25, -10, 0.5f, -14, -14, 0, -18},
        // Soft limiting: nothing above T - 0.001, levels below it unchanged.
        CurveCase{"soft_limit_far_above", 0, 5, 0, -40, -20, -30, -25, -6, 4, 12, 12, 0, -6.001f},
        CurveCase{"soft_limit_just_below", 0, 5, 0, -40, -20, -30, -25, -6, 4, -6.002f, -6.002f, 0, -6.002f}),
    [](const ::testing::TestParamInfo<CurveCase>& p) { return std::string(p.param.name); });
} // namespace
