#include <gtest/gtest.h>

#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

namespace
{
constexpr int blockSize = 256;

// Ends the process when the guarded work has not finished in time: a deadlock fails the run with
// a message instead of hanging it until ctest's timeout.
class Watchdog
{
public:
    Watchdog(std::chrono::seconds limit, const char* what)
        : thread([this, limit, what]
                 {
                     std::unique_lock lock(mutex);
                     if (!finishedCondition.wait_for(lock, limit, [this] { return finished; }))
                     {
                         std::fprintf(stderr, "watchdog: %s has not finished after %lld s: deadlock\n", what,
                                      static_cast<long long>(limit.count()));
                         std::fflush(stderr);
                         std::abort();
                     }
                 })
    {
    }

    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        finishedCondition.notify_all();
        thread.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex;
    std::condition_variable finishedCondition;
    bool finished = false;
    std::thread thread; // last: starts once the members above exist
};

struct CountingParamsListener : PluginParamsListener
{
    void floatParamChanged(int, float, float, bool) override { calls.fetch_add(1, std::memory_order_relaxed); }
    void intParamChanged(int, int, int, bool) override { calls.fetch_add(1, std::memory_order_relaxed); }
    void boolParamChanged(int, bool, bool, bool) override { calls.fetch_add(1, std::memory_order_relaxed); }
    void paramsReset() override { calls.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<long> calls {0};
};

struct CountingEngineListener : LoudnessListener
{
    void aboutToReset(bool, bool, bool) override { calls.fetch_add(1, std::memory_order_relaxed); }
    void resetFinished(bool, bool, bool) override { calls.fetch_add(1, std::memory_order_relaxed); }
    void latencyChanged(int) override { calls.fetch_add(1, std::memory_order_relaxed); }
    void prepared(int, int, bool, double) override { calls.fetch_add(1, std::memory_order_relaxed); }
    void playbackStateChanged(int, int) override { calls.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<long> calls {0};
};

juce::AudioBuffer<float> makeNoiseBlock(std::uint32_t seed)
{
    juce::AudioBuffer<float> buffer(4, blockSize);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample(c, i, sample(random));
    return buffer;
}
} // namespace

// Three threads a host runs at once: one adds and removes store and engine listeners (editors
// opening and closing), one automates random host parameters between blocks (the audio thread's
// process call), and the message thread restores and saves the state. Every lock these roads take
// must come in one order; a cycle ends in a deadlock the watchdog turns into a failure.
TEST(LoudnessProcessorConcurrency, ListenerChurnAutomationAndStateRestoresFinish)
{
    constexpr int listenerRounds = 3000;
    constexpr int automationSteps = 3000;

    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    processor.prepareToPlay(48000.0, blockSize);
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    auto& engine = processor.getEngine();
    const auto parameters = processor.getParameters();
    ASSERT_FALSE(parameters.isEmpty());

    Watchdog watchdog(std::chrono::seconds(600), "listener churn, automation and state restores");
    std::atomic<int> running {2};
    CountingParamsListener storeListener;
    CountingEngineListener engineListener;

    std::thread churn([&]
                      {
                          for (int i = 0; i < listenerRounds; ++i)
                          {
                              engine.PluginParams::addListener(&storeListener);
                              engine.addLoudnessListener(&engineListener);
                              std::this_thread::yield();
                              engine.removeLoudnessListener(&engineListener);
                              engine.PluginParams::removeListener(&storeListener);
                          }
                          running.fetch_sub(1);
                      });

    std::thread automation([&]
                           {
                               std::mt19937 random(20261214);
                               std::uniform_int_distribution<int> pick(0, parameters.size() - 1);
                               std::uniform_real_distribution<float> value(0.0f, 1.0f);
                               auto block = makeNoiseBlock(7);
                               juce::MidiBuffer midi;
                               for (int step = 0; step < automationSteps; ++step)
                               {
                                   parameters[pick(random)]->setValueNotifyingHost(value(random));
                                   if (step % 4 == 0)
                                       processor.processBlock(block, midi);
                               }
                               running.fetch_sub(1);
                           });

    int restores = 0;
    while (running.load() > 0 || restores == 0)
    {
        processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        if (++restores % 8 == 0)
        {
            juce::MemoryBlock saved;
            processor.getStateInformation(saved);
        }
    }
    churn.join();
    automation.join();

    EXPECT_GT(restores, 0);
    EXPECT_FALSE(engine.PluginParams::getHostMirror() == nullptr);
    // The processor is still whole: a restore and a block after the storm behave.
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    auto block = makeNoiseBlock(9);
    juce::MidiBuffer midi;
    processor.processBlock(block, midi);
    EXPECT_EQ(processor.getFaultCount(), 0u);
}
