// The whole-file analysis of a loaded file (Source spectra of every hop) at the plug-in's default
// analysis settings (hop 30 ms, 8192-point Hann FFT), on 16 minutes of stereo 48 kHz noise
// (32 segments of 30 s). Two figures from the same run, alternating so both see the same
// machine load:
//
//   realtime_x : seconds of audio analysed per second of wall-clock time with one worker per
//                hardware thread (the product's setting);
//   speedup    : the time with a single worker divided by the time with all of them, printed
//                next to the hardware thread count (a perfect split gives speedup = threads).
//
//   one_worker_cpu_realtime_x : seconds of audio per second of CPU time that the single-worker
//                runs used (the whole process): what one core does when it gets the worker to
//                itself, so the least sensitive of the figures to other work on the machine.
//   cores_used : CPU time of the all-worker runs divided by their wall-clock time: how many
//                cores the machine actually gave the workers. With cores_used well below threads
//                the speed-up is bounded by the machine's other work, not by the analysis.
//
// The load average when the run started is printed too: other work on the machine lowers the
// wall-clock figures, and the workers run ten nice steps below the caller, so on a busy machine
// they get a smaller share of it than their caller would.

#include "BenchHome.h"
#include "BenchReport.h"
#include "qel_loudness/engine/Loudness.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <time.h>

namespace
{
constexpr int channels = 2;
constexpr double rate = 48000.0;
constexpr int minutes = 16;

juce::AudioBuffer<float> programme()
{
    const int frames = static_cast<int>(rate) * 60 * minutes;
    juce::AudioBuffer<float> buffer(channels, frames);
    std::uint32_t s = 0x2545F491u;
    for (int c = 0; c < channels; ++c)
    {
        float* x = buffer.getWritePointer(c);
        for (int i = 0; i < frames; ++i)
        {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            x[i] = static_cast<float>((static_cast<double>(s) / 4294967296.0 - 0.5) * 0.5);
        }
    }
    return buffer;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Wall-clock seconds of one analysis; cpuSeconds receives the process's CPU time of it.
double analyse(Loudness& engine, const juce::AudioBuffer<float>& buffer, int workers, double& cpuSeconds)
{
    engine.prepareHistory(true, true);
    const double cpuStart = processCpuSeconds();
    const auto start = BenchClock::now();
    const bool complete = engine.fastAnalyze(buffer, {}, workers);
    const double seconds = secondsSince(start);
    cpuSeconds = processCpuSeconds() - cpuStart;
    engine.changeOptimizationState(LoudnessOptimizationState::stopped);
    if (!complete)
        std::fprintf(stderr, "analysis did not complete\n");
    return seconds;
}

void fastAnalysis(benchmark::State& state)
{
    TemporaryHome home;
    Loudness engine;
    engine.prepare(512, channels, channels, rate);
    const auto buffer = programme();
    const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    double load[1] = {0.0};
    getloadavg(load, 1);

    double allSeconds = 0.0, allCpuSeconds = 0.0, oneSeconds = 0.0, oneCpuSeconds = 0.0;
    for (auto _ : state)
    {
        double cpu = 0.0;
        allSeconds += analyse(engine, buffer, threads, cpu);
        allCpuSeconds += cpu;
        oneSeconds += analyse(engine, buffer, 1, cpu);
        oneCpuSeconds += cpu;
    }
    const auto runs = static_cast<double>(state.iterations());
    const double audioSeconds = buffer.getNumSamples() / rate;
    state.counters["threads"] = threads;
    state.counters["hop"] = engine.getBlockSizeSamples();
    state.counters["realtime_x"] = audioSeconds / (allSeconds / runs);
    state.counters["one_worker_realtime_x"] = audioSeconds / (oneSeconds / runs);
    state.counters["one_worker_cpu_realtime_x"] = audioSeconds / (oneCpuSeconds / runs);
    state.counters["speedup"] = oneSeconds / allSeconds;
    state.counters["speedup_per_thread"] = oneSeconds / allSeconds / threads;
    state.counters["cores_used"] = allCpuSeconds / allSeconds;
    state.counters["load_at_start"] = load[0];
}
} // namespace

BENCHMARK(fastAnalysis)->Unit(benchmark::kSecond)->Iterations(3);
