#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Lookups into the stored contour curves (LoudnessContourCurveData.h): dB over a 512-point
// logarithmic grid from 20 Hz to 20 kHz, and for the equal-loudness contours (types 3, 4 and 5)
// eleven curves from 20 to 120 phon.
//
// Two curve sets per contour type, chosen by `compensation`:
// - false, the response set: the contour's level relative to 1 kHz (the negated equal-loudness
//   contour, or the weighting's magnitude response);
// - true, the compensation set: the opposite sign over a smaller range (-9.32 .. +20 dB).
// Type 0 and types outside 0..8 read a flat curve (0 dB) for both.
//
// Constant data, no allocation: callable from any thread, the audio thread included.

// First curve of the type's set (512 values; for types 3..5 the 20-phon curve, followed by the
// 30..120-phon curves). Never null.
const float* getContourCurve(int type, bool compensation);

// Index i of the grid interval [i, i + 1] that holds value in the ascending values[0..count):
// with k the first position whose value is not below it, 0 for k = 0, count - 2 for k = count,
// else k - 1. A count below 2 gives 0.
int findGridInterval(const float* values, int count, float value);

// dB value of a 512-point curve at frequency (Hz), interpolated linearly over ln f between the
// two neighbouring grid points, in single precision. Frequencies below 20 Hz read the 20 Hz
// value, above 20 kHz the 20 kHz value (a NaN frequency reads 20 Hz). The interpolation
// fraction (0..1) is stored in *fraction when given.
float interpolateContourCurve(const float* curve, float frequency, float* fraction = nullptr);

// dB value of the type's set at frequency. Types 3..5 also interpolate linearly between the two
// curves around level (phon, limited to 20..120; NaN reads 20), and *fraction receives that
// level fraction; the other types read their single curve (*fraction: the frequency fraction;
// type 0 and unknown types 0 dB with fraction 0).
float getEqualLoudnessGain(int type, bool compensation, float frequency, float level, float* fraction = nullptr);

// 10^(dB / 20) of getEqualLoudnessGain.
float getEqualLoudnessGainLinear(int type, bool compensation, float frequency, float level);

// Reference listening level in dB SPL: the property "spl" of settings read as a number,
// 83 when it is missing or not finite.
double getReferenceSpl(const juce::ValueTree& settings);
