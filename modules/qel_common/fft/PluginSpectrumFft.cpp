#include "qel_common/fft/PluginSpectrumFft.h"

#include "qel_common/fft/PluginFrequencyScale.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
bool fillWindow(double* table, int size, int windowType, double beta) noexcept
{
    using Windowing = juce::dsp::WindowingFunction<double>;
    const auto length = static_cast<std::size_t>(size);
    switch (windowType)
    {
        case PluginSpectrumFft::windowHann:
            Windowing::fillWindowingTables(table, length, Windowing::hann, true);
            return true;
        case PluginSpectrumFft::windowHamming:
            Windowing::fillWindowingTables(table, length, Windowing::hamming, true);
            return true;
        case PluginSpectrumFft::windowBlackman:
            Windowing::fillWindowingTables(table, length, Windowing::blackman, true);
            return true;
        case PluginSpectrumFft::windowKaiser:
            Windowing::fillWindowingTables(table, length, Windowing::kaiser, false, beta);
            return true;
        default:
            return false;
    }
}
} // namespace

void PluginSpectrumFft::clear() noexcept
{
    windowTable.reset();
    inputBuffer.reset();
    outputBuffer.reset();
    setup.reset();
    size = paddedSize = binCount = 0;
    windowSum = 0.0;
}

void PluginSpectrumFft::prepare(int newSize, int windowType, double newWindowParameter)
{
    clear();
    windowParameter = newWindowParameter;
    if (!PluginFftSetup<double>::isSupportedSize(newSize))
        return;

    size = newSize;
    paddedSize = (newSize + 31) & ~31;
    binCount = newSize / 2 + 1;
    windowSum = newSize;
    setup = PluginFftSetup<double>::create(newSize);

    const auto length = static_cast<std::size_t>(getBufferLength());
    inputBuffer = allocateAlignedArray<double>(length);
    outputBuffer = allocateAlignedArray<double>(length);
    setWindow(windowType);
}

void PluginSpectrumFft::setWindow(int windowType)
{
    if (windowTable != nullptr || size == 0 || windowType == windowNone)
        return;

    auto table = allocateAlignedArray<double>(static_cast<std::size_t>(size));
    if (table == nullptr || !fillWindow(table.get(), size, windowType, windowParameter))
        return;

    double sum = 0.0; // in index order
    for (int i = 0; i < size; ++i)
        sum += table.get()[i];
    windowTable = std::move(table);
    windowSum = sum;
}

void PluginSpectrumFft::reorder(const double* unordered, double* ordered) const noexcept
{
    if (setup != nullptr)
        setup->reorder(unordered, ordered);
}

void PluginSpectrumFft::getMagnitudes(const double* spectrum, float* out, bool normalise) const noexcept
{
    if (binCount == 0)
        return;

    double edgeScale = 1.0, binScale = 1.0;
    if (normalise && windowSum > 1e-9)
    {
        edgeScale = 1.0 / windowSum;
        binScale = 2.0 / windowSum;
    }

    const auto nyquistBin = size / 2;
    out[0] = static_cast<float>(std::abs(spectrum[0]) * edgeScale);
    for (int k = 1; k < nyquistBin; ++k)
    {
        const auto re = spectrum[2 * k], im = spectrum[2 * k + 1];
        out[k] = static_cast<float>(std::sqrt(re * re + im * im) * binScale);
    }
    out[nyquistBin] = static_cast<float>(std::abs(spectrum[1]) * edgeScale);
}

float PluginSpectrumFft::analyse(float* buffer) const noexcept
{
    if (buffer == nullptr || setup == nullptr || inputBuffer == nullptr)
        return 0.0f;

    auto* input = inputBuffer.get();
    std::copy(buffer, buffer + size, input);
    if (const auto* table = windowTable.get())
        for (int i = 0; i < size; ++i)
            input[i] *= table[i];
    setup->transformOrdered(input, input, PluginFftDirection::forward);
    getMagnitudes(input, buffer, true);
    return buffer[size / 2];
}

void PluginSpectrumFft::addBins(float* destination, const float* source) const noexcept
{
    for (int k = 0; k < binCount; ++k)
        destination[k] += source[k];
}

void PluginSpectrumFft::subtractBins(float* destination, const float* source) const noexcept
{
    constexpr float oneDecibelDown = 0.8912509f;
    for (int k = 0; k < binCount; ++k)
    {
        auto value = destination[k] - source[k];
        if (value < 1e-6f)
            value = std::max(0.0f, value * oneDecibelDown);
        destination[k] = value;
    }
}

float PluginSpectrumFft::binFromFrequency(float sampleRate, float frequency) const noexcept
{
    return ::binFromFrequency(size, binCount, sampleRate, frequency);
}

float PluginSpectrumFft::frequencyFromBin(float sampleRate, float bin) const noexcept
{
    return ::frequencyFromBin(size, sampleRate, bin);
}
