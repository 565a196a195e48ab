/*
 * Checks the layout arithmetic of the loudness view as plain calls, numbers in and numbers out,
 * without opening a window. Most cases sit in tables whose last text says what the row shows. Two
 * coordinate systems meet here: raster rectangles are in framebuffer pixels with y counted from
 * the bottom, axis strips are in component units with y counted from the top. widenByChannelLevels
 * and layoutAxisStrips change arguments passed by reference, so each of their cases starts from
 * its own copy.
 */
#include "qel_loudness/visualization/LoudnessPanelGeometry.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Rect = juce::Rectangle<float>;
using LoudnessPanelGeometry::AxisStrip;
using LoudnessPanelGeometry::AxisStripSettings;
using LoudnessPanelGeometry::ChannelRange;

using testsupport::inf;
using testsupport::notANumber;
} // namespace

// A ChannelRange is half open: {3, 4} is channel 3 alone and {0, 6} covers channels 0 to 5. In
// mode 1 the index is clamped into the channels, so 9 of 2 becomes 1 and gives {1, 2}. Without
// channels there is no index to clamp to, and the result has to be the empty {0, 0}.
TEST(LoudnessPanelGeometry, ChannelRangeFollowsTheChannelMode)
{
    const struct
    {
        // Overrides the mode: with this set, even mode 1 with index 3 gives all six channels.
        bool all;
        int mode, index, count;
        ChannelRange expected;
        const char* what;
    } rows[] = {
        {false, 0, 3, 6, {0, 6}, "channel-linked shows every channel"},
        {false, 1, 3, 6, {3, 4}, "channel-select shows the selected one"},
        {false, 1, 9, 2, {1, 2}, "a selection beyond the channels takes the last"},
        {false, 1, -4, 2, {0, 1}, "a negative selection takes the first"},
        {false, 2, 1, 6, {0, 1}, "any other mode shows the first"},
        {true, 1, 3, 6, {0, 6}, "all channels asked for"},
        {false, 0, 0, 0, {0, 0}, "no channels"},
        {false, 1, 0, 0, {0, 0}, "no channels to select from"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(LoudnessPanelGeometry::channelRange(row.all, row.mode, row.index, row.count), row.expected)
            << row.what;
}

// Slices divide one side of the area and keep the other. Slice 2 of 3 side by side is 300 / 3 =
// 100 wide and starts at 100 + 2 x 100 = 300; slice 1 of 2 stacked is 120 / 2 = 60 high and starts
// at 50 + 60 = 110. An index outside 0 .. count - 1, or a count of 0, has to give the default
// empty rectangle.
TEST(LoudnessPanelGeometry, SlicePanelRectCutsEqualSlicesAndNothingOutside)
{
    const Rect area{100.0f, 50.0f, 300.0f, 120.0f};
    const struct
    {
        int index, count;
        bool stacked;
        Rect expected;
    } rows[] = {
        {0, 3, false, {100.0f, 50.0f, 100.0f, 120.0f}},
        {2, 3, false, {300.0f, 50.0f, 100.0f, 120.0f}},
        {1, 2, true, {100.0f, 110.0f, 300.0f, 60.0f}},
        {0, 1, true, area},
        {3, 3, false, {}},
        {-1, 3, true, {}},
        {0, 0, false, {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(LoudnessPanelGeometry::slicePanelRect(area, row.index, row.count, row.stacked), row.expected)
            << row.index << " of " << row.count << (row.stacked ? " stacked" : " side by side");
}

TEST(LoudnessPanelGeometry, FramebufferRectanglesScaleToTheComponentAndFlip)
{
    // A framebuffer twice the component's size; the rectangle sits 100 pixels above the bottom.
    const Rect fb{1024.0f, 100.0f, 1024.0f, 1052.0f};
    const juce::Point<float> component{1024.0f, 576.0f};
    const juce::Point<int> framebuffer{2048, 1152};
    // Both axes scale by 1024 / 2048 = 576 / 1152 = 0.5, so without the flip y is just 100 x 0.5 =
    // 50.
    EXPECT_EQ(LoudnessPanelGeometry::framebufferToComponentRect(fb, component, framebuffer, false),
              Rect(512.0f, 50.0f, 512.0f, 526.0f));
    // The flip measures y from the other edge: the rectangle ends at 100 + 1052 = 1152, the
    // framebuffer's full height, so its top lands at 576 - 1152 x 0.5 = 0. The size is the same
    // either way.
    EXPECT_EQ(LoudnessPanelGeometry::framebufferToComponentRect(fb, component, framebuffer, true),
              Rect(512.0f, 0.0f, 512.0f, 526.0f))
        << "its top edge is the component's top";
    // The framebuffer's width divides in the scale, so a width of 0 has to give an empty result
    // even though the height is valid.
    EXPECT_TRUE(LoudnessPanelGeometry::framebufferToComponentRect(fb, component, {0, 1152}, true).isEmpty())
        << "no framebuffer yet";
}

// A call may move low down and high up but must not narrow them: a running range of -80 .. 10
// survives bins that span -60 .. 0.
TEST(LoudnessPanelGeometry, ChannelLevelsWidenTheRunningRange)
{
    // Divided by the scale of 10 the values are 0.001 .. 1 (-60 dB .. 0 dB in 20 dB steps), shuffled.
    const std::vector<float> bins{0.1f, 10.0f, 0.01f, 1.0f};
    std::vector<float> scratch;
    const struct
    {
        std::vector<float> bins;
        // pLow and pHigh pick ranks among the sorted levels, 0 and 1 being the minimum and
        // maximum. For 0.4 and 0.45 over four bins, 1.2 and 1.35 both round to rank 1, which would
        // leave a range without width, so the upper rank becomes 2 and the range is -40 .. -20 dB.
        // low and high are the running range before the call; inf and -inf form an empty one whose
        // ends both give way to the first levels.
        float scale, pLow, pHigh, low, high;
        float expectedLow, expectedHigh;
        const char* what;
    } rows[] = {
        {bins, 10.0f, 0.0f, 1.0f, inf, -inf, -60.0f, 0.0f, "minimum and maximum, divided by the scale"},
        {bins, 0.5f, 0.0f, 1.0f, inf, -inf, -40.0f, 20.0f, "a scale below 1 counts as 1"},
        {bins, 10.0f, 0.0f, 1.0f, -80.0f, 10.0f, -80.0f, 10.0f, "a wider running range stays"},
        {bins, 10.0f, 0.4f, 0.6f, inf, -inf, -40.0f, -20.0f, "ranks round (0.4 x 3) = 1 and round (0.6 x 3) = 2"},
        {bins, 10.0f, 0.4f, 0.45f, inf, -inf, -40.0f, -20.0f, "coinciding ranks: the upper moves up"},
        {bins, 10.0f, 0.95f, 1.0f, inf, -inf, -20.0f, 0.0f, "coinciding at the top: the lower moves down"},
        {{0.1f, notANumber, 10.0f, inf, 0.01f, -inf},
         10.0f,
         0.0f,
         1.0f,
         inf,
         -inf,
         -60.0f,
         0.0f,
         "non-finite bins ignored"},
        {{notANumber, notANumber}, 1.0f, 0.0f, 1.0f, 5.0f, 6.0f, 5.0f, 6.0f, "nothing to widen by"},
        {{}, 1.0f, 0.0f, 1.0f, 5.0f, 6.0f, 5.0f, 6.0f, "an empty spectrum"},
        {{0.0f, 1.0f}, 1.0f, 0.0f, 1.0f, inf, -inf, -inf, 0.0f, "silence is -inf"},
    };
    for (const auto& row : rows)
    {
        float low = row.low, high = row.high;
        // All rows share scratch, so what one call leaves in it must not affect the next, which
        // may have fewer bins or none.
        LoudnessPanelGeometry::widenByChannelLevels(row.bins.data(), (int) row.bins.size(), row.scale, row.pLow,
                                                    row.pHigh, low, high, scratch);
        // Equal infinities differ by NaN, which a tolerance cannot judge, so infinite ends are
        // compared exactly.
        const auto expectNear = [&](float got, float want) {
            if (std::isinf(want))
                EXPECT_EQ(got, want) << row.what;
            else
                EXPECT_NEAR(got, want, 1.0e-4f) << row.what;
        };
        expectNear(low, row.expectedLow);
        expectNear(high, row.expectedHigh);
    }
}

TEST(LoudnessPanelGeometry, AxisStripsTakeTheirRoomFromTheRaster)
{
    // Component 1024 x 576 over a framebuffer twice as large; labels 40 wide, rows 10 high
    // (the bottom strip is 20 high), so the raster loses 80 framebuffer pixels at the right and
    // 40 at the bottom for the labels.
    const Rect full{0.0f, 0.0f, 2048.0f, 1152.0f};
    const auto settings = [](int kind, bool perPanel, int orientation, bool labels, bool milk = false) {
        AxisStripSettings s;
        s.kind = kind;
        s.milkMode = milk;
        s.rangePerPanel = perPanel;
        s.orientation = orientation;
        s.showAxisOrLines[0] = s.showAxisOrLines[1] = true;
        s.showAxis[0] = s.showAxis[1] = labels;
        s.labelWidth = 40.0f;
        s.rowHeight = 10.0f;
        s.componentSize = {1024.0f, 576.0f};
        s.framebufferSize = {2048, 1152};
        return s;
    };
    // Where both strips exist, their labels keep out of the shared corner: the bottom ones stop at
    // 1024 - 40 = 984 and the right ones at 576 - 20 = 556, while each line rectangle runs the
    // full side. The first rectangle is the panel less the other strip's room.
    const AxisStrip bottomPerPanel{
        {0.0f, 0.0f, 984.0f, 576.0f}, {0.0f, 556.0f, 1024.0f, 20.0f}, {0.0f, 556.0f, 984.0f, 20.0f}, true, false, 0};
    const AxisStrip rightPerPanel{
        {0.0f, 0.0f, 1024.0f, 556.0f}, {984.0f, 0.0f, 40.0f, 576.0f}, {984.0f, 0.0f, 40.0f, 556.0f}, false, true, 0};
    const struct
    {
        AxisStripSettings settings;
        // In framebuffer pixels, unlike the strips. Room for the bottom labels raises y by 20 x 2
        // = 40 and cuts the height to 1112; room at the right leaves x alone and cuts the width to
        // 1968.
        Rect expectedRect;
        // With rangePerPanel off the strips are split: the panel gives the bottom one and the
        // whole view (kind 1) the right one. Orientation 1 keeps the rectangles and swaps only the
        // level flags.
        std::vector<AxisStrip> expected;
        const char* what;
    } rows[] = {
        {settings(0, true, 0, true),
         {0.0f, 40.0f, 1968.0f, 1112.0f},
         {bottomPerPanel, rightPerPanel},
         "a panel with its own range: both strips"},
        {settings(0, false, 0, true),
         {0.0f, 40.0f, 2048.0f, 1112.0f},
         {{{0.0f, 0.0f, 1024.0f, 576.0f},
           {0.0f, 556.0f, 1024.0f, 20.0f},
           {0.0f, 556.0f, 1024.0f, 20.0f},
           true,
           false,
           0}},
         "a panel under the whole view's range: the bottom strip only"},
        {settings(1, false, 0, true),
         {0.0f, 0.0f, 1968.0f, 1152.0f},
         {{{0.0f, 0.0f, 1024.0f, 556.0f},
           {984.0f, 0.0f, 40.0f, 576.0f},
           {984.0f, 0.0f, 40.0f, 556.0f},
           false,
           true,
           1}},
         "the whole view: the right strip only"},
        {settings(1, true, 0, true), full, {}, "the whole view while panels have their own ranges: none"},
        {settings(0, true, 1, true),
         {0.0f, 40.0f, 1968.0f, 1112.0f},
         {{bottomPerPanel.area, bottomPerPanel.lineRect, bottomPerPanel.labelRect, true, true, 0},
          {rightPerPanel.area, rightPerPanel.lineRect, rightPerPanel.labelRect, false, false, 0}},
         "rotated: the bottom strip carries the levels"},
        {settings(0, true, 0, false),
         full,
         {{{0.0f, 0.0f, 1024.0f, 576.0f},
           {0.0f, 556.0f, 1024.0f, 20.0f},
           {0.0f, 556.0f, 1024.0f, 20.0f},
           true,
           false,
           0},
          {{0.0f, 0.0f, 1024.0f, 576.0f},
           {984.0f, 0.0f, 40.0f, 576.0f},
           {984.0f, 0.0f, 40.0f, 576.0f},
           false,
           true,
           0}},
         "lines without labels take no room"},
        {settings(0, true, 0, true, true), full, {}, "milk mode has no axes"},
    };
    for (const auto& row : rows)
    {
        // Both input and output: the call takes the label room out of it, so each row needs the
        // full rectangle again.
        auto rect = full;
        std::vector<AxisStrip> strips;
        LoudnessPanelGeometry::layoutAxisStrips(rect, row.settings, strips);
        EXPECT_EQ(rect, row.expectedRect) << row.what;
        // Ends the test on a different count, because the loop below indexes the expected strips
        // by those that came back.
        ASSERT_EQ(strips.size(), row.expected.size()) << row.what;
        for (size_t i = 0; i < strips.size(); ++i)
        {
            const auto& got = strips[i];
            const auto& want = row.expected[i];
            EXPECT_EQ(got.area, want.area) << row.what << ", strip " << i;
            EXPECT_EQ(got.lineRect, want.lineRect) << row.what << ", strip " << i;
            EXPECT_EQ(got.labelRect, want.labelRect) << row.what << ", strip " << i;
            EXPECT_EQ(got.horizontal, want.horizontal) << row.what << ", strip " << i;
            EXPECT_EQ(got.level, want.level) << row.what << ", strip " << i;
            EXPECT_EQ(got.panel, want.panel) << row.what << ", strip " << i;
        }
    }
}

TEST(LoudnessPanelGeometry, AxisStripsOfAPanelInTheUpperPartOfTheView)
{
    // A panel whose framebuffer rectangle starts 100 pixels above the bottom: its strips sit at
    // the panel's own bottom in component coordinates, and the raster loses room at its bottom.
    AxisStripSettings s;
    s.kind = 2;
    s.rangePerPanel = true;
    // Entry 1 is the bottom strip. Entry 0 is left alone, and no right strip is expected.
    s.showAxisOrLines[1] = true;
    s.showAxis[1] = true;
    s.rowHeight = 10.0f;
    s.componentSize = {512.0f, 288.0f};
    s.framebufferSize = {1024, 576};
    Rect rect{512.0f, 100.0f, 512.0f, 476.0f};
    std::vector<AxisStrip> strips;
    LoudnessPanelGeometry::layoutAxisStrips(rect, s, strips);
    ASSERT_EQ(strips.size(), 1u);
    // The scale is 0.5, so x = 512 x 0.5 = 256. The panel's bottom lies 100 x 0.5 = 50 above the
    // component's, at 288 - 50 = 238, and the strip of two rows starts 20 higher, at 218.
    EXPECT_EQ(strips[0].lineRect, Rect(256.0f, 218.0f, 256.0f, 20.0f));
    // The strip reports the kind it was laid out for.
    EXPECT_EQ(strips[0].panel, 2);
    // The strip's 20 units are 40 framebuffer pixels: y rises from 100 to 140 and the height falls
    // from 476 to 436, so the top edge stays at 576.
    EXPECT_EQ(rect, Rect(512.0f, 140.0f, 512.0f, 436.0f));
}
