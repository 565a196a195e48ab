/*
 * Turns a WAV, RIFX or RF64 file into a list of pieces that reads like a smaller, consistent file,
 * without copying the audio. viewWavChunks walks the chunk headers once, noting where the format,
 * fact and data lie, then writes fresh header bytes and points at the file for the rest.
 * readWavView later maps offsets in that list back to those bytes or to the stream. Pieces hold
 * absolute stream positions, so a view must be read through a stream with the same contents. Both
 * functions move the stream's position, so two threads cannot share one stream without locking.
 */
#include "qel_common/audio/PluginWavChunks.h"

#include <algorithm>
#include <cstring>

namespace
{
using Byte = std::uint8_t;

// A format or fact chunk is a few dozen bytes; one far larger is no such chunk.
constexpr juce::int64 largestSmallChunk = 64 * 1024;
// Besides being the largest 32-bit size, this value in a size field means that the real size
// stands elsewhere (RF64) or is not declared.
constexpr juce::int64 largest32 = 0xffffffffLL;
constexpr std::uint32_t waveFormatGsm610 = 0x0031;
constexpr juce::int64 gsmBlockFrames = 320;

struct Endian
{
    bool big = false;

    std::uint32_t get16(const Byte* b) const
    {
        return big ? (std::uint32_t{b[0]} << 8) | b[1] : (std::uint32_t{b[1]} << 8) | b[0];
    }
    std::uint32_t get32(const Byte* b) const
    {
        return big ? (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3]
                   : (std::uint32_t{b[3]} << 24) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[1]} << 8) | b[0];
    }
    // Writes the low `bytes` bytes of `value`: 28 in four bytes becomes 1C 00 00 00, or 00 00 00
    // 1C when big.
    void put(std::vector<Byte>& out, std::uint64_t value, int bytes) const
    {
        for (int i = 0; i < bytes; ++i)
        {
            const int shift = 8 * (big ? bytes - 1 - i : i);
            out.push_back(static_cast<Byte>((value >> shift) & 0xff));
        }
    }
};

bool readExactlyAt(juce::InputStream& stream, juce::int64 position, void* destination, int bytes)
{
    return stream.setPosition(position) && stream.read(destination, bytes) == bytes;
}

void addBytes(PluginWavView& view, std::vector<Byte> bytes)
{
    PluginWavView::Piece piece;
    // The length is taken before the move, which empties `bytes`.
    piece.length = static_cast<juce::int64>(bytes.size());
    piece.bytes = std::move(bytes);
    view.length += piece.length;
    view.pieces.push_back(std::move(piece));
}

void addFileRange(PluginWavView& view, juce::int64 offset, juce::int64 length)
{
    if (length <= 0)
        return;
    PluginWavView::Piece piece;
    piece.length = length;
    piece.fileOffset = offset;
    view.length += length;
    view.pieces.push_back(std::move(piece));
}

// A refused view has no pieces and length 0, so readWavView copies nothing from it.
PluginWavView refused(const char* sentence)
{
    PluginWavView view;
    view.refusal = sentence;
    return view;
}

// A chunk's place counted from `start`, its 8-byte header included; offset -1 means not found yet.
struct Range
{
    juce::int64 offset = -1;
    juce::int64 length = 0;
};
} // namespace

