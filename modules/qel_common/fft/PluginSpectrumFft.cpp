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
        case FftWindowTypes::hann: Windowing::fillWindowingTables(table, length, Windowing::hann, true); return true;
        case FftWindowTypes::hamming:
            Windowing::fillWindowingTables(table, length, Windowing::hamming, true);
            return true;
        case FftWindowTypes::blackman:
            Windowing::fillWindowingTables(table, length, Windowing::blackman, true);
            return true;
        case FftWindowTypes::kaiser:
            Windowing::fillWindowingTables(table, length, Windowing::kaiser, false, beta);
            return true;
        default: return false;
    }
}

// The per-bin and per-sample loops of every analysed hop, built for the widest vector unit the
// machine has (chosen once when the program loads). Every version does the same correctly
// rounded operations in the same order (no contraction into fused multiply-adds, see the build
// flags), so the results are bit for bit the same on every machine.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)                  \
    && !defined(__SANITIZE_THREAD__)
#define QEL_SPECTRUM_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define QEL_SPECTRUM_CLONES
#endif

// out[k] = magnitude of bin k (1 .. nyquistBin - 1) of an ordered spectrum, times scale.
QEL_SPECTRUM_CLONES
void storeInnerMagnitudes(const double* spectrum, float* out, int nyquistBin, double scale) noexcept
{
    for (int k = 1; k < nyquistBin; ++k)
    {
        const auto re = spectrum[2 * k], im = spectrum[2 * k + 1];
        out[k] = static_cast<float>(std::sqrt(re * re + im * im) * scale);
    }
}

// sums[k] += the same magnitude as a float.
QEL_SPECTRUM_CLONES
void addInnerMagnitudes(const double* spectrum, float* sums, int nyquistBin, double scale) noexcept
{
    for (int k = 1; k < nyquistBin; ++k)
    {
        const auto re = spectrum[2 * k], im = spectrum[2 * k + 1];
        sums[k] += static_cast<float>(std::sqrt(re * re + im * im) * scale);
    }
}

// input[i] = window[i] x table[i] in double precision.
QEL_SPECTRUM_CLONES
void multiplyByTable(const float* window, const double* table, double* input, int size) noexcept
{
    for (int i = 0; i < size; ++i)
        input[i] = static_cast<double>(window[i]) * table[i];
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
    if (windowTable != nullptr || size == 0 || windowType == FftWindowTypes::rect)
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

PluginSpectrumFft::MagnitudeScales PluginSpectrumFft::getMagnitudeScales(bool normalise) const noexcept
{
    if (normalise && windowSum > 1e-9)
        return {1.0 / windowSum, 2.0 / windowSum};
    return {1.0, 1.0};
}

void PluginSpectrumFft::getMagnitudes(const double* spectrum, float* out, bool normalise) const noexcept
{
    if (binCount == 0)
        return;
    const auto scales = getMagnitudeScales(normalise);
    const auto nyquistBin = size / 2;
    out[0] = static_cast<float>(std::abs(spectrum[0]) * scales.edge);
    storeInnerMagnitudes(spectrum, out, nyquistBin, scales.bin);
    out[nyquistBin] = static_cast<float>(std::abs(spectrum[1]) * scales.edge);
}

void PluginSpectrumFft::loadWindowed(const float* window) const noexcept
{
    auto* input = inputBuffer.get();
    if (const auto* table = windowTable.get())
        multiplyByTable(window, table, input, size);
    else
        std::copy(window, window + size, input);
}

float PluginSpectrumFft::analyse(float* buffer) const noexcept
{
    if (buffer == nullptr || setup == nullptr || inputBuffer == nullptr)
        return 0.0f;

    auto* input = inputBuffer.get();
    loadWindowed(buffer);
    setup->transformOrdered(input, input, PluginFftDirection::forward);
    getMagnitudes(input, buffer, true);
    return buffer[size / 2];
}

void PluginSpectrumFft::addAnalysis(const float* window, float* sums) const noexcept
{
    if (window == nullptr || sums == nullptr || setup == nullptr || inputBuffer == nullptr)
        return;

    auto* input = inputBuffer.get();
    loadWindowed(window);
    setup->transformOrdered(input, input, PluginFftDirection::forward);
    const auto scales = getMagnitudeScales(true);
    const auto nyquistBin = size / 2;
    sums[0] += static_cast<float>(std::abs(input[0]) * scales.edge);
    addInnerMagnitudes(input, sums, nyquistBin, scales.bin);
    sums[nyquistBin] += static_cast<float>(std::abs(input[1]) * scales.edge);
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
        // Written so that a NaN takes this branch too, and leaves as 0: a spectrum of samples
        // near the float limit overflows the sum to infinity, and taking it out again gives NaN,
        // which would stay in the sum for good. (std::max returns its first argument for a NaN.)
        if (!(value >= 1e-6f))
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
