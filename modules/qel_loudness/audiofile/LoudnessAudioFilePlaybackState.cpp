/*
 * Plays a loaded file through the loudness engine in chunks and keeps the position, playing flag
 * and fade that go with it. Audio runs from getNextAudioBlock through readChunk to the engine's
 * processBlock; when the rates differ, the resampler made in start sits in front and calls back
 * into this object as its input. The read position counts file frames, while the resampler's own
 * position counts host frames. start has to come before reading, since it sets the file and sizes
 * the buffers, and reset lets go of the file and the resampler. The playing flag and the fade
 * state are separate, so a fade can go on after the flag is cleared.
 */
#include "qel_loudness/audiofile/LoudnessAudioFilePlaybackState.h"

#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <algorithm>

LoudnessAudioFilePlaybackState::LoudnessAudioFilePlaybackState(LoudnessAudioProcessor* owningProcessor)
    : processor(owningProcessor)
{}

LoudnessAudioFilePlaybackState::~LoudnessAudioFilePlaybackState()
{
    // The resampler holds a pointer back to this object as its input, so it goes first, while the
    // other members still exist.
    resampler.reset();
}

void LoudnessAudioFilePlaybackState::start(LoudnessAudioFile* fileToPlay,
                                           const std::optional<juce::AudioChannelSet>& outputLayout,
                                           const std::optional<juce::AudioChannelSet>& fileLayout, int channels,
                                           int frames, double hostRate, double fileRate, int hostBlockSize)
{
    // 1. Map, rate and file.
    prepareChannelMapping(outputLayout, fileLayout, hostRate);
    file = fileToPlay;

    // 2. The file's frames; the total length adds the engine's applied delay when it is asked.
    fileFrames.store(std::max(frames, 0), std::memory_order_release);

    // 3. A previous resampler goes.
    resampling.store(false, std::memory_order_release);
    // The flag is lowered before the object goes, because isFinished tests the flag first and then
    // uses the pointer.
    resampler.reset();

    // Buffers for the largest piece a block or the resampler asks for at once.
    blockCapacity = std::max(hostBlockSize, 512);
    scratchCapacity = blockCapacity;
    const bool differ = fileRate > 0.0 && channels > 0 && hostRate > 0.0 && fileRate != hostRate;
    // With a resampler the engine works on file frames, in pieces that can be larger than a host
    // block. A 96000 Hz file on a 48000 Hz host with blocks of 512 gives ceil(2 x 2048) = 4096, so
    // scratchCapacity becomes 4096 while blockCapacity stays 512.
    if (differ)
        scratchCapacity = std::max(
            scratchCapacity, R8brainPositionableAudioSource::maximumInputBlock(blockCapacity, fileRate, hostRate));
    const int bufferChannels = std::max(channels, 1);
    engineScratch.setSize(bufferChannels, scratchCapacity, false, false, false);
    sampleBuffer.setSize(bufferChannels, blockCapacity, false, false, false);

    // 4. and 5. The resampler, when the rates differ.
    if (!differ)
        return;
    resampler = std::make_unique<R8brainPositionableAudioSource>(this, channels, fileRate);
    resampler->prepareToPlay(blockCapacity, hostRate);
    resampler->seekResampledPlayback(getNextReadPosition());
    // The flag follows the converter, not the object: when soxr could not create one, the
    // resampler exists but isResampling stays false.
    resampling.store(resampler->hasResampler(), std::memory_order_release);
}

// The read position, playing flag, fade and buffers keep their values here. With fileFrames at 0
// the total length is 0, so isFinished is true afterwards.
void LoudnessAudioFilePlaybackState::reset()
{
    resampling.store(false, std::memory_order_release);
    if (resampler != nullptr)
        resampler->releaseResources();
    resampler.reset();
    file = nullptr;
    fileFrames.store(0, std::memory_order_release);
}

void LoudnessAudioFilePlaybackState::stopAndReset()
{
    // Immediate: the caller holds the engine mutex, so the audio thread could not run a fade-out.
    if (file != nullptr)
        file->stopPlayback(*this, true);
    setPlaying(false);
    // Unlike -1, a pending seek of 0 makes getCurrentPosition report the start at once, although
    // readPosition is left where it was.
    pendingSeek.store(0, std::memory_order_release);
    resetState();
    fadePosition.store(0);
    markers[0].store(-1);
    markers[1].store(-1);
    // Comes last because stopPlayback above still needs the file pointer that this clears.
    reset();
}

