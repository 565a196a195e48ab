#pragma once

#include "qel_common/fft/PluginAlignedMemory.h"
#include "qel_common/fft/PluginSpectrumFft.h"

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <vector>

// The sliding sum of magnitude spectra of one analysed signal, per channel: a window of stored
// (merged) spectra, their running sum, a peak hold of the average and the group being merged.
// The spectra are pool buffers; the set never frees them, its owner returns them to their pool.
// Not thread-safe: used under the history mutex.
class LoudnessSpectrumSet
{
public:
    struct Entry
    {
        float* spectrum = nullptr; // magnitudes in a pool buffer, or null
        std::int32_t count = 0;    // spectra merged into it
    };

    struct Channel
    {
        boost::circular_buffer<Entry> entries;
        std::uint64_t pushCount = 0;
        PluginAlignedArray<float> sum;  // N values (padded length allocated); null when allocation failed
        PluginAlignedArray<float> peak; // N values, -inf when empty
        float* pending = nullptr;       // first spectrum of the group being merged
    };

    LoudnessSpectrumSet() = default;
    LoudnessSpectrumSet(const LoudnessSpectrumSet&) = delete;
    LoudnessSpectrumSet& operator=(const LoudnessSpectrumSet&) = delete;

    // [preparing thread] Empties the set for channels channels and a window of `window` entries
    // and (re)configures the transform. Entries are dropped without releasing their buffers: the
    // same preparation resets the pools. A negative window throws std::length_error.
    void configure(int channels, int window, int fftSize, int windowType, double beta);

    // Exactly `window` entries: empty entries are inserted at the oldest end, or the oldest are
    // dropped (their buffers are the caller's to release first); clear zeroes the sum.
    void resizeChannelWindow(int channel, int window, bool clear);

    void pushEntry(int channel, float* spectrum, int count);
    Entry popEntry(int channel);

    // peak[k] = max(peak[k], values[k] / divisor) for every finite quotient.
    void updatePeak(int channel, const float* values, float divisor) noexcept;
    // A negative channel resets all.
    void resetPeaks(int channel) noexcept;
    void release() noexcept;

    PluginSpectrumFft& getFft() noexcept { return fft; }
    const PluginSpectrumFft& getFft() const noexcept { return fft; }
    // Null for an unknown channel.
    Channel* getChannel(int channel) noexcept;
    const Channel* getChannel(int channel) const noexcept;
    int getChannelCount() const noexcept { return static_cast<int>(channels.size()); }

private:
    void emptyChannel(Channel& channel) noexcept;

    PluginSpectrumFft fft;
    std::vector<Channel> channels;
};
