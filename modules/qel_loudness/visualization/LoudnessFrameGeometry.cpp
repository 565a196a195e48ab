/*
 * Computes which rectangles a frame has to draw, bake or leave out, as plain arithmetic without
 * any OpenGL call. One group cuts integer rectangles apart, so that cells under covered areas are
 * separated from those that can be baked. Another converts between the top-down picture and the
 * bottom-up target, rounding to whole pixels or cells. The last group bounds how far a trace
 * spreads and uses that reach to split a raster row into fill strips and trace strips, so that
 * each kind can be drawn separately.
 */
#include "qel_loudness/visualization/LoudnessFrameGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

void LoudnessFrameGeometry::cutOut(std::vector<juce::Rectangle<int>>& parts, juce::Rectangle<int> cut,
                                   std::vector<juce::Rectangle<int>>& removed)
{
    for (size_t i = 0; i < parts.size();)
    {
        // A copy, because the erase and the appends below would invalidate a reference.
        const auto part = parts[i];
        const auto inside = part.getIntersection(cut);
        if (inside.isEmpty())
        {
            ++i;
            continue;
        }
        removed.push_back(inside);
        // The index stays put, since the next part moves into the freed place. The bands are
        // appended and visited later in the same loop; they have to lie clear of the cut, or they
        // would be cut again.
        parts.erase(parts.begin() + (std::ptrdiff_t) i);
        for (const auto& band : bandsAround(part, inside))
            if (!band.isEmpty())
                parts.push_back(band);
    }
}

// Goes through the covers in order and keeps the largest of the four full-length sides each time.
// For an area of 100 x 50 with a 30 x 10 cover in its top left corner, the side below has 4000
// pixels and the one to the right 3500, so the lower one stays. On a tie the earlier side in the
// list wins. A fully covered area ends up empty, and later covers then leave it alone.
juce::Rectangle<int> LoudnessFrameGeometry::largestClearOf(juce::Rectangle<int> area,
                                                           const std::vector<juce::Rectangle<int>>& covered) noexcept
{
    for (const auto& cover : covered)
    {
        const auto inside = area.getIntersection(cover);
        if (inside.isEmpty())
            continue;
        const std::array<juce::Rectangle<int>, 4> sides{area.withBottom(inside.getY()),
                                                        area.withTop(inside.getBottom()), area.withRight(inside.getX()),
                                                        area.withLeft(inside.getRight())};
        const auto size = [](juce::Rectangle<int> r) { return (juce::int64) r.getWidth() * r.getHeight(); };
        area = sides[0];
        for (const auto& side : sides)
            if (size(side) > size(area))
                area = side;
    }
    return area;
}

// The rectangle's bottom becomes its new start: at height 600, y = 100 with a height of 50 becomes
// y = 450. Applying it twice gives back the original.
juce::Rectangle<float> LoudnessFrameGeometry::flipVertically(juce::Rectangle<float> rect, float height) noexcept
{
    return {rect.getX(), height - rect.getBottom(), rect.getWidth(), rect.getHeight()};
}

juce::Rectangle<int> LoudnessFrameGeometry::pixelsWithCentresIn(juce::Rectangle<float> r) noexcept
{
    // Pixel i has its centre at i + 0.5. The spare lets a centre on the edge, or up to 1/64
    // outside it, count despite rounding: a span from 10.5 to 20 gives pixels 10 to 19, with 20 as
    // the exclusive end.
    constexpr float spare = 1.0f / 64.0f;
    const int x = (int) std::ceil(r.getX() - 0.5f - spare), y = (int) std::ceil(r.getY() - 0.5f - spare);
    const int right = (int) std::floor(r.getRight() - 0.5f + spare) + 1;
    const int bottom = (int) std::floor(r.getBottom() - 0.5f + spare) + 1;
    return juce::Rectangle<int>::leftTopRightBottom(x, y, right, bottom);
}

