#include "qel_common/audio/PluginSampleMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace
{
constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;

std::atomic<std::int64_t> mappedTotal{0};

std::size_t wholePages(std::size_t bytes)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// `bytes` of fresh address space (zero pages), on a huge-page boundary when it holds one; null
// when the system gives none. PROT_NONE only reserves the range for a block to move into.
void* mapFresh(std::size_t bytes, int protection)
{
    const std::size_t span = bytes >= hugePage ? bytes + hugePage : bytes;
    void* mapped = mmap(nullptr, span, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    if (span == bytes)
        return mapped;
    // The slack on either side of the aligned range goes back.
    const auto base = reinterpret_cast<std::uintptr_t>(mapped);
    const auto aligned = (base + hugePage - 1) & ~(hugePage - 1);
    if (aligned > base)
        munmap(mapped, aligned - base);
    const auto end = aligned + bytes;
    if (base + span > end)
        munmap(reinterpret_cast<void*>(end), base + span - end);
    return reinterpret_cast<void*>(aligned);
}

// A hint: its failure changes nothing.
void askForHugePages(void* block, std::size_t bytes)
{
    if (bytes >= hugePage)
        madvise(block, bytes, MADV_HUGEPAGE);
}
} // namespace

PluginSampleMemory::~PluginSampleMemory()
{
    release();
}

PluginSampleMemory::PluginSampleMemory(PluginSampleMemory&& other) noexcept
    : start(std::exchange(other.start, nullptr)), size(std::exchange(other.size, 0)),
      mapped(std::exchange(other.mapped, 0))
{}

PluginSampleMemory& PluginSampleMemory::operator=(PluginSampleMemory&& other) noexcept
{
    if (this != &other)
    {
        release();
        start = std::exchange(other.start, nullptr);
        size = std::exchange(other.size, 0);
        mapped = std::exchange(other.mapped, 0);
    }
    return *this;
}

std::int64_t PluginSampleMemory::mappedBytes() noexcept
{
    return mappedTotal.load(std::memory_order_relaxed);
}

void PluginSampleMemory::release() noexcept
{
    if (start != nullptr)
    {
        munmap(start, mapped);
        mappedTotal.fetch_sub(static_cast<std::int64_t>(mapped), std::memory_order_relaxed);
    }
    start = nullptr;
    size = 0;
    mapped = 0;
}

bool PluginSampleMemory::resize(std::size_t floats)
{
    if (floats == 0)
    {
        release();
        return true;
    }
    if (floats > SIZE_MAX / sizeof(float))
        return false;
    const std::size_t bytes = wholePages(floats * sizeof(float));
    if (start == nullptr)
    {
        void* fresh = mapFresh(bytes, PROT_READ | PROT_WRITE);
        if (fresh == nullptr)
            return false;
        start = static_cast<float*>(fresh);
        mapped = bytes;
        mappedTotal.fetch_add(static_cast<std::int64_t>(bytes), std::memory_order_relaxed);
        askForHugePages(start, mapped);
    }
    else if (bytes > mapped)
    {
        // Where it lies when the addresses after it are free, else moved whole (its pages
        // remapped, none copied) into a range that starts on a huge-page boundary, so that huge
        // pages move unsplit.
        void* grown = mremap(start, mapped, bytes, 0);
        if (grown == MAP_FAILED)
        {
            void* target = mapFresh(bytes, PROT_NONE);
            if (target == nullptr)
                return false;
            grown = mremap(start, mapped, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, target);
            if (grown == MAP_FAILED)
            {
                munmap(target, bytes);
                return false;
            }
        }
        mappedTotal.fetch_add(static_cast<std::int64_t>(bytes - mapped), std::memory_order_relaxed);
        start = static_cast<float*>(grown);
        mapped = bytes;
        askForHugePages(start, mapped);
    }
    else if (floats < size)
    {
        // Pages past the samples go back; what stays past them is cleared, so that a later growth
        // reads as zero there too.
        if (bytes < mapped)
        {
            munmap(reinterpret_cast<char*>(start) + bytes, mapped - bytes);
            mappedTotal.fetch_sub(static_cast<std::int64_t>(mapped - bytes), std::memory_order_relaxed);
            mapped = bytes;
        }
        const std::size_t written = std::min(size, mapped / sizeof(float));
        std::memset(start + floats, 0, (written - floats) * sizeof(float));
    }
    size = floats;
    return true;
}
