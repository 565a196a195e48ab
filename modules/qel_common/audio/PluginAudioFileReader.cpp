#include "qel_common/audio/PluginAudioFileReader.h"

#include "qel_common/audio/PluginAudioSignature.h"
#include "qel_common/audio/PluginVorbisHeaders.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <type_traits>

// libsndfile reads the stream through these callbacks; offsets are relative to where the stream
// stood when the file was opened.
struct PluginAudioFileReader::Decoder
{
    explicit Decoder(juce::InputStream& s) : stream(s), base(s.getPosition()) {}
    ~Decoder()
    {
        if (file != nullptr)
            sf_close(file);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    static sf_count_t length(void* user)
    {
        auto& d = *static_cast<Decoder*>(user);
        const juce::int64 total = d.stream.getTotalLength();
        return total >= d.base ? total - d.base : 0;
    }

    static sf_count_t seek(sf_count_t offset, int whence, void* user)
    {
        auto& d = *static_cast<Decoder*>(user);
        juce::int64 target = offset;
        if (whence == SEEK_CUR)
            target += d.stream.getPosition() - d.base;
        else if (whence == SEEK_END)
            target += length(user);
        if (target < 0)
            return -1;
        d.stream.setPosition(d.base + target);
        return d.stream.getPosition() - d.base;
    }

    static sf_count_t read(void* destination, sf_count_t count, void* user)
    {
        auto& d = *static_cast<Decoder*>(user);
        sf_count_t done = 0;
        while (done < count)
        {
            const int want = static_cast<int>(std::min<sf_count_t>(count - done, INT_MAX));
            const int got = d.stream.read(static_cast<char*>(destination) + done, want);
            if (got <= 0)
                break;
            done += got;
        }
        return done;
    }

    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }

    static sf_count_t tell(void* user)
    {
        auto& d = *static_cast<Decoder*>(user);
        return d.stream.getPosition() - d.base;
    }

    juce::InputStream& stream;
    const juce::int64 base;
    SNDFILE* file = nullptr;
    SF_INFO info{};
};

namespace
{
using Status = PluginAudioFileOpenStatus;
using Type = juce::AudioChannelSet::ChannelType;
using Decoder = PluginAudioFileReader::Decoder;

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
    return rate == std::floor(rate) ? juce::String(static_cast<juce::int64>(rate)) : juce::String(rate, 3);
}

// ---- Channel order ----

// The order the Vorbis I specification gives 1 to 8 channels (Opus mapping family 1 too).
std::vector<Type> vorbisOrder(int channels)
{
    switch (channels)
    {
        case 3: return {Type::left, Type::centre, Type::right};
        case 4: return {Type::left, Type::right, Type::leftSurround, Type::rightSurround};
        case 5: return {Type::left, Type::centre, Type::right, Type::leftSurround, Type::rightSurround};
        case 6: return {Type::left, Type::centre, Type::right, Type::leftSurround, Type::rightSurround, Type::LFE};
        case 7:
            return {Type::left,           Type::centre, Type::right, Type::leftSurroundSide, Type::rightSurroundSide,
                    Type::centreSurround, Type::LFE};
        case 8:
            return {
                Type::left,         Type::centre,        Type::right, Type::leftSurroundSide, Type::rightSurroundSide,
                Type::leftSurround, Type::rightSurround, Type::LFE};
        default: return {};
    }
}

// The order the FLAC format gives 3 to 8 channels (the WAV speaker order).
std::vector<Type> flacOrder(int channels)
{
    switch (channels)
    {
        case 3: return {Type::left, Type::right, Type::centre};
        case 4: return {Type::left, Type::right, Type::leftSurround, Type::rightSurround};
        case 5: return {Type::left, Type::right, Type::centre, Type::leftSurround, Type::rightSurround};
        case 6: return {Type::left, Type::right, Type::centre, Type::LFE, Type::leftSurround, Type::rightSurround};
        case 7:
            return {Type::left,
                    Type::right,
                    Type::centre,
                    Type::LFE,
                    Type::centreSurround,
                    Type::leftSurroundSide,
                    Type::rightSurroundSide};
        case 8:
            return {Type::left,         Type::right,         Type::centre,           Type::LFE,
                    Type::leftSurround, Type::rightSurround, Type::leftSurroundSide, Type::rightSurroundSide};
        default: return {};
    }
}

