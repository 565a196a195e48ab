#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"

LoudnessAudioProcessor::LoudnessAudioProcessor(const juce::String& identifier)
    : PluginAudioProcessor(createBusesProperties(false, !PluginParams::isRunningAsStandaloneApplication()),
                           HostParameters::fromOwnStore),
      productIdentifier(identifier)
{
    setStateType(juce::Identifier(productIdentifier));
}

LoudnessAudioProcessor::~LoudnessAudioProcessor() = default;

juce::AudioProcessorEditor* LoudnessAudioProcessor::createEditor()
{
    return new LoudnessAudioProcessorEditor(*this, width, height);
}

bool LoudnessAudioProcessor::isTransientParam(int kind, int index) const
{
    return kind == static_cast<int>(PluginHostParamKind::Float)
        && (index == PluginParamFloat::gainReduction || index == PluginParamFloat::gainChangeWrite);
}

void LoudnessAudioProcessor::onHostParameterChanged(int hostIndex, float)
{
    writeHostChangeToStore(hostIndex, true);
}
