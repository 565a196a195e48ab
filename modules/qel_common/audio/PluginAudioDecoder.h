#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// What the audio file reader (PluginAudioFileReader.h) decodes through: one decoder per container,
// each on the library made for it. WAV, RF64 and AIFF go to libsndfile, FLAC to libFLAC, MP3 to
// libmpg123, Ogg Vorbis to libvorbis and Ogg Opus to libopus, both over libogg. The reader keeps
// the checks and the copy; a decoder only decodes, from frame 0 to where its library stops.
//
// No decoder stops at a length its header declares: libFLAC, libmpg123, libvorbis and libopus
// decode every frame and packet they are given, and the decoders give them the whole stream.

// One block of decoded frames, where the decoder keeps it: for each of the file's channels, a
// pointer to its first sample and the distance between two samples of it (1 when the decoder
// keeps channels apart, the channel count when it interleaves them). Samples are floats, or
// integers that a multiplication by integerScale turns into floats.
struct PluginDecodedBlock
{
    int frames = 0;
    std::size_t stride = 1;
    const float* const* floats = nullptr;
    const std::int32_t* const* integers = nullptr;
    float integerScale = 0.0f;
};

// What a decoder found in a file's headers.
struct PluginAudioStreamInfo
{
    int channels = 0;
    double sampleRate = 0.0;
    // The frames the header declares, or -1 when it declares none. Never used to stop decoding.
    juce::int64 declaredFrames = -1;
    // The declared frames are the count the encoder wrote once it had written them all (FLAC's
    // STREAMINFO total), not an estimate or a size that streaming writers leave open: a decoding
    // that ends short of them lost audio.
    bool declaredFramesAreWritten = false;
    // With exactLength, the frames the file holds; without, the most its bytes can hold (the
    // decoder may deliver fewer, never more).
    juce::int64 frames = 0;
    bool exactLength = false;
    // Frames a WAV or AIFF header declared beyond the data present (the length is cut by them).
    juce::int64 clampedFrames = 0;
    // The loudspeaker of each channel, in the file's order, where the format names one.
    std::vector<std::optional<juce::AudioChannelSet::ChannelType>> speakers;
    // "WAV file", "FLAC file", ... (the reader's format name).
    juce::String formatName;
    // Lossy codecs overshoot full scale a little; PCM holds what was written.
    bool lossy = false;
    // The bytes of the file, from its first one.
    juce::int64 fileBytes = 0;
};

// One decoder of one stream. Not thread-safe: the reader that owns it calls it from one thread
// at a time. Never throws.
class PluginAudioDecoder
{
public:
    virtual ~PluginAudioDecoder() = default;

    const PluginAudioStreamInfo& getInfo() const noexcept { return info; }

    // Decodes up to maxFrames (> 0) of the next frames and describes them in `block`, which stays
    // valid until the next call of next or restart; 0 frames at the end of the audio. The frames
    // are consumed by this call. False, with getError() set to one sentence for the user, when
    // the decoder meets damage it cannot decode past (or a change of format partway).
    virtual bool next(int maxFrames, PluginDecodedBlock& block) = 0;
    // Back to frame 0. False when the stream cannot be read from its start again.
    virtual bool restart() = 0;
    // To `frame` directly, where the format allows it (PCM does); false when the caller must
    // restart and decode its way there.
    virtual bool seek(juce::int64 frame)
    {
        juce::ignoreUnused(frame);
        return false;
    }
    // The bytes of the stream the library has taken so far (for a read's progress).
    virtual juce::int64 bytesConsumed() const = 0;

    const juce::String& getError() const noexcept { return error; }
    // Frames decoded so far as silence in place of audio that damage made undecodable (a FLAC
    // frame whose CRC fails or that was lost, MP3 frames whose damaged headers name another rate),
    // so that the audio after them stays in place; counted from 0 again after a restart.
    juce::int64 silencedFrames() const noexcept { return silenced; }
    // The decoder's end came in damage after the last frame it delivered, where no declared total
    // says how much was lost there (a FLAC without one whose last frames fail): the audio ends
    // early by an unknown length. Set when next() reaches the end; cleared by a restart.
    bool framesLostAtEnd() const noexcept { return lostAtEnd; }
    // Bytes between frames skipped as junk that would have decoded as false frames (an MP3's
    // bytes in which a frame header stood that no frame followed); counted from 0 again after a
    // restart.
    juce::int64 skippedJunkBytes() const noexcept { return junk; }
    // Whether the stream ended partway through a frame (a file cut off inside one), of which what
    // the file holds was decoded.
    bool endedInsideFrame() const noexcept { return cutOff; }

protected:
    PluginAudioStreamInfo info;
    juce::String error;
    juce::int64 silenced = 0;
    juce::int64 junk = 0;
    bool lostAtEnd = false;
    bool cutOff = false;
};

// The stream a decoder reads, with offsets from the file's first byte (where the stream stood
// when the decoder was opened).
struct PluginDecoderStream
{
    explicit PluginDecoderStream(juce::InputStream& s) : stream(s), base(s.getPosition()) {}

    juce::int64 length() const
    {
        const juce::int64 total = stream.getTotalLength();
        return total >= base ? total - base : 0;
    }
    juce::int64 tell() const { return stream.getPosition() - base; }
    bool seek(juce::int64 offset) { return offset >= 0 && stream.setPosition(base + offset); }
    // Reads up to `bytes`; returns how many were read (0 at the end).
    juce::int64 read(void* destination, juce::int64 bytes)
    {
        juce::int64 done = 0;
        while (done < bytes)
        {
            const int want = static_cast<int>(std::min<juce::int64>(bytes - done, 1 << 30));
            const int got = stream.read(static_cast<char*>(destination) + done, want);
            if (got <= 0)
                break;
            done += got;
        }
        return done;
    }

    juce::InputStream& stream;
    const juce::int64 base;
};

// The result of opening a decoder: the decoder, or the sentence that says why there is none.
struct PluginAudioDecoderOpening
{
    std::unique_ptr<PluginAudioDecoder> decoder;
    juce::String refusal;
};
