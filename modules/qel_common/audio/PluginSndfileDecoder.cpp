#include "qel_common/audio/PluginAudioDecoders.h"
#include "qel_common/audio/PluginWavChunks.h"

#include <sndfile.h>

#include <climits>
#include <cstring>
#include <optional>

// WAV, RF64 and AIFF through libsndfile. A WAV is shown to libsndfile through its view
// (PluginWavChunks.h); an AIFF as it is.
namespace
{
using Type = juce::AudioChannelSet::ChannelType;

// The encodings read in WAV and AIFF files: integer PCM, float, u-law and A-law, and the three
// ADPCM-like codecs that common tools still write (IMA ADPCM by recorders and in AIFF-C "ima4",
// MS ADPCM and GSM 6.10 by sox and ffmpeg). libsndfile also decodes G.721/G.723, NMS ADPCM, DWVW,
// VOX and MPEG audio inside a WAV; no common tool writes the first four, and an MP3 inside a WAV
// would reach libsndfile's own MP3 path, which trusts the lengths that this product's MP3 reader
// does not: those files are refused with the encoding's name.
const char* refusedEncodingName(int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM:
        case SF_FORMAT_GSM610: return nullptr;
        case SF_FORMAT_G721_32: return "G.721 ADPCM";
        case SF_FORMAT_G723_24:
        case SF_FORMAT_G723_40: return "G.723 ADPCM";
        case SF_FORMAT_NMS_ADPCM_16:
        case SF_FORMAT_NMS_ADPCM_24:
        case SF_FORMAT_NMS_ADPCM_32: return "NMS ADPCM";
        case SF_FORMAT_DWVW_12:
        case SF_FORMAT_DWVW_16:
        case SF_FORMAT_DWVW_24:
        case SF_FORMAT_DWVW_N: return "DWVW";
        case SF_FORMAT_VOX_ADPCM: return "VOX ADPCM";
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III: return "MPEG audio";
        default: return "an encoding";
    }
}

// Integer PCM is decoded as 32-bit integers and converted by the reader in the pass that copies
// it out: libsndfile's own conversion to float is a second, slower pass over the block. The
// result is the same float.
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

// Bytes per frame of the encodings whose data size a header states in whole frames.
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

// The speaker each channel of a set names; a discrete channel names none. Asked type by type:
// JUCE makes a channel's type from its bit, which for a couple of hundred discrete channels lies
// past the last value its channel type can hold.
std::vector<std::optional<Type>> speakersOf(const juce::AudioChannelSet& set)
{
    std::vector<std::optional<Type>> speakers(static_cast<size_t>(set.size()));
    for (int value = 0; value < Type::discreteChannel0; ++value)
        if (const int index = set.getChannelIndexForType(static_cast<Type>(value)); index >= 0)
            speakers[static_cast<size_t>(index)] = static_cast<Type>(value);
    return speakers;
}

class SndfileDecoder final : public PluginAudioDecoder
{
public:
    SndfileDecoder(juce::InputStream& s, PluginWavView wavView) : input(s), view(std::move(wavView)) {}
    ~SndfileDecoder() override
    {
        if (file != nullptr)
            sf_close(file);
    }
    SndfileDecoder(const SndfileDecoder&) = delete;
    SndfileDecoder& operator=(const SndfileDecoder&) = delete;

    // The refusal, or empty once the file is open and checked.
    juce::String open(bool wave)
    {
        const char* container = wave ? "WAV" : "AIFF";
        SF_VIRTUAL_IO io{onLength, onSeek, onRead, onWrite, onTell};
        file = sf_open_virtual(&io, SFM_READ, &sfInfo, this);
        if (file == nullptr)
            return juce::String("The ") + container
                   + " file could not be read: its header is damaged or describes audio that is not read.";
        const int major = sfInfo.format & SF_FORMAT_TYPEMASK;
        const bool fits = wave ? (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64)
                               : major == SF_FORMAT_AIFF;
        if (!fits)
            return juce::String("The file starts like a ") + container + " file but is not one.";
        if (const char* encoding = refusedEncodingName(sfInfo.format))
            return juce::String("The ") + container + " file's audio is " + encoding
                   + ", which is not read; PCM, float, u-law, A-law, IMA and MS ADPCM and GSM 6.10 are.";
        if (sfInfo.channels <= 0)
            return {}; // the reader refuses it with its own sentence

        info.channels = sfInfo.channels;
        info.sampleRate = sfInfo.samplerate;
        info.exactLength = true;
        info.frames = std::max<sf_count_t>(0, sfInfo.frames);
        if (view.wholeBlockFrames >= 0)
            info.frames = std::min(info.frames, view.wholeBlockFrames);
        info.formatName = juce::String(container) + " file";
        info.fileBytes = input.length();
        const int frameBytes = frameBytesOf(sfInfo.format, sfInfo.channels);
        if (wave)
        {
            if (view.declaredDataBytes > view.dataBytes && frameBytes > 0)
                info.clampedFrames = (view.declaredDataBytes - view.dataBytes) / frameBytes;
            info.declaredFrames = view.declaredDataBytes >= 0 && frameBytes > 0 ? view.declaredDataBytes / frameBytes
                                                                                : -1;
            info.speakers = wavSpeakers(major);
        }
        else
        {
            const juce::int64 declared = aiffDeclaredFrames();
            info.declaredFrames = declared;
            info.clampedFrames = std::max<juce::int64>(0, declared - info.frames);
            info.speakers = speakersOf(juce::AudioChannelSet::canonicalChannelSet(sfInfo.channels));
        }
        return {};
    }

