#include "qel_loudness/params/LoudnessParams.h"
#include "qel_loudness/timeline/LoudnessTimeline.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace
{
using testsupport::inf;
using testsupport::notANumber;

// True when every float of every cell is minus infinity (the types and channels of a row
// address all of its cells, see CellIndexAtTheRowBoundaries).
bool allEmpty(const LoudnessTimeline& t)
{
    for (int b = 0; b < t.getBlockCount(); ++b)
        for (int type = 0; type < 12; ++type)
            for (int c = 0; c < t.getChannelCount(type); ++c)
                for (int f = 0; f < LoudnessTimeline::fieldCount; ++f)
                    if (t.findCell(b, type, c)[f] != -inf)
                        return false;
    return true;
}
} // namespace

TEST(LoudnessTimeline, InitializeAcceptsAndRefusesSizes)
{
    struct Row
    {
        int channels, blocks;
        bool accepted;
        int stride;
    };
    // (0, 0) is the empty timeline of a stride of 6; the last refusals come from the size rules:
    // 357,913,941 channels would overflow the stride, and 12 x 178,956,971 cells reach 2^31.
    for (const Row& r :
         {Row{-1, 0, false, 0}, Row{0, 10, false, 0}, Row{2, -1, false, 0}, Row{2147483647, 1, false, 0},
          Row{2, 2147483647, false, 0}, Row{357913941, 0, false, 0}, Row{1, 178956971, false, 0}, Row{0, 0, true, 6},
          Row{2, 3, true, 18}, Row{5, 1, true, 36}, Row{357913940, 0, true, 2147483646}})
    {
        LoudnessTimeline t;
        ASSERT_TRUE(t.initialize(1, 2));
        t.cell(1, LOUDNESS_TYPE_RMS, 0)[0] = -12.0f;
        EXPECT_EQ(t.initialize(r.channels, r.blocks), r.accepted) << r.channels << " x " << r.blocks;
        if (r.accepted)
        {
            EXPECT_EQ(t.getStride(), r.stride) << r.channels;
            EXPECT_EQ(t.getBlockCount(), r.blocks) << r.channels;
            EXPECT_EQ(t.getMeasurementCount(), (std::size_t) r.blocks * (std::size_t) r.stride) << r.channels;
            EXPECT_TRUE(allEmpty(t)) << r.channels;
        }
        else
        {
            // A refusal changes nothing.
            EXPECT_EQ(t.getStride(), 12) << r.channels << " x " << r.blocks;
            EXPECT_EQ(t.getBlockCount(), 2) << r.channels << " x " << r.blocks;
            EXPECT_EQ(t.findCell(1, LOUDNESS_TYPE_RMS, 0)[0], -12.0f) << r.channels << " x " << r.blocks;
        }
    }

    // allocate itself takes zero channels with blocks (linked cells only) but refuses negatives.
    LoudnessTimeline t;
    EXPECT_TRUE(t.allocate(0, 3));
    EXPECT_EQ(t.getMeasurementCount(), 18u);
    EXPECT_FALSE(t.allocate(-1, 0));
    EXPECT_FALSE(t.allocate(1, -1));
}

TEST(LoudnessTimeline, ChannelCountsAndShapeOfAnEmptyTimeline)
{
    LoudnessTimeline t;
    EXPECT_EQ(t.getStride(), 6);
    EXPECT_EQ(t.getBlockCount(), 0);
    EXPECT_EQ(t.getMeasurementCount(), 0u);
    EXPECT_EQ(t.getChannelCount(LOUDNESS_TYPE_MOMENTARY), 0);
    EXPECT_EQ(t.getChannelCount(LOUDNESS_TYPE_MOMENTARY_LINKED), 1);

    ASSERT_TRUE(t.initialize(3, 0));
    for (int type = 0; type <= 13; ++type)
    {
        const int expected = type == 12 ? 0 : PluginParams::isChannelLinked(type) ? 1 : 3;
        EXPECT_EQ(t.getChannelCount(type), expected) << type;
    }
    EXPECT_EQ(t.getChannelCount(-1), 0);
}

