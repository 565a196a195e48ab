/*
 * Pulls audio from another source at that source's rate and hands it on at the output rate, using
 * a soxr converter. getNextAudioBlock alternates two steps: pull copies converted frames waiting
 * in pending, and when none are left feed fetches more input and converts it. Unused frames stay
 * in pending for the next block. The counters fed and produced run from the last seek, so a seek
 * zeroes them and also starts with a converter that holds no old audio. Methods called from
 * outside take the lock, while dropConverter, reposition, restartCounters, pull and feed rely on
 * their caller holding it. Until prepareToPlay has succeeded, blocks are silent.
 */
#include "qel_loudness/audiofile/R8brainPositionableAudioSource.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int minimumInputBlock = 2048;
// Feeds in a row that give no output before a block gives up (the converter emits its first
// frames after its delay; an input that never delivers must not hold the audio thread).
constexpr int maximumEmptyFeeds = 64;
} // namespace

R8brainPositionableAudioSource::R8brainPositionableAudioSource(juce::PositionableAudioSource* source, int channels,
                                                               double rate)
    : inputRate(rate), numChannels(std::max(channels, 1)), input(source)
{
    jassert(input != nullptr);
    outputPosition = input->getNextReadPosition();
    looping = input->isLooping();
}

R8brainPositionableAudioSource::~R8brainPositionableAudioSource()
{
    const std::lock_guard guard(lock);
    dropConverter();
}

// Rounds to the nearest frame: 1000 frames at 44100 Hz are 1088.4 at 48000 Hz, so 1088. Without a
// valid output rate the count passes through unchanged.
juce::int64 R8brainPositionableAudioSource::toOutputFrames(juce::int64 frames, double inRate, double outRate)
{
    if (outRate <= 0.0 || inRate == outRate)
        return frames;
    return static_cast<juce::int64>(std::llround(static_cast<double>(frames) * outRate / inRate));
}

// Undoes toOutputFrames only up to rounding. From 96000 to 48000 Hz, input frame 1 becomes output
// frame 1 (0.5 rounded up), which maps back to input frame 2.
juce::int64 R8brainPositionableAudioSource::toInputFrames(juce::int64 frames, double inRate, double outRate)
{
    if (outRate <= 0.0 || inRate == outRate)
        return frames;
    return static_cast<juce::int64>(std::llround(static_cast<double>(frames) * inRate / outRate));
}

// Gives the most input frames one feed may request; the player sizes its engine buffer with the
// same function, so a full feed fits in one chunk. Small blocks are treated as 2048: from 96000 to
// 48000 Hz a block of 512 gives 4096. From 44100 to 48000 Hz the result of 1882 is raised to 2048,
// while a block of 4096 gives 3764.
int R8brainPositionableAudioSource::maximumInputBlock(int blockSize, double inRate, double outRate)
{
    double frames = 0.0;
    if (blockSize > minimumInputBlock)
        frames = outRate <= 0.0 ? blockSize : std::ceil(blockSize * inRate / outRate);
    else
        frames = outRate <= 0.0 ? minimumInputBlock : std::ceil(inRate / outRate * minimumInputBlock);
    // A rate pair that asks for more than an int holds is capped (a buffer holds no more).
    frames = std::min(frames, static_cast<double>(std::numeric_limits<int>::max() / 4));
    return std::max(static_cast<int>(frames), minimumInputBlock);
}

// Both pointers end up null, so calling this again does no harm. Frames in pending came from the
// old converter and are dropped with it.
void R8brainPositionableAudioSource::dropConverter()
{
    if (converter != nullptr)
        soxr_delete(converter);
    if (spare != nullptr)
        soxr_delete(spare);
    converter = spare = nullptr;
    spareUsed = false;
    pendingRead = pendingCount = 0;
}

