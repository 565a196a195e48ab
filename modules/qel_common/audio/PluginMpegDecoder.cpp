#include "qel_common/audio/PluginAudioDecoders.h"

#include <mpg123.h>

#include <cstring>
#include <mutex>

// MPEG audio through libmpg123, quiet (it prints its diagnostics to stderr otherwise, inside a
// host too), gapless (a LAME header's encoder delay and padding are trimmed) and to the end of
// the file: joined files ("cat a.mp3 b.mp3") decode whole, as one stream, where a decoder that
// believes the first file's Xing header stops halfway. A part with another channel count is
// converted to the first part's.
//
// Damage between frames does not end the file, as it does not for ffmpeg: libmpg123 looks for the
// next frame through any amount of junk (its own limit of 64 kB stopped the read silently, a
// second file behind 70 kB of zeros was dropped), and an ID3v2 tag in the stream that declares
// more bytes than the file has left is no tag: libmpg123 looks for frames in its bytes instead of
// skipping to the end of the file.
//
// A sample rate is judged by the frames libmpg123 decodes, not by one header. A damaged header
// that names another rate decodes as a frame or two at that rate, then the stream goes on at its
// own: what libmpg123 puts out between the two changes of format comes out as silence of the same
// length (PluginAudioDecoder::silencedFrames), so the audio after it keeps its place. (That output
// also holds the tail of the frames before the damage, which the synthesis filter and the
// overlap of layer III put out late: it goes silent too.) A part at another rate longer than
// mostForeignRunFrames is another file joined to this one, which cannot be one stream with it: the
// read ends with a sentence.
namespace
{
using Type = juce::AudioChannelSet::ChannelType;

// The most frames an MPEG stream's bytes hold: an MPEG-2 layer II or III frame of 8 kbit/s at
// 24 kHz carries 576 (layer III) or 1,152 (layer II) frames in 24 or 48 bytes.
constexpr juce::int64 mostMpegFramesPerByte = 24;
// Frames asked of libmpg123 at a time: one MPEG-1 frame's. What it has decoded of the request when
// it meets a change of format comes out after it signals the change (as if of the new format), so
// a larger request would silence more of the audio before a damaged header.
constexpr int mpegBlockFrames = 1152;
// A run at another rate that puts out more frames than this is a part of its own: a damaged header
// makes an MPEG frame or two at that rate (about 3,000 frames of output with the tail of the frames
// before it); a file's part lasts seconds.
constexpr juce::int64 mostForeignRunFrames = 8 * 1152;

void initialiseLibrary()
{
    // A no-op in current libmpg123 releases, and still required once before the first handle.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// Whether the first frame at `offset` is a Xing or Info header (whose frame count libmpg123
// reads as the length).
bool firstFrameIsLengthHeader(PluginDecoderStream& input, juce::int64 offset)
{
    char frame[200] = {};
    if (offset < 0 || !input.seek(offset))
        return false;
    const auto got = static_cast<size_t>(input.read(frame, sizeof(frame)));
    for (size_t i = 4; i + 4 <= got; ++i)
        if (std::memcmp(frame + i, "Xing", 4) == 0 || std::memcmp(frame + i, "Info", 4) == 0)
            return true;
    return false;
}

// The stream as libmpg123 reads it: a header of 4 bytes at a time, and a byte at a time while it
// looks for the next frame through junk, which costs a call of the stream each (a system call for a
// file: 100 MB of junk took two minutes). Reads come from a block of readBlockBytes instead, seeks
// only move the position.
class BufferedReads
{
public:
    explicit BufferedReads(PluginDecoderStream& s) : input(s), block(readBlockBytes) {}

    juce::int64 read(void* destination, juce::int64 bytes)
    {
        juce::int64 done = 0;
        while (done < bytes)
        {
            if ((at < start || at >= start + filled) && !fill())
                break;
            const juce::int64 offset = at - start;
            const juce::int64 take = std::min(bytes - done, filled - offset);
            std::memcpy(static_cast<char*>(destination) + done, block.data() + offset, static_cast<size_t>(take));
            done += take;
            at += take;
        }
        return done;
    }
    bool seek(juce::int64 offset)
    {
        if (offset < 0)
            return false;
        at = offset;
        return true;
    }
    juce::int64 tell() const noexcept { return at; }
    juce::int64 length() const { return input.length(); }

private:
    static constexpr juce::int64 readBlockBytes = 64 * 1024;

    bool fill()
    {
        start = at;
        filled = at < input.length() && input.seek(at) ? input.read(block.data(), readBlockBytes) : 0;
        return filled > 0;
    }

    PluginDecoderStream& input;
    std::vector<char> block;
    juce::int64 start = 0;  // the stream's offset of the block's first byte
    juce::int64 filled = 0; // bytes of the block read from there
    juce::int64 at = 0;     // where the next read starts
};

class MpegDecoder final : public PluginAudioDecoder
{
public:
    explicit MpegDecoder(juce::InputStream& s) : input(s), reads(input) {}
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

    juce::String open(juce::int64 firstFrame)
    {
        initialiseLibrary();
        int status = MPG123_OK;
        handle = mpg123_new(nullptr, &status);
        if (handle == nullptr)
            return "Not enough memory to read the MP3 file.";
        // Tags are skipped unread (the product shows none), which also keeps libmpg123 from
        // allocating what a tag's header declares; the search for the next frame has no limit.
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_SKIP_ID3V2,
                     0.0);
        mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
        mpg123_param(handle, MPG123_RESYNC_LIMIT, -1, 0.0);
        const bool lengthHeader = firstFrameIsLengthHeader(input, firstFrame);
        reads.seek(0);
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_replace_reader_handle(handle, onRead, onSeek, nullptr) != MPG123_OK
            || mpg123_open_handle(handle, this) != MPG123_OK
            || mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0
            || (channels != 1 && channels != 2))
            return "The MP3 file's first frames could not be decoded.";
        // Every rate is accepted at the first part's channel count: a part at another rate is
        // then a new format that next() refuses, not an output libmpg123 fails to set up (which
        // it reports on stderr whatever the quiet flag says).
        mpg123_format_none(handle);
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(handle, rates[i], channels, MPG123_ENC_FLOAT_32);
        info.channels = channels;
        info.sampleRate = static_cast<double>(rate);
        info.formatName = "MP3 file";
        info.fileBytes = input.length();
        info.lossy = true;
        info.speakers = channels == 1 ? std::vector<std::optional<Type>>{Type::centre}
                                      : std::vector<std::optional<Type>>{Type::left, Type::right};
        const off_t declared = mpg123_length(handle);
        info.declaredFrames = lengthHeader && declared > 0 ? static_cast<juce::int64>(declared) : -1;
        info.frames = std::max<juce::int64>(1, input.length()) * mostMpegFramesPerByte + 1152;
        return {};
    }

