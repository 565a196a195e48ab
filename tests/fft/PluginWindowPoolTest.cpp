/*
 * Exercises a pool of fixed-length sliding sample windows, each backed by a block of aligned frame
 * slots. Pushing slides new samples into a window; popAlignedWindow with true takes a free slot,
 * copies the window into it and remembers it as the current frame, while with false it returns the
 * remembered frame without using a slot. Slots are used up by taking and come back through a
 * reset, so the tests configure first, then push, then take.
 */
#include "qel_common/fft/PluginWindowPool.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <numeric>

namespace
{
// Returns a copy, so a later push cannot change the result. The index must belong to the pool,
// because getWindow returns null for an unknown one and the result is dereferenced here.
std::vector<float> samplesOf(PluginWindowPool& pool, int window)
{
    return pool.getWindow(window)->samples;
}

// Window length 4, frame count 2: pushing 1, 2, 3 gives 0, 1, 2, 3; takes return the frame at
// offset 32, then at 0, then null; a reset makes frames available again.
TEST(PluginWindowPool, FramesComeFromTheHighestOffsetDown)
{
    PluginWindowPool pool;
    pool.configure(4, 2, 2, 1);
    // A window of 4 samples occupies a 32-sample slot, so the two slots of this window start at
    // offsets 0 and 32.
    EXPECT_EQ(pool.getPaddedLength(), 32);
    auto* window = pool.getWindow(0);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->frameBuffer, nullptr);
    EXPECT_TRUE(isAligned(window->frameBuffer.get()));

    const float pushed[3] = {1.0f, 2.0f, 3.0f};
    pool.pushSamples(0, pushed, 3);
    EXPECT_EQ(samplesOf(pool, 0), (std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f}));

    auto* first = pool.popAlignedWindow(0, true);
    EXPECT_EQ(first, window->frameBuffer.get() + 32);
    EXPECT_TRUE(isAligned(first));
    EXPECT_EQ(std::vector<float>(first, first + 4), (std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(pool.popAlignedWindow(0, false), first);

    // One more sample turns 0, 1, 2, 3 into 1, 2, 3, 4. The second take gets its own slot, so the
    // first frame keeps its contents.
    const float next = 4.0f;
    pool.pushSamples(0, &next, 1);
    auto* second = pool.popAlignedWindow(0, true);
    EXPECT_EQ(second, window->frameBuffer.get());
    EXPECT_EQ(std::vector<float>(second, second + 4), (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));
    EXPECT_EQ(std::vector<float>(first, first + 4), (std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f})); // still alive

    // Both slots are in use. The failed take also clears the current frame, so the following call
    // with false gives null instead of the second frame.
    EXPECT_EQ(pool.popAlignedWindow(0, true), nullptr);
    EXPECT_EQ(pool.popAlignedWindow(0, false), nullptr);

    pool.resetAll();
    EXPECT_EQ(samplesOf(pool, 0), (std::vector<float>(4, 0.0f)));
    EXPECT_EQ(pool.popAlignedWindow(0, false), nullptr);
    EXPECT_EQ(pool.popAlignedWindow(0, true), window->frameBuffer.get() + 32);
}

