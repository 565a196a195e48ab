#include "settings/SettingsTestHome.h"

#include "engine/EngineBlockHelpers.h"
#include "qel_common/cli/PluginRunMode.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The engine's block path, with parameter automation arriving on the same thread as a host
// delivers it, must not allocate once prepared.
namespace
{
using namespace engineblocks;

TEST(EngineAllocation, BlockPathWithAutomationDoesNotAllocateAfterPreparation)
{
    ScopedTestHome home;
    Loudness engine;
    engine.prepare(4096, 2, 2, sampleRate);
    // Process-wide run-mode answers are cached on first use; take that first use here.
    (void) isCaptureMode();
    (void) isUnitTestMode();
    (void) isTestMode();

    constexpr int blocks = 10000;
    const int sizes[] = {1, 100, 512, 4096, 333, 0, 64, 1024, 6000};
    const auto noise = noiseChannels(2, 8192);
    std::atomic<bool> done{false};
    long counted = -1;

    std::thread audio([&] {
        // Everything a block needs, made before counting starts.
        juce::AudioBuffer<float> buffers[std::size(sizes)];
        juce::AudioBuffer<double> doubleBuffer(2, 700);
        for (std::size_t i = 0; i < std::size(sizes); ++i)
            buffers[i].setSize(2, sizes[i]);

        ScopedAllocationCount counting;
        std::int64_t position = 0;
        for (int block = 0; block < blocks; ++block)
        {
            auto& buffer = buffers[(std::size_t) block % std::size(sizes)];
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, noise[(std::size_t) c].data(), buffer.getNumSamples());

            // Automation as a host sends it: gains (and their legacy keys), monitoring and
            // transport, the distribution centre and, now and then, the hop and the window.
            engine.setFloat(PluginParamFloat::inputGainV2, (float) (block % 7) - 3.0f, false);
            engine.setFloat(PluginParamFloat::outputGain, (float) (block % 5) - 2.0f, false);
            engine.setFloat(PluginParamFloat::distributionLoudness, -23.0f + (float) (block % 3), false);
            engine.setBool(PluginParamBool::liveMonitoring, block % 11 != 0, false);
            engine.setBool(PluginParamBool::sidechain, block % 13 == 0, false);
            engine.changePlaybackState(1 + block % 3);
            engine.setEditorOpen(block % 17 != 0);
            if (block % 500 == 0)
            {
                engine.setFloat(PluginParamFloat::blockSizeMs, block % 1000 == 0 ? 20.0f : 30.0f, false);
                engine.setInt(PluginParamInt::fftWindowSize, 3 + block / 500 % 2, false);
                engine.setFloat(PluginParamFloat::historyLengthSecs, 5.0f + (float) (block / 500 % 2), false);
            }

            if (block % 7 == 3)
            {
                // A double-precision block now and then: its own FIFOs and conversions.
                engine.processBlock(2, 2, doubleBuffer, position);
                position += doubleBuffer.getNumSamples();
                continue;
            }
            engine.processBlock(2, 2, buffer, position);
            position += buffer.getNumSamples();
        }
        counted = ScopedAllocationCount::count();
        done = true;
    });

    // The message thread applies what the automation left for it while blocks keep coming, and a
    // render thread delivers spectra under the history lock.
    std::thread render([&] {
        while (!done)
        {
            engine.deliverDueSpectra(engine.getEngineTime().first + 1.0e9);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (!done)
    {
        engine.applyDeferredWork();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    audio.join();
    render.join();
    engine.applyDeferredWork();

    EXPECT_EQ(counted, 0) << "allocations on the audio thread over " << blocks << " blocks";
    EXPECT_FALSE(engine.hasDeferredWork());
    EXPECT_EQ(engine.getFloat(PluginParamFloat::outputGainV2), engine.getFloat(PluginParamFloat::outputGain));
}
} // namespace

namespace
{
// A failure inside the block path (here: a position run list that has to grow while allocation
// fails) stays in the engine: the block is silence, and the delay line is rebuilt afterwards so
// that the output is again the input delayed by exactly the latency.
TEST(EngineAllocation, AFailingBlockIsSilenceAndTheDelayLineIsRebuilt)
{
    ScopedTestHome home;
    Loudness engine;
    setHopAndLookahead(engine, 512, 0);
    engine.prepare(512, 1, 1, sampleRate);
    const auto input = noiseChannels(1, 4096);

    juce::AudioBuffer<float> one(1, 1);
    {
        ScopedAllocationFailure failing;
        // Single samples at positions that never join: every one starts a run of its own.
        for (int i = 0; i < 64; ++i)
        {
            one.setSample(0, 0, 0.25f);
            engine.processBlock(1, 1, one, 2 * i); // must not throw
        }
    }
    EXPECT_GT(engine.getSilencedBlockCount(), 0u);
    ASSERT_TRUE(engine.hasDeferredWork());

    engine.applyDeferredWork();
    const auto out = run<float>(engine, input, 1, {300});
    EXPECT_EQ(firstMismatch(out.channels[0], input[0], 512), -1);
}
} // namespace
