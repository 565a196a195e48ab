#include "qel_common/audio/PluginAudioDecoders.h"

#include <FLAC/stream_decoder.h>

#include <cstring>

// FLAC through libFLAC's stream decoder. libFLAC decodes every frame up to the end of the stream,
// whatever STREAMINFO's total says (a total of 0 says nothing), skips an ID3v2 tag in front, and
// sends a frame whose CRC fails as silence of its length.
namespace
{
using Type = juce::AudioChannelSet::ChannelType;

// The most frames a FLAC stream's bytes hold: a frame of 65,535 samples whose subframes are
// constant takes at least 12 bytes (frame header 8, one subframe 2, CRC 2).
constexpr juce::int64 mostFlacFramesPerByte = 5462;

// The order the FLAC format gives 3 to 8 channels (the WAV speaker order).
std::vector<std::optional<Type>> flacSpeakers(int channels)
{
    switch (channels)
    {
        case 1: return {Type::centre};
        case 2: return {Type::left, Type::right};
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
        default: return std::vector<std::optional<Type>>(static_cast<size_t>(std::max(channels, 0)));
    }
}

// The speakers of a WAVE_FORMAT_EXTENSIBLE channel mask, as the WAV reader takes them: one per
// set bit from the lowest, channels beyond the mask's bits named by nothing.
std::vector<std::optional<Type>> speakersOfMask(std::uint32_t mask, int channels)
{
    static constexpr Type bits[] = {Type::left,
                                    Type::right,
                                    Type::centre,
                                    Type::LFE,
                                    Type::leftSurround,
                                    Type::rightSurround,
                                    Type::leftCentre,
                                    Type::rightCentre,
                                    Type::centreSurround,
                                    Type::leftSurroundSide,
                                    Type::rightSurroundSide,
                                    Type::topMiddle,
                                    Type::topFrontLeft,
                                    Type::topFrontCentre,
                                    Type::topFrontRight,
                                    Type::topRearLeft,
                                    Type::topRearCentre,
                                    Type::topRearRight};
    std::vector<std::optional<Type>> speakers;
    for (size_t bit = 0; bit < std::size(bits) && static_cast<int>(speakers.size()) < channels; ++bit)
        if ((mask >> bit) & 1u)
            speakers.emplace_back(bits[bit]);
    speakers.resize(static_cast<size_t>(std::max(channels, 0)));
    return speakers;
}

class FlacDecoder final : public PluginAudioDecoder
{
public:
    explicit FlacDecoder(juce::InputStream& s) : input(s) {}
    ~FlacDecoder() override
    {
        if (decoder != nullptr)
        {
            FLAC__stream_decoder_finish(decoder);
            FLAC__stream_decoder_delete(decoder);
        }
    }
    FlacDecoder(const FlacDecoder&) = delete;
    FlacDecoder& operator=(const FlacDecoder&) = delete;

    juce::String open()
    {
        decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr)
            return "Not enough memory to read the FLAC file.";
        FLAC__stream_decoder_set_md5_checking(decoder, false);
        FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
        if (FLAC__stream_decoder_init_stream(decoder, onRead, onSeek, onTell, onLength, onEnd, onFrame, onMetadata,
                                             onError, this)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return "The FLAC file could not be read.";
        FLAC__stream_decoder_process_until_end_of_metadata(decoder);
        if (!sawStreamInfo)
            return "The FLAC file's stream information is damaged or missing.";
        info.formatName = "FLAC file";
        info.fileBytes = input.length();
        // FLAC fixes the order by the channel count, unless the encoder stored the source's
        // speaker mask (flac does, as a comment) for another layout.
        info.speakers = channelMask.has_value() ? speakersOfMask(*channelMask, info.channels)
                                                : flacSpeakers(info.channels);
        info.frames = std::max<juce::int64>(1, input.length()) * mostFlacFramesPerByte;
        return {};
    }

