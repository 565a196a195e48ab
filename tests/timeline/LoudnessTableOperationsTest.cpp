#include "qel_loudness/params/LoudnessParams.h"
#include "qel_loudness/timeline/LoudnessRangeRows.h"
#include "qel_loudness/timeline/LoudnessTimeline.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace
{
using testsupport::inf;
using testsupport::notANumber;

// A two-channel timeline whose Momentary cell of block b, channel c holds (b, c, 10 b + c, -b).
LoudnessTimeline numbered(int blocks)
{
    LoudnessTimeline t;
    EXPECT_TRUE(t.initialize(2, blocks));
    for (int b = 0; b < blocks; ++b)
        for (int c = 0; c < 2; ++c)
        {
            const float v[4] = {(float) b, (float) c, 10.0f * (float) b + (float) c, -(float) b};
            t.setValues(b, LOUDNESS_TYPE_MOMENTARY, c, v);
        }
    return t;
}
} // namespace

TEST(LoudnessTimelineOperations, CropKeepsARangeOfBlocks)
{
    struct Row
    {
        int first, count;
        std::vector<float> blocks; // float 0 of channel 0 of each kept block; -inf for a fresh cell
    };
    for (const Row& r : {Row{1, 2, {1.0f, 2.0f}}, Row{0, 4, {0.0f, 1.0f, 2.0f, 3.0f}}, Row{3, 3, {3.0f, -inf, -inf}},
                         Row{-1, 2, {-inf, 0.0f}}, Row{10, 1, {-inf}}, Row{2, 0, {}}})
    {
        LoudnessTimeline t = numbered(4);
        ASSERT_TRUE(t.crop(r.first, r.count)) << r.first << "+" << r.count;
        ASSERT_EQ(t.getBlockCount(), r.count) << r.first << "+" << r.count;
        EXPECT_EQ(t.getMeasurementCount(), (std::size_t) r.count * 18u);
        for (int b = 0; b < r.count; ++b)
        {
            EXPECT_EQ(t.findCell(b, LOUDNESS_TYPE_MOMENTARY, 0)[0], r.blocks[(std::size_t) b])
                << r.first << "+" << r.count << " block " << b;
            if (r.blocks[(std::size_t) b] != -inf) // the whole cell moved, channel 1 as well
            {
                EXPECT_EQ(t.findCell(b, LOUDNESS_TYPE_MOMENTARY, 1)[2], 10.0f * r.blocks[(std::size_t) b] + 1.0f);
            }
        }
    }

    LoudnessTimeline t = numbered(4);
    try
    {
        t.crop(0, -1);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::length_error& e)
    {
        EXPECT_STREQ(e.what(), "cannot create std::vector larger than max_size()");
    }
    // Too many cells: refused, nothing changed.
    EXPECT_FALSE(t.crop(0, 2147483647));
    EXPECT_EQ(t.getBlockCount(), 4);
    EXPECT_EQ(t.findCell(3, LOUDNESS_TYPE_MOMENTARY, 1)[2], 31.0f);
}

TEST(LoudnessTimelineOperations, EraseMovesLaterBlocksDown)
{
    struct Row
    {
        int first, count;
        std::vector<float> remaining;
    };
    for (const Row& r : {Row{1, 2, {0.0f, 3.0f}}, Row{0, 1, {1.0f, 2.0f, 3.0f}}, Row{2, 10, {0.0f, 1.0f}},
                         Row{4, 1, {0.0f, 1.0f, 2.0f, 3.0f}}, Row{-1, 2, {0.0f, 1.0f, 2.0f, 3.0f}},
                         Row{1, 0, {0.0f, 1.0f, 2.0f, 3.0f}}, Row{1, -3, {0.0f, 1.0f, 2.0f, 3.0f}}})
    {
        LoudnessTimeline t = numbered(4);
        t.erase(r.first, r.count);
        ASSERT_EQ(t.getBlockCount(), (int) r.remaining.size()) << r.first << "-" << r.count;
        EXPECT_EQ(t.getMeasurementCount(), r.remaining.size() * 18u);
        for (int b = 0; b < t.getBlockCount(); ++b)
            EXPECT_EQ(t.findCell(b, LOUDNESS_TYPE_MOMENTARY, 1)[0], r.remaining[(std::size_t) b])
                << r.first << "-" << r.count;
    }
}

