/*
 * Turns copied spectra and transfer-function outputs into bars: how many buckets a row has, what
 * level each holds, and the texels that describe them. For a spectrum, bucketCount sizes the row,
 * bucketLevels fills it with dB values, and rowTexels and hoverBucket both read those levels. For
 * a transfer function, transferRow fixes the scale that transferTexels and transferHoverRect
 * share. Drawing and hover pad the display range alike by a tenth on both sides, so a change to
 * the padding must be made in rowTexels, hoverBucket and transferRow together. No state is kept
 * between calls.
 */
#include "qel_loudness/visualization/LoudnessRasterRows.h"

#include "qel_common/params/PluginParamChoiceValues.h"
#include "qel_loudness/meter/LevelConversions.h"
#include "qel_loudness/snapshots/LoudnessSnapshots.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
}

LoudnessRasterRows::Layout LoudnessRasterRows::layoutPanels(int sourceMode, int targetMode, int outputMode) noexcept
{
    // "Auto" reads as "only" for the source and as "None" for the two others.
    using namespace LayoutModes;
    const int source = sourceMode == automatic ? alone : sourceMode;
    const int target = targetMode == automatic ? none : targetMode;
    const int output = outputMode == automatic ? none : outputMode;
    Layout layout;
    // A panel's own type goes last in kinds, so it is drawn over the other one. With the source in
    // mode overFirstOther, its panel gets kinds {target, source}; a shown mode that is neither
    // that nor alone picks the second other type.
    const auto add = [&](int type, int mode, int firstOther, int secondOther) {
        if (!showsPanel(mode))
            return;
        auto& panel = layout.panels[(size_t) layout.count++];
        panel.type = type;
        if (mode == alone)
        {
            panel.kinds = {type, 0};
            panel.kindCount = 1;
        }
        else
        {
            panel.kinds = {mode == overFirstOther ? firstOther : secondOther, type};
            panel.kindCount = 2;
        }
    };
    add(MEASUREMENT_TYPE_SOURCE, source, MEASUREMENT_TYPE_TARGET, MEASUREMENT_TYPE_OUTPUT);
    add(MEASUREMENT_TYPE_TARGET, target, MEASUREMENT_TYPE_SOURCE, MEASUREMENT_TYPE_OUTPUT);
    add(MEASUREMENT_TYPE_OUTPUT, output, MEASUREMENT_TYPE_SOURCE, MEASUREMENT_TYPE_TARGET);
    return layout;
}

int LoudnessRasterRows::bucketCount(float mainLength, float bucketSize, int maxBuckets) noexcept
{
    // Below one pixel a bucket counts as one; more buckets than the framebuffer is wide would write
    // past the row of the raster buffer (a rotated panel in a tall window is longer than that).
    const float size = bucketSize >= 1.0f ? bucketSize : 1.0f;
    // The cap keeps the later cast to int in range. 1000 pixels at size 3 give ceil (333.3) = 334
    // buckets; a zero, negative or NaN length gives 1.
    const float length = mainLength > 0.0f ? std::min(mainLength, 1.0e9f) : 0.0f;
    return std::clamp(static_cast<int>(std::ceil(length / size)), 1, std::max(1, maxBuckets));
}

