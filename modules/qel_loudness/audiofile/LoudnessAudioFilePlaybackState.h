#pragma once

#include "qel_loudness/audiofile/LoudnessAudioFile.h"

class LoudnessAudioProcessor;

// The file player's transport: its fade state machine and the processor it plays into. Nothing in
// this product drives a loaded file through the engine yet, so start only records the player's
// configuration and the fade state stays steady.
class LoudnessAudioFilePlaybackState : public StateMachine<AudioFadeState>
{
public:
    explicit LoudnessAudioFilePlaybackState(LoudnessAudioProcessor* owningProcessor) : processor(owningProcessor) {}

    // Restarts playback of the file for an output layout (or none) at the host's rate and block
    // size. Without a ready file the player stays stopped. [message thread]
    void start(LoudnessAudioFile* file, const std::optional<juce::AudioChannelSet>& outputLayout,
               const std::optional<juce::AudioChannelSet>& fileLayout, int channels, int frames, double hostRate,
               double fileRate, int hostBlockSize);

    // Stops playback and forgets the file. [message thread]
    void stopAndReset();

    bool isPlaying() const { return playing; }
    LoudnessAudioProcessor* getProcessor() const { return processor; }

private:
    LoudnessAudioProcessor* const processor;
    LoudnessAudioFile* file = nullptr;
    bool playing = false;

    JUCE_DECLARE_NON_COPYABLE(LoudnessAudioFilePlaybackState)
};