TEST(LoudnessTimelineOperations, ReleaseAndSwap)
{
    LoudnessTimeline a = numbered(3);
    LoudnessTimeline b;
    ASSERT_TRUE(b.initialize(1, 1));
    b.cell(0, LOUDNESS_TYPE_PEAK, 0)[0] = -1.0f;

    a.swap(b);
    EXPECT_EQ(a.getStride(), 12);
    EXPECT_EQ(a.getBlockCount(), 1);
    EXPECT_EQ(a.findCell(0, LOUDNESS_TYPE_PEAK, 0)[0], -1.0f);
    EXPECT_EQ(b.getStride(), 18);
    EXPECT_EQ(b.getBlockCount(), 3);
    EXPECT_EQ(b.findCell(2, LOUDNESS_TYPE_MOMENTARY, 1)[2], 21.0f);

    b.release();
    EXPECT_EQ(b.getBlockCount(), 0);
    EXPECT_EQ(b.getMeasurementCount(), 0u);
    EXPECT_EQ(b.getStride(), 18); // the shape stays for the next measurement
    EXPECT_EQ(b.getChannelCount(LOUDNESS_TYPE_MOMENTARY), 2);
}

TEST(LoudnessTimelineOperations, CellValuesCompareWithFloorsAndTolerance)
{
    struct Row
    {
        int type;
        float a, b;
        bool floors;
        float tolerance;
        bool equal;
    };
    for (const Row& r :
         {Row{LOUDNESS_TYPE_PEAK, -75.0f, -200.0f, true, 0.0f, true}, // both below the -70 peak floor
          Row{LOUDNESS_TYPE_PEAK_LINKED, -75.0f, -200.0f, true, 0.0f, true},
          Row{LOUDNESS_TYPE_PEAK, -75.0f, -200.0f, false, 0.0f, false},
          Row{LOUDNESS_TYPE_TRUE_PEAK, -69.0f, -75.0f, true, 0.0f, false},           // one above the floor
          Row{LOUDNESS_TYPE_MOMENTARY, -165.0f, -170.0f, true, 0.0f, true},          // below -160
          Row{LOUDNESS_TYPE_MOMENTARY, -75.0f, -200.0f, true, 0.0f, false},          // -75 is above -160
          Row{LOUDNESS_TYPE_SHORT_TERM, -inf, -inf, false, 0.0f, true},              // two "no value"s are equal
          Row{LOUDNESS_TYPE_SHORT_TERM, notANumber, -inf, true, 0.0f, true},         // floors turn NaN into no value
          Row{LOUDNESS_TYPE_SHORT_TERM, notANumber, notANumber, false, 1.0f, false}, // NaN never matches
          Row{LOUDNESS_TYPE_SHORT_TERM, -inf, -23.0f, false, 1e30f, false},
          Row{LOUDNESS_TYPE_RMS, -23.0f, -23.05f, false, 0.1f, true},
          Row{LOUDNESS_TYPE_RMS, -23.0f, -23.5f, false, 0.5f, false}, // the tolerance is exclusive
          Row{LOUDNESS_TYPE_RMS, -23.0f, -23.0f, false, 0.0f, true}})
    {
        // The differing value sits in each of the four floats in turn.
        for (int field = 0; field < 4; ++field)
        {
            float a[4] = {-10.0f, -10.0f, -10.0f, -10.0f};
            float b[4] = {-10.0f, -10.0f, -10.0f, -10.0f};
            a[field] = r.a;
            b[field] = r.b;
            EXPECT_EQ(LoudnessTimeline::cellValuesEqual(a, b, r.type, r.floors, r.tolerance), r.equal)
                << "type " << r.type << ": " << r.a << " vs " << r.b << " floors " << r.floors << " field " << field;
        }
    }
}

