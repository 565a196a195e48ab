#pragma once

#include "qel_loudness/filecheck/LoudnessFileCheck.h"
#include "support/HostileAudioHeaders.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Audio files for the file-check tests, written in code. The WAV writer is byte-level so that a
// test can state exactly what the header claims (lying lengths, zero channels, odd rates, NaN).
namespace fixtures
{
// Infinity as the checks report it, defined here once for all the sources of a unity batch.
inline constexpr double inf = std::numeric_limits<double>::infinity();

enum class WavSamples
{
    pcm16,
    float32
};

struct WavSpec
{
    int channels = 2;
    std::uint32_t sampleRate = 48000;
    WavSamples samples = WavSamples::float32;
    // Bytes the data chunk claims; by default the bytes actually written.
    std::int64_t claimedDataBytes = -1;
    // Set: a WAVE_FORMAT_EXTENSIBLE format chunk with this speaker mask.
    std::optional<std::uint32_t> channelMask = std::nullopt;
    // Chunks written between the format chunk and the data chunk: four-letter tag and body.
    std::vector<std::pair<std::string, std::string>> chunks = {};
};

// Interleaved float samples into a canonical RIFF/WAVE file (format 1 PCM or 3 IEEE float).
inline bool writeWav(const juce::File& file, const std::vector<float>& interleaved, const WavSpec& spec)
{
    const bool pcm16 = spec.samples == WavSamples::pcm16;
    hostile::Bytes data;
    data.reserve(interleaved.size() * (pcm16 ? 2 : 4));
    for (const float sample : interleaved)
    {
        if (pcm16)
        {
            const float clipped = sample > 1.0f ? 1.0f : (sample < -1.0f ? -1.0f : sample);
            const auto value = static_cast<std::int16_t>(std::lround(clipped * 32767.0f));
            hostile::putLittle(data, static_cast<std::uint16_t>(value), 2);
        }
        else
        {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &sample, sizeof(bits));
            hostile::putLittle(data, bits, 4);
        }
    }

    hostile::Wav wav;
    wav.format = pcm16 ? 1 : 3;
    wav.channels = static_cast<std::uint16_t>(spec.channels);
    wav.sampleRate = spec.sampleRate;
    wav.bitsPerSample = pcm16 ? 16 : 32;
    wav.extensible = spec.channelMask.has_value();
    wav.channelMask = spec.channelMask.value_or(0);
    wav.claimedDataBytes = spec.claimedDataBytes;
    wav.samples = std::move(data);
    wav.chunks = spec.chunks;
    const auto bytes = hostile::wav(wav);
    return file.replaceWithData(bytes.data(), bytes.size());
}

// Interleaved float samples into a 24-bit FLAC file through JUCE's writer.
inline bool writeFlac(const juce::File& file, const std::vector<float>& interleaved, int channels, double rate)
{
    file.deleteFile();
    juce::FlacAudioFormat format;
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), rate, static_cast<unsigned int>(channels), 24, {}, 5));
    if (writer == nullptr)
        return false;
    stream.release();
    const int frames = static_cast<int>(interleaved.size() / static_cast<size_t>(channels));
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(c, i, interleaved[static_cast<size_t>(i * channels + c)]);
    return writer->writeFromAudioSampleBuffer(buffer, 0, frames);
}

// A complete result with the given values, for verdict and report tests that need no audio.
inline LoudnessFileCheck::Result completeResult(const std::array<double, LoudnessFileCheck::metricCount>& values,
                                                double seconds = 120.0, int channels = 2, double rate = 48000.0)
{
    LoudnessFileCheck::Result result;
    result.file = juce::File("/media/mix/final.wav");
    result.state = LoudnessFileCheck::ScanState::Complete;
    result.measuredAt = juce::Time(2026, 2, 1, 14, 5, 9, 42, false);
    result.sampleRate = rate;
    result.frames = static_cast<std::int64_t>(seconds * rate);
    result.channels = channels;
    result.layout = channels == 2 ? "Stereo" : "Mono";
    result.values = values;
    return result;
}
} // namespace fixtures

namespace fixtures
{
// A fresh folder under the system's temporary folder, removed with everything in it. mkdtemp
// makes the name unique across processes: ctest runs the cases in parallel processes.
class TempFolder
{
public:
    TempFolder() : folder(makeFolder()) {}
    ~TempFolder() { folder.deleteRecursively(); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }
    const juce::File& path() const { return folder; }

private:
    static juce::File makeFolder()
    {
        std::string pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("qel-filecheck-XXXXXX")
                                  .getFullPathName()
                                  .toStdString();
        if (::mkdtemp(pattern.data()) == nullptr)
            return {};
        return juce::File(pattern);
    }

    juce::File folder;
};
} // namespace fixtures
