#pragma once

#include "BenchReport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>

// The file the reading benchmarks read, and how they read it and report it: 10 minutes of 48 kHz
// stereo 16-bit fixed-seed noise, written through `format` into the temporary folder when
// constructed and removed when destroyed (hold it in a function-local static to write it once per
// process), read in blocks of blockFrames frames. Each block is written scaled by gainAt(the
// block's first frame).
struct BenchNoiseFile
{
    static constexpr int blockFrames = 4096;
    static constexpr double rate = 48000.0;
    static constexpr int channels = 2;
    static constexpr double seconds = 600.0;

    BenchNoiseFile(juce::AudioFormat& format, const char* name, const char* suffix,
                   const std::function<float(juce::int64)>& gainAt)
        : file(juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile(name, suffix, false))
    {
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(stream.get(), rate, static_cast<unsigned int>(channels), 16, {}, 0));
        if (writer == nullptr)
            return;
        stream.release();
        juce::AudioBuffer<float> block(channels, blockFrames);
        std::uint32_t seed = 0x2545f491u;
        const auto total = static_cast<juce::int64>(seconds * rate);
        for (juce::int64 position = 0; position < total; position += blockFrames)
        {
            const int n = static_cast<int>(std::min<juce::int64>(blockFrames, total - position));
            const float gain = gainAt(position);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                {
                    seed ^= seed << 13;
                    seed ^= seed >> 17;
                    seed ^= seed << 5;
                    block.setSample(c, i, gain * (static_cast<float>(seed) / 4294967296.0f * 2.0f - 1.0f));
                }
            writer->writeFromAudioSampleBuffer(block, 0, n);
        }
    }
    ~BenchNoiseFile() { file.deleteFile(); }
    BenchNoiseFile(const BenchNoiseFile&) = delete;
    BenchNoiseFile& operator=(const BenchNoiseFile&) = delete;

    // Reads every frame of the reader in blocks of blockFrames and hands each to `take` with the
    // number of frames it holds.
    static void readBlocks(juce::AudioFormatReader& reader,
                           const std::function<void(const juce::AudioBuffer<float>&, int)>& take)
    {
        juce::AudioBuffer<float> block(static_cast<int>(reader.numChannels), blockFrames);
        for (juce::int64 position = 0; position < reader.lengthInSamples; position += blockFrames)
        {
            const int n = static_cast<int>(std::min<juce::int64>(blockFrames, reader.lengthInSamples - position));
            reader.read(&block, 0, n, position, true, true);
            take(block, n);
        }
    }

    // Seconds of a median run (the reading benchmarks' cases report milliseconds).
    static double secondsOf(const BenchReporter::Run& run) { return run.GetAdjustedRealTime() / 1000.0; }

    // One line per case: its median time and speed as a multiple of real time.
    static void printMedians(const BenchReporter& reporter)
    {
        for (const auto& [name, run] : reporter.getMedians())
            if (const double time = secondsOf(run); time > 0.0)
                std::printf("  %-20s %8.3f s  %7.1fx real time\n", name.c_str(), time, seconds / time);
    }

    // The median time of case `ours` over that of case `reference`; 0 when either is missing.
    static double timeRatio(const BenchReporter& reporter, const std::string& ours, const std::string& reference)
    {
        const auto* product = reporter.findMedian(ours);
        const auto* other = reporter.findMedian(reference);
        return product != nullptr && other != nullptr && secondsOf(*other) > 0.0
                   ? secondsOf(*product) / secondsOf(*other)
                   : 0.0;
    }

    juce::File file;
};
