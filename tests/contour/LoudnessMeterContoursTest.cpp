#include <gtest/gtest.h>

#include "qel_loudness/contour/LoudnessMeterContours.h"

#include <cmath>

namespace
{
double dbAt(const LoudnessContourIIR& f, double hz)
{
    return 20.0 * std::log10(f.getMagnitude(hz));
}

struct Point
{
    double hz, db;
};
} // namespace

TEST(MeterContours, IdentifiersAndDesignRates)
{
    EXPECT_EQ(getMeterContourId(0), "k-weighting");
    EXPECT_EQ(getMeterContourId(1), "ecma-418");
    EXPECT_EQ(getMeterContourId(2), "itu-468");
    EXPECT_EQ(getMeterContourId(3), "a-weighting");
    EXPECT_EQ(getMeterContourId(4), "c-weighting");
    EXPECT_EQ(getMeterContourId(5), "");
    EXPECT_EQ(getMeterContourId(-1), "");

    struct RateCase
    {
        double rate;
        int index;
    };
    for (const auto& c :
         {RateCase{8000.0, 0}, RateCase{22050.0, 0}, RateCase{27025.0, 0}, RateCase{27026.0, 1}, RateCase{44100.0, 2},
          RateCase{46050.0, 2}, RateCase{50000.0, 3}, RateCase{92100.0, 4}, RateCase{96000.0, 5}, RateCase{184200.0, 6},
          RateCase{184201.0, 7}, RateCase{2822400.0, 7}, RateCase{16.0, 0}})
        EXPECT_EQ(nearestDesignRateIndex(c.rate), c.index) << c.rate;
}

TEST(MeterContours, DesignsLeaveTheCascadeEmptyOnBadArguments)
{
    using Design = void (*)(LoudnessContourIIR&, int, double);
    for (Design design : {&designEcma418Weighting, &designItu468Weighting, &designAWeighting, &designCWeighting})
    {
        LoudnessContourIIR f;
        design(f, 0, 48000.0);
        EXPECT_TRUE(f.isEmpty());
        design(f, 2, 48000.0);
        EXPECT_FALSE(f.isEmpty());
        design(f, 2, 0.0);
        EXPECT_TRUE(f.isEmpty()) << "a failed design must not keep the previous one";
    }
}

TEST(MeterContours, AAndCWeightingFollowIec61672)
{
    for (double rate : {16.0, 8000.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0, 2822400.0})
    {
        LoudnessContourIIR a, c;
        designAWeighting(a, 1, rate);
        designCWeighting(c, 1, rate);
        if (rate > 2000.0)
        {
            const double tolerance = rate <= 192000.0 ? 1e-12 : 1e-10;
            EXPECT_NEAR(a.getMagnitude(1000.0), 1.0, tolerance) << rate;
            EXPECT_NEAR(c.getMagnitude(1000.0), 1.0, tolerance) << rate;
        }
        else
        {
            // 1 kHz lies above Nyquist: the magnitude reads at Nyquist, the design still finite.
            EXPECT_TRUE(std::isfinite(a.getMagnitude(1000.0))) << rate;
        }
        EXPECT_EQ(a.getSections().size(), 3u);
        EXPECT_EQ(c.getSections().size(), 2u);
    }

    LoudnessContourIIR a, c;
    designAWeighting(a, 1, 48000.0);
    designCWeighting(c, 1, 48000.0);
    for (const Point& p : {Point{20.0, -50.4}, Point{100.0, -19.15}, Point{10000.0, -1.4}})
        EXPECT_NEAR(dbAt(a, p.hz), p.db, 0.06) << "A at " << p.hz;
    // Matched-z keeps the low end of the analogue curve; the top octave reads higher than IEC's.
    for (const Point& p : {Point{20.0, -6.2}, Point{31.5, -3.0}, Point{63.0, -0.8}, Point{100.0, -0.3}})
        EXPECT_NEAR(dbAt(c, p.hz), p.db, 0.06) << "C at " << p.hz;
}

