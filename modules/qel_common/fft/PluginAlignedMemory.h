#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

// 64-byte aligned memory for every buffer that the FFT or the audio thread works on: SIMD
// loads and FFTW's aligned plans want it, and a cache line never straddles two buffers.
//
// alignedMalloc allocates size + 72 bytes, returns the block's start plus 72 rounded down to a
// multiple of 64 (9 to 72 bytes past the start) and keeps the block's own address in the 8 bytes
// just below the result. Null when the allocation fails or the size overflows.
// alignedFree frees such a block; null is allowed. [any thread, but allocating: never audio]
void* alignedMalloc(std::size_t sizeInBytes) noexcept;
void alignedFree(void* pointer) noexcept;

constexpr std::size_t pluginAlignment = 64;

inline bool isAligned(const void* pointer) noexcept
{
    return (reinterpret_cast<std::uintptr_t>(pointer) & (pluginAlignment - 1)) == 0;
}

struct PluginAlignedDeleter
{
    void operator()(void* pointer) const noexcept { alignedFree(pointer); }
};

// An owned aligned array of trivially copyable values.
template <typename Value>
using PluginAlignedArray = std::unique_ptr<Value[], PluginAlignedDeleter>;

// Allocates count zeroed values; null when the allocation fails or count x sizeof(Value)
// overflows.
template <typename Value>
PluginAlignedArray<Value> allocateAlignedArray(std::size_t count) noexcept
{
    static_assert(std::is_trivially_copyable_v<Value>);
    if (count > static_cast<std::size_t>(-1) / 2 / sizeof(Value))
        return {};
    auto* memory = static_cast<Value*>(alignedMalloc(count * sizeof(Value)));
    if (memory != nullptr)
        std::fill_n(memory, count, Value{});
    return PluginAlignedArray<Value>(memory);
}
