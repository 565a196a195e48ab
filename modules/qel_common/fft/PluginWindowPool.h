#pragma once

#include "qel_common/fft/PluginAlignedMemory.h"

#include <cstdint>
#include <vector>

// Sliding windows of the newest samples, one per channel, that hand out 64-byte aligned copies
// ("frames") for analysis. Each window owns one frame buffer of frame count x padded length floats
// and gives its frames out from the highest offset down until the next reset, so up to frame
// count copies stay alive at once without any allocation.
//
// Threads: configure and setWindowData allocate ([preparing thread] / the engine's thread);
// pushSamples, popAlignedWindow, popFrame and the resets allocate nothing and may run on the
// audio thread. The pool takes no lock.
class PluginWindowPool
{
public:
    struct Window
    {
        std::int32_t windowLength = 0;
        std::int32_t paddedLength = 0;
        std::int32_t hopSize = 0;
        std::int32_t frameCount = 0;
        PluginAlignedArray<float> frameBuffer; // frame count x padded length; null when allocation failed
        std::vector<float> samples;            // window length values, the newest last
        std::vector<std::int32_t> freeOffsets; // offsets in floats into the frame buffer
        float* currentFrame = nullptr;
    };

    PluginWindowPool() = default;
    ~PluginWindowPool();
    PluginWindowPool(const PluginWindowPool&) = delete;
    PluginWindowPool& operator=(const PluginWindowPool&) = delete;

    // [preparing thread] When any value differs from the stored configuration (windowCount
    // compared with the windows held), stores the configuration (the window length padded to a
    // multiple of 32; hopSize is only kept and compared) and rebuilds windowCount windows;
    // otherwise resets every window. Negative values count as 0.
    void configure(int windowLength, int hopSize, int frameCount, int windowCount);

    // [engine thread] Converts count double samples into the scratch area and pushes them;
    // null samples zero the window. Allocates when count grows.
    void setWindowData(int window, const double* samples, int count);

    // [audio thread] Slides the count newest samples into the window (fewer than the window
    // length shift the older ones towards the start; more keep the last window-length values);
    // a NaN or an infinity enters as 0 (PluginFiniteSamples.h). A null source zeroes the window.
    // An unknown window or a count below 1 changes nothing.
    void pushSamples(int window, const float* source, int count) noexcept;

    // [audio thread] With take: copies the window's samples into the next free frame, makes it the
    // current frame and returns it; null (and no current frame) when none is free or the frame
    // buffer is missing. Without take: the current frame. Null for an unknown window.
    float* popAlignedWindow(int window, bool take) noexcept;

    // [any thread, under the owner's lock] Gives a frame that popAlignedWindow or popFrame handed
    // out back to the window's free list. A pointer that is not a frame start of that window, or
    // a list that is already full, is ignored (a frame is never listed twice by a stray release).
    void releaseWindow(int window, float* frame) noexcept;

    // [audio thread] Removes the next free frame and returns it without copying; null when none
    // remains or there is no frame buffer.
    static float* popFrame(Window& window) noexcept;

    // [audio thread] No current frame, samples zeroed, every frame free again.
    static void resetWindow(Window& window) noexcept;
    void resetAll() noexcept;

    // [preparing thread] Frees the window's frame buffer and vectors.
    static void destroyWindow(Window& window) noexcept;

    // A window length rounded up to a multiple of 32 floats (0 for negative lengths), as configure
    // stores it.
    static std::int32_t paddedLengthOf(int windowLength) noexcept;

    int getWindowLength() const noexcept { return windowLength; }
    int getPaddedLength() const noexcept { return paddedLength; }
    int getHopSize() const noexcept { return hopSize; }
    int getFrameCount() const noexcept { return frameCount; }
    // Frames currently free in a window; 0 for an unknown index.
    int getFreeFrameCount(int window) const noexcept;
    int getWindowCount() const noexcept { return static_cast<int>(windows.size()); }
    // Null for an unknown index.
    Window* getWindow(int window) noexcept;
    const Window* getWindow(int window) const noexcept;

private:
    std::int32_t windowLength = 0;
    std::int32_t paddedLength = 0;
    std::int32_t hopSize = 0;
    std::int32_t frameCount = 0;
    std::vector<Window> windows;
    std::vector<float> scratch;
};
