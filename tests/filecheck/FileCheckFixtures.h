#pragma once

#include "qel_loudness/filecheck/LoudnessFileCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Audio files for the file-check tests, written in code. The WAV writer is byte-level so that a
// test can state exactly what the header claims (lying lengths, zero channels, odd rates, NaN).
namespace fixtures
{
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

inline void putU16(std::vector<char>& out, std::uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

inline void putU32(std::vector<char>& out, std::uint32_t v)
{
    putU16(out, v & 0xffff);
    putU16(out, v >> 16);
}

inline void putTag(std::vector<char>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

// Interleaved float samples into a canonical RIFF/WAVE file (format 1 PCM or 3 IEEE float).
inline bool writeWav(const juce::File& file, const std::vector<float>& interleaved, const WavSpec& spec)
{
    const int bytesPerSample = spec.samples == WavSamples::pcm16 ? 2 : 4;
    std::vector<char> data;
    data.reserve(interleaved.size() * static_cast<size_t>(bytesPerSample));
    for (const float sample : interleaved)
    {
        if (spec.samples == WavSamples::pcm16)
        {
            const float clipped = sample > 1.0f ? 1.0f : (sample < -1.0f ? -1.0f : sample);
            const auto value = static_cast<std::int16_t>(std::lround(clipped * 32767.0f));
            putU16(data, static_cast<std::uint16_t>(value));
        }
        else
        {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &sample, sizeof(bits));
            putU32(data, bits);
        }
    }

    const auto dataBytes = static_cast<std::uint32_t>(spec.claimedDataBytes >= 0 ? spec.claimedDataBytes
                                                                                 : static_cast<std::int64_t>(data.size()));
    const auto blockAlign = static_cast<std::uint32_t>(spec.channels * bytesPerSample);
    const std::uint32_t formatTag = spec.samples == WavSamples::pcm16 ? 1 : 3;
    std::vector<char> body;
    putTag(body, "WAVE");
    putTag(body, "fmt ");
    putU32(body, spec.channelMask ? 40 : 16);
    putU16(body, spec.channelMask ? 0xfffe : formatTag);
    putU16(body, static_cast<std::uint32_t>(spec.channels));
    putU32(body, spec.sampleRate);
    putU32(body, spec.sampleRate * blockAlign);
    putU16(body, blockAlign);
    putU16(body, static_cast<std::uint32_t>(bytesPerSample * 8));
    if (spec.channelMask)
    {
        putU16(body, 22);
        putU16(body, static_cast<std::uint32_t>(bytesPerSample * 8));
        putU32(body, *spec.channelMask);
        // The sub-format GUID: the format tag, then the fixed tail of the Microsoft audio GUIDs.
        putU32(body, formatTag);
        const unsigned char tail[] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        body.insert(body.end(), tail, tail + sizeof(tail));
    }
    for (const auto& [tag, content] : spec.chunks)
    {
        putTag(body, tag.c_str());
        putU32(body, static_cast<std::uint32_t>(content.size()));
        body.insert(body.end(), content.begin(), content.end());
        if (content.size() % 2 != 0)
            body.push_back(0);
    }
    putTag(body, "data");
    putU32(body, dataBytes);
    body.insert(body.end(), data.begin(), data.end());

    std::vector<char> out;
    putTag(out, "RIFF");
    putU32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return file.replaceWithData(out.data(), out.size());
}

// Interleaved float samples into a 24-bit FLAC file through JUCE's writer.
inline bool writeFlac(const juce::File& file, const std::vector<float>& interleaved, int channels, double rate)
{
    file.deleteFile();
    juce::FlacAudioFormat format;
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (! stream->openedOk())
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
