#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Polyphase windowed-sinc upsampler for true-peak measurement (ITU-R BS.1770 Annex 2):
// 49 taps, Hann window, factor 4 below 96 kHz and factor 2 from 96 kHz to 191999 Hz. At
// 192 kHz and above no interpolator is built and the true peak equals the sample peak.
//
// Each input frame yields `factor` output values per channel; sub-filter 0 is the input
// delayed by (taps - 1) / 2 input samples. Coefficients of magnitude 1e-6 or less are left out.
// The last inputs of every channel carry over between runs, so consecutive runs interpolate as
// one stream: the peak of a signal does not depend on how it is cut into runs.
//
// The filter runs in single precision over blocks of outputs (one channel at a time, a fixed
// number of outputs per step), so the compiler turns the inner loops into SIMD code; each output
// is summed over its taps in the same order whatever the block or run boundaries, and the peak
// scan has no per-sample branch. NaN outputs never raise a peak.
//
// Thread: the owning meter state's thread; process() never allocates.
class TruePeakInterpolator
{
public:
    static constexpr std::uint32_t taps = 49;

    // Interpolation factor for a rate: 4, 2, or 0 for "no interpolation" (192 kHz and above).
    static std::uint32_t factorForRate(std::uint64_t sampleRate);

    // Builds the interpolator; returns null at rates of 192 kHz and above. Throws
    // std::bad_alloc when memory runs out.
    static std::unique_ptr<TruePeakInterpolator> create(std::uint64_t sampleRate, std::uint32_t channels);

    TruePeakInterpolator(std::uint32_t factor, std::uint32_t channels);

    // Interpolates `frames` interleaved frames of src (each sample divided by scale, then
    // rounded to float) and raises peaks[c] to the largest |output| of channel c.
    void process(const float* src, std::size_t frames, double scale, double* peaks);

    std::uint32_t getFactor() const { return factor; }
    std::uint32_t getDelay() const { return delay; }
    std::uint32_t getChannels() const { return channels; }

    struct SubFilter
    {
        std::vector<std::uint32_t> index; // delay in input samples, ascending
        std::vector<double> coeff;
    };
    const std::vector<SubFilter>& getSubFilters() const { return subFilters; }

private:
    // Outputs computed per step of the block kernel; the input runs are cut into chunks of
    // chunkFrames frames so the work area stays small.
    static constexpr std::size_t lanes = 16;
    static constexpr std::size_t chunkFrames = 1024;

    // Largest |output| of one channel's chunk: work holds `delay` earlier inputs followed by n
    // new ones. Returns the peak as float (0 for no finite output above 0).
    float chunkPeak(const float* work, std::size_t n) const;

    std::uint32_t factor;
    std::uint32_t channels;
    std::uint32_t delay;
    std::vector<SubFilter> subFilters;
    // Flattened single-precision taps of every sub-filter: tapCoeff[tapStart[p] .. tapStart[p+1]).
    std::vector<float> tapCoeff;
    std::vector<std::uint32_t> tapIndex;
    std::vector<std::uint32_t> tapStart;
    // Per channel the last `delay` inputs, oldest first.
    std::vector<float> tails;
    // delay + chunkFrames floats: one channel's tail followed by its new inputs.
    std::vector<float> work;
};
