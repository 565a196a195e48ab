#include "qel_common/audio/PluginAudioDecoders.h"

#include <mpg123.h>

#include <cstring>
#include <mutex>

// MPEG audio through libmpg123, quiet (it prints its diagnostics to stderr otherwise, inside a
// host too), gapless (a LAME header's encoder delay and padding are trimmed) and to the end of
// the file: joined files ("cat a.mp3 b.mp3") decode whole, as one stream, where a decoder that
// believes the first file's Xing header stops halfway. A part at another sample rate cannot be
// joined to the audio before it and ends the read with a sentence; a part with another channel
// count is converted to the first part's.
namespace
{
using Type = juce::AudioChannelSet::ChannelType;

// The most frames an MPEG stream's bytes hold: an MPEG-2 layer II or III frame of 8 kbit/s at
// 24 kHz carries 576 (layer III) or 1,152 (layer II) frames in 24 or 48 bytes.
constexpr juce::int64 mostMpegFramesPerByte = 24;
constexpr int mpegBlockFrames = 4096;
// Bytes of zeros or junk skipped between an ID3v2 tag and the first frame (PluginAudioSignature).
constexpr long junkLimit = 64 * 1024 + 4096;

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

class MpegDecoder final : public PluginAudioDecoder
{
public:
    explicit MpegDecoder(juce::InputStream& s) : input(s) {}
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
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS, 0.0);
        mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
        mpg123_param(handle, MPG123_RESYNC_LIMIT, junkLimit, 0.0);
        const bool lengthHeader = firstFrameIsLengthHeader(input, firstFrame);
        input.seek(0);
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
            for (int c = 0; c < info.channels; ++c)
                channelPointers.push_back(samples.data() + c);
        }
        const auto frameBytes = static_cast<size_t>(info.channels) * sizeof(float);
        const auto want = static_cast<size_t>(std::min(maxFrames, mpegBlockFrames)) * frameBytes;
        // libmpg123 may return without output while it resynchronises; a stream that never yields
        // a frame ends at the end of the file.
        for (int attempt = 0; attempt < 1000 && !ended; ++attempt)
        {
            size_t done = 0;
            const int status = mpg123_read(handle, samples.data(), want, &done);
            if (status == MPG123_NEW_FORMAT)
            {
                long rate = 0;
                int count = 0;
                int encoding = 0;
                mpg123_getformat(handle, &rate, &count, &encoding);
                if (static_cast<double>(rate) != info.sampleRate || count != info.channels)
                {
                    error = PluginAudioFileErrors::mpegFormatChange;
                    return false;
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
            if (done >= frameBytes)
            {
                block.frames = static_cast<int>(done / frameBytes);
                block.stride = static_cast<size_t>(info.channels);
                block.floats = channelPointers.data();
                return true;
            }
        }
        return true;
    }

    bool restart() override
    {
        ended = false;
        return mpg123_seek(handle, 0, SEEK_SET) == 0;
    }

    juce::int64 bytesConsumed() const override { return input.tell(); }

private:
    static mpg123_ssize_t onRead(void* user, void* destination, size_t bytes)
    {
        return static_cast<mpg123_ssize_t>(
            static_cast<MpegDecoder*>(user)->input.read(destination, static_cast<juce::int64>(bytes)));
    }
    static off_t onSeek(void* user, off_t offset, int whence)
    {
        auto& input = static_cast<MpegDecoder*>(user)->input;
        juce::int64 target = offset;
        if (whence == SEEK_CUR)
            target += input.tell();
        else if (whence == SEEK_END)
            target += input.length();
        return target >= 0 && input.seek(target) ? static_cast<off_t>(target) : static_cast<off_t>(-1);
    }

    PluginDecoderStream input;
    mpg123_handle* handle = nullptr;
    std::vector<float> samples; // one block, interleaved
    std::vector<const float*> channelPointers;
    bool ended = false;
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