    bool next(int maxFrames, PluginDecodedBlock& block) override
    {
        // Allocated at the first read, once the reader has checked the channel count.
        if (integerChannels.empty())
        {
            const auto blockSamples = static_cast<size_t>(sndfileBlockFrames) * static_cast<size_t>(sfInfo.channels);
            if (decodesToIntegers(sfInfo.format))
                integers.resize(blockSamples);
            else
                floats.resize(blockSamples);
            for (int c = 0; c < sfInfo.channels; ++c)
            {
                integerChannels.push_back(integers.empty() ? nullptr : integers.data() + c);
                floatChannels.push_back(floats.empty() ? nullptr : floats.data() + c);
            }
        }
        const int want = std::min(maxFrames, sndfileBlockFrames);
        const bool asIntegers = !integers.empty();
        const sf_count_t decoded = asIntegers ? sf_readf_int(file, integers.data(), want)
                                              : sf_readf_float(file, floats.data(), want);
        block = {};
        block.frames = static_cast<int>(std::max<sf_count_t>(0, decoded));
        block.stride = static_cast<size_t>(sfInfo.channels);
        if (asIntegers)
        {
            block.integers = integerChannels.data();
            block.integerScale = 1.0f / 2147483648.0f;
        }
        else
        {
            block.floats = floatChannels.data();
        }
        return true;
    }

    bool restart() override { return sf_seek(file, 0, SEEK_SET) == 0; }
    bool seek(juce::int64 frame) override { return sf_seek(file, frame, SEEK_SET) == frame; }

    juce::int64 bytesConsumed() const override { return position; }

private:
    static constexpr int sndfileBlockFrames = 4096;

    std::vector<std::optional<Type>> wavSpeakers(int major) const
    {
        const int channels = sfInfo.channels;
        std::vector<int> map(static_cast<size_t>(channels));
        if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)))
            == SF_TRUE)
        {
            // The speakers the mask names keep their roles; a channel beyond them names none.
            std::vector<std::optional<Type>> speakers;
            for (const int channel : map)
                speakers.push_back(typeOfSndfileChannel(channel));
            return speakers;
        }
        // An extensible WAV whose speaker mask names none of its channels (a mask of 0) says they
        // are no speakers; only a plain WAV implies the usual set by its channel count.
        if (major != SF_FORMAT_WAV && channels > 2)
            return std::vector<std::optional<Type>>(static_cast<size_t>(channels));
        return speakersOf(canonicalWavSet(channels));
    }

    // An AIFF COMM chunk's frame count: channels (16 bits), then frames (32 bits, big-endian).
    juce::int64 aiffDeclaredFrames() const
    {
        SF_CHUNK_INFO wanted{};
        std::strncpy(wanted.id, "COMM", sizeof(wanted.id) - 1);
        wanted.id_size = 4;
        SF_CHUNK_ITERATOR* chunk = sf_get_chunk_iterator(file, &wanted);
        SF_CHUNK_INFO comm{};
        if (chunk == nullptr || sf_get_chunk_size(chunk, &comm) != SF_ERR_NO_ERROR || comm.datalen < 6
            || comm.datalen > 64)
            return -1;
        unsigned char body[64] = {};
        comm.data = body;
        if (sf_get_chunk_data(chunk, &comm) != SF_ERR_NO_ERROR)
            return -1;
        return (static_cast<juce::int64>(body[2]) << 24) | (body[3] << 16) | (body[4] << 8) | body[5];
    }

    // libsndfile reads the file, or the WAV's view of it, through these.
    juce::int64 streamLength() const { return view.pieces.empty() ? input.length() : view.length; }

    static sf_count_t onLength(void* user) { return static_cast<SndfileDecoder*>(user)->streamLength(); }

    static sf_count_t onSeek(sf_count_t offset, int whence, void* user)
    {
        auto& d = *static_cast<SndfileDecoder*>(user);
        juce::int64 target = offset;
        if (whence == SEEK_CUR)
            target += d.position;
        else if (whence == SEEK_END)
            target += d.streamLength();
        if (target < 0)
            return -1;
        d.position = target;
        return target;
    }

    static sf_count_t onRead(void* destination, sf_count_t count, void* user)
    {
        auto& d = *static_cast<SndfileDecoder*>(user);
        juce::int64 got = 0;
        if (!d.view.pieces.empty())
            got = readWavView(d.view, d.input.stream, d.position, destination, count);
        else if (d.input.seek(d.position))
            got = d.input.read(destination, count);
        d.position += got;
        return got;
    }

    static sf_count_t onWrite(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t onTell(void* user) { return static_cast<SndfileDecoder*>(user)->position; }

    PluginDecoderStream input;
    const PluginWavView view;
    juce::int64 position = 0;
    SNDFILE* file = nullptr;
    SF_INFO sfInfo{};
    // One block, interleaved: integers for integer PCM, else floats (the other stays empty).
    std::vector<std::int32_t> integers;
    std::vector<float> floats;
    std::vector<const std::int32_t*> integerChannels;
    std::vector<const float*> floatChannels;
};
} // namespace

PluginAudioDecoderOpening openSndfileDecoder(juce::InputStream& stream, bool wave)
{
    PluginAudioDecoderOpening opening;
    PluginWavView view;
    if (wave)
    {
        const juce::int64 start = stream.getPosition();
        view = viewWavChunks(stream, start);
        stream.setPosition(start);
        if (view.refusal.isNotEmpty())
        {
            opening.refusal = view.refusal;
            return opening;
        }
    }
    auto decoder = std::make_unique<SndfileDecoder>(stream, std::move(view));
    opening.refusal = decoder->open(wave);
    if (opening.refusal.isEmpty())
        opening.decoder = std::move(decoder);
    return opening;
}
