#pragma once

#include <cstdint>
#include <vector>

// Deterministic test signals, generated in code (no recorded fixtures). Every generator
// returns float samples; multichannel material is interleaved (frame by frame). Levels are in
// dBFS of the peak amplitude (a sine at -23 dBFS has amplitude 10^(-23/20)).
namespace signals
{
// Linear amplitude of a level in dBFS.
double dbToGain(double db);

// Number of frames of a duration, rounded to the nearest frame.
std::size_t framesOf(double seconds, double rate);

// A sine of `frames` frames. fadeSeconds > 0 shapes the first and last fadeSeconds with a
// raised-cosine fade: a sine that starts on a non-zero sample steps, and every interpolating
// true-peak meter overshoots at a step (by up to 0.65 dB), so true-peak fixtures need fades.
std::vector<float> sine(double rate, double frequency, double amplitude, std::size_t frames, double phaseRadians = 0.0,
                        double fadeSeconds = 0.02);

// A sum of sines, each with its own frequency and amplitude, with the same fades.
struct Tone
{
    double frequency;
    double amplitude;
};
std::vector<float> multiTone(double rate, const std::vector<Tone>& tones, std::size_t frames,
                             double fadeSeconds = 0.02);

// Uniform white noise in [-amplitude, amplitude) from a fixed-seed xorshift generator, so the
// same seed gives the same samples on every machine and library.
std::vector<float> noise(std::uint32_t seed, std::size_t frames, double amplitude);

// Level sequence: the same carrier scaled to successive levels, each held for its duration.
// The carrier runs continuously across the steps (no phase reset).
struct Step
{
    double levelDb;
    double seconds;
};
std::vector<float> sineSequence(double rate, double frequency, const std::vector<Step>& steps);
std::vector<float> noiseSequence(double rate, std::uint32_t seed, const std::vector<Step>& steps);

// An exponential sine sweep from f0 to f1 Hz over `frames` frames whose level moves linearly in
// dB from startDb to endDb: a moving tone for the display checks.
std::vector<float> logSweep(double rate, double f0, double f1, std::size_t frames, double startDb, double endDb);

// Pink noise (about -3 dB per octave, from 10 Hz up) with peaks near `amplitude`: white noise of
// the fixed-seed generator through a sum of three one-pole low-passes.
std::vector<float> pinkNoise(std::uint32_t seed, std::size_t frames, double amplitude);

// Interleaves equally long channels; a missing (empty) channel is silence.
std::vector<float> interleave(const std::vector<std::vector<float>>& channels);

// The same mono signal on `channels` channels, interleaved.
std::vector<float> duplicate(const std::vector<float>& mono, int channels);

// One channel of interleaved material.
std::vector<float> channelOf(const std::vector<float>& interleaved, int channels, int channel);
} // namespace signals
