#include "fuzz/audio_file/AudioFileMutatorParts.h"

#include "support/VorbisSetupFixtures.h"

#include <cmath>
#include <iterator>
#include <utility>

namespace audiomutator::parts
{
namespace
{
// Ogg (RFC 3533): a page is a 27-byte header, a segment table of up to 255 lacing values and a
// body. A packet is cut into segments of 255 bytes and a last one shorter (possibly empty); a
// packet whose last segment on a page is 255 bytes long goes on on the next page.

constexpr std::size_t oggHeaderBytes = 27;
constexpr std::uint8_t oggContinued = 0x01;
constexpr std::uint8_t oggBeginning = 0x02;
constexpr std::uint8_t oggEnd = 0x04;

struct OggPiece
{
    Bytes bytes;
    bool ends = true; // the packet ends on this page
};

struct OggPage
{
    std::uint8_t version = 0;
    std::uint8_t flags = 0;
    std::uint64_t granule = 0;
    std::uint32_t serial = 0;
    std::uint32_t sequence = 0;
    std::vector<OggPiece> pieces;
};

// A page, or bytes that are none (before, between or after pages).
struct OggUnit
{
    bool isPage = false;
    OggPage page;
    Bytes raw;
};
using OggFile = std::vector<OggUnit>;

// The page at `at` when its segment table and body lie inside the file; its checksum may be
// anything.
bool readOggPage(const Bytes& file, std::size_t at, OggPage& page, std::size_t& bytes)
{
    if (!startsWith(file, at, "OggS") || file.size() - at < oggHeaderBytes)
        return false;
    const std::size_t segments = file[at + 26];
    if (file.size() - at < oggHeaderBytes + segments)
        return false;
    std::size_t body = 0;
    for (std::size_t i = 0; i < segments; ++i)
        body += file[at + oggHeaderBytes + i];
    bytes = oggHeaderBytes + segments + body;
    if (file.size() - at < bytes)
        return false;
    page = {};
    page.version = file[at + 4];
    page.flags = file[at + 5];
    page.granule = readLittle(&file[at + 6], 8);
    page.serial = static_cast<std::uint32_t>(readLittle(&file[at + 14], 4));
    page.sequence = static_cast<std::uint32_t>(readLittle(&file[at + 18], 4));
    auto offset = static_cast<std::ptrdiff_t>(at + oggHeaderBytes + segments);
    OggPiece piece;
    for (std::size_t i = 0; i < segments; ++i)
    {
        const int lacing = file[at + oggHeaderBytes + i];
        piece.bytes.insert(piece.bytes.end(), file.begin() + offset, file.begin() + offset + lacing);
        offset += lacing;
        if (lacing < 255)
        {
            page.pieces.push_back(std::move(piece));
            piece = {};
        }
    }
    if (!piece.bytes.empty())
    {
        piece.ends = false;
        page.pieces.push_back(std::move(piece));
    }
    return true;
}

OggFile parseOgg(const Bytes& file)
{
    OggFile units;
    OggUnit raw;
    for (std::size_t at = 0; at < file.size();)
    {
        OggUnit unit;
        unit.isPage = true;
        std::size_t bytes = 0;
        if (readOggPage(file, at, unit.page, bytes))
        {
            if (!raw.raw.empty())
                units.push_back(std::exchange(raw, {}));
            units.push_back(std::move(unit));
            at += bytes;
        }
        else
        {
            raw.raw.push_back(file[at++]);
        }
    }
    if (!raw.raw.empty())
        units.push_back(std::move(raw));
    return units;
}

// Appends the page with its lacing values and checksum made anew; false when its pieces need more
// than 255 segments.
bool writeOggPage(const OggPage& page, Bytes& out)
{
    Bytes lacing;
    for (std::size_t i = 0; i < page.pieces.size(); ++i)
    {
        const auto& piece = page.pieces[i];
        std::size_t left = piece.bytes.size();
        // Only the last piece can go on, and only when its size says so (whole 255-byte segments).
        const bool goesOn = !piece.ends && i + 1 == page.pieces.size() && left > 0 && left % 255 == 0;
        for (; left >= 255; left -= 255)
            lacing.push_back(255);
        if (!goesOn)
            lacing.push_back(static_cast<std::uint8_t>(left));
    }
    if (lacing.size() > 255)
        return false;
    const std::size_t start = out.size();
    out.insert(out.end(), {'O', 'g', 'g', 'S', page.version, page.flags});
    appendLittle(out, page.granule, 8);
    appendLittle(out, page.serial, 4);
    appendLittle(out, page.sequence, 4);
    appendLittle(out, 0, 4);
    out.push_back(static_cast<std::uint8_t>(lacing.size()));
    out.insert(out.end(), lacing.begin(), lacing.end());
    for (const auto& piece : page.pieces)
        out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
    writeLittle(out.data() + start + 22, oggCrc(out.data() + start, out.size() - start), 4);
    return true;
}

bool writeOgg(const OggFile& units, Bytes& out)
{
    out.clear();
    for (const auto& unit : units)
    {
        if (!unit.isPage)
            out.insert(out.end(), unit.raw.begin(), unit.raw.end());
        else if (!writeOggPage(unit.page, out))
            return false;
    }
    return true;
}

std::vector<std::size_t> oggPageIndices(const OggFile& units)
{
    std::vector<std::size_t> pages;
    for (std::size_t i = 0; i < units.size(); ++i)
        if (units[i].isPage)
            pages.push_back(i);
    return pages;
}

// A page, most often one of the first few: they hold the codec's headers, where a changed byte
// reaches the most code.
std::size_t pickOggPage(const std::vector<std::size_t>& pages, Random& random)
{
    return pages[chance(random, 40) ? below(random, std::min<std::size_t>(pages.size(), 3))
                                    : below(random, pages.size())];
}

// Gives every page of each stream the next sequence number, as a writer would: after pages were
// dropped, repeated or moved, libogg then sees no gap and hands every packet on.
void renumberOggPages(OggFile& units)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> next; // serial, next sequence number
    for (auto& unit : units)
    {
        if (!unit.isPage)
            continue;
        auto found = std::find_if(next.begin(), next.end(), [&](const auto& s) { return s.first == unit.page.serial; });
        if (found == next.end())
        {
            next.emplace_back(unit.page.serial, unit.page.sequence);
            found = std::prev(next.end());
        }
        unit.page.sequence = found->second++;
    }
}

bool mutateOggPacket(OggFile& units, const std::vector<std::size_t>& pages, std::size_t fileSize, std::size_t maxSize,
                     Random& random, const ByteMutator& mutateBytes)
{
    auto& page = units[pickOggPage(pages, random)].page;
    if (page.pieces.empty())
    {
        page.pieces.push_back({});
        mutateBytesOf(page.pieces.back().bytes, 64, random, mutateBytes);
        return true;
    }
    auto& piece = page.pieces[below(random, page.pieces.size())];
    mutateBytesOf(piece.bytes, std::min<std::size_t>(roomFor(piece.bytes.size(), fileSize, maxSize), 255 * 255), random,
                  mutateBytes);
    return true;
}

bool mutateOggPageHeader(OggFile& units, const std::vector<std::size_t>& pages, Random& random)
{
    auto& page = units[pickOggPage(pages, random)].page;
    const auto& other = units[pages[below(random, pages.size())]].page;
    switch (below(random, 8))
    {
        case 0:
        case 1:
            // The granule position: where a decoder ends a stream, trims its start, or seeks.
            page.granule = chance(random, 30) ? other.granule : oddValue(random, page.granule, 64);
            break;
        case 2:
        {
            // A serial number of its own makes a second stream, from here on or for this page.
            const std::uint32_t from = page.serial;
            const std::uint32_t serial = chance(random, 50) ? other.serial : static_cast<std::uint32_t>(random());
            const bool onwards = chance(random, 50);
            bool after = false;
            for (auto& unit : units)
            {
                after = after || &unit.page == &page;
                if (&unit.page == &page || (onwards && after && unit.isPage && unit.page.serial == from))
                    unit.page.serial = serial;
            }
            break;
        }
        case 3:
        case 4: page.flags ^= static_cast<std::uint8_t>(1u << below(random, 3)); break;
        case 5: page.flags = static_cast<std::uint8_t>(random()); break;
        case 6: page.sequence = static_cast<std::uint32_t>(oddValue(random, page.sequence, 32)); break;
        default: page.version = static_cast<std::uint8_t>(1 + below(random, 255)); break;
    }
    return true;
}

// The identification and comment headers of the Vorbis and Opus streams, field by field.
bool mutateOggCodecHeader(OggFile& units, const std::vector<std::size_t>& pages, Random& random)
{
    std::vector<Bytes*> headers;
    for (const std::size_t index : pages)
        for (auto& piece : units[index].page.pieces)
            if (startsWith(piece.bytes, 0, "\x01vorbis") || startsWith(piece.bytes, 0, "\x03vorbis")
                || startsWith(piece.bytes, 0, "OpusHead") || startsWith(piece.bytes, 0, "OpusTags"))
                headers.push_back(&piece.bytes);
    if (headers.empty())
        return false;
    Bytes& header = *headers[below(random, headers.size())];
    constexpr std::array<std::uint64_t, 10> channels = {0, 1, 2, 3, 6, 8, 9, 16, 64, 255};
    constexpr std::array<std::uint64_t, 10> rates = {0, 1, 7999, 8000, 22050, 44100, 48000, 96000, 384000, 0xffffffff};
    const auto setField = [&](std::size_t at, int bytes, std::uint64_t value) {
        if (header.size() >= at + static_cast<std::size_t>(bytes))
            writeLittle(header.data() + at, value, bytes);
    };
    const auto field = [&](std::size_t at, int bytes) {
        return header.size() >= at + static_cast<std::size_t>(bytes) ? readLittle(header.data() + at, bytes) : 0;
    };
    if (startsWith(header, 0, "\x01vorbis"))
    {
        // Version (4 bytes at 7), channels (11), rate (12), three bitrates (16, 20, 24), the two
        // block sizes as powers of two (28), the framing bit (29).
        switch (below(random, 5))
        {
            case 0: setField(11, 1, pick(random, channels)); break;
            case 1: setField(12, 4, pick(random, rates)); break;
            case 2: setField(28, 1, (below(random, 16) << 4) | below(random, 16)); break;
            case 3: setField(7, 4, oddValue(random, field(7, 4), 32)); break;
            default: setField(16 + 4 * below(random, 3), 4, oddValue(random, field(16, 4), 32)); break;
        }
    }
    else if (startsWith(header, 0, "OpusHead"))
    {
        // Version (8), channels (9), pre-skip (10), input rate (12), output gain (16), mapping
        // family (18), then for families other than 0: streams, coupled streams, the mapping.
        switch (below(random, 7))
        {
            case 0: setField(10, 2, oddValue(random, field(10, 2), 16)); break;
            case 1: setField(12, 4, pick(random, rates)); break;
            case 2: setField(16, 2, oddValue(random, field(16, 2), 16)); break;
            case 3: setField(8, 1, oddValue(random, field(8, 1), 8)); break;
            case 4:
            {
                // A channel count with a mapping that names every channel: family 1 up to 8, 255
                // beyond, each channel its own mono stream.
                const auto count = static_cast<std::size_t>(1 + below(random, 16));
                header.resize(std::max<std::size_t>(header.size(), 19));
                header[9] = static_cast<std::uint8_t>(count);
                header[18] = count <= 2 && chance(random, 50) ? 0 : (count <= 8 ? 1 : 255);
                header.resize(19);
                if (header[18] != 0)
                {
                    header.push_back(static_cast<std::uint8_t>(count));
                    header.push_back(0);
                    for (std::size_t c = 0; c < count; ++c)
                        header.push_back(static_cast<std::uint8_t>(c));
                }
                break;
            }
            case 5: setField(9, 1, pick(random, channels)); break;
            default: setField(18 + below(random, 3), 1, pick(random, std::array<std::uint64_t, 5>{0, 1, 2, 255, 3}));
        }
    }
    else
    {
        // A comment header: the vendor string's length, then the number of comments.
        const std::size_t vendorAt = startsWith(header, 0, "OpusTags") ? 8 : 7;
        if (chance(random, 50))
            setField(vendorAt, 4, oddValue(random, field(vendorAt, 4), 32));
        else
            setField(vendorAt + 4 + field(vendorAt, 4), 4, oddValue(random, 0, 32));
    }
    return true;
}

// A codebook of a size around what encoders write (most often: the file should still open and
// decode), around the reader's bounds (65,536 entries a book, 2^20 in all, 2^22 entries x
// dimensions in all), or beyond what libvorbis takes (dimensions and entries of more than 24 bits
// together).
vorbisfixtures::Codebook generatedCodebook(Random& random)
{
    constexpr std::array<std::uint32_t, 7> usual = {1, 2, 3, 81, 6561, 65535, 65536};
    constexpr std::array<std::uint32_t, 5> large = {65537, 1u << 19, (1u << 20) + 1, (1u << 23) - 1, 0xffffff};
    constexpr std::array<std::uint32_t, 5> fewDimensions = {0, 1, 2, 4, 8};
    constexpr std::array<std::uint32_t, 4> manyDimensions = {16, 31, 255, 65535};
    vorbisfixtures::Codebook book;
    // libvorbis takes books whose entries and dimensions fit 24 bits together: most generated
    // books do, so that its tables are built; a few are anything at all.
    switch (below(random, 4))
    {
        case 0:
        case 1:
            book.entries = pick(random, usual);
            book.dimensions = pick(random, fewDimensions);
            break;
        case 2:
            book.entries = pick(random, large);
            book.dimensions = chance(random, 70) ? 1 : 2;
            break;
        default:
            book.entries = static_cast<std::uint32_t>(1 + below(random, 1u << 24));
            book.dimensions = chance(random, 50) ? pick(random, manyDimensions)
                                                 : static_cast<std::uint32_t>(below(random, 65536));
    }
    // One length per entry costs 5 or 6 bits an entry: only for small books.
    book.ordered = book.entries > 8192 || chance(random, 50);
    book.sparse = !book.ordered && chance(random, 50);
    book.valueBits = static_cast<int>(1 + below(random, 16));
    // Lookup values: a lattice has the dimensions-th root of its entries of them, a table one per
    // entry and dimension; either only where they take a few kilobytes.
    const double bits = book.valueBits;
    const double latticeBits = book.dimensions == 0
                                   ? 0.0
                                   : std::pow(static_cast<double>(book.entries), 1.0 / book.dimensions) * bits;
    const double tableBits = static_cast<double>(book.entries) * book.dimensions * bits;
    book.lookup = chance(random, 50) ? 0 : chance(random, 70) ? 1 : 2;
    if (book.lookup == 2 && tableBits > 65536.0)
        book.lookup = 1;
    if (book.lookup == 1 && latticeBits > 65536.0)
        book.lookup = 0;
    return book;
}

// A Vorbis setup header with generated codebooks after its own, or in place of some of them, or
// with residues added whose partition maps are large: the codebook and residue walk before
// libvorbis (PluginVorbisSetup.h) and libvorbis's tables of every size. The setup must lie whole
// on one page.
bool mutateVorbisSetup(OggFile& units, const std::vector<std::size_t>& pages, std::size_t fileSize, std::size_t maxSize,
                       Random& random)
{
    OggPiece* setup = nullptr;
    for (const std::size_t index : pages)
        for (auto& piece : units[index].page.pieces)
            if (piece.ends && startsWith(piece.bytes, 0, "\x05vorbis"))
                setup = &piece;
    if (setup == nullptr)
        return false;
    if (chance(random, 25))
    {
        // Residues that each build a partition map of one large classification book: maps of up to
        // 65,536 rows x 16 numbers, one to 63 of them, around the bounds of entries and entries x
        // dimensions in all.
        constexpr std::array<std::uint32_t, 5> dimensions = {1, 2, 4, 8, 16};
        const auto d = pick(random, dimensions);
        const auto book = vorbisfixtures::orderedCodebook(65536u >> below(random, 8), d);
        std::uint32_t classifications = 2;
        while (chance(random, 30) && classifications < 64)
            ++classifications;
        const Bytes made = vorbisfixtures::withResidueMaps(setup->bytes, book, static_cast<int>(1 + below(random, 63)),
                                                           static_cast<int>(classifications));
        if (made.empty() || made.size() > setup->bytes.size() + (maxSize > fileSize ? maxSize - fileSize : 0))
            return false;
        setup->bytes = made;
        return true;
    }
    std::vector<vorbisfixtures::Codebook> books;
    if (chance(random, 30))
    {
        // Many of one kind: ordered books cost a few bytes each whatever their size.
        const auto book = generatedCodebook(random);
        books.assign(1 + below(random, book.ordered ? 80 : 4), book);
    }
    else
        for (std::size_t i = 0, n = 1 + below(random, 3); i < n; ++i)
            books.push_back(generatedCodebook(random));
    // Books put in place of the setup's own change what its floors and residues use: libvorbis
    // then mostly refuses the setup, so that is the rarer case.
    const Bytes made = chance(random, 80) ? vorbisfixtures::withCodebooks(setup->bytes, books)
                                          : vorbisfixtures::withCodebooksReplaced(
                                              setup->bytes, static_cast<int>(below(random, 40)), books);
    if (made.empty() || made.size() > setup->bytes.size() + (maxSize > fileSize ? maxSize - fileSize : 0))
        return false;
    setup->bytes = made;
    return true;
}

bool mutateOggLayout(OggFile& units, const std::vector<std::size_t>& pages, Random& random)
{
    const std::size_t index = pickOggPage(pages, random);
    const auto at = static_cast<std::ptrdiff_t>(index);
    switch (below(random, 7))
    {
        case 0:
        {
            OggUnit copy = units[index];
            units.insert(units.begin() + static_cast<std::ptrdiff_t>(below(random, units.size() + 1)), std::move(copy));
            break;
        }
        case 1:
            if (pages.size() < 2)
                return false;
            units.erase(units.begin() + at);
            break;
        case 2: std::swap(units[index], units[pages[below(random, pages.size())]]); break;
        case 3:
        {
            // Cut short, as a download stops: after a page or inside one.
            Bytes tail;
            if (chance(random, 50) && writeOggPage(units[index].page, tail))
            {
                tail.resize(below(random, tail.size()));
                units[index] = OggUnit{false, {}, tail};
            }
            units.erase(units.begin() + at + 1, units.end());
            break;
        }
        case 4:
        {
            // One page's packets on two pages.
            auto& page = units[index].page;
            if (page.pieces.size() < 2)
                return false;
            OggUnit second = units[index];
            const auto cut = static_cast<std::ptrdiff_t>(1 + below(random, page.pieces.size() - 1));
            page.pieces.erase(page.pieces.begin() + cut, page.pieces.end());
            second.page.pieces.erase(second.page.pieces.begin(), second.page.pieces.begin() + cut);
            second.page.flags &= static_cast<std::uint8_t>(~(oggContinued | oggBeginning));
            page.flags &= static_cast<std::uint8_t>(~oggEnd);
            page.granule = ~std::uint64_t{0};
            units.insert(units.begin() + at + 1, std::move(second));
            break;
        }
        case 5:
        {
            // Bytes that are no page: a capture pattern with another version, or anything.
            OggUnit junk;
            junk.raw = chance(random, 50) ? Bytes{'O', 'g', 'g', 'S', static_cast<std::uint8_t>(1 + below(random, 255))}
                                          : Bytes{};
            for (std::size_t i = 0, n = below(random, 300); i < n; ++i)
                junk.raw.push_back(static_cast<std::uint8_t>(random()));
            units.insert(units.begin() + at, std::move(junk));
            break;
        }
        default:
        {
            // The end-of-stream flag on another page.
            for (const std::size_t i : pages)
                units[i].page.flags &= static_cast<std::uint8_t>(~oggEnd);
            units[index].page.flags |= oggEnd;
            break;
        }
    }
    return true;
}
} // namespace

