#include "qel_loudness/processor/LoudnessAudioProcessor.h"

// Module entry: every host-created instance is the product's processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LoudnessAudioProcessor(QEL_PRODUCT_IDENTIFIER);
}
