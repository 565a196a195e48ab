// The FFT layer's ordered forward transform against plain FFTW (the same FFTW_ESTIMATE plan of an
// out-of-place real-to-complex transform, run with fftw_execute) in the same run, interleaved.
// The summary prints layer time / FFTW time per case (1.00 = equal; the goal is at most 1.10).

#include "BenchReport.h"
#include "qel_common/fft/PluginAlignedMemory.h"
#include "qel_common/fft/PluginFftSetup.h"

#include <chrono>
#include <cstdio>

namespace
{
template <typename Sample>
PluginAlignedArray<Sample> noiseBuffer(int size)
{
    auto buffer = allocateAlignedArray<Sample>(static_cast<std::size_t>(PluginFftSetup<Sample>::getBufferLength(size)));
    std::uint32_t state = 0x9e3779b9u;
    for (int i = 0; i < size; ++i)
    {
        state = state * 1664525u + 1013904223u;
        buffer.get()[i] = static_cast<Sample>(static_cast<double>(state) / 4294967296.0 - 0.5);
    }
    return buffer;
}

template <typename Sample>
struct PlainFftw;

template <>
struct PlainFftw<float>
{
    fftwf_plan plan;
    PlainFftw(int n, float* in, float* out)
        : plan(fftwf_plan_dft_r2c_1d(n, in, reinterpret_cast<fftwf_complex*>(out), FFTW_ESTIMATE))
    {}
    ~PlainFftw() { fftwf_destroy_plan(plan); }
    void execute() const { fftwf_execute(plan); }
};

template <>
struct PlainFftw<double>
{
    fftw_plan plan;
    PlainFftw(int n, double* in, double* out)
        : plan(fftw_plan_dft_r2c_1d(n, in, reinterpret_cast<fftw_complex*>(out), FFTW_ESTIMATE))
    {}
    ~PlainFftw() { fftw_destroy_plan(plan); }
    void execute() const { fftw_execute(plan); }
};

// Every iteration times a batch of layer transforms and a batch of plain FFTW transforms, in
// alternating order, so both see the same machine load; the counters hold the mean time of one
// transform of each and their ratio.
template <typename Sample>
void forwardTransform(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int batch = 8;
    const auto size = static_cast<int>(state.range(0));
    const auto length = static_cast<std::size_t>(PluginFftSetup<Sample>::getBufferLength(size));

    auto setup = PluginFftSetup<Sample>::create(size);
    auto input = noiseBuffer<Sample>(size);
    auto layerOutput = allocateAlignedArray<Sample>(length);
    auto fftwOutput = allocateAlignedArray<Sample>(length);
    std::unique_ptr<PlainFftw<Sample>> fftw;
    {
        const std::lock_guard lock(getFftwPlannerMutex());
        fftw = std::make_unique<PlainFftw<Sample>>(size, input.get(), fftwOutput.get());
    }

    const auto runLayer = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i)
        {
            setup->transformOrdered(input.get(), layerOutput.get(), PluginFftDirection::forward);
            benchmark::ClobberMemory();
        }
        return Clock::now() - start;
    };
    const auto runFftw = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i)
        {
            fftw->execute();
            benchmark::ClobberMemory();
        }
        return Clock::now() - start;
    };

    Clock::duration layerTime{}, fftwTime{};
    bool layerFirst = true;
    for (auto _ : state)
    {
        if (layerFirst)
        {
            layerTime += runLayer();
            fftwTime += runFftw();
        }
        else
        {
            fftwTime += runFftw();
            layerTime += runLayer();
        }
        layerFirst = !layerFirst;
    }

    const auto transforms = static_cast<double>(state.iterations()) * batch;
    const auto layerNs = std::chrono::duration<double, std::nano>(layerTime).count() / transforms;
    const auto fftwNs = std::chrono::duration<double, std::nano>(fftwTime).count() / transforms;
    state.counters["layer_ns"] = layerNs;
    state.counters["fftw_ns"] = fftwNs;
    state.counters["ratio"] = fftwNs > 0.0 ? layerNs / fftwNs : 0.0;

    const std::lock_guard lock(getFftwPlannerMutex());
    fftw.reset();
}

constexpr int repetitions = 9;

BENCHMARK_TEMPLATE(forwardTransform, float)->Arg(4096)->Arg(65536)->Repetitions(repetitions);
BENCHMARK_TEMPLATE(forwardTransform, double)->Arg(4096)->Arg(65536)->Repetitions(repetitions);

// One line per case from the medians over the repetitions.
const BenchSummary summary([](const BenchReporter& reporter) {
    std::printf("\nFFT layer / plain FFTW, forward real transform (medians of %d repetitions; goal <= 1.10)\n",
                repetitions);
    for (const auto& [name, run] : reporter.getMedians())
        std::printf("  %-32s layer %10.1f ns  fftw %10.1f ns  ratio %.3f\n", name.c_str(),
                    run.counters.at("layer_ns").value, run.counters.at("fftw_ns").value,
                    run.counters.at("ratio").value);
});
} // namespace
