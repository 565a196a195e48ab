/*
 * Recognises a WAV or AIFF stream by its first twelve bytes, then walks its chunks and fills one
 * PluginPcmHeader with the format and the sample bytes really there. The two walks differ in byte
 * order and chunk names but share the helpers that read, step and clip. A walk ends at the end of
 * the stream or at a read that falls short, and what it has found by then is kept. Fields stay at
 * their defaults until their chunk turns up, so hasFormat and hasData tell whether the rest means
 * anything.
 */
#include "qel_common/audio/PluginPcmHeader.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int chunkHeaderBytes = 8;
// JUCE reads WAV bit depths above this from the byte rate instead.
constexpr juce::uint32 largestWavBitField = 64;

bool tagIs(const char* bytes, const char* tag)
{
    return std::memcmp(bytes, tag, 4) == 0;
}

// Sets an absolute position before each read, so the walks need not track where the last read left
// the stream. A short read counts as a failure.
bool readExactly(juce::InputStream& stream, juce::int64 position, void* destination, int bytes)
{
    return stream.setPosition(position) && stream.read(destination, bytes) == bytes;
}

// The start of the chunk after the one whose body starts at `body`: chunks are padded to even sizes.
juce::int64 nextChunk(juce::int64 body, juce::uint64 length)
{
    // A length of 5 steps 6 bytes. The sum is 64-bit, so the largest 32-bit length does not wrap
    // to 0 when padded.
    return body + static_cast<juce::int64>(length + (length & 1));
}

// The bytes of a chunk that the stream holds, from `start` to the chunk's declared end.
juce::int64 bytesPresent(juce::int64 start, juce::int64 declaredEnd, juce::int64 streamEnd)
{
    // With samples from byte 44, a declared end of 1044 and a stream of 500 bytes, 456 are
    // present; a start past the end gives 0.
    return std::max<juce::int64>(0, std::min(declaredEnd, streamEnd) - start);
}

void readWave(juce::InputStream& stream, juce::int64 start, juce::int64 streamEnd, bool rf64, PluginPcmHeader& header)
{
    juce::int64 position = start + 12;
    juce::int64 rf64DataLength = 0;
    if (rf64)
    {
        char ds64[chunkHeaderBytes + 16] = {};
        if (!readExactly(stream, position, ds64, sizeof(ds64)) || !tagIs(ds64, "ds64"))
            return;
        // The 64-bit data length follows the 8-byte chunk header and the 8-byte RIFF size.
        rf64DataLength = static_cast<juce::int64>(juce::ByteOrder::littleEndianInt64(ds64 + 16));
        position = nextChunk(position + chunkHeaderBytes, juce::ByteOrder::littleEndianInt(ds64 + 4));
    }

    char chunk[chunkHeaderBytes] = {};
    while (position < streamEnd && readExactly(stream, position, chunk, chunkHeaderBytes))
    {
        const juce::int64 body = position + chunkHeaderBytes;
        const juce::uint32 length = juce::ByteOrder::littleEndianInt(chunk + 4);
        juce::int64 next = nextChunk(body, length);
        if (tagIs(chunk, "fmt "))
        {
            // Format tag, channels, rate, byte rate, block align, bits per sample.
            char format[16] = {};
            if (!readExactly(stream, body, format, sizeof(format)))
                break;
            header.hasFormat = true;
            header.channels = juce::ByteOrder::littleEndianShort(format + 2);
            const auto rate = static_cast<juce::int32>(juce::ByteOrder::littleEndianInt(format + 4));
            const auto byteRate = static_cast<juce::int32>(juce::ByteOrder::littleEndianInt(format + 8));
            header.sampleRate = rate;
            // Going through a signed 16-bit value extends the sign: 0xFFFF becomes 4294967295,
            // which is above the limit and takes the byte rate branch below.
            header.bitsPerSample = static_cast<juce::uint32>(
                static_cast<juce::int16>(juce::ByteOrder::littleEndianShort(format + 14)));
            // Two channels of 16 bits give 4 bytes a frame; in the byte rate branch, 88200 bytes
            // at 44100 Hz give 2. The test for a zero rate keeps the division defined.
            if (header.bitsPerSample > largestWavBitField && rate != 0)
                header.frameBytes = static_cast<juce::int64>(byteRate) / rate;
            else
                header.frameBytes = static_cast<juce::int64>(header.channels) * header.bitsPerSample / 8;
        }
        else if (tagIs(chunk, "data"))
        {
            header.hasData = true;
            juce::int64 dataLength = length;
            // In RF64 the ds64 length replaces the chunk's 32-bit one, both for the bytes present
            // and for finding the next chunk; a ds64 length of 0 falls back to the chunk's own.
            if (rf64 && rf64DataLength > 0)
            {
                dataLength = rf64DataLength;
                next = nextChunk(body, static_cast<juce::uint64>(rf64DataLength));
            }
            header.dataBytesPresent = bytesPresent(body, body + dataLength, streamEnd);
        }
        if (next <= position)
            break;
        position = next;
    }
}

