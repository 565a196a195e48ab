#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <mutex>
#include <vector>

struct soxr;

// Presents a positionable source that delivers audio at one rate (the input rate) at another
// (the output rate, the host's): positions and lengths are in output frames. The file player
// runs the engine at the file's rate and converts the result to the host's rate through this
// source. Conversion is libsoxr's linear-phase resampler at its 32-bit precision recipe
// (transition band 2 % of the band, stop band far below a float's resolution), one converter
// for all channels.
//
// Threads: the audio thread (getNextAudioBlock) and the message or loader thread (prepare, seek,
// release) meet under this object's mutex; the input is called with the mutex held. The
// converter and the buffers are made in prepareToPlay, so getNextAudioBlock allocates nothing.
// A reposition resets the converter, which libsoxr does by rebuilding its state (it allocates):
// positions are changed from the message or loader thread. Inside a block (the player's seeks and
// loops) seekFromBlock swaps in a spare converter made ready beforehand instead; refreshSpare,
// on the message thread, makes the used one ready again.
class R8brainPositionableAudioSource : public juce::PositionableAudioSource
{
public:
    // input is not owned and must outlive this source; channels below 1 count as 1. Takes the
    // input's read position and looping flag; unprepared until prepareToPlay.
    R8brainPositionableAudioSource(juce::PositionableAudioSource* input, int channels, double inputRate);
    ~R8brainPositionableAudioSource() override;

    // The input is prepared for blocks of the maximum input block at the input rate; with
    // differing rates the converter and the buffers are made here.
    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& request) override;

    void setNextReadPosition(juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;
    void setLooping(bool shouldLoop) override;

    // Repositions at an input frame (below 0 counts as 0): the output position is its mapped
    // frame, the converter starts afresh.
    void seekResampledPlayback(juce::int64 inputPosition);
    // [audio thread] The same without allocating: swaps in the spare converter. False, with
    // nothing changed, when there is a converter but no ready spare (refreshSpare has not run
    // since the last such seek); the caller then asks the message thread for seekResampledPlayback.
    bool seekFromBlock(juce::int64 inputPosition);
    // [message thread] Resets a spare that seekFromBlock used (allocates; holds the lock briefly).
    void refreshSpare();
    // Whether seekFromBlock would succeed now (no converter, or a ready spare).
    bool canSeekFromBlock() const;
    // How many input frames the converter takes in before it delivers n output frames (n <= 0:
    // 0); n itself without a converter. The converter's delay is measured when it is made.
    juce::int64 resamplerChainLength(juce::int64 n) const;

    // Positions and lengths between the two rates: unchanged while the output rate is unknown
    // (0 or below) or equal to the input rate, otherwise scaled and rounded to the nearest frame.
    static juce::int64 toOutputFrames(juce::int64 inputFrames, double inputRate, double outputRate);
    static juce::int64 toInputFrames(juce::int64 outputFrames, double inputRate, double outputRate);
    // Largest number of input frames read at once for a block size and the two rates: at least
    // 2048, enough for one block above 2048 frames.
    static int maximumInputBlock(int blockSize, double inputRate, double outputRate);

    bool hasResampler() const;
    int getMaximumInputBlock() const;

private:
    void reposition();                               // under the lock
    void restartCounters(juce::int64 inputPosition); // under the lock
    void dropConverter();                            // under the lock
    int pull(const juce::AudioSourceChannelInfo& request, int offset, int wanted);
    int feed(std::int64_t wanted);
    juce::int64 mapToOutput(juce::int64 frames) const { return toOutputFrames(frames, inputRate, outputRate); }
    juce::int64 mapToInput(juce::int64 frames) const { return toInputFrames(frames, inputRate, outputRate); }

    const double inputRate;
    const int numChannels;
    mutable std::mutex lock;
    juce::PositionableAudioSource* const input;
    soxr* converter = nullptr;
    soxr* spare = nullptr; // made with the converter, ready (reset) unless spareUsed
    bool spareUsed = false;
    juce::AudioBuffer<float> inputBuffer;    // channels x maximum input block
    std::vector<std::vector<float>> pending; // per channel: converted frames not yet read
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;
    int pendingRead = 0;
    int pendingCount = 0;
    double outputRate = 0.0;
    int maxInputBlock = 0;
    juce::int64 inputDelay = 0; // input frames the converter holds before its first output
    std::int64_t fed = 0;       // input frames since the last reposition
    std::int64_t produced = 0;  // output frames since then
    juce::int64 outputPosition = 0;
    bool looping = false;
    bool prepared = false;
    bool inputBufferClear = false;

    JUCE_DECLARE_NON_COPYABLE(R8brainPositionableAudioSource)
};
