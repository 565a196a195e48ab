#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// What a Vorbis setup header's codebooks will cost libvorbis, read before libvorbis sees them.
//
// libvorbis reads each codebook's entry count (up to 2^24 - 1) and dimensions (up to 65,535) as the
// header states them and builds the book's tables from them: vorbis_synthesis_headerin takes a
// byte per entry and eight per lookup value, and vorbis_synthesis_init then builds the decode
// tables with 12 bytes per used entry on the stack (alloca) and about 14 on the heap, and a table of
// entries x dimensions floats for a book with lookup values. The header is cheap where the tables
// are dear: an ordered codebook states its code lengths as a few runs, so a book of 2^23 entries
// takes about 70 bytes of a setup header and 100 MB of stack at open (the process dies), and 60
// lattice books of 2^19 entries x 31 dimensions in an 8 kB file take 4 GB and half a minute.
//
// So the opener reads the codebooks first (the Vorbis I codebook layout: sync 0x564342,
// 16 bits of dimensions, 24 of entries, ordered or (sparse) unordered code lengths, lookup type 0,
// 1 or 2 with its values) and refuses a setup whose tables pass bounds that no encoder comes near.
// libvorbis's encoder (oggenc, and ffmpeg through it) and ffmpeg's own write at most 6,561 entries
// a book (3^8, the largest residue book), at most 8 dimensions, and over all the books of a setup
// and their residues' partition maps at most 19,433 entries and 87,976 entries x dimensions
// (48 kHz 5.1 at quality 10; every quality from -1 to 10 was measured at 8 to 192 kHz, 1 to 8
// channels). The bounds leave ten to fifty times that:
// - 65,536 entries a book: libvorbis's stack stays under 800 kB while it builds one;
// - 2^20 entries over all books and maps: about 15 MB of decode tables, or a million small
//   allocations of map rows;
// - 2^22 entries x dimensions over all books and maps (every book, with lookup values or not):
//   16 MB of value tables, and as many steps to build them.
// The residues after the floors are read too: libvorbis builds a partition map for every residue,
// classifications^dimensions rows of its classification book (at most the book's entries), each
// row a separate allocation of `dimensions` numbers, and up to 64 residues may name the same
// book: 64 maps of one in-bounds book of 65,536 entries x 16 dimensions took 400 MB from a 10 kB
// file. Each map is counted in the totals as if it were a book of its own (rows as entries, rows x
// dimensions as entries x dimensions), so the bounds above hold for books and maps together;
// encoders' maps have at most a few hundred rows. What else follows the codebooks (floors,
// mappings, modes) costs little beside the books it names. A setup whose codebooks do not parse
// (cut short, a wrong sync, a code length beyond 32) is left to libvorbis, which rejects it, and so
// is one whose floors or residues do not parse; one with a lattice book (lookup type 1) of no
// dimensions is refused as damaged here, since libvorbis's search for the lattice's values never
// ends for it.
struct PluginVorbisSetupCost
{
    static constexpr juce::int64 mostBookEntries = juce::int64{1} << 16;
    static constexpr juce::int64 mostEntries = juce::int64{1} << 20;
    static constexpr juce::int64 mostValues = juce::int64{1} << 22;

    int books = 0;                  // codebooks read, up to the first that passed a bound or did not parse
    juce::int64 largestBook = 0;    // entries of the largest of them
    juce::int64 entries = 0;        // over all of them and the residues' partition maps (rows)
    juce::int64 values = 0;         // entries x dimensions over all of them and the maps
    juce::int64 residueRows = 0;    // rows of the partition maps read
    bool parsed = false;            // every codebook the header declares was read whole
    std::uint64_t codebookBits = 0; // bits from the packet's first to the end of the last book read whole
    // Where the residues start (their count) and end, in bits from the packet's first; 0 where the
    // floors before them or the residues did not parse, or a bound was passed.
    std::uint64_t residuesFrom = 0, residuesTo = 0;
    juce::String refusal; // one sentence when a bound is passed, else empty
};

// [any thread] The codebooks of the setup packet (`bytes` bytes from its packet type, 5, and
// "vorbis"), read until one passes a bound, does not parse, or the last one has been read; then
// the floors and residues, until a residue's map passes a bound or the last one has been read.
// Allocates nothing; reads each bit of the packet at most once.
PluginVorbisSetupCost measureVorbisSetup(const unsigned char* packet, std::size_t bytes);
