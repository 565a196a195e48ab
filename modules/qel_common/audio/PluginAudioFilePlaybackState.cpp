/*
 * Resets the state for a new start of playback, so that samples and routing from the previous one
 * do not carry over.
 */
#include "qel_common/audio/PluginAudioFilePlaybackState.h"

void PluginAudioFilePlaybackState::prepareChannelMapping(const std::optional<juce::AudioChannelSet>& destination,
                                                         const std::optional<juce::AudioChannelSet>& source,
                                                         double sampleRate)
{
    destinationLayout = destination;
    playbackSampleRate = sampleRate;
    // Either dimension alone can be nonzero, so both are tested.
    if (sampleBuffer.getNumChannels() != 0 || sampleBuffer.getNumSamples() != 0)
        sampleBuffer.setSize(0, 0);
    channelMapper.update(destination, source);
}
