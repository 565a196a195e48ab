/*
 * Exercises free query functions that interpret a parameter store, and then some accessors of the
 * store itself. A test builds its own store at the defaults, writes parameters through the setters
 * and compares what the query returns. Nothing is shared between tests, so a result depends only
 * on the defaults and the writes just above it.
 */
#include "qel_loudness/engine/LoudnessParamQueries.h"
#include "qel_loudness/params/LoudnessParams.h"

#include <gtest/gtest.h>

namespace
{
namespace Q = LoudnessParamQueries;
using B = PluginParamBool;

struct Store : LoudnessParams
{
    Store() { resetToDefaults(true, true, true); }
};

TEST(LoudnessParamQueries, AxesSwapWithTheRasterOrientation)
{
    Store p;
    // With all four switches off, the one turned on next is the sole source of any true result
    // below.
    for (int b : {B::showAxis, B::showAxisLines, B::showAltAxis, B::showAltAxisLines})
        p.setBool(b, false, true);
    p.setBool(B::showAltAxisLines, true, true);

    EXPECT_FALSE(Q::isAxisShown(p, false));
    EXPECT_TRUE(Q::isAxisShown(p, true));
    EXPECT_TRUE(Q::getShowAxisLinesFor(p, true));
    EXPECT_FALSE(Q::getShowAxisFor(p, true));

    p.setInt(PluginParamInt::rasterOrientation, 1, true);
    EXPECT_TRUE(Q::isAxisShown(p, false)) << "the main axis now reads the alternate parameters";
    EXPECT_FALSE(Q::isAxisShown(p, true));
    EXPECT_TRUE(Q::getShowAxisLinesFor(p, false));
}

TEST(LoudnessParamQueries, TrueGainClamp)
{
    Store p;
    p.setFloat(PluginParamFloat::trueGainMin, -3.0f, true);
    p.setFloat(PluginParamFloat::trueGainMax, 3.0f, true);
    // Pairs of input and expected gain. The limits turn 5 into 3 and -7 into -3, while 0.004 and
    // -0.009 snap to exactly 0 and 0.01 already passes unchanged.
    const float rows[][2] = {{0.004f, 0.0f}, {-0.009f, 0.0f}, {0.01f, 0.01f},
                             {5.0f, 3.0f},   {-7.0f, -3.0f},  {1.5f, 1.5f}};
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ(Q::clampTrueGain(p, r[0]), r[1]) << r[0];
}

TEST(LoudnessParamQueries, LookaheadModeCombination)
{
    Store p;
    const struct
    {
        int mode;
        float result;
    } rows[] = {{3, 5.0f}, {4, -2.0f}, {0, -2.0f}, {1, -2.0f}, {7, -2.0f}};
    for (const auto& r : rows)
    {
        p.setInt(PluginParamInt::lookaheadModeV2, r.mode, true);
        EXPECT_FLOAT_EQ(Q::combineByLookaheadMode(p, -2.0f, 5.0f), r.result) << "mode " << r.mode;
    }
}

TEST(LoudnessParamQueries, TypedAccessorsOfTheStore)
{
    Store p;
    p.setSnapshotFill(1, true);
    EXPECT_FALSE(p.getSnapshotFill(1)) << "source 1 reads false and writes nothing";
    p.setSnapshotFill(2, true);
    EXPECT_TRUE(p.getBool(B::snapshotFillTrg));

    p.setBool(B::channelLinkMomentary, true, true);
    // Opposite values show which switch was read: kinds 0 and 9 must come from the one that is on,
    // kind 4 from the one that is off.
    p.setBool(B::channelLinkPeak, false, true);
    EXPECT_TRUE(p.getChannelLinkFor(0));
    EXPECT_TRUE(p.getChannelLinkFor(9)) << "kinds outside 1-5 read Momentary";
    EXPECT_FALSE(p.getChannelLinkFor(4));

    EXPECT_TRUE(Q::isOutputValueParam(PluginParamFloat::gainReduction));
    EXPECT_TRUE(Q::isOutputValueParam(PluginParamFloat::gainChangeWrite));
    EXPECT_FALSE(Q::isOutputValueParam(PluginParamFloat::blockSize));
}
} // namespace
