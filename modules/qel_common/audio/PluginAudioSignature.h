#pragma once

#include <juce_core/juce_core.h>

// Which decoder a file goes to is decided here, from the bytes it starts with, before any decoder
// sees it. A file whose first bytes are not one of the signatures below is not an audio file this
// product reads, whatever a decoder would make of it: offered to every decoder in turn, a PCM file
// with a damaged header, a picture or random bytes came out of the last one (MP3, which searches
// for frame headers anywhere) as loud noise.

enum class PluginAudioContainer
{
    unknown,
    wave, // "RIFF", "RIFX" or "RF64" then "WAVE"
    aiff, // "FORM" then "AIFF" or "AIFC"
    flac, // "fLaC" (after an ID3v2 tag, too)
    ogg,  // an Ogg page ("OggS", version 0) at the very start
    mpeg  // a chain of MPEG audio frames (findMpegFrames) at the start, after ID3v2 tags, or
          // within pluginMpegJunkBytes of either
};

// Bytes searched for the first MPEG frames after the start or an ID3v2 tag: taggers pad the tag
// with zeros outside it, and some leave other bytes there; a file damaged near its start holds a
// stray byte, a torn frame or junk there.
inline constexpr int pluginMpegJunkBytes = 64 * 1024;

// The frames in a row that make an MPEG stream where the frames were searched for (each but the
// last with side information an encoder writes): of 1,500 files of 70 kB of random bytes with 400
// frame headers written over each, one held three; a frame and its successor stand in random
// bytes now and then.
inline constexpr int pluginMpegChainFrames = 3;

// [any thread] The container `stream` holds from its current position, which it restores.
// Reads a few hundred bytes (an ID3v2 tag is skipped by a seek, not read), and up to
// pluginMpegJunkBytes where no MPEG frames follow the start or the ID3v2 tags at once.
PluginAudioContainer detectAudioContainer(juce::InputStream& stream);

// One MPEG audio frame header (ISO 11172-3 and 13818-3, with the 2.5 extension), as the reader and
// the MP3 decoder's walk from frame to frame both read it. Free format (bitrate index 0) is none.
struct PluginMpegFrameHeader
{
    int version = 0; // 1 for MPEG-1, 2 for MPEG-2, 25 for MPEG-2.5
    int layer = 0;
    int rateIndex = 0;
    int bytes = 0; // the whole frame, header included

    // Whether `next` can be the frame after this one in one stream: the same version, layer and rate.
    bool sameStreamAs(const PluginMpegFrameHeader& next) const noexcept
    {
        return next.version == version && next.layer == layer && next.rateIndex == rateIndex;
    }
};

// [any thread] The frame header in the four bytes at `bytes`; false when they are none.
bool parseMpegFrameHeader(const unsigned char* bytes, PluginMpegFrameHeader& frame);

// A layer III frame's side information (after the header and its CRC): where it lies, and its
// fields by bit position. Reads and writes the frame it was made on, which must hold end() bytes.
class PluginMpegSideInfo
{
public:
    // Of the frame whose bytes (header first) are at `frame`; none (exists() false) for layers I
    // and II and for bytes that are no header.
    explicit PluginMpegSideInfo(unsigned char* frame);

    bool exists() const noexcept { return bytes > 0; }
    // The bytes from the frame's start to the side information's start and end (both after the
    // header and its CRC for layers I and II).
    int begin() const noexcept { return start; }
    int end() const noexcept { return start + bytes; }
    // Granules (2 for MPEG-1, 1 for MPEG-2 and 2.5) times channels: the fields of one granule of
    // one channel, in the order the side information holds them (granule by granule).
    int fieldCount() const noexcept { return granules * channels; }
    int granuleCount() const noexcept { return granules; }
    int channelCount() const noexcept { return channels; }

