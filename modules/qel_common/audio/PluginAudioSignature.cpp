/*
 * Classifies a stream by its leading bytes and, for MPEG audio, locates the frame where decoding
 * begins. Fixed signatures are compared first, and the costlier findMpegFrames is asked when none
 * fits. That search takes frame sizes from parseMpegFrameHeader and uses PluginMpegSideInfo to
 * reject header-shaped data. The helpers seek in the one shared stream and leave its position
 * moved, so detectAudioContainer and findMpegFrames put it back through a PositionKeeper.
 */
#include "qel_common/audio/PluginAudioSignature.h"

#include <cstring>
#include <vector>

namespace
{
using Byte = unsigned char;

// Does no bounds check, so callers first establish that at least as many bytes as the tag has were
// read.
bool startsWith(const Byte* bytes, const char* tag)
{
    return std::memcmp(bytes, tag, std::strlen(tag)) == 0;
}

// Restores the stream's position on every way out.
struct PositionKeeper
{
    // Must be made before the first seek, since it remembers the position found at construction.
    // It holds a reference, so the stream has to outlive it.
    explicit PositionKeeper(juce::InputStream& s) : stream(s), position(s.getPosition()) {}
    ~PositionKeeper() { stream.setPosition(position); }
    PositionKeeper(const PositionKeeper&) = delete;
    PositionKeeper& operator=(const PositionKeeper&) = delete;

