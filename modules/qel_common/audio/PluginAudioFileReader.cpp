/*
 * Opens an audio file as a JUCE reader and decodes it block by block with bounds checks. Opening
 * runs from the file's type through container detection, decoder, format limits and channel layout
 * to the reader; each step can end it with a status and a sentence. Reads go through readSamples,
 * which moves the decoder with seekTo when needed and gets its audio from decodeBlock. These share
 * position, the frame the decoder delivers next, and readError, which once set makes later reads
 * fail. While exact is false, lengthInSamples is a ceiling, and noteEnd replaces it with the
 * frames decoded.
 */
#include "qel_common/audio/PluginAudioFileReader.h"

#include "qel_common/audio/PluginAudioDecoders.h"
#include "qel_common/audio/PluginAudioSignature.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <type_traits>

namespace
{
using Status = PluginAudioFileOpenStatus;
using Type = juce::AudioChannelSet::ChannelType;

// Builds a result without a reader. The channel count stays 0 unless the caller passes one, as for
// files refused before a decoder could report it.
PluginAudioFileOpenResult refusal(Status status, const juce::String& error, int channels = 0)
{
    PluginAudioFileOpenResult result;
    result.status = status;
    result.error = error;
    result.declaredChannels = channels;
    return result;
}

juce::String rateText(double rate)
{
    // Whole rates print without decimals and others with three: 44100.0 gives "44100" and 8.5
    // gives "8.500".
    return rate == std::floor(rate) ? juce::String(static_cast<juce::int64>(rate)) : juce::String(rate, 3);
}

// ---- Channel order ----

struct ChannelLayout
{
    juce::AudioChannelSet set;
    // The index is a channel's place in the set and the value its place in the file.
    // PluginAudioFileReader::create accepts this only as a permutation of 0 to channels - 1.
    std::vector<int> fileChannelOfJuceChannel;
};

// The set of the file's channel types in JUCE's order (ascending types) and the file channel each
// of its channels comes from. A channel the format names no speaker for, or a speaker a second
// time, becomes a discrete channel (types after every named one, in the file's order): the named
// ones keep their roles.
ChannelLayout layoutOf(const std::vector<std::optional<Type>>& speakers, int channels)
{
    // For a file ordered left, centre, right, the set orders them left, right, centre, and the
    // resulting map is {0, 2, 1}: the set's channel 1 comes from file channel 2.
    std::vector<Type> types(static_cast<size_t>(channels));
    juce::AudioChannelSet named;
    int discrete = 0;
    for (size_t i = 0; i < types.size(); ++i)
    {
        // The speaker list may be shorter than the channel count; channels past its end count as
        // unnamed.
        const auto speaker = i < speakers.size() ? speakers[i] : std::nullopt;
        // A type from discreteChannel0 upwards is treated as unnamed too, so that it cannot
        // collide with the discrete types handed out below.
        if (speaker.has_value() && *speaker < Type::discreteChannel0 && named.getChannelIndexForType(*speaker) < 0)
        {
            types[i] = *speaker;
            named.addChannel(*speaker);
        }
        else
        {
            types[i] = static_cast<Type>(Type::discreteChannel0 + discrete++);
        }
    }
    ChannelLayout result;
    // A set holds each type once, so its size equals the channel count only because the loop above
    // made every type distinct. A repeated type would leave the map with an unfilled entry.
    for (const Type type : types)
        result.set.addChannel(type);
    result.fileChannelOfJuceChannel.resize(types.size());
    for (size_t i = 0; i < types.size(); ++i)
        result.fileChannelOfJuceChannel[static_cast<size_t>(result.set.getChannelIndexForType(types[i]))] =
            static_cast<int>(i);
    return result;
}

// The checks on what the opened decoder found.
std::optional<PluginAudioFileOpenResult> refuseFormat(const PluginAudioStreamInfo& info,
                                                      const PluginAudioFileReaderLimits& limits)
{
    if (info.channels <= 0)
        return refusal(Status::refused, PluginAudioFileErrors::noChannels);
    // A negative limit counts as 0, which refuses every file that has channels.
    if (info.channels > juce::jmax(limits.maxChannels, 0))
        return refusal(Status::tooManyChannels,
                       "The audio file declares " + juce::String(info.channels) + " channels, more than the "
                           + juce::String(limits.maxChannels) + " that are read.",
                       info.channels);
    const double rate = info.sampleRate;
    // Written as a negated range test so that a NaN rate, for which both comparisons are false, is
    // refused as well.
    if (!(rate >= pluginAudioFileMinimumRate && rate <= pluginAudioFileMaximumRate))
        return refusal(Status::refused, "The sample rate " + rateText(rate) + " Hz is outside 16 Hz-2.8224 MHz.",
                       info.channels);
    return std::nullopt;
}

PluginAudioDecoderOpening openDecoder(juce::InputStream& stream, PluginAudioContainer container)
{
    // WAV and AIFF share one decoder and differ in the flag. The caller has already turned unknown
    // containers away, so the empty opening at the end serves values without a decoder.
    switch (container)
    {
        case PluginAudioContainer::wave: return openSndfileDecoder(stream, true);
        case PluginAudioContainer::aiff: return openSndfileDecoder(stream, false);
        case PluginAudioContainer::flac: return openFlacDecoder(stream);
        case PluginAudioContainer::ogg: return openOggDecoder(stream);
        case PluginAudioContainer::mpeg: return openMpegDecoder(stream, findMpegFrames(stream));
        case PluginAudioContainer::unknown: break;
    }
    return {};
}

// ---- Decoded blocks ----

// What a check of decoded samples found (flags).
enum CopyFindings : int
{
    beyondBound = 1, // a finite sample beyond the bound
    notFinite = 2    // a sample that is not a number, or an infinity
};

// One channel of a decoded block, converted to float and copied out (when `out` is given) and
// checked in the same pass: its findings. Non-numbers and infinities pass, noted: callers read
// them as silence or refuse them (integers never hold one). Written without branches so that it
// vectorises; mono and stereo interleaves have their stride fixed at compile time, the common
// cases.
template <typename Sample, int fixedStride>
int copyChannel(const Sample* in, size_t stride, float* out, int frames, float scale, float bound)
{
    if constexpr (fixedStride > 0)
        stride = fixedStride;
    constexpr float largest = std::numeric_limits<float>::max();
    int beyond = 0;
    int other = 0;
    const auto check = [&](float sample) {
        const float magnitude = std::abs(sample);
        // The two flags exclude each other. With a bound of 4, a sample of 5 sets beyond; infinity
        // exceeds the bound but also the largest float, so it sets just other; NaN fails both
        // comparisons here and is caught by the negated test below.
        beyond |= static_cast<int>(magnitude > bound) & static_cast<int>(magnitude <= largest);
        if constexpr (!std::is_integral_v<Sample>)
            other |= static_cast<int>(!(magnitude <= largest));
    };
    if (out != nullptr)
        for (int i = 0; i < frames; ++i)
        {
            float sample = static_cast<float>(in[static_cast<size_t>(i) * stride]);
            // Only integer samples are scaled: with a scale of 1/32768, 16384 becomes 0.5. Float
            // samples ignore the argument.
            if constexpr (std::is_integral_v<Sample>)
                sample *= scale;
            out[i] = sample;
            check(sample);
        }
    else
        for (int i = 0; i < frames; ++i)
        {
            float sample = static_cast<float>(in[static_cast<size_t>(i) * stride]);
            if constexpr (std::is_integral_v<Sample>)
                sample *= scale;
            check(sample);
        }
    return (beyond != 0 ? beyondBound : 0) | (other != 0 ? notFinite : 0);
}

template <typename Sample>
int copyChannelOfAny(const Sample* in, size_t stride, float* out, int frames, float scale, float bound)
{
    // The stride is the distance between successive samples of one channel. A template argument of
    // 0 means that the runtime value is used.
    switch (stride)
    {
        case 1: return copyChannel<Sample, 1>(in, stride, out, frames, scale, bound);
        case 2: return copyChannel<Sample, 2>(in, stride, out, frames, scale, bound);
        default: return copyChannel<Sample, 0>(in, stride, out, frames, scale, bound);
    }
}

// The first finite sample beyond the bound in a block that holds one.
template <typename Sample>
float firstBeyond(const Sample* const* channels, size_t stride, int channelCount, int frames, float scale, float bound)
{
    // Searches one whole channel after another in file order, so the result is not necessarily the
    // earliest in time. The conversion must match copyChannel's, or the value reported could
    // differ from the one that tripped the check.
    for (int c = 0; c < channelCount; ++c)
        for (int i = 0; i < frames; ++i)
        {
            float sample = static_cast<float>(channels[c][static_cast<size_t>(i) * stride]);
            if constexpr (std::is_integral_v<Sample>)
                sample *= scale;
            if (std::isfinite(sample) && std::abs(sample) > bound)
                return sample;
        }
    return 0.0f;
}
} // namespace