TEST(LoudnessTimelineOperations, TimelinesCompareTypeByType)
{
    LoudnessTimeline a = numbered(3);
    LoudnessTimeline b = numbered(3);
    EXPECT_TRUE(a.equal(b, LOUDNESS_TYPE_CURRENT, 0.0f, false));

    // Different block counts are never equal, whatever the tolerance.
    LoudnessTimeline longer = numbered(4);
    EXPECT_FALSE(a.equal(longer, LOUDNESS_TYPE_MOMENTARY, 1e30f, true));
    EXPECT_FALSE(a.equal(longer, LOUDNESS_TYPE_PEAK, 1e30f, true)); // even where no cell was written

    // A difference in one type's cell shows in that type and in "all types" only.
    b.cell(2, LOUDNESS_TYPE_INTEGRATED_LINKED, 0)[3] = -14.0f;
    EXPECT_TRUE(a.equal(b, LOUDNESS_TYPE_MOMENTARY, 0.0f, false));
    EXPECT_TRUE(a.equal(b, LOUDNESS_TYPE_INTEGRATED, 0.0f, false));
    EXPECT_FALSE(a.equal(b, LOUDNESS_TYPE_INTEGRATED_LINKED, 0.0f, false));
    EXPECT_FALSE(a.equal(b, LOUDNESS_TYPE_CURRENT, 0.0f, false));
    EXPECT_FALSE(b.equal(a, LOUDNESS_TYPE_CURRENT, 0.0f, false));
    // With floors, -14 in a loudness cell is a value; -170 would not be.
    b.cell(2, LOUDNESS_TYPE_INTEGRATED_LINKED, 0)[3] = -170.0f;
    EXPECT_TRUE(a.equal(b, LOUDNESS_TYPE_CURRENT, 0.0f, true));

    // The last channel of the last block is compared too.
    LoudnessTimeline c = numbered(3);
    c.cell(2, LOUDNESS_TYPE_MOMENTARY, 1)[0] = 2.5f;
    EXPECT_FALSE(a.equal(c, LOUDNESS_TYPE_MOMENTARY, 0.25f, false));
    EXPECT_TRUE(a.equal(c, LOUDNESS_TYPE_MOMENTARY, 0.75f, false));

    // Timelines of different channel counts compare unequal without throwing.
    LoudnessTimeline mono;
    ASSERT_TRUE(mono.initialize(1, 3));
    EXPECT_FALSE(a.equal(mono, LOUDNESS_TYPE_MOMENTARY, 0.0f, true));
    EXPECT_FALSE(mono.equal(a, LOUDNESS_TYPE_MOMENTARY, 0.0f, true));
    EXPECT_TRUE(mono.equal(a, LOUDNESS_TYPE_MOMENTARY_LINKED, 0.0f, true)); // one linked cell each
    // No per-channel rows: nothing to differ.
    LoudnessTimeline none, none2;
    ASSERT_TRUE(none.allocate(0, 2));
    ASSERT_TRUE(none2.allocate(0, 2));
    none2.cell(1, LOUDNESS_TYPE_RMS_LINKED, 0)[0] = -3.0f;
    EXPECT_TRUE(none.equal(none2, LOUDNESS_TYPE_RMS, 0.0f, false));
    EXPECT_FALSE(none.equal(none2, LOUDNESS_TYPE_RMS_LINKED, 0.0f, false));
    EXPECT_FALSE(a.equal(b, LOUDNESS_TYPE_AUTO, 1e30f, true));
}

TEST(LoudnessTimelineOperations, VectorsIdentical)
{
    EXPECT_TRUE(LoudnessTimeline::vectorsIdentical({}, {}));
    EXPECT_TRUE(LoudnessTimeline::vectorsIdentical({1.0f, -inf}, {1.0f, -inf}));
    EXPECT_FALSE(LoudnessTimeline::vectorsIdentical({1.0f}, {1.0f, 2.0f}));
    EXPECT_FALSE(LoudnessTimeline::vectorsIdentical({1.0f, 2.0f}, {1.0f, 2.5f}));
    EXPECT_FALSE(LoudnessTimeline::vectorsIdentical({notANumber}, {notANumber}));
}

