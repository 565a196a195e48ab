// The file check's measurement of a finished file against libebur128 on the same file in the
// same run. The file is a generated 10-minute 48 kHz stereo 16-bit WAV (noise at a level that
// changes every 5 seconds). Both sides decode the file in 4096-frame blocks, the file check with
// the product's reader (libsndfile), libebur128's side with JUCE's WAV reader; libebur128
// measures integrated loudness, loudness range and true peak, the file check the same plus
// whole-file RMS and sample peak. The summary prints each side's speed as a multiple of real time
// (median of the repetitions) and the ratio of the two times.

#include "BenchNoiseFile.h"
#include "BenchReport.h"
#include "qel_loudness/filecheck/LoudnessFileCheck.h"

#if __has_include(<ebur128.h>)
#include <ebur128.h>
#define QEL_HAVE_EBUR128 1
#endif

#include <cstdio>

namespace
{
const juce::File& benchFile()
{
    juce::WavAudioFormat format;
    // Level steps between -30 and -10 dBFS every 5 seconds, so the range is not trivial.
    static const BenchNoiseFile written(format, "qel-filecheck-bench", ".wav", [](juce::int64 position) {
        const double level = -30.0 + 20.0 * static_cast<double>((position / 240000) % 5) / 4.0;
        return static_cast<float>(std::pow(10.0, level / 20.0));
    });
    return written.file;
}

void fileCheckMeasure(benchmark::State& state)
{
    const juce::File& file = benchFile();
    for (auto _ : state)
    {
        const auto result = LoudnessFileCheck::measure(file);
        if (result.state != LoudnessFileCheck::ScanState::Complete)
            state.SkipWithError(result.error.toRawUTF8());
        benchmark::DoNotOptimize(result.values);
    }
}

#if QEL_HAVE_EBUR128
void libebur128Measure(benchmark::State& state)
{
    const juce::File& file = benchFile();
    for (auto _ : state)
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(new juce::FileInputStream(file), true));
        constexpr int channels = BenchNoiseFile::channels;
        ebur128_state* meter = ebur128_init(channels, static_cast<unsigned long>(BenchNoiseFile::rate),
                                            EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
        std::vector<float> interleaved(static_cast<size_t>(BenchNoiseFile::blockFrames * channels));
        BenchNoiseFile::readBlocks(*reader, [&](const juce::AudioBuffer<float>& block, int n) {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    interleaved[static_cast<size_t>(i * channels + c)] = block.getSample(c, i);
            ebur128_add_frames_float(meter, interleaved.data(), static_cast<size_t>(n));
        });
        double integrated = 0.0, range = 0.0, peak = 0.0;
        ebur128_loudness_global(meter, &integrated);
        ebur128_loudness_range(meter, &range);
        ebur128_true_peak(meter, 0, &peak);
        benchmark::DoNotOptimize(integrated + range + peak);
        ebur128_destroy(&meter);
    }
}
#endif

constexpr int repetitions = 3;
BENCHMARK(fileCheckMeasure)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(repetitions)->UseRealTime();
#if QEL_HAVE_EBUR128
BENCHMARK(libebur128Measure)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(repetitions)->UseRealTime();
#endif

const BenchSummary summary([](const BenchReporter& reporter) {
    std::printf("\n10-minute 48 kHz stereo WAV, median over %d runs\n", repetitions);
    BenchNoiseFile::printMedians(reporter);
    if (const double ratio = BenchNoiseFile::timeRatio(reporter, "fileCheckMeasure", "libebur128Measure"); ratio > 0.0)
        std::printf("  file check / libebur128 time ratio %.3f\n", ratio);
});
} // namespace
