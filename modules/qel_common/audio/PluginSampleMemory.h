#pragma once

#include <cstddef>
#include <cstdint>

// Memory for one channel of a loaded file's samples, mapped from the system by itself rather than
// taken from the heap, so that it can grow without a copy.
//
// A buffer that doubles as a decoder delivers audio would otherwise copy every sample it holds at
// each doubling, and write every page twice (once zeroed, once copied into). Here a block grows
// where it lies when the address space after it is free, and is otherwise moved by remapping its
// pages (mremap), which copies nothing. Blocks of 2 MB and more start on a 2 MB boundary and ask
// for transparent huge pages (the system grants them on request only, by default), and a move
// keeps the boundary, so that the huge pages move whole: a long file's samples then take a page
// fault every 2 MB instead of every 4 kB.
//
// Memory a block gains reads as zero, and pages the samples never reach are never written, so
// they take no memory. [any thread but the audio thread; one thread at a time per block]
class PluginSampleMemory
{
public:
    PluginSampleMemory() = default;
    ~PluginSampleMemory();
    PluginSampleMemory(PluginSampleMemory&& other) noexcept;
    PluginSampleMemory& operator=(PluginSampleMemory&& other) noexcept;
    PluginSampleMemory(const PluginSampleMemory&) = delete;
    PluginSampleMemory& operator=(const PluginSampleMemory&) = delete;

    // Makes the block hold `floats` samples, keeping the first min(old, new) of them; what it
    // gains reads as zero. False when the system gives no memory (the block is then unchanged).
    [[nodiscard]] bool resize(std::size_t floats);
    float* data() const noexcept { return start; }

    // The bytes every block of this process has mapped, touched or not (what the heap's count is
    // for an allocation).
    static std::int64_t mappedBytes() noexcept;

private:
    void release() noexcept;

    float* start = nullptr;
    std::size_t size = 0;   // floats held
    std::size_t mapped = 0; // bytes, whole pages; zero past `size`
};
