#include "qel_common/audio/PluginVorbisSetupCheck.h"

#include <cstring>
#include <optional>
#include <vector>

namespace
{
constexpr int oggPageHeaderBytes = 27;
constexpr int identificationPacket = 0;
constexpr int setupPacket = 2;
constexpr unsigned char setupPacketType = 5;
constexpr unsigned char identificationPacketType = 1;
constexpr int vorbisSignatureBytes = 7; // packet type, then "vorbis"
constexpr juce::uint32 codebookSync = 0x564342;

// The complete packets among the first three of the logical stream the first page belongs to;
// fewer when the pages end, break off or pass maxBytes first.
std::vector<std::vector<unsigned char>> readHeaderPackets(juce::InputStream& stream, juce::int64 maxBytes)
{
    std::vector<std::vector<unsigned char>> packets(1);
    const auto complete = [&packets] {
        packets.pop_back();
        return packets;
    };
    std::optional<juce::uint32> serial;
    juce::int64 consumed = 0;
    // The last entry is the packet being assembled.
    constexpr size_t wanted = setupPacket + 1;
    while (packets.size() <= wanted)
    {
        unsigned char page[oggPageHeaderBytes] = {};
        if (stream.read(page, oggPageHeaderBytes) != oggPageHeaderBytes || std::memcmp(page, "OggS", 4) != 0)
            return complete();
        const juce::uint32 pageSerial = juce::ByteOrder::littleEndianInt(page + 14);
        if (!serial.has_value())
            serial = pageSerial;
        unsigned char lacing[255] = {};
        const int segments = page[26];
        if (stream.read(lacing, segments) != segments)
            return complete();
        int bodyBytes = 0;
        for (int i = 0; i < segments; ++i)
            bodyBytes += lacing[i];
        consumed += oggPageHeaderBytes + segments + bodyBytes;
        if (consumed > maxBytes)
            return complete();
        std::vector<unsigned char> body(static_cast<size_t>(bodyBytes));
        if (bodyBytes > 0 && stream.read(body.data(), bodyBytes) != bodyBytes)
            return complete();
        if (pageSerial != *serial)
            continue;

        size_t offset = 0;
        for (int i = 0; i < segments && packets.size() <= wanted; ++i)
        {
            auto& packet = packets.back();
            packet.insert(packet.end(), body.begin() + static_cast<std::ptrdiff_t>(offset),
                          body.begin() + static_cast<std::ptrdiff_t>(offset + lacing[i]));
            offset += lacing[i];
            // A lacing value below 255 ends the packet.
            if (lacing[i] < 255)
                packets.emplace_back();
        }
    }
    packets.resize(wanted);
    return packets;
}

// Vorbis packs fields from the lowest bit of each byte up. A read past the end sets `overrun`
// and returns 0, where libvorbis returns -1 and carries on.
class BitReader
{
public:
    explicit BitReader(const std::vector<unsigned char>& packetBytes) : bytes(packetBytes) {}

    juce::uint32 read(int bits)
    {
        juce::uint32 value = 0;
        for (int i = 0; i < bits; ++i)
        {
            if (position >= bytes.size() * 8)
            {
                overrun = true;
                return 0;
            }
            const auto bit = (bytes[position / 8] >> (position % 8)) & 1u;
            value |= static_cast<juce::uint32>(bit) << i;
            ++position;
        }
        return value;
    }

    // Skips `bits` bits; false (and overrun) when fewer remain.
    bool skip(juce::uint64 bits)
    {
        if (bits > bytes.size() * 8 - position)
        {
            overrun = true;
            return false;
        }
        position += static_cast<size_t>(bits);
        return true;
    }

    void skipBytes(int count) { skip(static_cast<juce::uint64>(count) * 8); }

    bool overrun = false;

private:
    const std::vector<unsigned char>& bytes;
    size_t position = 0;
};

// Follows the codeword lengths of one codebook, entry by entry, as libvorbis builds its Huffman
// codes, and tells whether it would refuse them: an over- or underpopulated tree fails libvorbis's
// decoder set-up, which then leaves the codebook zeroed (dimension 0) for the next attempt.
class HuffmanTree
{
public:
    // A used entry of `length` bits (1 to 32); false once the tree is overpopulated.
    bool add(juce::uint32 length)
    {
        if (length < 1 || length > maxLength)
            return false;
        juce::uint32 entry = marker[length];
        if (length < maxLength && (entry >> length) != 0)
            return false;
        ++used;
        for (juce::uint32 j = length; j > 0; --j)
        {
            if ((marker[j] & 1u) != 0)
            {
                marker[j] = j == 1 ? marker[1] + 1 : marker[j - 1] << 1;
                break;
            }
            ++marker[j];
        }
        for (juce::uint32 j = length + 1; j <= maxLength; ++j)
        {
            if ((marker[j] >> 1) != entry)
                break;
            entry = marker[j];
            marker[j] = marker[j - 1] << 1;
        }
        return true;
    }