//==============================================================================
// Transport

bool LoudnessAudioFilePlaybackState::isPlaying() const
{
    return playingFlag.load(std::memory_order_acquire) || getState() != AudioFadeState::steady;
}

void LoudnessAudioFilePlaybackState::setPlaying(bool playing)
{
    playingFlag.store(playing, std::memory_order_release);
    // The processor treats its blocks as the file's while this is set.
    if (processor != nullptr)
        processor->setNonRealtime(playing);
}

// With 48000 file frames and an applied delay of 512 the length is 48512. The last 512 reads find
// no file data, and the zeros they feed in push the delayed end of the file out of the engine. A
// direct read skips the engine, so it adds no delay.
juce::int64 LoudnessAudioFilePlaybackState::getTotalLength() const
{
    const int frames = fileFrames.load(std::memory_order_acquire);
    if (frames < 1)
        return 0;
    // The delay the engine applies now: none with "Delay Compensation" off, whatever the
    // latency, and it may change while the file is loaded.
    const Loudness* engine = file != nullptr && !file->directRead.load() ? file->engine : nullptr;
    const int delay = engine != nullptr ? std::max(engine->getAppliedDelaySamples(), 0) : 0;
    return std::min<juce::int64>(static_cast<juce::int64>(frames) + delay, maxPosition);
}

juce::int64 LoudnessAudioFilePlaybackState::getCurrentPosition() const
{
    const int seek = pendingSeek.load(std::memory_order_acquire);
    return seek >= 0 ? seek : readPosition.load(std::memory_order_acquire);
}

bool LoudnessAudioFilePlaybackState::isFinished() const
{
    // The resampler is asked because the read position runs ahead of the output by the converter's
    // delay and would report the end too early. During an export the read position decides, in
    // file frames.
    if (isResampling() && resampler != nullptr && (file == nullptr || !file->exporting.load()))
        return resampler->getNextReadPosition() >= resampler->getTotalLength();
    return getNextReadPosition() >= getTotalLength();
}

juce::int64 LoudnessAudioFilePlaybackState::getResampledPosition(juce::int64 filePosition) const
{
    filePosition = std::max<juce::int64>(filePosition, 0);
    if (!isResampling() || file == nullptr)
        return filePosition;
    return R8brainPositionableAudioSource::toOutputFrames(filePosition, file->sampleRate, playbackSampleRate);
}

void LoudnessAudioFilePlaybackState::setNextReadPosition(juce::int64 position)
{
    readPosition.store(static_cast<int>(std::clamp<juce::int64>(position, 0, maxPosition)), std::memory_order_release);
}

//==============================================================================
// Fades

void LoudnessAudioFilePlaybackState::startFadeIn()
{
    startFade(AudioFadeState::fadingIn, AudioFadeState::fadingOut);
}

void LoudnessAudioFilePlaybackState::startFadeOut()
{
    startFade(AudioFadeState::fadingOut, AudioFadeState::fadingIn);
}

// A fade that turns round mid-way starts from the mirrored position, so the gain runs on from
// where the opposite fade left it; from steady it starts at 0.
void LoudnessAudioFilePlaybackState::startFade(AudioFadeState direction, AudioFadeState opposite)
{
    const auto current = getState();
    // Asking again for the running direction changes nothing; starting over would make the gain
    // jump.
    if (current == direction)
        return;
    const int length = getFadeLength();
    // At 48000 Hz a fade lasts 7200 frames. A fade-in at frame 1800 has gain 0.25; turned round it
    // becomes a fade-out at frame 5400, whose gain is 1 - 0.75 = 0.25 as well.
    fadePosition.store(current == opposite ? std::max(length - fadePosition.load(), 0) : 0);
    setState(direction);
}

