#include "support/Signals.h"

#include <algorithm>
#include <cmath>

namespace signals
{
namespace
{
constexpr double twoPi = 6.283185307179586;

double fadeGain(std::size_t i, std::size_t frames, std::size_t fadeFrames)
{
    if (fadeFrames == 0)
        return 1.0;
    const std::size_t fromEnd = frames - 1 - i;
    const std::size_t edge = std::min(i, fromEnd);
    if (edge >= fadeFrames)
        return 1.0;
    return 0.5 * (1.0 - std::cos(3.141592653589793 * static_cast<double>(edge) / static_cast<double>(fadeFrames)));
}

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

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

std::size_t framesOf(double seconds, double rate) { return static_cast<std::size_t>(std::llround(seconds * rate)); }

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
        for (std::size_t k = 0; k < n; ++k, ++i)
            out.push_back(static_cast<float>(gain * std::sin(twoPi * frequency * static_cast<double>(i) / rate)));
    }
    return out;
}

std::vector<float> noiseSequence(double rate, std::uint32_t seed, const std::vector<Step>& steps)
{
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

std::vector<float> interleave(const std::vector<std::vector<float>>& channels)
{
    std::size_t frames = 0;
    for (const auto& c : channels)
        frames = std::max(frames, c.size());
    const std::size_t n = channels.size();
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
    std::vector<float> out(interleaved.size() / n);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = interleaved[i * n + static_cast<std::size_t>(channel)];
    return out;
}
} // namespace signals
