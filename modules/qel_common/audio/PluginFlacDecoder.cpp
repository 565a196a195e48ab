#include "qel_common/audio/PluginAudioDecoders.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

// FLAC through libFLAC's stream decoder. libFLAC decodes every frame up to the end of the stream,
// whatever STREAMINFO's total says (a total of 0 says nothing), and skips an ID3v2 tag in front.
//
// Damage keeps its place. libFLAC sends a frame whose CRC fails as silence of its length, and where
// frames were lost (it lost sync in a damaged frame and found the next frame header further on),
// it sends silence for them, one frame at a time, before the frame it found: each frame goes where
// its header's sample number puts it, and one call of libFLAC may so write many frames. All of
// them are kept, in order, and silence as a count rather than samples (a damaged header can name
// a sample number hours on). A frame that libFLAC numbers beyond the frames before it without
// that silence is preceded by it here, as far as the file's bytes could hold the frames between;
// one numbered before them (files joined with cat) follows them. The frames sent as silence for
// damage are counted (PluginAudioDecoder::silencedFrames).
//
// libFLAC places a frame by the one before it, so it sends nothing for a first frame it lost (its
// CRC failed, or sync was lost in it) and nothing for a last one: the file would start early and
// end short without a word. Silence from sample 0 stands for frames lost before the first one
// decoded, when that frame lies within the total STREAMINFO declares (without a total, when at
// most one block was lost: a capture of a live stream numbers its frames from where it began).
// Where libFLAC met damage after the last frame it decoded and the file ends within one block of
// its declared total, silence fills that block too. A file that ends further short (cut off)
// ends where its audio does; the reader says how far short of the total.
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
        info.declaredFramesAreWritten = true;
        info.fileBytes = input.length();
        planes.resize(static_cast<size_t>(info.channels));
        pointers.resize(planes.size());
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
        while (current >= runs.size())
        {
            if (ended)
                return true;
            runs.clear();
            current = 0;
            taken = 0;
            for (auto& plane : planes)
                plane.clear();
            damagedInCall = false;
            writesInCall = 0;
            silentInCall = 0;
            const bool ok = FLAC__stream_decoder_process_single(decoder);
            // One call decodes one frame; silence beside another frame, or after damage it
            // reported, stands for frames it lost.
            if (damagedInCall || writesInCall > 1)
                silenced += silentInCall;
            if (formatChanged || beyondBytes)
            {
                error = formatChanged ? PluginAudioFileErrors::flacFormatChange
                                      : PluginAudioFileErrors::moreThanItsBytes;
                return false;
            }
            const auto state = FLAC__stream_decoder_get_state(decoder);
            if (!ok || state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
            {
                if (runs.empty())
                    fillDamagedLastBlock();
                ended = runs.empty();
            }
        }
        const Run& run = runs[current];
        const juce::int64 left = run.frames - taken;
        if (run.silent)
        {
            if (silence.empty())
                silence.assign(silenceFrames, 0);
            block.frames = static_cast<int>(std::min<juce::int64>({maxFrames, left, silenceFrames}));
            for (auto& pointer : pointers)
                pointer = silence.data();
        }
        else
        {
            block.frames = static_cast<int>(std::min<juce::int64>(maxFrames, left));
            for (size_t c = 0; c < pointers.size(); ++c)
                pointers[c] = planes[c].data() + run.start + static_cast<size_t>(taken);
        }
        block.integers = pointers.data();
        block.integerScale = scale;
        taken += block.frames;
        if (taken == run.frames)
        {
            ++current;
            taken = 0;
        }
        return true;
    }

    bool restart() override
    {
        runs.clear();
        current = 0;
        taken = 0;
        ended = false;
        numbered = false;
        nextSample = 0;
        produced = 0;
        silenced = 0;
        damagedSinceFrame = false;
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
        d.largestBlock = static_cast<juce::int64>(stream.max_blocksize);
        d.info.declaredFrames = stream.total_samples > 0 ? static_cast<juce::int64>(stream.total_samples) : -1;
    }

    // A frame's samples are kept, channel by channel, until the reader has taken them; a frame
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
        d.scale = 1.0f / static_cast<float>(std::uint64_t{1} << (bits - 1));
        const auto frames = static_cast<juce::int64>(header.blocksize);
        const juce::int64 first = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                                      ? static_cast<juce::int64>(header.number.sample_number & 0xfffffffffull)
                                      : static_cast<juce::int64>(header.number.frame_number) * frames;
        // Frames lost before this one that libFLAC sent no silence for, as long as the file's
        // bytes can hold them (beyond, the number is damage of its own, and the frame follows).
        const juce::int64 lost = first - d.nextSample;
        if (lost > 0 && lost <= d.info.frames - d.produced && (d.numbered || d.lostBeforeFirst(first)))
            d.queue(lost, nullptr, true);
        d.numbered = true;
        d.damagedSinceFrame = false;
        d.nextSample = first + frames;
        const bool silent = std::all_of(buffer, buffer + d.info.channels, [frames](const FLAC__int32* channel) {
            return std::all_of(channel, channel + frames, [](FLAC__int32 sample) { return sample == 0; });
        });
        ++d.writesInCall;
        if (silent)
            d.silentInCall += frames;
        return d.queue(frames, silent ? nullptr : buffer, false) ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                                                                 : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    // Queues `frames` of the samples in `buffer`, or of silence without one (counted as damage when
    // `lost`). False, with the decoding to end, beyond the most the file's bytes can hold.
    bool queue(juce::int64 frames, const FLAC__int32* const buffer[], bool lost)
    {
        produced += frames;
        if (produced > info.frames)
        {
            beyondBytes = true;
            return false;
        }
        if (lost)
            silenced += frames;
        if (buffer == nullptr)
        {
            if (!runs.empty() && runs.back().silent)
                runs.back().frames += frames;
            else
                runs.push_back({frames, true, 0});
            return true;
        }
        runs.push_back({frames, false, planes[0].size()});
        for (size_t c = 0; c < planes.size(); ++c)
            planes[c].insert(planes[c].end(), buffer[c], buffer[c] + frames);
        return true;
    }

    // The first frame decoded says `first`: the frames before it were lost when the file declares
    // a total beyond it, or, without a total, when no more than one block is missing.
    bool lostBeforeFirst(juce::int64 first) const
    {
        return info.declaredFrames > 0 ? first < info.declaredFrames : first <= largestBlock;
    }

    // At the end of the stream: a last frame libFLAC dropped for damage, within one block of the
    // declared total, is silence up to the total.
    void fillDamagedLastBlock()
    {
        const juce::int64 missing = info.declaredFrames - produced;
        if (damagedSinceFrame && missing > 0 && missing <= largestBlock)
            queue(missing, nullptr, true);
        damagedSinceFrame = false;
    }

    // Lost sync, a bad header or a failed CRC: libFLAC resynchronises itself, and the silent
    // frames it sends in the same call stand for damaged or lost ones.
    static void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user)
    {
        auto& d = *static_cast<FlacDecoder*>(user);
        d.damagedInCall = true;
        d.damagedSinceFrame = true;
    }

    // One run of frames that the reader takes in order: samples from `start` in the planes, or
    // silence.
    struct Run
    {
        juce::int64 frames = 0;
        bool silent = false;
        size_t start = 0;
    };
    // Frames of silence handed out at a time.
    static constexpr juce::int64 silenceFrames = 4096;

    PluginDecoderStream input;
    FLAC__StreamDecoder* decoder = nullptr;
    bool sawStreamInfo = false;
    std::optional<std::uint32_t> channelMask;
    bool formatChanged = false;
    bool beyondBytes = false;
    bool ended = false;
    int bitsPerSample = 0;
    // STREAMINFO's largest block size: the most one lost frame can hold.
    juce::int64 largestBlock = 0;
    // What the last call of libFLAC wrote, and how far the reader has taken it.
    std::vector<Run> runs;
    std::vector<std::vector<std::int32_t>> planes;
    size_t current = 0;
    juce::int64 taken = 0;
    std::vector<std::int32_t> silence;
    std::vector<const std::int32_t*> pointers;
    float scale = 0.0f;
    // What libFLAC's last call reported and wrote: damage, frames, and frames of silence.
    bool damagedInCall = false;
    // libFLAC reported damage after the last frame it wrote (or since the start).
    bool damagedSinceFrame = false;
    int writesInCall = 0;
    juce::int64 silentInCall = 0;
    // The sample number the next frame should carry, once a frame has set it.
    bool numbered = false;
    juce::int64 nextSample = 0;
    juce::int64 produced = 0; // frames written since the start, silence included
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
