// Cost of the engine's block path for stereo 48 kHz in 512-sample host blocks at the plug-in's
// default parameters, with the analysis running (editor open): FIFOs, hop analysis windows and
// events, output delay and peak readouts. Printed as a real-time factor (seconds of audio per
// second of engine time) and against a reference measured in the same iterations: a memcpy of
// the same blocks from input to output, the least any pass-through can cost. Between blocks, and
// outside the timed region, the spectra are delivered as the display's render thread would every
// 1/60 s, so the pools never run dry and every hop copies its windows.

#include "BenchHome.h"
#include "BenchReport.h"
#include "qel_loudness/engine/Loudness.h"

#include <cstring>
#include <vector>

namespace
{
void engineBlocks(benchmark::State& state)
{
    constexpr int channels = 2;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int blocksPerSecond = 94; // 48,128 samples: one second of audio, rounded up

    TemporaryHome home;
    Loudness engine;
    engine.prepare(blockSize, channels, channels, rate);

    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::AudioBuffer<float> input(channels, blockSize);
    juce::AudioBuffer<float> copyTarget(channels, blockSize);
    std::uint32_t noise = 12345u;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < blockSize; ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            input.setSample(c, i, static_cast<float>(noise) / 4294967296.0f - 0.5f);
        }

    double engineSeconds = 0.0, copySeconds = 0.0;
    long long seconds = 0;
    std::int64_t position = 0;
    const int blocksPerFrame = blocksPerSecond / 60 + 1;

    for (auto _ : state)
    {
        for (int block = 0; block < blocksPerSecond; ++block)
        {
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom(c, 0, input, c, 0, blockSize);

            auto start = BenchClock::now();
            engine.processBlock(channels, channels, buffer, position);
            engineSeconds += secondsSince(start);
            benchmark::DoNotOptimize(buffer.getReadPointer(0));
            position += blockSize;

            start = BenchClock::now();
            for (int c = 0; c < channels; ++c)
                std::memcpy(copyTarget.getWritePointer(c), input.getReadPointer(c), sizeof(float) * blockSize);
            benchmark::DoNotOptimize(copyTarget.getReadPointer(0));
            copySeconds += secondsSince(start);

            if (block % blocksPerFrame == blocksPerFrame - 1)
                engine.deliverDueSpectra(engine.getEngineTime().first + 1.0e9);
        }
        ++seconds;
    }

    const double audioSeconds = static_cast<double>(seconds) * blocksPerSecond * blockSize / rate;
    state.counters["realtime_factor"] = audioSeconds / engineSeconds;
    state.counters["us_per_block"] = engineSeconds / (static_cast<double>(seconds) * blocksPerSecond) * 1e6;
    state.counters["engine_vs_memcpy"] = engineSeconds / copySeconds;
    state.counters["memcpy_realtime_factor"] = audioSeconds / copySeconds;
    state.counters["hop"] = engine.getBlockSizeSamples();
    state.counters["latency"] = engine.getLatencySamples();
}
} // namespace

BENCHMARK(engineBlocks)->Unit(benchmark::kMillisecond)->MinTime(2.0);
