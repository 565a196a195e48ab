#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

// Mutations inside the checksummed structures of audio files, for the audio_file fuzz target.
//
// A byte mutation anywhere in an Ogg page breaks the page's CRC-32, and libogg drops the page
// before any decoder sees it; one in a FLAC frame breaks its CRC-8 (header) or CRC-16 (whole
// frame), and libFLAC drops the frame or decodes it as silence. So nearly every plain mutant of
// an Ogg or FLAC file tests the checksum and nothing behind it. These mutations take the file
// apart (Ogg pages and the packets on them; FLAC metadata blocks and frames), change what a
// writer could have written (a packet's bytes, a header field, a stream's identification
// header, the order or number of pages and frames) and put it together with every checksum
// recomputed. Bytes that are no page or frame are kept as they stand.
//
// Nothing here depends on libFuzzer: its byte mutation comes in as a function, its randomness as
// a generator, so the same code runs in the tests.
namespace audiomutator
{
using Bytes = std::vector<std::uint8_t>;
using Random = std::minstd_rand;
// libFuzzer's byte mutation (LLVMFuzzerMutate's contract): mutates the `size` bytes at `data`
// in place into at most `maxSize` bytes (the buffer holds that many) and returns the new size.
using ByteMutator = std::function<std::size_t(std::uint8_t* data, std::size_t size, std::size_t maxSize)>;

// The Ogg page checksum: CRC-32, polynomial 0x04c11db7, no reflection, zero start, over the page
// with its checksum field zeroed.
std::uint32_t oggCrc(const std::uint8_t* data, std::size_t size);
// The FLAC frame header checksum: CRC-8, polynomial 0x07, zero start.
std::uint8_t flacCrc8(const std::uint8_t* data, std::size_t size);
// The FLAC frame checksum: CRC-16, polynomial 0x8005, zero start.
std::uint16_t flacCrc16(const std::uint8_t* data, std::size_t size);

enum class Container
{
    other,
    ogg,  // "OggS" at the start
    flac, // "fLaC" at the start or after ID3v2 tags
    mpeg, // an MPEG audio frame header at the start or after ID3v2 tags
};
Container containerOf(const Bytes& file);

// One mutation inside the pages or frames of an Ogg, FLAC or MPEG file, its checksums recomputed
// (a Vorbis setup header may get generated codebooks; an MPEG file keeps its frames' sync and
// gains junk and tags between them). False, with the file unchanged, for other files and when the
// result would not fit maxSize.
bool mutateInside(Bytes& file, std::size_t maxSize, Random& random, const ByteMutator& mutateBytes);

// A file made of two: pages or frames of the second spliced into the first (an Ogg file also
// gains the second's stream, chained or interleaved), or the two joined end to end (as MP3s are
// joined with cat). At most maxSize bytes; empty when nothing fits.
Bytes crossOver(const Bytes& first, const Bytes& second, std::size_t maxSize, Random& random);
} // namespace audiomutator
