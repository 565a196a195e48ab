#include "qel_common/fft/PluginWindowPool.h"

#include "qel_common/dsp/PluginFiniteSamples.h"

#include <algorithm>

PluginWindowPool::~PluginWindowPool()
{
    for (auto& window : windows)
        destroyWindow(window);
}

PluginWindowPool::Window* PluginWindowPool::getWindow(int window) noexcept
{
    if (window < 0 || window >= getWindowCount())
        return nullptr;
    return &windows[static_cast<std::size_t>(window)];
}

const PluginWindowPool::Window* PluginWindowPool::getWindow(int window) const noexcept
{
    return const_cast<PluginWindowPool*>(this)->getWindow(window);
}

std::int32_t PluginWindowPool::paddedLengthOf(int length) noexcept
{
    // 64-bit arithmetic: a length near INT_MAX must not wrap when padded.
    return static_cast<std::int32_t>(
        std::min<std::int64_t>((std::int64_t(std::max(length, 0)) + 31) & ~std::int64_t(31), std::int64_t(0x7fffffe0)));
}

void PluginWindowPool::configure(int newWindowLength, int newHopSize, int newFrameCount, int windowCount)
{
    newWindowLength = std::max(newWindowLength, 0);
    newHopSize = std::max(newHopSize, 0);
    newFrameCount = std::max(newFrameCount, 0);
    windowCount = std::max(windowCount, 0);

    if (newWindowLength == windowLength && newHopSize == hopSize && newFrameCount == frameCount
        && windowCount == getWindowCount())
    {
        resetAll();
        return;
    }

    windowLength = newWindowLength;
    paddedLength = paddedLengthOf(newWindowLength);
    hopSize = newHopSize;
    frameCount = newFrameCount;

    for (auto& window : windows)
        destroyWindow(window);
    windows.clear();
    windows.resize(static_cast<std::size_t>(windowCount));

    for (auto& window : windows)
    {
        window.windowLength = windowLength;
        window.paddedLength = paddedLength;
        window.hopSize = hopSize;
        window.frameCount = frameCount;
        // Frame offsets are int32: a buffer they cannot address is not allocated.
        const auto bufferLength = std::int64_t(frameCount) * std::int64_t(paddedLength);
        if (bufferLength <= std::int64_t(0x7fffffff))
            window.frameBuffer = allocateAlignedArray<float>(static_cast<std::size_t>(bufferLength));
        window.samples.assign(static_cast<std::size_t>(windowLength), 0.0f);
        window.freeOffsets.reserve(static_cast<std::size_t>(frameCount));
        resetWindow(window);
    }
}

void PluginWindowPool::setWindowData(int window, const double* samples, int count)
{
    if (samples == nullptr)
    {
        pushSamples(window, nullptr, 0);
        return;
    }
    if (getWindow(window) == nullptr || count < 1)
        return;

    scratch.resize(static_cast<std::size_t>(count));
    std::transform(samples, samples + count, scratch.begin(), [](double value) { return static_cast<float>(value); });
    pushSamples(window, scratch.data(), count);
}

void PluginWindowPool::pushSamples(int window, const float* source, int count) noexcept
{
    auto* target = getWindow(window);
    if (target == nullptr)
        return;

    auto& samples = target->samples;
    if (source == nullptr)
    {
        std::fill(samples.begin(), samples.end(), 0.0f);
        return;
    }
    if (count < 1 || samples.empty())
        return;

    // The window is the analysis's own copy: non-finite samples enter it as silence.
    const auto length = samples.size();
    const auto pushed = static_cast<std::size_t>(count);
    if (pushed < length)
    {
        std::copy(samples.begin() + static_cast<std::ptrdiff_t>(pushed), samples.end(), samples.begin());
        copyFiniteSamples(source, samples.data() + (length - pushed), pushed);
    }
    else
    {
        copyFiniteSamples(source + (pushed - length), samples.data(), length);
    }
}

float* PluginWindowPool::popAlignedWindow(int window, bool take) noexcept
{
    auto* target = getWindow(window);
    if (target == nullptr)
        return nullptr;
    if (!take)
        return target->currentFrame;

    target->currentFrame = popFrame(*target);
    if (target->currentFrame != nullptr)
        std::copy(target->samples.begin(), target->samples.end(), target->currentFrame);
    return target->currentFrame;
}

void PluginWindowPool::releaseWindow(int window, float* frame) noexcept
{
    auto* target = getWindow(window);
    if (target == nullptr || frame == nullptr || target->frameBuffer == nullptr || target->paddedLength <= 0)
        return;
    const auto offset = frame - target->frameBuffer.get();
    if (offset < 0 || offset >= std::ptrdiff_t(target->frameCount) * target->paddedLength
        || offset % target->paddedLength != 0)
        return;
    // A full list means every frame is already back; pushing stays within the reserved capacity.
    if (target->freeOffsets.size() >= static_cast<std::size_t>(target->frameCount)
        || target->freeOffsets.size() >= target->freeOffsets.capacity())
        return;
    if (target->currentFrame == frame)
        target->currentFrame = nullptr;
    target->freeOffsets.push_back(static_cast<std::int32_t>(offset));
}

int PluginWindowPool::getFreeFrameCount(int window) const noexcept
{
    if (window < 0 || window >= getWindowCount())
        return 0;
    return static_cast<int>(windows[static_cast<std::size_t>(window)].freeOffsets.size());
}

float* PluginWindowPool::popFrame(Window& window) noexcept
{
    if (window.freeOffsets.empty() || window.frameBuffer == nullptr)
        return nullptr;
    const auto offset = window.freeOffsets.back();
    window.freeOffsets.pop_back();
    return window.frameBuffer.get() + offset;
}

void PluginWindowPool::resetWindow(Window& window) noexcept
{
    window.currentFrame = nullptr;
    std::fill(window.samples.begin(), window.samples.end(), 0.0f);
    // The capacity was reserved when the window was built: no allocation here.
    window.freeOffsets.clear();
    for (std::int32_t frame = 0; frame < window.frameCount && window.freeOffsets.size() < window.freeOffsets.capacity();
         ++frame)
        window.freeOffsets.push_back(frame * window.paddedLength);
}

void PluginWindowPool::resetAll() noexcept
{
    for (auto& window : windows)
        resetWindow(window);
}

void PluginWindowPool::destroyWindow(Window& window) noexcept
{
    window.currentFrame = nullptr;
    window.frameBuffer.reset();
    window.samples = {};
    window.freeOffsets = {};
}
