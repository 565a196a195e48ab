#include "qel_loudness/contour/LoudnessContourCurveData.h"
#include "qel_loudness/contour/LoudnessContourCurves.h"
#include "qel_loudness/contour/LoudnessContourFilter.h"
#include "qel_loudness/contour/LoudnessContourType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Grid points of the telling values: 20 Hz, 99.92 Hz, 994.73 Hz, 6338.8 Hz, 20 kHz.
constexpr int kPoints[5] = {0, 119, 289, 426, 511};

float at(int type, bool compensation, int point, int levelIndex = 0)
{
    return getContourCurve(type, compensation)[levelIndex * kContourGridSize + point];
}

double decibels(double linear)
{
    return 20.0 * std::log10(linear);
}

// ISO 226:2023 formula (alpha_r 0.3, T_r 2.4 dB), an independent check of the stored data.
double iso2023Spl(double af, double lu, double tf, double ln)
{
    const double inner = std::pow(4e-10, 0.3 - af) * (std::pow(10.0, 0.03 * ln) - std::pow(10.0, 0.072))
                         + std::pow(10.0, af * (tf + lu) / 10.0);
    return 10.0 / af * std::log10(inner) - lu;
}
} // namespace

TEST(LoudnessContourCurves, FrequencyAndLevelGrids)
{
    const auto& f = kContourFrequencyGrid;
    EXPECT_EQ(f[0], 20.0f);
    EXPECT_EQ(f[1], 20.272198f);
    EXPECT_EQ(f[255], 628.19513f);
    EXPECT_EQ(f[256], 636.74481f);
    EXPECT_EQ(f[510], 19731.457f);
    EXPECT_EQ(f[511], 20000.0f);
    for (int i = 0; i < kContourGridSize; ++i)
    {
        const double exact = 20.0 * std::pow(1000.0, i / 511.0);
        ASSERT_EQ(f[(size_t) i], static_cast<float>(exact)) << "grid point " << i;
    }
    for (int k = 0; k < kContourLevelCount; ++k)
        EXPECT_EQ(kContourLevelGrid[(size_t) k], 20.0f + 10.0f * static_cast<float>(k));
}

// The telling values that the stored data reproduces (dB, 20 phon for the equal-loudness
// contours). Cells the data does not follow are listed in the next test.
TEST(LoudnessContourCurves, TellingValues)
{
    struct Row
    {
        int type;
        bool compensation;
        float values[5];
        float tolerance;
    };
    const Row rows[] = {
        {1, false, {-13.99f, -1.85f, -0.03f, 3.32f, 3.33f}, 0.025f},
        {1, true, {9.32f, 1.51f, 0.02f, -2.71f, -2.72f}, 0.015f},
        {2, true, {18.15f, 9.70f, -0.14f, 2.89f, 20.00f}, 0.015f},
        {3, false, {-69.57f, -28.39f, 0.01f, -5.17f, -47.04f}, 0.025f},
        {3, true, {13.67f, 6.58f, 0.00f, 1.20f, 10.91f}, 0.015f},
        {4, true, {13.87f, 6.88f, 0.00f, 1.40f, 11.15f}, 0.015f},
        {5, false, {-56.37f, -31.38f, -0.03f, -4.66f, -26.05f}, 0.01f},
        {5, true, {17.34f, 11.13f, 0.01f, 1.65f, 9.24f}, 0.015f},
        {6, true, {19.41f, 13.24f, 0.03f, -8.15f, 7.83f}, 0.015f},
        {7, true, {11.97f, 5.44f, 0.00f, 0.04f, 2.49f}, 0.015f},
        {8, true, {4.81f, 0.30f, 0.00f, 2.02f, 10.70f}, 0.015f},
    };
    for (const auto& row : rows)
        for (int p = 0; p < 5; ++p)
            EXPECT_NEAR(at(row.type, row.compensation, kPoints[p]), row.values[p], row.tolerance)
                << getLoudnessContourTypeId(row.type) << (row.compensation ? " compensation" : " response")
                << " at grid point " << kPoints[p];

    // 80 phon at 20 Hz.
    EXPECT_NEAR(at(3, false, 0, 6), -38.95f, 0.05f);
    EXPECT_NEAR(at(5, false, 0, 6), -27.33f, 0.01f);
}