void R8brainPositionableAudioSource::prepareToPlay(int blockSize, double rate)
{
    const std::lock_guard guard(lock);
    outputRate = rate;
    maxInputBlock = maximumInputBlock(blockSize, inputRate, outputRate);
    input->prepareToPlay(maxInputBlock, inputRate);
    dropConverter();
    inputDelay = 0;

    // Equal or unusable rates get no converter, and blocks then pass straight from the input.
    if (outputRate > 0.0 && inputRate > 0.0 && inputRate != outputRate)
    {
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_32_BITQ, SOXR_LINEAR_PHASE);
        quality.passband_end = 0.98; // a 2 % transition band below the lower Nyquist frequency
        quality.stopband_begin = 1.0;
        // The _S formats are soxr's split layout, one array per channel, which is why soxr_process
        // is given arrays of channel pointers.
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        soxr_error_t error = nullptr;
        converter = soxr_create(inputRate, outputRate, static_cast<unsigned>(numChannels), &error, &io, &quality,
                                nullptr);
        if (error == nullptr && converter != nullptr)
            spare = soxr_create(inputRate, outputRate, static_cast<unsigned>(numChannels), &error, &io, &quality,
                                nullptr);
        if (error != nullptr || converter == nullptr || spare == nullptr)
        {
            // No converter (out of memory): the source stays unprepared and plays silence.
            dropConverter();
            prepared = false;
            return;
        }
        inputBuffer.setSize(numChannels, maxInputBlock);
        inputBufferClear = false;
        // Room for what one feed can yield: its own frames plus what the converter still held.
        const double ratio = outputRate / inputRate;
        // From 96000 to 48000 Hz with 4096 input frames this is ceil(8192 x 0.5) + 8192 = 12288
        // frames per channel. feed passes this size to soxr as the output limit.
        const auto capacity = static_cast<std::size_t>(std::ceil((maxInputBlock + 2.0 * minimumInputBlock) * ratio))
                              + static_cast<std::size_t>(4 * minimumInputBlock);
        pending.assign(static_cast<std::size_t>(numChannels), std::vector<float>(capacity, 0.0f));
        inputPointers.assign(static_cast<std::size_t>(numChannels), nullptr);
        outputPointers.assign(static_cast<std::size_t>(numChannels), nullptr);

        // The converter's delay in input frames: fed silence until its first frame comes out.
        const int step = 16;
        inputBuffer.clear();
        for (int c = 0; c < numChannels; ++c)
        {
            inputPointers[static_cast<std::size_t>(c)] = inputBuffer.getReadPointer(c);
            outputPointers[static_cast<std::size_t>(c)] = pending[static_cast<std::size_t>(c)].data();
        }
        std::size_t done = 0, out = 0;
        juce::int64 probed = 0;
        // The limit ends the probe if no output ever comes. Steps of 16 frames make the measured
        // delay exact to within about one step.
        while (out == 0 && probed < 1 << 20)
        {
            soxr_process(converter, inputPointers.data(), static_cast<std::size_t>(step), &done, outputPointers.data(),
                         pending[0].size(), &out);
            probed += static_cast<juce::int64>(done);
        }
        // The input behind the first output frame itself is not delay, so it is taken off: from
        // 96000 to 48000 Hz that is 2 frames.
        inputDelay = std::max<juce::int64>(probed - static_cast<juce::int64>(std::ceil(inputRate / outputRate)), 0);
        inputBufferClear = true;
    }
    else
    {
        inputBuffer.setSize(0, 0);
        pending.clear();
        pending.shrink_to_fit();
    }
    prepared = true;
    // Also clears the converter, which still holds the silence fed by the probe; otherwise that
    // would come out ahead of the audio.
    reposition();
}

void R8brainPositionableAudioSource::releaseResources()
{
    const std::lock_guard guard(lock);
    input->releaseResources();
    dropConverter();
    inputBuffer.setSize(0, 0);
    pending.clear();
    pending.shrink_to_fit();
    maxInputBlock = 0;
    prepared = false;
}

// Starts afresh at outputPosition, which is the reference here: the input position is derived from
// it. Old history, waiting frames and counters go together, since feed works out its needs from
// the counters.
void R8brainPositionableAudioSource::reposition()
{
    if (converter != nullptr)
        soxr_clear(converter);
    pendingRead = pendingCount = 0;
    fed = produced = 0;
    input->setNextReadPosition(mapToInput(outputPosition));
}