PluginWavView viewWavChunks(juce::InputStream& stream, juce::int64 start)
{
    const juce::int64 total = stream.getTotalLength() - start;
    Byte head[12] = {};
    if (total < 12 || !readExactlyAt(stream, start, head, 12))
        return refused("The WAV file could not be read: it ends inside its header.");
    const Endian endian{std::memcmp(head, "RIFX", 4) == 0};
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;

    Range format, fact;
    juce::int64 dataStart = -1;
    juce::int64 declared = -1;
    juce::int64 rf64DataBytes = -1;
    juce::int64 at = 12;
    for (int chunks = 0; at + 8 <= total; ++chunks)
    {
        if (chunks >= pluginWavMostChunks)
            return refused("The WAV file could not be read: it holds more than 100000 chunks before its audio.");
        Byte header[8] = {};
        if (!readExactlyAt(stream, start + at, header, 8))
            break;
        const juce::int64 size = endian.get32(header + 4);
        const juce::int64 body = at + 8;
        if (std::memcmp(header, "data", 4) == 0)
        {
            // A size of 0 counts as undeclared only when the RIFF size is 0 too; otherwise the
            // data chunk really is empty. An RF64 file whose ds64 chunk has not come before this
            // point also leaves `declared` at -1.
            dataStart = body;
            if (rf64 && size == largest32)
                declared = rf64DataBytes;
            else if (size != largest32 && !(size == 0 && endian.get32(head + 4) == 0))
                declared = size;
            // A format chunk behind the data is found only where the data's size says it ends.
            if (format.offset >= 0 || declared < 0)
                break;
        }
        else if (std::memcmp(header, "fmt ", 4) == 0 || std::memcmp(header, "fact", 4) == 0)
        {
            const bool isFormat = header[1] == 'm';
            Range& range = isFormat ? format : fact;
            // A fact chunk that fails this test is passed over, while a format chunk that fails it
            // ends the walk with a refusal.
            const bool whole = size <= largestSmallChunk && body + size <= total;
            if (isFormat && !whole)
                return refused("The WAV file could not be read: its format chunk is damaged.");
            // The first chunk of each kind wins. A size of 17 gives 8 + 17 + 1 = 26 bytes, or 25
            // when the file ends before the padding byte.
            if (whole && range.offset < 0)
                range = {at, std::min(8 + size + (size & 1), total - at)};
        }
        else if (rf64 && std::memcmp(header, "ds64", 4) == 0 && size >= 16)
        {
            // The RIFF size (64 bits), then the data size (64 bits), little-endian.
            Byte sizes[16] = {};
            if (readExactlyAt(stream, start + body, sizes, 16))
            {
                std::uint64_t value = 0;
                for (int i = 15; i >= 8; --i)
                    value = (value << 8) | sizes[i];
                // The cap keeps the cast from going negative, which would read as an undeclared
                // size.
                rf64DataBytes = static_cast<juce::int64>(std::min<std::uint64_t>(value, 1ULL << 62));
            }
        }
        // Chunks start on even offsets: one at 12 with size 5 has its body at 20 and the next
        // chunk at 26. Each step is at least 8 bytes, so the walk cannot stall on empty chunks.
        at = body + size + (size & 1);
    }
    if (format.offset < 0)
        return refused("The WAV file could not be read: it has no format chunk.");
    if (dataStart < 0)
        return refused("The WAV file could not be read: it has no data chunk.");

    PluginWavView view;
    view.declaredDataBytes = declared;
    const juce::int64 present = std::max<juce::int64>(0, total - dataStart);
    // 1,000 bytes declared with 600 present gives 600; an undeclared size takes all that is
    // present.
    view.dataBytes = declared >= 0 ? std::min(declared, present) : present;
    // GSM 6.10 comes in whole blocks of 320 frames, and libsndfile counts one more (it rounds an
    // odd data size up, and whole blocks of 65 bytes make one): 40 ms of noise no other decoder
    // produces.
    Byte formatHead[16] = {};
    // 24 is the chunk header plus the 16 bytes read here. With 65-byte blocks, 1,000 data bytes
    // hold 15 whole blocks, so 4,800 frames.
    if (format.length >= 24 && readExactlyAt(stream, start + format.offset + 8, formatHead, 16)
        && endian.get16(formatHead) == waveFormatGsm610)
        if (const juce::int64 block = endian.get16(formatHead + 12); block > 0)
            view.wholeBlockFrames = view.dataBytes / block * gsmBlockFrames;

    // A plain RIFF form cannot say more than 4 GiB: a longer view is shown as RF64 (RIFX keeps its
    // form and is cut at the most it can say).
    const bool asRf64 = rf64 || (view.dataBytes > largest32 && !endian.big);
    // One below the maximum, because the maximum itself would read as an undeclared size.
    if (endian.big)
        view.dataBytes = std::min(view.dataBytes, largest32 - 1);
    const juce::int64 tail = 8 + view.dataBytes;
    // Counts what follows the first 8 bytes: "WAVE", the ds64 chunk (8 + 28) if written, the
    // copied chunks, and the data with its header.
    const juce::int64 bodyBytes = 4 + (asRf64 ? 36 : 0) + format.length + std::max<juce::int64>(fact.length, 0) + tail;

    std::vector<Byte> front;
    front.insert(front.end(), head, head + 4);
    if (asRf64)
        std::copy_n("RF64", 4, front.begin());
    endian.put(front, asRf64 ? largest32 : static_cast<std::uint64_t>(std::min(bodyBytes, largest32)), 4);
    front.insert(front.end(), {'W', 'A', 'V', 'E'});
    if (asRf64)
    {
        front.insert(front.end(), {'d', 's', '6', '4'});
        endian.put(front, 28, 4);
        endian.put(front, static_cast<std::uint64_t>(bodyBytes), 8);
        endian.put(front, static_cast<std::uint64_t>(view.dataBytes), 8);
        endian.put(front, 0, 8); // frames: libsndfile counts them from the data size
        endian.put(front, 0, 4); // no table
    }
    addBytes(view, std::move(front));
    addFileRange(view, start + format.offset, format.length);
    if (fact.offset >= 0)
        addFileRange(view, start + fact.offset, fact.length);
    std::vector<Byte> dataHeader{'d', 'a', 't', 'a'};
    endian.put(dataHeader, asRf64 ? largest32 : static_cast<std::uint64_t>(view.dataBytes), 4);
    addBytes(view, std::move(dataHeader));
    addFileRange(view, start + dataStart, view.dataBytes);
    return view;
}

juce::int64 readWavView(const PluginWavView& view, juce::InputStream& stream, juce::int64 offset, void* destination,
                        juce::int64 count)
{
    auto* out = static_cast<char*>(destination);
    juce::int64 done = 0;
    juce::int64 pieceStart = 0;
    for (const auto& piece : view.pieces)
    {
        const juce::int64 pieceEnd = pieceStart + piece.length;
        // With a 24-byte format chunk and no fact in a plain RIFF view, audio starts at 12 + 24 +
        // 8 = 44. Reading 100 bytes from 40 takes 4 from the data header, then 96 from the file.
        // An offset outside the view matches no piece and gives 0.
        while (done < count && offset + done >= pieceStart && offset + done < pieceEnd)
        {
            const juce::int64 inside = offset + done - pieceStart;
            const juce::int64 want = std::min(count - done, piece.length - inside);
            if (!piece.bytes.empty())
            {
                std::memcpy(out + done, piece.bytes.data() + inside, static_cast<size_t>(want));
                done += want;
                continue;
            }
            if (!stream.setPosition(piece.fileOffset + inside))
                return done;
            // The stream takes an int count, so one call asks for at most 2^30 bytes; the loop
            // fetches the rest and also continues after a short read.
            const int got = stream.read(out + done, static_cast<int>(std::min<juce::int64>(want, 1 << 30)));
            if (got <= 0)
                return done;
            done += got;
        }
        pieceStart = pieceEnd;
    }
    return done;
}
