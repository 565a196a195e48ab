#pragma once

#include "qel_common/audio/PluginAudioFilePlaybackState.h"
#include "qel_loudness/audiofile/LoudnessAudioFile.h"
#include "qel_loudness/audiofile/R8brainPositionableAudioSource.h"

#include <atomic>
#include <memory>

class LoudnessAudioProcessor;

// The loaded file's player. As a positionable source (the read step) it runs the file, from its
// read position on, through the engine's block call at the file's rate, so a played file is
// measured like live input; when the host runs at another rate a resampling source converts that
// to the host's rate. The block step that drives it (LoudnessAudioFile::renderPlaybackBlock) adds
// seeks, the end of the file, looping, fades and the channel map to the host's layout.
//
// Fades (0.15 s, linear) around starts, stops and seeks run only when the file's fades are
// enabled. The fade machine is this object's StateMachine<AudioFadeState>.
//
// Threads: start and reset run on the message or loader thread while the processor's engine
// mutex is held, so the audio thread (which only try-locks it) is not inside a block meanwhile.
// The read and block steps run on the audio thread and allocate nothing: the buffers are sized in
// start, and longer requests are cut into chunks. Positions and the pending seek are atomics.
class LoudnessAudioFilePlaybackState : public StateMachine<AudioFadeState>,
                                       public PluginAudioFilePlaybackState,
                                       public juce::PositionableAudioSource
{
public:
    static constexpr double fadeSeconds = 0.15;
    // Most frames the position and the total length hold.
    static constexpr juce::int64 maxPosition = 0x7fffffff;

    explicit LoudnessAudioFilePlaybackState(LoudnessAudioProcessor* owningProcessor);
    ~LoudnessAudioFilePlaybackState() override;

    // Starts the player for a file (null: none) for an output layout at the host's rate and block
    // size: builds the channel map from the two layouts, sizes the buffers, takes the file's length
    // and, when the rates differ, sets up the resampling source seeked to the read position. Does not play: a restart or seek does. [message or loader
    // thread, engine mutex held]
    void start(LoudnessAudioFile* file, const std::optional<juce::AudioChannelSet>& outputLayout,
               const std::optional<juce::AudioChannelSet>& fileLayout, int channels, int frames, double hostRate,
               double fileRate, int hostBlockSize);
    // Drops the resampling source's converter and buffers and forgets the file. [same]
    void reset();
    // stopPlayback (immediate), pending seek 0, fade machine to 0, markers -1, then reset. [same]
    void stopAndReset();

    // ---- The read step: the file through the engine at the file's rate ----
    void prepareToPlay(int, double) override {}
    void releaseResources() override {}
    // [audio thread] Frames from the read position on (zeros past the file's length) through the
    // engine's block call, delayed by the delay the engine applies; advances the read position.
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& request) override;
    // Clamped to 0 ... maxPosition.
    void setNextReadPosition(juce::int64 position) override;
    juce::int64 getNextReadPosition() const override { return readPosition.load(std::memory_order_acquire); }
    // File frames plus the delay the engine applies to its output (none with "Delay
    // Compensation" off), read at the call; 0 without frames. [any thread]
    juce::int64 getTotalLength() const override;
    bool isLooping() const override { return false; }
    void setLooping(bool) override {}

    // ---- Transport ----
    // Playing: set by a restart or seek, cleared by a stop; also while a fade runs.
    bool isPlaying() const;
    // The playing flag alone (a fade may still run after it was cleared).
    bool isPlayingFlagSet() const { return playingFlag.load(std::memory_order_acquire); }
    void setPlaying(bool playing);
    // The pending seek when one is set, else the read position (file frames).
    juce::int64 getCurrentPosition() const;
    // The end was reached: through the resampling source when it is active (its position against
    // its length), else the read position against the total length.
    bool isFinished() const;
    // A file position in host frames (the position itself, at least 0, without resampling).
    juce::int64 getResampledPosition(juce::int64 filePosition) const;
    bool isResampling() const { return resampling.load(std::memory_order_acquire); }
    R8brainPositionableAudioSource* getResampler() { return resampler.get(); }
    LoudnessAudioFile* getFile() const { return file; }
    LoudnessAudioProcessor* getProcessor() const { return processor; }
    // The playback rate after resampling (the host's rate the player was started for).
    double getSampleRate() const { return playbackSampleRate; }
    const std::optional<juce::AudioChannelSet>& getOutputLayout() const { return destinationLayout; }

    // ---- Fades ----
    // Frames of a fade at a rate: (int)(rate x 0.15).
    static int fadeLengthFor(double rate) { return static_cast<int>(rate * fadeSeconds); }
    int getFadeLength() const { return fadeLengthFor(playbackSampleRate); }
    int getFadePosition() const { return fadePosition.load(std::memory_order_acquire); }
    bool isFadeOut() const { return getState() == AudioFadeState::fadingOut; }
    void startFadeIn();
    void startFadeOut();
    // [audio thread] Applies the running fade to frames [start, start + n) of every channel of
    // the block and moves it on; after a finished fade-out the state becomes fading in while
    // playing (the seek's fade-in), else steady.
    void applyFade(juce::AudioBuffer<float>& block, int start, int n, bool playing);

    // Seek requested for the next block (-1: none); taken by the block step unless fading out.
    std::atomic<int> pendingSeek{-1};
    // File frame read next, and where the previous block ended (-1 at start).
    std::atomic<int> readPosition{0};
    std::atomic<int> endPosition{-1};
    // Set after every prepare; read by nothing else.
    std::atomic<juce::int64> markers[2]{{-1}, {-1}};

    // Frames the block step can render in one piece (larger host blocks are cut).
    int getBlockCapacity() const { return blockCapacity; }

private:
    void startFade(AudioFadeState direction, AudioFadeState opposite);
    friend class LoudnessAudioFile;

    // The read step for at most blockCapacity frames.
    void readChunk(juce::AudioBuffer<float>& destination, int start, int frames);

    LoudnessAudioProcessor* const processor;
    LoudnessAudioFile* file = nullptr;
    // Channels x frames of one engine block at the file's rate.
    juce::AudioBuffer<float> engineScratch;
    int scratchCapacity = 0;
    int blockCapacity = 0;
    std::unique_ptr<R8brainPositionableAudioSource> resampler;
    std::atomic<bool> resampling{false};
    std::atomic<bool> playingFlag{false};
    std::atomic<int> fileFrames{0};
    std::atomic<int> fadePosition{0};

    JUCE_DECLARE_NON_COPYABLE(LoudnessAudioFilePlaybackState)
};
