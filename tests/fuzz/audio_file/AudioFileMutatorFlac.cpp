#include "fuzz/audio_file/AudioFileMutatorParts.h"

#include <utility>

namespace audiomutator::parts
{
namespace
{
// FLAC: "fLaC", metadata blocks (a byte of last-block flag and type, a 24-bit length, the body;
// STREAMINFO first), then frames. A frame header starts with the 14-bit sync code and ends with a
// CRC-8 over itself; the frame ends with a CRC-16 over all of it.

struct FlacBlock
{
    std::uint8_t type = 0;
    bool last = false;
    Bytes body;
};

struct FlacFrameHeader
{
    bool variable = false; // the coded number counts samples, not frames
    int blockCode = 0;
    int rateCode = 0;
    int channelCode = 0;
    int sizeCode = 0;
    bool reserved = false;
    std::uint64_t number = 0;
    std::uint32_t blockExtra = 0; // the block size field after the number (codes 6 and 7)
    std::uint32_t rateExtra = 0;  // the rate field after it (codes 12 to 14)
};

struct FlacUnit
{
    bool isFrame = false;
    FlacFrameHeader header;
    Bytes body; // the subframes and the padding, between the header and the CRC-16
    Bytes raw;
};

struct FlacFile
{
    Bytes prefix; // ID3v2 tags and "fLaC"
    std::vector<FlacBlock> blocks;
    std::vector<FlacUnit> units;
};

int blockExtraBytes(int code)
{
    return code == 6 ? 1 : (code == 7 ? 2 : 0);
}

int rateExtraBytes(int code)
{
    return code == 12 ? 1 : (code == 13 || code == 14 ? 2 : 0);
}

// A frame header at `at` whose CRC-8 matches, read field by field.
bool readFlacHeader(const Bytes& file, std::size_t at, FlacFrameHeader& header, std::size_t& bytes)
{
    if (file.size() - at < 6 || file[at] != 0xff || (file[at + 1] & 0xfe) != 0xf8)
        return false;
    header.variable = (file[at + 1] & 1) != 0;
    header.blockCode = file[at + 2] >> 4;
    header.rateCode = file[at + 2] & 15;
    header.channelCode = file[at + 3] >> 4;
    header.sizeCode = (file[at + 3] >> 1) & 7;
    header.reserved = (file[at + 3] & 1) != 0;
    std::size_t next = at + 4;
    // The number: UTF-8's scheme stretched to 36 bits (up to seven bytes).
    const std::uint8_t first = file[next];
    int more = 0; // leading one bits: 0 for one byte, else the bytes in all
    while (more < 8 && (first & (0x80 >> more)) != 0)
        ++more;
    if (more == 1 || more == 8)
        return false;
    const int following = more == 0 ? 0 : more - 1;
    std::uint64_t number = first & (0x7f >> more);
    if (file.size() - next < static_cast<std::size_t>(1 + following))
        return false;
    for (int i = 1; i <= following; ++i)
    {
        if ((file[next + static_cast<std::size_t>(i)] & 0xc0) != 0x80)
            return false;
        number = (number << 6) | (file[next + static_cast<std::size_t>(i)] & 0x3f);
    }
    header.number = number;
    next += static_cast<std::size_t>(1 + following);
    const int extra = blockExtraBytes(header.blockCode) + rateExtraBytes(header.rateCode);
    if (file.size() - next < static_cast<std::size_t>(extra) + 1)
        return false;
    header.blockExtra = static_cast<std::uint32_t>(readBig(&file[next], blockExtraBytes(header.blockCode)));
    next += static_cast<std::size_t>(blockExtraBytes(header.blockCode));
    header.rateExtra = static_cast<std::uint32_t>(readBig(&file[next], rateExtraBytes(header.rateCode)));
    next += static_cast<std::size_t>(rateExtraBytes(header.rateCode));
    if (flacCrc8(&file[at], next - at) != file[next])
        return false;
    bytes = next + 1 - at;
    return true;
}

void writeFlacFrame(const FlacFrameHeader& header, const Bytes& body, Bytes& out)
{
    const std::size_t start = out.size();
    out.push_back(0xff);
    out.push_back(static_cast<std::uint8_t>(0xf8 | (header.variable ? 1 : 0)));
    out.push_back(static_cast<std::uint8_t>((header.blockCode << 4) | header.rateCode));
    out.push_back(
        static_cast<std::uint8_t>((header.channelCode << 4) | (header.sizeCode << 1) | (header.reserved ? 1 : 0)));
    const std::uint64_t number = header.number & ((std::uint64_t{1} << 36) - 1);
    if (number < 0x80)
    {
        out.push_back(static_cast<std::uint8_t>(number));
    }
    else
    {
        // Bytes after the first, each with six bits; the first keeps 6 - following bits.
        int following = 1;
        while (following < 6 && number >= (std::uint64_t{1} << (6 * following + 6 - following)))
            ++following;
        const auto lead = static_cast<std::uint8_t>((0xff00 >> (following + 1)) & 0xff);
        out.push_back(static_cast<std::uint8_t>(lead | (number >> (6 * following))));
        for (int i = following - 1; i >= 0; --i)
            out.push_back(static_cast<std::uint8_t>(0x80 | ((number >> (6 * i)) & 0x3f)));
    }
    appendBig(out, header.blockExtra, blockExtraBytes(header.blockCode));
    appendBig(out, header.rateExtra, rateExtraBytes(header.rateCode));
    out.push_back(flacCrc8(out.data() + start, out.size() - start));
    out.insert(out.end(), body.begin(), body.end());
    appendBig(out, flacCrc16(out.data() + start, out.size() - start), 2);
}

// ---- Where a frame's subframes end ----
//
// A FLAC frame states no length: a decoder reads the subframes bit by bit and takes the CRC-16
// from the two bytes after them. A mutated subframe (or a header that now says another block size
// or channel layout) ends elsewhere, and a CRC-16 written at the old end fails. So the subframes
// are walked here as libFLAC walks them, and the frame is cut or lengthened to where they end.

class BitReader
{
public:
    BitReader(const std::uint8_t* bytes, std::size_t size) : data(bytes), bits(size * 8) {}

