#pragma once

#include "qel_loudness/engine/LoudnessInterfaces.h"
#include "qel_loudness/engine/LoudnessSampleFifo.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <optional>
#include <vector>

// Common base of the contour processors (the FIR contour filter and the equaliser): per-channel
// filtering with a loudness contour plus one drawable response curve per channel. The base itself
// only divides every sample by `scale` (in double; float outputs are rounded from the double).
//
// Threads: prepareToPlay, prepare and clear run on the preparing thread while no processing call
// is under way (the owner serialises them); the processing operations run on the audio thread and
// never allocate; checkResponseChanged, getResponse and copyResponse serve drawing code.
class LoudnessContour : public LoudnessInterfaces<false, false, false, false>
{
public:
    LoudnessContour() = default;
    LoudnessContour(const LoudnessContour&) = delete;
    LoudnessContour& operator=(const LoudnessContour&) = delete;
    ~LoudnessContour() override;

    // Mean applied gain in dB over the channels; 0 in the base.
    virtual float getAverageGain();
    // Vertical extent in dB for drawing the channel's response; (-30, +30) in the base.
    virtual juce::Range<float> getDisplayRange(int channel);
    // Whether the channel's curve was renewed since the last call; the flag is cleared.
    virtual bool checkResponseChanged(int channel);

    virtual void processChannel(int channel, const float* in, float* out, int numSamples, double scale);
    virtual void processChannel(int channel, const float* in, double* out, int numSamples, double scale);
    virtual void processChannel(int channel, const double* in, float* out, int numSamples, double scale);
    virtual void processChannel(int channel, const double* in, double* out, int numSamples, double scale);

    // Sample of channel c in frame f at f * channelCount + c.
    virtual void processInterleaved(const float* in, float* out, int numFrames, double scale);
    virtual void processInterleaved(const float* in, double* out, int numFrames, double scale);
    virtual void processInterleaved(const double* in, float* out, int numFrames, double scale);
    virtual void processInterleaved(const double* in, double* out, int numFrames, double scale);

    // Builds filters and buffers for channelCount, sampleRate and blockSize; may set latency and binCount.
    virtual void prepare() {}
    virtual void reset() {}
    virtual void updateResponses() {}
    // Row `channel` of the response curves (binCount linear magnitudes); `curve` is ignored here.
    virtual const float* getResponse(int channel, int curve);
    virtual void clear() {}

    // Copies binCount values of getResponse (channel, curve) into dst; nothing when binCount is 0.
    void copyResponse(int channel, float* dst, int curve);
    // latency := 0, responses freed, channelTypes := null.
    void release();
    // [preparing thread] Sets the processor up for playback; see the class comment.
    void prepareToPlay(int numChannels, double rate, std::optional<juce::AudioChannelSet> layout);

    int getChannelCount() const noexcept { return channelCount; }
    int getBlockSize() const noexcept { return blockSize; }
    int getLatency() const noexcept { return latency; }
    int getBinCount() const noexcept { return binCount; }
    double getSampleRate() const noexcept { return sampleRate; }
    const LoudnessSampleFifo<float>& getFloatFifo() const noexcept { return fifoFloat; }
    const LoudnessSampleFifo<double>& getDoubleFifo() const noexcept { return fifoDouble; }

protected:
    std::int32_t channelCount = 0;
    std::int32_t blockSize = 0;
    std::int32_t latency = 0;
    std::int32_t binCount = 0;
    double sampleRate = 0.0;
    std::vector<std::vector<float>> responses;
    std::optional<juce::AudioChannelSet> channelLayout;
    const std::vector<std::int32_t>* channelTypes = nullptr;
    LoudnessSampleFifo<float> fifoFloat;
    LoudnessSampleFifo<double> fifoDouble;
};
