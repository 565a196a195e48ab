#include "qel_loudness/visualization/LoudnessDisplayRanges.h"

#include <gtest/gtest.h>

#include <cmath>

// The tests keep the namespace they use to themselves: the sources of a folder compile in batches.
namespace display_ranges_test
{
using namespace LoudnessDisplayRanges;
using LoudnessDisplayRanges::inf;

TEST(LoudnessDisplayRanges, TickStepIsTheFirstThatFitsTheLabels)
{
    struct Case
    {
        float width;
        int room;
        float step;
    };
    const Case cases[] = {
        {1.0f, 10, 0.1f},  // ten labels for one dB
        {1.2f, 10, 0.5f},  // the padded range of a one-dB axis
        {60.0f, 10, 6.0f}, // 60 / 6 = 10 labels exactly
        {60.1f, 10, 12.0f},
        {72.0f, 12, 6.0f},
        {200.0f, 4, 60.0f}, // more than 48 dB a label: the last step
        {0.0f, 1, 0.1f},
        {5.0f, 0, -LoudnessDisplayRanges::inf}, // no level axis
        {std::numeric_limits<float>::infinity(), 10, 60.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tickStep(c.width, c.room), c.step) << "width " << c.width << ", room " << c.room;

    EXPECT_EQ(labelRoom(100.0f, 19.0f), 5);
    EXPECT_EQ(labelRoom(10.0f, 19.0f), 1) << "at least one label";
    EXPECT_EQ(labelRoom(100.0f, 0.0f), 1);
}

TEST(LoudnessDisplayRanges, WithoutSmoothingBothRangesJumpWithinTheLimits)
{
    struct Case
    {
        float low, high;
        bool delta;
        Range expected;
    };
    const Case cases[] = {
        {-60.0f, 0.0f, false, {-60.0f, 0.0f}},    {-200.0f, 50.0f, false, {-160.0f, 40.0f}},
        {10.0f, -5.0f, false, {-5.0f, -5.0f}}, // crossed: the low end takes the smaller
        {-100.0f, 100.0f, true, {-70.0f, 70.0f}}, {-inf, inf, false, {-160.0f, 40.0f}},
    };
    for (const auto& c : cases)
    {
        Range shown, target;
        smoothRange(shown, target, c.low, c.high, c.delta, {});
        EXPECT_EQ(shown, c.expected) << c.low << " .. " << c.high;
        EXPECT_EQ(target, c.expected);
    }
}

TEST(LoudnessDisplayRanges, SmoothingWidensFastNarrowsSlowlyAndIgnoresJitter)
{
    Smoothing s;
    s.smoothing = true;
    s.labelRoom = 10;
    s.nowMs = 1000.0;
    Range shown, target;
    smoothRange(shown, target, -60.0f, 0.0f, false, s);
    EXPECT_EQ(shown, (Range{-60.0f, 0.0f})) << "the first update takes the target";

    // A few dB of jitter (within the 6 dB label step and inside the 10 % pad) keeps the target.
    s.lastMs = s.nowMs;
    s.nowMs += 16.0;
    smoothRange(shown, target, -58.0f, -2.0f, false, s);
    EXPECT_EQ(target, (Range{-60.0f, 0.0f}));
    EXPECT_EQ(shown, (Range{-60.0f, 0.0f}));

    // Widening: 30 ms later the shown range has gone 1 - 1/e of the way.
    Range wideShown = shown, wideTarget = target;
    s.lastMs = s.nowMs;
    s.nowMs += 30.0;
    smoothRange(wideShown, wideTarget, -80.0f, 20.0f, false, s);
    EXPECT_EQ(wideTarget, (Range{-80.0f, 20.0f}));
    EXPECT_NEAR(wideShown.low, -60.0f - 20.0f * (1.0f - std::exp(-1.0f)), 0.01f);
    EXPECT_NEAR(wideShown.high, 20.0f * (1.0f - std::exp(-1.0f)), 0.01f);

    // Narrowing over the same time moves a tenth of that.
    Range narrowShown = shown, narrowTarget = target;
    smoothRange(narrowShown, narrowTarget, -40.0f, -20.0f, false, s);
    EXPECT_NEAR(narrowShown.low, -60.0f + 20.0f * (1.0f - std::exp(-0.1f)), 0.01f);
    EXPECT_NEAR(narrowShown.high, -20.0f * (1.0f - std::exp(-0.1f)), 0.01f);

    // Held: the target moves, the shown range stays.
    Range heldShown = shown, heldTarget = target;
    s.hold = true;
    smoothRange(heldShown, heldTarget, -90.0f, 10.0f, false, s);
    EXPECT_EQ(heldShown, shown);
    EXPECT_EQ(heldTarget, (Range{-90.0f, 10.0f}));
}

namespace
{
AutoRangeInputs sourceOverTargetWithOutput()
{
    AutoRangeInputs in;
    in.autoRange = true;
    in.perChannel = true;
    in.nowMs = 500.0;
    in.labelRoom = 10;
    in.layout = LoudnessRasterRows::layoutPanels(3, 0, 2); // "Source over Target" and "Output only"
    in.spectrumLevels[0] = {-80.0f, -20.0f};               // span 60: padded by 6
    in.spectrumLevels[2] = {-50.0f, -40.0f};               // span 10: padded by 1
    in.spectrumLevels[3] = {-30.0f, -29.0f};               // span 1: padded to 3
    return in;
}
} // namespace

TEST(LoudnessDisplayRanges, PanelRangesSpanTheTypesTheyDraw)
{
    Table table;
    double lastMs = -std::numeric_limits<double>::infinity();
    updateAutoRange(table, lastMs, sourceOverTargetWithOutput());
    EXPECT_EQ(lastMs, 500.0);

    EXPECT_EQ(table[0], (Range{-86.0f, -14.0f}));
    EXPECT_EQ(table[2], (Range{-51.0f, -39.0f}));
    EXPECT_EQ(table[3], (Range{-31.0f, -28.0f}));
    EXPECT_EQ(table[1], Range{}) << "the normal type has no range";
    EXPECT_EQ(table[9], Range{});

    // Per panel: the source panel draws target and source, the output panel the output.
    EXPECT_EQ(panelLevelRange(table, 0, true), (Range{-86.0f, -14.0f}));
    EXPECT_EQ(panelLevelRange(table, 3, true), (Range{-31.0f, -28.0f}));
    // The whole view spans all three; without "rangePerPanel" every panel uses it.
    for (const int panel : {0, 2, 3})
        EXPECT_EQ(panelLevelRange(table, panel, false), (Range{-86.0f, -14.0f})) << "panel " << panel;
}

TEST(LoudnessDisplayRanges, AutoRangesReachAtMost120DecibelsDown)
{
    struct Case
    {
        Range spectrum;
        Range expected;
    };
    const Case cases[] = {
        {{-200.0f, -10.0f}, {-111.0f, 9.0f}},     // padded to (-219, 9): cut at 120 dB below the top
        {{-200.0f, -150.0f}, {-160.0f, -120.0f}}, // entirely below -120: its top is shown at -120
    };
    for (const auto& c : cases)
    {
        auto in = sourceOverTargetWithOutput();
        in.layout = LoudnessRasterRows::layoutPanels(2, 0, 0);
        in.spectrumLevels[0] = c.spectrum;
        Table table;
        double lastMs = -std::numeric_limits<double>::infinity();
        updateAutoRange(table, lastMs, in);
        EXPECT_EQ(panelLevelRange(table, 0, true), c.expected) << c.spectrum.low << " .. " << c.spectrum.high;
    }
}

TEST(LoudnessDisplayRanges, ManualRangeIsUsedWithoutAutoOrSpectra)
{
    auto in = sourceOverTargetWithOutput();
    in.autoRange = false;
    in.perChannel = false;
    in.loudnessMin = -70.0f;
    in.loudnessMax = -10.0f;
    Table table;
    double lastMs = -std::numeric_limits<double>::infinity();
    updateAutoRange(table, lastMs, in);
    for (const int panel : {0, 1, 3})
        EXPECT_EQ(panelLevelRange(table, panel, true), (Range{-70.0f, -10.0f})) << "panel " << panel;
    // The delta range of a panel follows the target type it draws (here covered by the source).
    EXPECT_EQ(table[(size_t) panelDeltaShown(0)], (Range{in.deltaMin, in.deltaMax}));

    // A panel that is not shown gets an empty range, never a NaN one.
    const auto hidden = panelLevelRange(table, 2, true);
    EXPECT_FALSE(std::isnan(hidden.low) || std::isnan(hidden.high));
}

TEST(LoudnessDisplayRanges, TablesDifferWhenABoundVisiblyMoves)
{
    using LoudnessDisplayRanges::inf;
    struct Case
    {
        const char* why;
        float low, high; // entry 17 of the second table; the first holds (-30, 0)
        bool differ;
    };
    const Case cases[] = {
        {"the same range", -30.0f, 0.0f, false},
        {"a step below a thousandth of a dB", -30.0005f, 0.0f, false},
        {"a low bound moved", -30.01f, 0.0f, true},
        {"a high bound moved", -30.0f, 0.5f, true},
        {"a bound no longer finite", -inf, 0.0f, true},
        {"a bound becoming NaN", -30.0f, std::numeric_limits<float>::quiet_NaN(), true},
    };
    LoudnessDisplayRanges::Table before{};
    before[17] = {-30.0f, 0.0f};
    for (const auto& c : cases)
    {
        auto after = before;
        after[17] = {c.low, c.high};
        EXPECT_EQ(LoudnessDisplayRanges::differ(before, after), c.differ) << c.why;
        EXPECT_EQ(LoudnessDisplayRanges::differ(after, before), c.differ) << c.why << " (swapped)";
    }
    LoudnessDisplayRanges::Table unset{};
    EXPECT_FALSE(LoudnessDisplayRanges::differ(unset, unset)) << "infinite bounds equal themselves";
}

} // namespace display_ranges_test
