#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Ogg Opus files read through the system's libopusfile, which does all parsing and decoding; this
// class only hands its output to JUCE. Opus always decodes at 48 kHz, as 32-bit float. Channels
// come in the order of the Vorbis channel mapping (mono, stereo, then discrete beyond two).
// Read only: there is no writer.
class PluginOpusAudioFormat final : public juce::AudioFormat
{
public:
    PluginOpusAudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    // [any thread] A reader when `sourceStream` holds an Ogg Opus stream, else null (the stream is
    // then deleted when deleteStreamIfOpeningFails). The reader owns the stream.
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    // Always null: Opus files are not written.
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override;
    using juce::AudioFormat::createWriterFor;

    static constexpr const char* formatName = "Opus file";
    static constexpr double decodeRate = 48000.0;
};
