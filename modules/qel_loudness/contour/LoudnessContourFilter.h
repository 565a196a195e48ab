#pragma once

#include "qel_loudness/contour/LoudnessContourIIR.h"
#include "qel_loudness/contour/LoudnessKWeighting.h"

#include <cstdint>
#include <variant>

// Whether meter states prepare their K-weighting with unit gain at 1 kHz. It must stay false:
// BS.1770 measures through the un-normalised filter (+0.691 dB at 1 kHz) and subtracts 0.691 in
// the loudness formula, so a stereo 1 kHz sine at -23 dBFS reads -23.0 LUFS and a full-scale
// 1 kHz sine on one channel -3.01 LUFS (EBU Tech 3341). Normalising the filter as well would
// read every K-weighted level 0.69 LU low. The flag exists for callers that want the weighting
// as a pure shape (the weighted-level distribution prepares with it off as well).
inline constexpr bool kMeterKWeightingNormalised = false;

// One meter weighting, selected by contour index: 0 K-weighting (LoudnessKWeighting), 1 ECMA-418,
// 2 ITU-R 468, 3 A-weighting, 4 C-weighting (LoudnessContourIIR cascades, LoudnessMeterContours.h).
//
// Threads: prepare, setContour, redesign and clear allocate [preparing thread]; reset, process,
// processChannel [audio/caller thread] never allocate; getMagnitude is const.
// An empty filter (after a failed prepare, or clear) processes nothing and reads magnitude 1.
class LoudnessContourFilter
{
public:
    // Clears, then prepares contour index 0..4 for channels and sampleRate. Returns false and
    // stays empty (channels and rate 0) when channels <= 0, sampleRate <= 0 or the index is
    // outside 0..4.
    bool prepare(int channels, int contourIndex, bool unitGainAt1kHz, double sampleRate);

    // Switches to another contour with the stored channels, rate and flag. Returns false
    // without change for an index outside 0..4 or a filter without channels or rate.
    bool setContour(int contourIndex);

    // Designs the current contour again from the stored channels, rate and flag (zeroed memory).
    void redesign();

    // Empties the held filter; channels and rate := 0 (contour index and flag stay).
    void clear();

    // Zeroes the filter memory.
    void reset();

    // out[i] = W(in[i] / scale) for one channel, float or double on either side. Nothing
    // happens for a channel outside the filter's channels, a null buffer, count <= 0 or
    // scale == 0.
    template <typename In, typename Out>
    void processChannel(int channel, const In* in, Out* out, int count, double scale)
    {
        if (auto* k = std::get_if<LoudnessKWeighting>(&filter))
            k->process(channel, in, out, count, scale);
        else
            std::get<LoudnessContourIIR>(filter).processChannel(channel, in, out, count, scale);
    }

    // Interleaved frames of all channels; same guards.
    template <typename In, typename Out>
    void process(const In* in, Out* out, int frames, double scale)
    {
        if (auto* k = std::get_if<LoudnessKWeighting>(&filter))
            k->processInterleaved(in, out, frames, scale);
        else
            std::get<LoudnessContourIIR>(filter).process(in, out, frames, scale);
    }

    // Linear magnitude of the held filter at hz; 1 when empty.
    double getMagnitude(double hz) const;

    int getContourIndex() const { return contourIndex; }
    int getNumChannels() const { return channels; }
    double getSampleRate() const { return sampleRate; }
    bool isUnitGainAt1kHz() const { return unitGainAt1kHz; }
    bool isEmpty() const { return channels <= 0; }

    // The held filter, for inspection (coefficients in tests and the distribution view).
    const LoudnessKWeighting* getKWeighting() const { return std::get_if<LoudnessKWeighting>(&filter); }
    const LoudnessContourIIR* getCascade() const { return std::get_if<LoudnessContourIIR>(&filter); }

private:
    void switchKind(int index);
    void design();

    std::variant<LoudnessKWeighting, LoudnessContourIIR> filter;
    std::uint8_t contourIndex = 0;
    int channels = 0;
    double sampleRate = 0.0;
    bool unitGainAt1kHz = false;
};
