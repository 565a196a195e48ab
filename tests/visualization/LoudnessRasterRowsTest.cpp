#include "qel_loudness/visualization/LoudnessRasterRows.h"

#include "qel_loudness/visualization/LoudnessAxisLabels.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using testsupport::inf;
using testsupport::notANumber;

// One channel per entry of `perChannel`, each a flat spectrum of that magnitude with a summed
// count of `scale`, for the given type; 4097 bins (an 8192-point FFT).
LoudnessSpectrumCopies flatCopies(int type, std::vector<float> perChannel, float scale = 1.0f, int bins = 4097)
{
    LoudnessSpectrumCopies copies;
    copies.binCount = bins;
    copies.channelCount = (int) perChannel.size();
    for (auto& channels : copies.types)
        channels.resize(perChannel.size());
    for (size_t c = 0; c < perChannel.size(); ++c)
    {
        auto& channel = copies.types[(size_t) type][c];
        channel.bins.assign((size_t) bins, perChannel[c] * scale);
        channel.scale = scale;
    }
    return copies;
}
} // namespace

TEST(LoudnessRasterRows, LayoutModesGivePanelsAndDrawOrder)
{
    struct Row
    {
        int source, target, output;
        std::vector<std::vector<int>> panels; // per panel: its own type first, then the kinds drawn
    };
    const Row rows[] = {
        {1, 1, 1, {{0, 0}}},                    // Auto: the source alone
        {0, 1, 1, {}},                          // nothing shown
        {2, 2, 0, {{0, 0}, {2, 2}}},            // two panels side by side
        {3, 2, 0, {{0, 2, 0}, {2, 2}}},         // "Source over Target" then "Target only"
        {4, 0, 3, {{0, 3, 0}, {3, 0, 3}}},      // "Source over Output", "Output over Source"
        {0, 4, 4, {{2, 3, 2}, {3, 2, 3}}},      // "Target over Output", "Output over Target"
        {2, 3, 2, {{0, 0}, {2, 0, 2}, {3, 3}}}, // three panels
        {7, 1, 9, {}},                          // unknown modes show nothing
    };
    for (const auto& row : rows)
    {
        const auto layout = LoudnessRasterRows::layoutPanels(row.source, row.target, row.output);
        ASSERT_EQ(layout.count, (int) row.panels.size()) << row.source << row.target << row.output;
        for (int p = 0; p < layout.count; ++p)
        {
            const auto& panel = layout.panels[(size_t) p];
            std::vector<int> got{panel.type};
            for (int k = 0; k < panel.kindCount; ++k)
                got.push_back(panel.kinds[(size_t) k]);
            EXPECT_EQ(got, row.panels[(size_t) p])
                << "modes " << row.source << row.target << row.output << " panel " << p;
        }
    }
}

