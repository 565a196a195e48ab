#pragma once

#include "qel_loudness/contour/LoudnessContourIIR.h"

#include <string_view>

// The four cascade weightings a meter state can measure through besides K-weighting, and the
// meter's contour vocabulary. Meter contour index: 0 K-weighting, 1 ECMA-418, 2 ITU-R 468,
// 3 A-weighting, 4 C-weighting.
//
// Every design prepares the target cascade for channels and sampleRate and leaves it empty
// when channels < 1 or sampleRate <= 0. [preparing thread: allocates]

inline constexpr int kNumMeterContours = 5;

// Identifier texts of the meter contours, as the weighted-level distribution writes them:
// "k-weighting", "ecma-418", "itu-468", "a-weighting", "c-weighting"; "" outside 0..4.
// (LoudnessContourType's own identifiers for the same weightings are "ecma418" and "itu468".)
std::string_view getMeterContourId(int contourIndex);

// Rates the ECMA-418 and ITU-R 468 data are designed for, indexed 0..7.
inline constexpr double kMeterContourDesignRates[8] = {22050.0, 32000.0, 44100.0,  48000.0,
                                                       88200.0, 96000.0, 176400.0, 192000.0};

// Index of the design rate nearest to sampleRate; a tie goes to the lower rate.
int nearestDesignRateIndex(double sampleRate);

// Angular frequency (rad/sample) at which a design takes its reference gain (1 kHz, 6.3 kHz).
// Below twice the reference frequency the reference lies at or above Nyquist, where it would
// alias onto an arbitrary point of the unit circle, possibly onto a zero of the design (a
// division by zero that makes every coefficient infinite); such rates take their reference at a
// quarter of the rate instead, where no design places a zero.
double referenceOmega(double referenceHz, double sampleRate);

// ECMA-418-2 outer and middle ear weighting: the stored 22-section cascade of the nearest
// design rate, used at the actual rate as it is (one low-end section, twenty peaking sections,
// one top section).
void designEcma418Weighting(LoudnessContourIIR& target, int channels, double sampleRate);

// ITU-R 468 noise weighting: the stored analogue prototype of the nearest design rate (ten
// poles, one zero at DC), bilinear-transformed at the actual rate and scaled to +12.2 dB at
// 6300 Hz, as five sections.
void designItu468Weighting(LoudnessContourIIR& target, int channels, double sampleRate);

// A- and C-weighting after IEC 61672 by the matched-z transform of the analogue poles, with
// the zeros at DC; gain 1 (0 dB) at 1000 Hz at every rate. Matched-z leaves the top octave
// lower than the analogue curve at low rates (A-weighting reads about -1.4 dB at 10 kHz at
// 48 kHz against -2.5 dB analogue).
void designAWeighting(LoudnessContourIIR& target, int channels, double sampleRate);
void designCWeighting(LoudnessContourIIR& target, int channels, double sampleRate);
