#pragma once

// Mapping between frequencies, FFT bins and display positions. Everything is 32-bit float
// arithmetic (the display and the stored bin positions depend on it), except the FIR response,
// which is double.

// Scales of a frequency axis.
enum PluginFrequencyScaleType
{
    frequencyScaleLinear = 0,
    frequencyScaleLog10 = 1,
    frequencyScaleLog2 = 2,
    frequencyScaleMel = 3
};

// A frequency range in Hz.
struct PluginFrequencyRange
{
    float low = 0.0f;
    float high = 0.0f;
};

// frequency x fftSize / sampleRate, clamped to 0 .. binCount - 1 (0 when the quotient is NaN,
// as for a sample rate of 0).
float binFromFrequency(int fftSize, int binCount, float sampleRate, float frequency) noexcept;

// bin x sampleRate / fftSize.
float frequencyFromBin(int fftSize, float sampleRate, float bin) noexcept;

// Scale 1: log10(max(f, 1e-6)); 2: log2(max(f, 1e-6)); 3 (mel): 2595 x log10(1 + f / 700), 0 for
// negative f; any other scale: f.
float scaleFrequency(int scale, float frequency) noexcept;

// Inverse of scaleFrequency: 1: 10^v; 2: 2^v; 3: (10^(v / 2595) - 1) x 700; other scales: v.
float unscaleFrequency(int scale, float value) noexcept;

// Position 0 .. 1 of a frequency on the scaled range; 0 when the scaled range is empty, inverted
// or not finite.
float frequencyToPosition(PluginFrequencyRange range, int scale, float frequency) noexcept;

// Frequency in Hz at a position (limited to 0 .. 1) on the scaled range, limited to the range;
// the range's low end when the scaled range is empty, inverted or not finite.
float positionToFrequency(PluginFrequencyRange range, int scale, float position) noexcept;

// {10, 0.49 x sampleRate}; {10, 21609} when that upper end is not finite or not above 10 Hz.
PluginFrequencyRange getDefaultFrequencyRange(float sampleRate) noexcept;

// |sum of coefficients[n] x e^(-j 2 pi frequency n / sampleRate)| over n = 0 .. count - 1, by a
// rotating phasor in double precision; 0 when count is not positive or sampleRate is not positive.
double firResponseMagnitude(const double* coefficients, int count, double sampleRate, double frequency) noexcept;
