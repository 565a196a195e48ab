#include <gtest/gtest.h>

#include "AudioFileFixtures.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <thread>

using namespace audiofilefixtures;

TEST(LoudnessAudioFilePlayback, seeksInsideBlocksUseTheReadySpareConverterAndAllocateNothing)
{
    // 0.2 s at 44.1 kHz looping on a 48 kHz host: every wrap is a seek inside a block.
    const auto sine = signals::sine(44100.0, 440.0, 0.5, 8820, 0.0, 0.0);
    LoadedFile f(44100.0, 48000.0, {sine, sine});
    ASSERT_TRUE(f.loaded);
    auto& file = f.p.file();
    auto& player = f.p.player();
    f.p.engine().setBool(B::playbackLoop, true, false);
    f.p.processor.playAudioFile();
    ASSERT_TRUE(player.getResampler()->canSeekFromBlock()) << "a start leaves the spare ready";

    auto& processor = f.p.processor;
    juce::AudioBuffer<float> out(2, hostBlock);
    // Blocks on a thread of their own, as a host's audio thread runs them (the test's thread is
    // the message thread, which may do the handed-over work itself).
    const auto renderBlocks = [&](int blocks) {
        long allocations = 0;
        std::thread audio([&] {
            for (int b = 0; b < blocks; ++b)
            {
                ScopedAllocationCount count;
                file.renderPlaybackBlock(player, out, true);
                allocations += ScopedAllocationCount::count();
            }
        });
        audio.join();
        return allocations;
    };
    // Up to the first wrap: the spare goes into use, nothing is allocated.
    int blocks = 0;
    while (player.getResampler()->canSeekFromBlock() && blocks < 100)
    {
        EXPECT_EQ(renderBlocks(1), 0) << "block " << blocks;
        ++blocks;
    }
    ASSERT_LT(blocks, 100);
    EXPECT_TRUE(player.isPlaying());
    auto* resampler = player.getResampler();
    EXPECT_EQ(resampler->getNextReadPosition(), hostBlock) << "the wrap went back to the start";

    // The next wrap comes before the message thread made the spare ready: the block step hands
    // the seek over and stays silent, at the same position, until the message thread has done it.
    bool handedOver = false;
    for (int b = 0; b < 2 * blocks + 2 && !handedOver; ++b)
    {
        const auto before = resampler->getNextReadPosition();
        EXPECT_EQ(renderBlocks(1), 0);
        if (resampler->getNextReadPosition() == before)
        {
            handedOver = true;
            for (int i = 0; i < hostBlock; ++i)
                ASSERT_EQ(out.getSample(0, i), 0.0f) << "frame " << i;
        }
    }
    ASSERT_TRUE(handedOver);
    processor.serviceFilePlayback();
    EXPECT_TRUE(player.getResampler()->canSeekFromBlock()) << "the spare is ready again";
    EXPECT_EQ(renderBlocks(1), 0);
    EXPECT_EQ(resampler->getNextReadPosition(), hostBlock) << "played on from the start";
    EXPECT_TRUE(player.isPlaying());
}


TEST(LoudnessAudioFilePlayback, aNewHostRateWhilePlayingIsLeftToTheMessageThreadWithSilenceMeanwhile)
{
    const auto sine = signals::sine(48000.0, 440.0, 0.5, 48000, 0.0, 0.0);
    LoadedFile f(48000.0, 48000.0, {sine, sine});
    ASSERT_TRUE(f.loaded);
    auto& file = f.p.file();
    auto& player = f.p.player();
    f.p.processor.playAudioFile();
    ASSERT_FALSE(player.isResampling());

    juce::AudioBuffer<float> out(2, hostBlock);
    const auto renderOnAudioThread = [&] {
        long allocations = 0;
        std::thread audio([&] {
            ScopedAllocationCount count;
            file.renderPlaybackBlock(player, out, true);
            allocations = ScopedAllocationCount::count();
        });
        audio.join();
        return allocations;
    };
    for (int b = 0; b < 4; ++b)
        renderOnAudioThread();
    ASSERT_GT(out.getMagnitude(0, hostBlock), 0.1f);

    f.p.processor.setHostDetails(44100.0, hostBlock);
    const int position = player.readPosition.load();
    EXPECT_EQ(renderOnAudioThread(), 0);
    EXPECT_EQ(out.getMagnitude(0, hostBlock), 0.0f) << "silent until the player is restarted";
    EXPECT_EQ(player.readPosition.load(), position) << "the file does not move meanwhile";
    EXPECT_EQ(player.getSampleRate(), 48000.0);

    f.p.processor.serviceFilePlayback();
    EXPECT_EQ(player.getSampleRate(), 44100.0);
    EXPECT_TRUE(player.isResampling());
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(renderOnAudioThread(), 0) << "block " << b;
    EXPECT_GT(out.getMagnitude(0, hostBlock), 0.1f) << "playing on at the new rate";
}