    juce::InputStream& stream;
    const juce::int64 position;
};

// Returns how many bytes arrived, possibly fewer than asked for. A negative position, a refused
// seek and a negative result from read all come back as 0, so one comparison covers them.
int readAt(juce::InputStream& stream, juce::int64 position, void* destination, int bytes)
{
    if (position < 0 || !stream.setPosition(position))
        return 0;
    return juce::jmax(0, stream.read(destination, bytes));
}

// Kilobits per second by bitrate index (1-14), for MPEG-1 layers I-III and MPEG-2/2.5 layers I
// and II/III. Index 0 (free format) and 15 (invalid) are not taken.
constexpr int mpeg1Rates[3][15] = {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                   {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                   {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
constexpr int mpeg2Rates[2][15] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                   {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
// The lower versions divide these: index 0 gives 44100 for MPEG-1, 22050 for MPEG-2 and 11025 for
// MPEG-2.5.
constexpr int mpeg1SampleRates[3] = {44100, 48000, 32000};
} // namespace

// FF FB 90 00, for example, is MPEG-1 layer III with bitrate index 9 (128 kbit/s) at 44100 Hz: 144
// * 128000 / 44100 rounds down to 417 bytes, or 418 with the padding bit set. Reserved field
// values are refused before a table is indexed or `frame` is written.
bool parseMpegFrameHeader(const unsigned char* h, PluginMpegFrameHeader& frame)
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

PluginMpegSideInfo::PluginMpegSideInfo(unsigned char* frame)
{
    PluginMpegFrameHeader header;
    if (!parseMpegFrameHeader(frame, header))
        return;
    // A cleared protection bit means that a two-byte CRC follows the four header bytes.
    start = (frame[1] & 1) == 0 ? 6 : 4;
    at = frame + start;
    if (header.layer != 3)
        return;
    const bool mpeg1 = header.version == 1;
    channels = (frame[3] >> 6) == 3 ? 1 : 2;
    // These sizes agree with the bit layout below and must change with it. MPEG-1 stereo has 9 + 3
    // + 8 = 20 bits before the first field, and 4 fields of 59 bits make 256 bits, 32 bytes.
    // MPEG-2 mono has 8 + 1 + 63 = 72 bits, 9 bytes.
    bytes = mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
    granules = mpeg1 ? 2 : 1;
    mainDataBeginBits = mpeg1 ? 9 : 8;
    // main_data_begin and the private bits (and MPEG-1's scale factor selection) come first.
    firstField = mpeg1 ? 9 + (channels == 1 ? 5 : 3) + 4 * channels : 8 + channels;
    fieldBits = mpeg1 ? 59 : 63;
    scaleCompressBits = mpeg1 ? 4 : 9;
}

bool PluginMpegSideInfo::switchesToNormalBlocks(int field) const
{
    // part2_3_length, big_values, global_gain, scalefac_compress, then the switch.
    const int switching = fieldAt(field) + 12 + 9 + 8 + scaleCompressBits;
    // The two bits after the switch hold the block type only when the switch is set, so it is
    // tested first.
    return read(switching, 1) == 1 && read(switching + 1, 2) == 0;
}

// Goes bit by bit because fields need not start on a byte boundary: field 1 of MPEG-1 stereo
// starts at bit 79, the last of byte 9, whose other seven bits belong to field 0 and must survive.
// What precedes the first field, main_data_begin included, is kept.
void PluginMpegSideInfo::clearFrom(int field)
{
    for (int bit = fieldAt(field); bit < fieldAt(fieldCount()); ++bit)
        at[bit / 8] = static_cast<Byte>(at[bit / 8] & ~(0x80 >> (bit % 8)));
}

// Bits count from the most significant bit of the side information's first byte. There is no
// bounds check, so the fields may be read only where exists() is true.
int PluginMpegSideInfo::read(int from, int count) const
{
    int value = 0;
    for (int bit = from; bit < from + count; ++bit)
        value = (value << 1) | ((at[bit / 8] >> (7 - bit % 8)) & 1);
    return value;
}

bool mpegSideInfoIsPossible(const unsigned char* frame, int bytes)
{
    // The copy supplies the writable pointer PluginMpegSideInfo takes, and 40 bytes hold the
    // largest case, 6 + 32 = 38. Short input leaves zeros behind it, which the test against end()
    // keeps from being judged as fields.
    Byte copy[40] = {};
    std::memcpy(copy, frame, static_cast<size_t>(juce::jlimit(0, static_cast<int>(sizeof(copy)), bytes)));
    const PluginMpegSideInfo side(copy);
    if (!side.exists())
        return true;
    if (bytes < side.end())
        return false;
    for (int field = 0; field < side.fieldCount(); ++field)
        if (side.bigValues(field) > 288 || side.switchesToNormalBlocks(field))
            return false;
    return true;
}

juce::int64 mpegId3TagBytesAt(juce::InputStream& stream, juce::int64 position)
{
    juce::int64 skipped = 0;
    // Writers put one tag there; a few in a row are still skipped, an endless run is not.
    for (int tag = 0; tag < 4; ++tag)
    {
        Byte header[10] = {};
        if (readAt(stream, position + skipped, header, 10) != 10 || !startsWith(header, "ID3") || header[3] == 0xff
            || header[4] == 0xff || (header[6] | header[7] | header[8] | header[9]) >= 0x80)
            break;
        // The size excludes header and footer: 00 00 02 01 is 2 * 128 + 1 = 257, so the tag takes
        // 267 bytes, or 277 with a footer.
        const juce::int64 size = (static_cast<juce::int64>(header[6]) << 21) | (header[7] << 14) | (header[8] << 7)
                                 | header[9];
        skipped += 10 + size + ((header[5] & 0x10) != 0 ? 10 : 0);
    }
    return skipped;
}

bool mpegLengthHeaderIn(const unsigned char* frame, int bytes)
{
    PluginMpegFrameHeader header;
    if (bytes < 4 || !parseMpegFrameHeader(frame, header))
        return false;
    // Only end() is used, and it follows from the header alone, so four bytes suffice. It is 36
    // for MPEG-1 stereo without a CRC and 21 for mono.
    Byte headerBytes[4] = {frame[0], frame[1], frame[2], frame[3]};
    const int xing = PluginMpegSideInfo(headerBytes).end();
    const auto tagAt = [frame, bytes](int at, const char* tag) {
        return at + 4 <= bytes && std::memcmp(frame + at, tag, 4) == 0;
    };
    return tagAt(xing, "Xing") || tagAt(xing, "Info") || tagAt(36, "VBRI");
}

namespace
{
bool headerAt(juce::InputStream& stream, juce::int64 offset, PluginMpegFrameHeader& frame)
{
    Byte header[4] = {};
    return readAt(stream, offset, header, 4) == 4 && parseMpegFrameHeader(header, frame);
}

// Frames in a row from `position`, each header where the last frame ends (mpegFrameExtent) and
// each but the last with side information an encoder writes: whether `count` of them stand
// there, or fewer up to the file's end (at least two).
bool mpegChainAt(juce::InputStream& stream, juce::int64 position, int count)
{
    const juce::int64 length = stream.getTotalLength();
    const auto follows = [&stream](juce::int64 offset, PluginMpegFrameHeader& frame) {
        return headerAt(stream, offset, frame);
    };
    // Each pass proves one frame and the header after it, so two passes vouch for three frames:
    // with 417-byte frames from position 0, the passes stand at 0 and 417 and the third header at
    // 834.
    for (int frames = 1; frames < count; ++frames)
    {
        Byte header[40] = {};
        PluginMpegFrameHeader frame;
        const int got = readAt(stream, position, header, static_cast<int>(sizeof(header)));
        if (got < 4 || !parseMpegFrameHeader(header, frame)
            || !mpegSideInfoIsPossible(header, std::min(got, frame.bytes)))
            return false;
        const int extent = mpegFrameExtent(header, position, follows);
        // Without a successor, a link must already be proven and this frame must end exactly at
        // the end of the stream.
        if (extent == 0)
            return frames > 1 && position + frame.bytes == length;
        position += extent;
    }
    return true;
}

// The first chain of frames among the `bytes` read from `position` on, as an offset into them;
// -1 when there is none.
juce::int64 mpegChainAmong(juce::InputStream& stream, juce::int64 position, const std::vector<Byte>& bytes)
{
    // Only the candidates come from memory; mpegChainAt follows them through the stream, so a
    // chain may run past `bytes`. Adding to i, not subtracting from size(), avoids wrap-around for
    // fewer than four bytes.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
    {
        PluginMpegFrameHeader frame;
        if (bytes[i] == 0xff && parseMpegFrameHeader(bytes.data() + i, frame)
            && mpegChainAt(stream, position + static_cast<juce::int64>(i), pluginMpegChainFrames))
            return static_cast<juce::int64>(i);
    }
    return -1;
}

// The first chain of frames within pluginMpegJunkBytes from `position`, as an offset from it.
juce::int64 mpegChainWithinJunk(juce::InputStream& stream, juce::int64 position)
{
    std::vector<Byte> junk(static_cast<size_t>(pluginMpegJunkBytes));
    // Shrinks to what was read, so the zeros left from the allocation are not searched.
    junk.resize(static_cast<size_t>(readAt(stream, position, junk.data(), pluginMpegJunkBytes)));
    return mpegChainAmong(stream, position, junk);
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

    const juce::int64 afterTags = start + mpegId3TagBytesAt(stream, start);
    Byte tagged[4] = {};
    if (afterTags > start && readAt(stream, afterTags, tagged, 4) == 4 && startsWith(tagged, "fLaC"))
        return PluginAudioContainer::flac;
    // findMpegFrames measures from the current position, which the reads above have moved.
    stream.setPosition(start);
    return findMpegFrames(stream) >= 0 ? PluginAudioContainer::mpeg : PluginAudioContainer::unknown;
}

// A frame directly behind a 267-byte tag gives 267; 100 junk bytes before the chain make it 367.
// Since 0 is a valid find, callers must test for >= 0.
juce::int64 findMpegFrames(juce::InputStream& stream)
{
    const PositionKeeper keep(stream);
    const juce::int64 start = stream.getPosition();
    const juce::int64 afterTags = start + mpegId3TagBytesAt(stream, start);
    Byte first[200] = {};
    const int got = readAt(stream, afterTags, first, static_cast<int>(sizeof(first)));
    PluginMpegFrameHeader frame;
    if (got >= 4 && parseMpegFrameHeader(first, frame))
    {
        const auto follows = [&stream](juce::int64 offset, PluginMpegFrameHeader& next) {
            return headerAt(stream, offset, next);
        };
        if (mpegFrameExtent(first, afterTags, follows) > 0)
            return afterTags - start;
        // The chain only confirms the stream; its offset is dropped so that decoding starts at the
        // length header.
        if (mpegLengthHeaderIn(first, std::min(got, frame.bytes))
            && mpegChainWithinJunk(stream, afterTags + frame.bytes) >= 0)
            return afterTags - start;
    }
    // Searches from the end of the tags again, not from behind the rejected header, because that
    // header may be false and its supposed frame may cover a real one.
    const juce::int64 found = mpegChainWithinJunk(stream, afterTags);
    return found >= 0 ? afterTags + found - start : -1;
}
