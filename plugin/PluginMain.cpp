#include "qel_loudness/processor/LoudnessAudioProcessor.h"

// Module entry: every host-created instance is the product's processor, built for the product
// identifier that the framework hands the factory. A throwing constructor frees the memory and
// lets the exception pass to the wrapper.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return createPluginWithProductId([](const juce::String& productIdentifier) -> juce::AudioProcessor* {
        return new LoudnessAudioProcessor(productIdentifier.toRawUTF8());
    });
}