// A WAVE_FORMAT_EXTENSIBLE speaker as libsndfile names it, as JUCE's WAV reader maps the mask:
// the back pair are JUCE's surrounds, the side pair its side surrounds.
std::optional<Type> typeOfSndfileChannel(int channel)
{
    switch (channel)
    {
        case SF_CHANNEL_MAP_MONO:
        case SF_CHANNEL_MAP_CENTER:
        case SF_CHANNEL_MAP_FRONT_CENTER: return Type::centre;
        case SF_CHANNEL_MAP_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT: return Type::left;
        case SF_CHANNEL_MAP_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT: return Type::right;
        case SF_CHANNEL_MAP_LFE: return Type::LFE;
        case SF_CHANNEL_MAP_REAR_LEFT: return Type::leftSurround;
        case SF_CHANNEL_MAP_REAR_RIGHT: return Type::rightSurround;
        case SF_CHANNEL_MAP_REAR_CENTER: return Type::centreSurround;
        case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: return Type::leftCentre;
        case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: return Type::rightCentre;
        case SF_CHANNEL_MAP_SIDE_LEFT: return Type::leftSurroundSide;
        case SF_CHANNEL_MAP_SIDE_RIGHT: return Type::rightSurroundSide;
        case SF_CHANNEL_MAP_TOP_CENTER: return Type::topMiddle;
        case SF_CHANNEL_MAP_TOP_FRONT_LEFT: return Type::topFrontLeft;
        case SF_CHANNEL_MAP_TOP_FRONT_RIGHT: return Type::topFrontRight;
        case SF_CHANNEL_MAP_TOP_FRONT_CENTER: return Type::topFrontCentre;
        case SF_CHANNEL_MAP_TOP_REAR_LEFT: return Type::topRearLeft;
        case SF_CHANNEL_MAP_TOP_REAR_RIGHT: return Type::topRearRight;
        case SF_CHANNEL_MAP_TOP_REAR_CENTER: return Type::topRearCentre;
        default: return std::nullopt;
    }
}

// What JUCE's WAV reader assumed for a WAV without a speaker mask.
juce::AudioChannelSet canonicalWavSet(int channels)
{
    switch (channels)
    {
        case 7: return juce::AudioChannelSet::create7point0SDDS();
        case 8: return juce::AudioChannelSet::create7point1SDDS();
        default: return juce::AudioChannelSet::canonicalChannelSet(channels);
    }
}

struct ChannelLayout
{
    juce::AudioChannelSet set;
    std::vector<int> fileChannelOfJuceChannel;
};

// The set of the file's channel types, in JUCE's order (ascending types), and the file channel
// each of its channels comes from. A list with a repeated or unknown type gives nothing.
std::optional<ChannelLayout> layoutOfTypes(const std::vector<Type>& fileTypes)
{
    ChannelLayout result;
    for (const Type type : fileTypes)
    {
        if (result.set.getChannelIndexForType(type) >= 0)
            return std::nullopt;
        result.set.addChannel(type);
    }
    result.fileChannelOfJuceChannel.resize(fileTypes.size());
    for (size_t i = 0; i < fileTypes.size(); ++i)
        result.fileChannelOfJuceChannel[static_cast<size_t>(result.set.getChannelIndexForType(fileTypes[i]))] =
            static_cast<int>(i);
    return result;
}

ChannelLayout inFileOrder(const juce::AudioChannelSet& set)
{
    ChannelLayout result{set, {}};
    for (int i = 0; i < set.size(); ++i)
        result.fileChannelOfJuceChannel.push_back(i);
    return result;
}