TEST(PluginWindowPool, PushingSlidesTheNewestSamplesIn)
{
    PluginWindowPool pool;
    pool.configure(5, 5, 1, 2);
    std::vector<float> ramp(12);
    std::iota(ramp.begin(), ramp.end(), 1.0f);

    pool.pushSamples(1, ramp.data(), 12); // more than the window: the last five
    EXPECT_EQ(samplesOf(pool, 1), (std::vector<float>{8.0f, 9.0f, 10.0f, 11.0f, 12.0f}));
    pool.pushSamples(1, ramp.data(), 5); // exactly the window
    EXPECT_EQ(samplesOf(pool, 1), (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f, 5.0f}));
    // Two new samples shift 1 to 5 left by two places and put 6 and 7 at the end.
    pool.pushSamples(1, ramp.data() + 5, 2);
    EXPECT_EQ(samplesOf(pool, 1), (std::vector<float>{3.0f, 4.0f, 5.0f, 6.0f, 7.0f}));
    pool.pushSamples(1, ramp.data(), 0); // nothing pushed
    EXPECT_EQ(samplesOf(pool, 1), (std::vector<float>{3.0f, 4.0f, 5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(samplesOf(pool, 0), (std::vector<float>(5, 0.0f))); // the other window is untouched

    pool.pushSamples(1, nullptr, 3); // no source zeroes the window
    EXPECT_EQ(samplesOf(pool, 1), (std::vector<float>(5, 0.0f)));

    // Unknown windows are ignored.
    pool.pushSamples(2, ramp.data(), 3);
    pool.pushSamples(-1, ramp.data(), 3);
    EXPECT_EQ(pool.popAlignedWindow(2, true), nullptr);
    EXPECT_EQ(pool.popAlignedWindow(-1, false), nullptr);
    EXPECT_EQ(pool.getWindow(2), nullptr);
}

// The window is the analysis's copy of the audio: a NaN or an infinity enters it as silence,
// whether the push shifts older samples along or replaces the whole window, and from doubles too.
TEST(PluginWindowPool, NonFiniteSamplesEnterAsSilence)
{
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    PluginWindowPool pool;
    pool.configure(4, 4, 1, 1);
    const float shifted[2] = {notANumber, 2.0f};
    pool.pushSamples(0, shifted, 2);
    EXPECT_EQ(samplesOf(pool, 0), (std::vector<float>{0.0f, 0.0f, 0.0f, 2.0f}));
    // Six samples go into a window of four, so both nines drop out and the remaining infinities
    // become 0.
    const float whole[6] = {9.0f, 9.0f, infinity, 1.0f, -infinity, 3.0f};
    pool.pushSamples(0, whole, 6);
    EXPECT_EQ(samplesOf(pool, 0), (std::vector<float>{0.0f, 1.0f, 0.0f, 3.0f}));
    // 1e300 is finite as a double, so a finiteness test made before the conversion to float would
    // miss it.
    const double doubles[4] = {std::numeric_limits<double>::quiet_NaN(), 1.0e300, -0.5, 0.25};
    pool.setWindowData(0, doubles, 4);
    EXPECT_EQ(samplesOf(pool, 0), (std::vector<float>{0.0f, 0.0f, -0.5f, 0.25f})) << "1e300 is infinite as a float";
}

TEST(PluginWindowPool, SetWindowDataConvertsDoubles)
{
    PluginWindowPool pool;
    pool.configure(3, 1, 1, 1);
    const double values[4] = {0.1, 0.2, 0.3, 0.4};
    pool.setWindowData(0, values, 4);
    EXPECT_EQ(samplesOf(pool, 0), (std::vector<float>{0.2f, 0.3f, 0.4f}));
    // A single value slides in like a push and does not replace the whole window: 0.2 leaves and
    // 0.1 follows 0.4.
    pool.setWindowData(0, values, 1);
    EXPECT_EQ(samplesOf(pool, 0), (std::vector<float>{0.3f, 0.4f, 0.1f}));
    pool.setWindowData(0, nullptr, 4);
    EXPECT_EQ(samplesOf(pool, 0), (std::vector<float>(3, 0.0f)));
    pool.setWindowData(5, values, 4); // unknown window: nothing
}

TEST(PluginWindowPool, ConfigureRebuildsOnlyOnChange)
{
    PluginWindowPool pool;
    pool.configure(100, 50, 3, 2);
    EXPECT_EQ(pool.getWindowLength(), 100);
    EXPECT_EQ(pool.getPaddedLength(), 128);
    EXPECT_EQ(pool.getHopSize(), 50);
    EXPECT_EQ(pool.getFrameCount(), 3);
    EXPECT_EQ(pool.getWindowCount(), 2);
    auto* buffer = pool.getWindow(1)->frameBuffer.get();
    // The free offsets are in ascending order and takes start with the highest, so the first frame
    // here would be at 256.
    EXPECT_EQ(pool.getWindow(1)->freeOffsets, (std::vector<std::int32_t>{0, 128, 256}));

    const float one = 1.0f;
    pool.pushSamples(1, &one, 1);
    pool.popAlignedWindow(1, true);

    pool.configure(100, 50, 3, 2); // unchanged: reset only, same storage
    EXPECT_EQ(pool.getWindow(1)->frameBuffer.get(), buffer);
    EXPECT_EQ(pool.getWindow(1)->samples.back(), 0.0f);
    EXPECT_EQ(pool.getWindow(1)->freeOffsets.size(), 3u);
    EXPECT_EQ(pool.popAlignedWindow(1, false), nullptr);

    // Each entry differs from the configuration before it in one argument: window length, hop
    // size, frame count, then window count.
    for (auto change : {std::array<int, 4>{101, 50, 3, 2}, std::array<int, 4>{101, 51, 3, 2},
                        std::array<int, 4>{101, 51, 4, 2}, std::array<int, 4>{101, 51, 4, 3}})
    {
        pool.configure(change[0], change[1], change[2], change[3]);
        EXPECT_EQ(pool.getWindowLength(), change[0]);
        EXPECT_EQ(pool.getHopSize(), change[1]);
        EXPECT_EQ(pool.getFrameCount(), change[2]);
        // A fatal check, because the loop below dereferences every window up to this count.
        ASSERT_EQ(pool.getWindowCount(), change[3]);
        for (int w = 0; w < change[3]; ++w)
        {
            EXPECT_EQ(pool.getWindow(w)->samples.size(), static_cast<std::size_t>(change[0]));
            EXPECT_EQ(pool.getWindow(w)->freeOffsets.size(), static_cast<std::size_t>(change[2]));
        }
    }

    pool.configure(-4, -1, -2, -3); // negative values count as 0: no windows
    EXPECT_EQ(pool.getWindowCount(), 0);
}

TEST(PluginWindowPool, PopFrameAndDestroyWindow)
{
    PluginWindowPool pool;
    pool.configure(8, 8, 2, 1);
    auto& window = *pool.getWindow(0);
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    pool.pushSamples(0, values, 8);

    // popFrame only takes the slot. It neither copies samples nor sets currentFrame; those steps
    // belong to popAlignedWindow.
    auto* frame = PluginWindowPool::popFrame(window);
    EXPECT_EQ(frame, window.frameBuffer.get() + 32);
    EXPECT_EQ(frame[0], 0.0f); // no copy
    EXPECT_EQ(window.currentFrame, nullptr);
    EXPECT_EQ(PluginWindowPool::popFrame(window), window.frameBuffer.get());
    EXPECT_EQ(PluginWindowPool::popFrame(window), nullptr);

    PluginWindowPool::destroyWindow(window);
    EXPECT_EQ(window.frameBuffer, nullptr);
    // With the storage gone, a reset must not lead to a frame being handed out: an offset added to
    // a null buffer would look like a valid pointer.
    PluginWindowPool::resetWindow(window);
    EXPECT_EQ(PluginWindowPool::popFrame(window), nullptr);
    EXPECT_EQ(pool.popAlignedWindow(0, true), nullptr);
}
} // namespace
