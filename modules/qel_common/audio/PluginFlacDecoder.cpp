#include "qel_common/audio/PluginAudioDecoders.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

// FLAC through libFLAC's stream decoder. libFLAC decodes every frame up to the end of the stream,
// whatever STREAMINFO's total says (a total of 0 says nothing), and skips an ID3v2 tag in front.
//
// Damage keeps its place: each frame goes where its header's sample number puts it, and frames
// lost before it (a frame whose CRC failed, or in which libFLAC lost sync and found the next frame
// header further on) are silence, as a count rather than samples (a damaged header can name a
// sample number hours on), as far as the file's bytes could hold the frames between. One numbered
// before the frames before it (files joined with cat) follows them. The frames put in as silence
// are counted (PluginAudioDecoder::silencedFrames).
//
// That silence is ours, not libFLAC's. libFLAC drops a frame whose CRC fails, and when the next
// frame's number leaves a gap it writes silence for the gap before that frame, in the same call,
// and the version Debian ships clears that frame's samples doing it: one damaged frame silenced
// two. Its silence is known by where it stands: libFLAC writes it after reading the frame it
// precedes, so it ends at the same byte. The decoding is then taken back to the end of the last
// frame kept and run again without libFLAC's memory of that frame (a flush), which finds the
// damage again and writes the next frame as it is; the gap is filled here.
//
// The edges have no frame on both sides. Before the first frame decoded: with a total, the frames
// before its sample number were lost when it lies within the total. Without one, a first frame
// that follows damage (a CRC failed, sync was lost) stands after frames lost in that damage, as
// far as the damaged bytes before it could hold them; one that starts the stream cleanly starts
// where the stream began (a capture of a live stream numbers its frames from there), unless at
// most one block is missing. After the last frame decoded: where libFLAC met damage and the file
// ends within one block of its declared total, silence fills that block too; a file that ends
// further short (cut off) ends where its audio does, and the reader says how far short of the
// total. Without a total the end cannot be known: a damaged frame after the last one decoded (its
// sync code stands where that frame ends) is said to be lost at the end
// (PluginAudioDecoder::framesLostAtEnd), and the audio ends where it does.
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
        if (!startDecoding(true))
            return "The FLAC file could not be read.";
        // libFLAC loses its place in a Vorbis comment block that claims more than 100,000 comments:
        // it reads on as metadata from inside it and ends the stream before the first frame. Read
        // without the comments (and so without a stored channel mask), the block is passed over
        // by its length.
        if (const auto state = FLAC__stream_decoder_get_state(decoder);
            sawStreamInfo && state != FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC
            && state != FLAC__STREAM_DECODER_READ_FRAME)
        {
            FLAC__stream_decoder_finish(decoder);
            channelMask.reset();
            if (!input.seek(0) || !startDecoding(false))
                return "The FLAC file could not be read.";
        }
        if (!sawStreamInfo)
            return "The FLAC file's stream information is damaged or missing.";
        audioStart = decodePosition();
        keptEnd = audioStart;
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
        // The fewest bytes a frame takes: its header (at least 6) and CRC-16, and a constant
        // subframe per channel (8 bits and one sample); STREAMINFO's smallest frame where it
        // names one.
        smallestFrameBytes = std::max<juce::int64>(8 + (info.channels * (8 + bitsPerSample) + 7) / 8, smallestFrame);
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
            writesInCall = 0;
            const bool ok = FLAC__stream_decoder_process_single(decoder);
            keepHeldFrame();
            if (formatChanged || beyondBytes)
            {
                error = formatChanged ? PluginAudioFileErrors::flacFormatChange
                                      : PluginAudioFileErrors::moreThanItsBytes;
                return false;
            }
            if (readAgain)
            {
                if (!decodeAgainFromKeptEnd())
                {
                    error = PluginAudioFileErrors::unreadable;
                    return false;
                }
                continue;
            }
            const auto state = FLAC__stream_decoder_get_state(decoder);
            if (!ok || state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
            {
                if (runs.empty())
                    endAfterDamage();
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
        lostAtEnd = false;
        damagedSinceFrame = false;
        held.reset();
        readAgain = false;
        decodedAgainFrom = -1;
        keptEnd = audioStart;
        if (FLAC__stream_decoder_reset(decoder) == 0)
            return false;
        // The metadata as at the opening: libFLAC ends a metadata block it cannot read (a Vorbis
        // comment whose count is damaged) by failing the call and searching for frames after it.
        // Read one call at a time, that failure ended the decoding before its first frame.
        FLAC__stream_decoder_process_until_end_of_metadata(decoder);
        return true;
    }

    juce::int64 bytesConsumed() const override { return input.tell(); }

private:
    // libFLAC set up on the stream from its start, its metadata read; false when it cannot be.
    bool startDecoding(bool withComments)
    {
        FLAC__stream_decoder_set_md5_checking(decoder, false);
        if (withComments)
            FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
        if (FLAC__stream_decoder_init_stream(decoder, onRead, onSeek, onTell, onLength, onEnd, onFrame, onMetadata,
                                             onError, this)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        FLAC__stream_decoder_process_until_end_of_metadata(decoder);
        return true;
    }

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
        d.smallestFrame = static_cast<juce::int64>(stream.min_framesize);
        d.info.declaredFrames = stream.total_samples > 0 ? static_cast<juce::int64>(stream.total_samples) : -1;
    }

    // The byte where libFLAC's reading stands: after a frame it writes, that frame's end.
    juce::int64 decodePosition() const
    {
        FLAC__uint64 position = 0;
        return FLAC__stream_decoder_get_decode_position(decoder, &position) ? static_cast<juce::int64>(position) : -1;
    }

    // A frame's samples are kept, channel by channel, until the reader has taken them; a frame
    // whose channels, rate or sample size differ from STREAMINFO's ends the decoding. A silent
    // frame is held until the next write of the call, or the call's end, says whether it was
    // libFLAC's silence for a gap.
    static FLAC__StreamDecoderWriteStatus onFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* user)
    {
        auto& d = *static_cast<FlacDecoder*>(user);
        const juce::int64 end = d.decodePosition();
        if (d.writesInCall > 0 && end >= 0 && end == d.lastWriteEnd && d.keptEnd != d.decodedAgainFrom)
        {
            // The writes before this one in the call ended where it ends: libFLAC's silence for a
            // gap before it. Neither is kept; the frame is decoded again (next()). After a flush
            // libFLAC has no frame before to fill a gap from, so a second time from the same place
            // cannot come; were it to, the writes are kept as they are rather than read for ever.
            d.held.reset();
            d.readAgain = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        ++d.writesInCall;
        d.lastWriteEnd = end;
        d.keepHeldFrame();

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
        const bool silent = std::all_of(buffer, buffer + d.info.channels, [frames](const FLAC__int32* channel) {
            return std::all_of(channel, channel + frames, [](FLAC__int32 sample) { return sample == 0; });
        });
        if (silent)
        {
            d.held = HeldFrame{first, frames, end};
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        return d.keep(first, frames, buffer, end) ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                                                  : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    // A frame of `frames` from sample `first` that ends at byte `end`, with its samples (silence
    // without `buffer`), after silence for the frames lost before it. False, with the decoding to
    // end, beyond the most the file's bytes can hold.
    bool keep(juce::int64 first, juce::int64 frames, const FLAC__int32* const buffer[], juce::int64 end)
    {
        // Frames lost before this one, as long as the file's bytes can hold them (beyond, the
        // number is damage of its own, and the frame follows).
        const juce::int64 lost = first - nextSample;
        if (lost > 0 && lost <= info.frames - produced && (numbered || lostBeforeFirst(first, end))
            && !queue(lost, nullptr, true))
            return false;
        numbered = true;
        damagedSinceFrame = false;
        nextSample = first + frames;
        keptEnd = end;
        return queue(frames, buffer, false);
    }

    // The silent frame held from the last write, which no write of libFLAC's own silence followed:
    // a frame of the file's.
    void keepHeldFrame()
    {
        if (!held.has_value())
            return;
        const HeldFrame frame = *held;
        held.reset();
        if (!keep(frame.first, frame.frames, nullptr, frame.end))
            beyondBytes = true;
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

    // The first frame decoded says `first` and ends at byte `end`: the frames before it were lost
    // when the file declares a total beyond it. Without a total, when no more than one block is
    // missing, or when damage came before it and the bytes from the audio's start to its end,
    // less its own, could hold the missing frames.
    bool lostBeforeFirst(juce::int64 first, juce::int64 end) const
    {
        if (info.declaredFrames > 0)
            return first < info.declaredFrames;
        if (first <= largestBlock)
            return true;
        const juce::int64 block = largestBlock >= 16 ? largestBlock : 65535;
        const juce::int64 missingFrames = (first + block - 1) / block;
        return damagedSinceFrame && end > audioStart && missingFrames <= (end - audioStart) / smallestFrameBytes - 1;
    }

    // libFLAC's silence for a gap was dropped: back to the end of the last frame kept, with
    // libFLAC's memory of the frames before cleared, to decode the damage and the frame after it
    // again.
    bool decodeAgainFromKeptEnd()
    {
        readAgain = false;
        decodedAgainFrom = keptEnd;
        return FLAC__stream_decoder_flush(decoder) != 0 && input.seek(keptEnd);
    }

    // At the end of the stream, after damage that libFLAC met past the last frame it wrote: a last
    // frame within one block of the declared total is silence up to the total; without a total,
    // a frame whose sync code stands where the last one kept ends was lost, how long unknown.
    void endAfterDamage()
    {
        if (!damagedSinceFrame)
            return;
        damagedSinceFrame = false;
        if (info.declaredFrames > 0)
        {
            const juce::int64 missing = info.declaredFrames - produced;
            if (missing > 0 && missing <= largestBlock)
                queue(missing, nullptr, true);
            return;
        }
        lostAtEnd = frameSyncAt(keptEnd);
    }

    // Whether a frame's sync code (14 bits of 1, then 0) stands at byte `at`.
    bool frameSyncAt(juce::int64 at)
    {
        const juce::int64 was = input.tell();
        std::uint8_t sync[2] = {};
        const bool found = input.seek(at) && input.read(sync, 2) == 2 && sync[0] == 0xff && (sync[1] & 0xfe) == 0xf8;
        input.seek(was);
        return found;
    }

    // Lost sync, a bad header or a failed CRC: libFLAC resynchronises itself.
    static void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user)
    {
        static_cast<FlacDecoder*>(user)->damagedSinceFrame = true;
    }

    // One run of frames that the reader takes in order: samples from `start` in the planes, or
    // silence.
    struct Run
    {
        juce::int64 frames = 0;
        bool silent = false;
        size_t start = 0;
    };
    // A silent frame written, from sample `first`, ending at byte `end`.
    struct HeldFrame
    {
        juce::int64 first = 0;
        juce::int64 frames = 0;
        juce::int64 end = 0;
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
    // STREAMINFO's smallest frame in bytes (0: unknown), and the fewest bytes a lost frame took.
    juce::int64 smallestFrame = 0;
    juce::int64 smallestFrameBytes = 1;
    // Where the frames start, and where the last frame kept ends.
    juce::int64 audioStart = 0;
    juce::int64 keptEnd = 0;
    // What the last call of libFLAC wrote, and how far the reader has taken it.
    std::vector<Run> runs;
    std::vector<std::vector<std::int32_t>> planes;
    size_t current = 0;
    juce::int64 taken = 0;
    std::vector<std::int32_t> silence;
    std::vector<const std::int32_t*> pointers;
    float scale = 0.0f;
    // The writes of libFLAC's current call, and where the last of them ended.
    int writesInCall = 0;
    juce::int64 lastWriteEnd = -1;
    std::optional<HeldFrame> held;
    // libFLAC's silence for a gap was dropped: the frame after it is to be decoded again, from
    // the end of the last frame kept (where the last such decoding started, -1 before any).
    bool readAgain = false;
    juce::int64 decodedAgainFrom = -1;
    // libFLAC reported damage after the last frame kept (or since the start).
    bool damagedSinceFrame = false;
    // The sample number the next frame should carry, once a frame has set it.
    bool numbered = false;
    juce::int64 nextSample = 0;
    juce::int64 produced = 0; // frames queued since the start, silence included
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
