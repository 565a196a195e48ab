#include "qel_common/audio/PluginVorbisSetup.h"

#include "qel_common/audio/PluginAudioFileErrors.h"

#include <cstring>

namespace
{
// Vorbis packs its fields from the least significant bit of each byte on (libogg's oggpack).
class Bits
{
public:
    Bits(const unsigned char* packet, std::size_t bytes) : data(packet), total(static_cast<std::uint64_t>(bytes) * 8) {}

    // The next `count` bits (at most 32) as a number; false past the end of the packet.
    bool read(int count, std::uint32_t& value)
    {
        if (total - position < static_cast<std::uint64_t>(count))
            return false;
        value = 0;
        for (int bit = 0; bit < count; ++bit, ++position)
            value |= ((static_cast<std::uint32_t>(data[position >> 3]) >> (position & 7)) & 1u) << bit;
        return true;
    }
    // Passes `count` bits; false when fewer are left.
    bool skip(std::uint64_t count)
    {
        if (total - position < count)
            return false;
        position += count;
        return true;
    }
    std::uint64_t at() const noexcept { return position; }

private:
    const unsigned char* data;
    const std::uint64_t total;
    std::uint64_t position = 0;
};

// The bits that hold numbers up to `value` (ilog in the Vorbis bitstream's terms).
int bitsFor(std::uint32_t value)
{
    int bits = 0;
    for (; value != 0; value >>= 1)
        ++bits;
    return bits;
}

// r^dimensions, or more than `limit` once it passes it.
std::uint64_t powerUpTo(std::uint64_t r, std::uint32_t dimensions, std::uint64_t limit)
{
    std::uint64_t product = 1;
    for (std::uint32_t i = 0; i < dimensions && product <= limit; ++i)
        product *= r;
    return product;
}

// The values of a lookup type 1 book: the largest r whose dimensions-th power is at most the
// entries (lookup1_values in the Vorbis bitstream's terms; 0 without dimensions, as libvorbis reads it).
std::uint64_t latticeValues(std::uint32_t entries, std::uint32_t dimensions)
{
    if (dimensions == 0)
        return 0;
    std::uint64_t r = 0;
    // Binary search: r^dimensions grows with r, and r is at most the entries.
    for (std::uint64_t step = std::uint64_t{1} << 24; step != 0; step >>= 1)
        if (powerUpTo(r + step, dimensions, entries) <= entries)
            r += step;
    return r;
}

struct Codebook
{
    std::uint32_t dimensions = 0;
    std::uint32_t entries = 0;
};

// The code lengths and lookup values of one codebook after its sync, dimensions and entries; false
// where it does not parse.
bool passLengthsAndValues(Bits& bits, const Codebook& book, bool& latticeWithoutDimensions)
{
    std::uint32_t ordered = 0;
    if (!bits.read(1, ordered))
        return false;
    std::uint32_t field = 0;
    if (ordered != 0)
    {
        // Runs of entries of one length, each one longer than the last: at most 32 runs.
        if (!bits.read(5, field))
            return false;
        std::uint32_t length = field + 1;
        for (std::uint32_t entry = 0; entry < book.entries; ++length)
        {
            if (length > 32 || !bits.read(bitsFor(book.entries - entry), field) || field > book.entries - entry)
                return false;
            entry += field;
        }
    }
    else
    {
        std::uint32_t sparse = 0;
        if (!bits.read(1, sparse))
            return false;
        for (std::uint32_t entry = 0; entry < book.entries; ++entry)
        {
            std::uint32_t used = 1;
            if ((sparse != 0 && !bits.read(1, used)) || (used != 0 && !bits.read(5, field)))
                return false;
        }
    }
    std::uint32_t lookup = 0;
    if (!bits.read(4, lookup) || lookup > 2)
        return false;
    if (lookup == 0)
        return true;
    // libvorbis searches a lattice's values per dimension by trial and error, and without a
    // dimension the search never ends (vorbis_synthesis_init hangs).
    if (lookup == 1 && book.dimensions == 0)
    {
        latticeWithoutDimensions = true;
        return false;
    }
    // Minimum and delta (32 bits each), value bits less one, the sequence flag, then the values.
    std::uint32_t valueBits = 0;
    if (!bits.skip(64) || !bits.read(4, valueBits) || !bits.skip(1))
        return false;
    const std::uint64_t values = lookup == 1 ? latticeValues(book.entries, book.dimensions)
                                             : std::uint64_t{book.entries} * book.dimensions;
    return bits.skip(values * (valueBits + 1));
}

// "... declares a codebook of 8388607 entries, more than the 65536 that are read."
juce::String refusalOf(const char* what, juce::int64 amount, const char* unit, juce::int64 bound)
{
    return juce::String("The Ogg Vorbis file's setup header declares ") + what + juce::String(amount) + unit
           + ", more than the " + juce::String(bound) + " that are read.";
}
} // namespace

PluginVorbisSetupCost measureVorbisSetup(const unsigned char* packet, std::size_t bytes)
{
    PluginVorbisSetupCost cost;
    Bits bits(packet, bytes);
    std::uint32_t field = 0;
    if (bytes < 8 || packet[0] != 5 || std::memcmp(packet + 1, "vorbis", 6) != 0 || !bits.skip(56)
        || !bits.read(8, field))
        return cost;
    const std::uint32_t declared = field + 1;
    for (std::uint32_t index = 0; index < declared; ++index)
    {
        Codebook book;
        if (!bits.read(24, field) || field != 0x564342 || !bits.read(16, book.dimensions)
            || !bits.read(24, book.entries))
            return cost;
        // The cost is known from these two fields: judged before the rest of the book is read.
        ++cost.books;
        cost.largestBook = std::max<juce::int64>(cost.largestBook, book.entries);
        cost.entries += book.entries;
        cost.values += juce::int64{book.entries} * book.dimensions;
        if (book.entries > PluginVorbisSetupCost::mostBookEntries)
            cost.refusal = refusalOf("a codebook of ", book.entries, " entries",
                                     PluginVorbisSetupCost::mostBookEntries);
        else if (cost.entries > PluginVorbisSetupCost::mostEntries)
            cost.refusal = refusalOf("codebooks of ", cost.entries, " entries in all",
                                     PluginVorbisSetupCost::mostEntries);
        else if (cost.values > PluginVorbisSetupCost::mostValues)
            cost.refusal = refusalOf("codebooks of ", cost.values, " entries x dimensions in all",
                                     PluginVorbisSetupCost::mostValues);
        if (cost.refusal.isNotEmpty())
            return cost;
        bool latticeWithoutDimensions = false;
        if (!passLengthsAndValues(bits, book, latticeWithoutDimensions))
        {
            if (latticeWithoutDimensions)
                cost.refusal = PluginAudioFileErrors::damagedVorbisHeaders;
            return cost;
        }
        cost.codebookBits = bits.at();
    }
    cost.parsed = true;
    return cost;
}
