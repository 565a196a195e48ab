#pragma once

#include "qel_loudness/contour/LoudnessContourIIR.h"

#include <array>

// K-weighting after ITU-R BS.1770 (Annex 1): the high-frequency shelving pre-filter followed by
// the RLB high-pass, designed at the actual sample rate by the bilinear transform of the
// standard's analogue prototypes, so that 48 kHz gives the coefficients the standard publishes.
//
// b and a hold the product of the two biquads as one fourth-order filter (a[0] = 1) for callers
// that inspect the coefficients. Samples and the magnitude run through the two biquads one after
// the other instead: the fourth-order direct form has a state gain of 1/A(1), which at
// high rates (about 1e16 at 2822400 Hz) turns any DC or low-frequency content into rounding
// noise on the order of the signal, whereas the two second-order sections stay accurate at
// every rate from 16 Hz to 2822400 Hz. At ordinary rates the two forms agree to rounding.
//
// unitGainAt1kHz scales the filter to gain 1 at 1000 Hz. Meter states must NOT use it: BS.1770
// keeps the filter's +0.691 dB at 1 kHz and subtracts 0.691 in the loudness formula, so a
// normalised filter would read every K-weighted level 0.69 LU low (see
// kMeterKWeightingNormalised in LoudnessContourFilter.h).
//
// Threads and non-finite input as LoudnessContourIIR.
class LoudnessKWeighting
{
public:
    // Clears, then designs when channels > 0 and sampleRate > 0 (else stays empty).
    void prepare(int channels, bool unitGainAt1kHz, double sampleRate);
    void reset();
    void clear();

    // Linear magnitude at hz (limited to 0 .. rate/2); 1 when empty.
    double getMagnitude(double hz) const;

    // One channel; guards as LoudnessContourIIR::processChannel.
    template <typename In, typename Out>
    void process(int channel, const In* in, Out* out, int count, double scale)
    {
        cascade.processChannel(channel, in, out, count, scale);
    }

    // Interleaved frames; guards as LoudnessContourIIR::process.
    template <typename In, typename Out>
    void processInterleaved(const In* in, Out* out, int frames, double scale)
    {
        cascade.process(in, out, frames, scale);
    }

    int getNumChannels() const { return channels; }
    double getSampleRate() const { return sampleRate; }
    const std::array<double, 5>& getB() const { return b; }
    const std::array<double, 5>& getA() const { return a; }

    // The two biquads at rate fs, un-normalised: [0] the shelving pre-filter, [1] the RLB
    // high-pass (numerator 1, -2, 1).
    static std::array<LoudnessContourIIR::Section, 2> designSections(double fs);

private:
    int channels = 0;
    double sampleRate = 0.0;
    std::array<double, 5> b{};
    std::array<double, 5> a{};
    LoudnessContourIIR cascade;
};
