#include "qel_loudness/visualization/LoudnessAxisLabels.h"
#include "qel_loudness/visualization/LoudnessHover.h"
#include "qel_loudness/visualization/LoudnessRasterRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using LoudnessHover::Crosshair;

TEST(LoudnessHover, ItemTestsByType)
{
    using LoudnessHover::inf;
    // A 100 x 50 framebuffer; the panel is its lower half (bottom-left origin), the item a bar
    // from x 20 to 30 rising 10 pixels from the panel's bottom.
    const float fbHeight = 50.0f;
    const juce::Rectangle<float> panel(0.0f, 0.0f, 100.0f, 25.0f);
    const juce::Rectangle<float> bar(20.0f, 0.0f, 10.0f, 10.0f); // from the top: y 40 .. 50
    struct Case
    {
        int type;
        juce::Point<float> pointer; // from the top
        bool hit;
        juce::Rectangle<float> highlight;
        juce::Point<float> snap;
    };
    const juce::Rectangle<float> panelFromTop(0.0f, 25.0f, 100.0f, 25.0f);
    const Case cases[] = {
        {3, {25.0f, 30.0f}, true, panelFromTop, {inf, 40.0f}}, // above the bar, within its columns
        {3, {35.0f, 30.0f}, false, {}, {inf, inf}},
        {3, {25.0f, 10.0f}, false, {}, {inf, inf}},            // outside the panel
        {2, {60.0f, 45.0f}, true, panelFromTop, {30.0f, inf}}, // within the bar's rows
        {2, {60.0f, 30.0f}, false, {}, {inf, inf}},
        {0, {25.0f, 45.0f}, true, {0.0f, 40.0f, 100.0f, 10.0f}, {inf, inf}},
        {0, {25.0f, 30.0f}, false, {}, {inf, inf}},
        {1, {25.0f, 45.0f}, true, {20.0f, 25.0f, 10.0f, 25.0f}, {inf, inf}},
        {7, {25.0f, 45.0f}, false, {}, {inf, inf}},
        {3, {inf, inf}, false, {}, {inf, inf}},
    };
    for (const auto& c : cases)
    {
        Crosshair crosshair;
        const bool hit = LoudnessHover::testItem(c.pointer, bar, {}, panel, c.type, fbHeight, crosshair);
        EXPECT_EQ(hit, c.hit) << "type " << c.type << " at " << c.pointer.toString();
        EXPECT_EQ(crosshair.highlight, c.highlight) << "type " << c.type;
        EXPECT_EQ(crosshair.snap.x, c.snap.x);
        EXPECT_EQ(crosshair.snap.y, c.snap.y);
    }
}

TEST(LoudnessHover, RecordKeepsOnlyACompleteHover)
{
    using LoudnessHover::inf;
    LoudnessHover::Record record;
    record.set("guard band: 1.00 %", {1.0f, 2.0f, 3.0f, 4.0f}, {10.0f, 20.0f});
    EXPECT_EQ(record.get().text, "guard band: 1.00 %");
    EXPECT_EQ(record.get().rectangle, juce::Rectangle<float>(1.0f, 2.0f, 3.0f, 4.0f));

    struct Clearing
    {
        const char* text;
        juce::Point<float> position;
    };
    const Clearing clearing[] = {{"", {10.0f, 20.0f}}, {"x", {inf, 20.0f}}, {"x", {10.0f, NAN}}};
    for (const auto& c : clearing)
    {
        record.set("before", {}, {1.0f, 1.0f});
        record.set(c.text, {1.0f, 2.0f, 3.0f, 4.0f}, c.position);
        const auto info = record.get();
        EXPECT_TRUE(info.text.isEmpty()) << c.text << " " << c.position.toString();
        EXPECT_FALSE(LoudnessHover::isFinite(info.position));
        EXPECT_TRUE(info.rectangle.isEmpty());
    }
}

TEST(LoudnessHover, SharedPointerNeverMixesTwoPositions)
{
    // The mouse handler writes (i, -i); a reader must always see a pair written together.
    LoudnessHover::SharedPointer pointer;
    EXPECT_FALSE(LoudnessHover::isFinite(pointer.load())) << "starts outside";
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 200000; ++i)
            pointer.store({(float) i, (float) -i});
        done = true;
    });
    int mixed = 0;
    while (!done)
    {
        const auto p = pointer.load();
        if (LoudnessHover::isFinite(p) && p.x != -p.y)
            ++mixed;
    }
    writer.join();
    EXPECT_EQ(mixed, 0);
    pointer.clear();
    EXPECT_FALSE(LoudnessHover::isFinite(pointer.load()));
}

