/*
 * Checks the frame's geometry functions with tables of small inputs and hand-worked results, with
 * no renderer involved. Rows carry a text that is printed when they fail, so a broken case names
 * itself. The tests on lists of cells go beyond comparing results: they count pixels through
 * coverage and area, which shows whether cutting and splitting lose a pixel or hold one twice. The
 * later tests check the sizes a trace needs on screen and the strips a raster row is drawn in,
 * where expected numbers follow from a 160 x 100 row.
 */
#include "qel_loudness/visualization/LoudnessFrameGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

namespace
{
namespace G = LoudnessFrameGeometry;
using Cell = juce::Rectangle<int>;
using Rect = juce::Rectangle<float>;
using Cells = std::vector<Cell>;

// Every pixel of a list of cells, counted once per cell that holds it.
std::vector<int> coverage(const Cells& cells, Cell bounds)
{
    // One counter per pixel of the bounds, row by row from its top left. Pixels outside the bounds
    // are skipped, so a cell that sticks out is not noticed here; a comparison of areas sees its
    // full size.
    std::vector<int> counts((size_t) (bounds.getWidth() * bounds.getHeight()), 0);
    for (const auto& cell : cells)
        for (int y = cell.getY(); y < cell.getBottom(); ++y)
            for (int x = cell.getX(); x < cell.getRight(); ++x)
                if (bounds.contains(x, y))
                    ++counts[(size_t) ((y - bounds.getY()) * bounds.getWidth() + x - bounds.getX())];
    return counts;
}

// Adds up the cells' full sizes without looking for overlaps: a pixel held by two cells counts
// twice, and nothing is clipped. That makes it a check on coverage, which does clip.
int area(const Cells& cells)
{
    return std::accumulate(cells.begin(), cells.end(), 0,
                           [](int sum, const Cell& c) { return sum + c.getWidth() * c.getHeight(); });
}

// A large negative but finite level that marks a bucket without a value. It is compared with a
// plain greater-than below, so a bottom equal to it counts as absent.
constexpr float noValue = -1.0e30f;
} // namespace

TEST(LoudnessFrameGeometry, CutOutKeepsEveryPixelOnceOnOneSide)
{
    const struct
    {
        Cells parts;
        Cell cut;
        // Pixels the cut takes from the parts, not the size of the cut. In the two-part row the
        // cut spans x 5 to 15 but the parts end at 10, so it takes 5 x 2 pixels from each part:
        // 20, not 40.
        int removedArea;
        const char* why;
    } rows[] = {
        {{{0, 0, 10, 10}}, {3, 3, 4, 4}, 16, "a hole in the middle leaves four bands"},
        {{{0, 0, 10, 10}}, {20, 20, 5, 5}, 0, "a cut elsewhere changes nothing"},
        {{{0, 0, 10, 10}}, {-5, -5, 30, 30}, 100, "a cut over everything removes everything"},
        {{{0, 0, 10, 4}, {0, 4, 10, 6}}, {5, 2, 10, 4}, 20, "a cut across two parts takes from both"},
        {{{0, 0, 10, 10}}, {0, 0, 10, 1}, 10, "a cut along one edge leaves one band"},
    };
    for (const auto& row : rows)
    {
        // A copy, because cutOut changes its list in place and row.parts is still needed as the
        // reference for the coverage.
        auto parts = row.parts;
        Cells removed;
        G::cutOut(parts, row.cut, removed);
        EXPECT_EQ(area(removed), row.removedArea) << row.why;
        // Larger than the 10 x 10 parts, so pixels added by mistake to their right or below them
        // show up as a difference.
        Cell bounds(0, 0, 16, 16);
        auto all = parts;
        all.insert(all.end(), removed.begin(), removed.end());
        EXPECT_EQ(coverage(all, bounds), coverage(row.parts, bounds)) << row.why << ": every pixel once";
        for (const auto& part : parts)
            EXPECT_FALSE(part.intersects(row.cut)) << row.why << ": nothing of the cut stays";
    }
}

