#include <gtest/gtest.h>

#include "qel_loudness/contour/LoudnessBiquadDesign.h"

#include <cmath>
#include <numbers>

namespace
{
constexpr double kRate = 48000.0;

double dbAt(const LoudnessBiquad& s, double hz)
{
    return 20.0 * std::log10(s.magnitude(2.0 * std::numbers::pi * hz / kRate));
}

double db(double linear)
{
    return 20.0 * std::log10(linear);
}
} // namespace

TEST(BiquadDesign, ResponsesAtTheirDefiningFrequencies)
{
    struct Case
    {
        const char* name;
        void (*design)(LoudnessBiquad&);
        double hz, db; // expected gain at hz
    };
    const Case cases[] = {
        {"first-order low-pass corner", [](LoudnessBiquad& s) { designFirstOrderLowPass(s, kRate, 1000.0); }, 1000.0,
         db(std::sqrt(0.5))},
        {"first-order low-pass DC", [](LoudnessBiquad& s) { designFirstOrderLowPass(s, kRate, 1000.0); }, 0.0, 0.0},
        {"first-order high-pass corner", [](LoudnessBiquad& s) { designFirstOrderHighPass(s, kRate, 1000.0); }, 1000.0,
         db(std::sqrt(0.5))},
        {"first-order high-pass Nyquist", [](LoudnessBiquad& s) { designFirstOrderHighPass(s, kRate, 1000.0); },
         24000.0, 0.0},
        {"low-pass Q 0.7071 corner", [](LoudnessBiquad& s) { designLowPass(s, kRate, 2000.0, 0.70710678f); }, 2000.0,
         db(0.70710678)},
        {"low-pass Q 4 corner", [](LoudnessBiquad& s) { designLowPass(s, kRate, 2000.0, 4.0f); }, 2000.0, db(4.0)},
        {"low-pass DC", [](LoudnessBiquad& s) { designLowPass(s, kRate, 2000.0, 4.0f); }, 0.0, 0.0},
        {"high-pass Q 2 corner", [](LoudnessBiquad& s) { designHighPass(s, kRate, 100.0, 2.0f); }, 100.0, db(2.0)},
        {"high-pass Nyquist", [](LoudnessBiquad& s) { designHighPass(s, kRate, 100.0, 2.0f); }, 24000.0, 0.0},
        {"band-pass peak", [](LoudnessBiquad& s) { designBandPass(s, kRate, 3000.0, 5.0f); }, 3000.0, 0.0},
        {"peak +9 dB", [](LoudnessBiquad& s) { designPeak(s, kRate, 500.0, 1.5f, 9.0); }, 500.0, 9.0},
        {"peak -12 dB", [](LoudnessBiquad& s) { designPeak(s, kRate, 500.0, 1.5f, -12.0); }, 500.0, -12.0},
        {"peak far away", [](LoudnessBiquad& s) { designPeak(s, kRate, 500.0, 1.5f, -12.0); }, 0.0, 0.0},
        {"low shelf DC", [](LoudnessBiquad& s) { designLowShelf(s, kRate, 200.0, 1.0f, 6.0); }, 0.0, 6.0},
        {"low shelf midpoint", [](LoudnessBiquad& s) { designLowShelf(s, kRate, 200.0, 1.0f, 6.0); }, 200.0, 3.0},
        {"low shelf Nyquist", [](LoudnessBiquad& s) { designLowShelf(s, kRate, 200.0, 1.0f, 6.0); }, 24000.0, 0.0},
        {"high shelf Nyquist", [](LoudnessBiquad& s) { designHighShelf(s, kRate, 4000.0, 0.5f, -8.0); }, 24000.0, -8.0},
        {"high shelf midpoint", [](LoudnessBiquad& s) { designHighShelf(s, kRate, 4000.0, 0.5f, -8.0); }, 4000.0, -4.0},
        {"high shelf DC", [](LoudnessBiquad& s) { designHighShelf(s, kRate, 4000.0, 0.5f, -8.0); }, 0.0, 0.0},
    };
    for (const Case& c : cases)
    {
        LoudnessBiquad s;
        c.design(s);
        EXPECT_NEAR(dbAt(s, c.hz), c.db, 1e-6) << c.name;
    }

    LoudnessBiquad notch;
    designNotch(notch, kRate, 1000.0, 2.0f);
    EXPECT_LT(notch.magnitude(2.0 * std::numbers::pi * 1000.0 / kRate), 1e-9);
    EXPECT_NEAR(dbAt(notch, 0.0), 0.0, 1e-9);
}

