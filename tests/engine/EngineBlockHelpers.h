#pragma once

#include "qel_loudness/engine/Loudness.h"
#include "support/Signals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// Drives an engine with generated audio cut into blocks of a repeating size pattern and collects
// what comes back, channel by channel.
namespace engineblocks
{
constexpr int sampleRate = 48000;

// Events a spectrum ring holds (0 Source, 1 Target, 2 Output), read as the editor reads the
// history: through the engine's entry point.
inline std::size_t ringSize(const Loudness& engine, int ring)
{
    return engine.readHistory([ring](const LoudnessHistory& history) { return history.getRing(ring).size(); });
}

// Parameters for a hop in samples and a look-ahead budget in samples (0: none).
inline void setHopAndLookahead(Loudness& engine, int hop, int lookahead)
{
    engine.setInt(PluginParamInt::blockSizeUnits, 0, true);
    engine.setFloat(PluginParamFloat::blockSize, (float) hop, true);
    engine.setInt(PluginParamInt::lookaheadBudgetUnits, 0, true);
    engine.setFloat(PluginParamFloat::lookaheadBudget, (float) lookahead, true);
}

// Noise channels with distinct seeds, values exactly representable in float and double.
inline std::vector<std::vector<float>> noiseChannels(int channels, std::size_t frames, std::uint32_t seed = 7)
{
    std::vector<std::vector<float>> result;
    for (int c = 0; c < channels; ++c)
        result.push_back(signals::noise(seed + (std::uint32_t) c, frames, 0.5));
    return result;
}

template <typename T>
struct Collected
{
    std::vector<std::vector<T>> channels;
};

// Feeds `input` (numInputs channels) through the engine in blocks whose sizes cycle through
// `pattern`, in place (one buffer as input, side-chain and output) unless numOutputs differs,
// and returns numOutputs channels of output. Positions are continuous from 0.
template <typename T>
Collected<T> run(Loudness& engine, const std::vector<std::vector<float>>& input, int numOutputs,
                 const std::vector<int>& pattern)
{
    const int numInputs = (int) input.size();
    const std::size_t frames = input.empty() ? 0 : input[0].size();
    Collected<T> out;
    out.channels.assign((std::size_t) numOutputs, {});
    std::size_t done = 0;
    std::size_t step = 0;
    while (done < frames)
    {
        const int size = (int) std::min<std::size_t>((std::size_t) pattern[step++ % pattern.size()], frames - done);
        const int bufferChannels = std::max(numInputs, numOutputs);
        juce::AudioBuffer<T> buffer(bufferChannels, size);
        buffer.clear();
        for (int c = 0; c < numInputs; ++c)
            for (int i = 0; i < size; ++i)
                buffer.setSample(c, i, (T) input[(std::size_t) c][done + (std::size_t) i]);
        if (numInputs == numOutputs)
        {
            engine.processBlock(numInputs, numOutputs, buffer, (std::int64_t) done);
            for (int c = 0; c < numOutputs; ++c)
                for (int i = 0; i < size; ++i)
                    out.channels[(std::size_t) c].push_back(buffer.getSample(c, i));
        }
        else
        {
            juce::AudioBuffer<T> output(numOutputs, size);
            output.clear();
            engine.processBlock(numInputs, numOutputs, buffer, buffer, output, (std::int64_t) done);
            for (int c = 0; c < numOutputs; ++c)
                for (int i = 0; i < size; ++i)
                    out.channels[(std::size_t) c].push_back(output.getSample(c, i));
        }
        done += (std::size_t) size;
    }
    return out;
}

// Index of the first sample where out differs from `in` delayed by `delay` (zeros before), or -1.
template <typename T>
long firstMismatch(const std::vector<T>& out, const std::vector<float>& in, int delay, float gain = 1.0f)
{
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const T expected = i < (std::size_t) delay ? T(0) : (T) in[i - (std::size_t) delay] * (T) gain;
        if (out[i] != expected)
            return (long) i;
    }
    return -1;
}
} // namespace engineblocks
