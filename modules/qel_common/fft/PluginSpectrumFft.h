#pragma once

#include "qel_common/fft/PluginAlignedMemory.h"
#include "qel_common/fft/PluginFftSetup.h"
#include "qel_common/params/PluginParamChoiceValues.h"

#include <cstdint>
#include <memory>

// Windowed real FFT record in double precision for spectrum analysis: the transform setup, two
// zeroed aligned buffers, the window table and the magnitude readout.
//
// Window types are the "fftWindowType" choice values (FftWindowTypes): 0 none (rectangular),
// 1 Hann, 2 Hamming, 3 Blackman, 4 Kaiser. Types 1-3 are JUCE's tables normalised to sum to N;
// Kaiser uses the window parameter as beta and is not normalised. Any other type is treated as
// none.
//
// Callers run the transforms on getSetup () with the record's buffers themselves, applying the
// window table to the input before a forward transform.
class PluginSpectrumFft
{
public:
    PluginSpectrumFft() = default;
    PluginSpectrumFft(const PluginSpectrumFft&) = delete;
    PluginSpectrumFft& operator=(const PluginSpectrumFft&) = delete;

    // [preparing thread] Rebuilds the record for size points (a power of two from 2 up; any other
    // size leaves an empty record: size and bin count 0, no setup, no buffers).
    void prepare(int size, int windowType, double windowParameter);

    // [preparing thread] The spectrum analysis's entry: the same as prepare (window type 4 takes
    // windowParameter as the Kaiser beta).
    void configure(int newSize, int windowType, double newWindowParameter)
    {
        prepare(newSize, windowType, newWindowParameter);
    }

    // [one thread at a time per record: it uses the record's input buffer] In place: the first N
    // floats of buffer are windowed, transformed in double precision and replaced by the bin count
    // normalised linear magnitudes (getMagnitudes with normalise on). Returns the last (Nyquist)
    // magnitude; 0 and nothing written for an empty record or a null buffer.
    float analyse(float* buffer) const noexcept;

    // [one thread at a time per record: it uses the record's input buffer] Adds to sums (bin
    // count values) the normalised magnitudes of the N samples at window, windowed and
    // transformed as analyse does, without writing window: the same floats analyse then addBins
    // would add, in one pass over the spectrum. Nothing for an empty record or null pointers.
    void addAnalysis(const float* window, float* sums) const noexcept;

    // [preparing thread] Gives a record prepared without a window the table of windowType;
    // a record that already has a table, and type 0, stay unchanged.
    void setWindow(int windowType);

    // [any thread] The transform's internal order to the ordered layout (N values).
    void reorder(const double* unordered, double* ordered) const noexcept;

    // [any thread] Reads an ordered spectrum of N values and writes the bin count (N/2 + 1) linear
    // magnitudes. With normalise (and a window sum above 1e-9) DC and Nyquist are divided by the
    // window sum and the other bins multiplied by 2 / window sum, so a sine centred on a bin reads
    // its peak amplitude with the rectangular or a normalised window.
    void getMagnitudes(const double* spectrum, float* out, bool normalise) const noexcept;

    // [any thread] destination[k] += source[k] over the bin count.
    void addBins(float* destination, const float* source) const noexcept;

    // [any thread] destination[k] -= source[k] over the bin count; a result below 1e-6 then
    // becomes max(0, result x 0.8912509): a small remainder decays by 1 dB per call instead of
    // sticking, and rounding never leaves a negative magnitude. A NaN result (an infinite sum
    // less the infinite spectrum that made it) becomes 0.
    void subtractBins(float* destination, const float* source) const noexcept;

    // Bin position of a frequency in Hz (clamped to the bins) and the frequency in Hz of a bin.
    float binFromFrequency(float sampleRate, float frequency) const noexcept;
    float frequencyFromBin(float sampleRate, float bin) const noexcept;

    const PluginFftSetup<double>* getSetup() const noexcept { return setup.get(); }
    int getSize() const noexcept { return size; }
    // N rounded up to a multiple of 32.
    int getPaddedSize() const noexcept { return paddedSize; }
    // Values each buffer holds: the padded size plus room for FFTW's N + 2 output values.
    int getBufferLength() const noexcept { return PluginFftSetup<double>::getBufferLength(size); }
    int getBinCount() const noexcept { return binCount; }
    double getWindowParameter() const noexcept { return windowParameter; }
    // Sum of the window table's values; N without a window.
    double getWindowSum() const noexcept { return windowSum; }
    // N values, or null without a window.
    const double* getWindowTable() const noexcept { return windowTable.get(); }
    double* getInputBuffer() const noexcept { return inputBuffer.get(); }
    double* getOutputBuffer() const noexcept { return outputBuffer.get(); }

private:
    void clear() noexcept;
    // The record's input buffer holds window x window table (or window) in double precision.
    void loadWindowed(const float* window) const noexcept;
    // DC and Nyquist scale, and the scale of the other bins (see getMagnitudes).
    struct MagnitudeScales
    {
        double edge;
        double bin;
    };
    MagnitudeScales getMagnitudeScales(bool normalise) const noexcept;

    std::unique_ptr<PluginFftSetup<double>> setup;
    std::int32_t size = 0;
    std::int32_t paddedSize = 0;
    std::int32_t binCount = 0;
    double windowParameter = 0.0;
    double windowSum = 0.0;
    PluginAlignedArray<double> windowTable;
    PluginAlignedArray<double> inputBuffer;
    PluginAlignedArray<double> outputBuffer;
};