TEST(BiquadDesign, DegenerateArguments)
{
    // A flat peak is the identity: b = a.
    LoudnessBiquad peak;
    designPeak(peak, kRate, 1234.0, 0.7f, 0.0);
    EXPECT_DOUBLE_EQ(peak.b0, 1.0);
    EXPECT_DOUBLE_EQ(peak.b1, peak.a1);
    EXPECT_DOUBLE_EQ(peak.b2, peak.a2);

    // Q = 0 (or below the floor) designs as Q = 1e-4.
    LoudnessBiquad zero, floor;
    designLowPass(zero, kRate, 1000.0, 0.0f);
    designLowPass(floor, kRate, 1000.0, 1e-4f);
    EXPECT_DOUBLE_EQ(zero.b0, floor.b0);
    EXPECT_DOUBLE_EQ(zero.a1, floor.a1);
    EXPECT_DOUBLE_EQ(zero.a2, floor.a2);

    // Shelf slopes: below 0.01 counts as 0.01; steeper than the gain allows is held at the limit,
    // and the design stays finite and stable.
    LoudnessBiquad tiny, hundredth, steep, steeper;
    designLowShelf(tiny, kRate, 300.0, 0.0f, 12.0);
    designLowShelf(hundredth, kRate, 300.0, 0.01f, 12.0);
    EXPECT_DOUBLE_EQ(tiny.b0, hundredth.b0);
    EXPECT_DOUBLE_EQ(tiny.a1, hundredth.a1);
    designHighShelf(steep, kRate, 300.0, 500.0f, 1.0); // limit here about 343
    designHighShelf(steeper, kRate, 300.0, 5000.0f, 1.0);
    EXPECT_DOUBLE_EQ(steep.b0, steeper.b0);
    EXPECT_DOUBLE_EQ(steep.a2, steeper.a2);
    for (const auto* s : {&tiny, &steep})
    {
        EXPECT_TRUE(std::isfinite(s->b0) && std::isfinite(s->b1) && std::isfinite(s->b2));
        EXPECT_LT(std::abs(s->a2), 1.0);
        EXPECT_LT(std::abs(s->a1), 1.0 + s->a2);
    }
}

TEST(BiquadDesign, ButterworthSectionQs)
{
    struct Case
    {
        int order, sections;
        bool firstOrder;
        std::vector<float> qs;
    };
    const Case cases[] = {
        {-1, 0, false, {}},
        {0, 0, false, {}},
        {1, 0, true, {}},
        {2, 1, false, {0.70710678f}},
        {3, 1, true, {1.0f}},
        {4, 2, false, {0.54119610f, 1.30656296f}},
        {5, 2, true, {0.61803399f, 1.61803399f}},
        {6, 3, false, {0.51763809f, 0.70710678f, 1.93185165f}},
        {8, 4, false, {0.50979558f, 0.60134489f, 0.89997622f, 2.56291545f}},
    };
    for (const Case& c : cases)
    {
        ButterworthQs qs;
        qs.fill(-1.0f);
        int count = -1;
        bool first = !c.firstOrder;
        butterworthSectionQs(c.order, qs, count, first);
        EXPECT_EQ(count, c.sections) << "order " << c.order;
        EXPECT_EQ(first, c.firstOrder) << "order " << c.order;
        for (size_t k = 0; k < c.qs.size(); ++k)
            EXPECT_NEAR(qs[k], c.qs[k], 1e-6f) << "order " << c.order << " section " << k;
    }
    ButterworthQs qs;
    int count = 0;
    bool first = false;
    butterworthSectionQs(1000, qs, count, first);
    EXPECT_EQ(count, kMaxButterworthOrder / 2) << "orders are limited to what the array holds";
}

TEST(BiquadDesign, ProportionalQAndClamps)
{
    EXPECT_FLOAT_EQ(proportionalQ(true, 1.0f, 26.0f), 10.0f);
    EXPECT_FLOAT_EQ(proportionalQ(true, 1.0f, -26.0f), 10.0f);
    EXPECT_FLOAT_EQ(proportionalQ(true, 10.0f, 26.0f), 20.0f);
    EXPECT_FLOAT_EQ(proportionalQ(true, 1.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(proportionalQ(true, 0.05f, 60.0f), 20.0f) << "Q below 0.2 reads 0.2, its bound is ~52 dB";
    EXPECT_FLOAT_EQ(proportionalQ(true, 0.05f, 26.0f), 2.0f);
    EXPECT_FLOAT_EQ(proportionalQ(false, 50.0f, 12.0f), 20.0f);
    EXPECT_FLOAT_EQ(proportionalQ(false, 0.1f, 12.0f), 0.2f);
    EXPECT_FLOAT_EQ(proportionalQ(false, 3.0f, 12.0f), 3.0f);

    EXPECT_FLOAT_EQ(clampFrequency(30000.0f, 48000.0, 0.98f), 23520.0f);
    EXPECT_FLOAT_EQ(clampFrequency(5.0f, 48000.0, 0.98f), 20.0f);
    EXPECT_FLOAT_EQ(clampFrequency(1000.0f, 48000.0, 0.98f), 1000.0f);
    EXPECT_FLOAT_EQ(clampFrequency(30000.0f, 48000.0, 2.0f), 23976.0f) << "fraction limited to 0.999";
    EXPECT_FLOAT_EQ(clampFrequency(30.0f, 30.0, 0.98f), 14.7f) << "bottom follows top below 20 Hz";
    EXPECT_FLOAT_EQ(clampFrequency(30000.0f, 0.0, 0.98f), 30000.0f);
    EXPECT_FLOAT_EQ(clampFrequency(30000.0f, -1.0, 0.98f), 30000.0f);

    EXPECT_EQ(clampToRange(-1.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(clampToRange(2.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(clampToRange(0.5f, 0.0f, 1.0f), 0.5f);
}
