#include "settings/SettingsTestHome.h"

#include "qel_loudness/engine/Loudness.h"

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

void PrintTo(const CurveCase& c, std::ostream* os) { *os << c.name; }

class TransferCurve : public ::testing::TestWithParam<CurveCase>
{
protected:
    ScopedTestHome home;
};

TEST_P(TransferCurve, MapsTheInputLevel)
{
    const auto& c = GetParam();
    Loudness engine;
    engine.setInt(I::loudnessTypeV2, c.loudnessType, true);
    engine.setInt(I::dynamicsType, c.dynamicsType, true);
    engine.setInt(I::lowLevelTypeV3, c.lowLevel, true);
    const bool peak = PluginParams::isPeakType(c.loudnessType);
    engine.setFloat(peak ? F::sourceMinDBFS : F::sourceMinLUFS, c.s0, true);
    engine.setFloat(peak ? F::sourceMaxDBFS : F::sourceMaxLUFS, c.s1, true);
    engine.setFloat(peak ? F::targetMinDBFS : F::targetMinLUFS, c.t0, true);
    engine.setFloat(peak ? F::targetMaxDBFS : F::targetMaxLUFS, c.t1, true);
    engine.setFloat(peak ? F::thresholdDBFS : F::thresholdLUFS, c.threshold, true);
    engine.setFloat(F::ratioCompress, c.ratio, true);
    engine.setFloat(F::ratioExpand, c.ratio, true);
    float untouched = 123.0f;
    const float out = engine.compressLoudness(c.x, c.y, &untouched, c.offset);
    if (std::isinf(c.expected))
        EXPECT_EQ(out, c.expected);
    else
        EXPECT_NEAR(out, c.expected, 1e-4f);
    EXPECT_EQ(untouched, 123.0f) << "the output pointer is not written";
}

constexpr float inf = std::numeric_limits<float>::infinity();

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
