#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

// Where the frame draws what: the pixel arithmetic of the frame's passes as plain functions of
// numbers, so that it can be checked without a context. Target rectangles are in pixels of the
// frame's target; "top-left" and "bottom-left" name the origin (JUCE's and OpenGL's). Pictures
// of the cached layers count their cells from the top left. [render thread; pure]
namespace LoudnessFrameGeometry
{
// ---- Rectangles ----

// The four bands of `outer` around `inner` (which lies inside it): above, below, left and right,
// the side bands only as tall as `inner`. Some may be empty.
template <typename T>
std::array<juce::Rectangle<T>, 4> bandsAround(juce::Rectangle<T> outer, juce::Rectangle<T> inner)
{
    return {
        juce::Rectangle<T>(outer.getX(), outer.getY(), outer.getWidth(), inner.getY() - outer.getY()),
        juce::Rectangle<T>(outer.getX(), inner.getBottom(), outer.getWidth(), outer.getBottom() - inner.getBottom()),
        juce::Rectangle<T>(outer.getX(), inner.getY(), inner.getX() - outer.getX(), inner.getHeight()),
        juce::Rectangle<T>(inner.getRight(), inner.getY(), outer.getRight() - inner.getRight(), inner.getHeight())};
}

// Cuts `cut` out of the rectangles `parts`, which do not overlap: what lay inside it goes to
// `removed`, the rest stays in `parts` as bands. The rectangles still do not overlap.
void cutOut(std::vector<juce::Rectangle<int>>& parts, juce::Rectangle<int> cut,
            std::vector<juce::Rectangle<int>>& removed);

// The largest part of `area` that none of `covered` overlaps: each one that does cuts the area
// down to the largest of what lies above, below, left or right of it (the first of equals).
// Where the display's own messages go when widgets lie over it. [any thread]
juce::Rectangle<int> largestClearOf(juce::Rectangle<int> area,
                                    const std::vector<juce::Rectangle<int>>& covered) noexcept;

// A rectangle given with its origin at the top of a target `height` tall, with its origin at the
// bottom (or back).
juce::Rectangle<float> flipVertically(juce::Rectangle<float> rect, float height) noexcept;

// The pixels whose centres a rectangle holds, with 1/64 pixel to spare for rounding: two
// rectangles that only touch share none, as their quads share no fragment.
juce::Rectangle<int> pixelsWithCentresIn(juce::Rectangle<float> rect) noexcept;

// ---- The panel frame ----

// The part of the view (bottom-left) that the panel shader leaves transparent: more than one
// edge width inside it (2 pixels per 1024 across, per 576 down, plus one), within the target.
juce::Rectangle<float> panelInterior(juce::Rectangle<float> view, int width, int height) noexcept;

// ---- Cached layers ----

// Where a picture of imageWidth x imageHeight logical pixels with its top-left corner at `origin`
// (logical pixels of the target, top-left) lies in a target `height` pixels tall that has sx, sy
// pixels per logical pixel (bottom-left, whole pixels).
juce::Rectangle<int> pictureArea(juce::Point<float> origin, int imageWidth, int imageHeight, float sx, float sy,
                                 int height) noexcept;

// The cells of a picture (its own pixels, top-left) over target pixels (bottom-left), widened to
// whole cells: every cell that any of the pixels touches.
juce::Rectangle<int> pictureCellsOver(juce::Rectangle<int> pixels, juce::Rectangle<int> area, int imageHeight, float sx,
                                      float sy) noexcept;

// Splits a picture's cells into `baked`, the parts clear of every covered cell, and `drawn`, the
// rest; neither list overlaps itself or the other, so every pixel is still drawn once. With
// `boxed` (a picture drawn at its own size, which adds nothing where it is transparent) the drawn
// part becomes, in each covered area, the box around what lies there: a few large quads cost a
// software rasterizer less than hundreds of thin ones (grid lines cut at every crossing).
// `bounds` is the picture's. The lists are cleared first; `scratch` keeps its capacity.
struct SplitScratch
{
    std::vector<juce::Rectangle<int>> parts, pieces, boxes, discarded;
};
void splitCells(const std::vector<juce::Rectangle<int>>& cells, const std::vector<juce::Rectangle<int>>& covered,
                juce::Rectangle<int> bounds, bool boxed, std::vector<juce::Rectangle<int>>& baked,
                std::vector<juce::Rectangle<int>>& drawn, SplitScratch& scratch);

// ---- Raster rows ----

// The raster shader's reach around the trace (halo radius plus anti-aliasing), in pixels of a
// framebuffer of width x height, with the edge-border parameter ("shaderParam3").
float traceReach(int width, int height, float edgeBorder) noexcept;

// How many buckets on each side a fragment must read, at most `most`: a segment between bucket
// centres d and d + 1 buckets from a fragment's own lies at least (d - 0.5) buckets from it along
// the row (a bar edge d buckets), so the reading stops at the first d whose segments stay beyond
// `reach` pixels, with a pixel to spare.
int bucketReach(int most, float bucketSize, float reach) noexcept;

// The strips of a raster row that one draw takes. The shader draws nothing more than its reach
// above the highest top (or bottom) of the buckets within three of a fragment's own, and below the
// lowest top there, less the reach, only fill. A row is drawn as strips of a few buckets: the part
// of each strip inside the fill, and the part the trace can reach, split by whether a bucket's
// bottom line may reach into it; each only as tall as it needs.
enum class RasterStrips
{
    fill,
    traceNearBottoms,
    traceAwayFromBottoms
};
struct RasterRow
{
    juce::Rectangle<float> overscan, inner, outer; // bottom-left; outer empty: inner
    bool rotate = false;                           // buckets along y
    int buckets = 0;
    const float* texels = nullptr; // 4 floats per bucket: top at 1, bottom at 2, its flag at 3
    float reach = 0.0f;            // the shader's reach with a margin
};
// Appends the strips of `which` to `strips`.
void rasterStrips(const RasterRow& row, RasterStrips which, std::vector<juce::Rectangle<float>>& strips);
} // namespace LoudnessFrameGeometry