    bool skip(std::uint64_t count)
    {
        if (count > bits - at)
            return runOut();
        at += count;
        return true;
    }

    bool read(int count, std::uint32_t& value)
    {
        if (static_cast<std::uint64_t>(count) > bits - at)
            return runOut();
        value = 0;
        for (int i = 0; i < count; ++i, ++at)
            value = (value << 1) | ((static_cast<std::uint32_t>(data[at / 8]) >> (7 - at % 8)) & 1u);
        return true;
    }

    // Zero bits up to a one, which is consumed too.
    bool unary(std::uint32_t& zeros)
    {
        zeros = 0;
        for (;; ++zeros)
        {
            std::uint32_t bit = 0;
            if (!read(1, bit))
                return false;
            if (bit != 0)
                return true;
        }
    }

    std::uint64_t bitsUsed() const { return at; }
    // A read failed because the bytes ended, not because they said something impossible.
    bool ranOut() const { return endReached; }

private:
    bool runOut()
    {
        endReached = true;
        return false;
    }

    const std::uint8_t* data;
    const std::uint64_t bits;
    std::uint64_t at = 0;
    bool endReached = false;
};

int flacBlockSize(const FlacFrameHeader& header)
{
    const int code = header.blockCode;
    if (code == 1)
        return 192;
    if (code >= 2 && code <= 5)
        return 576 << (code - 2);
    if (code == 6 || code == 7)
        return static_cast<int>(header.blockExtra) + 1;
    if (code >= 8)
        return 256 << (code - 8);
    return 0;
}

bool readResidual(BitReader& bits, int blockSize, int order)
{
    std::uint32_t method = 0;
    std::uint32_t partitionOrder = 0;
    if (!bits.read(2, method) || method > 1 || !bits.read(4, partitionOrder))
        return false;
    const int parameterBits = method == 0 ? 4 : 5;
    const std::uint32_t escape = method == 0 ? 15 : 31;
    const int partitions = 1 << partitionOrder;
    if (blockSize % partitions != 0 || (blockSize >> partitionOrder) < order)
        return false;
    for (int p = 0; p < partitions; ++p)
    {
        const int samples = (blockSize >> partitionOrder) - (p == 0 ? order : 0);
        std::uint32_t parameter = 0;
        if (!bits.read(parameterBits, parameter))
            return false;
        if (parameter == escape)
        {
            std::uint32_t raw = 0;
            if (!bits.read(5, raw) || !bits.skip(static_cast<std::uint64_t>(samples) * raw))
                return false;
            continue;
        }
        for (int i = 0; i < samples; ++i)
        {
            std::uint32_t zeros = 0;
            if (!bits.unary(zeros) || !bits.skip(parameter))
                return false;
        }
    }
    return true;
}

bool readSubframe(BitReader& bits, int blockSize, int sampleBits)
{
    std::uint32_t padding = 0;
    std::uint32_t type = 0;
    std::uint32_t wasted = 0;
    if (!bits.read(1, padding) || padding != 0 || !bits.read(6, type) || !bits.read(1, wasted))
        return false;
    if (wasted != 0)
    {
        std::uint32_t more = 0;
        if (!bits.unary(more))
            return false;
        sampleBits -= static_cast<int>(more) + 1;
    }
    if (sampleBits <= 0 || sampleBits > 33)
        return false;
    const auto bitsOf = [&](std::uint64_t samples) { return samples * static_cast<std::uint64_t>(sampleBits); };
    if (type == 0)
        return bits.skip(bitsOf(1));
    if (type == 1)
        return bits.skip(bitsOf(static_cast<std::uint64_t>(blockSize)));
    if (type >= 8 && type <= 12)
    {
        const int order = static_cast<int>(type - 8);
        return blockSize >= order && bits.skip(bitsOf(static_cast<std::uint64_t>(order)))
               && readResidual(bits, blockSize, order);
    }
    if (type >= 32)
    {
        const int order = static_cast<int>(type - 31);
        std::uint32_t precision = 0;
        std::uint32_t shift = 0;
        return blockSize >= order && bits.skip(bitsOf(static_cast<std::uint64_t>(order))) && bits.read(4, precision)
               && precision != 15 && bits.read(5, shift)
               && bits.skip(static_cast<std::uint64_t>(order) * (precision + 1))
               && readResidual(bits, blockSize, order);
    }
    return false;
}

// The bits the subframes of a frame with this header take from `body` on; 0 when they do not
// parse within its `size` bytes (ranOut says whether more bytes could make them). streamBits: the
// bits per sample STREAMINFO gives.
std::uint64_t flacSubframeBits(const FlacFrameHeader& header, int streamBits, const std::uint8_t* body,
                               std::size_t size, bool& ranOut)
{
    ranOut = false;
    constexpr std::array<int, 8> sizes = {0, 8, 12, 0, 16, 20, 24, 32};
    const int sampleBits = header.sizeCode == 0 ? streamBits : sizes[static_cast<std::size_t>(header.sizeCode)];
    const int blockSize = flacBlockSize(header);
    if (sampleBits <= 0 || blockSize <= 0 || header.channelCode > 10)
        return 0;
    const int channels = header.channelCode < 8 ? header.channelCode + 1 : 2;
    // The side channel of a stereo pair is coded with one bit more.
    const int side = header.channelCode == 9 ? 0 : (header.channelCode >= 8 ? 1 : -1);
    BitReader bits(body, size);
    for (int c = 0; c < channels; ++c)
        if (!readSubframe(bits, blockSize, sampleBits + (c == side ? 1 : 0)))
        {
            ranOut = bits.ranOut();
            return 0;
        }
    return bits.bitsUsed();
}

// Cuts the body to where its subframes end, or lengthens it with random bytes until they do (up
// to `most` bytes, twice as many each try); the CRC-16 written after it then stands where a
// decoder looks for it. False, with the body as it was, when its subframes do not parse.
bool fitFlacBody(const FlacFrameHeader& header, int streamBits, Bytes& body, std::size_t most, Random& random)
{
    const std::size_t before = body.size();
    for (std::size_t more = 64;; more *= 2)
    {
        bool ranOut = false;
        if (const auto used = flacSubframeBits(header, streamBits, body.data(), body.size(), ranOut); used > 0)
        {
            // The bits up to the next byte are padding, which a decoder wants to be zero.
            body.resize(static_cast<std::size_t>((used + 7) / 8));
            body.back() &= static_cast<std::uint8_t>(0xff00 >> (used % 8 == 0 ? 8 : used % 8));
            return true;
        }
        if (!ranOut || body.size() >= most)
            break;
        for (std::size_t i = 0, n = std::min(more, most - body.size()); i < n; ++i)
            body.push_back(static_cast<std::uint8_t>(random()));
    }
    body.resize(before);
    return false;
}

// The bits per sample STREAMINFO gives (frames whose header says 0 take these).
int streamBitsOf(const FlacFile& flac)
{
    for (const auto& block : flac.blocks)
        if (block.type == 0 && block.body.size() >= 18)
            return static_cast<int>((readBig(&block.body[10], 8) >> 36) & 31) + 1;
    return 0;
}

// The stream's parts. A frame runs from its header (the sync code and a CRC-8 that holds) to
// where its subframes end, as a decoder reads them, and its CRC-16: the sync code and a
// matching CRC-8 turn up inside long frames too. A frame whose subframes do not parse runs to the
// next header.
bool parseFlac(const Bytes& file, FlacFile& flac)
{
    std::size_t at = id3TagsAt(file, 0);
    if (!startsWith(file, at, "fLaC"))
        return false;
    at += 4;
    flac.prefix.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
    // Metadata blocks while they fit; what follows the last one is read as frames.
    while (file.size() - at >= 4 && flac.blocks.size() < 64)
    {
        const std::size_t length = readBig(&file[at + 1], 3);
        if (file.size() - at - 4 < length)
            break;
        FlacBlock block;
        block.type = file[at] & 0x7f;
        block.last = (file[at] & 0x80) != 0;
        const auto body = file.begin() + static_cast<std::ptrdiff_t>(at + 4);
        block.body.assign(body, body + static_cast<std::ptrdiff_t>(length));
        flac.blocks.push_back(std::move(block));
        at += 4 + length;
        if (flac.blocks.back().last)
            break;
    }
    const int streamBits = streamBitsOf(flac);
    const auto slice = [&file](std::size_t from, std::size_t to) {
        return Bytes(file.begin() + static_cast<std::ptrdiff_t>(from), file.begin() + static_cast<std::ptrdiff_t>(to));
    };
    // The next frame header at or after `from`: its offset and bytes (the offset is the file's size
    // when there is none).
    const auto nextHeader = [&file](std::size_t from, FlacFrameHeader& header, std::size_t& bytes) {
        for (std::size_t p = from; p + 1 < file.size(); ++p)
            if (file[p] == 0xff && readFlacHeader(file, p, header, bytes))
                return p;
        return file.size();
    };
    FlacFrameHeader header;
    std::size_t headerBytes = 0;
    for (std::size_t start = nextHeader(at, header, headerBytes); start < file.size();)
    {
        if (start > at)
            flac.units.push_back(FlacUnit{false, {}, {}, slice(at, start)});
        const std::size_t bodyAt = start + headerBytes;
        bool ranOut = false;
        const auto used = static_cast<std::size_t>(
            (flacSubframeBits(header, streamBits, file.data() + bodyAt, file.size() - bodyAt, ranOut) + 7) / 8);
        FlacFrameHeader following;
        std::size_t followingBytes = 0;
        std::size_t end = used > 0 && file.size() - bodyAt - used >= 2 ? bodyAt + used + 2 : 0;
        std::size_t next = nextHeader(end > 0 ? end : start + 1, following, followingBytes);
        if (end == 0)
            end = next;
        if (end - start >= headerBytes + 2)
            flac.units.push_back(FlacUnit{true, header, slice(bodyAt, end - 2), {}});
        else
            flac.units.push_back(FlacUnit{false, {}, {}, slice(start, end)});
        at = end;
        start = next;
        header = following;
        headerBytes = followingBytes;
    }
    if (at < file.size())
        flac.units.push_back(FlacUnit{false, {}, {}, slice(at, file.size())});
    return true;
}

// A frame damaged as it is written: its header (a bit of its block size and rate codes, so that
// its CRC-8 fails) or a byte of its subframes (so that its CRC-16 fails).
struct FlacDamage
{
    std::size_t unit = 0;
    bool header = false;
};

Bytes writeFlac(const FlacFile& flac, const std::vector<FlacDamage>& damage = {})
{
    Bytes out = flac.prefix;
    for (const auto& block : flac.blocks)
    {
        out.push_back(static_cast<std::uint8_t>((block.last ? 0x80 : 0) | (block.type & 0x7f)));
        appendBig(out, std::min<std::size_t>(block.body.size(), 0xffffff), 3);
        out.insert(out.end(), block.body.begin(), block.body.end());
    }
    for (std::size_t i = 0; i < flac.units.size(); ++i)
    {
        const auto& unit = flac.units[i];
        const std::size_t start = out.size();
        if (unit.isFrame)
            writeFlacFrame(unit.header, unit.body, out);
        else
            out.insert(out.end(), unit.raw.begin(), unit.raw.end());
        for (const auto& d : damage)
            if (d.unit == i && unit.isFrame)
                out[d.header ? start + 2 : out.size() - 2 - (unit.body.size() + 1) / 2] ^= d.header ? 0x01 : 0x5a;
    }
    return out;
}

// STREAMINFO's block and frame sizes and total made to fit the frames the stream holds.
void fitStreamInfo(FlacFile& flac)
{
    auto found = std::find_if(flac.blocks.begin(), flac.blocks.end(),
                              [](const FlacBlock& b) { return b.type == 0 && b.body.size() >= 18; });
    if (found == flac.blocks.end())
        return;
    std::uint64_t total = 0;
    std::uint64_t smallestBlock = 65535, largestBlock = 0, smallestFrame = 0xffffff, largestFrame = 0;
    for (const auto& unit : flac.units)
    {
        if (!unit.isFrame)
            continue;
        Bytes frame;
        writeFlacFrame(unit.header, unit.body, frame);
        const auto block = static_cast<std::uint64_t>(flacBlockSize(unit.header));
        total += block;
        smallestBlock = std::min(smallestBlock, block);
        largestBlock = std::max(largestBlock, block);
        smallestFrame = std::min<std::uint64_t>(smallestFrame, frame.size());
        largestFrame = std::max<std::uint64_t>(largestFrame, frame.size());
    }
    if (largestBlock == 0)
        return;
    Bytes fields;
    appendBig(fields, smallestBlock, 2);
    appendBig(fields, largestBlock, 2);
    appendBig(fields, smallestFrame, 3);
    appendBig(fields, largestFrame, 3);
    Bytes& info = found->body;
    std::copy(fields.begin(), fields.end(), info.begin());
    const std::uint64_t mask = (std::uint64_t{1} << 36) - 1;
    fields.clear();
    appendBig(fields, (readBig(&info[10], 8) & ~mask) | (total & mask), 8);
    std::copy(fields.begin(), fields.end(), info.begin() + 10);
}

// Every frame numbered by its first sample, as a stream of variable block size numbers them.
void numberBySamples(FlacFile& flac)
{
    std::uint64_t sample = 0;
    for (auto& unit : flac.units)
        if (unit.isFrame)
        {
            unit.header.variable = true;
            unit.header.number = sample;
            sample += static_cast<std::uint64_t>(flacBlockSize(unit.header));
        }
}

std::vector<std::size_t> flacFrameIndices(const FlacFile& flac)
{
    std::vector<std::size_t> frames;
    for (std::size_t i = 0; i < flac.units.size(); ++i)
        if (flac.units[i].isFrame)
            frames.push_back(i);
    return frames;
}

void mutateFlacFrameHeader(FlacFrameHeader& header, const FlacFile& flac, const std::vector<std::size_t>& frames,
                           Random& random)
{
    switch (below(random, 7))
    {
        case 0: header.variable = !header.variable; break;
        case 1:
            header.blockCode = static_cast<int>(1 + below(random, 15));
            header.blockExtra = static_cast<std::uint32_t>(
                oddValue(random, header.blockExtra, 8 * blockExtraBytes(header.blockCode)));
            break;
        case 2:
            header.rateCode = static_cast<int>(below(random, 15));
            header.rateExtra = static_cast<std::uint32_t>(
                oddValue(random, header.rateExtra, 8 * rateExtraBytes(header.rateCode)));
            break;
        case 3: header.channelCode = static_cast<int>(below(random, 16)); break;
        case 4: header.sizeCode = static_cast<int>(below(random, 8)); break;
        case 5:
            header.number = frames.empty() || chance(random, 50)
                                ? oddValue(random, header.number, 36)
                                : flac.units[frames[below(random, frames.size())]].header.number;
            break;
        default: header.reserved = !header.reserved; break;
    }
}

// STREAMINFO's total set to 0, "unknown", as an encoder writing to a pipe leaves it.
void zeroFlacTotal(FlacFile& flac)
{
    for (auto& block : flac.blocks)
        if (block.type == 0 && block.body.size() >= 18)
        {
            block.body[13] &= 0xf0;
            std::fill(block.body.begin() + 14, block.body.begin() + 18, 0);
            return;
        }
}

// STREAMINFO: block sizes (16 bits each), frame sizes (24 bits each), then 64 bits of rate (20),
// channels - 1 (3), bits per sample - 1 (5) and total samples (36, 0 for unknown), then the MD5.
bool mutateStreamInfo(FlacFile& flac, Random& random)
{
    auto found = std::find_if(flac.blocks.begin(), flac.blocks.end(),
                              [](const FlacBlock& b) { return b.type == 0 && b.body.size() >= 18; });
    if (found == flac.blocks.end())
        return false;
    Bytes& info = found->body;
    std::uint64_t packed = readBig(&info[10], 8);
    const auto setBits = [&packed](int shift, int bits, std::uint64_t value) {
        const std::uint64_t mask = ((std::uint64_t{1} << bits) - 1) << shift;
        packed = (packed & ~mask) | ((value << shift) & mask);
    };
    const auto bitsOf = [&packed](int shift, int bits) { return (packed >> shift) & ((std::uint64_t{1} << bits) - 1); };
    Bytes field;
    switch (below(random, 8))
    {
        case 0:
        case 1:
        {
            // The total: none (a stream written without seeking back), fewer, more.
            const std::uint64_t total = bitsOf(0, 36);
            setBits(0, 36, chance(random, 40) ? 0 : oddValue(random, total, 36));
            break;
        }
        case 2:
            setBits(44, 20,
                    pick(random, std::array<std::uint64_t, 8>{0, 1, 8000, 22050, 44100, 48000, 655350, 1048575}));
            break;
        case 3: setBits(41, 3, below(random, 8)); break;
        case 4: setBits(36, 5, below(random, 32)); break;
        case 5:
        case 6:
        {
            // A block or frame size bound.
            const std::size_t at = pick(random, std::array<std::size_t, 4>{0, 2, 4, 7});
            const int bytes = at < 4 ? 2 : 3;
            appendBig(field, oddValue(random, readBig(&info[at], bytes), 8 * bytes), bytes);
            std::copy(field.begin(), field.end(), info.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        }
        default:
            std::fill(info.begin() + 18, info.end(), chance(random, 50) ? 0 : static_cast<std::uint8_t>(random()));
            break;
    }
    field.clear();
    appendBig(field, packed, 8);
    std::copy(field.begin(), field.end(), info.begin() + 10);
    return true;
}

bool mutateFlacBlocks(FlacFile& flac, std::size_t fileSize, std::size_t maxSize, Random& random,
                      const ByteMutator& mutateBytes)
{
    switch (below(random, 5))
    {
        case 0:
        {
            // A block of any type and a few bytes, anywhere among them.
            FlacBlock block;
            block.type = static_cast<std::uint8_t>(chance(random, 50) ? below(random, 7) : below(random, 128));
            for (std::size_t i = 0, n = below(random, 64); i < n; ++i)
                block.body.push_back(static_cast<std::uint8_t>(random()));
            flac.blocks.insert(flac.blocks.begin() + static_cast<std::ptrdiff_t>(below(random, flac.blocks.size() + 1)),
                               std::move(block));
            return true;
        }
        case 1:
            if (flac.blocks.empty())
                return false;
            flac.blocks.erase(flac.blocks.begin() + static_cast<std::ptrdiff_t>(below(random, flac.blocks.size())));
            return true;
        case 2:
            if (flac.blocks.empty())
                return false;
            std::swap(flac.blocks[below(random, flac.blocks.size())], flac.blocks[below(random, flac.blocks.size())]);
            return true;
        case 3:
            // The last-block flag on another block: frames read as metadata, or metadata as frames.
            if (flac.blocks.empty())
                return false;
            for (auto& block : flac.blocks)
                block.last = false;
            if (chance(random, 80))
                flac.blocks[below(random, flac.blocks.size())].last = true;
            return true;
        default:
        {
            if (flac.blocks.empty())
                return false;
            auto& body = flac.blocks[below(random, flac.blocks.size())].body;
            mutateBytesOf(body, std::min<std::size_t>(roomFor(body.size(), fileSize, maxSize), 0xffffff), random,
                          mutateBytes);
            return true;
        }
    }
}

bool mutateFlacLayout(FlacFile& flac, const std::vector<std::size_t>& frames, Random& random)
{
    const std::size_t index = frames[below(random, frames.size())];
    const auto at = static_cast<std::ptrdiff_t>(index);
    switch (below(random, 4))
    {
        case 0:
        {
            FlacUnit copy = flac.units[index];
            flac.units.insert(flac.units.begin() + static_cast<std::ptrdiff_t>(below(random, flac.units.size() + 1)),
                              std::move(copy));
            return true;
        }
        case 1: flac.units.erase(flac.units.begin() + at); return true;
        case 2: std::swap(flac.units[index], flac.units[frames[below(random, frames.size())]]); return true;
        default:
        {
            // Cut short after a frame or inside one.
            if (chance(random, 50))
            {
                Bytes tail;
                writeFlacFrame(flac.units[index].header, flac.units[index].body, tail);
                tail.resize(below(random, tail.size()));
                flac.units[index] = FlacUnit{false, {}, {}, tail};
            }
            flac.units.erase(flac.units.begin() + at + 1, flac.units.end());
            return true;
        }
    }
}

} // namespace

bool mutateFlac(Bytes& file, std::size_t maxSize, Random& random, const ByteMutator& mutateBytes)
{
    FlacFile flac;
    if (!parseFlac(file, flac))
        return false;
    const auto frames = flacFrameIndices(flac);
    bool changed = false;
    std::vector<FlacDamage> damage;
    const std::size_t choice = below(random, 24);
    if (!frames.empty() && choice >= 20)
    {
        // Frames at the edges, where no frame on the other side says where the lost ones stood,
        // or one in the middle, damaged with their checksums left failing, in a stream without a
        // total half the time; or the frames numbered by samples (a variable block size stream).
        if (choice == 23)
            numberBySamples(flac);
        const std::size_t count = 1 + below(random, std::min<std::size_t>(3, frames.size()));
        const std::size_t first = choice == 20   ? 0
                                  : choice == 21 ? frames.size() - count
                                                 : below(random, frames.size() - count + 1);
        for (std::size_t i = first; i < first + count; ++i)
            damage.push_back({frames[i], chance(random, 30)});
        if (chance(random, 50))
            zeroFlacTotal(flac);
        changed = true;
    }
    else if (frames.empty() || choice >= 14)
    {
        changed = choice % 2 == 0 ? mutateStreamInfo(flac, random)
                                  : mutateFlacBlocks(flac, file.size(), maxSize, random, mutateBytes);
    }
    else if (choice < 11)
    {
        // The subframes, or the header fields that say how to read them; either way the frame
        // then ends where a decoder finds its subframes end.
        // A mutation that leaves subframes no decoder reads is tried again, a few times: the
        // fuzzer finds those anyway, and a frame that decodes reaches further.
        auto& frame = flac.units[frames[below(random, frames.size())]];
        const std::size_t room = roomFor(frame.body.size(), file.size(), maxSize);
        const FlacUnit original = frame;
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            frame = original;
            if (choice < 8)
                mutateBytesOf(frame.body, room, random, mutateBytes);
            else
                mutateFlacFrameHeader(frame.header, flac, frames, random);
            if (fitFlacBody(frame.header, streamBitsOf(flac), frame.body, room, random))
                break;
        }
        changed = true;
    }
    else
    {
        changed = mutateFlacLayout(flac, frames, random);
    }
    if (!changed)
        return false;
    Bytes out = writeFlac(flac, damage);
    if (out.size() > maxSize || out.empty())
        return false;
    file = std::move(out);
    return true;
}

// Frames of `second` among those of `first`, with the first's metadata.
Bytes crossFlac(const Bytes& first, const Bytes& second, Random& random)
{
    FlacFile a;
    FlacFile b;
    if (!parseFlac(first, a) || !parseFlac(second, b) || b.units.empty())
        return {};
    const auto at = static_cast<std::ptrdiff_t>(below(random, a.units.size() + 1));
    const auto from = static_cast<std::ptrdiff_t>(below(random, b.units.size()));
    const auto to = from
                    + static_cast<std::ptrdiff_t>(1 + below(random, b.units.size() - static_cast<std::size_t>(from)));
    if (chance(random, 50))
        a.units.erase(a.units.begin() + at, a.units.end());
    a.units.insert(a.units.begin() + at, b.units.begin() + from, b.units.begin() + to);
    return writeFlac(a);
}

std::size_t flacFrameCount(const Bytes& file)
{
    FlacFile flac;
    return parseFlac(file, flac) ? flacFrameIndices(flac).size() : 0;
}

Bytes withDamagedFlacFrames(const Bytes& file, const std::vector<std::size_t>& frames, bool header)
{
    FlacFile flac;
    if (!parseFlac(file, flac))
        return {};
    const auto units = flacFrameIndices(flac);
    std::vector<FlacDamage> damage;
    for (const std::size_t frame : frames)
    {
        if (frame >= units.size())
            return {};
        damage.push_back({units[frame], header});
    }
    return writeFlac(flac, damage);
}

Bytes flacOfFrames(const std::vector<Bytes>& encodings, const std::vector<std::pair<std::size_t, std::size_t>>& picks)
{
    std::vector<FlacFile> parsed(encodings.size());
    std::vector<std::vector<std::size_t>> units;
    for (std::size_t i = 0; i < encodings.size(); ++i)
    {
        if (!parseFlac(encodings[i], parsed[i]))
            return {};
        units.push_back(flacFrameIndices(parsed[i]));
    }
    if (parsed.empty())
        return {};
    FlacFile out;
    out.prefix = parsed.front().prefix;
    out.blocks = parsed.front().blocks;
    for (const auto& [encoding, frame] : picks)
    {
        if (encoding >= parsed.size() || frame >= units[encoding].size())
            return {};
        out.units.push_back(parsed[encoding].units[units[encoding][frame]]);
    }
    numberBySamples(out);
    fitStreamInfo(out);
    return writeFlac(out);
}
} // namespace audiomutator::parts