    // False for an underpopulated tree; one entry of one bit is the exception libvorbis allows.
    bool complete() const
    {
        if (used == 0 || (used == 1 && marker[2] == 2))
            return true;
        for (juce::uint32 i = 1; i <= maxLength; ++i)
            if ((marker[i] & (0xffffffffu >> (maxLength - i))) != 0)
                return false;
        return true;
    }

private:
    static constexpr juce::uint32 maxLength = 32;
    juce::uint32 marker[maxLength + 1] = {};
    juce::uint64 used = 0;
};

// The number of bits needed to hold `value` (Vorbis "ilog").
int bitsFor(juce::uint32 value)
{
    int bits = 0;
    for (; value > 0; value >>= 1)
        ++bits;
    return bits;
}

// The largest r with r^dimensions <= entries (the value count of a lookup type 1 codebook).
juce::uint64 lookup1Values(juce::uint32 entries, juce::uint32 dimensions)
{
    const auto fits = [entries, dimensions](juce::uint64 r) {
        juce::uint64 power = 1;
        for (juce::uint32 d = 0; d < dimensions; ++d)
        {
            power *= r;
            if (power > entries)
                return false;
        }
        return true;
    };
    juce::uint64 r = 1;
    while (fits(r + 1))
        ++r;
    return r;
}

// One codebook; false when it is damaged. Dimension 0 is what libvorbis divides by.
bool readCodebook(BitReader& bits, juce::uint32& dimensions)
{
    if (bits.read(24) != codebookSync)
        return false;
    dimensions = bits.read(16);
    const juce::uint32 entries = bits.read(24);
    if (dimensions == 0 || entries == 0)
        return false;
    HuffmanTree tree;
    if (bits.read(1) != 0) // ordered: runs of entries of one length, each run one bit longer
    {
        juce::uint32 entry = 0;
        juce::uint32 length = bits.read(5) + 1;
        while (entry < entries && !bits.overrun)
        {
            const juce::uint32 run = bits.read(bitsFor(entries - entry));
            if (run > entries - entry)
                return false;
            for (juce::uint32 i = 0; i < run; ++i)
                if (!tree.add(length))
                    return false;
            entry += run;
            ++length;
        }
    }
    else
    {
        const bool sparse = bits.read(1) != 0;
        for (juce::uint32 i = 0; i < entries && !bits.overrun; ++i)
            if ((!sparse || bits.read(1) != 0) && !tree.add(bits.read(5) + 1))
                return false;
    }
    if (bits.overrun || !tree.complete())
        return false;
    const juce::uint32 lookupType = bits.read(4);
    if (lookupType > 2)
        return false;
    if (lookupType != 0)
    {
        bits.read(32); // minimum value
        bits.read(32); // delta value
        const juce::uint32 valueBits = bits.read(4) + 1;
        bits.read(1); // sequence flag
        const juce::uint64 values = lookupType == 1 ? lookup1Values(entries, dimensions)
                                                    : static_cast<juce::uint64>(entries) * dimensions;
        bits.skip(values * valueBits);
    }
    return !bits.overrun;
}

bool readFloor(BitReader& bits, juce::uint32 codebooks)
{
    const juce::uint32 type = bits.read(16);
    if (type == 0)
    {
        bits.read(8);  // order
        bits.read(16); // rate
        bits.read(16); // bark map size
        bits.read(6);  // amplitude bits
        bits.read(8);  // amplitude offset
        const juce::uint32 books = bits.read(4) + 1;
        for (juce::uint32 i = 0; i < books; ++i)
            if (bits.read(8) >= codebooks)
                return false;
        return !bits.overrun;
    }
    if (type != 1)
        return false;

    const juce::uint32 partitions = bits.read(5);
    juce::uint32 partitionClass[31] = {};
    int maximumClass = -1;
    for (juce::uint32 i = 0; i < partitions; ++i)
    {
        partitionClass[i] = bits.read(4);
        maximumClass = juce::jmax(maximumClass, static_cast<int>(partitionClass[i]));
    }
    juce::uint32 classDimensions[16] = {};
    for (int c = 0; c <= maximumClass; ++c)
    {
        classDimensions[c] = bits.read(3) + 1;
        const juce::uint32 subclasses = bits.read(2);
        if (subclasses != 0 && bits.read(8) >= codebooks)
            return false;
        for (juce::uint32 j = 0; j < (1u << subclasses); ++j)
            if (bits.read(8) > codebooks) // stored plus one; 0 means no book
                return false;
    }
    bits.read(2); // multiplier
    const int rangeBits = static_cast<int>(bits.read(4));
    for (juce::uint32 i = 0; i < partitions; ++i)
        bits.skip(static_cast<juce::uint64>(classDimensions[partitionClass[i]]) * static_cast<juce::uint64>(rangeBits));
    return !bits.overrun;
}

bool readResidue(BitReader& bits, const std::vector<juce::uint32>& codebookDimensions)
{
    if (bits.read(16) > 2)
        return false;
    bits.read(24); // begin
    bits.read(24); // end
    const juce::uint32 partitionSize = bits.read(24) + 1;
    const juce::uint32 classifications = bits.read(6) + 1;
    const juce::uint32 classbook = bits.read(8);
    if (bits.overrun || partitionSize == 0 || classbook >= codebookDimensions.size())
        return false;
    std::vector<juce::uint32> cascades(classifications);
    for (auto& cascade : cascades)
    {
        const juce::uint32 low = bits.read(3);
        const juce::uint32 high = bits.read(1) != 0 ? bits.read(5) : 0;
        cascade = high * 8 + low;
    }
    for (const juce::uint32 cascade : cascades)
        for (int j = 0; j < 8; ++j)
            if ((cascade & (1u << j)) != 0 && bits.read(8) >= codebookDimensions.size())
                return false;
    return !bits.overrun;
}

bool isVorbisPacket(const std::vector<unsigned char>& packet, unsigned char type)
{
    return packet.size() >= static_cast<size_t>(vorbisSignatureBytes) && packet[0] == type
           && std::memcmp(packet.data() + 1, "vorbis", 6) == 0;
}

bool setupIsSound(const std::vector<unsigned char>& setup)
{
    if (!isVorbisPacket(setup, setupPacketType))
        return false;
    BitReader bits(setup);
    bits.skipBytes(vorbisSignatureBytes);

    std::vector<juce::uint32> dimensions(bits.read(8) + 1);
    for (auto& dimension : dimensions)
        if (!readCodebook(bits, dimension))
            return false;

    const juce::uint32 timeTransforms = bits.read(6) + 1;
    for (juce::uint32 i = 0; i < timeTransforms; ++i)
        if (bits.read(16) != 0)
            return false;

    const juce::uint32 floors = bits.read(6) + 1;
    for (juce::uint32 i = 0; i < floors; ++i)
        if (!readFloor(bits, static_cast<juce::uint32>(dimensions.size())))
            return false;

    const juce::uint32 residues = bits.read(6) + 1;
    for (juce::uint32 i = 0; i < residues; ++i)
        if (!readResidue(bits, dimensions))
            return false;
    return !bits.overrun;
}
} // namespace

PluginVorbisSetup checkVorbisSetup(juce::InputStream& stream, juce::int64 maxHeaderBytes)
{
    const juce::int64 start = stream.getPosition();
    char signature[4] = {};
    const bool ogg = stream.read(signature, 4) == 4 && std::memcmp(signature, "OggS", 4) == 0;
    stream.setPosition(start);
    if (!ogg)
        return PluginVorbisSetup::notVorbis;

    const auto packets = readHeaderPackets(stream, maxHeaderBytes);
    stream.setPosition(start);
    if (packets.empty() || !isVorbisPacket(packets[identificationPacket], identificationPacketType))
        return PluginVorbisSetup::notVorbis;
    // A Vorbis stream whose setup header is missing, cut off or too large to check is not decoded.
    if (packets.size() <= setupPacket)
        return PluginVorbisSetup::damaged;
    return setupIsSound(packets[setupPacket]) ? PluginVorbisSetup::sound : PluginVorbisSetup::damaged;
}
