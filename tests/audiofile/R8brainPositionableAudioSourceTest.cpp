#include "qel_loudness/audiofile/R8brainPositionableAudioSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// A sine of `frequency` at `rate`, `frames` long, amplitude 0.5 on every channel.
juce::AudioBuffer<float> sine(int channels, int frames, double frequency, double rate)
{
    juce::AudioBuffer<float> b(channels, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            b.setSample(c, i, static_cast<float>(0.5 * std::sin(2.0 * pi * frequency * i / rate)));
    return b;
}

// Reads `frames` output frames in blocks of `block`.
juce::AudioBuffer<float> render(juce::PositionableAudioSource& source, int channels, int frames, int block)
{
    juce::AudioBuffer<float> out(channels, frames);
    for (int start = 0; start < frames; start += block)
        source.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, start, std::min(block, frames - start)));
    return out;
}

TEST(ResamplingSource, PositionsLengthsAndInputBlocks)
{
    struct Row
    {
        int block;
        double in, out;
        int expected;
    };
    for (const Row& r : {Row{512, 44100, 48000, 2048}, Row{4096, 96000, 48000, 8192}, Row{0, 48000, 48000, 2048},
                         Row{8192, 44100, 0, 8192}, Row{100, 192000, 44100, 8917}})
        EXPECT_EQ(R8brainPositionableAudioSource::maximumInputBlock(r.block, r.in, r.out), r.expected)
            << r.block << " " << r.in << " -> " << r.out;

    EXPECT_EQ(R8brainPositionableAudioSource::toOutputFrames(44100, 44100, 48000), 48000);
    EXPECT_EQ(R8brainPositionableAudioSource::toInputFrames(24000, 44100, 48000), 22050);
    EXPECT_EQ(R8brainPositionableAudioSource::toOutputFrames(12345, 44100, 0), 12345) << "rate unknown: unchanged";

    auto samples = sine(2, 44100, 1000.0, 44100.0);
    juce::MemoryAudioSource memory(samples, true);
    R8brainPositionableAudioSource source(&memory, 2, 44100.0);
    source.prepareToPlay(512, 48000.0);
    EXPECT_TRUE(source.hasResampler());
    EXPECT_EQ(source.getMaximumInputBlock(), 2048);
    EXPECT_EQ(source.getTotalLength(), 48000);
    source.seekResampledPlayback(22050);
    EXPECT_EQ(source.getNextReadPosition(), 24000);
    EXPECT_EQ(memory.getNextReadPosition(), 22050);
    source.setNextReadPosition(-5);
    EXPECT_EQ(source.getNextReadPosition(), 0);
    EXPECT_EQ(source.resamplerChainLength(0), 0);
    EXPECT_GE(source.resamplerChainLength(480), 441) << "at least the frames that the output spans";
    source.releaseResources();
    EXPECT_FALSE(source.hasResampler());
}

TEST(ResamplingSource, EqualRatesPassStraightThrough)
{
    auto samples = sine(1, 3000, 440.0, 48000.0);
    juce::MemoryAudioSource memory(samples, true);
    R8brainPositionableAudioSource source(&memory, 1, 48000.0);
    source.prepareToPlay(512, 48000.0);
    EXPECT_FALSE(source.hasResampler());
    juce::AudioBuffer<float> out(2, 1000);
    out.applyGain(0.0f);
    out.setSample(1, 5, 1.0f);
    source.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, 1000));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(out.getSample(0, i), samples.getSample(0, i)) << i;
    EXPECT_EQ(out.getMagnitude(1, 0, 1000), 0.0f) << "a channel beyond the source's is cleared";
    EXPECT_EQ(source.getNextReadPosition(), 1000);
}

TEST(ResamplingSource, UnpreparedAndPastTheEndGiveSilenceAndAdvance)
{
    auto samples = sine(1, 4410, 1000.0, 44100.0);
    juce::MemoryAudioSource memory(samples, true);
    R8brainPositionableAudioSource source(&memory, 1, 44100.0);
    juce::AudioBuffer<float> out(1, 256);
    out.setSample(0, 0, 1.0f);
    source.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, 256));
    EXPECT_EQ(out.getMagnitude(0, 0, 256), 0.0f);
    EXPECT_EQ(source.getNextReadPosition(), 256);

    source.prepareToPlay(256, 48000.0);
    source.setNextReadPosition(4800 - 100);
    source.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, 256));
    EXPECT_GT(out.getMagnitude(0, 0, 100), 0.1f) << "the last frames of the file";
    EXPECT_EQ(out.getMagnitude(0, 100, 156), 0.0f) << "then silence";
    source.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, 256));
    EXPECT_EQ(out.getMagnitude(0, 0, 256), 0.0f);
    EXPECT_EQ(source.getNextReadPosition(), 4800 + 156 + 256);

    source.setLooping(true);
    EXPECT_TRUE(memory.isLooping());
    source.setNextReadPosition(4800 - 100);
    source.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, 0, 256));
    EXPECT_GT(out.getMagnitude(0, 100, 156), 0.1f) << "looping: the start follows the end";
}

// A 1 kHz sine converted from 44.1 to 48 kHz, read in host-sized blocks across seeks: every
// output frame is the sine at the output rate, and no other component reaches -140 dBFS.
TEST(ResamplingSource, SineStaysCleanAcrossBlocksAndSeeks)
{
    constexpr double inRate = 44100.0, outRate = 48000.0;
    auto samples = sine(2, 441000, 1000.0, inRate);
    juce::MemoryAudioSource memory(samples, true);
    R8brainPositionableAudioSource source(&memory, 2, inRate);
    source.prepareToPlay(480, outRate);
    source.seekResampledPlayback(44100); // one second in
    ASSERT_EQ(source.getNextReadPosition(), 48000);
    const auto out = render(source, 2, 4800 * 4, 480);

    // 4800 frames from the middle hold exactly 100 periods: a plain DFT has no leakage.
    constexpr int n = 4800;
    const int start = 4800;
    double worst = 0.0, fundamental = 0.0, error = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double expected = 0.5 * std::sin(2.0 * pi * 1000.0 * (48000 + start + i) / outRate);
        error = std::max(error, std::abs(out.getSample(1, start + i) - expected));
    }
    for (int k = 1; k < n / 2; ++k)
    {
        std::complex<double> sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += static_cast<double>(out.getSample(0, start + i)) * std::polar(1.0, -2.0 * pi * k * i / n);
        const double level = 2.0 * std::abs(sum) / n;
        if (k == 100)
            fundamental = level;
        else
            worst = std::max(worst, level);
    }
    EXPECT_NEAR(fundamental, 0.5, 1e-4);
    EXPECT_LT(20.0 * std::log10(worst), -140.0);
    EXPECT_LT(error, 1e-5) << "aligned with the input: no delay, no offset after the seek";
}
} // namespace
