#pragma once

#include "qel_common/processor/PluginAudioProcessor.h"

// The product's processor: builds the engine and routes host audio through it.
class LoudnessAudioProcessor : public PluginAudioProcessor
{
public:
    explicit LoudnessAudioProcessor(const juce::String& productIdentifier);
    ~LoudnessAudioProcessor() override;

    const juce::String& getProductIdentifier() const { return productIdentifier; }

private:
    juce::String productIdentifier;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoudnessAudioProcessor)
};
