#pragma once

#include <array>
#include <cstdint>
#include <vector>

class Loudness;

// Everything the display reads from or does to the engine, in one place.

// The engine's four readouts for the peak meter, in dB: output peak, peak hold, gain change and
// limiter ceiling (audio-thread atomics, read without a lock).
struct LoudnessMeterReadouts
{
    float peak = 0.0f;
    float hold = 0.0f;
    float gainChange = 0.0f;
    float ceiling = 0.0f;
};

// The render thread's copy of the live spectra: per measurement type (source, normal, target,
// output) and channel the summed magnitude spectrum with its divisor. The vectors keep their
// capacity from frame to frame.
struct LoudnessSpectrumCopies
{
    struct Channel
    {
        std::vector<float> bins; // linear magnitudes summed over `scale` spectra; empty: no data
        float scale = 1.0f;      // at least 1
        std::vector<float> peak; // the peak hold of the same bins (not summed); empty: none
    };
    std::array<std::vector<Channel>, 4> types;
    // The stored spectrum snapshots per type and channel, when their bin count is binCount.
    std::array<std::vector<Channel>, 4> snapshots;
    int binCount = 0; // of every non-empty channel
    int channelCount = 0;
    std::uint64_t reads = 0; // successful reads so far
};

namespace LoudnessSpectrumAccess
{
// [any thread]
LoudnessMeterReadouts readMeterReadouts(const Loudness& engine) noexcept;

// [render thread] Delivers the spectrum events that are due, then copies the spectra of the
// channels [firstChannel, endChannel) into copies and takes the spectrum snapshots that the
// snapshot store asks for. Never waits for the audio thread: when the engine's spectrum or
// snapshot lock is busy it returns false and leaves copies as they were, so the frame draws the
// last picture again. Allocates only when the channel count or the FFT size grew.
bool readSpectra(Loudness& engine, int firstChannel, int endChannel, LoudnessSpectrumCopies& copies);

// [any thread] Whether a spectrum the last delivery left for later has fallen due by now: a
// frame would draw something new (no lock).
bool hasSpectraDue(const Loudness& engine) noexcept;

// [message thread] Clears the engine's windowed output-peak trackers (the meter's click reset).
void clearOutputPeaks(Loudness& engine);

// The engine's input channel count.
int getChannelCount(const Loudness& engine) noexcept;
} // namespace LoudnessSpectrumAccess