TEST(LoudnessRangeRows, FillSetAndQuery)
{
    using namespace LoudnessRangeRows;
    const float lo = LoudnessRangeRows::defaultMinimum;
    const float hi = LoudnessRangeRows::defaultMaximum;

    // Empty vectors and rows outside read as the default range.
    Rows rows;
    EXPECT_EQ(minimum(rows, LOUDNESS_TYPE_MOMENTARY, -1), -160.0f);
    EXPECT_EQ(maximum(rows, LOUDNESS_TYPE_MOMENTARY, -1), 40.0f);
    setMinimum(rows, LOUDNESS_TYPE_MOMENTARY, 0, -30.0f); // no row to set
    EXPECT_TRUE(rows.empty());

    rows.assign(3, LoudnessRangeRows::defaultRow());
    EXPECT_EQ(maximum(rows, LOUDNESS_TYPE_MOMENTARY, 5), 40.0f);
    EXPECT_EQ(minimum(rows, LOUDNESS_TYPE_MOMENTARY, -2), -160.0f);
    EXPECT_EQ(minimum(rows, LOUDNESS_TYPE_AUTO, -1), -160.0f);

    // One row of a per-channel type; all rows of a linked type whatever row is named.
    setMinimum(rows, LOUDNESS_TYPE_SHORT_TERM, 1, -40.0f);
    setMaximum(rows, LOUDNESS_TYPE_SHORT_TERM, 2, -8.0f);
    setMinimum(rows, LOUDNESS_TYPE_SHORT_TERM_LINKED, 1, -35.0f);
    setMaximum(rows, LOUDNESS_TYPE_SHORT_TERM, 3, 0.0f);       // beyond the vector: ignored
    setMinimum(rows, LOUDNESS_TYPE_SHORT_TERM, 0, notANumber); // never stored
    struct Row
    {
        int type, row;
        float min, max;
    };
    for (const Row& r : {Row{LOUDNESS_TYPE_SHORT_TERM, 0, lo, hi}, Row{LOUDNESS_TYPE_SHORT_TERM, 1, -40.0f, hi},
                         Row{LOUDNESS_TYPE_SHORT_TERM, 2, lo, -8.0f}, Row{LOUDNESS_TYPE_SHORT_TERM, -1, lo, hi},
                         Row{LOUDNESS_TYPE_SHORT_TERM_LINKED, 0, -35.0f, hi},
                         Row{LOUDNESS_TYPE_SHORT_TERM_LINKED, 2, -35.0f, hi}, Row{LOUDNESS_TYPE_MOMENTARY, 1, lo, hi}})
    {
        EXPECT_EQ(minimum(rows, r.type, r.row), r.min) << r.type << "/" << r.row;
        EXPECT_EQ(maximum(rows, r.type, r.row), r.max) << r.type << "/" << r.row;
    }

    // Row -1 sets every row; the largest maximum and the smallest minimum come back.
    setMaximum(rows, LOUDNESS_TYPE_PEAK, -1, -1.0f);
    setMaximum(rows, LOUDNESS_TYPE_PEAK, 1, -0.5f);
    EXPECT_EQ(maximum(rows, LOUDNESS_TYPE_PEAK, -1), -0.5f);
    EXPECT_EQ(maximum(rows, LOUDNESS_TYPE_PEAK, 0), -1.0f);

    // Fills: one type, or all twelve with 13; a "no value" bound is skipped by the queries.
    fillMinima(rows, LOUDNESS_TYPE_RMS, -50.0f);
    fillMaxima(rows, LOUDNESS_TYPE_CURRENT, -5.0f);
    for (int type = 0; type < 12; ++type)
        for (int row = -1; row < 3; ++row)
        {
            EXPECT_EQ(maximum(rows, type, row), -5.0f) << type << "/" << row;
            if (type == LOUDNESS_TYPE_RMS)
            {
                EXPECT_EQ(minimum(rows, type, row), -50.0f) << row;
            }
        }
    fillMinima(rows, LOUDNESS_TYPE_RMS, -inf);
    setMinimum(rows, LOUDNESS_TYPE_RMS, 2, -45.0f);
    EXPECT_EQ(minimum(rows, LOUDNESS_TYPE_RMS, -1), -45.0f);
    EXPECT_EQ(minimum(rows, LOUDNESS_TYPE_RMS, 0), -160.0f);
    fillMaxima(rows, 12, 3.0f); // no type
    EXPECT_EQ(maximum(rows, LOUDNESS_TYPE_MOMENTARY, 0), -5.0f);
}
