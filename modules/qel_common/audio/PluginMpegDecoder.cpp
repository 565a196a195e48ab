#include "qel_common/audio/PluginAudioDecoders.h"
#include "qel_common/audio/PluginAudioSignature.h"

#include <mpg123.h>

#include <cstring>
#include <mutex>

// MPEG audio through libmpg123, quiet (it prints its diagnostics to stderr otherwise, inside a
// host too), gapless (a LAME header's encoder delay and padding are trimmed) and to the end of
// the file: joined files ("cat a.mp3 b.mp3") decode whole, as one stream, where a decoder that
// believes the first file's Xing header stops halfway. A part with another channel count is
// converted to the first part's.
//
// libmpg123 is fed one frame at a time (its feed mode), and only frames: the walk below goes from
// frame header to frame header and hands it the bytes of each frame. Where the next header is not
// where a frame ends (junk, a tag, a torn frame), libmpg123's own search takes the first header it
// meets, even one that random bytes happen to spell, and decodes seconds of noise from 64 kB of
// junk. The walk takes a frame found after such a gap only when another header follows where it
// ends, as the opener finds the first frames (findMpegFrames); the bytes before it are skipped. An
// ID3v2 tag whose end is followed by a frame is skipped as a tag; zeros are padding. Skipped bytes
// in which a false frame header stood are damage, and are said (PluginAudioDecoder::
// skippedJunkBytes), as are bytes other than zeros before the stream's second frame (junk, a
// stray byte, a first frame that one tore from the next). A frame whose side information no
// encoder writes (mpegSideInfoIsPossible) is a false frame, a header with other bytes behind it,
// in sequence or not: its bytes are junk too, where libmpg123 made a frame of silence or noise of
// each and ffmpeg makes nothing. Any other frame in sequence is decoded whatever its header says:
// a damaged header is handled below, by what libmpg123 decodes of it. Damage between frames does
// not end the file, as it does not for ffmpeg, whatever amount of junk there is. A frame that the
// file's end cuts (half a download) is decoded as far as the file holds it, as ffmpeg decodes it:
// the granules whose data is whole, the rest as silence (counted as silenced), and the reader says
// that the file ends partway through a frame.
//
// A sample rate is judged by the frames libmpg123 decodes, one MPEG frame at a time, so that
// every caller sees the same frames whatever it asks for at a time. A damaged header that names
// another rate decodes as a frame or a few at that rate, then the stream goes on at its own: what
// libmpg123 puts out at the other rate comes out as silence of the same length
// (PluginAudioDecoder::silencedFrames), so the audio after it keeps its place. A run at another
// rate longer than mostForeignRunFrames is another file joined to this one, which cannot be one
// stream with it: the read ends with a sentence. The file's own rate is the first run longer than
// that (so damaged frames at the very start are a short run like any other), or in a file without
// one the rate most of its frames have.
namespace
{
using Type = juce::AudioChannelSet::ChannelType;

// The most frames an MPEG stream's bytes hold: an MPEG-2 layer II or III frame of 8 kbit/s at
// 24 kHz carries 576 (layer III) or 1,152 (layer II) frames in 24 or 48 bytes.
constexpr juce::int64 mostMpegFramesPerByte = 24;
// The most frames one MPEG frame decodes to.
constexpr int mostFramesPerMpegFrame = 1152;
// A run at another rate that puts out more frames than this is a part of its own: a damaged header
// makes an MPEG frame or two at that rate; a file's part lasts seconds.
constexpr juce::int64 mostForeignRunFrames = 8 * 1152;
constexpr const char* undecodable = "The MP3 file is damaged: its frames could not be decoded.";

void initialiseLibrary()
{
    // A no-op in current libmpg123 releases, and still required once before the first handle.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// Whether the first frame at `offset` declares the stream's length (a Xing or Info header, whose
// frame count libmpg123 reads as the length).
bool firstFrameIsLengthHeader(PluginDecoderStream& input, juce::int64 offset)
{
    unsigned char frame[200] = {};
    if (offset < 0 || !input.seek(offset))
        return false;
    return mpegLengthHeaderIn(frame, static_cast<int>(input.read(frame, sizeof(frame))));
}

// A frame that the file's end cut after `present` of its bytes, in `frame` (its whole size, zeros
// after the bytes present), made into one that libmpg123 decodes without reading what the file
// does not hold: a layer III granule whose main data the file holds whole is kept, and from the
// first one whose data runs past the end on, the granules' side information is cleared (silence,
// the last granule's overlap fading out as it does); of a layer I or II frame nothing is kept.
// Returns the frames made silent.
int keepWholeGranules(unsigned char* frame, int frameBytes, int present)
{
    PluginMpegFrameHeader header;
    parseMpegFrameHeader(frame, header);
    PluginMpegSideInfo side(frame);
    if (!side.exists() || present < side.end())
    {
        std::fill(frame + std::min(side.begin(), frameBytes), frame + frameBytes, 0);
        return header.layer == 1 ? 384 : header.layer == 3 && header.version != 1 ? 576 : 1152;
    }
    // The bits of main data the frame can read: those it takes from before it and its own.
    const int available = (side.mainDataBegin() + present - side.end()) * 8;
    int used = 0;
    for (int granule = 0; granule < side.granuleCount(); ++granule)
    {
        for (int channel = 0; channel < side.channelCount(); ++channel)
            used += side.part23Length(granule * side.channelCount() + channel);
        if (used > available)
        {
            side.clearFrom(granule * side.channelCount());
            return (side.granuleCount() - granule) * 576;
        }
    }
    return 0;
}

// The file's bytes through a window of windowBytes, so that the walk looks at a byte at a time
// through junk without a call of the stream for each (a system call for a file).
class ByteWindow
{
public:
    explicit ByteWindow(PluginDecoderStream& s) : input(s), length(s.length()), block(windowBytes) {}

    // The `count` bytes at `offset` (at most windowBytes), or null when the file ends before them.
    // Valid until the next call.
    const unsigned char* at(juce::int64 offset, int count)
    {
        if (offset < 0 || count > windowBytes || offset + count > length)
            return nullptr;
        if (offset < start || offset + count > start + filled)
        {
            start = offset;
            filled = input.seek(offset) ? input.read(block.data(), windowBytes) : 0;
            if (offset + count > start + filled)
                return nullptr;
        }
        return block.data() + (offset - start);
    }
    juce::int64 size() const noexcept { return length; }

private:
    static constexpr int windowBytes = 64 * 1024;

    PluginDecoderStream& input;
    const juce::int64 length;
    std::vector<unsigned char> block;
    juce::int64 start = 0;
    juce::int64 filled = 0;
};

// The walk from frame to frame.
class MpegFrameWalk
{
public:
    explicit MpegFrameWalk(PluginDecoderStream& s) : input(s), bytes(s) {}

    // From the frame at `firstFrame` on, with `skipped` bytes of junk before it already skipped.
    void restart(juce::int64 firstFrame, juce::int64 skipped)
    {
        at = firstFrame;
        inSequence = true;
        gap = false;
        junk = skipped;
        cut = false;
        cutSilence = 0;
        framesGiven = 0;
    }

    // The next frame's bytes (valid until the next call) and their count; null at the end.
    // afterGap says whether bytes were skipped before it (junk, a tag, a false frame, the rest of
    // a frame whose header gave it a size it has not).
    const unsigned char* next(int& frameBytes, bool& afterGap)
    {
        afterGap = gap;
        cutSilence = 0;
        while (const unsigned char* window = bytes.at(at, 4))
        {
            // A copy: a look further on may move the window.
            unsigned char header[4];
            std::memcpy(header, window, sizeof(header));
            PluginMpegFrameHeader frame;
            if (parseMpegFrameHeader(header, frame) && (inSequence || isFollowed(at, header, frame)))
            {
                const juce::int64 start = at;
                const int found = extentAt(at, header);
                const juce::int64 extent = found > 0 ? found : frame.bytes;
                const unsigned char* whole = bytes.at(start, frame.bytes);
                if (whole == nullptr && inSequence)
                    whole = cutFrame(start, frame);
                if (whole != nullptr && !mpegSideInfoIsPossible(whole, frame.bytes))
                {
                    // A false frame: its bytes are junk, and the frame after it does not take bits
                    // from them.
                    junk += std::min(extent, bytes.size() - start);
                    at = std::min(start + extent, bytes.size());
                    inSequence = found > 0;
                    gap = true;
                    afterGap = true;
                    continue;
                }
                if (whole != nullptr)
                {
                    frameBytes = frame.bytes;
                    at = std::min(start + extent, bytes.size());
                    inSequence = true;
                    gap = extent != frame.bytes;
                    ++framesGiven;
                    return whole;
                }
            }
            inSequence = false;
            afterGap = true;
            if (!skipTag())
                skipJunk();
        }
        return nullptr;
    }

    // Frames of the last frame next() gave that the file's end cut off and that decode as silence
    // (0 for a whole frame).
    int cutFrameSilence() const noexcept { return cutSilence; }
    // Whether the stream ended inside a frame.
    bool endedInsideFrame() const noexcept { return cut; }

    // Where the walk stands: the bytes consumed.
    juce::int64 position() const noexcept { return at; }
    // Bytes skipped as junk (skipJunk), false frames and the junk before the first frame.
    juce::int64 junkBytes() const noexcept { return junk; }

private:
    // The frame at `start` that the file's end cuts after its header, completed with zeros and
    // made into one that decodes what the file holds of it (keepWholeGranules); null when its side
    // information is false (mpegSideInfoIsPossible).
    const unsigned char* cutFrame(juce::int64 start, const PluginMpegFrameHeader& frame)
    {
        const juce::int64 present = bytes.size() - start;
        // A frame the file's length holds whole is no cut frame, though a read of it came short
        // (a read error, a file cut while it is read): the copy below holds one frame only.
        if (present <= 0 || present >= frame.bytes)
            return nullptr;
        const unsigned char* rest = bytes.at(start, static_cast<int>(present));
        if (rest == nullptr)
            return nullptr;
        torn.assign(static_cast<size_t>(frame.bytes), 0);
        std::memcpy(torn.data(), rest, static_cast<size_t>(present));
        if (!mpegSideInfoIsPossible(torn.data(), frame.bytes))
            return nullptr;
        cutSilence = keepWholeGranules(torn.data(), frame.bytes, static_cast<int>(present));
        cut = true;
        return torn.data();
    }

    // The bytes from the frame at `offset` to the next header (0 where none follows): a run of
    // frames whose headers' rate bits were damaged stays in sequence (libmpg123 decodes each by
    // its header, at the rate it names).
    int extentAt(juce::int64 offset, const unsigned char* header)
    {
        return mpegFrameExtent(header, offset, [this](juce::int64 next, PluginMpegFrameHeader& frame) {
            const unsigned char* bytesThere = bytes.at(next, 4);
            return bytesThere != nullptr && parseMpegFrameHeader(bytesThere, frame);
        });
    }

    // Whether the frame at `offset` is a true one: the next header stands where it ends, the check
    // the opener makes of the first frame, or the file ends there.
    bool isFollowed(juce::int64 offset, const unsigned char* header, const PluginMpegFrameHeader& frame)
    {
        return offset + frame.bytes == bytes.size() || extentAt(offset, header) > 0;
    }

    // The same for the header at `offset`, when there is one.
    bool framesAt(juce::int64 offset)
    {
        const unsigned char* window = bytes.at(offset, 4);
        if (window == nullptr)
            return false;
        unsigned char header[4];
        std::memcpy(header, window, sizeof(header));
        PluginMpegFrameHeader frame;
        return parseMpegFrameHeader(header, frame) && offset + frame.bytes <= bytes.size()
               && isFollowed(offset, header, frame);
    }

    // An ID3v2 tag at the walk's position (joined files bring theirs) whose end is followed by
    // frames or by the file's end: skipped whole. A tag that declares more is junk.
    bool skipTag()
    {
        const unsigned char* head = bytes.at(at, 3);
        if (head == nullptr || std::memcmp(head, "ID3", 3) != 0)
            return false;
        const juce::int64 end = at + mpegId3TagBytesAt(input.stream, input.base + at);
        if (end == at || end > bytes.size() || (end < bytes.size() && !framesAt(end)))
            return false;
        at = end;
        inSequence = true;
        return true;
    }

    // From the walk's position (which is no frame) to the next true frame, or the file's end.
    // The bytes skipped are junk when a false header stood in them, or, before the stream's second
    // frame, when they are not zeros: near the start nothing but a tag's zero padding belongs
    // between frames (the first is often a Xing or Info frame, which junk does not follow).
    void skipJunk()
    {
        const juce::int64 from = at;
        bool falseHeader = false;
        bool notZeros = false;
        for (; const unsigned char* header = bytes.at(at, 4); ++at)
        {
            PluginMpegFrameHeader frame;
            if (header[0] != 0xff || !parseMpegFrameHeader(header, frame))
            {
                notZeros = notZeros || header[0] != 0;
                continue;
            }
            if (at > from && framesAt(at))
                break;
            notZeros = true;
            // A frame cut by the file's end is the last of a file cut short, no junk.
            falseHeader = falseHeader || at + frame.bytes <= bytes.size();
        }
        if (bytes.at(at, 4) == nullptr)
            at = bytes.size();
        if (falseHeader || (framesGiven < 2 && notZeros))
            junk += at - from;
    }

    PluginDecoderStream& input;
    ByteWindow bytes;
    juce::int64 at = 0;
    bool inSequence = true; // the walk's position is where the last frame ended
    bool gap = false;       // the last frame's header gave it fewer or more bytes than it has
    juce::int64 junk = 0;
    juce::int64 framesGiven = 0;
    std::vector<unsigned char> torn; // the frame the file's end cut, completed
    bool cut = false;
    int cutSilence = 0;
};

// What libmpg123 decoded of one MPEG frame.
struct DecodedFrame
{
    const float* samples = nullptr; // interleaved
    int frames = 0;
    long rate = 0;
    int silent = 0; // of the frames, those that are silence where the file's end cut the frame
};

class MpegDecoder final : public PluginAudioDecoder
{
public:
    explicit MpegDecoder(juce::InputStream& s) : input(s), walk(input) {}
    ~MpegDecoder() override
    {
        if (handle != nullptr)
        {
            mpg123_close(handle);
            mpg123_delete(handle);
        }
    }
    MpegDecoder(const MpegDecoder&) = delete;
    MpegDecoder& operator=(const MpegDecoder&) = delete;

    juce::String open(juce::int64 firstFrameOffset)
    {
        initialiseLibrary();
        firstFrame = firstFrameOffset;
        int status = MPG123_OK;
        handle = mpg123_new(nullptr, &status);
        if (handle == nullptr)
            return "Not enough memory to read the MP3 file.";
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_NO_READAHEAD,
                     0.0);
        mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
        const bool lengthHeader = firstFrameIsLengthHeader(input, firstFrame);
        leadingJunk = junkBeforeFirstFrame();
        const juce::String unreadable = "The MP3 file's first frames could not be decoded.";
        if (!restartFeed())
            return unreadable;
        // The first frame's channel count is the file's. Every rate is then accepted at that
        // count: a part at another rate is a new format that next() judges, not an output libmpg123
        // fails to set up (which it reports on stderr whatever the quiet flag says).
        int channels = 0;
        if (!decodeFirstFormat(currentRate, channels) || currentRate <= 0 || (channels != 1 && channels != 2))
            return unreadable;
        mpg123_format_none(handle);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(handle, rates[i], channels, MPG123_ENC_FLOAT_32);
        info.channels = channels;
        const long fileRate = findFileRate();
        if (fileRate <= 0)
            return error.isNotEmpty() ? error : unreadable;
        info.sampleRate = static_cast<double>(fileRate);
        info.formatName = "MP3 file";
        info.fileBytes = input.length();
        info.lossy = true;
        info.speakers = channels == 1 ? std::vector<std::optional<Type>>{Type::centre}
                                      : std::vector<std::optional<Type>>{Type::left, Type::right};
        const off_t declared = mpg123_length(handle);
        info.declaredFrames = lengthHeader && declared > 0 ? static_cast<juce::int64>(declared) : -1;
        // An encoder writes the frame count once it has written the frames: a stream that ends
        // short of it lost its end (a file cut off).
        info.declaredFramesAreWritten = info.declaredFrames > 0;
        info.frames = std::max<juce::int64>(1, input.length()) * mostMpegFramesPerByte + mostFramesPerMpegFrame;
        silence.assign(static_cast<size_t>(mostFramesPerMpegFrame * channels), 0.0f);
        for (int c = 0; c < channels; ++c)
            silencePointers.push_back(silence.data() + c);
        channelPointers.resize(static_cast<size_t>(channels));
        error.clear();
        return restart() ? juce::String() : unreadable;
    }

    bool next(int maxFrames, PluginDecodedBlock& block) override
    {
        block = {};
        for (;;)
        {
            if (silenceDue > 0)
            {
                block.frames = static_cast<int>(std::min<juce::int64>({maxFrames, silenceDue, mostFramesPerMpegFrame}));
                block.stride = static_cast<size_t>(info.channels);
                block.floats = silencePointers.data();
                silenceDue -= block.frames;
                return true;
            }
            if (pending.frames > 0)
            {
                block.frames = std::min(maxFrames, pending.frames);
                block.stride = static_cast<size_t>(info.channels);
                for (int c = 0; c < info.channels; ++c)
                    channelPointers[static_cast<size_t>(c)] = pending.samples + c;
                block.floats = channelPointers.data();
                pending.samples += static_cast<size_t>(block.frames * info.channels);
                pending.frames -= block.frames;
                return true;
            }
            if (ended)
            {
                if (!foreign)
                    return true;
                endForeignRun();
                continue;
            }
            DecodedFrame frame;
            if (!decodeFrame(frame))
                return false;
            if (frame.frames == 0)
                ended = true;
            else if (static_cast<double>(frame.rate) == info.sampleRate)
            {
                endForeignRun();
                pending = frame;
                silenced += frame.silent;
            }
            else
            {
                foreign = true;
                foreignFrames += frame.frames;
                if (foreignFrames > mostForeignRunFrames)
                {
                    error = PluginAudioFileErrors::mpegFormatChange;
                    return false;
                }
            }
        }
    }

    bool restart() override
    {
        ended = false;
        foreign = false;
        foreignFrames = 0;
        silenceDue = 0;
        silenced = 0;
        pending = {};
        return restartFeed();
    }

    juce::int64 bytesConsumed() const override { return walk.position(); }

private:
    // The bytes between the ID3v2 tags and the first frame the opener found (findMpegFrames), when
    // they are not a tag's zero padding: junk, a stray byte or a frame torn by one; 0 otherwise.
    juce::int64 junkBeforeFirstFrame()
    {
        const juce::int64 tagsEnd = mpegId3TagBytesAt(input.stream, input.base);
        std::vector<char> between(static_cast<size_t>(std::max<juce::int64>(0, firstFrame - tagsEnd)));
        if (between.empty() || !input.seek(tagsEnd)
            || input.read(between.data(), static_cast<juce::int64>(between.size()))
                   != static_cast<juce::int64>(between.size()))
            return 0;
        return std::any_of(between.begin(), between.end(), [](char b) { return b != 0; })
                   ? static_cast<juce::int64>(between.size())
                   : 0;
    }

    bool restartFeed()
    {
        walk.restart(firstFrame, leadingJunk);
        junk = 0;
        cutOff = false;
        return mpg123_open_feed(handle) == MPG123_OK;
    }

    enum class Feed
    {
        fed,
        end,
        failed
    };

    // Hands libmpg123 the walk's next frame. Where the walk skipped bytes before it, libmpg123 is
    // first handed a few bytes that are no header, so that it knows the stream broke there: the
    // bit reservoir the frame borrows from is not the last frame's (libmpg123 then decodes no
    // audio from it), where a frame after a damaged one decoded to +17 dBFS of noise.
    Feed feedNextFrame()
    {
        int frameBytes = 0;
        bool afterGap = false;
        const unsigned char* next = walk.next(frameBytes, afterGap);
        junk = walk.junkBytes();
        cutOff = walk.endedInsideFrame();
        if (next == nullptr)
            return Feed::end;
        static constexpr unsigned char brokenStream[4] = {};
        if (afterGap && mpg123_feed(handle, brokenStream, sizeof(brokenStream)) != MPG123_OK)
            return Feed::failed;
        return mpg123_feed(handle, next, static_cast<size_t>(frameBytes)) == MPG123_OK ? Feed::fed : Feed::failed;
    }

    // One call of mpg123_decode_frame, libmpg123 fed with the walk's frames while it asks for
    // more: MPG123_OK with a frame's audio, MPG123_NEW_FORMAT, MPG123_DONE at the end of the
    // stream, or an error.
    int decodeNext(unsigned char*& audio, size_t& bytes)
    {
        for (;;)
        {
            off_t number = 0;
            const int status = mpg123_decode_frame(handle, &number, &audio, &bytes);
            if (status != MPG123_NEED_MORE)
                return status;
            const Feed fed = feedNextFrame();
            if (fed != Feed::fed)
                return fed == Feed::end ? MPG123_DONE : MPG123_ERR;
        }
    }

    // The next MPEG frame libmpg123 decodes, with its rate; 0 frames at the end of the stream (a
    // frame that decodes to none, a header frame or one the gapless trim takes whole, is passed).
    // False, with the error set, when libmpg123 fails or the channel count changes.
    bool decodeFrame(DecodedFrame& frame)
    {
        frame = {};
        for (;;)
        {
            unsigned char* audio = nullptr;
            size_t bytes = 0;
            const int status = decodeNext(audio, bytes);
            if (status == MPG123_NEW_FORMAT)
            {
                int channels = 0;
                int encoding = 0;
                mpg123_getformat(handle, &currentRate, &channels, &encoding);
                if (channels != info.channels)
                {
                    error = PluginAudioFileErrors::mpegFormatChange;
                    return false;
                }
                continue;
            }
            if (status == MPG123_DONE)
                return true;
            if (status != MPG123_OK)
            {
                error = undecodable;
                return false;
            }
            const auto frameBytes = static_cast<size_t>(info.channels) * sizeof(float);
            frame.frames = static_cast<int>(std::min<size_t>(bytes / frameBytes, mostFramesPerMpegFrame));
            if (frame.frames == 0)
                continue;
            frame.samples = reinterpret_cast<const float*>(audio);
            frame.rate = currentRate;
            // libmpg123 decodes the frame it was fed last (no read-ahead).
            frame.silent = std::min(walk.cutFrameSilence(), frame.frames);
            return true;
        }
    }

    // The format libmpg123 announces for the first frame, before the channels are fixed.
    bool decodeFirstFormat(long& firstRate, int& channels)
    {
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        int encoding = 0;
        return decodeNext(audio, bytes) == MPG123_NEW_FORMAT
               && mpg123_getformat(handle, &firstRate, &channels, &encoding) == MPG123_OK;
    }

    // The file's rate: of the first run of frames at one rate longer than mostForeignRunFrames,
    // or without one, the rate most frames have. 0 when no frame decodes (with the error set when
    // libmpg123 failed).
    long findFileRate()
    {
        std::vector<std::pair<long, juce::int64>> totals;
        long runRate = 0;
        juce::int64 runFrames = 0;
        for (DecodedFrame frame; decodeFrame(frame) && frame.frames > 0;)
        {
            if (frame.rate != runRate)
            {
                runRate = frame.rate;
                runFrames = 0;
            }
            runFrames += frame.frames;
            if (runFrames > mostForeignRunFrames)
                return runRate;
            auto total = std::find_if(totals.begin(), totals.end(),
                                      [&frame](auto& t) { return t.first == frame.rate; });
            if (total == totals.end())
                total = totals.insert(totals.end(), {frame.rate, 0});
            total->second += frame.frames;
        }
        if (error.isNotEmpty() || totals.empty())
            return 0;
        return std::max_element(totals.begin(), totals.end(), [](auto& a, auto& b) { return a.second < b.second; })
            ->first;
    }

    // The end of a run of frames at another rate: silence as long as what it put out.
    void endForeignRun()
    {
        if (!foreign)
            return;
        silenceDue += foreignFrames;
        silenced += foreignFrames;
        foreign = false;
        foreignFrames = 0;
    }

    PluginDecoderStream input;
    MpegFrameWalk walk;
    mpg123_handle* handle = nullptr;
    juce::int64 firstFrame = 0;
    juce::int64 leadingJunk = 0;
    long currentRate = 0; // of the frames libmpg123 decodes now
    DecodedFrame pending; // what is left of the last frame decoded, in libmpg123's buffer
    std::vector<const float*> channelPointers;
    std::vector<float> silence; // a frame's worth, zeros
    std::vector<const float*> silencePointers;
    bool ended = false;
    // A run of frames at another rate being decoded and dropped, and the silence that stands for
    // the runs that ended.
    bool foreign = false;
    juce::int64 foreignFrames = 0; // frames libmpg123 put out in the run
    juce::int64 silenceDue = 0;
};
} // namespace

PluginAudioDecoderOpening openMpegDecoder(juce::InputStream& stream, juce::int64 firstFrame)
{
    PluginAudioDecoderOpening opening;
    auto decoder = std::make_unique<MpegDecoder>(stream);
    opening.refusal = decoder->open(firstFrame);
    if (opening.refusal.isEmpty())
        opening.decoder = std::move(decoder);
    return opening;
}
