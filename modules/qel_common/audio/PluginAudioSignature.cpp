#include "qel_common/audio/PluginAudioSignature.h"

#include <array>
#include <cstring>
#include <vector>

namespace
{
using Byte = unsigned char;

bool startsWith(const Byte* bytes, const char* tag)
{
    return std::memcmp(bytes, tag, std::strlen(tag)) == 0;
}

// Restores the stream's position on every way out.
struct PositionKeeper
{
    explicit PositionKeeper(juce::InputStream& s) : stream(s), position(s.getPosition()) {}
    ~PositionKeeper() { stream.setPosition(position); }
    PositionKeeper(const PositionKeeper&) = delete;
    PositionKeeper& operator=(const PositionKeeper&) = delete;

    juce::InputStream& stream;
    const juce::int64 position;
};

int readAt(juce::InputStream& stream, juce::int64 position, void* destination, int bytes)
{
    if (position < 0 || !stream.setPosition(position))
        return 0;
    return juce::jmax(0, stream.read(destination, bytes));
}

// ---- MPEG audio frame headers (ISO 11172-3 and 13818-3, with the 2.5 extension) ----

struct MpegFrame
{
    int version = 0; // 1 for MPEG-1, 2 for MPEG-2, 25 for MPEG-2.5
    int layer = 0;
    int rateIndex = 0;
    int bytes = 0; // the whole frame, header included
};

// Kilobits per second by bitrate index (1-14), for MPEG-1 layers I-III and MPEG-2/2.5 layers I
// and II/III. Index 0 (free format) and 15 (invalid) are not taken.
constexpr int mpeg1Rates[3][15] = {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                   {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                   {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
constexpr int mpeg2Rates[2][15] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                   {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
constexpr int mpeg1SampleRates[3] = {44100, 48000, 32000};

bool parseMpegFrame(const Byte* h, MpegFrame& frame)
{
    if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0)
        return false;
    const int versionBits = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    frame.version = versionBits == 3 ? 1 : (versionBits == 2 ? 2 : 25);
    frame.layer = 4 - layerBits;
    frame.rateIndex = rateIndex;
    const int divisor = frame.version == 1 ? 1 : (frame.version == 2 ? 2 : 4);
    const int sampleRate = mpeg1SampleRates[rateIndex] / divisor;
    const int kbps = frame.version == 1 ? mpeg1Rates[frame.layer - 1][bitrateIndex]
                                        : mpeg2Rates[frame.layer == 1 ? 0 : 1][bitrateIndex];
    const int padding = (h[2] >> 1) & 1;
    const long bitsPerSecond = static_cast<long>(kbps) * 1000;
    if (frame.layer == 1)
        frame.bytes = static_cast<int>((12 * bitsPerSecond / sampleRate + padding) * 4);
    else if (frame.layer == 3 && frame.version != 1)
        frame.bytes = static_cast<int>(72 * bitsPerSecond / sampleRate + padding);
    else
        frame.bytes = static_cast<int>(144 * bitsPerSecond / sampleRate + padding);
    return frame.bytes > 4;
}

// A frame header at `position` whose successor starts where it says it ends, with the same
// version, layer and rate: one stray pair of sync bytes in other data does not pass.
bool mpegFramesAt(juce::InputStream& stream, juce::int64 position)
{
    Byte first[4] = {};
    MpegFrame frame;
    if (readAt(stream, position, first, 4) != 4 || !parseMpegFrame(first, frame))
        return false;
    Byte second[4] = {};
    MpegFrame next;
    if (readAt(stream, position + frame.bytes, second, 4) != 4 || !parseMpegFrame(second, next))
        return false;
    return next.version == frame.version && next.layer == frame.layer && next.rateIndex == frame.rateIndex;
}

// The bytes of the ID3v2 tags at `position` (0 without one): a ten-byte header whose size is
// four seven-bit bytes, and a footer of ten more when its flag says so.
juce::int64 id3TagsAt(juce::InputStream& stream, juce::int64 position)
{
    juce::int64 skipped = 0;
    // Writers put one tag there; a few in a row are still skipped, an endless run is not.
    for (int tag = 0; tag < 4; ++tag)
    {
        Byte header[10] = {};
        if (readAt(stream, position + skipped, header, 10) != 10 || !startsWith(header, "ID3") || header[3] == 0xff
            || header[4] == 0xff || (header[6] | header[7] | header[8] | header[9]) >= 0x80)
            break;
        const juce::int64 size = (static_cast<juce::int64>(header[6]) << 21) | (header[7] << 14) | (header[8] << 7)
                                 | header[9];
        skipped += 10 + size + ((header[5] & 0x10) != 0 ? 10 : 0);
    }
    return skipped;
}

// ---- Ogg pages (RFC 3533) ----

constexpr int oggHeaderBytes = 27;
constexpr Byte oggBeginningOfStream = 0x02;

struct OggPage
{
    Byte flags = 0;
    int bodyOffset = 0; // from the page's start
    int bytes = 0;
};

// `header` holds `available` bytes from a page's start.
bool parseOggPage(const Byte* header, int available, OggPage& page)
{
    if (available < oggHeaderBytes || !startsWith(header, "OggS") || header[4] != 0)
        return false;
    const int segments = header[26];
    if (available < oggHeaderBytes + segments)
        return false;
    int body = 0;
    for (int i = 0; i < segments; ++i)
        body += header[oggHeaderBytes + i];
    page.flags = header[5];
    page.bodyOffset = oggHeaderBytes + segments;
    page.bytes = page.bodyOffset + body;
    return true;
}

// The first "OggS" at or after `from`, or -1.
juce::int64 findOggCapture(juce::InputStream& stream, juce::int64 from, std::vector<Byte>& window)
{
    for (juce::int64 at = from;;)
    {
        const int got = readAt(stream, at, window.data(), static_cast<int>(window.size()));
        if (got < 4)
            return -1;
        for (int i = 0; i + 4 <= got; ++i)
            if (startsWith(window.data() + i, "OggS"))
                return at + i;
        at += got - 3; // a capture pattern may straddle two windows
    }
}

void readOpusHead(juce::InputStream& stream, juce::int64 body, PluginOggLayout& layout)
{
    // "OpusHead", version, channels, pre-skip (16 bits), input rate (32 bits), output gain (Q7.8
    // dB, signed 16 bits, little-endian), mapping family.
    Byte head[19] = {};
    if (readAt(stream, body, head, 19) != 19 || !startsWith(head, "OpusHead"))
        return;
    layout.opus = true;
    const auto gain = static_cast<std::int16_t>(static_cast<std::uint16_t>(head[16] | (head[17] << 8)));
    layout.opusGainDb = gain / 256.0;
    layout.opusMappingFamily = head[18];
}
} // namespace

PluginAudioContainer detectAudioContainer(juce::InputStream& stream)
{
    const PositionKeeper keep(stream);
    const juce::int64 start = stream.getPosition();
    Byte head[12] = {};
    const int got = readAt(stream, start, head, 12);
    if (got >= 12 && (startsWith(head, "RIFF") || startsWith(head, "RIFX") || startsWith(head, "RF64"))
        && startsWith(head + 8, "WAVE"))
        return PluginAudioContainer::wave;
    if (got >= 12 && startsWith(head, "FORM") && (startsWith(head + 8, "AIFF") || startsWith(head + 8, "AIFC")))
        return PluginAudioContainer::aiff;
    if (got >= 5 && startsWith(head, "OggS") && head[4] == 0)
        return PluginAudioContainer::ogg;
    if (got >= 4 && startsWith(head, "fLaC"))
        return PluginAudioContainer::flac;

    const juce::int64 afterTags = start + id3TagsAt(stream, start);
    Byte tagged[4] = {};
    if (afterTags > start && readAt(stream, afterTags, tagged, 4) == 4 && startsWith(tagged, "fLaC"))
        return PluginAudioContainer::flac;
    if (mpegFramesAt(stream, afterTags))
        return PluginAudioContainer::mpeg;
    return PluginAudioContainer::unknown;
}

PluginOggLayout scanOggLayout(juce::InputStream& stream)
{
    const PositionKeeper keep(stream);
    PluginOggLayout layout;
    std::vector<Byte> window(64 * 1024);
    std::array<Byte, oggHeaderBytes + 255> header{};
    bool first = true;
    for (juce::int64 at = 0; at >= 0;)
    {
        const int got = readAt(stream, at, header.data(), static_cast<int>(header.size()));
        OggPage page;
        if (!parseOggPage(header.data(), got, page))
        {
            at = findOggCapture(stream, at + 1, window);
            continue;
        }
        if ((page.flags & oggBeginningOfStream) != 0)
        {
            // A second stream is all a caller needs to know.
            if (++layout.streams > 1)
                break;
            if (first)
                readOpusHead(stream, at + page.bodyOffset, layout);
        }
        first = false;
        at += page.bytes;
    }
    return layout;
}
