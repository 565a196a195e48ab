#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <optional>

// The product's 32-bit float WAV files (exports, capture outputs, the host tool's renders), in
// the form the WAV format asks of IEEE float data: JUCE's writer gives a 16-byte 'fmt ' chunk
// without cbSize and no 'fact' chunk, which other tools warn about.
//
//   'fmt '   WAVE_FORMAT_EXTENSIBLE, 40 bytes (cbSize 22), float sub-format, the speaker mask of
//            the layout (speakerMask), for every channel count: only this form names speakers,
//            and readers such as ffmpeg take a plain header's one or two channels as unnamed
//   'fact'   the frame count, then 'data'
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
    // numChannels discrete channels: no speaker named.
    static std::unique_ptr<juce::AudioFormatWriter> create(juce::OutputStream* stream, double sampleRate,
                                                           int numChannels);
    // The layout of audio that carries one (a loaded file's, a bus's) when it has numChannels
    // channels, else numChannels discrete channels: roles are never guessed from a count.
    static juce::AudioChannelSet layoutOf(const std::optional<juce::AudioChannelSet>& layout, int numChannels);
    // The WAV speaker mask of the layout's channels, in the layout's (JUCE's) channel order, which
    // is the order the samples are written in. A mask names the file's first popcount(mask)
    // channels, one set bit each from the lowest, and leaves the channels after them unnamed; it
    // cannot name a channel that follows an unnamed one, nor channels out of bit order. So it names
    // the longest leading run of channels whose speakers WAV has bits for, in ascending bit order:
    // JUCE's types 1 to 18 are bits 0 to 17 (its order is WAV's), its rear surrounds WAV's back
    // pair (bits 4 and 5). From the first channel without a bit (a discrete channel, a speaker
    // WAV does not name) or out of order, no channel is named: a mask may say less than the
    // layout, never something else. 0 when the first channel has no bit.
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
