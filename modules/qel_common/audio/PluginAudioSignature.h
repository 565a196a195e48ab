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
    mpeg  // an MPEG audio frame header followed by a second one where the first ends
          // (mpegFrameExtent), at the start, or after an ID3v2 tag and at most pluginMpegJunkBytes
          // of zeros or junk
};

// Bytes searched for the first MPEG frame after an ID3v2 tag: taggers pad the tag with zeros
// outside it, and some leave other bytes there.
inline constexpr int pluginMpegJunkBytes = 64 * 1024;

// [any thread] The container `stream` holds from its current position, which it restores.
// Reads a few hundred bytes (an ID3v2 tag is skipped by a seek, not read), and up to
// pluginMpegJunkBytes behind an ID3v2 tag that no frame follows at once.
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

// [any thread] The bytes of the ID3v2 tags at `position` of `stream` (0 without one): a ten-byte
// header whose size is four seven-bit bytes, and a footer of ten more when its flag says so. Moves
// the stream's position.
juce::int64 mpegId3TagBytesAt(juce::InputStream& stream, juce::int64 position);

// [any thread] The offset from the stream's position (which it restores) of the first of two
// MPEG audio frames that follow one another, at the start or behind ID3v2 tags; -1 when there
// are none.
juce::int64 findMpegFrames(juce::InputStream& stream);
