#include "qel_common/fft/PluginAlignedMemory.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr std::size_t alignedOverhead = pluginAlignment + sizeof(void*);
}

void* alignedMalloc(std::size_t sizeInBytes) noexcept
{
    if (sizeInBytes > static_cast<std::size_t>(-1) - alignedOverhead)
        return nullptr;

    auto* block = static_cast<unsigned char*>(std::malloc(sizeInBytes + alignedOverhead));
    if (block == nullptr)
        return nullptr;

    const auto start = reinterpret_cast<std::uintptr_t>(block);
    auto* result = reinterpret_cast<unsigned char*>((start + alignedOverhead)
                                                    & ~static_cast<std::uintptr_t>(pluginAlignment - 1));
    std::memcpy(result - sizeof(void*), &block, sizeof(void*));
    return result;
}

void alignedFree(void* pointer) noexcept
{
    if (pointer == nullptr)
        return;

    void* block = nullptr;
    std::memcpy(&block, static_cast<unsigned char*>(pointer) - sizeof(void*), sizeof(void*));
    std::free(block);
}
