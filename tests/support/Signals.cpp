/*
 * Computes test signals as vectors of float samples: tones, noise, stepped sequences and a sweep,
 * plus conversions between single channels and interleaved frames. Tones are evaluated from the
 * sample index in double precision and narrowed only when stored, so no phase error builds up
 * along a signal. Noise draws on a generator local to the call, so equal arguments give equal
 * samples and calls share no state. Durations become frame counts through framesOf, decibel levels
 * become factors through dbToGain.
 */
#include "support/Signals.h"

#include <algorithm>
#include <cmath>

namespace signals
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Raised-cosine fade at both ends; i must be below frames, or the unsigned subtraction wraps. With
// fadeFrames 4 the gains run 0, 0.146, 0.5, 0.854, then 1, and mirror that down to 0 on the last
// frame.
double fadeGain(std::size_t i, std::size_t frames, std::size_t fadeFrames)
{
    if (fadeFrames == 0)
        return 1.0;
    const std::size_t fromEnd = frames - 1 - i;
    // The nearer end decides, so overlapping fades peak below 1: 5 frames with fadeFrames 4 reach
    // only 0.5.
    const std::size_t edge = std::min(i, fromEnd);
    if (edge >= fadeFrames)
        return 1.0;
    return 0.5 * (1.0 - std::cos(3.141592653589793 * static_cast<double>(edge) / static_cast<double>(fadeFrames)));
}

// The state must start non-zero: shifts and XORs keep zero at zero, which would make every sample
// -1.
struct XorShift32
{
    std::uint32_t state;
    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Uniform in [-1, 1).
    double nextBipolar() { return static_cast<double>(next()) / 2147483648.0 - 1.0; }
};

// Amplitudes add without limiting: two tones of 0.6 can peak near 1.2. All tones share the start
// phase and the fade.
std::vector<float> renderTones(double rate, const std::vector<Tone>& tones, std::size_t frames, double fadeSeconds,
                               double phaseRadians)
{
    std::vector<float> out(frames);
    const std::size_t fade = framesOf(fadeSeconds, rate);
    for (std::size_t i = 0; i < frames; ++i)
    {
        double v = 0.0;
        for (const Tone& t : tones)
            v += t.amplitude * std::sin(twoPi * t.frequency * static_cast<double>(i) / rate + phaseRadians);
        out[i] = static_cast<float>(v * fadeGain(i, frames, fade));
    }
    return out;
}
} // namespace

double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

std::size_t framesOf(double seconds, double rate)
{
    // Rounds to the nearest frame: 0.0001 s at 48000 is 4.8, so 5. A negative duration would wrap
    // to a huge count.
    return static_cast<std::size_t>(std::llround(seconds * rate));
}

std::vector<float> sine(double rate, double frequency, double amplitude, std::size_t frames, double phaseRadians,
                        double fadeSeconds)
{
    return renderTones(rate, {{frequency, amplitude}}, frames, fadeSeconds, phaseRadians);
}

std::vector<float> multiTone(double rate, const std::vector<Tone>& tones, std::size_t frames, double fadeSeconds)
{
    return renderTones(rate, tones, frames, fadeSeconds, 0.0);
}

std::vector<float> noise(std::uint32_t seed, std::size_t frames, double amplitude)
{
    // Seed 0 is replaced, so it gives the same noise as seed 0x9e3779b9.
    XorShift32 rng{seed == 0 ? 0x9e3779b9u : seed};
    std::vector<float> out(frames);
    for (float& s : out)
        s = static_cast<float>(amplitude * rng.nextBipolar());
    return out;
}

std::vector<float> sineSequence(double rate, double frequency, const std::vector<Step>& steps)
{
    std::vector<float> out;
    std::size_t i = 0;
    for (const Step& step : steps)
    {
        const double gain = dbToGain(step.levelDb);
        const std::size_t n = framesOf(step.seconds, rate);
        // i runs on across steps, keeping the sine's phase continuous; only the level jumps at a
        // boundary.
        for (std::size_t k = 0; k < n; ++k, ++i)
            out.push_back(static_cast<float>(gain * std::sin(twoPi * frequency * static_cast<double>(i) / rate)));
    }
    return out;
}

std::vector<float> noiseSequence(double rate, std::uint32_t seed, const std::vector<Step>& steps)
{
    // One generator serves all steps, so a boundary changes the gain without restarting the noise.
    XorShift32 rng{seed == 0 ? 0x9e3779b9u : seed};
    std::vector<float> out;
    for (const Step& step : steps)
    {
        const double gain = dbToGain(step.levelDb);
        const std::size_t n = framesOf(step.seconds, rate);
        for (std::size_t k = 0; k < n; ++k)
            out.push_back(static_cast<float>(gain * rng.nextBipolar()));
    }
    return out;
}

std::vector<float> logSweep(double rate, double f0, double f1, std::size_t frames, double startDb, double endDb)
{
    std::vector<float> out(frames);
    const double seconds = static_cast<double>(frames) / rate;
    const double k = std::log(f1 / f0);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        // Integral of a frequency rising exponentially from f0 to f1: 20 to 20000 Hz passes about
        // 632 Hz halfway. Equal frequencies make k zero and the phase NaN.
        const double phase = twoPi * f0 * seconds / k * (std::exp(t / seconds * k) - 1.0);
        const double level = startDb + (endDb - startDb) * t / seconds;
        out[i] = static_cast<float>(dbToGain(level) * std::sin(phase));
    }
    return out;
}

std::vector<float> pinkNoise(std::uint32_t seed, std::size_t frames, double amplitude)
{
    XorShift32 rng{seed == 0 ? 0x9e3779b9u : seed};
    std::vector<float> out(frames);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (float& s : out)
    {
        const double white = rng.nextBipolar();
        // Three one-pole low-passes of different decay plus some direct white noise approximate a
        // pink slope. They start at zero, so the lowest frequencies take some hundred samples to
        // build up.
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        // Here amplitude is a scale, not a peak limit.
        s = static_cast<float>(amplitude * 0.25 * (b0 + b1 + b2 + white * 0.1848));
    }
    return out;
}

std::vector<float> interleave(const std::vector<std::vector<float>>& channels)
{
    std::size_t frames = 0;
    for (const auto& c : channels)
        frames = std::max(frames, c.size());
    const std::size_t n = channels.size();
    // Zero-filled, so shorter channels end in silence: lengths 2 and 3 give 3 frames, 6 samples.
    std::vector<float> out(frames * n, 0.0f);
    for (std::size_t c = 0; c < n; ++c)
        for (std::size_t i = 0; i < channels[c].size(); ++i)
            out[i * n + c] = channels[c][i];
    return out;
}

std::vector<float> duplicate(const std::vector<float>& mono, int channels)
{
    std::vector<float> out(mono.size() * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < mono.size(); ++i)
        for (int c = 0; c < channels; ++c)
            out[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = mono[i];
    return out;
}

std::vector<float> channelOf(const std::vector<float>& interleaved, int channels, int channel)
{
    const std::size_t n = static_cast<std::size_t>(channels);
    // Needs a non-zero channel count; an incomplete last frame is dropped, so 7 stereo samples
    // give 3.
    std::vector<float> out(interleaved.size() / n);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = interleaved[i * n + static_cast<std::size_t>(channel)];
    return out;
}
} // namespace signals
