#include "qel_common/fft/PluginRealFft.h"

PluginRealFft::~PluginRealFft()
{
    clear();
}

void PluginRealFft::clear() noexcept
{
    for (auto& buffer : buffers)
        buffer.reset();
    setup.reset();
    size = 0;
    fftSize = 0;
}

void PluginRealFft::prepare(int newSize)
{
    clear();
    if (newSize < 1)
        return;

    // Smallest power of two not below 4 x size, in 64 bits so that a large size cannot overflow.
    const auto wanted = 4 * static_cast<std::int64_t>(newSize);
    std::int64_t points = 1;
    while (points < wanted)
        points *= 2;
    if (points > (std::int64_t(1) << 30))
        return;

    size = newSize;
    fftSize = static_cast<std::int32_t>(points);
    setup = PluginFftSetup<float>::create(fftSize);
    for (auto& buffer : buffers)
        buffer = allocateAlignedArray<float>(static_cast<std::size_t>(getBufferLength()));
}

float* PluginRealFft::getBuffer(int index) const noexcept
{
    return index >= 0 && index < 3 ? buffers[index].get() : nullptr;
}
