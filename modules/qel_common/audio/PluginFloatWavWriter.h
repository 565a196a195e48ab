#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

// The product's 32-bit float WAV files (exports, capture outputs, the host tool's renders), in
// the form the WAV format asks of IEEE float data: JUCE's writer gives a 16-byte 'fmt ' chunk
// without cbSize and no 'fact' chunk, which other tools warn about.
//
//   mono, stereo         'fmt ' WAVE_FORMAT_IEEE_FLOAT, 18 bytes (cbSize 0)
//   3 channels or more   'fmt ' WAVE_FORMAT_EXTENSIBLE, 40 bytes (cbSize 22), float sub-format,
//                        the layout's speaker mask (0 for a layout WAV has no speakers for)
//   always               'fact' with the frame count, then 'data'
//
// A 'JUNK' chunk after "WAVE" keeps room for a 'ds64' chunk: past 4 GiB the file is finished as
// RF64, as JUCE's writer does. The header is written again by flush() and when the writer is
// destroyed, so the stream must be able to seek back to where the writer started.
// [any one thread at a time]
class PluginFloatWavWriter : public juce::AudioFormatWriter
{
public:
    // Null (the stream not taken) for no channels, more than 64, a rate outside 1 Hz to
    // 2^31 - 1 Hz or a stream that takes no header; otherwise the writer owns the stream.
    static std::unique_ptr<juce::AudioFormatWriter> create(juce::OutputStream* stream, double sampleRate,
                                                           const juce::AudioChannelSet& layout);
    // The layout JUCE's writer gives a channel count: mono, stereo, LCR, quadraphonic, 5.0, 5.1,
    // 7.0 and 7.1 (SDDS), discrete channels above eight.
    static std::unique_ptr<juce::AudioFormatWriter> create(juce::OutputStream* stream, double sampleRate,
                                                           int numChannels);
    static juce::AudioChannelSet canonicalLayout(int numChannels);
    // The WAV speaker mask of a layout: bit (type - 1) for each of JUCE's channel types 1 to 18,
    // which follow the WAV speaker order (the rear surrounds are WAV's back pair); 0 for a
    // discrete layout, one with any other type, or one whose channels are not in bit order.
    static std::uint32_t speakerMask(const juce::AudioChannelSet& layout);

    static constexpr int maxChannels = 64;

    ~PluginFloatWavWriter() override;

    // Channel pointers are floats (usesFloatingPointData); a null pointer ends the list and the
    // channels from there on are written as silence.
    bool write(const int** samples, int numSamples) override;
    bool flush() override;

private:
    PluginFloatWavWriter(juce::OutputStream* stream, double sampleRate, const juce::AudioChannelSet& layout);
    bool writeHeader();

    juce::int64 headerStart = 0;
    std::uint64_t frames = 0;
    std::uint32_t mask = 0;
    bool failed = false;
    juce::HeapBlock<std::uint32_t> scratch;
    int scratchFrames = 0;
};