bool mutateOgg(Bytes& file, std::size_t maxSize, Random& random, const ByteMutator& mutateBytes)
{
    OggFile units = parseOgg(file);
    const auto pages = oggPageIndices(units);
    if (pages.empty())
        return false;
    bool changed = false;
    switch (below(random, 22))
    {
        case 20:
        case 21:
            // An Opus file has no setup: its codec headers change instead.
            changed = mutateVorbisSetup(units, pages, file.size(), maxSize, random)
                      || mutateOggCodecHeader(units, pages, random);
            break;
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7: changed = mutateOggPacket(units, pages, file.size(), maxSize, random, mutateBytes); break;
        case 8:
        case 9:
        case 10: changed = mutateOggPageHeader(units, pages, random); break;
        case 11:
        case 12:
        case 13:
        case 14: changed = mutateOggCodecHeader(units, pages, random); break;
        default: changed = mutateOggLayout(units, pages, random); break;
    }
    if (!changed)
        return false;
    if (chance(random, 50))
        renumberOggPages(units);
    Bytes out;
    if (!writeOgg(units, out) || out.size() > maxSize || out.empty())
        return false;
    file = std::move(out);
    return true;
}

// Pages of `second` in `first`: after it (a chained file, sometimes with the same serial number),
// among its pages (streams side by side), or in place of its tail.
Bytes crossOgg(const Bytes& first, const Bytes& second, Random& random)
{
    OggFile a = parseOgg(first);
    OggFile b = parseOgg(second);
    const auto pagesA = oggPageIndices(a);
    const auto pagesB = oggPageIndices(b);
    if (pagesA.empty() || pagesB.empty())
        return {};
    switch (below(random, 3))
    {
        case 0:
            if (chance(random, 30))
                for (auto& unit : b)
                    unit.page.serial = a[pagesA.front()].page.serial;
            a.insert(a.end(), b.begin(), b.end());
            break;
        case 1:
        {
            std::size_t at = 1;
            for (auto& unit : b)
            {
                at = std::min(a.size(), at + below(random, 3));
                a.insert(a.begin() + static_cast<std::ptrdiff_t>(at), std::move(unit));
                ++at;
            }
            break;
        }
        default:
        {
            const std::size_t cut = pagesA[below(random, pagesA.size())];
            const std::size_t from = pagesB[below(random, pagesB.size())];
            a.erase(a.begin() + static_cast<std::ptrdiff_t>(cut), a.end());
            a.insert(a.end(), b.begin() + static_cast<std::ptrdiff_t>(from), b.end());
            if (chance(random, 50))
                renumberOggPages(a);
            break;
        }
    }
    Bytes out;
    return writeOgg(a, out) ? out : Bytes{};
}
} // namespace audiomutator::parts