    bool next(int maxFrames, PluginDecodedBlock& block) override
    {
        block = {};
        if (samples.empty())
        {
            samples.resize(static_cast<size_t>(mpegBlockFrames * info.channels));
            silence.resize(samples.size());
            for (int c = 0; c < info.channels; ++c)
            {
                channelPointers.push_back(samples.data() + c);
                silencePointers.push_back(silence.data() + c);
            }
        }
        const auto frameBytes = static_cast<size_t>(info.channels) * sizeof(float);
        const int most = std::min(maxFrames, mpegBlockFrames);
        const auto want = static_cast<size_t>(most) * frameBytes;
        // libmpg123 may return without output while it resynchronises; a stream that never yields
        // a frame ends at the end of the file.
        for (int attempt = 0; attempt < 1000; ++attempt)
        {
            if (silenceDue > 0)
            {
                block.frames = static_cast<int>(std::min<juce::int64>(most, silenceDue));
                block.stride = static_cast<size_t>(info.channels);
                block.floats = silencePointers.data();
                silenceDue -= block.frames;
                return true;
            }
            if (ended)
            {
                if (!foreign)
                    return true;
                endForeignRun();
                continue;
            }
            size_t done = 0;
            const int status = mpg123_read(handle, samples.data(), want, &done);
            if (status == MPG123_NEW_FORMAT)
            {
                long rate = 0;
                int count = 0;
                int encoding = 0;
                mpg123_getformat(handle, &rate, &count, &encoding);
                if (count != info.channels)
                {
                    error = PluginAudioFileErrors::mpegFormatChange;
                    return false;
                }
                if (static_cast<double>(rate) == info.sampleRate)
                    endForeignRun();
                else if (!foreign)
                {
                    foreign = true;
                    foreignFrames = 0;
                }
            }
            else if (status != MPG123_OK)
            {
                ended = true;
                if (status != MPG123_DONE && done == 0)
                {
                    error = "The MP3 file is damaged: its frames could not be decoded.";
                    return false;
                }
            }
            if (done < frameBytes)
                continue;
            if (foreign)
            {
                foreignFrames += static_cast<juce::int64>(done / frameBytes);
                if (foreignFrames > mostForeignRunFrames)
                {
                    error = PluginAudioFileErrors::mpegFormatChange;
                    return false;
                }
                continue;
            }
            block.frames = static_cast<int>(done / frameBytes);
            block.stride = static_cast<size_t>(info.channels);
            block.floats = channelPointers.data();
            return true;
        }
        return true;
    }

    bool restart() override
    {
        ended = false;
        foreign = false;
        foreignFrames = 0;
        silenceDue = 0;
        silenced = 0;
        return mpg123_seek(handle, 0, SEEK_SET) == 0;
    }

    juce::int64 bytesConsumed() const override { return reads.tell(); }

private:
    static mpg123_ssize_t onRead(void* user, void* destination, size_t bytes)
    {
        return static_cast<mpg123_ssize_t>(
            static_cast<MpegDecoder*>(user)->reads.read(destination, static_cast<juce::int64>(bytes)));
    }
    static off_t onSeek(void* user, off_t offset, int whence)
    {
        auto& input = static_cast<MpegDecoder*>(user)->reads;
        juce::int64 target = offset;
        if (whence == SEEK_CUR)
            target += input.tell();
        else if (whence == SEEK_END)
            target += input.length();
        // libmpg123 skips an ID3v2 tag by the size its 10-byte header declares. A tag that declares
        // more than the file has left is taken as the junk it is: the skip does not move, and the
        // search for the next frame starts after the header.
        if (whence == SEEK_CUR && offset > 0 && target > input.length() && followsTagHeader(input))
            return static_cast<off_t>(input.tell());
        return target >= 0 && input.seek(target) ? static_cast<off_t>(target) : static_cast<off_t>(-1);
    }

    // Whether the ten bytes before the stream's position are an ID3v2 tag header.
    static bool followsTagHeader(BufferedReads& input)
    {
        const juce::int64 at = input.tell();
        char header[3] = {};
        const bool tag = at >= 10 && input.seek(at - 10) && input.read(header, 3) == 3
                         && std::memcmp(header, "ID3", 3) == 0;
        input.seek(at);
        return tag;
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
    BufferedReads reads;
    mpg123_handle* handle = nullptr;
    std::vector<float> samples; // one block, interleaved
    std::vector<const float*> channelPointers;
    std::vector<float> silence; // as long as `samples`, zeros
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