namespace
{
// A stereo spectrum with one line: `level` dB (linear magnitude) at `frequency`, nothing else.
LoudnessSpectrumCopies lineSpectrum(float frequency, float level, float sampleRate, int fftSize)
{
    LoudnessSpectrumCopies copies;
    copies.binCount = fftSize / 2 + 1;
    copies.channelCount = 2;
    auto& source = copies.types[0];
    source.resize(2);
    for (auto& channel : source)
    {
        channel.bins.assign((size_t) copies.binCount, 0.0f);
        channel.scale = 4.0f; // four spectra summed
        channel.bins[(size_t) std::lround(frequency * (float) fftSize / sampleRate)] = 4.0f
                                                                                       * std::pow(10.0f, level / 20.0f);
    }
    return copies;
}
} // namespace

TEST(LoudnessHover, PointerOverASpectralLineReadsItsFrequencyAndLevel)
{
    // A line at -12 dB in bin 171 (1002 .. 1008 Hz at 48 kHz, N = 8192) in a 1000-pixel source
    // panel over a log10 axis, 2-pixel buckets (about 16 Hz wide there).
    const float rate = 48000.0f;
    const float line = 171.5f * rate / 8192.0f;
    const auto copies = lineSpectrum(171.0f * rate / 8192.0f, -12.0f, rate, 8192);
    const auto range = getDefaultFrequencyRange(rate);
    const juce::Rectangle<float> panel(0.0f, 40.0f, 1000.0f, 500.0f); // framebuffer 1000 x 600
    const int buckets = LoudnessRasterRows::bucketCount(panel.getWidth(), 2.0f, 1000);
    std::vector<float> levels;
    LoudnessRasterRows::bucketLevels(copies, 0, 0, 2, range, frequencyScaleLog10, rate, buckets, levels);

    struct Case
    {
        float frequency; // the pointer's x lies at this frequency
        bool hit;
    };
    const Case cases[] = {
        {line, true},
        {100.0f, false}, // no level there: no bar to hover
    };
    for (const auto& c : cases)
    {
        const float x = panel.getX() + frequencyToPosition(range, frequencyScaleLog10, c.frequency) * panel.getWidth();
        // Anywhere above the bar, inside the panel (from the top: 60 .. 560).
        Crosshair crosshair;
        const int b = LoudnessRasterRows::hoverBucket(levels, -60.0f, 0.0f, panel, true, {x, 100.0f}, 600.0f,
                                                      crosshair);
        EXPECT_EQ(b >= 0, c.hit) << c.frequency << " Hz";
        if (b < 0)
            continue;
        const auto span = LoudnessRasterRows::bucketSpan(range, frequencyScaleLog10, b, buckets);
        EXPECT_LE(span.low, line);
        EXPECT_GE(span.high, line);
        EXPECT_NEAR(levels[(size_t) b], -12.0f, 0.01f);
        const auto text = LoudnessAxisLabels::bucketHoverText("source", span.low, span.high, span.centre,
                                                              levels[(size_t) b], {});
        EXPECT_TRUE(text.contains(" = -12.00 dB @ B5") || text.contains(" = -12.00 dB @ C6")) << text;
        // The crosshair pins to the bar's tip: -12 dB in the padded range -66 .. 6 is 3/4 up.
        EXPECT_NEAR(crosshair.snap.y, 600.0f - (40.0f + 500.0f * 54.0f / 72.0f), 0.01f);
        EXPECT_FALSE(std::isfinite(crosshair.snap.x));
    }

    // The same row rotated: buckets run up the panel, bars grow from its left edge.
    Crosshair crosshair;
    const float y = panel.getY() + frequencyToPosition(range, frequencyScaleLog10, line) * panel.getHeight();
    std::vector<float> rotated;
    const int rows = LoudnessRasterRows::bucketCount(panel.getHeight(), 2.0f, 1000);
    LoudnessRasterRows::bucketLevels(copies, 0, 0, 2, range, frequencyScaleLog10, rate, rows, rotated);
    const int b = LoudnessRasterRows::hoverBucket(rotated, -60.0f, 0.0f, panel, false, {900.0f, 600.0f - y}, 600.0f,
                                                  crosshair);
    ASSERT_GE(b, 0);
    EXPECT_NEAR(rotated[(size_t) b], -12.0f, 0.01f);
    EXPECT_NEAR(crosshair.snap.x, 1000.0f * 54.0f / 72.0f, 0.01f);
}
