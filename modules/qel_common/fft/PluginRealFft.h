#pragma once

#include "qel_common/fft/PluginAlignedMemory.h"
#include "qel_common/fft/PluginFftSetup.h"

#include <cstdint>
#include <memory>

// Single-precision real FFT record sized for a kernel of n taps: the transform has
// 2^ceil(log2(4 n)) points, so a kernel and its cepstrum fit without time aliasing, and three
// zeroed aligned work buffers serve the minimum-phase conversion of kernels.
class PluginRealFft
{
public:
    PluginRealFft() = default;
    ~PluginRealFft();
    PluginRealFft(const PluginRealFft&) = delete;
    PluginRealFft& operator=(const PluginRealFft&) = delete;

    // [preparing thread] Rebuilds the record for a kernel of size taps. A size below 1, or one
    // whose transform would exceed 2^30 points, leaves an empty record (fft size 0, no setup, no
    // buffers).
    void prepare(int size);

    // Null when the transform length is refused.
    const PluginFftSetup<float>* getSetup() const noexcept { return setup.get(); }
    int getSize() const noexcept { return size; }
    int getFftSize() const noexcept { return fftSize; }
    // Values each buffer holds: fft size plus room for FFTW's N + 2 output values.
    int getBufferLength() const noexcept { return PluginFftSetup<float>::getBufferLength(fftSize); }
    // Work buffers 0 to 2; null outside that range or when the allocation failed.
    float* getBuffer(int index) const noexcept;

    // [any thread, one call at a time per record] Turns a kernel of `taps` values (at most the
    // prepared size) into its minimum-phase form by the real cepstrum (homomorphic folding) in
    // single precision, then rescales it so that its magnitude at referenceHz equals the
    // original's (no rescaling when sampleRate <= 0 or the new magnitude is below 1e-12).
    // Bins are floored at 1e-7 x the smallest non-zero magnitude (1e-19 for an all-zero kernel)
    // before the logarithm. Uses the work buffers; allocates nothing. Does nothing when the
    // record is empty, the kernel is null or taps is outside 1 .. getSize().
    void toMinimumPhase(double* kernel, int taps, double sampleRate, double referenceHz) const noexcept;

private:
    void clear() noexcept;

    std::unique_ptr<PluginFftSetup<float>> setup;
    std::int32_t size = 0;
    std::int32_t fftSize = 0;
    PluginAlignedArray<float> buffers[3];
};
