#include "support/VorbisSetupFixtures.h"

#include "qel_common/audio/PluginVorbisSetup.h"
#include "support/SndfileFixtures.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>

namespace vorbisfixtures
{
namespace
{
int bitsFor(std::uint64_t value)
{
    int bits = 0;
    for (; value != 0; value >>= 1)
        ++bits;
    return bits;
}

// The largest r whose dimensions-th power is at most `entries`.
std::uint64_t latticeValues(std::uint64_t entries, std::uint32_t dimensions)
{
    if (dimensions == 0)
        return 0;
    const auto power = [dimensions, entries](std::uint64_t r) {
        std::uint64_t product = 1;
        for (std::uint32_t i = 0; i < dimensions && product <= entries; ++i)
            product *= r;
        return product;
    };
    std::uint64_t r = 0;
    while (power(r + 1) <= entries)
        ++r;
    return r;
}

// The code lengths of a whole Huffman tree of `used` leaves: k of them one bit shorter than the
// rest, k = 2^L - used, L the bits that number them.
struct Lengths
{
    std::uint32_t shortCount = 0;
    int shortLength = 1;
    int length = 1;
};

Lengths treeOf(std::uint64_t used)
{
    Lengths lengths;
    if (used <= 1)
        return lengths; // one entry: a one-bit code
    const int bits = bitsFor(used - 1);
    lengths.length = bits;
    lengths.shortLength = bits - 1;
    lengths.shortCount = static_cast<std::uint32_t>((std::uint64_t{1} << bits) - used);
    return lengths;
}

// Where codebook `index` of the setup starts: the end of the books before it, as the reader's own
// codebook walk finds it (a setup whose count says `index` books).
bool codebookStart(const Bytes& setup, int index, std::uint64_t& start)
{
    if (setup.size() < 8)
        return false;
    if (index == 0)
    {
        start = 64;
        return true;
    }
    Bytes fewer = setup;
    fewer[7] = static_cast<unsigned char>(index - 1);
    const auto cost = measureVorbisSetup(fewer.data(), fewer.size());
    start = cost.codebookBits;
    return cost.parsed && cost.refusal.isEmpty();
}

Bytes rebuilt(const Bytes& setup, std::uint64_t from, std::uint64_t to, int keptBooks,
              const std::vector<Codebook>& books)
{
    const int count = keptBooks + static_cast<int>(books.size());
    if (count < 1 || count > 256)
        return {};
    BitWriter out;
    out.copy(setup, 0, 56);
    out.write(static_cast<std::uint64_t>(count - 1), 8);
    out.copy(setup, 64, from - 64);
    for (const auto& book : books)
        writeCodebook(out, book);
    out.copy(setup, to, setup.size() * 8 - to);
    return out.bytes();
}
} // namespace

Codebook orderedCodebook(std::uint32_t entries, std::uint32_t dimensions, int lookup)
{
    Codebook book;
    book.entries = entries;
    book.dimensions = dimensions;
    book.lookup = lookup;
    return book;
}

void BitWriter::write(std::uint64_t value, int count)
{
    for (int bit = 0; bit < count; ++bit, ++bits)
    {
        if ((bits & 7) == 0)
            out.push_back(0);
        out.back() |= static_cast<unsigned char>(((value >> bit) & 1u) << (bits & 7));
    }
}

void BitWriter::copy(const Bytes& source, std::uint64_t from, std::uint64_t count)
{
    for (std::uint64_t i = from; i < from + count; ++i)
        write((static_cast<std::uint32_t>(source[i >> 3]) >> (i & 7)) & 1u, 1);
}

void writeCodebook(BitWriter& out, const Codebook& book)
{
    out.write(0x564342, 24);
    out.write(book.dimensions, 16);
    out.write(book.entries, 24);
    const std::uint64_t entries = book.entries;
    if (book.ordered)
    {
        const Lengths tree = treeOf(entries);
        out.write(1, 1);
        std::uint64_t written = 0;
        const int first = tree.shortCount > 0 ? tree.shortLength : tree.length;
        out.write(static_cast<std::uint64_t>(first - 1), 5);
        // A run of the shorter codes, then one of the rest, each counted in the bits that number
        // the entries still to come.
        if (tree.shortCount > 0)
        {
            out.write(tree.shortCount, bitsFor(entries - written));
            written += tree.shortCount;
        }
        if (written < entries)
            out.write(entries - written, bitsFor(entries - written));
    }
    else
    {
        // Sparse: every other entry unused.
        const std::uint64_t used = book.sparse ? (entries + 1) / 2 : entries;
        const Lengths tree = treeOf(used);
        out.write(0, 1);
        out.write(book.sparse ? 1 : 0, 1);
        std::uint64_t leaf = 0;
        for (std::uint64_t entry = 0; entry < entries; ++entry)
        {
            const bool isUsed = !book.sparse || entry % 2 == 0;
            if (book.sparse)
                out.write(isUsed ? 1 : 0, 1);
            if (isUsed)
                out.write(static_cast<std::uint64_t>((leaf++ < tree.shortCount ? tree.shortLength : tree.length) - 1),
                          5);
        }
    }
    out.write(static_cast<std::uint64_t>(book.lookup), 4);
    if (book.lookup != 1 && book.lookup != 2)
        return;
    out.write(0, 32);                               // minimum 0
    out.write((std::uint64_t{788} << 21) | 1u, 32); // delta 1.0 (mantissa 1, exponent bias 788)
    out.write(static_cast<std::uint64_t>(book.valueBits - 1), 4);
    out.write(0, 1);
    const std::uint64_t values = book.lookup == 1 ? latticeValues(entries, book.dimensions) : entries * book.dimensions;
    for (std::uint64_t v = 0; v < values; ++v)
        out.write(v, book.valueBits);
}

Bytes withCodebooks(const Bytes& setup, const std::vector<Codebook>& books)
{
    if (setup.size() < 8)
        return {};
    const auto cost = measureVorbisSetup(setup.data(), setup.size());
    if (!cost.parsed)
        return {};
    return rebuilt(setup, cost.codebookBits, cost.codebookBits, cost.books, books);
}

Bytes withCodebooksReplaced(const Bytes& setup, int first, const std::vector<Codebook>& books)
{
    if (setup.size() < 8)
        return {};
    const auto cost = measureVorbisSetup(setup.data(), setup.size());
    first = std::clamp(first, 0, cost.books);
    std::uint64_t start = 0;
    if (!cost.parsed || !codebookStart(setup, first, start))
        return {};
    return rebuilt(setup, start, cost.codebookBits, first, books);
}

Bytes withResidueMaps(const Bytes& setup, const Codebook& book, int residues, int classifications)
{
    const auto grown = withCodebooks(setup, {book});
    if (grown.empty())
        return {};
    const auto cost = measureVorbisSetup(grown.data(), grown.size());
    if (cost.residuesTo == 0 || classifications < 1 || classifications > 64)
        return {};
    std::uint64_t count = 0;
    for (std::uint64_t bit = 0; bit < 6; ++bit)
    {
        const auto at = cost.residuesFrom + bit;
        count |= static_cast<std::uint64_t>((grown[at >> 3] >> (at & 7)) & 1u) << bit;
    }
    const int existing = static_cast<int>(count) + 1;
    if (residues < 0 || existing + residues > 64)
        return {};
    BitWriter out;
    out.copy(grown, 0, cost.residuesFrom);
    out.write(static_cast<std::uint64_t>(existing + residues - 1), 6);
    out.copy(grown, cost.residuesFrom + 6, cost.residuesTo - cost.residuesFrom - 6);
    for (int r = 0; r < residues; ++r)
    {
        out.write(2, 16); // type
        out.write(0, 24); // begin
        out.write(0, 24); // end
        out.write(0, 24); // partition size, less one
        out.write(static_cast<std::uint64_t>(classifications - 1), 6);
        out.write(static_cast<std::uint64_t>(cost.books - 1), 8); // the book added last
        for (int c = 0; c < classifications; ++c)
            out.write(0, 4); // no cascade, no high bits
    }
    out.copy(grown, cost.residuesTo, grown.size() * 8 - cost.residuesTo);
    return out.bytes();
}

namespace
{
// The header packets of the file, and the index of the first page after the page the setup ends
// on (that page holds nothing else).
bool headersOf(const Bytes& file, std::vector<Bytes>& headers, size_t& firstAudioPage, std::uint32_t& serial)
{
    const auto pages = sndfixtures::oggPages(file);
    headers.assign(1, {});
    for (size_t p = 0; p < pages.size(); ++p)
    {
        const auto* page = file.data() + pages[p].start;
        if (p == 0)
            serial = static_cast<std::uint32_t>(page[14] | (page[15] << 8) | (page[16] << 16) | (page[17] << 24));
        const size_t segments = page[26];
        size_t at = 27 + segments;
        for (size_t s = 0; s < segments; ++s)
        {
            const size_t lacing = page[27 + s];
            auto& packet = headers.back();
            packet.insert(packet.end(), page + at, page + at + lacing);
            at += lacing;
            if (lacing < 255)
            {
                if (headers.size() == 3)
                {
                    firstAudioPage = p + 1;
                    return s + 1 == segments;
                }
                headers.emplace_back();
            }
        }
    }
    return false;
}
} // namespace

Bytes setupOf(const Bytes& file)
{
    std::vector<Bytes> headers;
    size_t firstAudioPage = 0;
    std::uint32_t serial = 0;
    return headersOf(file, headers, firstAudioPage, serial) ? headers[2] : Bytes{};
}

Bytes withSetup(const Bytes& file, const Bytes& setup)
{
    std::vector<Bytes> headers;
    size_t firstAudioPage = 0;
    std::uint32_t serial = 0;
    if (!headersOf(file, headers, firstAudioPage, serial))
        return {};
    headers[2] = setup;
    ogg_stream_state stream{};
    ogg_stream_init(&stream, static_cast<int>(serial));
    Bytes out;
    const auto flush = [&] {
        ogg_page page{};
        while (ogg_stream_flush(&stream, &page) != 0)
        {
            out.insert(out.end(), page.header, page.header + page.header_len);
            out.insert(out.end(), page.body, page.body + page.body_len);
        }
    };
    for (size_t i = 0; i < headers.size(); ++i)
    {
        ogg_packet packet{};
        packet.packet = headers[i].data();
        packet.bytes = static_cast<long>(headers[i].size());
        packet.b_o_s = i == 0 ? 1 : 0;
        packet.packetno = static_cast<ogg_int64_t>(i);
        ogg_stream_packetin(&stream, &packet);
        if (i != 1)
            flush(); // the identification alone; comment and setup together
    }
    std::uint32_t sequence = static_cast<std::uint32_t>(stream.pageno);
    ogg_stream_clear(&stream);
    const auto pages = sndfixtures::oggPages(file);
    for (size_t p = firstAudioPage; p < pages.size(); ++p)
    {
        const size_t start = out.size();
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(pages[p].start),
                   file.begin() + static_cast<std::ptrdiff_t>(pages[p].start + pages[p].size));
        for (int i = 0; i < 4; ++i)
            out[start + 18 + static_cast<size_t>(i)] = static_cast<unsigned char>((sequence >> (8 * i)) & 0xff);
        ++sequence;
        sndfixtures::refreshOggChecksum(out, {start, pages[p].size});
    }
    return out;
}
} // namespace vorbisfixtures
