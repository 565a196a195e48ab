#include "qel_loudness/audiofile/LoudnessAudioFilePlaybackState.h"

void LoudnessAudioFilePlaybackState::start(LoudnessAudioFile* fileToPlay, const std::optional<juce::AudioChannelSet>&,
                                           const std::optional<juce::AudioChannelSet>&, int, int, double, double, int)
{
    file = fileToPlay;
    playing = false;
    if (file == nullptr || file->getState() != AudioFileState::ready)
        file = nullptr;
}

void LoudnessAudioFilePlaybackState::stopAndReset()
{
    playing = false;
    file = nullptr;
    resetState();
}