//==============================================================================
std::unique_ptr<PluginAudioFileReader> PluginAudioFileReader::create(juce::InputStream* stream,
                                                                     std::unique_ptr<PluginAudioDecoder> decoder,
                                                                     const juce::AudioChannelSet& layout,
                                                                     std::vector<int> fileChannelOfJuceChannel)
{
    // The decoder is taken by value, so a null result destroys it, while the stream is left
    // untouched for the caller.
    if (stream == nullptr || decoder == nullptr)
        return {};
    const int channels = decoder->getInfo().channels;
    if (channels <= 0 || layout.size() != channels || fileChannelOfJuceChannel.size() != static_cast<size_t>(channels))
        return {};
    // The count already matches, so rejecting repeats and out-of-range values is enough to prove a
    // permutation: for two channels {1, 0} passes and {0, 0} fails at its second entry.
    std::vector<bool> mapped(static_cast<size_t>(channels), false);
    for (const int fileChannel : fileChannelOfJuceChannel)
    {
        if (fileChannel < 0 || fileChannel >= channels || mapped[static_cast<size_t>(fileChannel)])
            return {};
        mapped[static_cast<size_t>(fileChannel)] = true;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<PluginAudioFileReader>(
        new PluginAudioFileReader(stream, std::move(decoder), layout, std::move(fileChannelOfJuceChannel)));
}

// The initialisation order matters. The base class takes the format name from opened before it is
// moved into decoder; from then on opened is empty, so streamBytes reads through decoder, which
// must stay declared before it.
PluginAudioFileReader::PluginAudioFileReader(juce::InputStream* stream, std::unique_ptr<PluginAudioDecoder> opened,
                                             const juce::AudioChannelSet& channelSet,
                                             std::vector<int> fileChannelOfJuceChannel)
    : juce::AudioFormatReader(stream, opened->getInfo().formatName), decoder(std::move(opened)), layout(channelSet),
      fileChannel(std::move(fileChannelOfJuceChannel)), streamBytes(decoder->getInfo().fileBytes)
{
    const auto& info = decoder->getInfo();
    numChannels = static_cast<unsigned int>(info.channels);
    sampleRate = info.sampleRate;
    // Whatever the file stores, samples are delivered as 32-bit floats written through JUCE's int
    // pointers. These two fields tell callers to read them that way.
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = info.frames;
    exact = info.exactLength;
    bound = info.lossy ? lossySampleBound : sampleBound;
}

PluginAudioFileReader::~PluginAudioFileReader()
{
    // The decoder reads through `input`, which the base class deletes after this.
    decoder.reset();
}

double PluginAudioFileReader::getByteProgress() const
{
    // An empty or unknown size counts as finished, which also avoids a division by zero. Otherwise
    // 250 of 1000 bytes gives 0.25.
    return streamBytes > 0 ? juce::jlimit(
               0.0, 1.0, static_cast<double>(decoder->bytesConsumed()) / static_cast<double>(streamBytes))
                           : 1.0;
}

juce::int64 PluginAudioFileReader::getMissingFrames() const noexcept
{
    const auto& info = decoder->getInfo();
    // With 96000 frames declared and 81920 decoded, 14080 are missing. An absent total is -1 and
    // gives a negative difference, which becomes 0, as does a file longer than declared.
    return exact && info.declaredFramesAreWritten ? std::max<juce::int64>(0, info.declaredFrames - lengthInSamples) : 0;
}

juce::String PluginAudioFileReader::getDamageWarning() const
{
    const auto framesAndSeconds = [this](juce::int64 frames) {
        return juce::String(frames) + " frames (" + juce::String(static_cast<double>(frames) / sampleRate, 2) + " s)";
    };
    juce::StringArray parts;
    if (silenced > 0)
        parts.add(framesAndSeconds(silenced) + " could not be decoded and are read as silence");
    if (skippedJunk > 0)
        parts.add(juce::String(skippedJunk)
                  + (skippedJunk == 1 ? " byte of junk between its frames was skipped"
                                      : " bytes of junk between its frames were skipped"));
    // A known shortfall already covers a cut last frame, so cutOff is mentioned only when there is
    // none.
    if (const juce::int64 missing = getMissingFrames(); missing > 0)
        parts.add("it ends " + framesAndSeconds(missing) + " short of the "
                  + juce::String(decoder->getInfo().declaredFrames) + " its header declares");
    else if (cutOff)
        parts.add("it ends partway through a frame");
    if (lostAtEnd)
        parts.add("the frames after " + juce::String(lengthInSamples) + " ("
                  + juce::String(static_cast<double>(lengthInSamples) / sampleRate, 2)
                  + " s) could not be decoded and are left out");
    // Each part is a bare clause without a full stop, because the prefix, the joins and the final
    // stop are added here.
    return parts.isEmpty() ? juce::String() : "The audio file is damaged: " + parts.joinIntoString(", and ") + ".";
}

void PluginAudioFileReader::noteEnd()
{
    // Called when the decoder has reported its end, with position at the frames decoded from frame
    // 0. An absent declared total is -1 and never makes the file count as stopped early.
    const juce::int64 declared = decoder->getInfo().declaredFrames;
    // Must come before stoppedEarly, which includes it. Both flags stay set once raised, so a
    // later pass cannot clear them.
    lostAtEnd = lostAtEnd || decoder->framesLostAtEnd();
    stoppedEarly = stoppedEarly || position < declared || lostAtEnd;
    // Lowers the ceiling to what was really decoded, and also shortens a length that was exact if
    // the decoder stops sooner.
    lengthInSamples = position;
    exact = true;
}

int PluginAudioFileReader::decodeBlock(int frames, int* const* destChannels, int numDestChannels, int destOffset)
{
    // The decoder answers in three ways: false is a failure, true with no frames is the end, and
    // true with frames is audio.
    PluginDecodedBlock block;
    if (!decoder->next(frames, block))
    {
        readError = decoder->getError().isNotEmpty() ? decoder->getError()
                                                     : juce::String(PluginAudioFileErrors::unreadable);
        return -1;
    }
    // A restart decodes the same damage again: the most seen over any pass is what was silenced.
    silenced = std::max(silenced, decoder->silencedFrames());
    skippedJunk = std::max(skippedJunk, decoder->skippedJunkBytes());
    cutOff = cutOff || decoder->endedInsideFrame();
    // A block longer than the request is cut to it, which keeps the copy inside the destination
    // buffer.
    const int decoded = std::min(block.frames, frames);
    if (decoded <= 0)
    {
        noteEnd();
        return 0;
    }
    // Every channel is checked, also those the caller does not take.
    int found = 0;
    // c counts channels in JUCE's order and fileChannel[c] finds the source: with the map {0, 2,
    // 1}, destination 1 is filled from file channel 2.
    for (size_t c = 0; c < fileChannel.size(); ++c)
    {
        const int juceChannel = static_cast<int>(c);
        float* out = juceChannel < numDestChannels && destChannels[juceChannel] != nullptr
                         ? reinterpret_cast<float*>(destChannels[juceChannel]) + destOffset
                         : nullptr;
        const auto from = static_cast<size_t>(fileChannel[c]);
        found |= block.integers != nullptr
                     ? copyChannelOfAny(block.integers[from], block.stride, out, decoded, block.integerScale, bound)
                     : copyChannelOfAny(block.floats[from], block.stride, out, decoded, 1.0f, bound);
    }
    // Non-finite samples do not fail the read. They are passed on and remembered for callers that
    // replace them.
    deliveredNonFinite = deliveredNonFinite || (found & notFinite) != 0;
    if ((found & beyondBound) != 0)
    {
        // Samples of this block may already be in the destination, but position is not advanced,
        // so readSamples overwrites them with silence.
        const int channels = static_cast<int>(fileChannel.size());
        const float damaged = block.integers != nullptr
                                  ? firstBeyond(block.integers, block.stride, channels, decoded, block.integerScale,
                                                bound)
                                  : firstBeyond(block.floats, block.stride, channels, decoded, 1.0f, bound);
        // A bound of 4 is reported as +-4.0 (+12 dBFS) and one of 1000 as +-1000 (+60 dBFS).
        const double decibels = 20.0 * std::log10(static_cast<double>(bound));
        readError = "The audio file is damaged: it decodes to a sample of " + juce::String(damaged, 1) + ", beyond +-"
                    + juce::String(bound, bound < 10.0f ? 1 : 0) + " (+" + juce::String(juce::roundToInt(decibels))
                    + " dBFS).";
        return -1;
    }
    position += decoded;
    return decoded;
}

bool PluginAudioFileReader::seekTo(juce::int64 frame)
{
    // A target beyond the known length is not offered to the decoder; it is approached by
    // decoding, which finds the real end.
    if (frame <= lengthInSamples && decoder->seek(frame))
    {
        position = frame;
        return true;
    }
    // Only a target behind the decoder needs a restart. From position 10000, frame 20000 is
    // reached by decoding 4096, 4096 and 1808 frames, while frame 5000 restarts and decodes 4096
    // and 904.
    if (frame < position)
    {
        if (!decoder->restart())
        {
            readError = "The audio file could not be read from frame " + juce::String(frame) + ".";
            return false;
        }
        position = 0;
    }
    while (position < frame)
    {
        // Without destinations the samples are still checked, so damage in the stretch passed over
        // fails the seek.
        const int decoded = decodeBlock(static_cast<int>(std::min<juce::int64>(blockFrames, frame - position)), nullptr,
                                        0, 0);
        if (decoded < 0)
            return false;
        // The audio ended before the target. This still counts as success: position stays short of
        // the frame, and readSamples then delivers silence.
        if (decoded == 0)
            break;
    }
    return true;
}

bool PluginAudioFileReader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                        juce::int64 startSampleInFile, int numSamples)
{
    int done = 0;
    // An earlier failure is final: no decoding is tried again and the whole request becomes
    // silence.
    bool ok = readError.isEmpty();
    // A start at or past the end needs no seek, and a sequential read finds the decoder already in
    // place.
    if (ok && startSampleInFile < lengthInSamples && startSampleInFile != position)
        ok = seekTo(startSampleInFile);
    // A decoder may deliver less than asked, so this repeats until the request is full. The last
    // condition stops it when a seek ended short, since the audio at position would then belong to
    // another frame.
    while (ok && done < numSamples && position < lengthInSamples && startSampleInFile + done == position)
    {
        const int want = static_cast<int>(
            std::min<juce::int64>(static_cast<juce::int64>(numSamples - done), lengthInSamples - position));
        const int decoded = decodeBlock(want, destChannels, numDestChannels, startOffsetInDestBuffer + done);
        ok = decoded >= 0;
        if (decoded <= 0)
            break;
        done += decoded;
        // A decoder still delivering at the most the file's bytes can hold is damaged.
        if (!exact && position >= lengthInSamples)
        {
            // Asks for one frame beyond the ceiling. Only a successful call with no frames
            // confirms the ceiling as the true length; anything else fails the read, though the
            // frames already copied stay in the buffer.
            PluginDecodedBlock more;
            if (decoder->next(1, more) && more.frames == 0)
                noteEnd();
            else
            {
                readError = PluginAudioFileErrors::moreThanItsBytes;
                ok = false;
            }
        }
    }
    // Past the end, and after a failure (including the block that failed), the rest of the
    // request is silence.
    for (int c = 0; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr && numSamples > done)
            std::fill_n(reinterpret_cast<float*>(destChannels[c]) + startOffsetInDestBuffer + done, numSamples - done,
                        0.0f);
    return ok;
}

