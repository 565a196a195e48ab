/*
 * Checks the aligned allocation under the FFT buffers: 64-byte alignment, the place where the raw
 * block's address is kept, null for sizes that overflow, and typed arrays that start at zero.
 */
#include "qel_common/fft/PluginAlignedMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
// The block's own address sits just below the result, 9 to 72 bytes before it.
TEST(PluginAlignedMemory, AlignsTo64AndKeepsTheBlockBelow)
{
    // Size 0 must also give a real pointer that can be freed.
    for (std::size_t size :
         {std::size_t(0), std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(1000), std::size_t(1) << 20})
    {
        auto* pointer = static_cast<unsigned char*>(alignedMalloc(size));
        ASSERT_NE(pointer, nullptr) << size;
        EXPECT_TRUE(isAligned(pointer)) << size;
        void* block = nullptr;
        std::memcpy(&block, pointer - sizeof(void*), sizeof(void*));
        const auto distance = pointer - static_cast<unsigned char*>(block);
        EXPECT_GE(distance, 9) << size;
        EXPECT_LE(distance, 72) << size;
        std::memset(pointer, 0xa5, size); // the whole size is usable
        alignedFree(pointer);
    }
    alignedFree(nullptr);
}

TEST(PluginAlignedMemory, OverflowingSizesGiveNull)
{
    EXPECT_EQ(alignedMalloc(std::numeric_limits<std::size_t>::max()), nullptr);
    // A result may lie up to 72 bytes into its block, and max - 70 plus 72 wraps round to 1.
    EXPECT_EQ(alignedMalloc(std::numeric_limits<std::size_t>::max() - 70), nullptr);
    // Here the element count overflows by itself: max / 4 doubles of 8 bytes need nearly twice the
    // range of size_t.
    EXPECT_EQ(allocateAlignedArray<double>(std::numeric_limits<std::size_t>::max() / 4), nullptr);
}

TEST(PluginAlignedMemory, ArraysAreZeroed)
{
    auto values = allocateAlignedArray<double>(333);
    ASSERT_NE(values, nullptr);
    EXPECT_TRUE(isAligned(values.get()));
    for (std::size_t i = 0; i < 333; ++i)
        ASSERT_EQ(values[i], 0.0) << i;
}
} // namespace
