#include "qel_loudness/visualization/LoudnessRasterRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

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
        {1, 1, 1, {{0, 0}}},                       // Auto: the source alone
        {0, 1, 1, {}},                             // nothing shown
        {2, 2, 0, {{0, 0}, {2, 2}}},               // two panels side by side
        {3, 2, 0, {{0, 2, 0}, {2, 2}}},            // "Source over Target" then "Target only"
        {4, 0, 3, {{0, 3, 0}, {3, 0, 3}}},         // "Source over Output", "Output over Source"
        {0, 4, 4, {{2, 3, 2}, {3, 2, 3}}},         // "Target over Output", "Output over Target"
        {2, 3, 2, {{0, 0}, {2, 0, 2}, {3, 3}}},    // three panels
        {7, 1, 9, {}},                             // unknown modes show nothing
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
            EXPECT_EQ(got, row.panels[(size_t) p]) << "modes " << row.source << row.target << row.output << " panel " << p;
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
