#pragma once

#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <exception>
#include <mutex>

// Helpers of the cases that drive a whole processor from a harness pool thread: loads, closes and
// exports that must run on the message thread, and the preparation a host would do.
namespace LoudnessTestDriving
{
// Runs fn on the message thread and waits for it (at once when this is the message thread, or
// when there is no message manager). An exception fn throws there is rethrown here, on the
// calling thread, instead of reaching the message loop.
template <typename Fn>
void onMessageThread(Fn fn)
{
    std::exception_ptr failure;
    auto guarded = [&fn, &failure] {
        try
        {
            fn();
        }
        catch (...)
        {
            failure = std::current_exception();
        }
    };
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread())
        guarded();
    else
        messages->callFunctionOnMessageThread(
            [](void* call) -> void* {
                (*static_cast<decltype(guarded)*>(call))();
                return nullptr;
            },
            &guarded);
    if (failure != nullptr)
        std::rethrow_exception(failure);
}

// Closes whatever file the processor has loaded, on the message thread, when it goes out of
// scope: the cases' way out on every path. With stopLooping the loop is turned off first.
struct CloseFileOnExit
{
    LoudnessAudioProcessor& processor;
    bool stopLooping = false;
    ~CloseFileOnExit()
    {
        if (stopLooping)
            processor.getEngine().setBool(PluginParamBool::playbackLoop, false, false);
        onMessageThread([this] { processor.closeAudioFile(); });
    }
};

// Prepares the processor's engine and the processor for one rate, block size and layout.
inline void prepareProcessor(LoudnessAudioProcessor& processor, const juce::AudioChannelSet& layout, int block,
                             double rate)
{
    Loudness& engine = processor.getEngine();
    const int channels = layout.size();
    engine.setHostChannelLayout(layout);
    engine.prepare(block, channels, channels, rate);
    engine.reprepare(channels, channels, true, rate);
    processor.setHostDetails(rate, block);
}

// One block through the processor's block path from the case's thread, as the audio thread runs
// it, but waiting for the engine mutex where the audio thread would skip the block (silent, the
// player standing still): the processor's message-thread poll takes that mutex every 40 ms to
// service the player, and a case must not measure when that poll happened to run. The mutex is
// recursive, so the block path's own try_lock then succeeds.
inline void processBlockWaiting(LoudnessAudioProcessor& processor, juce::AudioBuffer<float>& buffer, bool bypassed,
                                bool filePlaying)
{
    juce::MidiBuffer midi;
    const std::lock_guard lock(processor.getEngineMutex());
    processor.processBlockImpl<float>(buffer, midi, -1, bypassed, filePlaying);
}

// Largest magnitude over every channel; 0 for a buffer marked clear.
inline float magnitude(const juce::AudioBuffer<float>& buffer)
{
    return buffer.hasBeenCleared() ? 0.0f : buffer.getMagnitude(0, 0, buffer.getNumSamples());
}
} // namespace LoudnessTestDriving
