// The multi-channel meter with every readout of a loudness meter on (momentary, short-term,
// integrated and true peak, linked over both channels, and the loudness range) against
// libebur128 (modes M | S | I | LRA | TRUE_PEAK, histogram storage like the meter's) on the same
// 10 minutes of stereo 48 kHz noise, in the same run, single-threaded, interleaved per iteration
// so both see the same machine load. Both produce the same readouts at the same moments:
//
//   "block4800": 100 ms blocks; after every block both read momentary, short-term, integrated
//                and the block's true peak; the loudness range once at the end.
//   "block512":  512-frame host blocks; the meter reads everything after every block (as it
//                does in the engine), libebur128 only every 100 ms (a 10 Hz display) - the
//                cheapest use of libebur128 a plug-in could make.
//
// The summary prints meter time / libebur128 time per case (1.00 = equal; the goal is <= 0.50,
// the meter in at most half of libebur128's time).

#include "BenchReport.h"
#include "qel_loudness/meter/LoudnessMeter.h"

#include <ebur128.h>

#include <cstdio>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr std::size_t frames = 10 * 60 * 48000;

// Loudness types (parameter catalogue numbering): linked momentary, short term, true peak,
// integrated.
constexpr int momentaryLinked = 5;
constexpr int shortTermLinked = 6;
constexpr int truePeakLinked = 8;
constexpr int integratedLinked = 11;

struct Programme
{
    std::vector<float> interleaved;
    std::vector<float> left, right;

    Programme() : interleaved(frames * 2), left(frames), right(frames)
    {
        std::uint32_t s = 0x2545F491u;
        for (std::size_t i = 0; i < frames * 2; ++i)
        {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            interleaved[i] = static_cast<float>((static_cast<double>(s) / 4294967296.0 - 0.5) * 0.5);
        }
        for (std::size_t i = 0; i < frames; ++i)
        {
            left[i] = interleaved[2 * i];
            right[i] = interleaved[2 * i + 1];
        }
    }
};

const Programme& programme()
{
    static const Programme p;
    return p;
}

double runMeter(int block)
{
    const Programme& p = programme();
    LoudnessMeter meter;
    meter.prepare(2, momentaryLinked, block, true, std::nullopt, rate, nullptr);
    for (int t : {shortTermLinked, truePeakLinked, integratedLinked})
        meter.enableMeasurement(t);
    const auto start = BenchClock::now();
    float sink = 0.0f;
    for (std::size_t i = 0; i < frames; i += static_cast<std::size_t>(block))
    {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), frames - i));
        meter.process(0, p.left.data() + i, n);
        meter.process(1, p.right.data() + i, n);
        sink += meter.getMeasurement(0, momentaryLinked, false) + meter.getMeasurement(0, shortTermLinked, false)
                + meter.getMeasurement(0, integratedLinked, false) + meter.getMeasurement(0, truePeakLinked, false);
    }
    sink += meter.getLRA();
    benchmark::DoNotOptimize(sink);
    return secondsSince(start);
}

double runEbur128(int block, std::size_t readEvery)
{
    const Programme& p = programme();
    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(rate),
                                     EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA
                                         | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
    const auto start = BenchClock::now();
    double sink = 0.0;
    std::size_t sinceRead = 0;
    for (std::size_t i = 0; i < frames; i += static_cast<std::size_t>(block))
    {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(block), frames - i);
        ebur128_add_frames_float(st, p.interleaved.data() + 2 * i, n);
        sinceRead += n;
        if (sinceRead >= readEvery)
        {
            sinceRead = 0;
            double m = 0, s = 0, g = 0, tp0 = 0, tp1 = 0;
            ebur128_loudness_momentary(st, &m);
            ebur128_loudness_shortterm(st, &s);
            ebur128_loudness_global(st, &g);
            ebur128_prev_true_peak(st, 0, &tp0);
            ebur128_prev_true_peak(st, 1, &tp1);
            sink += m + s + g + tp0 + tp1;
        }
    }
    double lra = 0;
    ebur128_loudness_range(st, &lra);
    sink += lra;
    benchmark::DoNotOptimize(sink);
    const double seconds = secondsSince(start);
    ebur128_destroy(&st);
    return seconds;
}

void meterAgainstLibebur128(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const std::size_t readEvery = static_cast<std::size_t>(state.range(1));
    programme();
    double meterSeconds = 0.0, referenceSeconds = 0.0;
    bool meterFirst = true;
    for (auto _ : state)
    {
        if (meterFirst)
        {
            meterSeconds += runMeter(block);
            referenceSeconds += runEbur128(block, readEvery);
        }
        else
        {
            referenceSeconds += runEbur128(block, readEvery);
            meterSeconds += runMeter(block);
        }
        meterFirst = !meterFirst;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["meter_s"] = meterSeconds / runs;
    state.counters["ebur128_s"] = referenceSeconds / runs;
    state.counters["ratio"] = meterSeconds / referenceSeconds;
    state.counters["realtime_x"] = static_cast<double>(frames) / rate / (meterSeconds / runs);
}

constexpr int repetitions = 3;

BENCHMARK(meterAgainstLibebur128)
    ->Name("block4800")
    ->Args({4800, 4800})
    ->Iterations(2)
    ->Repetitions(repetitions)
    ->Unit(benchmark::kSecond);
BENCHMARK(meterAgainstLibebur128)
    ->Name("block512")
    ->Args({512, 4800})
    ->Iterations(2)
    ->Repetitions(repetitions)
    ->Unit(benchmark::kSecond);

const BenchSummary summary([](const BenchReporter& reporter) {
    std::printf("\nLoudnessMeter / libebur128 on 10 min of stereo 48 kHz noise, M+S+I+LRA+TP "
                "(medians of %d repetitions; goal <= 0.50)\n",
                repetitions);
    for (const auto& [name, run] : reporter.getMedians())
    {
        const auto& counters = run.counters;
        std::printf("  %-10s meter %6.3f s  libebur128 %6.3f s  ratio %.3f  (%.0fx real time)\n",
                    run.run_name.function_name.c_str(), counters.at("meter_s").value, counters.at("ebur128_s").value,
                    counters.at("ratio").value, counters.at("realtime_x").value);
    }
});
} // namespace