TEST(MeterContours, Itu468FollowsTheStandardAtEveryDesignRate)
{
    const Point table[] = {{31.5, -29.9},  {100.0, -19.9}, {1000.0, 0.0},  {2000.0, 5.6},  {4000.0, 10.5},
                           {6300.0, 12.2}, {8000.0, 11.4}, {10000.0, 8.1}, {12500.0, 0.1}, {16000.0, -11.9}};
    for (double rate : kMeterContourDesignRates)
    {
        LoudnessContourIIR f;
        designItu468Weighting(f, 1, rate);
        ASSERT_EQ(f.getSections().size(), 5u);
        EXPECT_NEAR(dbAt(f, 6300.0), 12.2, 1e-9) << rate;
        for (const Point& p : table)
        {
            // 48 kHz reproduces the table to its rounding; the other rates stay within 0.5 dB up
            // to 12.5 kHz (22050 Hz up to 8 kHz, below its Nyquist frequency).
            const double tolerance = rate == 48000.0 ? 0.06 : 0.5;
            const double top = rate == 22050.0 ? 8000.0 : 12500.0;
            if (p.hz <= top)
            {
                EXPECT_NEAR(dbAt(f, p.hz), p.db, tolerance) << rate << " Hz at " << p.hz;
            }
        }
    }
    // Rates between design rates use the nearest one's prototype; +12.2 dB at 6.3 kHz holds by
    // construction.
    for (double rate : {16000.0, 50000.0, 184200.0, 384000.0})
    {
        LoudnessContourIIR f;
        designItu468Weighting(f, 1, rate);
        EXPECT_NEAR(dbAt(f, 6300.0), 12.2, 1e-9) << rate;
    }
}

TEST(MeterContours, Ecma418FollowsItsResponseAtEveryDesignRate)
{
    struct Row
    {
        double hz, low, high; // accepted range in dB
    };
    // Response of every stored cascade, +-0.1 dB unless a range is listed (ranges widened by the
    // 0.05 dB of their rounding).
    const Row rows[] = {{20.0, -24.45, -22.55},   {50.0, -16.5, -16.3}, {100.0, -11.2, -11.0}, {250.0, -5.8, -5.6},
                        {500.0, -1.4, -1.2},      {1000.0, 0.0, 0.16},  {2000.0, 1.3, 1.5},    {3000.0, 4.9, 5.1},
                        {4000.0, 6.4, 6.6},       {6000.0, -1.7, -1.5}, {8000.0, -9.0, -8.8},  {10000.0, -10.1, -9.9},
                        {16000.0, -15.05, -14.75}};
    for (double rate : kMeterContourDesignRates)
    {
        LoudnessContourIIR f;
        designEcma418Weighting(f, 1, rate);
        const auto& s = f.getSections();
        ASSERT_EQ(s.size(), 22u);
        for (size_t i = 1; i <= 20; ++i)
            EXPECT_EQ(s[i].b1, s[i].a1) << rate << " section " << i << " is a peaking section";
        for (const Row& r : rows)
        {
            if (r.hz >= 16000.0 && rate < 44100.0)
                continue;
            double low = r.low, high = r.high;
            if (r.hz == 10000.0 && rate == 22050.0)
                low = -10.75; // at 22050 Hz 10 kHz lies close to Nyquist
            const double db = dbAt(f, r.hz);
            EXPECT_GE(db, low) << rate << " Hz at " << r.hz;
            EXPECT_LE(db, high) << rate << " Hz at " << r.hz;
        }
    }

    // The published 48 kHz cascade is stored unchanged; the published first sections of other
    // rates too.
    LoudnessContourIIR f;
    designEcma418Weighting(f, 1, 48000.0);
    EXPECT_EQ(f.getSections()[0].b0, 0.9963662768078048);
    EXPECT_EQ(f.getSections()[21].a2, 0.13769054183451634);
    designEcma418Weighting(f, 1, 44100.0);
    EXPECT_EQ(f.getSections()[0].b0, 0.99557721248868725);
    EXPECT_EQ(f.getSections()[0].a2, 0.98683166015275514);
    designEcma418Weighting(f, 1, 50000.0);
    EXPECT_EQ(f.getSections()[0].b0, 0.9963662768078048) << "50 kHz uses the 48 kHz data";
    EXPECT_EQ(f.getSampleRate(), 50000.0);
}