// The position is in output frames, unlike the two seek methods below, which take input frames.
void R8brainPositionableAudioSource::setNextReadPosition(juce::int64 position)
{
    const std::lock_guard guard(lock);
    outputPosition = std::max<juce::int64>(position, 0);
    reposition();
}

juce::int64 R8brainPositionableAudioSource::getNextReadPosition() const
{
    const std::lock_guard guard(lock);
    return outputPosition;
}

juce::int64 R8brainPositionableAudioSource::getTotalLength() const
{
    const std::lock_guard guard(lock);
    return mapToOutput(input->getTotalLength());
}

bool R8brainPositionableAudioSource::isLooping() const
{
    const std::lock_guard guard(lock);
    return looping;
}

void R8brainPositionableAudioSource::setLooping(bool shouldLoop)
{
    const std::lock_guard guard(lock);
    if (shouldLoop == looping)
        return;
    looping = shouldLoop;
    input->setLooping(shouldLoop);
    reposition();
}

// Here the input position is the reference and the output position follows from it, so rounding
// cannot shift the input away from the frame asked for. The converter is not touched; the caller
// has to supply one without history.
void R8brainPositionableAudioSource::restartCounters(juce::int64 inputPosition)
{
    const auto position = std::max<juce::int64>(inputPosition, 0);
    outputPosition = mapToOutput(position);
    pendingRead = pendingCount = 0;
    fed = produced = 0;
    input->setNextReadPosition(position);
}

void R8brainPositionableAudioSource::seekResampledPlayback(juce::int64 inputPosition)
{
    const std::lock_guard guard(lock);
    if (converter != nullptr)
        soxr_clear(converter);
    restartCounters(inputPosition);
}

// Swaps in the spare, so no soxr_clear runs during the seek. The converter swapped out still holds
// old audio, so spareUsed blocks a second swap until refreshSpare has run. On false nothing has
// changed and the seek can be tried again; without a converter the seek goes ahead directly.
bool R8brainPositionableAudioSource::seekFromBlock(juce::int64 inputPosition)
{
    const std::lock_guard guard(lock);
    if (converter != nullptr)
    {
        if (spare == nullptr || spareUsed)
            return false;
        std::swap(converter, spare);
        spareUsed = true;
    }
    restartCounters(inputPosition);
    return true;
}

// Clears the converter that seekFromBlock swapped out, which makes the next such seek possible.
void R8brainPositionableAudioSource::refreshSpare()
{
    const std::lock_guard guard(lock);
    if (spare != nullptr && spareUsed)
        soxr_clear(spare);
    spareUsed = false;
}

bool R8brainPositionableAudioSource::canSeekFromBlock() const
{
    const std::lock_guard guard(lock);
    return converter == nullptr || (spare != nullptr && !spareUsed);
}

// Counts the input frames needed for n output frames, with the same formula as feed: 512 frames
// from 96000 to 48000 Hz take 1024 plus the delay.
juce::int64 R8brainPositionableAudioSource::resamplerChainLength(juce::int64 n) const
{
    const std::lock_guard guard(lock);
    if (converter == nullptr)
        return std::max<juce::int64>(n, 0);
    if (n <= 0)
        return 0;
    return static_cast<juce::int64>(std::ceil(static_cast<double>(n) * inputRate / outputRate)) + inputDelay;
}

bool R8brainPositionableAudioSource::hasResampler() const
{
    const std::lock_guard guard(lock);
    return converter != nullptr;
}

int R8brainPositionableAudioSource::getMaximumInputBlock() const
{
    const std::lock_guard guard(lock);
    return maxInputBlock;
}

