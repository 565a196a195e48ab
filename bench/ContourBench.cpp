// Contour processors on one second of stereo 48 kHz noise in 512-sample blocks. Each case prints
// its real-time factor (seconds of audio per second of processing). The equaliser is also timed
// against JUCE's own IIR filters running the same eight bell sections plus two 24 dB/oct pass
// filters (12 sections), measured in the same run and interleaved; the ratio is ours / JUCE's.

#include "BenchReport.h"
#include "qel_loudness/eq/LoudnessContourFIR.h"
#include "qel_loudness/eq/LoudnessEQ.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSeconds = 1;

std::vector<float> noise(std::uint32_t seed)
{
    std::vector<float> v(static_cast<std::size_t>(kRate) * kSeconds);
    for (auto& x : v)
    {
        // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same signal in every
        // run.
        seed = seed * 1664525u + 1013904223u;
        // Dividing by 2^32 maps the seed to 0..1, and the offset centres the noise on zero with a
        // peak of 0.5.
        x = static_cast<float>(static_cast<double>(seed) / 4294967296.0 - 0.5);
    }
    return v;
}

LoudnessEQ::Settings busySettings()
{
    LoudnessEQ::Settings s;
    s.contourType = 0;
    s.highPassEnabled = s.lowPassEnabled = true;
    s.highPassSlope = s.lowPassSlope = 2;
    s.highPassFrequency = 30.0f;
    s.lowPassFrequency = 18000.0f;
    // The doubling value runs 60, 120, ... up to 7680 for b = 7, and the next one alternates
    // between -4 and 3.
    for (int b = 0; b < 8; ++b)
        s.bands[(std::size_t) b] = {true, LoudnessEQ::Bell, 60.0f * std::pow(2.0f, (float) b), b % 2 ? 3.0f : -4.0f,
                                    1.0f};
    return s;
}

double secondsOf(const std::function<void()>& run)
{
    const auto start = BenchClock::now();
    run();
    return secondsSince(start);
}

// One entry per iteration, in seconds. The cases append here and the summary reads the vectors
// after the last case.
struct Results
{
    std::vector<double> ours, juceTimes, firFlat, firLong;
} results;

// Both channels write to the same output, the right over the left, since only the time matters.
// The inputs must have equal lengths and out must be at least as long.
void processStereo(LoudnessContour& c, const std::vector<float>& l, const std::vector<float>& r,
                   std::vector<float>& out)
{
    // Only whole blocks are processed: 48000 samples give 93 blocks, or 47616 samples, and the
    // remaining 384 are skipped. The JUCE loop in equaliser has the same bound, so both do equal
    // work.
    for (std::size_t start = 0; start + kBlock <= l.size(); start += kBlock)
    {
        c.processChannel(0, l.data() + start, out.data() + start, kBlock, 1.0);
        c.processChannel(1, r.data() + start, out.data() + start, kBlock, 1.0);
    }
}

std::vector<float> storedLong()
{
    // A leading zero plus 501 values makes 502 floats; 501 values mirrored about a shared centre
    // give 2 x 501 - 1 = 1001 taps.
    std::vector<float> data{0.0f};
    for (int i = 0; i < 501; ++i) // a 1001-tap kernel
        data.push_back(0.001f * std::sin(0.01f * (float) i));
    return data;
}

