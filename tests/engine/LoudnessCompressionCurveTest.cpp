/*
 * Sets the parameters of a Loudness engine and compares compressLoudness with expected levels; no
 * audio is processed and prepare is not called. One engine is used throughout, so every setting
 * stays until it is overwritten, and the order of the sections matters.
 */
#include "qel_loudness/engine/Loudness.h"

#include <gtest/gtest.h>

#include <limits>

// The dynamics transfer curve against hand-computed points of every mode.
namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
} // namespace

TEST(LoudnessCompressionCurve, ModesAndLowLevelModes)
{
    Loudness engine;
    engine.setInt(I::loudnessTypeV2, LOUDNESS_TYPE_MOMENTARY, true);
    auto ranges = [&engine](float s0, float s1, float t0, float t1) {
        engine.setFloat(F::sourceMinLUFS, s0, true);
        engine.setFloat(F::sourceMaxLUFS, s1, true);
        engine.setFloat(F::targetMinLUFS, t0, true);
        engine.setFloat(F::targetMaxLUFS, t1, true);
    };

    struct Row
    {
        int dynamics, lowLevel;
        float x, offset, expected;
    };
    engine.setFloat(F::thresholdLUFS, -20.0f, true);
    engine.setFloat(F::ratioCompress, 4.0f, true);
    engine.setFloat(F::ratioExpand, 2.0f, true);
    ranges(-40.0f, -20.0f, -30.0f, -10.0f);
    // With S -40..-20 and T -30..-10, mode 0 maps -25 to -30 + 15 = -15. Below S0, low-level 0
    // keeps the shift (-50 - 30 + 40 = -40), 1 adds the offset (-45 - 6 = -51) and 3 caps at -160.
    // Mode 1 gives -20 + 8 / 4 = -18, and mode 4 gives -20 + 10 / 2 = -15.
    const Row rows[] = {
        {0, 0, -25.0f, 0.0f, -15.0f},  {0, 2, -25.0f, 0.0f, -15.0f},   {0, 0, -10.0f, 0.0f, 0.0f},
        {0, 0, -50.0f, 0.0f, -40.0f},  {0, 1, -45.0f, -6.0f, -51.0f},  {0, 2, -50.0f, 0.0f, -50.0f},
        {0, 3, -50.0f, 0.0f, -160.0f}, {0, 3, -170.0f, 0.0f, -170.0f}, {1, 0, -12.0f, 0.0f, -18.0f},
        {1, 0, -30.0f, 0.0f, -30.0f},  {2, 0, -28.0f, 0.0f, -22.0f},   {3, 0, -28.0f, 0.0f, -24.0f},
        {4, 0, -10.0f, 0.0f, -15.0f},
    };
    for (const auto& r : rows)
    {
        engine.setInt(I::dynamicsType, r.dynamics, true);
        engine.setInt(I::lowLevelTypeV3, r.lowLevel, true);
        EXPECT_FLOAT_EQ(engine.compressLoudness(r.x, r.x, nullptr, r.offset), r.expected)
            << "mode " << r.dynamics << " low-level " << r.lowLevel << " x " << r.x;
    }

    engine.setInt(I::dynamicsType, 5, true);
    engine.setFloat(F::thresholdLUFS, -1.0f, true);
    // The limit lies 0.001 below the threshold of -1.
    EXPECT_FLOAT_EQ(engine.compressLoudness(0.0f, 0.0f, nullptr, 0.0f), -1.001f);
    engine.setInt(I::dynamicsType, 6, true);
    EXPECT_EQ(engine.compressLoudness(-20.0f, -20.0f, nullptr, 0.0f), std::numeric_limits<float>::infinity());

    // A peak type reads the dBFS set (the LUFS set above would give other values); with a source
    // span of 0 only the two outer segments remain.
    engine.setInt(I::dynamicsType, 0, true);
    engine.setInt(I::lowLevelTypeV3, 0, true);
    engine.setInt(I::loudnessTypeV2, LOUDNESS_TYPE_TRUE_PEAK, true);
    engine.setFloat(F::sourceMinDBFS, -10.0f, true);
    engine.setFloat(F::sourceMaxDBFS, -10.0f, true);
    engine.setFloat(F::targetMinDBFS, -20.0f, true);
    engine.setFloat(F::targetMaxDBFS, -10.0f, true);
    EXPECT_FLOAT_EQ(engine.compressLoudness(-5.0f, -5.0f, nullptr, 0.0f), -5.0f);    // x - S1 + T1
    EXPECT_FLOAT_EQ(engine.compressLoudness(-12.0f, -12.0f, nullptr, 0.0f), -22.0f); // x + T0 - S0
}