juce::Rectangle<float> LoudnessFrameGeometry::panelInterior(juce::Rectangle<float> view, int width, int height) noexcept
{
    const float w = (float) width, h = (float) height;
    // The inset has a part that scales with the target and one fixed pixel: at 2048 x 1152 it is 5
    // pixels on each side.
    const float ex = 2.0f * w / 1024.0f + 1.0f, ey = 2.0f * h / 576.0f + 1.0f;
    return view.reduced(ex, ey).getIntersection({0.0f, 0.0f, w, h});
}

juce::Rectangle<int> LoudnessFrameGeometry::pictureArea(juce::Point<float> origin, int imageWidth, int imageHeight,
                                                        float sx, float sy, int height) noexcept
{
    // Size and top are rounded separately before the flip. An image of 100 x 50 at (10, 20),
    // scaled by 2 into a target 600 high, covers 200 x 100 pixels at x = 20, y = 600 - 40 - 100 =
    // 460.
    const int areaWidth = juce::roundToInt((float) imageWidth * sx);
    const int areaHeight = juce::roundToInt((float) imageHeight * sy);
    const int areaTop = juce::roundToInt(origin.y * sy);
    return {juce::roundToInt(origin.x * sx), height - areaTop - areaHeight, areaWidth, areaHeight};
}

juce::Rectangle<int> LoudnessFrameGeometry::pictureCellsOver(juce::Rectangle<int> pixels, juce::Rectangle<int> area,
                                                             int imageHeight, float sx, float sy) noexcept
{
    // Picture rows run top-down, target rows bottom-up.
    const auto x = [&](int px) { return ((float) px - (float) area.getX()) / sx; };
    // Because of the flip, the bottom of the pixel rectangle gives the first picture row. With an
    // area at y = 460, scale 2 and 50 picture rows, pixels 470 to 481 map to 39.5 and 45. Rounding
    // outwards gives rows 39 to 45, so partly touched cells are included. The result is not
    // clipped to the picture, and both scales must be non-zero.
    const auto y = [&](int py) { return (float) imageHeight - ((float) py - (float) area.getY()) / sy; };
    return juce::Rectangle<int>::leftTopRightBottom(
        (int) std::floor(x(pixels.getX())), (int) std::floor(y(pixels.getBottom())),
        (int) std::ceil(x(pixels.getRight())), (int) std::ceil(y(pixels.getY())));
}

void LoudnessFrameGeometry::splitCells(const std::vector<juce::Rectangle<int>>& cells,
                                       const std::vector<juce::Rectangle<int>>& covered, juce::Rectangle<int> bounds,
                                       bool boxed, std::vector<juce::Rectangle<int>>& baked,
                                       std::vector<juce::Rectangle<int>>& drawn, SplitScratch& scratch)
{
    auto& [parts, pieces, boxes, discarded] = scratch;
    baked.clear();
    drawn.clear();
    for (const auto& cell : cells)
    {
        parts.assign(1, cell);
        // Each cover cuts only what the earlier ones left, so a spot under two overlapping covers
        // enters the drawn list once.
        for (const auto& c : covered)
            cutOut(parts, c, drawn);
        baked.insert(baked.end(), parts.begin(), parts.end());
    }
    if (!boxed)
        return;
    // The covered areas made disjoint first, then the box around what is drawn in each.
    pieces.clear();
    for (const auto& c : covered)
    {
        parts.assign(1, c.getIntersection(bounds));
        // Removing the earlier pieces keeps overlapping covers from producing overlapping boxes,
        // which would draw the same pixels twice.
        for (const auto& piece : pieces)
            cutOut(parts, piece, discarded);
        pieces.insert(pieces.end(), parts.begin(), parts.end());
    }
    boxes.clear();
    for (const auto& piece : pieces)
    {
        // The box may span gaps between cells, but it stays within its covered piece and so never
        // overlaps a baked part.
        juce::Rectangle<int> box;
        for (const auto& cell : drawn)
        {
            const auto inside = cell.getIntersection(piece);
            if (!inside.isEmpty())
                box = box.isEmpty() ? inside : box.getUnion(inside);
        }
        if (!box.isEmpty())
            boxes.push_back(box);
    }
    drawn.swap(boxes);
}

