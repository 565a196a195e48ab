#include "qel_common/processor/PluginAudioProcessor.h"

PluginAudioProcessor::PluginAudioProcessor(const BusesProperties& buses) : juce::AudioProcessor(buses) {}

PluginAudioProcessor::~PluginAudioProcessor() = default;

const juce::String PluginAudioProcessor::getName() const
{
    return QEL_PRODUCT_IDENTIFIER;
}

void PluginAudioProcessor::prepareToPlay(double, int) {}

void PluginAudioProcessor::releaseResources() {}

void PluginAudioProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

void PluginAudioProcessor::processBlock(juce::AudioBuffer<double>&, juce::MidiBuffer&) {}

juce::AudioProcessor::BusesProperties PluginAudioProcessor::defaultBuses()
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true)
        .withInput("Sidechain", juce::AudioChannelSet::stereo(), false);
}
