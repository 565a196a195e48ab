// Reading a whole file through the product's reader (libsndfile) against JUCE's own WAV and FLAC
// readers in the same run: a generated 10-minute 48 kHz stereo 16-bit file of fixed-seed noise,
// as WAV and as FLAC, read in 4096-frame blocks into a float buffer. The summary prints each
// case's speed as a multiple of real time (median of the repetitions) and, per format, the time
// of the product's reader over JUCE's.

#include "BenchNoiseFile.h"
#include "BenchReport.h"
#include "qel_common/audio/PluginAudioFileReader.h"

#include <cstdio>

namespace
{
const juce::File& wavFile()
{
    juce::WavAudioFormat format;
    static const BenchNoiseFile written(format, "qel-read-bench", ".wav", [](juce::int64) { return 0.1f; });
    return written.file;
}

const juce::File& flacFile()
{
    juce::FlacAudioFormat format;
    static const BenchNoiseFile written(format, "qel-read-bench", ".flac", [](juce::int64) { return 0.1f; });
    return written.file;
}

// Reads every frame; the sum keeps the reads from being optimised away.
float readWhole(juce::AudioFormatReader& reader)
{
    float sum = 0.0f;
    BenchNoiseFile::readBlocks(reader,
                               [&sum](const juce::AudioBuffer<float>& block, int) { sum += block.getSample(0, 0); });
    return sum;
}

void readWithProductReader(benchmark::State& state, const juce::File& file)
{
    for (auto _ : state)
    {
        auto opened = openAudioFile(file);
        if (opened.reader == nullptr)
        {
            state.SkipWithError(opened.error.toRawUTF8());
            return;
        }
        benchmark::DoNotOptimize(readWhole(*opened.reader));
    }
}

void readWithJuce(benchmark::State& state, juce::AudioFormat& format, const juce::File& file)
{
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(new juce::FileInputStream(file), true));
        if (reader == nullptr)
        {
            state.SkipWithError("JUCE's reader refused the file");
            return;
        }
        benchmark::DoNotOptimize(readWhole(*reader));
    }
}

void wavProduct(benchmark::State& state)
{
    readWithProductReader(state, wavFile());
}
void wavJuce(benchmark::State& state)
{
    juce::WavAudioFormat format;
    readWithJuce(state, format, wavFile());
}
void flacProduct(benchmark::State& state)
{
    readWithProductReader(state, flacFile());
}
void flacJuce(benchmark::State& state)
{
    juce::FlacAudioFormat format;
    readWithJuce(state, format, flacFile());
}

constexpr int repetitions = 5;
BENCHMARK(wavProduct)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(repetitions)->UseRealTime();
BENCHMARK(wavJuce)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(repetitions)->UseRealTime();
BENCHMARK(flacProduct)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(repetitions)->UseRealTime();
BENCHMARK(flacJuce)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(repetitions)->UseRealTime();

const BenchSummary summary([](const BenchReporter& reporter) {
    std::printf("\nReading a 10-minute 48 kHz stereo 16-bit file, median over %d runs\n", repetitions);
    BenchNoiseFile::printMedians(reporter);
    for (const auto& [format, ours, reference] :
         {std::tuple{"WAV", "wavProduct", "wavJuce"}, std::tuple{"FLAC", "flacProduct", "flacJuce"}})
        if (const double ratio = BenchNoiseFile::timeRatio(reporter, ours, reference); ratio > 0.0)
            std::printf("  %-4s product reader / JUCE reader time ratio %.3f\n", format, ratio);
});
} // namespace
