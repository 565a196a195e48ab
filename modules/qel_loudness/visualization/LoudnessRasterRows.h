#pragma once

#include "qel_common/fft/PluginFrequencyScale.h"
#include "qel_loudness/visualization/LoudnessHover.h"
#include "qel_loudness/visualization/LoudnessSpectrumAccess.h"

#include <array>
#include <vector>

// The spectral raster's data, as plain functions of numbers: which panels the layout shows, the
// level of each bucket of a row, and the texels the raster shaders read. [render thread; pure]
namespace LoudnessRasterRows
{
// One panel of the view: its own measurement type and the types it draws, covered one first.
struct Panel
{
    int type = 0;               // 0 source, 2 target, 3 output
    std::array<int, 2> kinds{}; // drawn in this order
    int kindCount = 0;
};

struct Layout
{
    std::array<Panel, 3> panels{};
    int count = 0;
};

// The panels of the layout modes (int "layoutSourceMode", "layoutTargetMode", "layoutOutputMode":
// 0 None, 1 Auto, 2 only, 3 and 4 over another type). Auto shows the source alone and hides the
// target and output. Panels sit side by side in source, target, output order.
Layout layoutPanels(int sourceMode, int targetMode, int outputMode) noexcept;

// The levels (dB) of bucketCount buckets spread evenly over the scaled frequency range: a bucket
// takes the largest of its bins, each bin being the mean over the channels [first, end) of
// bins / scale; -inf for a bucket without a bin or below -160 dB. levels is resized.
// Which spectrum of a type a row shows: the live one, its peak hold (finite values only, no
// divisor; channels without a full copy are skipped) or the stored snapshot.
enum class RowSource
{
    live,
    peakHold,
    snapshot
};
void bucketLevels(const LoudnessSpectrumCopies& copies, int type, int firstChannel, int endChannel,
                  PluginFrequencyRange range, int scaleType, float sampleRate, int bucketCount,
                  std::vector<float>& levels, RowSource source = RowSource::live);

// The raster texels (4 floats per bucket) of levels over the display range [low, high], padded
// by 10 % on both sides: (0, v, -1, 1) for a bucket at v above the padded low end (v as a fraction
// of the range), (0, 0, 0, 1) for an empty bucket beside a filled one (the trace touches the
// base instead of breaking), (0, -inf, -inf, 1) otherwise. texels is resized.
void rowTexels(const std::vector<float>& levels, float low, float high, std::vector<float>& texels);

// The number of buckets of a row along a main length of pixels at a bucket size in pixels (float
// "bucketSize"; below 1 counts as 1): ceil (length / size), kept within 1 .. maxBuckets (the
// framebuffer's width, the length of one row of the raster buffer).
int bucketCount(float mainLength, float bucketSize, int maxBuckets) noexcept;

// The frequency span [low, high) and centre (Hz) of bucket b of count over the scaled range.
struct BucketSpan
{
    float low = 0.0f, high = 0.0f, centre = 0.0f;
};
BucketSpan bucketSpan(PluginFrequencyRange range, int scaleType, int bucket, int count) noexcept;

// The bucket of a row under the pointer, or -1. panel: the row's rectangle (framebuffer pixels,
// origin at the bottom left); vertical: buckets run along x and bars rise from the panel's bottom
// (else buckets run along y and bars grow from its left edge). A bucket counts only where its bar
// (its level over the padded display range [low, high]) is at least a pixel long; the crosshair
// then pins to the bar's tip. pointer: framebuffer pixels from the top.
int hoverBucket(const std::vector<float>& levels, float low, float high, juce::Rectangle<float> panel, bool vertical,
                juce::Point<float> pointer, float framebufferHeight, LoudnessHover::Crosshair& crosshair) noexcept;

// A transfer-function row over a panel (framebuffer pixels, origin at the bottom left): output
// level over input level, one bar per bucket. The buckets run along the panel's width whatever
// the orientation; bucket i stands for the input level at its left edge on the display range
// [low, high] padded by 10 % on both sides. The bucket count is that of bucketCount () over the
// width. An empty or non-finite range leaves span and step 0 (every bar at the base).
struct TransferRow
{
    int bucketCount = 1;
    float bucketWidth = 0.0f; // pixels
    float low = 0.0f;         // the padded range's low end (dB)
    float span = 0.0f;        // its width (dB)
    float step = 0.0f;        // dB per bucket
    float inputAt(int bucket) const noexcept { return low + (float) bucket * step; }
    // The height of an output level as a fraction of the panel's (outside 0..1 beyond the range).
    float valueOf(float outputDb) const noexcept { return span > 0.0f ? (outputDb - low) / span : 0.0f; }
};
TransferRow transferRow(float panelWidth, float bucketSize, int maxBuckets, float low, float high) noexcept;

// The bar of bucket i whose output lies at value v, as the hover test sees it: from the bucket's
// left edge, at least one pixel wide, from the panel's base to v (below the base for v < 0), at
// least one pixel tall, so that a flat curve can still be pointed at.
juce::Rectangle<float> transferHoverRect(const TransferRow& row, juce::Rectangle<float> panel, int bucket,
                                         float v) noexcept;

// The quad the row is drawn on: the panel, reaching 1.5 buckets beyond its right edge.
juce::Rectangle<float> transferOverscan(const TransferRow& row, juce::Rectangle<float> panel) noexcept;

// The texels (bucket index, v, 0, 1) of the outputs (dB, one per bucket) and, with hover set, the
// hover test of each bucket whose output is finite: the bucket under the pointer (framebuffer
// pixels from the top; its x within the bar, the pointer inside the panel) is returned and the
// crosshair pinned to its bar's top; -1 when none. Bars of neighbours overlap only where a bucket
// is narrower than a pixel; the first one under the pointer answers. texels is resized.
int transferTexels(const TransferRow& row, const std::vector<float>& outputs, juce::Rectangle<float> panel, bool hover,
                   juce::Point<float> pointer, float framebufferHeight, std::vector<float>& texels,
                   LoudnessHover::Crosshair& crosshair);
} // namespace LoudnessRasterRows
