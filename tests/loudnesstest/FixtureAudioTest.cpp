/*
 * Opens each generated WAV through JUCE, reads it whole into a float buffer and measures peak, RMS
 * level, loudness, length or channel layout against fixed expectations. One test compares the
 * files on disk byte for byte with the generator's output, which ties the values measured by the
 * others to the current generator. Each test opens its own readers, so the tests share no state
 * and can run in any order.
 */
#include "LoudnessTestSupport.h"

#include "FixtureAudio.h"
#include "support/AudioFileChecks.h"

#include <cmath>
#include <memory>

// The generated fixtures have the properties the built-in cases rely on.
namespace
{
// The caller owns the reader. The result is null when the file is missing or no basic format can
// read it, so the tests assert on it before use.
std::unique_ptr<juce::AudioFormatReader> openFixture(const char* name)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader>(
        formats.createReaderFor(juce::File(QEL_FIXTURE_DIR).getChildFile(name)));
}

juce::AudioBuffer<float> readAll(juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer(static_cast<int>(reader.numChannels), static_cast<int>(reader.lengthInSamples));
    reader.read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

using testsupport::integratedLoudness;
} // namespace

TEST(FixtureAudio, GeneratedFilesAreTheGeneratorsBytes)
{
    // The files on disk are what the generator writes now (the build rewrote them), and a second
    // generation gives the same bytes.
    for (const auto& fixture : fixtureaudio::allFixtures())
    {
        const auto bytes = fixtureaudio::wavBytes(fixture);
        juce::MemoryBlock onDisk;
        ASSERT_TRUE(juce::File(QEL_FIXTURE_DIR).getChildFile(fixture.name).loadFileAsData(onDisk)) << fixture.name;
        // The size must match first, and end the test if not, because memcmp reads bytes.size()
        // bytes from both blocks.
        ASSERT_EQ(onDisk.getSize(), bytes.size()) << fixture.name;
        EXPECT_EQ(std::memcmp(onDisk.getData(), bytes.data(), bytes.size()), 0) << fixture.name;
    }
}

TEST(FixtureAudio, PinkNoiseIsFiveSecondsOfStereoNearMinus14Lufs)
{
    auto reader = openFixture(pink_noise_5s);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->sampleRate, 44100.0);
    // 5 s x 44100 Hz = 220500 samples per channel.
    EXPECT_EQ(reader->lengthInSamples, 220500);
    const auto buffer = readAll(*reader);
    // 10^(-1/20) = 0.8912509. This overload takes the peak over both channels; the next two checks
    // place it at the middle sample (220500 / 2) of the left one.
    EXPECT_EQ(buffer.getMagnitude(0, buffer.getNumSamples()), 0.8912509f) << "peak at -1 dBFS";
    EXPECT_EQ(buffer.getSample(0, 110250), 0.8912509f);
    EXPECT_LT(buffer.getMagnitude(1, 0, buffer.getNumSamples()), 0.8912509f);
    EXPECT_NEAR(integratedLoudness(buffer, 44100.0), -14.0f, 0.5f);
}

TEST(FixtureAudio, DrumLoopsAreSixteenBurstsWithSilentGaps)
{
    for (const char* name : {drum_loop_wav, drum_loop_stereo_wav})
    {
        SCOPED_TRACE(name);
        auto reader = openFixture(name);
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(reader->numChannels, 2u);
        const int rate = static_cast<int>(reader->sampleRate);
        const int burst = rate * fixtureaudio::drumBurstMs / 1000;
        const int gap = rate * fixtureaudio::drumGapMs / 1000;
        // The last gap is part of the file too, which keeps every range measured below inside the
        // buffer.
        ASSERT_EQ(reader->lengthInSamples, fixtureaudio::drumBars * (burst + gap));
        const auto buffer = readAll(*reader);
        // Rounded up to whole samples: 44100 Hz gives 45, 48000 Hz gives 48.
        const int ms = (rate + 999) / 1000;
        for (int bar = 0; bar < fixtureaudio::drumBars; ++bar)
        {
            const int start = bar * (burst + gap);
            for (int c = 0; c < 2; ++c)
            {
                // Every millisecond of a burst sounds well above -80 dB; every gap sample is 0.
                for (int pos = start; pos + ms <= start + burst; pos += ms)
                    ASSERT_GT(buffer.getRMSLevel(c, pos, ms), 0.001f) << "bar " << bar << " at " << pos;
                ASSERT_EQ(buffer.getMagnitude(c, start + burst, gap), 0.0f) << "bar " << bar;
                EXPECT_GT(buffer.getMagnitude(c, start, burst), 0.3f) << "bar " << bar;
            }
        }
    }
    EXPECT_EQ(openFixture(drum_loop_wav)->sampleRate, 44100.0);
    EXPECT_EQ(openFixture(drum_loop_stereo_wav)->sampleRate, 48000.0);
}

TEST(FixtureAudio, WhiteNoiseRampsUp)
{
    auto reader = openFixture(white_noise_with_gain_ramp);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->numChannels, 1u);
    const auto buffer = readAll(*reader);
    const int second = 44100;
    const float first = buffer.getRMSLevel(0, 0, second);
    const float last = buffer.getRMSLevel(0, buffer.getNumSamples() - second, second);
    // A silent first second would make the ratio below infinite and pass that check, so it is
    // ruled out here.
    EXPECT_GT(first, 0.0f);
    EXPECT_GT(20.0f * std::log10(last / first), 15.0f);
}

TEST(FixtureAudio, SevenOneFileCarriesItsSpeakerMask)
{
    auto reader = openFixture(atmos71_wav);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->numChannels, 8u);
    EXPECT_EQ(reader->sampleRate, 48000.0);
    const auto layout = reader->getChannelLayout();
    EXPECT_EQ(layout.getTypeOfChannel(3), juce::AudioChannelSet::LFE) << layout.getDescription();
    EXPECT_EQ(layout.getTypeOfChannel(0), juce::AudioChannelSet::left);
    // WAV channels follow the order of the mask's bits, where the side pair comes after the back
    // pair, hence index 6.
    EXPECT_EQ(layout.getTypeOfChannel(6), juce::AudioChannelSet::leftSurroundSide) << layout.getDescription();
    EXPECT_EQ(layout.size(), 8);
}