ChannelLayout channelLayoutOf(const Decoder& decoder, PluginAudioContainer container, const PluginOggLayout& ogg)
{
    const int channels = decoder.info.channels;
    if (container == PluginAudioContainer::ogg || container == PluginAudioContainer::flac)
    {
        // Ogg and FLAC carry no speaker list: their formats fix the order by the channel count.
        // An Opus stream outside mapping family 1 names no speakers beyond stereo.
        const bool ordered = container == PluginAudioContainer::flac || !ogg.opus || ogg.opusMappingFamily == 1;
        const auto types = container == PluginAudioContainer::flac ? flacOrder(channels) : vorbisOrder(channels);
        if (channels <= 2)
            return inFileOrder(juce::AudioChannelSet::canonicalChannelSet(channels));
        if (ordered)
            if (auto layout = layoutOfTypes(types))
                return *layout;
        return inFileOrder(juce::AudioChannelSet::discreteChannels(channels));
    }
    if (container == PluginAudioContainer::wave)
    {
        std::vector<int> map(static_cast<size_t>(channels));
        if (sf_command(decoder.file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)))
            == SF_TRUE)
        {
            std::vector<Type> types;
            for (const int channel : map)
                if (const auto type = typeOfSndfileChannel(channel))
                    types.push_back(*type);
            if (types.size() == map.size())
                if (auto layout = layoutOfTypes(types))
                    return *layout;
        }
        // An extensible WAV whose speaker mask names none of its channels (a mask of 0) says they
        // are no speakers; only a plain WAV implies the usual set by its channel count.
        if ((decoder.info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX && channels > 2)
            return inFileOrder(juce::AudioChannelSet::discreteChannels(channels));
        return inFileOrder(canonicalWavSet(channels));
    }
    return inFileOrder(juce::AudioChannelSet::canonicalChannelSet(channels));
}

// ---- Containers and their lengths ----

bool majorFormatFits(PluginAudioContainer container, int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    switch (container)
    {
        case PluginAudioContainer::wave:
            return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
        case PluginAudioContainer::aiff: return major == SF_FORMAT_AIFF;
        case PluginAudioContainer::flac: return major == SF_FORMAT_FLAC;
        case PluginAudioContainer::ogg: return major == SF_FORMAT_OGG;
        case PluginAudioContainer::mpeg: return major == SF_FORMAT_MPEG;
        case PluginAudioContainer::unknown: break;
    }
    return false;
}

const char* containerName(PluginAudioContainer container)
{
    switch (container)
    {
        case PluginAudioContainer::wave: return "WAV";
        case PluginAudioContainer::aiff: return "AIFF";
        case PluginAudioContainer::flac: return "FLAC";
        case PluginAudioContainer::ogg: return "Ogg";
        case PluginAudioContainer::mpeg: return "MP3";
        case PluginAudioContainer::unknown: break;
    }
    return "audio";
}

bool compressedSubtype(int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
        case SF_FORMAT_ALAC_16:
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24:
        case SF_FORMAT_ALAC_32: return true;
        default: return false;
    }
}

// Bytes per frame of the PCM-like encodings whose data size a header states.
int frameBytesOf(int format, int channels)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return channels;
        case SF_FORMAT_PCM_16: return 2 * channels;
        case SF_FORMAT_PCM_24: return 3 * channels;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4 * channels;
        case SF_FORMAT_DOUBLE: return 8 * channels;
        default: return 0;
    }
}

// The body of the first chunk with this tag, at most `limit` bytes of it.
juce::MemoryBlock chunkBody(SNDFILE* file, const char* tag, size_t limit, juce::int64& declaredSize)
{
    SF_CHUNK_INFO wanted{};
    std::strncpy(wanted.id, tag, sizeof(wanted.id) - 1);
    wanted.id_size = static_cast<unsigned>(std::strlen(tag));
    SF_CHUNK_ITERATOR* chunk = sf_get_chunk_iterator(file, &wanted);
    declaredSize = -1;
    if (chunk == nullptr)
        return {};
    SF_CHUNK_INFO info{};
    if (sf_get_chunk_size(chunk, &info) != SF_ERR_NO_ERROR)
        return {};
    declaredSize = info.datalen;
    if (limit == 0 || info.datalen == 0 || info.datalen > limit)
        return {};
    juce::MemoryBlock body(info.datalen);
    info.data = body.getData();
    if (sf_get_chunk_data(chunk, &info) != SF_ERR_NO_ERROR)
        return {};
    return body;
}