// The display's own message goes where no widget lies over the view: the button row along its
// top, a file row along its bottom, a column at one side.
TEST(LoudnessFrameGeometry, LargestClearOfKeepsTheBiggestFreePart)
{
    // Spans y 30 to 430, so a widget ending at 30 or starting at 430 only touches it and must take
    // nothing away.
    const Cell view{0, 30, 1000, 400};
    const struct
    {
        const char* name;
        Cells covered;
        // The largest full-width or full-height rest beside the widgets. For the widget in the
        // middle the candidates are 70000 pixels above, 160000 left, 200000 right and 230000
        // below, so the part below wins. When all is covered the result keeps the view's position
        // and width with height 0; such an empty rectangle still passes the contains and
        // intersects checks.
        Cell clear;
    } rows[] = {
        {"nothing over it", {}, view},
        {"a widget beside it", {{0, 0, 1000, 30}, {0, 430, 1000, 30}}, view},
        {"a row along the top", {{600, 30, 400, 22}}, {0, 52, 1000, 378}},
        {"rows along the top and the bottom", {{600, 30, 400, 22}, {100, 405, 600, 22}}, {0, 52, 1000, 353}},
        {"a column at the right", {{980, 0, 20, 500}}, {0, 30, 980, 400}},
        {"a widget in the middle: the larger side", {{400, 100, 100, 100}}, {0, 200, 1000, 230}},
        {"all of it covered", {{0, 0, 1000, 500}}, {0, 30, 1000, 0}},
    };
    for (const auto& row : rows)
    {
        const auto clear = G::largestClearOf(view, row.covered);
        EXPECT_EQ(clear, row.clear) << row.name;
        EXPECT_TRUE(view.contains(clear)) << row.name;
        for (const auto& c : row.covered)
            EXPECT_FALSE(clear.intersects(c)) << row.name;
    }
}

