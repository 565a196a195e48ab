/*
 * Pins the static lookups of PluginParams that map a plain integer to another integer, a flag or a
 * text: loudness types to classes and meter kinds, band numbers to parameter indices, slopes to
 * orders and contour choices to contour types. No test here needs a store. Expected values are
 * mostly written out as tables, with numbers just outside the valid range to fix the fallback.
 */
#include <gtest/gtest.h>

#include "qel_common/params/PluginParams.h"

// Loudness types 0-13 (12 Auto, 13 the current type) and one value on each side.
TEST(PluginParamCatalogue, LoudnessTypeClassifiers)
{
    struct Row
    {
        int type;
        bool lufs, integrated, peak, linked, perChannel;
        int meterKind, unlinked;
    };
    // Types 0 to 4 are per channel, 5 to 9 their linked forms, and 10 and 11 the integrated pair,
    // so unlinking 8 gives 3 and 11 gives 10. Type 13 counts as per channel and nothing else:
    // these static functions get just the number, not a store that says which type is selected.
    const Row rows[]{
        {-1, false, false, false, false, false, 0, 0}, {0, true, false, false, false, true, 0, 0},
        {1, true, false, false, false, true, 1, 1},    {2, false, false, false, false, true, 2, 2},
        {3, false, false, true, false, true, 3, 3},    {4, false, false, true, false, true, 4, 4},
        {5, true, false, false, true, false, 0, 0},    {6, true, false, false, true, false, 1, 1},
        {7, false, false, false, true, false, 2, 2},   {8, false, false, true, true, false, 3, 3},
        {9, false, false, true, true, false, 4, 4},    {10, true, true, false, false, true, 5, 10},
        {11, true, true, false, true, false, 5, 10},   {12, false, false, false, false, false, 0, 0},
        {13, false, false, false, false, true, 0, 0},  {14, false, false, false, false, false, 0, 0},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(PluginParams::isLufsType(row.type), row.lufs) << row.type;
        EXPECT_EQ(PluginParams::isIntegratedType(row.type), row.integrated) << row.type;
        EXPECT_EQ(PluginParams::isPeakType(row.type), row.peak) << row.type;
        EXPECT_EQ(PluginParams::isChannelLinked(row.type), row.linked) << row.type;
        EXPECT_EQ(PluginParams::isPerChannelType(row.type), row.perChannel) << row.type;
        EXPECT_EQ(PluginParams::getMeterKind(row.type), row.meterKind) << row.type;
        EXPECT_EQ(PluginParams::toUnlinkedType(row.type), row.unlinked) << row.type;
    }
}

TEST(PluginParamCatalogue, ToLoudnessTypeInvertsTheMeterKind)
{
    for (int kind = 0; kind <= 5; ++kind)
    {
        for (bool linked : {false, true})
        {
            const int type = PluginParams::toLoudnessType(kind, linked);
            EXPECT_EQ(PluginParams::getMeterKind(type), kind) << kind << linked;
            EXPECT_EQ(PluginParams::isChannelLinked(type), linked) << kind << linked;
        }
    }
    // Integrated breaks the plus-5 pattern: kind 5 linked is 11, where 5 + 5 would give 10, the
    // unlinked type. An unknown kind falls back to Momentary but keeps the linked flag, so kind 9
    // gives 5.
    EXPECT_EQ(PluginParams::toLoudnessType(5, true), 11);
    EXPECT_EQ(PluginParams::toLoudnessType(5, false), 10);
    EXPECT_EQ(PluginParams::toLoudnessType(9, true), 5);
    EXPECT_EQ(PluginParams::toLoudnessType(-1, false), 0);
}

