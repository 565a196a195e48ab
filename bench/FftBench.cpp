// The FFT layer's ordered forward transform against plain FFTW (the same FFTW_ESTIMATE plan of an
// out-of-place real-to-complex transform, run with fftw_execute) in the same run. Each case runs
// several repetitions; the summary compares medians: layer time / FFTW time (1.00 = equal,
// the goal is at most 1.10).

#include "qel_common/fft/PluginAlignedMemory.h"
#include "qel_common/fft/PluginFftSetup.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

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
void layerForward(benchmark::State& state)
{
    const auto size = static_cast<int>(state.range(0));
    auto setup = PluginFftSetup<Sample>::create(size);
    auto input = noiseBuffer<Sample>(size);
    auto output = allocateAlignedArray<Sample>(static_cast<std::size_t>(setup->getBufferLength()));
    for (auto _ : state)
    {
        setup->transformOrdered(input.get(), output.get(), PluginFftDirection::forward);
        benchmark::DoNotOptimize(output.get());
        benchmark::ClobberMemory();
    }
}

template <typename Sample>
struct PlainFftw;

template <>
struct PlainFftw<float>
{
    fftwf_plan plan;
    PlainFftw(int n, float* in, float* out)
        : plan(fftwf_plan_dft_r2c_1d(n, in, reinterpret_cast<fftwf_complex*>(out), FFTW_ESTIMATE))
    {
    }
    ~PlainFftw() { fftwf_destroy_plan(plan); }
    void execute() const { fftwf_execute(plan); }
};

template <>
struct PlainFftw<double>
{
    fftw_plan plan;
    PlainFftw(int n, double* in, double* out)
        : plan(fftw_plan_dft_r2c_1d(n, in, reinterpret_cast<fftw_complex*>(out), FFTW_ESTIMATE))
    {
    }
    ~PlainFftw() { fftw_destroy_plan(plan); }
    void execute() const { fftw_execute(plan); }
};

template <typename Sample>
void fftwForward(benchmark::State& state)
{
    const auto size = static_cast<int>(state.range(0));
    auto input = noiseBuffer<Sample>(size);
    auto output = allocateAlignedArray<Sample>(static_cast<std::size_t>(PluginFftSetup<Sample>::getBufferLength(size)));
    std::unique_ptr<PlainFftw<Sample>> fftw;
    {
        const std::lock_guard lock(getFftwPlannerMutex());
        fftw = std::make_unique<PlainFftw<Sample>>(size, input.get(), output.get());
    }
    for (auto _ : state)
    {
        fftw->execute();
        benchmark::DoNotOptimize(output.get());
        benchmark::ClobberMemory();
    }
    const std::lock_guard lock(getFftwPlannerMutex());
    fftw.reset();
}

constexpr int repetitions = 9;

BENCHMARK_TEMPLATE(layerForward, float)->Arg(4096)->Arg(65536)->Repetitions(repetitions);
BENCHMARK_TEMPLATE(fftwForward, float)->Arg(4096)->Arg(65536)->Repetitions(repetitions);
BENCHMARK_TEMPLATE(layerForward, double)->Arg(4096)->Arg(65536)->Repetitions(repetitions);
BENCHMARK_TEMPLATE(fftwForward, double)->Arg(4096)->Arg(65536)->Repetitions(repetitions);

// Console output as usual, plus the medians kept for the ratio summary.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.aggregate_name == "median")
                medians[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        std::printf("\nFFT layer / plain FFTW, forward real transform (median real time; goal <= 1.10)\n");
        for (const auto& [name, layerTime] : medians)
        {
            if (name.rfind("layerForward", 0) != 0)
                continue;
            const auto reference = medians.find("fftwForward" + name.substr(std::string("layerForward").size()));
            if (reference == medians.end() || reference->second <= 0.0)
                continue;
            std::printf("  %-26s layer %10.1f ns  fftw %10.1f ns  ratio %.3f\n",
                        name.substr(std::string("layerForward").size()).c_str(), layerTime, reference->second,
                        layerTime / reference->second);
        }
    }

private:
    std::map<std::string, double> medians;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