float LoudnessFrameGeometry::traceReach(int width, int height, float edgeBorder) noexcept
{
    const float minScale = std::min((float) width / 1024.0f, (float) height / 576.0f);
    // The smaller of the two scales decides, and t does not fall below 1, so the reach stays at
    // least 2.7 pixels. At 2048 x 1152 with an edge border of 1, t is 2 and the border 30, which
    // gives 37.5 + 1.4 = 38.9.
    const float t = std::max(1.0f, minScale);
    const float border = edgeBorder * 15.0f * minScale;
    return std::max(2.0f * t, 1.25f * border) + 0.7f * t;
}

int LoudnessFrameGeometry::bucketReach(int most, float bucketSize, float reach) noexcept
{
    int buckets = most;
    // Drops a bucket while the remaining ones, less half a bucket, still span the reach plus one
    // pixel. With size 4, reach 9 and at most 8, it stops at 3, since 2.5 * 4 = 10 still suffices
    // and 1.5 * 4 = 6 would not. Very narrow buckets leave the count at the given maximum.
    while (buckets > 1 && ((float) buckets - 1.5f) * bucketSize >= reach + 1.0f)
        --buckets;
    return buckets;
}

// Works in two axes: main runs along the buckets and cross along the values, and rotate swaps them
// only when reading the row and writing a strip. Texel values are fractions of the cross extent.
// The caller asks for one kind of strip per call, and results are appended to the list without
// clearing it.
void LoudnessFrameGeometry::rasterStrips(const RasterRow& row, RasterStrips which,
                                         std::vector<juce::Rectangle<float>>& strips)
{
    const bool fillOnly = which == RasterStrips::fill;
    const auto& r = row.overscan;
    const bool rotate = row.rotate;
    const float mainOrigin = rotate ? r.getY() : r.getX();
    const float mainExtent = rotate ? r.getHeight() : r.getWidth();
    const float crossOrigin = rotate ? r.getX() : r.getY();
    const float crossExtent = rotate ? r.getWidth() : r.getHeight();
    const auto addStrip = [&](float mainStart, float mainEnd, float crossStart, float crossEnd) {
        // Limits the strip to the quad, so callers may pass ends that the reach has pushed
        // outside. Strips left without any area are dropped here.
        crossStart = juce::jlimit(crossOrigin, crossOrigin + crossExtent, crossStart);
        crossEnd = juce::jlimit(crossOrigin, crossOrigin + crossExtent, crossEnd);
        if (mainEnd <= mainStart || crossEnd <= crossStart)
            return;
        strips.push_back(
            rotate ? juce::Rectangle<float>(crossStart, mainStart, crossEnd - crossStart, mainEnd - mainStart)
                   : juce::Rectangle<float>(mainStart, crossStart, mainEnd - mainStart, crossEnd - crossStart));
    };

    // A split edge across the value axis (stacked channels) runs along every strip: one quad.
    const auto& inner = row.inner;
    // An empty outer rectangle means no split: inner is then compared with itself and every split
    // test is false.
    const auto outer = row.outer.isEmpty() ? inner : row.outer;
    const bool crossSplit = rotate
                                ? (inner.getX() > outer.getX() + 0.5f || inner.getRight() < outer.getRight() - 0.5f)
                                : (inner.getY() > outer.getY() + 0.5f || inner.getBottom() < outer.getBottom() - 0.5f);
    if (crossSplit || row.buckets < 1 || mainExtent <= 0.0f)
    {
        // The whole quad is handed out under this one kind, so going through all the kinds still
        // draws it once. The early return also keeps the division by the bucket count below from
        // meeting zero.
        if (which == RasterStrips::traceNearBottoms)
            strips.push_back(r);
        return;
    }
    const bool splitAtStart = rotate ? inner.getY() > outer.getY() + 0.5f : inner.getX() > outer.getX() + 0.5f;
    const bool splitAtEnd = rotate ? inner.getBottom() < outer.getBottom() - 0.5f
                                   : inner.getRight() < outer.getRight() - 0.5f;

    const int buckets = row.buckets;
    const float reach = row.reach;
    const float size = mainExtent / (float) buckets;
    constexpr int stripBuckets = 8;
    constexpr float none = -1.0e29f;
    for (int first = 0; first < buckets; first += stripBuckets)
    {
        const int end = std::min(buckets, first + stripBuckets);
        float high = -std::numeric_limits<float>::infinity();
        float lowTop = std::numeric_limits<float>::infinity();
        float lowBottom = std::numeric_limits<float>::infinity();
        float highBottom = -std::numeric_limits<float>::infinity();
        bool fillable = true; // every bucket around has a top and no bottom inside the quad
        // Looks three buckets beyond each side, because lines from neighbouring buckets can lean
        // into the strip. Of 20 buckets, the strip from 8 up to 16 reads buckets 5 to 18.
        for (int b = std::max(0, first - 3); b < std::min(buckets, end + 3); ++b)
        {
            const float* texel = row.texels + 4 * b;
            const bool hasTop = texel[1] > none;
            const bool hasBottom = texel[3] > 0.0f && texel[2] > none;
            if (hasTop)
            {
                high = std::max(high, texel[1]);
                lowTop = std::min(lowTop, texel[1]);
            }
            if (hasBottom)
            {
                high = std::max(high, texel[2]);
                lowBottom = std::min(lowBottom, texel[2]);
                highBottom = std::max(highBottom, texel[2]);
            }
            fillable = fillable && hasTop && !(hasBottom && texel[2] > -0.5f);
        }
        const float mainStart = mainOrigin + size * (float) first;
        // The last strip ends exactly on the quad's edge rather than on a rounded multiple of the
        // bucket size.
        const float mainEnd = end == buckets ? mainOrigin + mainExtent : mainOrigin + size * (float) end;
        const bool fullHeight = (first == 0 && splitAtStart) || (end == buckets && splitAtEnd);
        // With an origin of 0, an extent of 200, a lowest top of 0.5, a highest of 0.75 and a
        // reach of 10, the fill covers 0 to 90 and the trace 90 to 160. A strip that cannot be
        // filled starts its trace at the origin and adds no fill.
        const float fillEnd = fillable && !fullHeight ? crossOrigin + lowTop * crossExtent - reach : crossOrigin;
        if (fillOnly)
        {
            addStrip(mainStart, mainEnd, crossOrigin, fillEnd);
        }
        else
        {
            const float traceStart = std::max(crossOrigin, fillEnd);
            // A split end needs the full height because its edge runs across all values. Without
            // any line in the window the end equals the start and addStrip() drops the strip.
            const float traceEnd = fullHeight    ? crossOrigin + crossExtent
                                   : high > none ? crossOrigin + high * crossExtent + reach
                                                 : crossOrigin;
            // A bottom line can reach the strip when the bottoms around it span into the strip
            // widened by the reach (the test the shader itself makes per fragment).
            const bool bottomsNear = crossOrigin + lowBottom * crossExtent <= traceEnd + reach
                                     && crossOrigin + highBottom * crossExtent >= traceStart - reach;
            // A strip's trace goes out either with the bottom lines or without them, never both.
            // With no bottoms around, the infinities make the test false.
            if (bottomsNear == (which == RasterStrips::traceNearBottoms))
                addStrip(mainStart, mainEnd, traceStart, traceEnd);
        }
    }
}