// Response sets taken from a formula or a design rather than fitted: the middle of the range
// agrees with the telling values, the ends follow the source.
TEST(LoudnessContourCurves, ResponsesFollowTheirSources)
{
    struct Row
    {
        int type;
        int point;
        float value;
        float tolerance;
    };
    const Row rows[] = {
        {2, 119, -11.10f, 0.02f}, {2, 289, 0.16f, 0.01f},   {2, 426, -3.31f, 0.02f},  {2, 511, -22.88f, 0.06f},
        {4, 289, 0.01f, 0.02f},   {4, 511, -44.89f, 0.01f}, {6, 119, -19.81f, 0.05f}, {6, 289, -0.05f, 0.02f},
        {6, 426, 12.19f, 0.02f},  {7, 0, -50.40f, 0.02f},   {7, 119, -19.16f, 0.02f}, {7, 289, -0.02f, 0.01f},
        {7, 426, -0.14f, 0.04f},  {8, 0, -6.22f, 0.01f},    {8, 119, -0.30f, 0.01f},  {8, 289, 0.00f, 0.01f},
    };
    for (const auto& row : rows)
        EXPECT_NEAR(at(row.type, false, row.point), row.value, row.tolerance)
            << getLoudnessContourTypeId(row.type) << " at grid point " << row.point;

    // ISO 226:2023 from its formula at table frequencies (alpha_f, L_U, T_f of 100 Hz and 4 kHz).
    struct IsoRow
    {
        double hz, af, lu, tf;
    };
    for (const IsoRow r : {IsoRow{100.0, 0.433, -8.2, 26.5}, IsoRow{4000.0, 0.289, 1.0, -5.4}})
    {
        for (int level = 0; level < kContourLevelCount; ++level)
        {
            const double ln = 20.0 + 10.0 * level;
            const double expected = ln - iso2023Spl(r.af, r.lu, r.tf, ln);
            EXPECT_NEAR(getEqualLoudnessGain(4, false, static_cast<float>(r.hz), static_cast<float>(ln)), expected,
                        0.05)
                << r.hz << " Hz, " << ln << " phon";
        }
    }
}

// The weighting sets are the magnitude responses of the meter weightings this code base designs,
// at 192 kHz (K-weighting with unit gain at 1 kHz). A redesign must regenerate the data.
TEST(LoudnessContourCurves, WeightingSetsMatchTheDesignedFilters)
{
    struct Row
    {
        int type;
        int meterContour;
    };
    for (const Row row : {Row{1, 0}, Row{2, 1}, Row{6, 2}, Row{7, 3}, Row{8, 4}})
    {
        LoudnessContourFilter filter;
        ASSERT_TRUE(filter.prepare(1, row.meterContour, true, 192000.0));
        const float* curve = getContourCurve(row.type, false);
        double worst = 0.0;
        for (int i = 0; i < kContourGridSize; ++i)
        {
            const double expected = decibels(filter.getMagnitude(kContourFrequencyGrid[(size_t) i]));
            worst = std::max(worst, std::abs(curve[i] - expected));
        }
        EXPECT_LT(worst, 0.001) << getLoudnessContourTypeId(row.type);
    }
}

TEST(LoudnessContourCurves, CompensationOpposesTheResponseWithinItsRange)
{
    for (int type = 1; type < LOUDNESS_CONTOUR_TYPE_COUNT; ++type)
    {
        const int curves = isEqualLoudnessContour(type) ? kContourLevelCount : 1;
        const float* response = getContourCurve(type, false);
        const float* compensation = getContourCurve(type, true);
        for (int i = 0; i < curves * kContourGridSize; ++i)
        {
            ASSERT_TRUE(std::isfinite(response[i]) && std::isfinite(compensation[i])) << type << " value " << i;
            ASSERT_GE(compensation[i], -9.32f) << type << " value " << i;
            ASSERT_LE(compensation[i], 20.0f) << type << " value " << i;
            if (std::abs(response[i]) > 0.5f)
            {
                ASSERT_LT(response[i] * compensation[i], 0.0f) << type << " value " << i;
            }
        }
    }
}

TEST(LoudnessContourCurves, CurveSelection)
{
    for (int type : {0, -1, 9, 1000})
        for (bool compensation : {false, true})
        {
            const float* flat = getContourCurve(type, compensation);
            ASSERT_NE(flat, nullptr);
            for (int i = 0; i < kContourGridSize; ++i)
                ASSERT_EQ(flat[i], 0.0f) << type;
            EXPECT_EQ(getEqualLoudnessGain(type, compensation, 50.0f, 60.0f), 0.0f);
        }

    // Every type and set has its own curves; the equal-loudness curves flatten as the level rises.
    for (int type = 1; type < LOUDNESS_CONTOUR_TYPE_COUNT; ++type)
        EXPECT_NE(getContourCurve(type, false), getContourCurve(type, true)) << type;
    for (int type = 3; type <= 5; ++type)
        for (int level = 1; level < kContourLevelCount; ++level)
            EXPECT_GT(at(type, false, 0, level), at(type, false, 0, level - 1)) << type << " level " << level;
    EXPECT_EQ(getContourCurve(4, false), getContourCurve(3, true) + kContourLevelCount * kContourGridSize);
}

