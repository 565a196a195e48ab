#pragma once

#include <cstdint>
#include <vector>

// Vorbis setup headers with codebooks of any size, for the tests of the codebook bounds
// (PluginVorbisSetup.h) and the audio_file fuzz target: codebooks written bit by bit in the Vorbis I
// codebook layout, added after the codebooks of a real setup, and the
// setup put back into its Ogg file with the pages made anew. Nothing here needs gtest.
namespace vorbisfixtures
{
using Bytes = std::vector<unsigned char>;

struct Codebook
{
    std::uint32_t dimensions = 1;
    std::uint32_t entries = 2; // 24 bits
    // Code lengths: ordered (runs of one length, as encoders write large books) or one length per
    // entry (sparse: some entries unused). Either way a whole Huffman tree: with k entries one bit
    // shorter than the rest, as many as make it whole.
    bool ordered = true;
    bool sparse = false;
    // 0: no values; 1: a lattice of `latticeValues` values per dimension; 2: one value per entry
    // and dimension. Values take valueBits bits each.
    int lookup = 0;
    std::uint32_t latticeValues = 2;
    int valueBits = 4;
};

// An ordered book (a few bytes whatever its size) of `lookup` type 0 (no values) or 1 (a lattice).
Codebook orderedCodebook(std::uint32_t entries, std::uint32_t dimensions = 1, int lookup = 0);

// Bits written from the least significant bit of each byte on, as Vorbis packs them.
class BitWriter
{
public:
    void write(std::uint64_t value, int bits);
    // Bits copied from `source` (bit `from` on, `count` of them).
    void copy(const Bytes& source, std::uint64_t from, std::uint64_t count);
    std::uint64_t size() const noexcept { return bits; }
    const Bytes& bytes() const noexcept { return out; }

private:
    Bytes out;
    std::uint64_t bits = 0;
};

// Appends one codebook. Its size in bits: about 70 for an ordered book of any size, 6 per entry for
// an unordered one, plus its values.
void writeCodebook(BitWriter& out, const Codebook& book);

// The setup packet with `books` after its own codebooks (their count raised; the floors, residues,
// mappings and modes after them unchanged, so they name the same books). Empty when the setup's
// codebooks do not parse or more than 256 books would result.
Bytes withCodebooks(const Bytes& setup, const std::vector<Codebook>& books);
// The setup packet with its codebooks from `first` on (at most all of them) replaced by `books`
// (what follows the codebooks kept). Empty as above.
Bytes withCodebooksReplaced(const Bytes& setup, int first, const std::vector<Codebook>& books);

// The setup packet with `book` after its own codebooks and `residues` more residues after its own
// (at most 64 in all), each of type 2, with `classifications` classifications, no cascade books,
// and the new book as its classification book: libvorbis builds each one's partition map, which
// no mapping uses. Empty when the setup's codebooks or residues do not parse.
Bytes withResidueMaps(const Bytes& setup, const Codebook& book, int residues, int classifications);

// The third packet of an Ogg Vorbis file (its setup header), or empty.
Bytes setupOf(const Bytes& file);
// The Ogg Vorbis file with its setup header replaced: the header pages made anew (identification
// alone on the first page, comment and setup flushed after it), the audio pages after them
// renumbered, every page checksum recomputed. Empty when the file has no setup header.
Bytes withSetup(const Bytes& file, const Bytes& setup);
} // namespace vorbisfixtures