// The frames a WAV, RF64 or AIFF header declares: the data chunk's size (the ds64 size for
// RF64), or an AIFF COMM chunk's frame count; -1 when it does not say.
juce::int64 declaredFrames(const Decoder& decoder)
{
    const int format = decoder.info.format;
    const int major = format & SF_FORMAT_TYPEMASK;
    juce::int64 size = -1;
    if (major == SF_FORMAT_AIFF)
    {
        // Channels (16 bits), then the frame count (32 bits, big-endian).
        const auto common = chunkBody(decoder.file, "COMM", 64, size);
        if (common.getSize() < 6)
            return -1;
        const auto* b = static_cast<const unsigned char*>(common.getData());
        return (static_cast<juce::int64>(b[2]) << 24) | (b[3] << 16) | (b[4] << 8) | b[5];
    }
    const int frameBytes = frameBytesOf(format, decoder.info.channels);
    if (frameBytes <= 0)
        return -1;
    chunkBody(decoder.file, "data", 0, size);
    if (major == SF_FORMAT_RF64 && size == 0xffffffffLL)
    {
        // ds64: the RIFF size, then the data size (64 bits each, little-endian).
        juce::int64 ds64Size = 0;
        const auto ds64 = chunkBody(decoder.file, "ds64", 4096, ds64Size);
        if (ds64.getSize() < 16)
            return -1;
        const auto* b = static_cast<const unsigned char*>(ds64.getData());
        juce::uint64 data = 0;
        for (int i = 7; i >= 0; --i)
            data = (data << 8) | b[8 + i];
        return static_cast<juce::int64>(std::min<juce::uint64>(data, static_cast<juce::uint64>(LLONG_MAX)))
               / frameBytes;
    }
    return size >= 0 ? size / frameBytes : -1;
}

// Everything about the stream that is decided before libsndfile sees it.
std::optional<PluginAudioFileOpenResult> refuseBeforeDecoding(juce::InputStream& stream,
                                                              PluginAudioContainer& container, PluginOggLayout& ogg)
{
    container = detectAudioContainer(stream);
    if (container == PluginAudioContainer::unknown)
        return refusal(Status::unreadable, PluginAudioFileErrors::notAudio);
    if (container != PluginAudioContainer::ogg)
        return std::nullopt;
    ogg = scanOggLayout(stream);
    if (ogg.streams > 1)
        return refusal(Status::refused, PluginAudioFileErrors::severalStreams);
    if (ogg.opus && std::abs(ogg.opusGainDb) > pluginOpusGainLimitDb)
        return refusal(Status::refused,
                       "The Opus file's output gain of " + juce::String(ogg.opusGainDb, 1) + " dB is outside +-24 dB.");
    // Every Ogg file's first pages are read here as libsndfile will read them, an Opus file's too:
    // the page scan above does not check sums, and a first page it reads as Opus may be one that
    // libogg skips for a Vorbis stream behind it.
    switch (checkVorbisHeaders(stream))
    {
        case PluginVorbisHeaders::damaged: return refusal(Status::refused, PluginAudioFileErrors::damagedVorbisHeaders);
        case PluginVorbisHeaders::tornPages: return refusal(Status::refused, PluginAudioFileErrors::tornOggPages);
        case PluginVorbisHeaders::tooLarge:
            return refusal(Status::refused, "The Ogg Vorbis file's headers run past "
                                                + juce::String(pluginVorbisHeaderLimitBytes >> 20) + " MB.");
        case PluginVorbisHeaders::notVorbis:
        case PluginVorbisHeaders::complete: break;
    }
    return std::nullopt;
}

