#include "qel_loudness/contour/LoudnessContourIIR.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <complex>
#include <numbers>

double LoudnessContourIIR::Section::magnitude(double omega) const
{
    const std::complex<double> z1 = std::polar(1.0, -omega);
    const std::complex<double> z2 = std::polar(1.0, -2.0 * omega);
    const std::complex<double> d = 1.0 + a1 * z1 + a2 * z2;
    if (std::abs(d) < 1e-12)
        return 0.0;
    const std::complex<double> n = b0 + b1 * z1 + b2 * z2;
    return std::abs(n / d);
}

void LoudnessContourIIR::prepare(int numChannels, const std::vector<Section>& newSections, double rate)
{
    clear();
    if (numChannels <= 0 || !(rate > 0.0))
        return;
    sections = newSections;
    states.assign(static_cast<size_t>(numChannels), std::vector<State>(sections.size()));
    channels = numChannels;
    sampleRate = rate;
}

void LoudnessContourIIR::reset()
{
    for (auto& channelStates : states)
        std::fill(channelStates.begin(), channelStates.end(), State{});
}

void LoudnessContourIIR::clear()
{
    sections.clear();
    sections.shrink_to_fit();
    states.clear();
    states.shrink_to_fit();
    channels = 0;
    sampleRate = 0.0;
}

double LoudnessContourIIR::getMagnitude(double hz) const
{
    if (!(sampleRate > 0.0) || sections.empty())
        return 1.0;
    const double f = std::clamp(hz, 0.0, sampleRate / 2.0);
    const double omega = 2.0 * std::numbers::pi * f / sampleRate;
    double product = 1.0;
    for (const auto& s : sections)
        product *= s.magnitude(omega);
    return product;
}

template <typename In, typename Out>
void LoudnessContourIIR::runChannel(int channel, const In* in, Out* out, int count, int stride, double scale)
{
    auto& memory = states[static_cast<size_t>(channel)];
    const Section* const first = sections.data();
    State* const mem = memory.data();
    const size_t numSections = sections.size();
    for (int i = 0; i < count; ++i)
    {
        const size_t at = static_cast<size_t>(i) * static_cast<size_t>(stride);
        double x = static_cast<double>(in[at]) / scale;
        for (size_t s = 0; s < numSections; ++s)
            x = tick(first[s], mem[s], x);
        if (!std::isfinite(x))
        {
            std::fill(memory.begin(), memory.end(), State{});
            x = 0.0;
        }
        out[at] = static_cast<Out>(x);
    }
}

template <typename In, typename Out>
void LoudnessContourIIR::runInterleaved(const In* in, Out* out, int frames, double scale)
{
    if (channels <= 0 || in == nullptr || out == nullptr || frames <= 0 || scale == 0.0)
        return;
    const juce::ScopedNoDenormals noDenormals;
    // Channels are independent, so a channel-by-channel pass over the frames gives the same
    // result as frame-by-frame processing, also when in and out are the same buffer.
    for (int c = 0; c < channels; ++c)
        runChannel(c, in + c, out + c, frames, channels, scale);
}

template <typename In, typename Out>
void LoudnessContourIIR::runCheckedChannel(int channel, const In* in, Out* out, int count, double scale)
{
    if (channel >= 0 && channel < channels && in != nullptr && out != nullptr && count > 0 && scale != 0.0)
    {
        const juce::ScopedNoDenormals noDenormals;
        runChannel(channel, in, out, count, 1, scale);
    }
}

void LoudnessContourIIR::processChannel(int channel, const float* in, float* out, int count, double scale)
{
    runCheckedChannel(channel, in, out, count, scale);
}

void LoudnessContourIIR::processChannel(int channel, const float* in, double* out, int count, double scale)
{
    runCheckedChannel(channel, in, out, count, scale);
}

void LoudnessContourIIR::processChannel(int channel, const double* in, float* out, int count, double scale)
{
    runCheckedChannel(channel, in, out, count, scale);
}

void LoudnessContourIIR::processChannel(int channel, const double* in, double* out, int count, double scale)
{
    runCheckedChannel(channel, in, out, count, scale);
}

void LoudnessContourIIR::process(const float* in, float* out, int frames, double scale)
{
    runInterleaved(in, out, frames, scale);
}

void LoudnessContourIIR::process(const float* in, double* out, int frames, double scale)
{
    runInterleaved(in, out, frames, scale);
}

void LoudnessContourIIR::process(const double* in, float* out, int frames, double scale)
{
    runInterleaved(in, out, frames, scale);
}

void LoudnessContourIIR::process(const double* in, double* out, int frames, double scale)
{
    runInterleaved(in, out, frames, scale);
}

double matchedPole(double omega, double rate)
{
    return std::exp(-omega / rate);
}

LoudnessContourIIR::Section makeSectionFromRoots(double p1, double p2, double z1, double z2, double gain)
{
    return {gain, -gain * (z1 + z2), gain * z1 * z2, -(p1 + p2), p1 * p2};
}
