#include "qel_common/audio/PluginAudioFormats.h"

#include "qel_common/audio/PluginOpusAudioFormat.h"

void registerPluginAudioFormats(juce::AudioFormatManager& formats)
{
    formats.registerFormat(new juce::WavAudioFormat(), true);
    formats.registerFormat(new juce::AiffAudioFormat(), false);
    formats.registerFormat(new juce::FlacAudioFormat(), false);
    formats.registerFormat(new juce::OggVorbisAudioFormat(), false);
    formats.registerFormat(new PluginOpusAudioFormat(), false);
    formats.registerFormat(new juce::MP3AudioFormat(), false);
}
