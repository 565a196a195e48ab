#pragma once

#include "qel_loudness/processor/LoudnessAudioProcessor.h"

// Helpers of the cases that drive a whole processor from a harness pool thread: loads, closes and
// exports that must run on the message thread, and the preparation a host would do.
namespace LoudnessTestDriving
{
// Runs fn on the message thread and waits for it (at once when this is the message thread, or
// when there is no message manager).
template <typename Fn>
void onMessageThread(Fn fn)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread())
    {
        fn();
        return;
    }
    messages->callFunctionOnMessageThread(
        [](void* call) -> void* {
            (*static_cast<Fn*>(call))();
            return nullptr;
        },
        &fn);
}

// Prepares the processor's engine and the processor for one rate, block size and layout.
inline void prepareProcessor(LoudnessAudioProcessor& processor, const juce::AudioChannelSet& layout, int block,
                             double rate)
{
    Loudness& engine = processor.getEngine();
    const int channels = layout.size();
    engine.setHostChannelLayout(layout);
    engine.prepare(block, channels, channels, rate);
    engine.reprepare(channels, channels, true, rate);
    processor.setRateAndBufferSizeDetails(rate, block);
}

// Largest magnitude over every channel; 0 for a buffer marked clear.
inline float magnitude(const juce::AudioBuffer<float>& buffer)
{
    return buffer.hasBeenCleared() ? 0.0f : buffer.getMagnitude(0, 0, buffer.getNumSamples());
}
} // namespace LoudnessTestDriving
