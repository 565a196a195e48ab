#include "qel_loudness/eq/LoudnessContour.h"

#include "qel_loudness/engine/Loudness.h"

#include <algorithm>

namespace
{
template <typename In, typename Out>
void scaleSamples(const In* in, Out* out, int count, double scale)
{
    if (in == nullptr || out == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<Out>(static_cast<double>(in[i]) / scale);
}
} // namespace

LoudnessContour::~LoudnessContour()
{
    // A derived destructor has already run its own clear; the base's is empty.
    release();
}

float LoudnessContour::getAverageGain()
{
    return 0.0f;
}

juce::Range<float> LoudnessContour::getDisplayRange(int)
{
    return {-30.0f, 30.0f};
}

bool LoudnessContour::checkResponseChanged(int)
{
    return false;
}

void LoudnessContour::processChannel(int, const float* in, float* out, int n, double scale)
{
    if (channelCount != 0)
        scaleSamples(in, out, n, scale);
}

void LoudnessContour::processChannel(int, const float* in, double* out, int n, double scale)
{
    if (channelCount != 0)
        scaleSamples(in, out, n, scale);
}

void LoudnessContour::processChannel(int, const double* in, float* out, int n, double scale)
{
    if (channelCount != 0)
        scaleSamples(in, out, n, scale);
}

void LoudnessContour::processChannel(int, const double* in, double* out, int n, double scale)
{
    if (channelCount != 0)
        scaleSamples(in, out, n, scale);
}

void LoudnessContour::processInterleaved(const float* in, float* out, int frames, double scale)
{
    if (channelCount > 0 && frames > 0)
        scaleSamples(in, out, frames * channelCount, scale);
}

void LoudnessContour::processInterleaved(const float* in, double* out, int frames, double scale)
{
    if (channelCount > 0 && frames > 0)
        scaleSamples(in, out, frames * channelCount, scale);
}

void LoudnessContour::processInterleaved(const double* in, float* out, int frames, double scale)
{
    if (channelCount > 0 && frames > 0)
        scaleSamples(in, out, frames * channelCount, scale);
}

void LoudnessContour::processInterleaved(const double* in, double* out, int frames, double scale)
{
    if (channelCount > 0 && frames > 0)
        scaleSamples(in, out, frames * channelCount, scale);
}

const float* LoudnessContour::getResponse(int channel, int)
{
    return responses[static_cast<std::size_t>(channel)].data();
}

void LoudnessContour::copyResponse(int channel, float* dst, int curve)
{
    if (binCount <= 0 || dst == nullptr)
        return;
    const float* source = getResponse(channel, curve);
    std::copy(source, source + binCount, dst);
}

void LoudnessContour::release()
{
    latency = 0;
    responses.clear();
    responses.shrink_to_fit();
    channelTypes = nullptr;
}

void LoudnessContour::prepareToPlay(int numChannels, double rate, std::optional<juce::AudioChannelSet> layout)
{
    clear();
    release();

    channelCount = std::max(numChannels, 0);
    sampleRate = rate;
    blockSize = engine != nullptr ? engine->getBlockSizeSamples() : 0;
    binCount = 4096;
    channelLayout = std::move(layout);
    channelTypes = nullptr;

    if (channelCount != 0)
        prepare();
    latency = std::max(latency, 0);

    responses.resize(static_cast<std::size_t>(channelCount));
    for (auto& row : responses)
        row.resize(static_cast<std::size_t>(std::max(binCount, 0)), 0.0f);
    updateResponses();

    const int capacity = std::max(blockSize, 0) + latency;
    fifoFloat.resize(channelCount, blockSize, capacity);
    fifoDouble.resize(channelCount, blockSize, capacity);
    // The pre-roll makes the FIFOs' timeline match the delayed output.
    for (int c = 0; c < channelCount && latency > 0; ++c)
    {
        fifoFloat.push(c, nullptr, -1, latency, 1.0f);
        fifoDouble.push(c, nullptr, -1, latency, 1.0f);
    }
}