TEST(LoudnessRasterRows, BucketCountFillsTheLengthWithinOneRowOfTheBuffer)
{
    const struct
    {
        float length, size;
        int maxBuckets, expected;
        const char* what;
    } rows[] = {
        {1024.0f, 4.0f, 1024, 256, "whole buckets"},
        {1023.0f, 4.0f, 1024, 256, "a part bucket counts"},
        {100.0f, 0.0f, 1024, 100, "size 0 counts as one pixel"},
        {100.0f, 0.25f, 1024, 100, "below one pixel counts as one"},
        {100.0f, -3.0f, 1024, 100, "a negative size counts as one"},
        {100.0f, notANumber, 1024, 100, "no size counts as one"},
        {2000.0f, 1.0f, 1024, 1024, "a rotated panel in a tall window: one row of the buffer at most"},
        {inf, 1.0f, 1024, 1024, "endless length"},
        {0.0f, 4.0f, 1024, 1, "an empty panel keeps one bucket"},
        {notANumber, 4.0f, 1024, 1, "no length"},
        {100.0f, 4.0f, 0, 1, "no framebuffer yet"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(LoudnessRasterRows::bucketCount(row.length, row.size, row.maxBuckets), row.expected) << row.what;
}

TEST(LoudnessRasterRows, BucketLevelsAreTheChannelMeanInDecibels)
{
    const PluginFrequencyRange range{10.0f, 0.49f * 48000.0f};
    std::vector<float> levels;
    const struct
    {
        std::vector<float> channels;
        float scale;
        int first, end;
        float expected;
        const char* what;
    } rows[] = {
        {{0.1f}, 1.0f, 0, 1, -20.0f, "one channel at 0.1"},
        {{0.1f}, 8.0f, 0, 1, -20.0f, "the sum is divided by its count"},
        {{0.2f, 0.0f}, 1.0f, 0, 2, -20.0f, "mean of 0.2 and 0"},
        {{0.2f, 0.0f}, 1.0f, 1, 2, -inf, "the silent channel alone"},
        {{1.0e-9f}, 1.0f, 0, 1, -inf, "below -160 dB"},
    };
    for (const auto& row : rows)
    {
        const auto copies = flatCopies(0, row.channels, row.scale);
        LoudnessRasterRows::bucketLevels(copies, 0, row.first, row.end, range, 1, 48000.0f, 64, levels);
        ASSERT_EQ(levels.size(), 64u);
        for (size_t b = 0; b < levels.size(); ++b)
        {
            if (std::isinf(row.expected))
                EXPECT_EQ(levels[b], row.expected) << row.what << ", bucket " << b;
            else
                EXPECT_NEAR(levels[b], row.expected, 1e-3f) << row.what << ", bucket " << b;
        }
    }
}

TEST(LoudnessRasterRows, BucketTakesItsLoudestBin)
{
    // A single loud bin at 1 kHz lights exactly the bucket that holds 1 kHz on the log scale.
    auto copies = flatCopies(2, {1.0e-4f});
    const int fftSize = 8192;
    const int bin = (int) std::lround(1000.0f * fftSize / 48000.0f);
    copies.types[2][0].bins[(size_t) bin] = 0.5f;
    const PluginFrequencyRange range{10.0f, 23520.0f};
    std::vector<float> levels;
    LoudnessRasterRows::bucketLevels(copies, 2, 0, 1, range, 1, 48000.0f, 100, levels);
    int loud = -1;
    for (int b = 0; b < 100; ++b)
        if (levels[(size_t) b] > -10.0f)
        {
            EXPECT_EQ(loud, -1) << "only one bucket holds the bin";
            loud = b;
        }
    const float position = frequencyToPosition(range, 1, 1000.0f);
    EXPECT_EQ(loud, (int) (position * 100.0f));
    EXPECT_NEAR(levels[(size_t) loud], 20.0f * std::log10(0.5f), 1e-3f);
}

TEST(LoudnessRasterRows, MissingDataGivesEmptyBuckets)
{
    std::vector<float> levels;
    LoudnessSpectrumCopies none;
    LoudnessRasterRows::bucketLevels(none, 0, 0, 2, {10.0f, 20000.0f}, 1, 48000.0f, 8, levels);
    EXPECT_EQ(levels, std::vector<float>(8, -inf)) << "no bins at all";
    auto copies = flatCopies(0, {0.5f});
    LoudnessRasterRows::bucketLevels(copies, 3, 0, 1, {10.0f, 20000.0f}, 1, 48000.0f, 8, levels);
    EXPECT_EQ(levels, std::vector<float>(8, -inf)) << "a type without data";
}

TEST(LoudnessRasterRows, TexelsMarkBarsAndTouchTheBaseBesideThem)
{
    // Range -90..10 dB padded by 10 dB on each side: -100 maps to 0, 20 to 1.
    const std::vector<float> levels{-inf, -40.0f, -inf, -inf, -inf, 20.0f, -200.0f};
    std::vector<float> texels;
    LoudnessRasterRows::rowTexels(levels, -90.0f, 10.0f, texels);
    ASSERT_EQ(texels.size(), levels.size() * 4);
    const auto texel = [&](int b) { return std::vector<float>(texels.begin() + 4 * b, texels.begin() + 4 * b + 4); };
    EXPECT_EQ(texel(0), (std::vector<float>{0, 0, 0, 1})) << "empty beside a bar: touches the base";
    EXPECT_EQ(texel(1)[1], 0.5f);
    EXPECT_EQ(texel(1)[2], -1.0f) << "a bar stands on the start of the value axis";
    EXPECT_EQ(texel(2), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(texel(3), (std::vector<float>{0, -inf, -inf, 1})) << "no neighbour with a level";
    EXPECT_EQ(texel(4), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(texel(5)[1], 1.0f);
    EXPECT_EQ(texel(6), (std::vector<float>{0, 0, 0, 1})) << "below the range counts as empty";
}

TEST(LoudnessRasterRows, DegenerateRangeDrawsNothingAbove)
{
    std::vector<float> texels;
    LoudnessRasterRows::rowTexels({-20.0f, -20.0f}, -20.0f, -20.0f, texels);
    for (size_t b = 0; b < 2; ++b)
        EXPECT_EQ(texels[4 * b + 1], -inf) << "a zero span maps every level to the base";
    LoudnessRasterRows::rowTexels({-20.0f}, 0.0f, -40.0f, texels);
    EXPECT_FALSE(std::isnan(texels[1])) << "an inverted range gives no NaN";
}

TEST(LoudnessRasterRows, PeakHoldAndSnapshotRowsReadTheirOwnSpectra)
{
    // Two channels: the live spectrum at 0.1 (summed over 4), the peak hold at 0.5 on channel 0
    // and NaN on channel 1 (left out), the snapshot at 0.01 summed over 2.
    auto copies = flatCopies(0, {0.1f, 0.1f}, 4.0f);
    auto& live = copies.types[0];
    live[0].peak.assign(4097, 0.5f);
    live[1].peak.assign(4097, notANumber);
    copies.snapshots[0].resize(2);
    for (auto& row : copies.snapshots[0])
    {
        row.bins.assign(4097, 0.02f);
        row.scale = 2.0f;
    }
    struct Case
    {
        LoudnessRasterRows::RowSource source;
        float level;
    };
    const Case cases[] = {
        {LoudnessRasterRows::RowSource::live, -20.0f},
        {LoudnessRasterRows::RowSource::peakHold, 20.0f * std::log10(0.5f)}, // not divided by the count
        {LoudnessRasterRows::RowSource::snapshot, -40.0f},
    };
    const auto range = getDefaultFrequencyRange(48000.0f);
    for (const auto& c : cases)
    {
        std::vector<float> levels;
        LoudnessRasterRows::bucketLevels(copies, 0, 0, 2, range, 1, 48000.0f, 64, levels, c.source);
        ASSERT_EQ(levels.size(), 64u);
        for (const float level : levels)
            ASSERT_NEAR(level, c.level, 1e-3f) << "source " << (int) c.source;
    }

    // A channel whose peak copy is short is skipped; with none left the row is empty.
    live[0].peak.resize(100);
    std::vector<float> levels;
    LoudnessRasterRows::bucketLevels(copies, 0, 0, 2, range, 1, 48000.0f, 16, levels,
                                     LoudnessRasterRows::RowSource::peakHold);
    for (const float level : levels)
        EXPECT_EQ(level, -inf);
}

// The transfer-function row lays its buckets along the panel's width: a bucket size below one
// pixel counts as one, the count stays within 1 .. the framebuffer's width, and the input levels
// step over the display range padded by 10 % on both sides.
TEST(LoudnessRasterRows, TransferRowBucketsAndInputLevels)
{
    struct Row
    {
        const char* name;
        float width, bucketSize;
        int maxBuckets;
        float low, high;
        int count;
        float bucketWidth, paddedLow, span;
    };
    const Row rows[] = {
        {"two-pixel buckets", 300, 2, 1024, -60, 0, 150, 2, -66, 72},
        {"size 0 counts as 1", 300, 0, 1024, -60, 0, 300, 1, -66, 72},
        {"negative size counts as 1", 300, -5, 1024, -60, 0, 300, 1, -66, 72},
        {"half a pixel counts as 1", 300, 0.5f, 1024, -60, 0, 300, 1, -66, 72},
        {"wider than the framebuffer", 2000, 1, 1024, -60, 0, 1024, 2000.0f / 1024.0f, -66, 72},
        {"fractional width", 10.5f, 1, 1024, -60, 0, 11, 10.5f / 11.0f, -66, 72},
        {"no width", 0, 1, 1024, -60, 0, 1, 0, -66, 72},
        {"no framebuffer width", 300, 1, 0, -60, 0, 1, 300, -66, 72},
        {"empty range", 300, 3, 1024, -20, -20, 100, 3, -20, 0},
        {"range not set", 300, 3, 1024, -inf, inf, 100, 3, 0, 0},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        const auto row = LoudnessRasterRows::transferRow(r.width, r.bucketSize, r.maxBuckets, r.low, r.high);
        EXPECT_EQ(row.bucketCount, r.count);
        EXPECT_FLOAT_EQ(row.bucketWidth, r.bucketWidth);
        EXPECT_FLOAT_EQ(row.low, r.paddedLow);
        EXPECT_FLOAT_EQ(row.span, r.span);
        EXPECT_FLOAT_EQ(row.inputAt(0), r.paddedLow);
        if (r.span > 0.0f)
            EXPECT_NEAR(row.inputAt(row.bucketCount), r.paddedLow + r.span, 1e-3f) << "the last bucket ends at the top";
        else
            EXPECT_EQ(row.valueOf(-10.0f), 0.0f) << "an empty range puts every bar at the base";
    }
}

// A 4:1 compressor above -20 dB over a display range of -60 .. 0 dB in a 200 x 100 panel at
// (100, 50) of a framebuffer 300 pixels tall (origin at the bottom left): 50 buckets of 4 pixels,
// inputs from -66 dB in steps of 1.44 dB.
TEST(LoudnessRasterRows, TransferRowTexelsAndHover)
{
    const juce::Rectangle<float> panel(100, 50, 200, 100);
    const float fbHeight = 300.0f;
    const auto row = LoudnessRasterRows::transferRow(panel.getWidth(), 4.0f, 1024, -60.0f, 0.0f);
    ASSERT_EQ(row.bucketCount, 50);
    std::vector<float> outputs((size_t) row.bucketCount);
    for (int i = 0; i < row.bucketCount; ++i)
    {
        const float in = row.inputAt(i);
        outputs[(size_t) i] = in > -20.0f ? (in + 20.0f) / 4.0f - 20.0f : in;
    }
    outputs[3] = inf;     // a curve mode that gives no level
    outputs[5] = -100.0f; // far below the range: a bar under the base

    // A pointer over bucket 40 (x 260 .. 264), inside the panel (150 .. 250 from the top).
    std::vector<float> texels;
    LoudnessHover::Crosshair crosshair;
    const int hovered = LoudnessRasterRows::transferTexels(row, outputs, panel, true, {261.0f, 200.0f}, fbHeight,
                                                           texels, crosshair);
    ASSERT_EQ(texels.size(), 200u);
    for (int i = 0; i < row.bucketCount; ++i)
    {
        SCOPED_TRACE(i);
        const float* t = texels.data() + 4 * i;
        EXPECT_EQ(t[0], (float) i);
        if (i == 3)
            EXPECT_TRUE(std::isinf(t[1]));
        else
            EXPECT_NEAR(t[1], (outputs[(size_t) i] + 66.0f) / 72.0f, 1e-6f);
        EXPECT_EQ(t[2], 0.0f);
        EXPECT_EQ(t[3], 1.0f);
    }
    ASSERT_EQ(hovered, 40);
    const float v = (outputs[40] + 66.0f) / 72.0f;
    EXPECT_NEAR(crosshair.snap.y, fbHeight - (50.0f + v * 100.0f), 1e-3f) << "pinned to the bar's top";
    EXPECT_FALSE(std::isfinite(crosshair.snap.x));
    EXPECT_EQ(crosshair.highlight, juce::Rectangle<float>(100, 150, 200, 100));
    EXPECT_EQ(LoudnessAxisLabels::transferHoverText(row.inputAt(hovered), outputs[40], " LUFS"),
              "transfer function: -8.40 LUFS => -17.10 LUFS");

    const struct
    {
        const char* name;
        juce::Point<float> pointer;
        bool hover;
        int expected;
    } pointers[] = {
        {"over the bucket without a level", {113.0f, 200.0f}, true, -1},
        {"over the bar under the base", {121.0f, 200.0f}, true, 5},
        {"above the panel", {261.0f, 100.0f}, true, -1},
        {"right of the panel", {301.0f, 200.0f}, true, -1},
        {"no pointer", {inf, inf}, true, -1},
        {"hover off", {261.0f, 200.0f}, false, -1},
        {"first bucket", {100.0f, 249.0f}, true, 0},
    };
    for (const auto& p : pointers)
    {
        SCOPED_TRACE(p.name);
        LoudnessHover::Crosshair c;
        EXPECT_EQ(LoudnessRasterRows::transferTexels(row, outputs, panel, p.hover, p.pointer, fbHeight, texels, c),
                  p.expected);
    }

    // Bars: from the base up to v, below it for v < 0; never thinner or shorter than a pixel.
    EXPECT_EQ(LoudnessRasterRows::transferHoverRect(row, panel, 40, 0.5f), juce::Rectangle<float>(260, 50, 4, 50));
    EXPECT_EQ(LoudnessRasterRows::transferHoverRect(row, panel, 5, -0.2f), juce::Rectangle<float>(120, 30, 4, 20));
    EXPECT_EQ(LoudnessRasterRows::transferHoverRect(row, panel, 7, 0.0f), juce::Rectangle<float>(128, 50, 4, 1));
    const auto narrow = LoudnessRasterRows::transferRow(0.5f, 1.0f, 1024, -60.0f, 0.0f);
    EXPECT_EQ(LoudnessRasterRows::transferHoverRect(narrow, {10, 10, 0.5f, 40}, 0, 0.0f),
              juce::Rectangle<float>(10, 10, 1, 1));

    // A flat curve at the range's low end is still found under the pointer.
    std::vector<float> flat((size_t) row.bucketCount, row.low);
    LoudnessHover::Crosshair c;
    EXPECT_EQ(LoudnessRasterRows::transferTexels(row, flat, panel, true, {261.0f, 160.0f}, fbHeight, texels, c), 40);

    // The quad reaches 1.5 buckets past the panel's right edge.
    EXPECT_EQ(LoudnessRasterRows::transferOverscan(row, panel), juce::Rectangle<float>(100, 50, 206, 100));
}