TEST(LoudnessFrameGeometry, PixelsWithCentresInARectangle)
{
    const struct
    {
        Rect rect;
        Cell pixels;
        const char* why;
    } rows[] = {
        {{10.0f, 20.0f, 5.0f, 3.0f}, {10, 20, 5, 3}, "whole pixels"},
        {{10.4f, 20.0f, 5.0f, 3.0f}, {10, 20, 5, 3}, "an edge short of a centre keeps the pixel"},
        {{10.6f, 20.0f, 5.0f, 3.0f}, {11, 20, 5, 3}, "an edge past a centre leaves it"},
        {{10.0f, 20.0f, 0.4f, 3.0f}, {10, 20, 0, 3}, "too thin for any centre"},
        {{10.5f + 1.0f / 128.0f, 20.0f, 1.0f, 1.0f}, {10, 20, 2, 1}, "an edge a rounding error past a centre keeps it"},
        {{10.5f + 1.0f / 32.0f, 20.0f, 1.0f, 1.0f}, {11, 20, 1, 1}, "an edge further past leaves it"},
        {{-2.0f, -2.0f, 4.0f, 4.0f}, {-2, -2, 4, 4}, "off the target's edge as it is"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(G::pixelsWithCentresIn(row.rect), row.pixels) << row.why;
    // Two rectangles that only touch share no pixel.
    const auto left = G::pixelsWithCentresIn({0.0f, 0.0f, 10.3f, 4.0f});
    // Starts exactly where the left one ends. The centre 9.5 lies left of 10.3 and 10.5 right of
    // it, so pixel 9 is the last on the left and 10 the first on the right: no overlap and no gap.
    const auto right = G::pixelsWithCentresIn({10.3f, 0.0f, 5.0f, 4.0f});
    EXPECT_FALSE(left.intersects(right));
    EXPECT_EQ(left.getRight(), right.getX());
}

// The edge width comes off all four sides and grows with the target, though not in proportion: 3
// pixels become 5 at twice the size. A 400-pixel view is left with 400 - 2 * 3 = 394. The view
// starting at -10 has its interior from -7 to 387, which is then cut to start at 0.
TEST(LoudnessFrameGeometry, PanelInteriorLeavesTheEdgeWidthInsideTheView)
{
    const struct
    {
        Rect view;
        int width, height;
        Rect interior;
        const char* why;
    } rows[] = {
        {{100.0f, 50.0f, 400.0f, 300.0f}, 1024, 576, {103.0f, 53.0f, 394.0f, 294.0f}, "3 pixels at 1024 x 576"},
        {{100.0f, 50.0f, 400.0f, 300.0f}, 2048, 1152, {105.0f, 55.0f, 390.0f, 290.0f}, "5 pixels at twice the size"},
        {{-10.0f, 0.0f, 400.0f, 300.0f}, 1024, 576, {0.0f, 3.0f, 387.0f, 294.0f}, "cut to the target"},
        {{100.0f, 50.0f, 4.0f, 300.0f}, 1024, 576, {}, "too narrow for an interior"},
    };
    for (const auto& row : rows)
    {
        const auto interior = G::panelInterior(row.view, row.width, row.height);
        // Only emptiness is required of a view too narrow for its two edges; where the empty
        // rectangle lies is left open.
        if (row.interior.isEmpty())
            EXPECT_TRUE(interior.isEmpty()) << row.why;
        else
            EXPECT_EQ(interior, row.interior) << row.why;
    }
}

// The vertical axis flips between the origin and the area: y is height - (origin y + image height)
// * sy. With a height of 576 that is 576 - (20 + 50) = 506, and with sy 1.2 and a height of 720 it
// is 720 - 84 = 636.
TEST(LoudnessFrameGeometry, PictureAreaAndTheCellsOverTargetPixels)
{
    const struct
    {
        juce::Point<float> origin;
        int imageWidth, imageHeight;
        float sx, sy;
        int height;
        Cell area;
        const char* why;
    } rows[] = {
        {{0.0f, 0.0f}, 1024, 576, 1.0f, 1.0f, 576, {0, 0, 1024, 576}, "the whole target"},
        {{10.0f, 20.0f}, 100, 50, 1.0f, 1.0f, 576, {10, 506, 100, 50}, "rows counted from the bottom"},
        {{10.0f, 20.0f}, 100, 50, 2.0f, 2.0f, 1152, {20, 1012, 200, 100}, "twice the scale"},
        {{10.0f, 20.0f}, 100, 50, 1.5f, 1.2f, 720, {15, 636, 150, 60}, "other scales on each axis"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(G::pictureArea(row.origin, row.imageWidth, row.imageHeight, row.sx, row.sy, row.height), row.area)
            << row.why;

    const Cell area{10, 506, 100, 50}; // a 100 x 50 picture at (10, 20) of a 576-pixel target
    // The way back, from target pixels to picture cells, flips the rows again. Pixels 546 to 551
    // lie 40 to 45 into the area, so they are cells 5 to 10 of the 50 rows. At scale 2 the last
    // row covers 5.5 cells across and cells 7.5 to 10 in height; rounding outwards gives 6 columns
    // and rows 7 to 10.
    const struct
    {
        Cell pixels;
        float scale;
        Cell cells;
        const char* why;
    } cells[] = {
        {{10, 506, 100, 50}, 1.0f, {0, 0, 100, 50}, "the whole picture"},
        {{20, 546, 10, 5}, 1.0f, {10, 5, 10, 5}, "the picture's rows run top-down"},
        {{20, 1092, 11, 5}, 2.0f, {0, 7, 6, 3}, "a half-cell edge widens to the whole cell"},
    };
    for (const auto& row : cells)
    {
        // At scale 2 the same picture fills the area found in the "twice the scale" row above, so
        // the two tables must change together.
        const auto a = row.scale == 1.0f ? area : Cell(20, 1012, 200, 100);
        EXPECT_EQ(G::pictureCellsOver(row.pixels, a, 50, row.scale, row.scale), row.cells) << row.why;
    }
}

TEST(LoudnessFrameGeometry, SplitCellsBakesWhatNothingCoversAndDrawsTheRestOnce)
{
    const Cell bounds{0, 0, 40, 20};
    const struct
    {
        Cells cells, covered;
        bool boxed;
        // The baked area counts pixels, the drawn count counts rectangles. The grid lines hold 3 *
        // 40 + 2 * 3 = 126 pixels, of which 3 * 10 + 6 = 36 are covered, leaving 90 to bake. The
        // overlapping areas span x 2 to 18 together, so 40 - 16 = 24 pixels stay baked.
        int bakedArea, drawnCount;
        const char* why;
    } rows[] = {
        {{{0, 0, 40, 2}, {0, 10, 40, 2}}, {}, false, 160, 0, "nothing covered: all baked"},
        {{{0, 0, 40, 2}}, {{10, 0, 10, 20}}, false, 60, 1, "a label strip cut by a covered column"},
        {{{0, 0, 40, 20}}, {{0, 0, 40, 20}}, false, 0, 1, "everything covered: all drawn"},
        // Grid lines crossing a covered area: each piece a thin quad, or one box when boxed.
        {{{0, 2, 40, 1}, {0, 6, 40, 1}, {0, 10, 40, 1}, {5, 3, 1, 3}, {5, 7, 1, 3}},
         {{2, 1, 10, 12}},
         false,
         90,
         5,
         "unboxed: one quad per piece"},
        {{{0, 2, 40, 1}, {0, 6, 40, 1}, {0, 10, 40, 1}, {5, 3, 1, 3}, {5, 7, 1, 3}},
         {{2, 1, 10, 12}},
         true,
         90,
         1,
         "boxed: one box in the covered area"},
        {{{0, 2, 40, 1}},
         {{2, 0, 10, 20}, {8, 0, 10, 20}},
         true,
         24,
         2,
         "overlapping covered areas made disjoint: a box in each, nothing twice"},
        {{{0, 2, 40, 1}}, {{2, 0, 4, 20}, {30, 0, 4, 20}}, true, 32, 2, "two covered areas: a box each"},
    };
    // Shared by all rows on purpose of the check: what one split leaves in it must not reach the
    // next result.
    G::SplitScratch scratch;
    for (const auto& row : rows)
    {
        Cells baked{{1, 1, 1, 1}}, drawn{{2, 2, 2, 2}}; // left from an earlier picture
        G::splitCells(row.cells, row.covered, bounds, row.boxed, baked, drawn, scratch);
        EXPECT_EQ(area(baked), row.bakedArea) << row.why;
        EXPECT_EQ((int) drawn.size(), row.drawnCount) << row.why;
        const auto wanted = coverage(row.cells, bounds);
        const auto bakedCoverage = coverage(baked, bounds), drawnCoverage = coverage(drawn, bounds);
        // A box also spans the gaps between its lines, so drawn may hold pixels that no cell asked
        // for. Those need only stay at one or below; pixels of the cells must reach exactly one.
        for (size_t i = 0; i < wanted.size(); ++i)
        {
            // Every pixel of the picture's cells is baked or drawn, never both, and never twice.
            ASSERT_LE(bakedCoverage[i] + drawnCoverage[i], 1) << row.why << " at " << i;
            if (wanted[i] > 0)
            {
                ASSERT_EQ(bakedCoverage[i] + drawnCoverage[i], 1) << row.why << " at " << i;
            }
            // What is baked lies outside every covered area.
            if (bakedCoverage[i] > 0)
            {
                // The index turns back into x and y with the bounds' width of 40, which works
                // without an offset because the bounds start at (0, 0).
                for (const auto& c : row.covered)
                    ASSERT_FALSE(c.contains((int) i % 40, (int) i / 40)) << row.why;
            }
        }
    }
}

TEST(LoudnessFrameGeometry, TraceReachAndTheBucketsAFragmentReads)
{
    const struct
    {
        int width, height;
        float edgeBorder, reach;
        const char* why;
    } reaches[] = {
        {1024, 576, 0.0f, 2.7f, "no edge border: the anti-aliasing"},
        {1024, 576, 0.2f, 4.45f, "the default edge border"},
        {2048, 1152, 0.2f, 8.9f, "twice the size, twice the reach"},
        {512, 288, 0.2f, 2.7f, "smaller than 1024 x 576 keeps one pixel"},
        {1024, 1152, 0.2f, 4.45f, "the narrower axis scales"},
    };
    // Compared with a tolerance because the reach is computed in floats from the target's size.
    for (const auto& row : reaches)
        EXPECT_NEAR(G::traceReach(row.width, row.height, row.edgeBorder), row.reach, 1.0e-4f) << row.why;

    // How many neighbouring buckets on a side can still touch a pixel, limited to the given
    // maximum. With buckets 0.5 wide a reach of 4.45 spans almost nine of them, yet a maximum of 1
    // gives 1.
    const struct
    {
        int most;
        float bucketSize, reach;
        int buckets;
        const char* why;
    } buckets[] = {
        {3, 1.0f, 4.45f, 3, "narrow buckets: all three"},
        {3, 4.0f, 4.45f, 2, "a segment two buckets away is beyond the reach"},
        {3, 20.0f, 4.45f, 1, "wide buckets: the neighbour only"},
        {3, 3.7f, 4.45f, 2, "just beyond, with the pixel to spare"},
        {1, 0.5f, 4.45f, 1, "never more than asked"},
    };
    for (const auto& row : buckets)
        EXPECT_EQ(G::bucketReach(row.most, row.bucketSize, row.reach), row.buckets) << row.why;
}

TEST(LoudnessFrameGeometry, RasterStripsHoldTheFillAndTheTraceAndNothingAbove)
{
    // 16 buckets over a 160 x 100 row at (0, 0); tops at 0.5 (50 pixels) unless a row says.
    constexpr int buckets = 16;
    // Four floats per bucket: the top in slot 1, the bottom in slot 2 and in slot 3 a 1 when there
    // is a bottom. Slot 0 stays 0.
    const auto texels = [](float top, float bottom) {
        std::vector<float> t(4 * buckets, 0.0f);
        for (int b = 0; b < buckets; ++b)
        {
            t[(size_t) (4 * b + 1)] = top;
            t[(size_t) (4 * b + 2)] = bottom;
            t[(size_t) (4 * b + 3)] = bottom > noValue ? 1.0f : 0.0f;
        }
        return t;
    };
    const auto row = [](const std::vector<float>& t, Rect inner) {
        G::RasterRow r;
        r.overscan = {0.0f, 0.0f, 160.0f, 100.0f};
        r.inner = inner;
        r.buckets = buckets;
        // Only the address is stored, so the vector must outlive the row; a temporary passed here
        // would leave it dangling.
        r.texels = t.data();
        r.reach = 5.0f;
        return r;
    };
    const Rect whole{0.0f, 0.0f, 160.0f, 100.0f};
    // Named locals rather than temporaries, since the rows below point into them.
    const auto flat = texels(0.5f, noValue), empty = texels(noValue, noValue), bottoms = texels(0.5f, 0.2f);
    const struct
    {
        G::RasterRow row;
        G::RasterStrips which;
        // Each strip spans 8 of the 16 buckets, 80 pixels. The top lies at 0.5 * 100 = 50 and the
        // reach is 5, so the fill alone goes up to 45 and the trace takes 45 to 55. A bottom at 20
        // lies inside that fill, so one strip from 0 to 55 replaces both.
        std::vector<Rect> strips;
        const char* why;
    } rows[] = {
        {row(flat, whole),
         G::RasterStrips::fill,
         {{0, 0, 80, 45}, {80, 0, 80, 45}},
         "fill up to the reach below the top"},
        {row(flat, whole),
         G::RasterStrips::traceAwayFromBottoms,
         {{0, 45, 80, 10}, {80, 45, 80, 10}},
         "the trace: the reach on either side of the top"},
        {row(flat, whole), G::RasterStrips::traceNearBottoms, {}, "no bottoms: none near them"},
        {row(empty, whole), G::RasterStrips::fill, {}, "no tops: nothing to fill"},
        {row(empty, whole), G::RasterStrips::traceAwayFromBottoms, {}, "no tops: no trace"},
        {row(bottoms, whole), G::RasterStrips::fill, {}, "a bottom line inside the quad: no fill-only strip"},
        {row(bottoms, whole),
         G::RasterStrips::traceNearBottoms,
         {{0, 0, 80, 55}, {80, 0, 80, 55}},
         "the bottom lines within the trace's strip: drawn from the edge up"},
        {row(bottoms, whole), G::RasterStrips::traceAwayFromBottoms, {}, "no strip away from them"},
        {row(flat, {0.0f, 0.0f, 160.0f, 50.0f}),
         G::RasterStrips::traceNearBottoms,
         {whole},
         "a stacked channel's split edge: the whole quad once"},
        {row(flat, {20.0f, 0.0f, 140.0f, 100.0f}),
         G::RasterStrips::traceAwayFromBottoms,
         {{0, 0, 80, 100}, {80, 45, 80, 10}},
         "a split at the start draws its strip whole"},
    };
    for (const auto& r : rows)
    {
        auto withOuter = r.row;
        // Only rows with a split get an outer rectangle; the others keep the default of RasterRow.
        if (withOuter.inner != whole)
            withOuter.outer = whole;
        std::vector<Rect> strips;
        G::rasterStrips(withOuter, r.which, strips);
        EXPECT_EQ(strips, r.strips) << r.why;
    }
    // Rotated, the same strips with the axes swapped.
    auto rotated = row(flat, {0.0f, 0.0f, 100.0f, 160.0f});
    // The helper sets a 160 x 100 overscan, so it is replaced to match the inner rectangle;
    // otherwise the row would look split.
    rotated.overscan = {0.0f, 0.0f, 100.0f, 160.0f};
    rotated.rotate = true;
    std::vector<Rect> strips;
    G::rasterStrips(rotated, G::RasterStrips::fill, strips);
    // Buckets now run along y and levels along x: strips 80 tall and 50 - 5 = 45 wide.
    EXPECT_EQ(strips, (std::vector<Rect>{{0, 0, 45, 80}, {0, 80, 45, 80}}));
}