TEST(LoudnessTimeline, CellIndexAtTheRowBoundaries)
{
    LoudnessTimeline t;
    ASSERT_TRUE(t.initialize(2, 0));
    struct Row
    {
        int block, type, channel;
        std::int64_t index;
    };
    for (const Row& r :
         {Row{2, LOUDNESS_TYPE_INTEGRATED, 1, 47},        // 2 x 18 + 5 x 2 + 1
          Row{0, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, 17}, // 6 x 2 + 5
          Row{0, LOUDNESS_TYPE_INTEGRATED_LINKED, 7, 17}, // a linked type ignores the channel
          Row{0, LOUDNESS_TYPE_MOMENTARY, 0, 0},
          Row{0, LOUDNESS_TYPE_MOMENTARY_LINKED, 0, 12}, // the first linked cell follows the per-channel ones
          Row{1, LOUDNESS_TYPE_MOMENTARY, 0, 18},        // the next row starts one stride on
          Row{0, LOUDNESS_TYPE_PEAK, 1, 9},
          Row{0, LOUDNESS_TYPE_CURRENT, 1, 1},    // 13 counts as per channel, Momentary kind
          Row{0, LOUDNESS_TYPE_MOMENTARY, 2, -1}, // one past the last channel
          Row{0, LOUDNESS_TYPE_MOMENTARY, -1, -1}, Row{-1, LOUDNESS_TYPE_MOMENTARY, 0, -1},
          Row{0, LOUDNESS_TYPE_AUTO, 0, -1}, Row{0, 14, 0, -1},
          Row{INT_MAX, LOUDNESS_TYPE_PEAK_LINKED, 0, (std::int64_t) INT_MAX * 18 + 16}})
        EXPECT_EQ(t.cellIndex(r.block, r.type, r.channel), r.index) << r.block << "/" << r.type << "/" << r.channel;

    // Every (type, channel) of a row lands in its own cell, and together they fill the row.
    for (int channels : {0, 1, 2, 5})
    {
        ASSERT_TRUE(t.initialize(channels, 0));
        std::set<std::int64_t> seen;
        for (int type = 0; type < 12; ++type)
            for (int c = 0; c < t.getChannelCount(type); ++c)
                seen.insert(t.cellIndex(3, type, c));
        // Linked types of the same kind as a per-channel type share nothing with it.
        EXPECT_EQ((int) seen.size(), t.getStride()) << channels;
        EXPECT_EQ(*seen.begin(), 3 * t.getStride()) << channels;
        EXPECT_EQ(*seen.rbegin(), 4 * t.getStride() - 1) << channels;
    }
}

TEST(LoudnessTimeline, AddressingBeyondTheEndGrowsByWholeRows)
{
    LoudnessTimeline t;
    ASSERT_TRUE(t.initialize(2, 0));
    float* c = t.cell(5, LOUDNESS_TYPE_MOMENTARY, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(t.getBlockCount(), 6);
    EXPECT_EQ(t.getMeasurementCount(), 108u);
    EXPECT_TRUE(allEmpty(t));

    // Reading inside the table does not grow it; a flat index grows to its row.
    t.cell(2, LOUDNESS_TYPE_PEAK, 0);
    EXPECT_EQ(t.getBlockCount(), 6);
    ASSERT_NE(t.cellAt(6 * 18 + 17), nullptr);
    EXPECT_EQ(t.getBlockCount(), 7);
    EXPECT_EQ(t.peakCell(3, 1), t.cell(3, LOUDNESS_TYPE_PEAK, 1));

    // A refused address leaves the table as it was: no cell, no growth, nothing ends.
    for (auto* refused : {t.cell(INT_MAX, LOUDNESS_TYPE_MOMENTARY, 0), t.cell(-1, LOUDNESS_TYPE_MOMENTARY, 0),
                          t.cell(0, LOUDNESS_TYPE_MOMENTARY, 2), t.cell(0, LOUDNESS_TYPE_AUTO, 0), t.cellAt(-1),
                          t.cellAt((std::int64_t) INT_MAX * 4), t.cellAt(std::numeric_limits<std::int64_t>::max())})
        EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(t.getBlockCount(), 7);
    EXPECT_EQ(t.getMeasurementCount(), 126u);
}

TEST(LoudnessTimeline, BoundedCellNeverGrows)
{
    LoudnessTimeline t;
    ASSERT_TRUE(t.initialize(2, 1));
    t.boundedCell(0, LOUDNESS_TYPE_INTEGRATED_LINKED, 0)[0] = -23.0f;
    EXPECT_EQ(t.findCell(0, LOUDNESS_TYPE_INTEGRATED_LINKED, 0)[0], -23.0f);

    try
    {
        t.boundedCell(1, LOUDNESS_TYPE_MOMENTARY, 0);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "vector::_M_range_check: __n (which is 18) >= this->size() (which is 18)");
    }
    EXPECT_THROW(t.boundedCell(0, LOUDNESS_TYPE_MOMENTARY, 2), std::out_of_range);
    EXPECT_EQ(t.getBlockCount(), 1);
    EXPECT_EQ(t.findCell(1, LOUDNESS_TYPE_MOMENTARY, 0), nullptr);
}