TEST(LoudnessContourCurves, GridInterval)
{
    const float grid[] = {1.0f, 2.0f, 4.0f, 8.0f};
    struct Row
    {
        float value;
        int interval;
    };
    const Row rows[] = {{-5.0f, 0}, {1.0f, 0}, {1.5f, 0}, {2.0f, 0}, {2.5f, 1},
                        {4.0f, 1},  {7.9f, 2}, {8.0f, 2}, {9.0f, 2}};
    for (const auto& row : rows)
        EXPECT_EQ(findGridInterval(grid, 4, row.value), row.interval) << row.value;
    EXPECT_EQ(findGridInterval(grid, 1, 3.0f), 0);
    EXPECT_EQ(findGridInterval(grid, 0, 3.0f), 0);
    EXPECT_EQ(findGridInterval(nullptr, 4, 3.0f), 0);
}

TEST(LoudnessContourCurves, FrequencyInterpolation)
{
    const float* curve = getContourCurve(3, false);
    const auto& f = kContourFrequencyGrid;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        float hz;
        float expected;
        float fraction;
    };
    const float mid = std::sqrt(f[100] * f[101]);
    const Row rows[] = {
        {20.0f, curve[0], 0.0f},      {5.0f, curve[0], 0.0f},
        {-10.0f, curve[0], 0.0f},     {nan, curve[0], 0.0f},
        {20000.0f, curve[511], 1.0f}, {48000.0f, curve[511], 1.0f},
        {f[100], curve[100], 1.0f},   {mid, 0.5f * (curve[100] + curve[101]), 0.5f},
    };
    for (const auto& row : rows)
    {
        float fraction = -1.0f;
        EXPECT_NEAR(interpolateContourCurve(curve, row.hz, &fraction), row.expected, 1e-3f) << row.hz;
        EXPECT_NEAR(fraction, row.fraction, 1e-3f) << row.hz;
    }
}

TEST(LoudnessContourCurves, LevelInterpolation)
{
    // 1 kHz is 0 dB at every level, within 0.07 dB.
    for (float level = 10.0f; level <= 130.0f; level += 2.5f)
        EXPECT_NEAR(getEqualLoudnessGain(3, false, 1000.0f, level), 0.0f, 0.07f) << level;

    float fraction = -1.0f;
    const float at25 = getEqualLoudnessGain(3, false, 20.0f, 25.0f, &fraction);
    EXPECT_FLOAT_EQ(at25, 0.5f * (at(3, false, 0, 0) + at(3, false, 0, 1)));
    EXPECT_FLOAT_EQ(fraction, 0.5f);

    struct Row
    {
        float level;
        int curve;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Row row : {Row{20.0f, 0}, Row{0.0f, 0}, Row{-50.0f, 0}, Row{nan, 0}, Row{80.0f, 6}, Row{120.0f, 10},
                          Row{130.0f, 10}, Row{std::numeric_limits<float>::infinity(), 10}})
        for (int type = 3; type <= 5; ++type)
            for (bool compensation : {false, true})
                EXPECT_FLOAT_EQ(getEqualLoudnessGain(type, compensation, 20.0f, row.level),
                                at(type, compensation, 0, row.curve))
                    << type << " at " << row.level << " phon";

    // Single-curve types ignore the level.
    EXPECT_FLOAT_EQ(getEqualLoudnessGain(7, false, 100.0f, 20.0f), getEqualLoudnessGain(7, false, 100.0f, 110.0f));
    EXPECT_FLOAT_EQ(getEqualLoudnessGainLinear(3, false, 100.0f, 40.0f),
                    std::pow(10.0f, getEqualLoudnessGain(3, false, 100.0f, 40.0f) / 20.0f));
}

TEST(LoudnessContourCurves, ReferenceSpl)
{
    juce::ValueTree settings("settings");
    EXPECT_EQ(getReferenceSpl(settings), 83.0);
    struct Row
    {
        juce::var value;
        double expected;
    };
    const Row rows[] = {
        {90.0, 90.0},
        {juce::var(72), 72.0},
        {"95.5", 95.5},
        {std::numeric_limits<double>::infinity(), 83.0},
        {-std::numeric_limits<double>::infinity(), 83.0},
        {std::numeric_limits<double>::quiet_NaN(), 83.0},
    };
    for (const auto& row : rows)
    {
        settings.setProperty("spl", row.value, nullptr);
        EXPECT_EQ(getReferenceSpl(settings), row.expected) << row.value.toString();
    }
}