// The checks on what the opened decoder reports.
std::optional<PluginAudioFileOpenResult> refuseFormat(const SF_INFO& info, PluginAudioContainer container,
                                                      const PluginAudioFileReaderLimits& limits)
{
    if (!majorFormatFits(container, info.format))
        return refusal(Status::refused,
                       juce::String("The file starts like a ") + containerName(container) + " file but is not one.");
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if (container == PluginAudioContainer::ogg && subtype != SF_FORMAT_VORBIS && subtype != SF_FORMAT_OPUS)
        return refusal(Status::refused, PluginAudioFileErrors::wrongOggCodec);
    if (info.channels <= 0)
        return refusal(Status::refused, PluginAudioFileErrors::noChannels);
    if (info.channels > juce::jmax(limits.maxChannels, 0))
        return refusal(Status::tooManyChannels,
                       "The audio file declares " + juce::String(info.channels) + " channels, more than the "
                           + juce::String(limits.maxChannels) + " that are read.",
                       info.channels);
    const double rate = info.samplerate;
    if (!(rate >= pluginAudioFileMinimumRate && rate <= pluginAudioFileMaximumRate))
        return refusal(Status::refused, "The sample rate " + rateText(rate) + " Hz is outside 16 Hz-2.8224 MHz.",
                       info.channels);
    return std::nullopt;
}
// ---- Decoded blocks ----

// One channel of an interleaved block, converted to float and copied out (when `out` is given)
// and, for float samples, checked in the same pass: true when a sample is finite and beyond the
// bound. Non-numbers and infinities pass: callers read them as silence or refuse them. Integer
// samples (full-scale 32 bits) cannot be beyond it. Written without branches so that it
// vectorises; mono and stereo have their stride fixed at compile time, the common cases.
template <typename Sample, int fixedStride>
bool copyChannel(const Sample* in, size_t stride, float* out, int frames)
{
    if constexpr (fixedStride > 0)
        stride = fixedStride;
    if constexpr (std::is_integral_v<Sample>)
    {
        constexpr float scale = 1.0f / 2147483648.0f;
        if (out != nullptr)
            for (int i = 0; i < frames; ++i)
                out[i] = static_cast<float>(in[static_cast<size_t>(i) * stride]) * scale;
        return false;
    }
    else
    {
        constexpr float bound = PluginAudioFileReader::sampleBound;
        constexpr float largest = std::numeric_limits<float>::max();
        int beyond = 0;
        if (out != nullptr)
            for (int i = 0; i < frames; ++i)
            {
                const float sample = in[static_cast<size_t>(i) * stride];
                out[i] = sample;
                const float magnitude = std::abs(sample);
                beyond |= static_cast<int>(magnitude > bound) & static_cast<int>(magnitude <= largest);
            }
        else
            for (int i = 0; i < frames; ++i)
            {
                const float magnitude = std::abs(in[static_cast<size_t>(i) * stride]);
                beyond |= static_cast<int>(magnitude > bound) & static_cast<int>(magnitude <= largest);
            }
        return beyond != 0;
    }
}

template <typename Sample>
bool copyChannelOfAny(const Sample* in, size_t stride, float* out, int frames)
{
    switch (stride)
    {
        case 1: return copyChannel<Sample, 1>(in, stride, out, frames);
        case 2: return copyChannel<Sample, 2>(in, stride, out, frames);
        default: return copyChannel<Sample, 0>(in, stride, out, frames);
    }
}

// Integer PCM (in WAV, RF64, AIFF and FLAC) is decoded as 32-bit integers and converted here, in
// the pass that copies it out: libsndfile's own conversion to float is a second, slower pass over
// the block. The result is the same float.
bool decodesToIntegers(int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32: return true;
        default: return false;
    }
}
} // namespace

//==============================================================================
PluginAudioFileReader::PluginAudioFileReader(juce::InputStream* stream, std::unique_ptr<Decoder> opened,
                                             const juce::String& name, juce::AudioChannelSet channelSet,
                                             std::vector<int> fileChannelOfJuceChannel, bool exactLength)
    : juce::AudioFormatReader(stream, name), decoder(std::move(opened)), layout(std::move(channelSet)),
      fileChannel(std::move(fileChannelOfJuceChannel)), exact(exactLength)
{
    numChannels = static_cast<unsigned int>(decoder->info.channels);
    sampleRate = decoder->info.samplerate;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    declaredLength = decoder->info.frames;
    lengthInSamples = declaredLength;
    const auto blockSamples = static_cast<size_t>(blockFrames) * numChannels;
    if (decodesToIntegers(decoder->info.format))
        interleavedIntegers.resize(blockSamples);
    else
        interleaved.resize(blockSamples);
}