TEST(PluginParamCatalogue, IndexFunctions)
{
    for (int i = -1; i <= PluginParams::numFloats; ++i)
    {
        // The loop also visits -1 and numFloats, one step past each end, which must not count as
        // thresholds.
        const bool threshold = i == 85 || i == 86 || i == 97 || i == 151 || i == 153;
        EXPECT_EQ(PluginParams::isThresholdParam(i), threshold) << i;
    }
    // Bands count from 0 while the names count from 1, so band 7 turns a band 1 parameter into the
    // one for band 8. Bands 8 and -1 return the index they were given.
    EXPECT_EQ(PluginParams::getEqBandParam(0, PluginParamFloat::eqBand1Freq), PluginParamFloat::eqBand1Freq);
    EXPECT_EQ(PluginParams::getEqBandParam(7, PluginParamFloat::eqBand1Gain), PluginParamFloat::eqBand8Gain);
    EXPECT_EQ(PluginParams::getEqBandParam(7, PluginParamFloat::eqBand1Q), PluginParamFloat::eqBand8Q);
    EXPECT_EQ(PluginParams::getEqBandParam(3, PluginParamInt::eqBand1Type), PluginParamInt::eqBand4Type);
    EXPECT_EQ(PluginParams::getEqBandParam(7, PluginParamBool::eqBand1Enabled), PluginParamBool::eqBand8Enabled);
    EXPECT_EQ(PluginParams::getEqBandParam(8, 167), 167);
    EXPECT_EQ(PluginParams::getEqBandParam(-1, 175), 175);

    // The second list is the first without its leading 1, so the same slope number means different
    // orders: slope 0 is 1 for the detector and 2 for the other. Out-of-range slopes take the
    // order of slope 0.
    const int detectorOrders[]{1, 2, 3, 4, 6, 8};
    const int utilOrders[]{2, 3, 4, 6, 8};
    for (int slope = 0; slope < 6; ++slope)
        EXPECT_EQ(PluginParams::getDetectorSlopeOrder(slope), detectorOrders[slope]) << slope;
    for (int slope = 0; slope < 5; ++slope)
        EXPECT_EQ(PluginParams::getUtilSlopeOrder(slope), utilOrders[slope]) << slope;
    EXPECT_EQ(PluginParams::getDetectorSlopeOrder(6), 1);
    EXPECT_EQ(PluginParams::getUtilSlopeOrder(-1), 2);

    for (int type = -1; type <= 5; ++type)
        EXPECT_EQ(PluginParams::isEqBandTypeNotLowShelfOrNotch(type), type != 1 && type != 3) << type;
}

TEST(PluginParamCatalogue, ContourTypeConversions)
{
    // IIR choice: K-weighting, ECMA-418, ITU-R 468, A-weighting, C-weighting.
    const int fromIir[]{1, 2, 6, 7, 8};
    for (int v = 0; v < 5; ++v)
        EXPECT_EQ(PluginParams::iirContourToContourType(v), fromIir[v]) << v;
    EXPECT_EQ(PluginParams::iirContourToContourType(5), 1);
    // SPL contour: ISO 226:2003, ISO 226:2023, Fletcher-Munson.
    const int fromSpl[]{3, 4, 5};
    for (int v = 0; v < 3; ++v)
        EXPECT_EQ(PluginParams::splContourToContourType(v), fromSpl[v]) << v;
    EXPECT_EQ(PluginParams::splContourToContourType(-1), 3);
    // SPL choice: none, ECMA-418, ISO 226:2003, ISO 226:2023.
    const int fromChoice[]{0, 2, 3, 4};
    // A contour keeps its number whichever list it comes from: ECMA-418 is 2 here and from the IIR
    // choice, and ISO 226:2003 is 3 here and from the SPL contour.
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(PluginParams::splChoiceToContourType(v), fromChoice[v]) << v;
    EXPECT_EQ(PluginParams::splChoiceToContourType(4), 0);

    // The converted values name the same contour in the contour-type list.
    EXPECT_STREQ(PluginParams::getLoudnessContourTypeStr(PluginParams::iirContourToContourType(2)),
                 "ITU-R 468 (Broadcast)");
    EXPECT_STREQ(PluginParams::getLoudnessContourTypeStr(PluginParams::splContourToContourType(2)),
                 "Fletcher-Munson (Classic)");
}