void LoudnessAudioFilePlaybackState::applyFade(juce::AudioBuffer<float>& block, int start, int n, bool playing)
{
    const auto current = getState();
    if (current == AudioFadeState::steady || n <= 0)
        return;
    const int length = getFadeLength();
    if (length <= 0)
    {
        // A rate too low to give one frame of fade would divide by zero below, so the state moves
        // on as if the fade had finished and the samples stay untouched.
        setState(playing && current == AudioFadeState::fadingOut ? AudioFadeState::fadingIn : AudioFadeState::steady);
        return;
    }
    // Keeping p within the ramp means m cannot be negative. With length 7200, p 7000 and n 512, m
    // is 200: the ramp covers 200 frames and the other 312 lie past its end.
    const int p = std::clamp(fadePosition.load(), 0, length);
    const int m = std::min(n, length - p);
    const auto fraction = [length](int frames) { return static_cast<float>(frames) / static_cast<float>(length); };

    if (current == AudioFadeState::fadingIn)
    {
        if (m > 0)
            for (int c = 0; c < block.getNumChannels(); ++c)
                block.applyGainRamp(c, start, m, fraction(p), fraction(p + m));
        if (p + m >= length)
        {
            fadePosition.store(0);
            setState(AudioFadeState::steady);
        }
        else
            fadePosition.store(p + m);
        return;
    }

    // Fading out: the ramp down, silence after it.
    if (m > 0)
        for (int c = 0; c < block.getNumChannels(); ++c)
            block.applyGainRamp(c, start, m, 1.0f - fraction(p), 1.0f - fraction(p + m));
    if (n > m)
        block.clear(start + m, n - m);
    fadePosition.store(p + m);
    if (p + m >= length)
    {
        block.clear(start, n);
        // A fade-in that follows must count from 0; left at the full length, it would end at once
        // without a ramp.
        fadePosition.store(0);
        setState(playing ? AudioFadeState::fadingIn : AudioFadeState::steady);
    }
}

//==============================================================================
// The read step

void LoudnessAudioFilePlaybackState::getNextAudioBlock(const juce::AudioSourceChannelInfo& request)
{
    if (request.buffer == nullptr || request.numSamples <= 0)
        return;
    if (file == nullptr)
    {
        request.clearActiveBufferRegion();
        return;
    }
    // At least 1, because a step of 0 would never end the loop. A capacity of 4096 cuts a request
    // for 10000 frames into 4096, 4096 and 1808.
    const int capacity = std::max(scratchCapacity, 1);
    for (int offset = 0; offset < request.numSamples; offset += capacity)
        readChunk(*request.buffer, request.startSample + offset, std::min(capacity, request.numSamples - offset));
}

void LoudnessAudioFilePlaybackState::readChunk(juce::AudioBuffer<float>& destination, int start, int frames)
{
    const int length = file->lengthInSamples;
    const int first = readPosition.load(std::memory_order_acquire);
    const int n = std::min({file->numChannels, destination.getNumChannels(), file->samples.getNumChannels()});
    const auto copyFileFrames = [&](juce::AudioBuffer<float>& into, int at) {
        // With a length of 1000, a read position of 900 and 512 frames wanted, 100 are copied and
        // 412 are zeros. Past the end nothing is copied.
        const int available = std::clamp(length - first, 0, frames);
        for (int c = 0; c < n; ++c)
        {
            if (available > 0)
                into.copyFrom(c, at, file->samples, c, first, available);
            if (available < frames)
                into.clear(c, at + available, frames - available);
        }
    };
    const auto advance = [&] {
        readPosition.store(
            static_cast<int>(std::min<juce::int64>(static_cast<juce::int64>(first) + frames, maxPosition)),
            std::memory_order_release);
    };

    if (file->directRead.load())
    {
        copyFileFrames(destination, start);
        for (int c = n; c < destination.getNumChannels(); ++c)
            destination.clear(c, start, frames);
        advance();
        return;
    }

    Loudness* engine = file->engine;
    // The engine takes no more channels than it was prepared for; the others stay silent.
    const int processed = engine != nullptr
                              ? std::min({n, engine->getPreparedInputCount(), engine->getPreparedOutputCount()})
                              : 0;
    // The position moves on even when there is no engine to run, so playback still reaches its
    // end.
    if (processed <= 0)
    {
        destination.clear(start, frames);
        advance();
        return;
    }
    // Fits the capacity made in start: no allocation here.
    engineScratch.setSize(n, frames, false, false, true);
    copyFileFrames(engineScratch, 0);
    advance();
    // The engine gets the position this chunk began at; readPosition has already moved past it.
    engine->processBlock(processed, processed, engineScratch, first);
    for (int c = 0; c < destination.getNumChannels(); ++c)
    {
        // A scratch buffer marked as cleared is silence, so the destination is cleared rather than
        // copied into.
        if (c < processed && !engineScratch.hasBeenCleared())
            destination.copyFrom(c, start, engineScratch, c, 0, frames);
        else
            destination.clear(c, start, frames);
    }
}