PluginAudioFileReader::~PluginAudioFileReader()
{
    // The decoder reads through `input`, which the base class deletes after this.
    decoder.reset();
}

double PluginAudioFileReader::getByteProgress() const
{
    const auto total = Decoder::length(decoder.get());
    return total > 0
               ? juce::jlimit(0.0, 1.0, static_cast<double>(Decoder::tell(decoder.get())) / static_cast<double>(total))
               : 1.0;
}

void PluginAudioFileReader::noteEnd()
{
    stoppedEarly = stoppedEarly || position < declaredLength;
    lengthInSamples = position;
    exact = true;
}

template <typename Sample>
bool PluginAudioFileReader::copyBlock(const std::vector<Sample>& block, int decoded, int* const* destChannels,
                                      int numDestChannels, int destOffset)
{
    // Every channel is checked, also those the caller does not take.
    const auto channels = static_cast<size_t>(numChannels);
    bool beyond = false;
    for (size_t c = 0; c < channels; ++c)
    {
        const int juceChannel = static_cast<int>(c);
        float* out = juceChannel < numDestChannels && destChannels[juceChannel] != nullptr
                         ? reinterpret_cast<float*>(destChannels[juceChannel]) + destOffset
                         : nullptr;
        beyond = copyChannelOfAny(block.data() + fileChannel[c], channels, out, decoded) || beyond;
    }
    if constexpr (std::is_floating_point_v<Sample>)
        if (beyond)
        {
            const auto damaged = std::find_if(
                block.begin(), block.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(decoded) * channels),
                [](float sample) { return std::isfinite(sample) && std::abs(sample) > sampleBound; });
            readError = "The audio file is damaged: it decodes to a sample of "
                        + juce::String(static_cast<double>(*damaged), 1) + ", beyond +-"
                        + juce::String(static_cast<int>(sampleBound)) + " (+60 dBFS).";
        }
    return !beyond;
}

bool PluginAudioFileReader::decodeBlock(int frames, int& decoded, int* const* destChannels, int numDestChannels,
                                        int destOffset)
{
    const bool integers = !interleavedIntegers.empty();
    decoded = static_cast<int>(integers ? sf_readf_int(decoder->file, interleavedIntegers.data(), frames)
                                        : sf_readf_float(decoder->file, interleaved.data(), frames));
    if (decoded < 0)
        decoded = 0;
    if (!(integers ? copyBlock(interleavedIntegers, decoded, destChannels, numDestChannels, destOffset)
                   : copyBlock(interleaved, decoded, destChannels, numDestChannels, destOffset)))
        return false;
    position += decoded;
    // libsndfile never decodes past the length the header declares: reaching it ends the file too.
    if (decoded < frames || position >= declaredLength)
        noteEnd();
    return true;
}

