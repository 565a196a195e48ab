/*
 * Exercises the base contour as a plain gain stage: once prepared, every channel and interleaved
 * form divides its input by the last argument, and before that the output buffer stays as it was.
 * Latency set during preparation must reach both FIFOs as leading silence, so prepareToPlay has to
 * come before any FIFO read. The last test covers a copy of zero bins.
 */
#include "qel_loudness/eq/LoudnessContour.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A processor whose preparation adds a fixed latency, to see the FIFO pre-roll.
struct DelayedContour : LoudnessContour
{
    // The value has to be set here, during preparation, because prepareToPlay fills the FIFOs from
    // it: 5 gives five zeros per channel.
    void prepare() override { latency = 5; }
};
} // namespace

TEST(LoudnessContour, BaseScalesEveryFormAndIgnoresUnpreparedCalls)
{
    LoudnessContour c;
    std::vector<float> inF{1.0f, -2.0f, 0.5f, 4.0f}, outF(4, 9.0f);
    std::vector<double> inD{1.0, -2.0, 0.5, 4.0}, outD(4, 9.0);
    c.processChannel(0, inF.data(), outF.data(), 4, 2.0);
    c.processInterleaved(inD.data(), outD.data(), 2, 2.0);
    EXPECT_EQ(outF, std::vector<float>(4, 9.0f));
    EXPECT_EQ(outD, std::vector<double>(4, 9.0));

    c.prepareToPlay(2, 48000.0, std::nullopt);
    // Each entry is the input over the divisor 2.0, for example -2.0 / 2.0 = -1.0. All are exact
    // in float, so the checks can ask for equality.
    const std::vector<double> half{0.5, -1.0, 0.25, 2.0};
    auto check = [&](const char* form) {
        for (std::size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(outF[i], static_cast<float>(half[i])) << form;
            EXPECT_EQ(outD[i], half[i]) << form;
        }
    };
    c.processChannel(1, inF.data(), outF.data(), 4, 2.0);
    c.processChannel(1, inF.data(), outD.data(), 4, 2.0);
    check("channel, float in");
    c.processChannel(0, inD.data(), outF.data(), 4, 2.0);
    c.processChannel(0, inD.data(), outD.data(), 4, 2.0);
    check("channel, double in");
    // The count is in frames here: 2 frames of 2 channels cover all four samples.
    c.processInterleaved(inF.data(), outF.data(), 2, 2.0);
    c.processInterleaved(inF.data(), outD.data(), 2, 2.0);
    check("interleaved, float in");
    c.processInterleaved(inD.data(), outF.data(), 2, 2.0);
    c.processInterleaved(inD.data(), outD.data(), 2, 2.0);
    check("interleaved, double in");

    EXPECT_EQ(c.getDisplayRange(1), juce::Range<float>(-30.0f, 30.0f));
    EXPECT_EQ(c.getAverageGain(), 0.0f);
    EXPECT_FALSE(c.checkResponseChanged(0));
    EXPECT_EQ(c.getBinCount(), 4096);
}

TEST(LoudnessContour, FifosStartWithTheLatencyOfSilence)
{
    LoudnessContour plain;
    plain.prepareToPlay(2, 48000.0, std::nullopt);
    EXPECT_EQ(plain.getFloatFifo().getNumRows(), 2);
    EXPECT_EQ(plain.getDoubleFifo().available(1), 0);

    DelayedContour delayed;
    delayed.prepareToPlay(2, 48000.0, std::nullopt);
    EXPECT_EQ(delayed.getLatency(), 5);
    for (int c = 0; c < 2; ++c)
    {
        ASSERT_EQ(delayed.getFloatFifo().available(c), 5);
        ASSERT_EQ(delayed.getDoubleFifo().available(c), 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(delayed.getFloatFifo().readPointer(c, 5)[i], 0.0f);
    }
}

TEST(LoudnessContour, CopyResponseWithoutBinsWritesNothing)
{
    LoudnessContour c;
    float dst[4] = {7, 7, 7, 7};
    c.copyResponse(0, dst, 0);
    EXPECT_EQ(dst[0], 7.0f);
}
