#pragma once

#include "fuzz/audio_file/AudioFileMutator.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

// What the Ogg, FLAC and MPEG parts of the mutator share: byte order, chance, and the values a header
// field is most often wrong with.
namespace audiomutator::parts
{
// ---- Small helpers ----

inline std::size_t below(Random& random, std::size_t n)
{
    return n == 0 ? 0 : static_cast<std::size_t>(random()) % n;
}

inline bool chance(Random& random, int percent)
{
    return below(random, 100) < static_cast<std::size_t>(percent);
}

template <typename T, std::size_t n>
T pick(Random& random, const std::array<T, n>& values)
{
    return values[below(random, n)];
}

inline std::uint64_t readLittle(const std::uint8_t* at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

inline void writeLittle(std::uint8_t* at, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void appendLittle(Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline std::uint64_t readBig(const std::uint8_t* at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | at[i];
    return value;
}

inline void appendBig(Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline bool startsWith(const Bytes& bytes, std::size_t at, const char* tag)
{
    const std::size_t length = std::strlen(tag);
    return bytes.size() >= at && bytes.size() - at >= length && std::memcmp(bytes.data() + at, tag, length) == 0;
}

// A value a header field is likely to be wrong with: the edges of its width, small numbers, the
// value itself nudged, or anything.
inline std::uint64_t oddValue(Random& random, std::uint64_t current, int bits)
{
    const std::uint64_t mask = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    switch (below(random, 9))
    {
        case 0: return 0;
        case 1: return 1;
        case 2: return mask;
        case 3: return mask >> 1;
        case 4: return (current + 1) & mask;
        case 5: return (current - 1) & mask;
        case 6: return (current * 2) & mask;
        case 7: return current / 2;
        default: return ((static_cast<std::uint64_t>(random()) << 31) ^ random()) & mask;
    }
}

// Mutates `bytes` with libFuzzer's byte mutation into at most `most` bytes. An empty piece gains a
// byte instead (the byte mutation wants at least one).
inline void mutateBytesOf(Bytes& bytes, std::size_t most, Random& random, const ByteMutator& mutateBytes)
{
    if (bytes.empty() || most == 0)
    {
        if (most > 0)
            bytes.push_back(static_cast<std::uint8_t>(random()));
        return;
    }
    const std::size_t size = std::min(bytes.size(), most);
    bytes.resize(std::max(size, most));
    bytes.resize(std::min(mutateBytes(bytes.data(), size, most), most));
}

// What a piece may grow to: twice its size and a little, within what the whole file may still take.
inline std::size_t roomFor(std::size_t piece, std::size_t fileSize, std::size_t maxSize)
{
    const std::size_t spare = maxSize > fileSize ? maxSize - fileSize : 0;
    return std::min(piece + spare, 2 * piece + 64);
}

// ---- ID3v2 tags before a FLAC stream ----

inline std::size_t id3TagsAt(const Bytes& file, std::size_t at)
{
    std::size_t skipped = 0;
    for (int tag = 0; tag < 4; ++tag)
    {
        const std::size_t start = at + skipped;
        if (!startsWith(file, start, "ID3") || file.size() - start < 10
            || (file[start + 6] | file[start + 7] | file[start + 8] | file[start + 9]) >= 0x80)
            break;
        const auto byte = [&file, start](std::size_t i) { return static_cast<std::size_t>(file[start + i]); };
        const std::size_t size = (byte(6) << 21) | (byte(7) << 14) | (byte(8) << 7) | byte(9);
        skipped += 10 + size + ((file[start + 5] & 0x10) != 0 ? 10 : 0);
    }
    return std::min(skipped, file.size() - std::min(at, file.size()));
}

// The halves: one mutation inside an Ogg (or FLAC) file, and two files of the kind crossed.
bool mutateOgg(Bytes& file, std::size_t maxSize, Random& random, const ByteMutator& mutateBytes);
Bytes crossOgg(const Bytes& first, const Bytes& second, Random& random);
bool mutateFlac(Bytes& file, std::size_t maxSize, Random& random, const ByteMutator& mutateBytes);
Bytes crossFlac(const Bytes& first, const Bytes& second, Random& random);
// MPEG audio: a frame header where the file starts (after ID3v2 tags).
bool isMpeg(const Bytes& file);
bool mutateMpeg(Bytes& file, std::size_t maxSize, Random& random, const ByteMutator& mutateBytes);
Bytes crossMpeg(const Bytes& first, const Bytes& second, Random& random);
// What the MPEG mutations make, one at a time, for tests that know what each must read as: the
// frames the file holds, the file with `count` frames from `first` on naming the rate of
// `rateIndex` (0-3), the file with `between` put in front of frame `frame`, and the file with
// `count` false frames (frame `frame`'s header, random data of a fixed seed) put in front of it.
std::size_t mpegFrameCount(const Bytes& file);
Bytes withMpegRateRun(const Bytes& file, std::size_t first, std::size_t count, std::size_t rateIndex);
Bytes withBytesBeforeMpegFrame(const Bytes& file, std::size_t frame, const Bytes& between);
Bytes withFalseMpegFrames(const Bytes& file, std::size_t frame, std::size_t count, std::uint32_t seed);
// Where a layer III frame's main data for its first granule and for both end, as offsets into
// the frame (which may lie before its side information's end: the frame takes data from the
// frames before it); {0, 0} for other frames.
std::pair<long long, long long> mpegGranuleDataEnds(const Bytes& file, std::size_t frame);
// What the FLAC mutations make, for tests that know what each must read as: the frames a stream
// holds; the stream with `frames` (indices among them) damaged, their checksums left failing: a
// bit of each one's header (its CRC-8 fails) or a byte in the middle of its subframes (its CRC-16
// fails); and a stream of variable block size made of frames of several encodings of the same
// audio (`picks`: an encoding and a frame of it, in the order they play), each numbered by its
// first sample, after the first encoding's metadata with STREAMINFO's block and frame sizes and
// total made to fit. Empty when the file is no FLAC or a frame named is not there.
std::size_t flacFrameCount(const Bytes& file);
Bytes withDamagedFlacFrames(const Bytes& file, const std::vector<std::size_t>& frames, bool header);
Bytes flacOfFrames(const std::vector<Bytes>& encodings, const std::vector<std::pair<std::size_t, std::size_t>>& picks);
} // namespace audiomutator::parts