bool PluginAudioFileReader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                        juce::int64 startSampleInFile, int numSamples)
{
    int done = 0;
    bool ok = readError.isEmpty();
    const bool inside = startSampleInFile < lengthInSamples;
    if (ok && inside && startSampleInFile != position)
    {
        if (sf_seek(decoder->file, startSampleInFile, SEEK_SET) < 0)
        {
            readError = "The audio file could not be read from frame " + juce::String(startSampleInFile) + ".";
            ok = false;
        }
        else
        {
            position = startSampleInFile;
        }
    }
    while (ok && inside && done < numSamples && position < lengthInSamples)
    {
        const int want = static_cast<int>(std::min<juce::int64>(
            {static_cast<juce::int64>(numSamples - done), blockFrames, lengthInSamples - position}));
        int decoded = 0;
        ok = decodeBlock(want, decoded, destChannels, numDestChannels, startOffsetInDestBuffer + done);
        if (!ok)
            break;
        done += decoded;
        if (decoded < want)
            break;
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
    if (position != 0 && sf_seek(decoder->file, 0, SEEK_SET) < 0)
        return false;
    position = 0;
    while (!exact)
    {
        if (progress && !progress(getByteProgress()))
            return false;
        int decoded = 0;
        const int want = static_cast<int>(std::min<juce::int64>(blockFrames, lengthInSamples - position));
        if (want <= 0)
        {
            noteEnd();
            break;
        }
        if (!decodeBlock(want, decoded, nullptr, 0, 0))
            return false;
    }
    if (sf_seek(decoder->file, 0, SEEK_SET) < 0)
        return false;
    position = 0;
    return true;
}

//==============================================================================
PluginAudioFileOpenResult openAudioFileReaderOn(juce::InputStream* stream, const PluginAudioFileReaderLimits& limits)
{
    if (stream == nullptr || stream->getTotalLength() < 0)
        return refusal(Status::unreadable, PluginAudioFileErrors::unreadable);

    PluginAudioContainer container = PluginAudioContainer::unknown;
    PluginOggLayout ogg;
    if (auto refused = refuseBeforeDecoding(*stream, container, ogg))
        return std::move(*refused);

    auto decoder = std::make_unique<Decoder>(*stream);
    SF_VIRTUAL_IO io{Decoder::length, Decoder::seek, Decoder::read, Decoder::write, Decoder::tell};
    decoder->file = sf_open_virtual(&io, SFM_READ, &decoder->info, decoder.get());
    if (decoder->file == nullptr)
    {
        // libsndfile keeps the reason of a failed open in one global: another thread's open may
        // have changed it, which garbles the sentence and nothing else.
        juce::String reason = juce::String(sf_strerror(nullptr)).trim();
        if (!reason.endsWithChar('.'))
            reason << '.';
        return refusal(Status::refused,
                       juce::String("The ") + containerName(container) + " file could not be read: " + reason);
    }
    if (auto refused = refuseFormat(decoder->info, container, limits))
        return std::move(*refused);

    PluginAudioFileOpenResult result;
    result.declaredChannels = decoder->info.channels;
    const bool pcmContainer = container == PluginAudioContainer::wave || container == PluginAudioContainer::aiff;
    const bool exact = pcmContainer && !compressedSubtype(decoder->info.format);
    if (exact)
    {
        // libsndfile has already cut a data size beyond the file to the data present.
        const juce::int64 declared = declaredFrames(*decoder);
        result.clampedFrames = std::max<juce::int64>(0, declared - decoder->info.frames);
    }
    const bool lengthUnknown = decoder->info.frames < 0 || decoder->info.frames == SF_COUNT_MAX;

    auto channelLayout = channelLayoutOf(*decoder, container, ogg);
    const juce::String name = juce::String(containerName(container)) + " file";
    result.reader = std::make_unique<PluginAudioFileReader>(stream, std::move(decoder), name, channelLayout.set,
                                                            std::move(channelLayout.fileChannelOfJuceChannel), exact);
    // A decoder that cannot say how long the file is counts it once here, so that no caller ever
    // sees a length of 2^63 frames.
    if (lengthUnknown && !result.reader->settleLength())
    {
        // The stream stays the caller's: the reader must not delete it.
        result.reader->input = nullptr;
        return refusal(Status::refused,
                       result.reader->getReadError().isNotEmpty() ? result.reader->getReadError()
                                                                  : PluginAudioFileErrors::unreadable,
                       result.declaredChannels);
    }
    result.status = Status::opened;
    return result;
}

PluginAudioFileOpenResult openAudioFileReader(std::unique_ptr<juce::InputStream> stream,
                                              const PluginAudioFileReaderLimits& limits)
{
    auto result = openAudioFileReaderOn(stream.get(), limits);
    if (result.reader != nullptr)
        stream.release(); // the reader owns it now
    return result;
}

PluginAudioFileOpenResult openAudioFile(const juce::File& file, const PluginAudioFileReaderLimits& limits)
{
    std::error_code error;
    const auto type = std::filesystem::status(file.getFullPathName().toStdString(), error).type();
    if (type == std::filesystem::file_type::not_found || (error && type == std::filesystem::file_type::none))
        return refusal(Status::unreadable, PluginAudioFileErrors::notFound);
    if (type != std::filesystem::file_type::regular)
        return refusal(Status::refused, PluginAudioFileErrors::notRegular);
    return openAudioFileReader(file.createInputStream(), limits);
}