void equaliser(benchmark::State& state)
{
    const auto l = noise(1), r = noise(2);
    std::vector<float> out(l.size());
    LoudnessEQ::Settings settings = busySettings();
    LoudnessEQ eq;
    // Must precede prepareToPlay and the reading of the sections below, which are to reflect these
    // settings. Declaring settings before eq also makes it outlive eq.
    eq.setSettingsOverride(&settings);
    eq.prepareToPlay(2, kRate, std::nullopt);

    // The reference: JUCE IIR filters with our coefficients, one chain per channel.
    std::vector<juce::dsp::IIR::Filter<float>> chains[2];
    // Channel 0's sections serve both reference chains, because the two channels share one set of
    // settings. The copy is made once, outside the timed code.
    const auto& cascade = eq.getChannelState(0)->sets[0].processing;
    for (auto& chain : chains)
        for (int k = 0; k < cascade.count; ++k)
        {
            const auto& s = cascade.sections[(std::size_t) k];
            // The 1.0f is a0, as the sections are already normalised. The filter's
            // reference-counted pointer takes ownership of the new coefficients.
            chain.emplace_back(new juce::dsp::IIR::Coefficients<float>((float) s.b0, (float) s.b1, (float) s.b2, 1.0f,
                                                                       (float) s.a1, (float) s.a2));
        }
    std::vector<float> scratch(kBlock);
    for (auto _ : state)
    {
        // Timing both in the same iteration exposes them to the same changes in machine load and
        // clock speed.
        results.ours.push_back(secondsOf([&] { processStereo(eq, l, r, out); }));
        results.juceTimes.push_back(secondsOf([&] {
            for (int c = 0; c < 2; ++c)
            {
                const auto& in = c == 0 ? l : r;
                for (std::size_t start = 0; start + kBlock <= in.size(); start += kBlock)
                {
                    // The filters work in place on scratch, each section covering the whole block
                    // before the next starts. Both copies count towards JUCE's time.
                    std::copy_n(in.data() + start, kBlock, scratch.data());
                    for (auto& f : chains[c])
                        for (auto& x : scratch)
                            x = f.processSample(x);
                    std::copy_n(scratch.data(), kBlock, out.data() + start);
                }
            }
        }));
        benchmark::DoNotOptimize(out.data());
    }
}

void firContour(benchmark::State& state)
{
    const auto l = noise(3), r = noise(4);
    std::vector<float> out(l.size());
    const auto data = storedLong();
    // The size is in bytes: 502 floats make 2008. The response points into data, which must
    // therefore stay alive and unresized while fir can use it.
    const PrecomputedResponse response{data.data(), (int) (data.size() * 4)};
    LoudnessContourFIR fir;
    const bool longKernel = state.range(0) != 0;
    // With argument 0 every lookup returns nullptr, which gives the flat one-tap case; with
    // argument 1 only type 0, level 0, set 0 finds the long kernel.
    fir.setResponseLookup([&](int type, int level, int, int set, double) -> const PrecomputedResponse* {
        return longKernel && type == 0 && level == 0 && set == 0 ? &response : nullptr;
    });
    const float band[5] = {83.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    fir.setBandTargetOverride(band);
    fir.prepareToPlay(2, kRate, std::nullopt);
    for (auto _ : state)
    {
        (longKernel ? results.firLong : results.firFlat).push_back(secondsOf([&] { processStereo(fir, l, r, out); }));
        benchmark::DoNotOptimize(out.data());
    }
}

// The fixed count leaves 40 times per case, so medianOf picks index 20 of the sorted values.
BENCHMARK(equaliser)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(firContour)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(40);

// From the times of every iteration (the cases run without repetitions).
const BenchSummary summary([](const BenchReporter&) {
    const double audio = kSeconds;
    // A median of 0.002 s for one second of audio prints as 500 x. The time ratio divides two
    // medians, so below 1 means ours is faster.
    std::printf("\nReal-time factors (seconds of stereo 48 kHz audio per second of processing, medians):\n");
    std::printf(
        "  equaliser, 8 bells + 2 x 24 dB/oct:   %8.1f x   (JUCE IIR, same sections: %8.1f x; ours/JUCE time %.2f)\n",
        audio / medianOf(results.ours), audio / medianOf(results.juceTimes),
        medianOf(results.ours) / medianOf(results.juceTimes));
    std::printf("  FIR contour, flat kernel (1 tap):     %8.1f x\n", audio / medianOf(results.firFlat));
    std::printf("  FIR contour, 1001-tap kernel:         %8.1f x\n", audio / medianOf(results.firLong));
});
} // namespace
