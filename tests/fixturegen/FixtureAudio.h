#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The audio fixtures of the built-in test cases, synthesised in code. The cases read them from
// "test/" under the working directory of a run; the build writes them there (nothing binary is
// committed, and nothing is recorded audio).
//
// Determinism: every sample comes from a fixed-seed SplitMix64 generator, recursive filters and
// oscillators whose coefficients are decimal literals, and the four basic operations in double
// precision (the build uses -ffp-contract=off). No libm function touches a sample, so the bytes
// do not depend on the C library's rounding of sin, pow or exp; the checksums recorded beside the
// generator hold on every machine.
namespace fixtureaudio
{
enum class SampleFormat
{
    pcm16,
    pcm24,
    float32
};

struct AudioFile
{
    std::string name; // relative to the output folder, e.g. "test/pink-noise-5s-stereo.wav"
    int sampleRate = 44100;
    int channels = 2;
    SampleFormat format = SampleFormat::float32;
    // WAVE_FORMAT_EXTENSIBLE with this speaker mask; 0 writes a plain PCM or IEEE float header.
    std::uint32_t channelMask = 0;
    std::vector<std::vector<double>> samples; // one vector per channel, all of one length

    std::int64_t frames() const { return samples.empty() ? 0 : static_cast<std::int64_t>(samples[0].size()); }
};

// SplitMix64: a 64-bit state, one multiply-xorshift output per step.
class Random
{
public:
    explicit Random(std::uint64_t seed) : state(seed) {}
    std::uint64_t next();
    // Uniform in [-1, 1) with 24 bits: exact in float and double.
    double bipolar();

private:
    std::uint64_t state;
};

// Pink noise (-3 dB per octave from about 10 Hz to 15 kHz): white noise through a sum of six
// one-pole sections; unscaled, the standard deviation is near 0.2 for bipolar white input.
std::vector<double> pinkNoise(std::uint64_t seed, std::int64_t frames);

// The fixtures, as written by the build.
// "test/pink-noise-5s-stereo.wav": 220500 frames at 44100 Hz, two independent channels of pink
// noise; integrated loudness near -14 LUFS; one sample at -1 dBFS (0.8912509), the file's peak.
AudioFile pinkNoiseStereo();
// "test/white_noise_with_gain_ramp.wav": 6 s of mono white noise at 44100 Hz whose amplitude
// rises linearly from 0.02 to 0.7 (about -34 to -3 dBFS peaks).
AudioFile whiteNoiseWithGainRamp();
// A drum-loop stand-in of 16 bars: each a 600 ms burst (a decaying 55 Hz kick on a noise bed that
// never falls below about -40 dBFS) followed by 150 ms of digital silence, 12 s in all; the file
// starts with a burst and ends with silence. "test/drum-loop.wav" at 44100 Hz, 16-bit;
// "test/drum-loop-stereo-48k.wav" at 48000 Hz, 24-bit, with wider stereo.
AudioFile drumLoop();
AudioFile drumLoopStereo48k();
// "test/atmos71.wav": 6 s at 48000 Hz, eight channels in WAVE order L R C LFE Ls Rs Lss Rss
// (WAVE_FORMAT_EXTENSIBLE mask 0x63F, float), independent pink noise per channel at levels that
// differ by channel; the LFE (index 3) carries noise low-passed below about 100 Hz.
AudioFile atmos71();

std::vector<AudioFile> allFixtures();

// Bytes of a complete RIFF/WAVE file for the fixture. Samples are clipped to [-1, 1]; PCM is
// rounded to nearest.
std::vector<unsigned char> wavBytes(const AudioFile& file);

// Frames in the drum-loop stand-in per bar and per burst, at a rate.
constexpr int drumBars = 16;
constexpr int drumBurstMs = 600;
constexpr int drumGapMs = 150;
} // namespace fixtureaudio
