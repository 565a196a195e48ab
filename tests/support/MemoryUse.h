#pragma once

// What a test process holds in memory, measured the way the system counts it: the heap's bytes in
// use (glibc's count over every arena and its mmapped blocks: what allocations hold, touched or
// not) and the resident set with its peak (the pages actually written).

#include "qel_common/audio/PluginSampleMemory.h"

#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace testsupport
{
// Under a sanitizer the allocator is the sanitizer's own (glibc's counts stay near 0) and the
// resident set carries its shadow memory, several times what the program holds: neither measure
// says what the product takes, so checks of them hold in uninstrumented builds only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool memoryIsMeasured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool memoryIsMeasured = false;
#else
inline constexpr bool memoryIsMeasured = true;
#endif
#else
inline constexpr bool memoryIsMeasured = true;
#endif

// Bytes of every live allocation of this process (a calloc'd block counts whole, written or not),
// the blocks that hold audio files' samples (mapped by themselves, beside the heap) included.
inline std::int64_t heapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks) + static_cast<std::int64_t>(info.hblkhd)
           + PluginSampleMemory::mappedBytes();
}

// The resident set's peak, from the moment of construction: the kernel's high-water mark is reset
// then (Linux 4.0 and later), and peakGrowth() says how far above the resident set of that moment
// it climbed.
class ResidentPeak
{
public:
    ResidentPeak()
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.close();
        resetWorked = static_cast<bool>(clear);
        start = statusKilobytes("VmRSS:");
    }

    // False when the high-water mark could not be reset (the growth is then from an older peak).
    bool active() const { return resetWorked && start > 0; }
    // Bytes the resident set's peak rose above the resident set at construction.
    std::int64_t peakGrowth() const { return (statusKilobytes("VmHWM:") - start) * 1024; }

    static std::int64_t statusKilobytes(const std::string& field)
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field, 0) == 0)
                return std::stoll(line.substr(field.size()));
        return -1;
    }

private:
    bool resetWorked = false;
    std::int64_t start = 0;
};
} // namespace testsupport