    bool next(int maxFrames, PluginDecodedBlock& block) override
    {
        block = {};
        while (cursor >= pending)
        {
            if (ended)
                return true;
            pending = cursor = 0;
            const bool ok = FLAC__stream_decoder_process_single(decoder);
            if (formatChanged)
            {
                error = PluginAudioFileErrors::flacFormatChange;
                return false;
            }
            const auto state = FLAC__stream_decoder_get_state(decoder);
            if (!ok || state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
                ended = pending == 0;
        }
        block.frames = std::min(maxFrames, pending - cursor);
        for (size_t c = 0; c < pointers.size(); ++c)
            pointers[c] = planes[c].data() + cursor;
        block.integers = pointers.data();
        block.integerScale = scale;
        cursor += block.frames;
        return true;
    }

    bool restart() override
    {
        pending = cursor = 0;
        ended = false;
        return FLAC__stream_decoder_reset(decoder) != 0;
    }

    juce::int64 bytesConsumed() const override { return input.tell(); }

private:
    static FLAC__StreamDecoderReadStatus onRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                void* user)
    {
        auto& d = *static_cast<FlacDecoder*>(user);
        *bytes = static_cast<size_t>(d.input.read(buffer, static_cast<juce::int64>(*bytes)));
        return *bytes > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    static FLAC__StreamDecoderSeekStatus onSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* user)
    {
        auto& d = *static_cast<FlacDecoder*>(user);
        return offset <= static_cast<FLAC__uint64>(d.input.length()) && d.input.seek(static_cast<juce::int64>(offset))
                   ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    static FLAC__StreamDecoderTellStatus onTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* user)
    {
        *offset = static_cast<FLAC__uint64>(static_cast<FlacDecoder*>(user)->input.tell());
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderLengthStatus onLength(const FLAC__StreamDecoder*, FLAC__uint64* bytes, void* user)
    {
        *bytes = static_cast<FLAC__uint64>(static_cast<FlacDecoder*>(user)->input.length());
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    static FLAC__bool onEnd(const FLAC__StreamDecoder*, void* user)
    {
        const auto& d = *static_cast<FlacDecoder*>(user);
        return d.input.tell() >= d.input.length();
    }

    static void onMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* user)
    {
        auto& d = *static_cast<FlacDecoder*>(user);
        if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
        {
            const auto& comments = block->data.vorbis_comment;
            for (FLAC__uint32 i = 0; i < comments.num_comments; ++i)
            {
                const juce::String comment(reinterpret_cast<const char*>(comments.comments[i].entry),
                                           comments.comments[i].length);
                const auto value = comment.fromFirstOccurrenceOf("=", false, false).trim();
                if (comment.upToFirstOccurrenceOf("=", false, false)
                        .equalsIgnoreCase("WAVEFORMATEXTENSIBLE_CHANNEL_MASK")
                    && value.startsWithIgnoreCase("0x") && value.length() > 2
                    && value.substring(2).containsOnly("0123456789abcdefABCDEF"))
                    d.channelMask = static_cast<std::uint32_t>(value.substring(2).getHexValue64() & 0xffffffffu);
            }
            return;
        }
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO || d.sawStreamInfo)
            return;
        const auto& stream = block->data.stream_info;
        d.sawStreamInfo = true;
        d.info.channels = static_cast<int>(stream.channels);
        d.info.sampleRate = stream.sample_rate;
        d.bitsPerSample = static_cast<int>(stream.bits_per_sample);
        d.info.declaredFrames = stream.total_samples > 0 ? static_cast<juce::int64>(stream.total_samples) : -1;
    }

    // A frame's samples are kept, channel by channel, until the reader has taken them. A frame
    // whose channels, rate or sample size differ from STREAMINFO's ends the decoding.
    static FLAC__StreamDecoderWriteStatus onFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* user)
    {
        auto& d = *static_cast<FlacDecoder*>(user);
        const auto& header = frame->header;
        const int bits = static_cast<int>(header.bits_per_sample);
        if (static_cast<int>(header.channels) != d.info.channels
            || static_cast<double>(header.sample_rate) != d.info.sampleRate || bits != d.bitsPerSample || bits < 1
            || bits > 32)
        {
            d.formatChanged = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const auto frames = static_cast<size_t>(header.blocksize);
        d.planes.resize(static_cast<size_t>(d.info.channels));
        d.pointers.resize(d.planes.size());
        for (size_t c = 0; c < d.planes.size(); ++c)
        {
            if (d.planes[c].size() < frames)
                d.planes[c].resize(frames);
            std::memcpy(d.planes[c].data(), buffer[c], frames * sizeof(FLAC__int32));
        }
        d.scale = 1.0f / static_cast<float>(std::uint64_t{1} << (bits - 1));
        d.pending = static_cast<int>(frames);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // Lost sync, a bad header or a failed CRC: libFLAC resynchronises (or sends silence) itself.
    static void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

    PluginDecoderStream input;
    FLAC__StreamDecoder* decoder = nullptr;
    bool sawStreamInfo = false;
    std::optional<std::uint32_t> channelMask;
    bool formatChanged = false;
    bool ended = false;
    int bitsPerSample = 0;
    std::vector<std::vector<std::int32_t>> planes;
    std::vector<const std::int32_t*> pointers;
    float scale = 0.0f;
    int pending = 0; // frames of the last decoded frame
    int cursor = 0;  // of which the reader has taken this many
};
} // namespace

PluginAudioDecoderOpening openFlacDecoder(juce::InputStream& stream)
{
    PluginAudioDecoderOpening opening;
    auto decoder = std::make_unique<FlacDecoder>(stream);
    opening.refusal = decoder->open();
    if (opening.refusal.isEmpty())
        opening.decoder = std::move(decoder);
    return opening;
}
