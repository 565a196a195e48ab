#include <gtest/gtest.h>

#include "qel_loudness/contour/LoudnessContourFilter.h"
#include "qel_loudness/contour/LoudnessMeterContours.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
std::vector<float> noise(size_t count, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (auto& x : v)
        x = dist(gen);
    return v;
}

constexpr float kSentinel = 12345.0f;
} // namespace

TEST(LoudnessContourFilter, InvalidPreparationLeavesItEmpty)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        int channels, index;
        double rate;
    };
    for (const Case& c : {Case{0, 0, 48000.0}, Case{-1, 1, 48000.0}, Case{2, 0, 0.0}, Case{2, 3, -48000.0},
                          Case{2, 2, nan}, Case{2, 5, 48000.0}, Case{2, -1, 48000.0}})
    {
        LoudnessContourFilter f;
        ASSERT_TRUE(f.prepare(2, 3, false, 48000.0));
        EXPECT_FALSE(f.prepare(c.channels, c.index, false, c.rate)) << c.channels << " " << c.index << " " << c.rate;
        EXPECT_TRUE(f.isEmpty());
        EXPECT_EQ(f.getNumChannels(), 0);
        EXPECT_EQ(f.getSampleRate(), 0.0);
        EXPECT_EQ(f.getMagnitude(100.0), 1.0);

        std::vector<float> in(64, 0.5f), out(64, kSentinel);
        f.process(in.data(), out.data(), 32, 1.0);
        f.processChannel(0, in.data(), out.data(), 32, 1.0);
        for (float v : out)
            ASSERT_EQ(v, kSentinel);
        EXPECT_FALSE(f.setContour(1)) << "an empty filter has no rate to design for";
    }
}

TEST(LoudnessContourFilter, SetContourSwitchesKindsAndRefusesBadIndices)
{
    LoudnessContourFilter f;
    ASSERT_TRUE(f.prepare(3, 0, false, 44100.0));
    ASSERT_NE(f.getKWeighting(), nullptr);
    const double kAt1k = f.getMagnitude(1000.0);

    for (int index = 1; index < kNumMeterContours; ++index)
    {
        ASSERT_TRUE(f.setContour(index));
        EXPECT_EQ(f.getContourIndex(), index);
        ASSERT_NE(f.getCascade(), nullptr);
        EXPECT_EQ(f.getCascade()->getNumChannels(), 3);
        EXPECT_EQ(f.getCascade()->getSampleRate(), 44100.0);
    }
    EXPECT_FALSE(f.setContour(5));
    EXPECT_FALSE(f.setContour(-1));
    EXPECT_EQ(f.getContourIndex(), 4);

    ASSERT_TRUE(f.setContour(0));
    EXPECT_DOUBLE_EQ(f.getMagnitude(1000.0), kAt1k);

    f.clear();
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(f.getMagnitude(1000.0), 1.0);
}

TEST(LoudnessContourFilter, MemoryCarriesAcrossCallsUntilReset)
{
    constexpr int channels = 2, frames = 4000;
    const auto in = noise(static_cast<size_t>(channels * frames), 7);
    for (int index = 0; index < kNumMeterContours; ++index)
    {
        LoudnessContourFilter whole, split;
        ASSERT_TRUE(whole.prepare(channels, index, false, 48000.0));
        ASSERT_TRUE(split.prepare(channels, index, false, 48000.0));
        std::vector<double> a(in.size()), b(in.size());
        whole.process(in.data(), a.data(), frames, 1.0);
        split.process(in.data(), b.data(), 1234, 1.0);
        split.process(in.data() + 1234 * channels, b.data() + 1234 * channels, frames - 1234, 1.0);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(a[i], b[i]) << "contour " << index << " sample " << i;

        // After reset the filter starts afresh.
        whole.reset();
        std::vector<double> again(in.size());
        whole.process(in.data(), again.data(), frames, 1.0);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(a[i], again[i]) << "contour " << index << " sample " << i;
    }
}

TEST(LoudnessContourFilter, ChannelAndInterleavedFormsAgreeInEveryType)
{
    constexpr int channels = 3, frames = 777;
    const auto in = noise(static_cast<size_t>(channels * frames), 11);
    std::vector<double> inD(in.begin(), in.end());
    for (int index = 0; index < kNumMeterContours; ++index)
    {
        LoudnessContourFilter interleaved;
        ASSERT_TRUE(interleaved.prepare(channels, index, false, 96000.0));
        std::vector<double> ref(in.size());
        interleaved.process(in.data(), ref.data(), frames, 2.0);

        LoudnessContourFilter perChannel;
        ASSERT_TRUE(perChannel.prepare(channels, index, false, 96000.0));
        for (int c = 0; c < channels; ++c)
        {
            std::vector<double> x(frames), y(frames);
            std::vector<float> yF(frames);
            for (int i = 0; i < frames; ++i)
                x[static_cast<size_t>(i)] = inD[static_cast<size_t>(i * channels + c)];
            perChannel.processChannel(c, x.data(), y.data(), frames, 2.0);
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(y[static_cast<size_t>(i)], ref[static_cast<size_t>(i * channels + c)]);

            // float output is the double result rounded
            perChannel.reset();
            perChannel.processChannel(c, x.data(), yF.data(), frames, 2.0);
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(yF[static_cast<size_t>(i)], static_cast<float>(ref[static_cast<size_t>(i * channels + c)]));
            perChannel.reset();
        }

        // scale divides the input; scale 0 does nothing
        std::vector<float> outF(in.size(), kSentinel);
        interleaved.reset();
        interleaved.process(in.data(), outF.data(), frames, 0.0);
        for (float v : outF)
            ASSERT_EQ(v, kSentinel);
    }
}

