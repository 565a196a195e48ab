#include <gtest/gtest.h>

#include "qel_loudness/contour/LoudnessContourIIR.h"

#include <cmath>
#include <vector>

TEST(LoudnessContourIIR, MagnitudeOfSimpleCascades)
{
    LoudnessContourIIR f;
    EXPECT_EQ(f.getMagnitude(1000.0), 1.0) << "empty";

    f.prepare(1, {{1.0, 1.0, 0.0, -0.5, 0.0}}, 48000.0);
    EXPECT_NEAR(f.getMagnitude(0.0), 4.0, 1e-12);
    EXPECT_NEAR(f.getMagnitude(24000.0), 0.0, 1e-12);
    EXPECT_NEAR(f.getMagnitude(-100.0), 4.0, 1e-12) << "negative frequencies read 0 Hz";
    EXPECT_NEAR(f.getMagnitude(1e9), 0.0, 1e-12) << "above Nyquist reads Nyquist";

    f.prepare(1, {{1.0, 0.0, 0.0, 0.0, 0.0}}, 48000.0);
    for (double hz : {0.0, 100.0, 12345.0, 24000.0})
        EXPECT_EQ(f.getMagnitude(hz), 1.0);

    // A denominator that vanishes at the evaluated frequency reads 0 instead of infinity.
    const LoudnessContourIIR::Section pole{1.0, 0.0, 0.0, -2.0, 1.0};
    EXPECT_EQ(pole.magnitude(0.0), 0.0);

    f.prepare(1, {}, 48000.0);
    EXPECT_EQ(f.getMagnitude(1000.0), 1.0) << "no sections";
}

TEST(LoudnessContourIIR, FiltersWithDirectFormTwoPerChannel)
{
    LoudnessContourIIR f;
    const LoudnessContourIIR::Section s{0.5, 0.25, 0.125, -0.5, 0.25};
    f.prepare(2, {s, s}, 48000.0);

    // Reference: the same recursion written out.
    const std::vector<double> x = {1.0, 0.0, -2.0, 0.5, 3.0, 0.0, 0.0, 1.0};
    std::vector<double> expect(x.size());
    double w[2][2] = {};
    for (size_t i = 0; i < x.size(); ++i)
    {
        double v = x[i] / 2.0;
        for (auto& m : w)
        {
            const double n = v - s.a1 * m[0] - s.a2 * m[1];
            v = s.b0 * n + s.b1 * m[0] + s.b2 * m[1];
            m[1] = m[0];
            m[0] = n;
        }
        expect[i] = v;
    }
    std::vector<double> y(x.size());
    f.processChannel(1, x.data(), y.data(), static_cast<int>(x.size()), 2.0);
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_DOUBLE_EQ(y[i], expect[i]) << i;

    // Channel 0 kept its own zeroed memory.
    std::vector<double> y0(1);
    f.processChannel(0, x.data(), y0.data(), 1, 2.0);
    EXPECT_DOUBLE_EQ(y0[0], expect[0]);
}

TEST(LoudnessContourIIR, GuardsAndEmptyForms)
{
    LoudnessContourIIR f;
    std::vector<float> in = {1.0f, 2.0f, 3.0f, 4.0f}, out(4, -7.0f);

    f.prepare(0, {{}}, 48000.0);
    EXPECT_TRUE(f.isEmpty());
    f.prepare(2, {{}}, 0.0);
    EXPECT_TRUE(f.isEmpty());
    f.process(in.data(), out.data(), 2, 1.0);
    EXPECT_EQ(out, std::vector<float>(4, -7.0f));

    f.prepare(2, {}, 48000.0);
    f.processChannel(2, in.data(), out.data(), 4, 1.0);
    f.processChannel(-1, in.data(), out.data(), 4, 1.0);
    f.processChannel(0, static_cast<const float*>(nullptr), out.data(), 4, 1.0);
    f.processChannel(0, in.data(), static_cast<float*>(nullptr), 4, 1.0);
    f.processChannel(0, in.data(), out.data(), 0, 1.0);
    f.processChannel(0, in.data(), out.data(), 4, 0.0);
    EXPECT_EQ(out, std::vector<float>(4, -7.0f));

    // Without sections the filter writes input / scale.
    f.process(in.data(), out.data(), 2, 2.0);
    EXPECT_EQ(out, (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f}));

    f.clear();
    EXPECT_EQ(f.getNumChannels(), 0);
    EXPECT_EQ(f.getSampleRate(), 0.0);
    EXPECT_TRUE(f.getSections().empty());
}

TEST(LoudnessContourIIR, SectionHelpers)
{
    EXPECT_DOUBLE_EQ(matchedPole(1000.0, 48000.0), std::exp(-1000.0 / 48000.0));
    const auto s = makeSectionFromRoots(0.5, 0.25, 1.0, -1.0, 2.0);
    EXPECT_EQ(s.b0, 2.0);
    EXPECT_EQ(s.b1, 0.0);
    EXPECT_EQ(s.b2, -2.0);
    EXPECT_EQ(s.a1, -0.75);
    EXPECT_EQ(s.a2, 0.125);
}
