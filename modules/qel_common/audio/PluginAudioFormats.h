#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The one audio format the product reads files with: WAV, RF64, AIFF/AIFC, FLAC, Ogg Vorbis,
// Opus and MP3, told apart by their first bytes and decoded by libsndfile
// (PluginAudioFileReader.h). Registered in a format manager it gives the file dialogs their
// wildcard and JUCE's reader factory its entry point; files are opened through openAudioFile.
// Read only: there is no writer (files are written as WAV with juce::WavAudioFormat).
class PluginAudioFileFormat final : public juce::AudioFormat
{
public:
    PluginAudioFileFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return false; }

    // [any thread] A PluginAudioFileReader of the stream, or null (the stream is then deleted
    // when deleteStreamIfOpeningFails). The reader owns the stream.
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    // Always null: files are not written in this format.
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override;
    using juce::AudioFormat::createWriterFor;

    static constexpr const char* formatName = "Audio file";
};

// [any thread, before the manager is shared] Registers PluginAudioFileFormat, the only format.
void registerPluginAudioFormats(juce::AudioFormatManager& formats);