TEST(LoudnessTimeline, ResetKeepsRoomForALongMeasurement)
{
    LoudnessTimeline t;
    t.reset(2);
    EXPECT_EQ(t.getBlockCount(), 0);
    EXPECT_EQ(t.getStride(), 18);
    // 50,000 rows of 18 cells fit the reserved 2^20 cells: the first cell never moves.
    const float* first = t.cell(0, LOUDNESS_TYPE_MOMENTARY, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(t.cell(50000, LOUDNESS_TYPE_MOMENTARY, 0), nullptr);
    EXPECT_EQ(t.cell(0, LOUDNESS_TYPE_MOMENTARY, 0), first);

    // A refused size leaves an empty timeline.
    t.reset(-1);
    EXPECT_EQ(t.getBlockCount(), 0);
    EXPECT_EQ(t.getMeasurementCount(), 0u);
    t.reset(357913941);
    EXPECT_EQ(t.getBlockCount(), 0);
    EXPECT_EQ(t.getMeasurementCount(), 0u);
}

TEST(LoudnessTimeline, WritesStoreFiniteValuesAndNoValueForTheRest)
{
    LoudnessTimeline t;
    ASSERT_TRUE(t.initialize(2, 0));
    const float values[4] = {-23.5f, 0.25f, -7.0f, 1.0f};
    t.setValues(1, LOUDNESS_TYPE_SHORT_TERM, 1, values);
    EXPECT_EQ(t.getBlockCount(), 2);
    const float* c = t.findCell(1, LOUDNESS_TYPE_SHORT_TERM, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c[i], values[i]) << i;

    // NaN and infinities become "no value"; a finite value is stored also from a writer that is
    // meant to clear results only.
    const float odd[4] = {notANumber, inf, -inf, -3.0f};
    t.setValues(0, LOUDNESS_TYPE_SHORT_TERM, 0, odd);
    c = t.findCell(0, LOUDNESS_TYPE_SHORT_TERM, 0);
    EXPECT_EQ(c[0], -inf);
    EXPECT_EQ(c[1], -inf);
    EXPECT_EQ(c[2], -inf);
    EXPECT_EQ(c[3], -3.0f);
    t.setValue(1, LOUDNESS_TYPE_SHORT_TERM, 1, odd, 0, false);
    EXPECT_EQ(t.findCell(1, LOUDNESS_TYPE_SHORT_TERM, 1)[0], -inf);
    t.setValue(1, LOUDNESS_TYPE_SHORT_TERM, 1, values, 2, true);
    EXPECT_EQ(t.findCell(1, LOUDNESS_TYPE_SHORT_TERM, 1)[2], -7.0f);

    // Writes that have no cell do nothing: no position, bad field, bad channel, null source.
    t.setValues(-1, LOUDNESS_TYPE_SHORT_TERM, 0, values);
    t.setValue(-1, LOUDNESS_TYPE_SHORT_TERM, 0, values, 0, false);
    t.setValue(0, LOUDNESS_TYPE_SHORT_TERM, 0, values, 4, false);
    t.setValue(0, LOUDNESS_TYPE_SHORT_TERM, 0, values, -1, false);
    t.setValues(0, LOUDNESS_TYPE_SHORT_TERM, 2, values);
    t.setValues(5, LOUDNESS_TYPE_SHORT_TERM, 0, nullptr);
    EXPECT_EQ(t.getBlockCount(), 2);
    EXPECT_EQ(t.findCell(0, LOUDNESS_TYPE_SHORT_TERM, 0)[3], -3.0f);
}

TEST(LoudnessTimeline, ClearFieldTouchesOnlyTheTypesCells)
{
    LoudnessTimeline t;
    ASSERT_TRUE(t.initialize(2, 3));
    const float values[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    for (int b = 0; b < 3; ++b)
        for (int type : {LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_RMS_LINKED, LOUDNESS_TYPE_PEAK})
            for (int c = 0; c < 2; ++c)
                t.setValues(b, type, c, values);

    t.clearField(LOUDNESS_TYPE_RMS, 1);
    t.clearField(LOUDNESS_TYPE_PEAK_LINKED, 2); // a linked cell nobody wrote
    t.clearField(LOUDNESS_TYPE_RMS_LINKED, 3);
    t.clearField(LOUDNESS_TYPE_PEAK, 4); // no such field
    for (int b = 0; b < 3; ++b)
        for (int c = 0; c < 2; ++c)
        {
            const float* rms = t.findCell(b, LOUDNESS_TYPE_RMS, c);
            EXPECT_EQ(rms[0], 1.0f);
            EXPECT_EQ(rms[1], -inf);
            EXPECT_EQ(rms[3], 4.0f);
            const float* peak = t.findCell(b, LOUDNESS_TYPE_PEAK, c);
            EXPECT_EQ(peak[1], 2.0f);
            const float* linked = t.findCell(b, LOUDNESS_TYPE_RMS_LINKED, c);
            EXPECT_EQ(linked[2], 3.0f);
            EXPECT_EQ(linked[3], -inf);
        }

    // A per-channel type with no channels has nothing to clear.
    LoudnessTimeline none;
    ASSERT_TRUE(none.allocate(0, 2));
    none.clearField(LOUDNESS_TYPE_RMS, 0);
    EXPECT_EQ(none.getMeasurementCount(), 12u);
}