bool PluginAudioFileReader::settleLength(const std::function<bool(double)>& progress)
{
    if (exact)
        return true;
    // The count must start at frame 0, because noteEnd takes position as the length of the whole
    // file.
    if (position != 0 && !seekTo(0))
        return false;
    while (!exact)
    {
        // Asked before each block. A cancel leaves readError empty and the length inexact, so the
        // reader remains usable and later reads seek from where this stopped.
        if (progress && !progress(getByteProgress()))
            return false;
        const int want = static_cast<int>(std::min<juce::int64>(blockFrames, lengthInSamples - position));
        // The ceiling is reached without an end, so the decoder is asked once more, as in
        // readSamples.
        if (want <= 0)
        {
            PluginDecodedBlock more;
            if (!decoder->next(1, more) || more.frames != 0)
            {
                readError = PluginAudioFileErrors::moreThanItsBytes;
                return false;
            }
            noteEnd();
            break;
        }
        // A return of 0 needs no handling here: decodeBlock has then called noteEnd, which sets
        // exact and ends the loop.
        if (decodeBlock(want, nullptr, 0, 0) < 0)
            return false;
    }
    return seekTo(0);
}

//==============================================================================
PluginAudioFileOpenResult openAudioFileReaderOn(juce::InputStream* stream, const PluginAudioFileReaderLimits& limits)
{
    // A null stream arrives here when a file could not be opened, and a negative length means the
    // stream does not know its size.
    if (stream == nullptr || stream->getTotalLength() < 0)
        return refusal(Status::unreadable, PluginAudioFileErrors::unreadable);

    const auto container = detectAudioContainer(*stream);
    // Up to here the type is unknown and the status is unreadable. Later failures concern a
    // recognised type and give refused or tooManyChannels.
    if (container == PluginAudioContainer::unknown)
        return refusal(Status::unreadable, PluginAudioFileErrors::notAudio);
    auto opening = openDecoder(*stream, container);
    if (opening.decoder == nullptr)
        return refusal(Status::refused, opening.refusal.isNotEmpty() ? opening.refusal
                                                                     : juce::String(PluginAudioFileErrors::unreadable));
    const auto& info = opening.decoder->getInfo();
    if (auto refused = refuseFormat(info, limits))
        return std::move(*refused);

    PluginAudioFileOpenResult result;
    // Copied before the decoder is moved away, so that the refusal below can still give the
    // channel count.
    result.declaredChannels = info.channels;
    result.clampedFrames = info.clampedFrames;
    auto channelLayout = layoutOf(info.speakers, info.channels);
    result.reader = PluginAudioFileReader::create(stream, std::move(opening.decoder), channelLayout.set,
                                                  std::move(channelLayout.fileChannelOfJuceChannel));
    if (result.reader == nullptr)
        return refusal(Status::refused, PluginAudioFileErrors::unreadable, result.declaredChannels);
    result.status = Status::opened;
    return result;
}

PluginAudioFileOpenResult openAudioFileReader(std::unique_ptr<juce::InputStream> stream,
                                              const PluginAudioFileReaderLimits& limits)
{
    auto result = openAudioFileReaderOn(stream.get(), limits);
    // Without this release the stream would be deleted twice, here and by the reader. When no
    // reader was made, the unique_ptr deletes it on return.
    if (result.reader != nullptr)
        stream.release(); // the reader owns it now
    return result;
}

PluginAudioFileOpenResult openAudioFile(const juce::File& file, const PluginAudioFileReaderLimits& limits)
{
    std::error_code error;
    // The error_code overload reports failures without throwing, and status follows symbolic
    // links, so a link to a regular file is accepted.
    const auto type = std::filesystem::status(file.getFullPathName().toStdString(), error).type();
    if (type == std::filesystem::file_type::not_found || (error && type == std::filesystem::file_type::none))
        return refusal(Status::unreadable, PluginAudioFileErrors::notFound);
    if (type != std::filesystem::file_type::regular)
        return refusal(Status::refused, PluginAudioFileErrors::notRegular);
    return openAudioFileReader(file.createInputStream(), limits);
}
