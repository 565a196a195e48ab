#pragma once

// What the tests of the audio file reader share: generated sources, a whole file read through the
// reader as a caller reads it, and checks of what a reader gives back.

#include "qel_common/audio/PluginAudioFileReader.h"
#include "support/Signals.h"
#include "support/SndfileFixtures.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace testsupport
{
// Distinct tones per channel at -12 dBFS (a channel that lands in the wrong place is found by
// its tone), with a little noise of a fixed seed.
inline sndfixtures::Channels tones(int channels, double rate, double seconds)
{
    const auto frames = signals::framesOf(seconds, rate);
    sndfixtures::Channels result;
    for (int c = 0; c < channels; ++c)
    {
        auto tone = signals::sine(rate, 220.0 * (c + 1) + 30.0, signals::dbToGain(-12.0), frames);
        const auto hiss = signals::noise(static_cast<std::uint32_t>(17 + c), frames, 0.001);
        for (size_t i = 0; i < frames; ++i)
            tone[i] += hiss[i];
        result.push_back(std::move(tone));
    }
    return result;
}

// Every frame of the file, channels in the reader's order; the reader's length once read.
struct Decoded
{
    juce::AudioBuffer<float> samples;
    juce::int64 length = 0;
    bool readOk = true;
};

inline Decoded readAll(PluginAudioFileReader& reader)
{
    Decoded decoded;
    const int channels = static_cast<int>(reader.numChannels);
    std::vector<std::vector<float>> kept(static_cast<size_t>(channels));
    juce::AudioBuffer<float> block(channels, 4096);
    for (juce::int64 at = 0; at < reader.lengthInSamples; at += block.getNumSamples())
    {
        const int n = static_cast<int>(std::min<juce::int64>(block.getNumSamples(), reader.lengthInSamples - at));
        if (!reader.read(&block, 0, n, at, true, true))
        {
            decoded.readOk = false;
            break;
        }
        const int valid = static_cast<int>(std::min<juce::int64>(n, reader.lengthInSamples - at));
        for (int c = 0; c < channels; ++c)
            kept[static_cast<size_t>(c)].insert(kept[static_cast<size_t>(c)].end(), block.getReadPointer(c),
                                                block.getReadPointer(c) + valid);
    }
    decoded.length = reader.lengthInSamples;
    decoded.samples.setSize(channels, static_cast<int>(kept.empty() ? 0 : kept.front().size()));
    for (int c = 0; c < channels; ++c)
        decoded.samples.copyFrom(c, 0, kept[static_cast<size_t>(c)].data(), decoded.samples.getNumSamples());
    return decoded;
}

// The lag (in frames, within +-range) at which `decoded` matches `source` best.
inline int bestLag(const float* decoded, int decodedLength, const std::vector<float>& source, int range)
{
    int best = 0;
    double bestScore = -1.0;
    const int from = range, to = std::min(decodedLength, static_cast<int>(source.size())) - range;
    for (int lag = -range; lag <= range; ++lag)
    {
        double score = 0.0;
        for (int i = from; i < to; ++i)
            score += static_cast<double>(decoded[i + lag]) * source[static_cast<size_t>(i)];
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

inline double rmsOf(const float* samples, size_t count)
{
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

// A refusal is one sentence: no line break, a full stop at the end.
inline void expectOneSentence(const juce::String& error, const std::string& row)
{
    EXPECT_TRUE(error.isNotEmpty()) << row;
    EXPECT_FALSE(error.containsAnyOf("\r\n")) << row << ": " << error;
    EXPECT_TRUE(error.endsWithChar('.')) << row << ": " << error;
}

// Every finite sample read lies within the bound (the reader's bound for its kind of file).
inline void expectSaneSamples(const juce::AudioBuffer<float>& samples, const std::string& row,
                              float bound = PluginAudioFileReader::sampleBound)
{
    for (int c = 0; c < samples.getNumChannels(); ++c)
        for (int i = 0; i < samples.getNumSamples(); ++i)
        {
            const float sample = samples.getSample(c, i);
            if (std::isfinite(sample))
            {
                ASSERT_LE(std::abs(sample), bound) << row << " channel " << c << " frame " << i;
            }
        }
}
} // namespace testsupport