    // Bytes of main data the frame takes from the frames before it.
    int mainDataBegin() const { return read(0, mainDataBeginBits); }
    int part23Length(int field) const { return read(fieldAt(field), 12); }
    int bigValues(int field) const { return read(fieldAt(field) + 12, 9); }
    // Whether the field switches windows to the normal block type, which needs no switch.
    bool switchesToNormalBlocks(int field) const;
    // Clears the fields from `field` on: no scale factors, no lines; silence.
    void clearFrom(int field);

private:
    int fieldAt(int field) const noexcept { return firstField + field * fieldBits; }
    int read(int from, int count) const;

    unsigned char* at = nullptr;
    int start = 0;
    int bytes = 0;
    int granules = 0;
    int channels = 0;
    int mainDataBeginBits = 0;
    int firstField = 0;
    int fieldBits = 0;
    int scaleCompressBits = 0;
};

// [any thread] Whether the `bytes` of the frame at `frame` hold side information an encoder
// writes (true for layers I and II, which have none): big_values counts pairs of the 576 lines,
// at most 288, and a window switch names a block type other than the normal one (0). ffmpeg
// decodes nothing of a frame that breaks either and puts out nothing for it; libmpg123 puts out a
// frame of silence or of noise. Header-shaped bytes with random data behind them (false frames in
// junk or in a damaged file) break one of the two in 19 frames of 20.
bool mpegSideInfoIsPossible(const unsigned char* frame, int bytes);

// [any thread] The bytes from the frame whose header is `header`, at `offset` of a stream, to the
// next frame's header, found by headerAt(offset, frame) (false where none stands): the frame's own
// size when a header of the same version and layer stands there, else its size at another rate
// where one stands (a header whose rate bits were damaged gives a size its frame does not have: 384
// bytes where 418 stand, and the run of frames goes on where the stream's rate ends it); 0 when
// no header follows at any.
template <typename HeaderAt>
int mpegFrameExtent(const unsigned char* header, juce::int64 offset, HeaderAt&& headerAt)
{
    PluginMpegFrameHeader frame;
    if (!parseMpegFrameHeader(header, frame))
        return 0;
    const int others[3][2] = {{1, 2}, {0, 2}, {0, 1}};
    for (const int rate : {frame.rateIndex, others[frame.rateIndex][0], others[frame.rateIndex][1]})
    {
        const unsigned char asRate[4] = {header[0], header[1],
                                         static_cast<unsigned char>((header[2] & 0xf3) | (rate << 2)), header[3]};
        PluginMpegFrameHeader sized;
        PluginMpegFrameHeader next;
        if (parseMpegFrameHeader(asRate, sized) && headerAt(offset + sized.bytes, next) && next.version == frame.version
            && next.layer == frame.layer)
            return sized.bytes;
    }
    return 0;
}

// [any thread] Whether the `bytes` of the frame at `frame` hold a Xing, Info or VBRI header where
// encoders write one (after the side information, or 32 bytes after the header): a frame of no
// audio that declares the stream's length, LAME's gapless header among them.
bool mpegLengthHeaderIn(const unsigned char* frame, int bytes);

// [any thread] The bytes of the ID3v2 tags at `position` of `stream` (0 without one): a ten-byte
// header whose size is four seven-bit bytes, and a footer of ten more when its flag says so. Moves
// the stream's position.
juce::int64 mpegId3TagBytesAt(juce::InputStream& stream, juce::int64 position);

// [any thread] The offset from the stream's position (which it restores) of the MPEG audio frame
// a decoder starts from; -1 when the bytes are no MPEG stream. Searched for as the decoder's walk
// from frame to frame finds frames again after damage, behind the ID3v2 tags there are:
// - a frame there that another follows where it ends (mpegFrameExtent);
// - else a frame there that declares the stream's length (mpegLengthHeaderIn), where a chain of
//   frames follows within pluginMpegJunkBytes of its end: the frame holds no audio, only what
//   trims the encoder's delay and padding, and junk behind it loses nothing;
// - else the first of pluginMpegChainFrames frames in a row (the last may end where the file
//   ends) within pluginMpegJunkBytes: a frame torn by a stray byte, its padding bit or junk before
//   it is skipped, and the bytes before the chain are the decoder's to say.
// A pair of sync words, or one frame and its successor, in other data is no MPEG stream.
juce::int64 findMpegFrames(juce::InputStream& stream);