void LoudnessRasterRows::bucketLevels(const LoudnessSpectrumCopies& copies, int type, int firstChannel, int endChannel,
                                      PluginFrequencyRange range, int scaleType, float sampleRate, int buckets,
                                      std::vector<float>& levels, RowSource source)
{
    // Filling with -inf first means that the early return and skipped buckets below read as empty.
    levels.assign((size_t) std::max(0, buckets), minusInfinity);
    const int binCount = copies.binCount;
    if (binCount < 1 || buckets < 1 || type < 0 || type >= (int) copies.types.size())
        return;
    const bool peakHold = source == RowSource::peakHold;
    const auto& channels = source == RowSource::snapshot ? copies.snapshots[(size_t) type]
                                                         : copies.types[(size_t) type];
    endChannel = std::min(endChannel, (int) channels.size());
    // A real transform of n samples has n / 2 + 1 bins, so 2049 bins mean a size of 4096.
    const int fftSize = 2 * (binCount - 1);

    for (int b = 0; b < buckets; ++b)
    {
        // Neighbouring buckets compute their shared edge from the same expression, which leaves no
        // gap between them.
        const float low = positionToFrequency(range, scaleType, (float) b / (float) buckets);
        const float high = positionToFrequency(range, scaleType, (float) (b + 1) / (float) buckets);
        const int first = (int) std::floor(binFromFrequency(fftSize, binCount, sampleRate, low));
        const int last = std::min(binCount - 1,
                                  (int) std::floor(binFromFrequency(fftSize, binCount, sampleRate, high)));
        float best = -1.0f;
        bool counted = false;
        for (int bin = first; bin <= last; ++bin)
        {
            // Bin k covers the span from its own frequency to that of bin k + 1. A bucket reaching
            // exactly from bin 4 to bin 6 has last = 6, but bin 6 overlaps it by nothing and is
            // skipped. Where buckets are narrower than a bin, several take the same bin's value.
            const float overlap = std::min(frequencyFromBin(fftSize, sampleRate, (float) (bin + 1)), high)
                                  - std::max(frequencyFromBin(fftSize, sampleRate, (float) bin), low);
            if (!(overlap > 0.0f))
                continue;
            float sum = 0.0f;
            int used = 0;
            for (int c = firstChannel; c < endChannel; ++c)
            {
                const auto& channel = channels[(size_t) c];
                if (peakHold)
                {
                    if ((int) channel.peak.size() < binCount || !std::isfinite(channel.peak[(size_t) bin]))
                        continue;
                    sum += channel.peak[(size_t) bin];
                    ++used;
                    continue;
                }
                // Skips channels whose copy is short, and a zero, negative or NaN divisor.
                if ((int) channel.bins.size() < binCount || !(channel.scale > 0.0f))
                    continue;
                sum += channel.bins[(size_t) bin] / channel.scale;
                ++used;
            }
            if (used == 0)
                continue;
            counted = true;
            // The mean is over the channels that took part: 0.2 and 0.4 beside a skipped third
            // channel give 0.3, not 0.2.
            best = std::max(best, sum / (float) used);
        }
        if (!counted)
            continue;
        const float level = linearToLevel(false, std::max(best, 0.0f));
        levels[(size_t) b] = level < -160.0f ? minusInfinity : level;
    }
}

void LoudnessRasterRows::rowTexels(const std::vector<float>& levels, float low, float high, std::vector<float>& texels)
{
    const size_t n = levels.size();
    texels.assign(n * 4, 0.0f);
    // For a range of -60 to 0 dB the pad is 6, so low becomes -66 and the span 72; a level of -30
    // then lies at 36 / 72 = 0.5. An empty or reversed range gives norm 0, which puts every bucket
    // at 0.
    const float pad = 0.1f * (high - low);
    low -= pad;
    const float span = std::max(high + pad, low) - low;
    const float norm = span > 0.0f && std::isfinite(span) ? 1.0f / span : 0.0f;
    const auto valueAt = [&](size_t b) {
        // A level of -inf is lifted to the low end and yields 0; NaN and +inf fail the finite test
        // and yield 0 too. Levels above the padded range are not capped and exceed 1.
        const float d = std::max(levels[b], low) - low;
        return std::isfinite(d) ? d * norm : 0.0f;
    };
    for (size_t b = 0; b < n; ++b)
    {
        float* texel = texels.data() + 4 * b;
        const float v = valueAt(b);
        texel[3] = 1.0f;
        if (v > 0.0f)
        {
            texel[1] = v;
            // The base lies at 0, so a bottom of -1 puts the bar's lower end well below it.
            texel[2] = -1.0f;
        }
        else if ((b > 0 && valueAt(b - 1) > 0.0f) || (b + 1 < n && valueAt(b + 1) > 0.0f))
        {
            texel[1] = 0.0f;
            texel[2] = 0.0f;
        }
        else
        {
            texel[1] = minusInfinity;
            texel[2] = minusInfinity;
        }
    }
}

LoudnessRasterRows::BucketSpan LoudnessRasterRows::bucketSpan(PluginFrequencyRange range, int scaleType, int bucket,
                                                              int count) noexcept
{
    if (count < 1)
        return {};
    const auto at = [&](float position) { return positionToFrequency(range, scaleType, position); };
    // The centre is the midpoint in scaled position, not in Hz: bucket 2 of 10 takes the
    // frequencies at 0.2, 0.3 and 0.25.
    return {at((float) bucket / (float) count), at((float) (bucket + 1) / (float) count),
            at(((float) bucket + 0.5f) / (float) count)};
}

