// Loading a long compressed file whose length nothing declares: a 25-minute 44.1 kHz stereo CBR
// MP3 of 24 MB, made by lame -t (no Xing frame) from ten seconds of a tone over noise and joined
// with cat, as users bring podcasts and stream rips. Two cases in the same run, alternating:
//
//   playerLoad : what the player's read stage does (the product's reader opens the file, the
//                file's data decodes it whole into its sample buffer, which grows with the audio);
//   ffmpeg     : ffmpeg decoding the same file to 32-bit floats into /dev/null, started as a
//                process (its start-up is a few milliseconds of the time).
//
// Each case reports its time and its peak memory: for the player the rise of this process's
// resident peak during the load (the kernel's high-water mark is reset before each), for ffmpeg
// the peak resident set of its process (read while it runs, every 2 ms). The summary prints the player's time over ffmpeg's and
// the player's peak over ffmpeg's, and the player's peak over the bytes of the samples it holds
// (ffmpeg streams its output and holds none; the player keeps every sample, so that is the
// figure to watch: the buffer doubles as it grows, but by remapping its pages, never copying
// them, and pages past the audio are never written, so it stays near 1).

#include "BenchProcess.h"
#include "BenchReport.h"
#include "qel_common/audio/PluginAudioFileData.h"
#include "qel_common/audio/PluginAudioFileReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace
{
constexpr int minutes = 25;
constexpr int blockSize = 1024; // the player's hop at its default analysis settings, about
constexpr double megabyte = 1024.0 * 1024.0;

// The 25-minute MP3, written once per process into a temporary folder and removed at exit; an
// empty file when lame is missing or fails.
struct JoinedMp3
{
    JoinedMp3()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("qel-long-file-bench", "", false))
    {
        folder.createDirectory();
        const auto piece = folder.getChildFile("piece.wav");
        const auto encoded = folder.getChildFile("piece.mp3");
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer(
                wav.createWriterFor(piece.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
            if (writer == nullptr)
                return;
            juce::AudioBuffer<float> buffer(2, 441000);
            std::uint32_t seed = 0x2545f491u;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    seed ^= seed << 13;
                    seed ^= seed >> 17;
                    seed ^= seed << 5;
                    const double tone = 0.25
                                        * std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * (c + 1) * i
                                                   / 44100.0);
                    buffer.setSample(c, i, static_cast<float>(tone + 0.05 * (seed / 4294967296.0 - 0.5)));
                }
            writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
        }
        juce::MemoryBlock bytes;
        if (runQuietly({"lame", "--quiet", "-t", "-b", "128", piece.getFullPathName().toStdString(),
                        encoded.getFullPathName().toStdString()})
                != 0
            || !encoded.loadFileAsData(bytes))
            return;
        auto out = file.createOutputStream();
        for (int i = 0; out != nullptr && i < minutes * 6; ++i)
            out->write(bytes.getData(), bytes.getSize());
    }
    ~JoinedMp3() { folder.deleteRecursively(); }
    JoinedMp3(const JoinedMp3&) = delete;
    JoinedMp3& operator=(const JoinedMp3&) = delete;

    juce::File folder;
    juce::File file = folder.getChildFile("podcast.mp3");
};

const juce::File& mp3()
{
    static const JoinedMp3 made;
    return made.file;
}

void playerLoad(benchmark::State& state)
{
    if (mp3().getSize() == 0)
    {
        state.SkipWithError("lame could not make the MP3");
        return;
    }
    double peakBytes = 0.0;
    double sampleBytes = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        {
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5";
        }
        const long before = statusKilobytes("VmRSS:");
        state.ResumeTiming();

        auto opened = openAudioFile(mp3());
        PluginAudioFileData data;
        if (opened.reader == nullptr || !data.takeReaderFormat(*opened.reader, blockSize)
            || !data.readSamples(*opened.reader, blockSize, 0, {}))
        {
            state.SkipWithError("the player's reader could not load the MP3");
            return;
        }

        state.PauseTiming();
        peakBytes = static_cast<double>(statusKilobytes("VmHWM:") - before) * 1024.0;
        sampleBytes = static_cast<double>(data.numChannels) * data.samples.getNumSamples() * sizeof(float);
        state.ResumeTiming();
    }
    state.counters["peakMB"] = peakBytes / megabyte;
    state.counters["samplesMB"] = sampleBytes / megabyte;
}

void ffmpeg(benchmark::State& state)
{
    if (mp3().getSize() == 0)
    {
        state.SkipWithError("lame could not make the MP3");
        return;
    }
    long peakKb = 0;
    for (auto _ : state)
        if (runQuietly({"ffmpeg", "-nostdin", "-v", "error", "-i", mp3().getFullPathName().toStdString(), "-f", "f32le",
                        "-y", "/dev/null"},
                       &peakKb)
            != 0)
        {
            state.SkipWithError("ffmpeg could not decode the MP3");
            return;
        }
    state.counters["peakMB"] = static_cast<double>(peakKb) * 1024.0 / megabyte;
}

constexpr int repetitions = 5;
BENCHMARK(playerLoad)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(repetitions)->UseRealTime();
BENCHMARK(ffmpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(repetitions)->UseRealTime();

const BenchSummary summary([](const BenchReporter& reporter) {
    const auto* ours = reporter.findMedian("playerLoad");
    const auto* reference = reporter.findMedian("ffmpeg");
    if (ours == nullptr || reference == nullptr)
        return;
    const double ourSeconds = ours->GetAdjustedRealTime() / 1000.0;
    const double ffmpegSeconds = reference->GetAdjustedRealTime() / 1000.0;
    const double ourPeak = ours->counters.at("peakMB");
    const double ffmpegPeak = reference->counters.at("peakMB");
    const double samples = ours->counters.at("samplesMB");
    std::printf("\nLoading a %d-minute 44.1 kHz stereo CBR MP3 without a Xing frame, median over %d runs\n", minutes,
                repetitions);
    std::printf("  player's read stage  %7.3f s  peak %7.1f MB  (samples %.1f MB)\n", ourSeconds, ourPeak, samples);
    std::printf("  ffmpeg to f32        %7.3f s  peak %7.1f MB  (streams, holds none)\n", ffmpegSeconds, ffmpegPeak);
    if (ffmpegSeconds > 0.0 && ffmpegPeak > 0.0 && samples > 0.0)
        std::printf("  time ratio player / ffmpeg %.3f, peak memory ratio player / ffmpeg %.1f, "
                    "player's peak / its samples %.2f\n",
                    ourSeconds / ffmpegSeconds, ourPeak / ffmpegPeak, ourPeak / samples);
});
} // namespace
