/*
 * Checks how a peak meter spanning 40 dB turns decibels into pixels, first through static helpers
 * that need no meter object, then through a real component. Values reach the screen in two steps:
 * setValues leaves them pending, and updateFromPending makes them the shown values and returns
 * whether a repaint is due. The paint check at the end relies on both steps and on the LED layout
 * and level rules that the tables establish.
 */
#include "qel_loudness/visualization/PeakGRMeter.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using testsupport::inf;
}

// The rows fit (height - 12) / 4, rounded down and never below zero: 19 gives 1, 20 gives 2 and
// 112 gives 25.
TEST(PeakGRMeter, LedCountFollowsTheHeight)
{
    const struct
    {
        int height, leds;
    } rows[] = {{0, 0}, {15, 0}, {16, 1}, {19, 1}, {20, 2}, {112, 25}, {572, 140}};
    for (const auto& row : rows)
        EXPECT_EQ(PeakGRMeter::ledCount(row.height), row.leds) << "height " << row.height;
}

// Reaching the level exactly counts as lit, as for LED 5 of 100 at -2 dB. A NaN peak or a count of
// zero lights nothing.
TEST(PeakGRMeter, LedLightsWhenThePeakReachesItsLevel)
{
    // With 40 LEDs LED i stands for -i dB; with 100 LEDs for -0.4 i dB.
    const struct
    {
        float peak;
        int led, count;
        bool lit;
    } rows[] = {
        {-inf, 39, 40, false},          {0.0f, 0, 40, true},    {3.0f, 0, 40, true},
        {-0.5f, 0, 40, false},          {-10.0f, 9, 40, false}, {-10.0f, 10, 40, true},
        {-10.0f, 39, 40, true},         {-2.0f, 5, 100, true},  {-2.0f, 4, 100, false},
        {std::nanf(""), 39, 40, false}, {0.0f, 0, 0, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PeakGRMeter::ledLit(row.led, row.count, row.peak), row.lit)
            << "peak " << row.peak << ", LED " << row.led << " of " << row.count;
}

// Minus infinity means no hold to show; zero itself and NaN map to it too.
TEST(PeakGRMeter, HoldShowsOnlyAboveZeroDecibels)
{
    EXPECT_EQ(PeakGRMeter::normaliseHold(0.0f), -inf);
    EXPECT_EQ(PeakGRMeter::normaliseHold(-3.0f), -inf);
    EXPECT_EQ(PeakGRMeter::normaliseHold(std::nanf("")), -inf);
    EXPECT_EQ(PeakGRMeter::normaliseHold(0.1f), 0.1f);
}

// Equal infinities need care, since their difference is NaN, yet they must count as unchanged.
TEST(PeakGRMeter, SmallChangesDoNotRepaint)
{
    const struct
    {
        float from, to;
        bool changed;
    } rows[] = {{-20.0f, -20.005f, false},   {-20.0f, -20.02f, true}, {-inf, -inf, false}, {-inf, -60.0f, true},
                {0.0f, std::nanf(""), true}, {-20.0f, -20.0f, false}, {inf, -inf, true}};
    for (const auto& row : rows)
        EXPECT_EQ(PeakGRMeter::changedNoticeably(row.from, row.to), row.changed) << row.from << " -> " << row.to;
}

TEST(PeakGRMeter, UpdateFromPendingRepaintsOnlyOnNoticeableChange)
{
    PeakGRMeter meter(nullptr);
    EXPECT_FALSE(meter.updateFromPending()) << "nothing pending";
    meter.setValues(-20.0f, 1.0f, -inf, 0.0f, 0.0f);
    EXPECT_TRUE(meter.updateFromPending());
    EXPECT_EQ(meter.getShownValues().peak, -20.0f);
    EXPECT_EQ(meter.getShownValues().hold, 1.0f);
    meter.setValues(-20.005f, 1.005f, -inf, 0.005f, 0.0f);
    EXPECT_FALSE(meter.updateFromPending()) << "every value moved by less than 0.01 dB";
    // The shown peak stays at the last accepted value; if it followed each tiny step, a slow drift
    // would never add up to a repaint.
    EXPECT_EQ(meter.getShownValues().peak, -20.0f);
    meter.setValues(-20.02f, 0.0f, -inf, 0.0f, 0.0f);
    EXPECT_TRUE(meter.updateFromPending());
    EXPECT_EQ(meter.getShownValues().hold, -inf) << "a hold of 0 dB hides the strip";
}

// Orange is the reduction; yellow is change plus reduction, from the bottom when positive: -6 + 2
// = -4 dB gives 40 pixels from the top. Each input is limited to 40 dB before the sum, so -50 and
// 45 cancel to no yellow. A NaN change counts as 0.
TEST(PeakGRMeter, GainStripSegments)
{
    // LED area of 400 pixels: 10 pixels per dB.
    const struct
    {
        float change, reduction;
        int orange, yellow;
        bool fromBottom;
    } rows[] = {
        {0.0f, 0.0f, 0, 0, false},           {3.0f, 0.0f, 0, 30, true},     {-3.0f, 0.0f, 0, 30, false},
        {0.0f, 2.0f, 20, 20, true},          {-2.0f, 2.0f, 20, 0, false},   {-6.0f, 2.0f, 20, 40, false},
        {-80.0f, 0.0f, 0, 400, false},       {0.0f, 60.0f, 400, 400, true}, {-50.0f, 45.0f, 400, 0, false},
        {std::nanf(""), 1.0f, 10, 10, true},
    };
    for (const auto& row : rows)
    {
        const auto strip = PeakGRMeter::gainStrip(row.change, row.reduction, 400);
        EXPECT_EQ(strip.orangeLength, row.orange) << row.change << " / " << row.reduction;
        EXPECT_EQ(strip.yellowLength, row.yellow) << row.change << " / " << row.reduction;
        // A strip without length has no meaningful side.
        if (row.yellow > 0)
        {
            EXPECT_EQ(strip.yellowFromBottom, row.fromBottom) << row.change << " / " << row.reduction;
        }
    }
}

TEST(PeakGRMeter, PaintsLitLedsInTheSourceColourAndHotOnesInOrange)
{
    // Without an engine the meter uses the default theme: source (61, 104, 130), normal 241 grey.
    PeakGRMeter meter(nullptr);
    meter.setBounds(0, 0, 20, 412); // 100 LEDs, 0.4 dB each
    meter.setValues(-3.0f, 2.0f, -inf, 0.0f, 0.0f);
    // The snapshot paints shown values, so the pending ones must be taken over first.
    meter.updateFromPending();
    const auto image = meter.createComponentSnapshot(meter.getLocalBounds(), true, 1.0f);
    const auto at = [&](int led) { return image.getPixelAt(10, 12 + 4 * led); };
    const float b = juce::Colour(61, 104, 130).getBrightness();
    EXPECT_EQ(at(10), juce::Colour(255, 165, 0).withBrightness(b)) << "-4 dB lit in the orange zone";
    EXPECT_EQ(at(50), juce::Colour(61, 104, 130)) << "-20 dB lit in the source colour";
    // The first lit LED is 8, at -3.2 dB.
    EXPECT_EQ(at(2), at(5)) << "-0.8 dB and -2 dB stay dark at a peak of -3 dB";
    EXPECT_NE(at(5), at(50));
    // Row 4 lies in the 12 pixels above the first LED.
    EXPECT_EQ(image.getPixelAt(10, 4), juce::Colours::red.withBrightness(b)) << "the hold strip of a peak above 0 dB";
}
