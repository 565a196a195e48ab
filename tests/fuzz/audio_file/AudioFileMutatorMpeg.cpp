#include "fuzz/audio_file/AudioFileMutatorParts.h"

#include <utility>

namespace audiomutator::parts
{
namespace
{
// MPEG audio (ISO 11172-3, 13818-3 and the 2.5 extension): frames one after another, each a 4-byte
// header (11 sync bits, version, layer, protection, bitrate, rate, padding, private, channel mode,
// mode extension, copyright, original, emphasis), an optional CRC, side information (layer III) and
// the frame's data. Nothing is checksummed that libmpg123 checks, but a byte mutation seldom
// leaves the sync and the sizes that lead from one header to the next; these mutations change the
// header fields and side information with the sync kept, and put between the frames what files in
// the world carry there (junk, zeros, ID3v2 and ID3v1 tags, tags that declare more than the file
// holds) and what joined files bring (frames at another rate).

struct MpegHeader
{
    bool mpeg1 = true;
    int layer = 3;
    bool mono = false;
    bool crc = false;
    std::size_t bytes = 0; // the whole frame
};

constexpr int bitrates[2][3][16] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
                                     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
                                     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
                                    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
                                     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                                     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
constexpr int rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// The header at `at`, when it is one libmpg123 decodes (free format aside).
bool readMpegHeader(const Bytes& file, std::size_t at, MpegHeader& header)
{
    if (file.size() < at + 4 || file[at] != 0xff || (file[at + 1] & 0xe0) != 0xe0)
        return false;
    const int version = (file[at + 1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    const int layerBits = (file[at + 1] >> 1) & 3;
    const int bitrateIndex = file[at + 2] >> 4;
    const int rateIndex = (file[at + 2] >> 2) & 3;
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    header.mpeg1 = version == 3;
    header.layer = 4 - layerBits;
    header.crc = (file[at + 1] & 1) == 0;
    header.mono = (file[at + 3] >> 6) == 3;
    const int kbit = bitrates[header.mpeg1 ? 0 : 1][header.layer - 1][bitrateIndex];
    const int rate = rates[version == 3 ? 0 : version == 2 ? 1 : 2][rateIndex];
    const int padding = (file[at + 2] >> 1) & 1;
    if (header.layer == 1)
        header.bytes = static_cast<std::size_t>((12000 * kbit / rate + padding) * 4);
    else
        header.bytes = static_cast<std::size_t>((header.layer == 3 && !header.mpeg1 ? 72000 : 144000) * kbit / rate
                                                + padding);
    return header.bytes >= 4;
}

// The side information of a layer III frame: after the header and its CRC.
std::pair<std::size_t, std::size_t> sideInfo(const MpegHeader& header)
{
    const std::size_t from = header.crc ? 6 : 4;
    const std::size_t bytes = header.layer != 3 ? 0 : header.mpeg1 ? (header.mono ? 17 : 32) : (header.mono ? 9 : 17);
    return {from, bytes};
}

// A frame, or bytes that are none (tags in front, junk, a torn last frame).
struct MpegUnit
{
    bool frame = false;
    Bytes bytes;
};
using MpegFile = std::vector<MpegUnit>;

MpegFile parseMpeg(const Bytes& file)
{
    MpegFile units;
    std::size_t at = id3TagsAt(file, 0);
    if (at > 0)
        units.push_back({false, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at))});
    MpegUnit raw;
    while (at < file.size())
    {
        MpegHeader header;
        if (readMpegHeader(file, at, header) && file.size() - at >= header.bytes)
        {
            if (!raw.bytes.empty())
                units.push_back(std::exchange(raw, {}));
            const auto start = file.begin() + static_cast<std::ptrdiff_t>(at);
            units.push_back({true, Bytes(start, start + static_cast<std::ptrdiff_t>(header.bytes))});
            at += header.bytes;
        }
        else
            raw.bytes.push_back(file[at++]);
    }
    if (!raw.bytes.empty())
        units.push_back(std::move(raw));
    return units;
}

std::vector<std::size_t> mpegFrameIndices(const MpegFile& units)
{
    std::vector<std::size_t> frames;
    for (std::size_t i = 0; i < units.size(); ++i)
        if (units[i].frame)
            frames.push_back(i);
    return frames;
}

// Frames first to first + count (as far as there are) name the rate of `rateIndex`.
void setRate(MpegFile& units, const std::vector<std::size_t>& frames, std::size_t first, std::size_t count,
             std::size_t rateIndex)
{
    for (std::size_t i = first; i < std::min(frames.size(), first + count); ++i)
    {
        auto& b2 = units[frames[i]].bytes[2];
        b2 = static_cast<std::uint8_t>((b2 & 0xf3) | (rateIndex << 2));
    }
}

// One header field changed, the sync kept: the fields a damaged header is most often wrong in.
void changeHeaderField(Bytes& frame, Random& random)
{
    auto& b1 = frame[1];
    auto& b2 = frame[2];
    auto& b3 = frame[3];
    switch (below(random, 8))
    {
        case 0:
        case 1: b2 = static_cast<std::uint8_t>((b2 & 0xf3) | (below(random, 4) << 2)); break;             // rate
        case 2: b2 = static_cast<std::uint8_t>((b2 & 0x0f) | (oddValue(random, b2 >> 4, 4) << 4)); break; // bitrate
        case 3: b2 ^= 0x02; break;                                                                        // padding
        case 4: b1 = static_cast<std::uint8_t>((b1 & 0xe7) | (below(random, 4) << 3)); break;             // version
        case 5: b1 = static_cast<std::uint8_t>((b1 & 0xf9) | (below(random, 4) << 1)); break;             // layer
        case 6: b3 = static_cast<std::uint8_t>((b3 & 0x0f) | (below(random, 16) << 4)); break; // mode, extension
        default: b1 ^= 0x01; break;                                                            // CRC present
    }
}

// Bytes between frames as files carry them: zeros, noise, runs of 0xff and false sync words, of
// sizes around libmpg123's former 64 kB limit of junk.
Bytes junk(Random& random, std::size_t most)
{
    constexpr std::array<std::size_t, 8> sizes = {1, 3, 417, 4096, 65530, 65540, 70000, 200000};
    const std::size_t size = std::min(most, chance(random, 50) ? pick(random, sizes) : 1 + below(random, 3000));
    Bytes bytes(size, 0);
    switch (below(random, 4))
    {
        case 0: break;
        case 1:
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(random());
            break;
        case 2: std::fill(bytes.begin(), bytes.end(), std::uint8_t{0xff}); break;
        default:
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2 + below(random, 40))
            {
                bytes[i] = 0xff;
                bytes[i + 1] = static_cast<std::uint8_t>(0xe0 | random());
            }
    }
    return bytes;
}

// A stray byte or a few, zeros or not, as a damaged copy or download leaves them near a file's
// start.
Bytes strayBytes(Random& random)
{
    constexpr std::array<std::size_t, 6> sizes = {1, 1, 2, 3, 100, 1000};
    Bytes bytes(pick(random, sizes), 0);
    if (chance(random, 50))
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
    return bytes;
}

// `count` false frames: the header of `frame` (its sync, rate and size) with random data behind it,
// one after another as real frames follow one another.
Bytes falseFrames(const Bytes& frame, std::size_t count, Random& random)
{
    Bytes chain;
    for (std::size_t i = 0; i < count && frame.size() >= 4; ++i)
    {
        chain.insert(chain.end(), frame.begin(), frame.begin() + 4);
        for (std::size_t b = 4; b < frame.size(); ++b)
            chain.push_back(static_cast<std::uint8_t>(random()));
    }
    return chain;
}

// A tag between frames: an ID3v2 tag whose header declares what follows, more than the file holds
// or a size that is not synchsafe, with a footer flag or not; an ID3v1 tag; an APE tag.
Bytes tag(Random& random, std::size_t fileSize)
{
    Bytes bytes;
    switch (below(random, 4))
    {
        case 0:
        case 1:
        {
            const std::size_t present = below(random, 2000);
            constexpr std::array<std::uint64_t, 5> lies = {0, 1, 0x0fffffff, 200000000, 9};
            std::uint64_t declared = chance(random, 40)   ? present
                                     : chance(random, 50) ? present + fileSize + below(random, 1 << 20)
                                                          : pick(random, lies);
            bytes = {'I', 'D',
                     '3', static_cast<std::uint8_t>(2 + below(random, 3)),
                     0,   static_cast<std::uint8_t>(chance(random, 20) ? 0x10 : 0)};
            const bool synchsafe = !chance(random, 10);
            for (int shift : {21, 14, 7, 0})
                bytes.push_back(static_cast<std::uint8_t>((declared >> shift) & (synchsafe ? 0x7f : 0xff)));
            bytes.resize(bytes.size() + present, 0);
            break;
        }
        case 2:
            bytes = {'T', 'A', 'G'};
            bytes.resize(128, 'a');
            break;
        default:
            bytes = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
            appendLittle(bytes, 2000, 4);
            appendLittle(bytes, below(random, 1 << 20), 4);
            bytes.resize(32, 0);
            break;
    }
    return bytes;
}

bool mutateFrames(MpegFile& units, const std::vector<std::size_t>& frames, std::size_t fileSize, std::size_t maxSize,
                  Random& random, const ByteMutator& mutateBytes)
{
    // Now and then one of the first frames, where the opener looks for the stream.
    const std::size_t index =
        frames[below(random, chance(random, 25) ? std::min<std::size_t>(frames.size(), 3) : frames.size())];
    auto& frame = units[index].bytes;
    const std::size_t room = maxSize > fileSize ? maxSize - fileSize : 0;
    switch (below(random, 15))
    {
        case 0:
        case 1:
        case 2: changeHeaderField(frame, random); break;
        case 3:
        {
            // A run of frames at another rate: one damaged header, a few, the most that are read
            // as damage (8) and one more, or a part joined at that rate; at the start, at the end
            // or anywhere between.
            constexpr std::array<std::size_t, 8> runs = {1, 2, 3, 7, 8, 9, 9, 60};
            const std::size_t count = pick(random, runs);
            const std::size_t first = chance(random, 20)   ? 0
                                      : chance(random, 20) ? frames.size() - std::min(frames.size(), count)
                                                           : below(random, frames.size());
            setRate(units, frames, first, count, below(random, 4));
            break;
        }
        case 4:
        case 5:
        {
            // Side information: main_data_begin (the bit reservoir it borrows from), the part
            // lengths and the scale factor selection.
            MpegHeader header;
            if (!readMpegHeader(frame, 0, header))
                return false;
            const auto [from, bytes] = sideInfo(header);
            if (bytes == 0 || frame.size() < from + bytes)
                return false;
            if (chance(random, 50))
                frame[from] = static_cast<std::uint8_t>(oddValue(random, frame[from], 8));
            else
                frame[from + below(random, bytes)] ^= static_cast<std::uint8_t>(1u << below(random, 8));
            break;
        }
        case 6:
        case 7:
        {
            // The frame's data, its size kept or not (a size that no longer matches its header is
            // junk to the decoder up to the next header).
            Bytes body(frame.begin() + 4, frame.end());
            mutateBytesOf(body, chance(random, 70) ? body.size() : roomFor(body.size(), fileSize, maxSize), random,
                          mutateBytes);
            frame.resize(4);
            frame.insert(frame.end(), body.begin(), body.end());
            break;
        }
        case 8:
        case 9:
        {
            MpegUnit between;
            between.bytes = chance(random, 50) ? junk(random, room) : tag(random, fileSize);
            if (between.bytes.empty() || between.bytes.size() > room)
                return false;
            units.insert(units.begin() + static_cast<std::ptrdiff_t>(index), std::move(between));
            break;
        }
        case 12:
        {
            // A stray byte or a few before the frame (between the first two, or before the first),
            // or its padding bit flipped: a frame that no longer leads to the next.
            if (chance(random, 30))
            {
                frame[2] ^= 0x02;
                break;
            }
            MpegUnit between{false, strayBytes(random)};
            if (between.bytes.size() > room)
                return false;
            units.insert(units.begin() + static_cast<std::ptrdiff_t>(index), std::move(between));
            break;
        }
        case 13:
        {
            // False frames: the stream's own header with random data behind it, one or a chain,
            // before the frame or in its place.
            constexpr std::array<std::size_t, 7> counts = {1, 1, 2, 3, 9, 9, 30};
            MpegUnit chain{false, falseFrames(frame, pick(random, counts), random)};
            const bool inItsPlace = chance(random, 25);
            if (chain.bytes.size() > room + (inItsPlace ? frame.size() : 0))
                return false;
            if (inItsPlace)
                units[index] = std::move(chain);
            else
                units.insert(units.begin() + static_cast<std::ptrdiff_t>(index), std::move(chain));
            break;
        }
        case 14:
        {
            // The file cut inside the frame: in its header, its side information or its data.
            constexpr std::array<std::size_t, 4> keep = {2, 4, 20, 40};
            units[index].bytes.resize(
                std::min(frame.size() - 1, chance(random, 40) ? pick(random, keep) : below(random, frame.size())));
            units.erase(units.begin() + static_cast<std::ptrdiff_t>(index) + 1, units.end());
            break;
        }
        case 10:
        {
            // A Xing or Info frame's frame count (the length a decoder may believe); in a file
            // without one, a header field.
            for (std::size_t i = 4; i + 12 <= frame.size(); ++i)
                if (startsWith(frame, i, "Xing") || startsWith(frame, i, "Info"))
                {
                    const std::uint64_t count = readBig(&frame[i + 8], 4);
                    const std::uint64_t value = oddValue(random, count, 32);
                    for (int b = 0; b < 4; ++b)
                        frame[i + 8 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(value >> (24 - 8 * b));
                    return true;
                }
            changeHeaderField(frame, random);
            break;
        }
        default:
        {
            // Frames dropped, repeated or moved; the file cut after one.
            const auto at = static_cast<std::ptrdiff_t>(index);
            switch (below(random, 4))
            {
                case 0:
                    if (frames.size() < 2)
                        return false;
                    units.erase(units.begin() + at);
                    break;
                case 1:
                    if (frame.size() > room)
                        return false;
                    units.insert(units.begin() + at, units[index]);
                    break;
                case 2: std::swap(units[index], units[frames[below(random, frames.size())]]); break;
                default:
                    units[index].bytes.resize(below(random, frame.size()));
                    units.erase(units.begin() + at + 1, units.end());
            }
        }
    }
    return true;
}

Bytes writeMpeg(const MpegFile& units)
{
    Bytes out;
    for (const auto& unit : units)
        out.insert(out.end(), unit.bytes.begin(), unit.bytes.end());
    return out;
}
} // namespace

std::size_t mpegFrameCount(const Bytes& file)
{
    return mpegFrameIndices(parseMpeg(file)).size();
}

Bytes withMpegRateRun(const Bytes& file, std::size_t first, std::size_t count, std::size_t rateIndex)
{
    MpegFile units = parseMpeg(file);
    setRate(units, mpegFrameIndices(units), first, count, rateIndex);
    return writeMpeg(units);
}

Bytes withFalseMpegFrames(const Bytes& file, std::size_t frame, std::size_t count, std::uint32_t seed)
{
    MpegFile units = parseMpeg(file);
    const auto frames = mpegFrameIndices(units);
    if (frame >= frames.size())
        return file;
    Random random(seed);
    units.insert(units.begin() + static_cast<std::ptrdiff_t>(frames[frame]),
                 MpegUnit{false, falseFrames(units[frames[frame]].bytes, count, random)});
    return writeMpeg(units);
}

std::pair<long long, long long> mpegGranuleDataEnds(const Bytes& file, std::size_t frame)
{
    const MpegFile units = parseMpeg(file);
    const auto frames = mpegFrameIndices(units);
    MpegHeader header;
    if (frame >= frames.size() || !readMpegHeader(units[frames[frame]].bytes, 0, header) || header.layer != 3)
        return {0, 0};
    const Bytes& bytes = units[frames[frame]].bytes;
    const auto [from, sideBytes] = sideInfo(header);
    const auto bits = [&bytes, from = from](std::size_t at, int count) {
        std::size_t value = 0;
        for (std::size_t bit = at; bit < at + static_cast<std::size_t>(count); ++bit)
            value = (value << 1) | ((bytes[from + bit / 8] >> (7 - bit % 8)) & 1u);
        return value;
    };
    // main_data_begin, the private bits and (MPEG-1) the scale factor selection, then one field
    // of 59 (MPEG-2: 63) bits per granule and channel, part2_3_length first.
    const std::size_t channels = header.mono ? 1 : 2;
    const std::size_t granules = header.mpeg1 ? 2 : 1;
    const std::size_t first = header.mpeg1 ? 9 + (header.mono ? 5 : 3) + 4 * channels : 8 + channels;
    const std::size_t fieldBits = header.mpeg1 ? 59 : 63;
    const auto dataStart = static_cast<long long>(from + sideBytes)
                           - static_cast<long long>(bits(0, header.mpeg1 ? 9 : 8));
    long long ends[2] = {};
    std::size_t used = 0;
    for (std::size_t granule = 0; granule < granules; ++granule)
    {
        for (std::size_t channel = 0; channel < channels; ++channel)
            used += bits(first + (granule * channels + channel) * fieldBits, 12);
        ends[granule] = dataStart + static_cast<long long>((used + 7) / 8);
    }
    return {ends[0], granules == 2 ? ends[1] : ends[0]};
}

Bytes withBytesBeforeMpegFrame(const Bytes& file, std::size_t frame, const Bytes& between)
{
    MpegFile units = parseMpeg(file);
    const auto frames = mpegFrameIndices(units);
    if (frame < frames.size())
        units.insert(units.begin() + static_cast<std::ptrdiff_t>(frames[frame]), MpegUnit{false, between});
    return writeMpeg(units);
}

bool isMpeg(const Bytes& file)
{
    // A frame header after the ID3v2 tags, or within the first kilobytes a frame and the next
    // header where it ends (a file whose first frames damage tore apart).
    const std::size_t at = id3TagsAt(file, 0);
    MpegHeader header;
    if (readMpegHeader(file, at, header))
        return true;
    for (std::size_t i = at; i < std::min(file.size(), at + 4096); ++i)
    {
        MpegHeader next;
        if (readMpegHeader(file, i, header) && readMpegHeader(file, i + header.bytes, next))
            return true;
    }
    return false;
}

bool mutateMpeg(Bytes& file, std::size_t maxSize, Random& random, const ByteMutator& mutateBytes)
{
    MpegFile units = parseMpeg(file);
    const auto frames = mpegFrameIndices(units);
    if (frames.empty() || !mutateFrames(units, frames, file.size(), maxSize, random, mutateBytes))
        return false;
    Bytes out = writeMpeg(units);
    if (out.empty() || out.size() > maxSize)
        return false;
    file = std::move(out);
    return true;
}

// Two MPEG files joined as cat joins them, with junk or a tag between them now and then (the
// second may be at another rate: a part of its own).
Bytes crossMpeg(const Bytes& first, const Bytes& second, Random& random)
{
    Bytes out = first;
    if (chance(random, 50))
    {
        const Bytes between = chance(random, 50) ? junk(random, 1 << 18) : tag(random, first.size() + second.size());
        out.insert(out.end(), between.begin(), between.end());
    }
    out.insert(out.end(), second.begin(), second.end());
    return out;
}
} // namespace audiomutator::parts
