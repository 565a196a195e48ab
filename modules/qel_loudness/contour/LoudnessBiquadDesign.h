#pragma once

#include "qel_loudness/contour/LoudnessContourIIR.h"

#include <array>

// Biquad designers after the Audio EQ Cookbook (bilinear transform with the centre frequency
// pre-warped), plus the Q rules and clamps of the equaliser. Every designer writes one section
// normalised by its a0. Frequencies and rates in Hz, gains in dB, Q and shelf slope as floats
// (the equaliser's parameter values). Q is floored at 1e-4. Pure functions, any thread.
using LoudnessBiquad = LoudnessContourIIR::Section;

// First order, K = tan(pi f / rate); a2 = b2 = 0.
void designFirstOrderLowPass(LoudnessBiquad& section, double rate, double frequency);
void designFirstOrderHighPass(LoudnessBiquad& section, double rate, double frequency);

void designLowPass(LoudnessBiquad& section, double rate, double frequency, float q);
void designHighPass(LoudnessBiquad& section, double rate, double frequency, float q);
// Constant 0 dB peak gain.
void designBandPass(LoudnessBiquad& section, double rate, double frequency, float q);
void designNotch(LoudnessBiquad& section, double rate, double frequency, float q);
void designPeak(LoudnessBiquad& section, double rate, double frequency, float q, double gainDb);

// Shelves with slope S (1 = steepest without overshoot). S below 0.01 counts as 0.01; a slope
// steeper than the gain allows is limited so that the square root's argument stays >= 0.0025.
void designLowShelf(LoudnessBiquad& section, double rate, double frequency, float slope, double gainDb);
void designHighShelf(LoudnessBiquad& section, double rate, double frequency, float slope, double gainDb);

inline constexpr int kMaxButterworthOrder = 16;
using ButterworthQs = std::array<float, kMaxButterworthOrder / 2>;

// Q of each second-order section of a Butterworth filter of the given order (limited to
// kMaxButterworthOrder): order <= 0 none; even n: n/2 sections, Q(k) = 1 / (2 cos((2k+1) pi / 2n));
// odd n: (n-1)/2 sections, Q(k) = 1 / (2 cos(k pi / n)) for k = 1.., plus a first-order section
// (firstOrder true). Orders 1 and 3 give no section and one section with Q = 1.
void butterworthSectionQs(int order, ButterworthQs& qs, int& sectionCount, bool& firstOrder);

// Gain-proportional Q: Q limited to [0.2, 20]; when enabled it grows tenfold per 26 dB of |gain|
// but never beyond 20.
float proportionalQ(bool enabled, float q, float gainDb);

// Frequency limited to [min(top, 20), top] with top = fraction (limited to [0, 0.999]) of
// Nyquist; a rate <= 0 leaves it as it is.
float clampFrequency(float frequency, double rate, float fraction);

float clampToRange(float value, float low, float high);
