// Cost of the live spectrum path for stereo 48 kHz: the audio thread's share (sliding each hop
// into the pools, copying the windows and pushing events, per second of audio) and the render
// thread's share (delivering one display frame of 1/60 s: transforms, merging, sums, peaks).
// Each is printed against a reference measured in the same iterations: the audio share against a
// plain memcpy of the same windows, the delivery against bare FFTs of the same windows (FFT layer,
// double precision). Also printed: the bytes the pools hold.
//
// historyMemory prints the memory of the spectrum history's window pools for 1, 8, 24 and 64
// channels, at the default FFT size and at N = 65536: in total and per channel (the pools grow
// linearly with the channel count). Budgets up to 1 GiB are measured on a prepared history; larger
// ones are the budget the history computes without allocating (a test checks that the two agree).

#include "BenchReport.h"
#include "qel_common/fft/PluginFftSetup.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/params/LoudnessParams.h"
#include "qel_loudness/params/LoudnessTimeQuantities.h"
#include "qel_loudness/spectrum/LoudnessHistory.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// The history settings of the plug-in's defaults at 48 kHz; fftSize 0 keeps the default size.
LoudnessHistorySettings defaultSettings(int channels, int fftSize)
{
    LoudnessParams params;
    params.resetToDefaults(true, true, true); // the plug-in's own defaults, not a zeroed store
    params.setSampleRate(static_cast<float>(rate));
    LoudnessHistorySettings settings;
    settings.sampleRate = rate;
    settings.hop = LoudnessTimeQuantities::blockSizeSamples(params);
    settings.historyLength = LoudnessTimeQuantities::historyLengthSamples(params);
    settings.guardLength = LoudnessTimeQuantities::guardWindowSamples(params);
    settings.channels = channels;
    settings.fftSize = fftSize != 0 ? fftSize : LoudnessTimeQuantities::fftSize(params);
    settings.windowType = params.getInt(PluginParamInt::fftWindowType);
    settings.kaiserBeta = params.getFloat(PluginParamFloat::kaiserBeta);
    return settings;
}

void historyMemory(benchmark::State& state)
{
    constexpr double mebibyte = 1024.0 * 1024.0;
    constexpr std::size_t measuredLimit = std::size_t(1) << 30;
    const auto settings = defaultSettings(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto bytes = LoudnessHistory::poolBytesFor(settings.channels, settings.fftSize);
    bool measured = false;
    for (auto _ : state)
    {
        if (bytes > measuredLimit)
            continue;
        std::mutex historyMutex;
        LoudnessHistory history(historyMutex);
        history.prepareLocked(settings, true, true, 0.0);
        bytes = history.getPoolBytes();
        measured = true;
    }
    state.counters["channels"] = settings.channels;
    state.counters["fft_size"] = settings.fftSize;
    state.counters["history_MiB"] = static_cast<double>(bytes) / mebibyte;
    state.counters["MiB_per_channel"] = static_cast<double>(bytes) / mebibyte / settings.channels;
    state.counters["measured"] = measured ? 1 : 0;
}

void spectrumPath(benchmark::State& state)
{
    constexpr int channels = 2;
    constexpr int types[] = {0, 2, 3};

    const auto settings = defaultSettings(channels, static_cast<int>(state.range(0)));

    std::mutex historyMutex;
    LoudnessHistory history(historyMutex);
    history.showSpectrumPeak = true;
    history.prepareLocked(settings, true, true, 0.0);

    const int hop = std::max(settings.hop, 32);
    const int n = settings.fftSize;
    const int hopsPerSecond = static_cast<int>(rate) / hop;
    std::vector<float> block(static_cast<std::size_t>(hop));
    std::vector<float> copyTarget(static_cast<std::size_t>(n));
    std::vector<float> window(static_cast<std::size_t>(n));
    auto fftSetup = PluginFftSetup<double>::create(n);
    auto fftBuffer = allocateAlignedArray<double>(static_cast<std::size_t>(PluginFftSetup<double>::getBufferLength(n)));

    double pushSeconds = 0.0, copySeconds = 0.0, deliverSeconds = 0.0, fftSeconds = 0.0;
    long long frames = 0, seconds = 0;
    double now = 0.0;
    std::uint32_t noise = 12345u;

    for (auto _ : state)
    {
        // One second of audio, delivered frame by frame (60 frames per second).
        int hopInFrame = 0;
        for (int h = 0; h < hopsPerSecond; ++h)
        {
            for (auto& x : block)
            {
                noise = noise * 1664525u + 1013904223u;
                x = static_cast<float>(noise) / 4294967296.0f - 0.5f;
            }
            auto start = BenchClock::now();
            {
                const std::lock_guard lock(historyMutex);
                for (int type : types)
                    for (int ch = 0; ch < channels; ++ch)
                        history.pushWindow(ch, type, block.data(), hop, false, now);
                history.advanceRingTimes();
            }
            pushSeconds += secondsSince(start);

            start = BenchClock::now();
            for (int copies = 0; copies < 3 * channels; ++copies)
            {
                std::memmove(window.data(), window.data() + hop,
                             static_cast<std::size_t>(n - std::min(hop, n)) * sizeof(float));
                std::memcpy(copyTarget.data(), window.data(), static_cast<std::size_t>(n) * sizeof(float));
                benchmark::DoNotOptimize(copyTarget.data());
            }
            copySeconds += secondsSince(start);
            now += hop;

            if (++hopInFrame * 60 >= hopsPerSecond || h == hopsPerSecond - 1)
            {
                start = BenchClock::now();
                const auto delivered = history.deliverDueEvents(now);
                deliverSeconds += secondsSince(start);

                start = BenchClock::now();
                for (int i = 0; i < delivered; ++i)
                {
                    std::copy(copyTarget.begin(), copyTarget.end(), fftBuffer.get());
                    fftSetup->transformOrdered(fftBuffer.get(), fftBuffer.get(), PluginFftDirection::forward);
                    benchmark::DoNotOptimize(fftBuffer.get());
                }
                fftSeconds += secondsSince(start);
                ++frames;
                hopInFrame = 0;
            }
        }
        ++seconds;
    }

    state.counters["audio_us_per_s"] = pushSeconds / static_cast<double>(seconds) * 1e6;
    state.counters["audio_vs_memcpy"] = pushSeconds / copySeconds;
    state.counters["deliver_us_per_frame"] = deliverSeconds / static_cast<double>(frames) * 1e6;
    state.counters["deliver_vs_fft"] = deliverSeconds / fftSeconds;
    state.counters["pool_MiB"] = static_cast<double>(history.getPoolBytes()) / (1024.0 * 1024.0);
    state.counters["fft_size"] = n;
    state.counters["hop"] = hop;
}
} // namespace

// 0: the default FFT size of the parameters.
BENCHMARK(spectrumPath)->Arg(0)->Arg(65536)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Channels x FFT size (0: the default size).
BENCHMARK(historyMemory)
    ->ArgsProduct({{1, 8, 24, 64}, {0, 65536}})
    ->ArgNames({"channels", "N"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
