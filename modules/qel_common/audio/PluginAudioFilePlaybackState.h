#pragma once

#include "qel_common/audio/PluginChannelMapper.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// The file player's playback state: the buffer of source samples, the map that routes the loaded
// file's channels into the processor's layout, and the layout and rate the player was started for.
// [message thread] for preparation; the player's block processing reads the map.
class PluginAudioFilePlaybackState
{
public:
    virtual ~PluginAudioFilePlaybackState() = default;

    // At the start of playback, before the resamplers are set up: stores the destination layout
    // (or clears it when absent) and the sample rate (Hz), empties sampleBuffer and rebuilds the
    // channel map from the two layouts.
    void prepareChannelMapping(const std::optional<juce::AudioChannelSet>& destination,
                               const std::optional<juce::AudioChannelSet>& source, double sampleRate);

    // Source samples of one block; sized and filled by the block processing.
    juce::AudioBuffer<float> sampleBuffer;
    PluginChannelMapper channelMapper;
    // The destination layout the map was last built for; absent until one is given.
    std::optional<juce::AudioChannelSet> destinationLayout;
    double playbackSampleRate = 0.0;
};
