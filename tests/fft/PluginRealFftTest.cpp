/*
 * Tests how the float FFT record derives its transform size and three zeroed buffers from a kernel
 * length, and that a refused length empties it again.
 */
#include "qel_common/fft/PluginRealFft.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
TEST(PluginRealFft, PrepareSizesTheTransformForFourTimesTheKernel)
{
    struct Row
    {
        int size, fftSize;
    };
    // The transform is the first power of two at or above four times the size: 3 needs 12 and gets
    // 16, 9 needs 36 and gets 64, while 8 needs exactly 32.
    for (auto row :
         {Row{100, 512}, Row{1, 4}, Row{2, 8}, Row{3, 16}, Row{8, 32}, Row{9, 64}, Row{101, 512}, Row{4096, 16384}})
    {
        PluginRealFft fft;
        fft.prepare(row.size);
        EXPECT_EQ(fft.getSize(), row.size);
        EXPECT_EQ(fft.getFftSize(), row.fftSize) << row.size;
        ASSERT_NE(fft.getSetup(), nullptr) << row.size;
        EXPECT_EQ(fft.getSetup()->getSize(), row.fftSize);
        EXPECT_GE(fft.getBufferLength(), row.fftSize + 2);
        for (int b = 0; b < 3; ++b)
        {
            auto* buffer = fft.getBuffer(b);
            ASSERT_NE(buffer, nullptr);
            EXPECT_TRUE(isAligned(buffer));
            for (int i = 0; i < fft.getBufferLength(); ++i)
                ASSERT_EQ(buffer[i], 0.0f);
        }
        EXPECT_EQ(fft.getBuffer(3), nullptr);
        EXPECT_EQ(fft.getBuffer(-1), nullptr);
    }
}

TEST(PluginRealFft, UnusableSizesLeaveAnEmptyRecord)
{
    PluginRealFft fft;
    // Filled first, so that the refusals below have to clear a working record.
    fft.prepare(100);
    // A size of 1 << 28 needs a transform of 1 << 30; one more would need 1 << 31, which an int
    // cannot hold.
    for (int size : {0, -5, (1 << 28) + 1, std::numeric_limits<int>::max()})
    {
        fft.prepare(size);
        EXPECT_EQ(fft.getSize(), 0) << size;
        EXPECT_EQ(fft.getFftSize(), 0) << size;
        EXPECT_EQ(fft.getSetup(), nullptr) << size;
        EXPECT_EQ(fft.getBuffer(0), nullptr) << size;
    }
}
} // namespace
