/*
 * Builds the Ogg and FLAC checksum tables at compile time, and sends whole files to the code that
 * mutates or splices their format. Container detection drives both entry points: mutation
 * dispatches on what the start of the file holds, while a cross-over splices by format only when
 * both inputs are of one kind. An empty splice counts as a failure and falls back to joining raw
 * bytes, which needs no parsing.
 */
#include "fuzz/audio_file/AudioFileMutatorParts.h"

namespace audiomutator
{
namespace
{
// ---- Checksum tables ----

constexpr std::array<std::uint32_t, 256> oggTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        // The byte starts in the top eight bits, so eight shifts push it out: entry 1 becomes
        // 0x80000000 after seven and 0x04c11db7 after the eighth.
        std::uint32_t crc = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        table[i] = crc;
    }
    return table;
}();

constexpr std::array<std::uint8_t, 256> crc8Table = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i)
    {
        // The register is as wide as the byte, so no initial shift is needed; the masks drop the
        // bit that moves past bit 7.
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80u) != 0 ? ((crc << 1) ^ 0x07u) & 0xffu : (crc << 1) & 0xffu;
        table[i] = static_cast<std::uint8_t>(crc);
    }
    return table;
}();

constexpr std::array<std::uint16_t, 256> crc16Table = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i)
    {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000u) != 0 ? ((crc << 1) ^ 0x8005u) & 0xffffu : (crc << 1) & 0xffffu;
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}();
} // namespace

using namespace parts;

std::uint32_t oggCrc(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        // The checksum field itself (bytes 22-25) counts as zero.
        const std::uint8_t byte = i >= 22 && i < 26 ? 0 : data[i];
        // The outgoing top byte and the input pick the entry, which stands in for eight single-bit
        // steps.
        crc = (crc << 8) ^ oggTable[((crc >> 24) ^ byte) & 0xff];
    }
    return crc;
}

std::uint8_t flacCrc8(const std::uint8_t* data, std::size_t size)
{
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < size; ++i)
        crc = crc8Table[crc ^ data[i]];
    return crc;
}

std::uint16_t flacCrc16(const std::uint8_t* data, std::size_t size)
{
    std::uint16_t crc = 0;
    // The shift is done in a wider int, so the cast must discard what rises above bit 15.
    for (std::size_t i = 0; i < size; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ crc16Table[((crc >> 8) ^ data[i]) & 0xff]);
    return crc;
}

Container containerOf(const Bytes& file)
{
    if (startsWith(file, 0, "OggS"))
        return Container::ogg;
    if (startsWith(file, id3TagsAt(file, 0), "fLaC"))
        return Container::flac;
    if (isMpeg(file))
        return Container::mpeg;
    return Container::other;
}

bool mutateInside(Bytes& file, std::size_t maxSize, Random& random, const ByteMutator& mutateBytes)
{
    switch (containerOf(file))
    {
        case Container::ogg: return mutateOgg(file, maxSize, random, mutateBytes);
        case Container::flac: return mutateFlac(file, maxSize, random, mutateBytes);
        case Container::mpeg: return mutateMpeg(file, maxSize, random, mutateBytes);
        case Container::other: break;
    }
    return false;
}

Bytes crossOver(const Bytes& first, const Bytes& second, std::size_t maxSize, Random& random)
{
    Bytes out;
    const Container kind = containerOf(first);
    if (kind == containerOf(second) && kind != Container::other && chance(random, 80))
        out = kind == Container::ogg    ? crossOgg(first, second, random)
              : kind == Container::flac ? crossFlac(first, second, random)
                                        : crossMpeg(first, second, random);
    // Reached by unlike or unknown kinds, by the draws that skip splicing, and by splices that
    // returned nothing.
    if (out.empty())
    {
        // Joined end to end, as `cat a.mp3 b.mp3` joins files, or the head of one on the tail of
        // the other.
        const std::size_t head = chance(random, 50) ? first.size() : below(random, first.size() + 1);
        // The + 1 lets a cut fall at the very end and keeps the bound above zero for an empty
        // input.
        const std::size_t tail = chance(random, 50) ? 0 : below(random, second.size() + 1);
        out.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(head));
        out.insert(out.end(), second.begin() + static_cast<std::ptrdiff_t>(tail), second.end());
    }
    // This cut ignores page and frame borders, so the last one may be left incomplete.
    if (out.size() > maxSize)
        out.resize(maxSize);
    return out;
}
} // namespace audiomutator
