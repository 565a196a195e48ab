/*
 * Presents the audio file reader to JUCE as a single read-only format. The reading itself lies in
 * openAudioFileReaderOn; createReaderFor only converts its result to JUCE's raw-pointer ownership
 * rules.
 */
#include "qel_common/audio/PluginAudioFormats.h"

#include "qel_common/audio/PluginAudioFileReader.h"

PluginAudioFileFormat::PluginAudioFileFormat()
    : juce::AudioFormat(formatName, ".wav .bwf .rf64 .aiff .aif .aifc .flac .ogg .opus .mp3")
{}

juce::Array<int> PluginAudioFileFormat::getPossibleSampleRates()
{
    return {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
}

juce::Array<int> PluginAudioFileFormat::getPossibleBitDepths()
{
    return {8, 16, 24, 32, 64};
}

juce::AudioFormatReader* PluginAudioFileFormat::createReaderFor(juce::InputStream* sourceStream,
                                                                bool deleteStreamIfOpeningFails)
{
    // On success release() hands the reader to the caller. On failure the stream stays the
    // caller's unless the flag is set, so openAudioFileReaderOn must not have deleted it.
    auto opened = openAudioFileReaderOn(sourceStream);
    if (opened.reader != nullptr)
        return opened.reader.release();
    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}

juce::AudioFormatWriter* PluginAudioFileFormat::createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                                                const juce::StringPairArray&, int)
{
    return nullptr;
}

void registerPluginAudioFormats(juce::AudioFormatManager& formats)
{
    // The manager takes ownership of the raw pointer; true makes this its default format.
    formats.registerFormat(new PluginAudioFileFormat(), true);
}