int LoudnessRasterRows::hoverBucket(const std::vector<float>& levels, float low, float high,
                                    juce::Rectangle<float> panel, bool vertical, juce::Point<float> pointer,
                                    float framebufferHeight, LoudnessHover::Crosshair& crosshair) noexcept
{
    const int count = (int) levels.size();
    if (count < 1 || !LoudnessHover::isFinite(pointer))
        return -1;
    // The same padding as in rowTexels, so that the tested bar matches the drawn one. In a
    // vertical panel 360 pixels high, -60 to 0 dB gives 5 pixels per dB, and a level of -30 a bar
    // of 180 pixels.
    const float pad = 0.1f * (high - low);
    low -= pad;
    const float span = std::max(high + pad, low) - low;
    const float valueExtent = vertical ? panel.getHeight() : panel.getWidth();
    const float pixelsPerDb = span > 0.0f && std::isfinite(span) ? valueExtent / span : 0.0f;
    const float mainStart = vertical ? panel.getX() : panel.getY();
    const float bucketWidth = (vertical ? panel.getWidth() : panel.getHeight()) / (float) count;
    for (int b = 0; b < count; ++b)
    {
        const float d = std::max(levels[(size_t) b], low) - low;
        const float g = std::isfinite(d) ? std::min(d * pixelsPerDb, valueExtent) : 0.0f;
        // Written as a negation so that NaN is skipped along with bars shorter than a pixel.
        if (!(g >= 1.0f))
            continue;
        const float start = mainStart + (float) b * bucketWidth;
        const auto bar = vertical ? juce::Rectangle<float>(start, panel.getY(), bucketWidth, g)
                                  : juce::Rectangle<float>(panel.getX(), start, g, bucketWidth);
        if (LoudnessHover::testItem(pointer, bar, {}, panel, vertical ? 3 : 2, framebufferHeight, crosshair))
            return b;
    }
    return -1;
}

LoudnessRasterRows::TransferRow LoudnessRasterRows::transferRow(float panelWidth, float bucketSize, int maxBuckets,
                                                                float low, float high) noexcept
{
    TransferRow row;
    row.bucketCount = bucketCount(panelWidth, bucketSize, maxBuckets);
    // Dividing by the rounded-up count makes the buckets fill the panel exactly: 1000 pixels in
    // 334 buckets are about 2.99 pixels each, not 3.
    row.bucketWidth = std::max(0.0f, panelWidth) / (float) row.bucketCount;
    const float pad = 0.1f * (high - low);
    const float paddedLow = low - pad;
    const float span = std::max(high + pad, paddedLow) - paddedLow;
    if (std::isfinite(paddedLow) && std::isfinite(span) && span > 0.0f)
    {
        row.low = paddedLow;
        row.span = span;
        // A 300 pixel panel at bucket size 4 has 75 buckets; with -60 to 0 dB padded to a span of
        // 72, the step is 0.96 dB, and bucket 10 stands for -66 + 9.6 = -56.4 dB.
        row.step = span / (float) row.bucketCount;
    }
    else
        row.low = std::isfinite(paddedLow) ? paddedLow : 0.0f;
    return row;
}

juce::Rectangle<float> LoudnessRasterRows::transferHoverRect(const TransferRow& row, juce::Rectangle<float> panel,
                                                             int bucket, float v) noexcept
{
    // With the base at y = 100 and a height of 200, v = 0.5 gives a bar from 100 to 200, and v =
    // -0.1 one from 80 to 100.
    const float bar = v * panel.getHeight();
    return {panel.getX() + (float) bucket * row.bucketWidth, std::min(panel.getY(), panel.getY() + bar),
            std::max(row.bucketWidth, 1.0f), std::max(std::abs(bar), 1.0f)};
}

juce::Rectangle<float> LoudnessRasterRows::transferOverscan(const TransferRow& row,
                                                            juce::Rectangle<float> panel) noexcept
{
    // Only the right edge moves: 300 pixels with 4 pixel buckets become 306.
    return panel.withWidth(panel.getWidth() + 1.5f * row.bucketWidth);
}

int LoudnessRasterRows::transferTexels(const TransferRow& row, const std::vector<float>& outputs,
                                       juce::Rectangle<float> panel, bool hover, juce::Point<float> pointer,
                                       float framebufferHeight, std::vector<float>& texels,
                                       LoudnessHover::Crosshair& crosshair)
{
    // Fewer outputs than buckets shorten the texel row, so the caller should take its length from
    // texels rather than from row.bucketCount.
    const int count = std::min(row.bucketCount, (int) outputs.size());
    texels.assign((size_t) std::max(0, count) * 4, 0.0f);
    int hovered = -1;
    for (int i = 0; i < count; ++i)
    {
        const float output = outputs[(size_t) i];
        const float v = row.valueOf(output);
        float* texel = texels.data() + 4 * i;
        texel[0] = (float) i;
        texel[1] = v;
        texel[3] = 1.0f;
        // The output is tested as well as v, because with a span of 0 valueOf returns 0 even for
        // an infinite output. Once a bucket is hit, later ones are no longer tested but still get
        // their texels.
        if (hover && hovered < 0 && !std::isinf(output) && std::isfinite(v))
        {
            // The test writes to a local crosshair, so the caller's stays untouched unless a
            // bucket is hit.
            LoudnessHover::Crosshair hit;
            if (LoudnessHover::testItem(pointer, transferHoverRect(row, panel, i, v), {}, panel, 3, framebufferHeight,
                                        hit))
            {
                hovered = i;
                crosshair = hit;
            }
        }
    }
    return hovered;
}