// Returns 0 when nothing is waiting, which tells getNextAudioBlock to feed. A partly used pending
// keeps its remaining frames, and produced counts what was actually handed out.
int R8brainPositionableAudioSource::pull(const juce::AudioSourceChannelInfo& request, int offset, int wanted)
{
    const int available = std::min(wanted, pendingCount - pendingRead);
    if (available <= 0)
        return 0;
    const int channels = std::min(request.buffer->getNumChannels(), numChannels);
    for (int c = 0; c < channels; ++c)
        request.buffer->copyFrom(c, request.startSample + offset,
                                 pending[static_cast<std::size_t>(c)].data() + pendingRead, available);
    pendingRead += available;
    if (pendingRead >= pendingCount)
        pendingRead = pendingCount = 0;
    produced += available;
    return available;
}

// Call it only when pending is used up, because the new output overwrites it from the start.
int R8brainPositionableAudioSource::feed(std::int64_t wanted)
{
    const std::int64_t need = std::clamp<std::int64_t>(produced + wanted, 1, std::numeric_limits<std::int32_t>::max());
    // Worked out from the totals since the last seek, so rounding does not add up. From 44100 to
    // 48000 Hz, blocks of 512 need 470.4 frames each, and once the delay is filled the feeds come
    // to 471, 470, 471 and so on.
    const auto required = static_cast<std::int64_t>(std::ceil(static_cast<double>(need) * inputRate / outputRate))
                          + inputDelay - fed;
    // At least one frame keeps the converter moving, and at most what inputBuffer holds; a larger
    // need is met by several feeds.
    const int frames = static_cast<int>(std::clamp<std::int64_t>(required, 1, maxInputBlock));

    // Whatever the input leaves unwritten is then silence rather than samples from the last feed.
    if (!inputBufferClear)
        inputBuffer.clear();
    inputBufferClear = false;
    input->getNextAudioBlock(juce::AudioSourceChannelInfo(&inputBuffer, 0, frames));

    for (int c = 0; c < numChannels; ++c)
    {
        inputPointers[static_cast<std::size_t>(c)] = inputBuffer.getReadPointer(c);
        outputPointers[static_cast<std::size_t>(c)] = pending[static_cast<std::size_t>(c)].data();
    }
    std::size_t consumed = 0, out = 0;
    soxr_process(converter, inputPointers.data(), static_cast<std::size_t>(frames), &consumed, outputPointers.data(),
                 pending[0].size(), &out);
    pendingRead = 0;
    pendingCount = static_cast<int>(out);
    fed += frames;
    return pendingCount;
}

void R8brainPositionableAudioSource::getNextAudioBlock(const juce::AudioSourceChannelInfo& request)
{
    if (request.buffer == nullptr || request.numSamples <= 0)
        return;
    const std::lock_guard guard(lock);
    if (!prepared)
    {
        request.clearActiveBufferRegion();
        // The position moves on through silence too, so the timeline keeps pace with the host.
        outputPosition += request.numSamples;
        return;
    }
    if (converter == nullptr)
    {
        input->getNextAudioBlock(request);
        for (int c = numChannels; c < request.buffer->getNumChannels(); ++c)
            request.buffer->clear(c, request.startSample, request.numSamples);
        outputPosition += request.numSamples;
        return;
    }

    // Cleared first, so frames past the end, frames the converter could not deliver and channels
    // that pull does not fill are silent.
    request.clearActiveBufferRegion();
    juce::int64 frames = request.numSamples;
    // With a length of 48000 and a position of 47800, a request for 512 frames gets 200 of audio
    // and 312 of silence.
    if (!looping)
        frames = std::clamp<juce::int64>(mapToOutput(input->getTotalLength()) - outputPosition, 0, frames);
    int filled = 0;
    int emptyFeeds = 0;
    while (filled < frames && emptyFeeds < maximumEmptyFeeds)
    {
        const int got = pull(request, filled, static_cast<int>(frames) - filled);
        filled += got;
        // One feed with output sets the count back to 0, so only an unbroken run of empty feeds
        // ends the loop early.
        if (got == 0)
            emptyFeeds = feed(static_cast<int>(frames) - filled) > 0 ? 0 : emptyFeeds + 1;
    }
    // Moves by the whole request even when fewer frames were filled, which takes the position past
    // the length at the end and lets the player see that it has finished.
    outputPosition += request.numSamples;
}
