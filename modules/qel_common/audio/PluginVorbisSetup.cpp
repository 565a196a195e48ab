#include "qel_common/audio/PluginVorbisSetup.h"

#include "qel_common/audio/PluginAudioFileErrors.h"

#include <algorithm>
#include <array>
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

// Passes the time-domain placeholders and the floors that follow the codebooks; false where they
// do not parse or hold what libvorbis rejects (a time value other than 0, a floor type beyond 1).
bool passTimesAndFloors(Bits& bits)
{
    std::uint32_t count = 0, field = 0;
    if (!bits.read(6, count))
        return false;
    for (std::uint32_t i = 0; i <= count; ++i)
        if (!bits.read(16, field) || field != 0)
            return false;
    if (!bits.read(6, count))
        return false;
    for (std::uint32_t floor = 0; floor <= count; ++floor)
    {
        std::uint32_t type = 0;
        if (!bits.read(16, type) || type > 1)
            return false;
        if (type == 0)
        {
            // Order, rate, bark map size, amplitude bits and offset, then 1 to 16 book numbers.
            std::uint32_t books = 0;
            if (!bits.skip(8 + 16 + 16 + 6 + 8) || !bits.read(4, books) || !bits.skip((books + 1) * 8))
                return false;
            continue;
        }
        // Floor 1: a class per partition, each class's dimensions and books, then the X list.
        std::uint32_t partitions = 0;
        std::array<std::uint32_t, 32> classOf{};
        std::array<std::uint32_t, 16> dimensionsOf{};
        if (!bits.read(5, partitions))
            return false;
        std::uint32_t classes = 0;
        for (std::uint32_t p = 0; p < partitions; ++p)
        {
            if (!bits.read(4, classOf[p]))
                return false;
            classes = std::max(classes, classOf[p] + 1);
        }
        for (std::uint32_t c = 0; c < classes; ++c)
        {
            std::uint32_t subclasses = 0;
            if (!bits.read(3, dimensionsOf[c]) || !bits.read(2, subclasses))
                return false;
            ++dimensionsOf[c];
            if (subclasses != 0 && !bits.skip(8))
                return false;
            if (!bits.skip((std::uint64_t{1} << subclasses) * 8))
                return false;
        }
        std::uint32_t rangeBits = 0;
        if (!bits.skip(2) || !bits.read(4, rangeBits))
            return false;
        for (std::uint32_t p = 0; p < partitions; ++p)
            if (!bits.skip(std::uint64_t{dimensionsOf[classOf[p]]} * rangeBits))
                return false;
    }
    return true;
}

// The partition map libvorbis builds for one residue: one row of `dimensions` numbers for each of
// classifications^dimensions words of its classification book, each row an allocation of its own
// (vorbis_synthesis_init). Zero where libvorbis refuses the residue (a book it does not have, no
// dimensions, or more words than the book has entries).
juce::int64 residueMapRows(std::uint32_t classifications, const Codebook& book)
{
    if (book.dimensions == 0)
        return 0;
    std::uint64_t rows = 1;
    for (std::uint32_t d = 0; d < book.dimensions; ++d)
    {
        rows *= classifications;
        if (rows > book.entries)
            return 0;
    }
    return static_cast<juce::int64>(rows);
}

// "... declares a codebook of 8388607 entries, more than the 65536 that are read."
juce::String refusalOf(const char* what, juce::int64 amount, const char* unit, juce::int64 bound)
{
    return juce::String("The Ogg Vorbis file's setup header declares ") + what + juce::String(amount) + unit
           + ", more than the " + juce::String(bound) + " that are read.";
}
} // namespace

namespace
{
// Sets cost.refusal when one of the totals passes its bound; true then.
bool passesABound(PluginVorbisSetupCost& cost, const char* what)
{
    if (cost.largestBook > PluginVorbisSetupCost::mostBookEntries)
        cost.refusal = refusalOf("a codebook of ", cost.largestBook, " entries",
                                 PluginVorbisSetupCost::mostBookEntries);
    else if (cost.entries > PluginVorbisSetupCost::mostEntries)
        cost.refusal = refusalOf(what, cost.entries, " entries in all", PluginVorbisSetupCost::mostEntries);
    else if (cost.values > PluginVorbisSetupCost::mostValues)
        cost.refusal = refusalOf(what, cost.values, " entries x dimensions in all", PluginVorbisSetupCost::mostValues);
    return cost.refusal.isNotEmpty();
}

// The residues after the floors: each residue's partition map is counted in the totals with the
// codebooks (its rows as entries, its numbers as entries x dimensions), since up to 64 residues
// may name one large classification book and libvorbis builds a map for each.
void measureResidues(Bits& bits, const std::array<Codebook, 256>& books, std::uint32_t bookCount,
                     PluginVorbisSetupCost& cost)
{
    std::uint32_t count = 0;
    if (!passTimesAndFloors(bits))
        return;
    cost.residuesFrom = bits.at();
    if (!bits.read(6, count))
        return;
    for (std::uint32_t residue = 0; residue <= count; ++residue)
    {
        std::uint32_t type = 0, classifications = 0, classBook = 0;
        if (!bits.read(16, type) || type > 2 || !bits.skip(24 + 24 + 24) || !bits.read(6, classifications)
            || !bits.read(8, classBook))
            return;
        ++classifications;
        // Each classification's cascade (3 low bits, and 5 high ones after a flag) names one book
        // per bit set.
        std::uint64_t cascadeBooks = 0;
        for (std::uint32_t c = 0; c < classifications; ++c)
        {
            std::uint32_t cascade = 0, flag = 0, high = 0;
            if (!bits.read(3, cascade) || !bits.read(1, flag) || (flag != 0 && !bits.read(5, high)))
                return;
            for (cascade |= high << 3; cascade != 0; cascade &= cascade - 1)
                ++cascadeBooks;
        }
        if (!bits.skip(cascadeBooks * 8))
            return;
        const auto rows = classBook < bookCount ? residueMapRows(classifications, books[classBook]) : 0;
        cost.residueRows += rows;
        cost.entries += rows;
        cost.values += rows * books[classBook].dimensions;
        if (passesABound(cost, "codebooks and residue partition maps of "))
            return;
    }
    cost.residuesTo = bits.at();
}
} // namespace

PluginVorbisSetupCost measureVorbisSetup(const unsigned char* packet, std::size_t bytes)
{
    PluginVorbisSetupCost cost;
    std::array<Codebook, 256> books{};
    Bits bits(packet, bytes);
    std::uint32_t field = 0;
    if (bytes < 8 || packet[0] != 5 || std::memcmp(packet + 1, "vorbis", 6) != 0 || !bits.skip(56)
        || !bits.read(8, field))
        return cost;
    const std::uint32_t declared = field + 1;
    for (std::uint32_t index = 0; index < declared; ++index)
    {
        auto& book = books[index];
        if (!bits.read(24, field) || field != 0x564342 || !bits.read(16, book.dimensions)
            || !bits.read(24, book.entries))
            return cost;
        // The cost is known from these two fields: judged before the rest of the book is read.
        ++cost.books;
        cost.largestBook = std::max<juce::int64>(cost.largestBook, book.entries);
        cost.entries += book.entries;
        cost.values += juce::int64{book.entries} * book.dimensions;
        if (passesABound(cost, "codebooks of "))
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
    measureResidues(bits, books, declared, cost);
    return cost;
}
