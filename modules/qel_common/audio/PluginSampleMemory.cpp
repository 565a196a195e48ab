#include "qel_common/audio/PluginSampleMemory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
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

// ThreadSanitizer follows mmap and munmap but not mremap: the range a block moved out of keeps
// the records of the writes made there, and whatever is mapped there next (an X server's shared
// image) seems to race with them. Its builds copy a growing block instead of moving its pages.
#if defined(__SANITIZE_THREAD__)
constexpr bool movePagesWithMremap = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool movePagesWithMremap = false;
#else
constexpr bool movePagesWithMremap = true;
#endif
#else
constexpr bool movePagesWithMremap = true;
#endif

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
        void* grown = movePagesWithMremap ? mremap(start, mapped, bytes, 0) : MAP_FAILED;
        if (grown == MAP_FAILED && !movePagesWithMremap)
        {
            grown = mapFresh(bytes, PROT_READ | PROT_WRITE);
            if (grown == nullptr)
                return false;
            std::memcpy(grown, start, mapped);
            munmap(start, mapped);
        }
        else if (grown == MAP_FAILED)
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

//==============================================================================
PluginSamplePrefault::~PluginSamplePrefault()
{
    stop();
}

int PluginSamplePrefault::helpersFor(std::size_t bytes)
{
    // One helper clears a gigabyte in a fraction of a second to a second, about as fast as one
    // thread decodes MP3 into it and a few times slower than 16-bit PCM is converted: up to three
    // beside the decoding thread, leaving cores to the rest of the machine.
    if (bytes < 4 * pieceFrames * sizeof(float))
        return 0;
    const auto cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores / 2 - 1, 1, 3);
}

void PluginSamplePrefault::start(const std::vector<float*>& channels, std::size_t frameCount, std::size_t done,
                                 std::size_t framesAhead, int helpers)
{
    stop();
    if (helpers <= 0 || channels.empty() || frameCount <= pieceFrames)
        return;
    blocks = channels;
    frames = frameCount;
    ahead = framesAhead;
    written = done;
    // Pieces the writer has passed are faulted in already.
    nextPiece.store(done / pieceFrames * blocks.size(), std::memory_order_relaxed);
    stopping.store(false, std::memory_order_relaxed);
    for (int i = 0; i < helpers; ++i)
    {
        try
        {
            threads.emplace_back([this] { run(); });
        }
        catch (const std::system_error&)
        {
            break; // the helpers that started do the work, or the writer faults its pages itself
        }
    }
}

void PluginSamplePrefault::advance(std::size_t done)
{
    if (threads.empty())
        return;
    {
        std::lock_guard lock(mutex);
        written = done;
    }
    moved.notify_all();
}

void PluginSamplePrefault::stop()
{
    if (threads.empty())
        return;
    {
        std::lock_guard lock(mutex);
        stopping.store(true, std::memory_order_relaxed);
    }
    moved.notify_all();
    for (auto& thread : threads)
        thread.join();
    threads.clear();
    blocks.clear();
}

void PluginSamplePrefault::run()
{
    const std::size_t channels = blocks.size();
    const std::size_t end = wholePages(frames * sizeof(float));
    while (!stopping.load(std::memory_order_relaxed))
    {
        const std::size_t piece = nextPiece.fetch_add(1, std::memory_order_relaxed);
        const std::size_t first = piece / channels * pieceFrames;
        if (first >= frames)
            return;
        {
            // Not further ahead of the writer than allowed.
            std::unique_lock lock(mutex);
            moved.wait(lock, [&] { return stopping.load(std::memory_order_relaxed) || first < written + ahead; });
            if (stopping.load(std::memory_order_relaxed))
                return;
        }
        const std::size_t from = first * sizeof(float);
        const std::size_t to = std::min(end, from + pieceFrames * sizeof(float));
        char* block = reinterpret_cast<char*>(blocks[piece % channels]);
        if (madvise(block + from, to - from, MADV_POPULATE_WRITE) != 0 && (errno == EINVAL || errno == ENOSYS))
            return; // a system without the request: the writer faults its own pages
    }
}
