#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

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

// Faults the pages of a sample buffer in on helper threads, ahead of the thread that writes the
// samples into them.
//
// Memory that a process has not touched yet costs its first write a page fault in which the
// system clears the page; on a virtual machine whose host takes freed memory back, that first
// touch costs about as much as decoding the audio that fills it (a second of system time for a
// gigabyte of samples). Done by the decoding thread, the clearing adds to the decoding; done by
// helpers, it runs beside it, and the writer finds its pages there. The helpers ask the system to
// fault the pages in (MADV_POPULATE_WRITE), which writes no byte of them: whatever the writer has
// written stays, and what it has not reads as zero as before. Where the system lacks the request
// the helpers stop and the writer faults its pages in itself.
//
// The helpers work in 2 MB pieces of each channel in the order the writer fills them, never more
// than `ahead` frames past what the writer has written (the frames it was told): the pages they
// fault in are memory taken, so a buffer that may end long before its capacity is faulted in only
// a little ahead of its audio. The blocks must stay mapped where they are while helpers run: stop
// them before a block is resized, moved or freed. [the writing thread]
class PluginSamplePrefault
{
public:
    PluginSamplePrefault() = default;
    // Stops the helpers.
    ~PluginSamplePrefault();
    PluginSamplePrefault(const PluginSamplePrefault&) = delete;
    PluginSamplePrefault& operator=(const PluginSamplePrefault&) = delete;

    // Starts up to `helpers` threads (none when a thread cannot be made, or the buffer is smaller
    // than a piece) over the first `frames` samples of each block in `channels`, of which the
    // first `written` are written already. Stops earlier helpers first.
    void start(const std::vector<float*>& channels, std::size_t frames, std::size_t written, std::size_t ahead,
               int helpers);
    // The writer has written the first `written` frames of every block.
    void advance(std::size_t written);
    // Returns once no helper touches the blocks any more.
    void stop();

    // Helpers for a buffer of this many bytes (none for a few megabytes): enough to clear pages as
    // fast as a decoder writes them, on machines with the cores for it.
    static int helpersFor(std::size_t bytes);

    // Frames in one piece of a block (2 MB of floats).
    static constexpr std::size_t pieceFrames = std::size_t{1} << 19;

private:
    void run();

    std::vector<float*> blocks;
    std::size_t frames = 0;
    std::size_t ahead = 0;
    std::atomic<std::size_t> nextPiece{0}; // pieces handed out, channels of a piece in turn
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable moved;
    std::size_t written = 0; // under mutex
    std::vector<std::thread> threads;
};
