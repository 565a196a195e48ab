#include "qel_loudness/processor/LoudnessAudioProcessor.h"

LoudnessAudioProcessor::LoudnessAudioProcessor(const juce::String& identifier)
    : PluginAudioProcessor(defaultBuses()), productIdentifier(identifier)
{
}

LoudnessAudioProcessor::~LoudnessAudioProcessor() = default;