TEST(LoudnessContourFilter, NonFiniteInputResetsTheChannelInsteadOfPoisoningIt)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    constexpr int frames = 2000;
    const auto clean = noise(2 * frames, 3);
    for (int index = 0; index < kNumMeterContours; ++index)
    {
        for (float bad : {nan, inf, -inf})
        {
            auto in = clean;
            in[2 * 500] = bad; // channel 0, frame 500
            LoudnessContourFilter f;
            ASSERT_TRUE(f.prepare(2, index, false, 48000.0));
            std::vector<double> out(in.size());
            f.process(in.data(), out.data(), frames, 1.0);

            LoudnessContourFilter ref;
            ASSERT_TRUE(ref.prepare(2, index, false, 48000.0));
            std::vector<double> expect(in.size());
            ref.process(clean.data(), expect.data(), frames, 1.0);

            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE(std::isfinite(out[i])) << "contour " << index << " sample " << i;
            EXPECT_EQ(out[2 * 500], 0.0);
            // The other channel is untouched; channel 0 restarts from zeroed memory after the bad
            // sample and so equals a fresh filter fed from frame 501 on.
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(out[static_cast<size_t>(2 * i + 1)], expect[static_cast<size_t>(2 * i + 1)]);
            LoudnessContourFilter fresh;
            ASSERT_TRUE(fresh.prepare(1, index, false, 48000.0));
            std::vector<float> tail;
            for (int i = 501; i < frames; ++i)
                tail.push_back(clean[static_cast<size_t>(2 * i)]);
            std::vector<double> tailOut(tail.size());
            fresh.processChannel(0, tail.data(), tailOut.data(), static_cast<int>(tail.size()), 1.0);
            for (size_t i = 0; i < tail.size(); ++i)
                ASSERT_EQ(out[2 * (501 + i)], tailOut[i]);
        }
    }
}

TEST(LoudnessContourFilter, SilenceAfterSignalNeverLeavesSubnormalValues)
{
    // The memory decays towards zero after the signal stops; with denormals flushed neither the
    // output nor the decay passes through subnormal numbers. Subnormal input reads as zero.
    constexpr int frames = 48000;
    auto in = noise(frames, 9);
    for (size_t i = frames / 10; i < in.size(); ++i)
        in[i] = i % 2 == 0 ? 0.0f : std::numeric_limits<float>::denorm_min();
    for (int index = 0; index < kNumMeterContours; ++index)
    {
        LoudnessContourFilter f;
        ASSERT_TRUE(f.prepare(1, index, false, 48000.0));
        std::vector<float> outF(in.size());
        std::vector<double> outD(in.size());
        for (int pass = 0; pass < 40; ++pass)
        {
            f.processChannel(0, in.data(), outF.data(), frames, pass == 0 ? 1.0 : 1e300);
            for (float v : outF)
                ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << "contour " << index << " pass " << pass;
        }
        f.reset();
        for (int pass = 0; pass < 40; ++pass)
        {
            f.processChannel(0, in.data(), outD.data(), frames, pass == 0 ? 1.0 : 1e300);
            for (double v : outD)
                ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << "contour " << index << " pass " << pass;
        }
    }
}

TEST(LoudnessContourFilter, StableAtTheMeterRateLimits)
{
    // Every contour at rates across the meter's range, also where a corner or reference frequency
    // lies above Nyquist: finite coefficients, noise in gives finite output that does not grow,
    // and the magnitude is finite everywhere.
    for (double rate : {16.0, 20.0, 100.0, 1000.0, 2000.0, 3000.0, 8000.0, 12600.0, 22050.0, 50000.0, 184200.0,
                        384000.0, 705600.0, 2822400.0})
    {
        for (int index = 0; index < kNumMeterContours; ++index)
        {
            for (bool unitGain : {false, true})
            {
                LoudnessContourFilter f;
                ASSERT_TRUE(f.prepare(1, index, unitGain, rate));
                const auto in = noise(40000, 5);
                std::vector<double> out(in.size());
                f.processChannel(0, in.data(), out.data(), static_cast<int>(in.size()), 1.0);
                double firstHalf = 0.0, secondHalf = 0.0;
                for (size_t i = 0; i < out.size(); ++i)
                {
                    ASSERT_TRUE(std::isfinite(out[i])) << rate << " contour " << index << " sample " << i;
                    (i < out.size() / 2 ? firstHalf : secondHalf) += out[i] * out[i];
                }
                EXPECT_GT(firstHalf + secondHalf, 0.0) << rate << " contour " << index;
                EXPECT_LT(secondHalf, 2.0 * firstHalf + 1e-9) << rate << " contour " << index;
                for (double hz : {0.0, 10.0, 1000.0, rate / 4.0, rate / 2.0})
                    EXPECT_TRUE(std::isfinite(f.getMagnitude(hz))) << rate << " contour " << index << " at " << hz;
            }
        }
    }
}