// An 80-bit extended float as JUCE's AIFF reader decodes it: 0 where it refuses the rate.
double aiffSampleRate(const unsigned char* bytes)
{
    // The first two bytes hold the sign and exponent. The test lets through 0x4000 to 0x401C,
    // which keeps the shift below between 30 and 2, valid for 32 bits. For 44100 Hz the exponent
    // is 0x400E and the mantissa starts 0xAC440000; shifted right by 16 it gives 0xAC44, or 44100.
    // Any fraction is dropped.
    const int exponentHigh = bytes[0];
    if ((exponentHigh & 0x80) != 0 || exponentHigh <= 0x3f || exponentHigh > 0x40
        || (exponentHigh == 0x40 && bytes[1] > 0x1c))
        return 0.0;
    auto mantissa = juce::ByteOrder::bigEndianInt(bytes + 2);
    mantissa >>= (16414 - juce::ByteOrder::bigEndianShort(bytes));
    return static_cast<int>(mantissa);
}

void readAiff(juce::InputStream& stream, juce::int64 start, juce::int64 streamEnd, PluginPcmHeader& header)
{
    juce::int64 position = start + 12;
    char chunk[chunkHeaderBytes] = {};
    while (position < streamEnd && readExactly(stream, position, chunk, chunkHeaderBytes))
    {
        const juce::int64 body = position + chunkHeaderBytes;
        const juce::uint32 length = juce::ByteOrder::bigEndianInt(chunk + 4);
        if (tagIs(chunk, "COMM"))
        {
            // Channels (16 bits), frames (32), bits per sample (16), rate (80-bit float).
            unsigned char common[18] = {};
            if (!readExactly(stream, body, common, sizeof(common)))
                break;
            header.hasFormat = true;
            header.channels = juce::ByteOrder::bigEndianShort(common);
            header.declaredFrames = static_cast<juce::int32>(juce::ByteOrder::bigEndianInt(common + 2));
            header.bitsPerSample = static_cast<juce::uint32>(
                static_cast<juce::int16>(juce::ByteOrder::bigEndianShort(common + 6)));
            header.frameBytes = (static_cast<juce::int64>(header.channels) * header.bitsPerSample) >> 3;
            header.sampleRate = aiffSampleRate(common + 8);
        }
        else if (tagIs(chunk, "SSND"))
        {
            // The samples start `offset` bytes after the offset and block size fields.
            char offsetBytes[4] = {};
            if (!readExactly(stream, body, offsetBytes, 4))
                break;
            header.hasData = true;
            const auto offset = static_cast<juce::int32>(juce::ByteOrder::bigEndianInt(offsetBytes));
            const juce::int64 samplesStart = body + 8 + offset;
            // The declared end counts from the chunk body, so the two fields and the offset come
            // off the length: 1008 bytes with offset 0 leave at most 1000 of samples. A negative
            // offset would start before the samples and counts as none.
            header.dataBytesPresent = offset < 0 ? 0 : bytesPresent(samplesStart, body + length, streamEnd);
        }
        const juce::int64 next = nextChunk(body, length);
        // Even an empty chunk moves the walk on by its 8 header bytes, so it cannot stay in place.
        if (next <= position)
            break;
        position = next;
    }
}
} // namespace

PluginPcmHeader readPcmHeader(juce::InputStream& stream)
{
    PluginPcmHeader header;
    const juce::int64 start = stream.getPosition();
    const juce::int64 total = stream.getTotalLength();
    char form[12] = {};
    // JUCE gives a negative total when the length is unknown; the bytes present could not be
    // worked out then, so the kind stays `other`.
    if (total < 0 || !readExactly(stream, start, form, sizeof(form)))
    {
        stream.setPosition(start);
        return header;
    }
    const bool riff = tagIs(form, "RIFF") || tagIs(form, "RF64");
    if (riff && tagIs(form + 8, "WAVE"))
    {
        header.kind = PluginPcmHeader::Kind::wave;
        readWave(stream, start, total, tagIs(form, "RF64"), header);
    }
    else if (tagIs(form, "FORM") && (tagIs(form + 8, "AIFF") || tagIs(form + 8, "AIFC")))
    {
        header.kind = PluginPcmHeader::Kind::aiff;
        readAiff(stream, start, total, header);
    }
    stream.setPosition(start);
    return header;
}
