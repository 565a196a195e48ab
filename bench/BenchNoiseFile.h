#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdint>
#include <functional>

// A file of fixed-seed noise for a benchmark to read: 16-bit, written through `format` into the
// temporary folder when constructed and removed when destroyed (hold it in a function-local
// static to write it once per process). Each block of blockFrames frames is scaled by
// gainAt(the block's first frame).
struct BenchNoiseFile
{
    static constexpr int blockFrames = 4096;

    BenchNoiseFile(juce::AudioFormat& format, const char* name, const char* suffix, double rate, int channels,
                   double seconds, const std::function<float(juce::int64)>& gainAt)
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

    juce::File file;
};
