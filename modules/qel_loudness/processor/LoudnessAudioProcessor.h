#pragma once

#include "qel_common/processor/PluginAudioProcessor.h"

// The product's processor. For now it drives the base's own store; the engine that will own the
// product's store builds on it. Hands the host the product's parameters: 79 inside a plug-in
// host, 76 in the standalone application (which has no side-chain bus either).
class LoudnessAudioProcessor : public PluginAudioProcessor
{
public:
    explicit LoudnessAudioProcessor(const juce::String& productIdentifier);
    ~LoudnessAudioProcessor() override;

    const juce::String& getProductIdentifier() const { return productIdentifier; }

    // The product's editor at the remembered editor size. [message thread]
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    // Floats 101 "gainReduction" and 196 "gainChangeWrite" are transient: never undone, never
    // applied from the state tree.
    bool isTransientParam(int kind, int index) const override;

protected:
    // Host to store, except that a "latencyDeferred" parameter (the block-size group and
    // "delayCompensation") is written only while the bridge applies its state tree: a host's
    // automation must not change the latency under a running session.
    void onHostParameterChanged(int hostIndex, float newValue) override;

private:
    juce::String productIdentifier;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoudnessAudioProcessor)
};
