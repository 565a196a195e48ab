#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// WAV and AIFF files of a few bytes, written field by field, for the checks on what a header may
// claim: every field a reader trusts can be set to a value no writer would produce.
namespace hostile
{
using Bytes = std::vector<char>;

inline void putLittle(Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

inline void putBig(Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

inline void putTag(Bytes& out, const char* tag)
{
    // Byte by byte: GCC 12 takes a four-byte range insert here for an overflow it cannot have.
    for (int i = 0; i < 4; ++i)
        out.push_back(tag[i]);
}

struct Wav
{
    std::uint16_t format = 1;
    std::uint16_t channels = 2;
    std::uint32_t sampleRate = 48000;
    std::uint32_t byteRate = 0; // 0: rate x block align
    std::uint16_t bitsPerSample = 16;
    bool extensible = false;
    std::uint32_t channelMask = 0x3;
    std::uint32_t frames = 480;         // frames of data present (a ramp)
    std::int64_t claimedDataBytes = -1; // -1: the bytes present
    bool rf64 = false;                  // the data size comes from a ds64 chunk
    bool withData = true;
    std::optional<Bytes> samples; // set: the data chunk's bytes in place of the ramp
    // Chunks written between the format chunk and the data chunk: four-letter tag and body.
    std::vector<std::pair<std::string, std::string>> chunks = {};
};

inline Bytes wav(const Wav& spec)
{
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(spec.channels) * spec.bitsPerSample / 8;
    Bytes data;
    if (spec.samples)
        data = *spec.samples;
    else
        for (std::uint32_t i = 0; i < spec.frames * blockAlign; ++i)
            data.push_back(static_cast<char>(i * 7));
    const std::uint64_t claimed = spec.claimedDataBytes >= 0 ? static_cast<std::uint64_t>(spec.claimedDataBytes)
                                                             : data.size();

    Bytes body;
    putTag(body, "WAVE");
    if (spec.rf64)
    {
        putTag(body, "ds64");
        putLittle(body, 28, 4);
        putLittle(body, 0, 8); // RIFF size: set once the file is whole
        putLittle(body, claimed, 8);
        putLittle(body, 0, 8);
        putLittle(body, 0, 4);
    }
    putTag(body, "fmt ");
    putLittle(body, spec.extensible ? 40 : 16, 4);
    putLittle(body, spec.extensible ? 0xfffe : spec.format, 2);
    putLittle(body, spec.channels, 2);
    putLittle(body, spec.sampleRate, 4);
    putLittle(body, spec.byteRate != 0 ? spec.byteRate : spec.sampleRate * blockAlign, 4);
    putLittle(body, blockAlign, 2);
    putLittle(body, spec.bitsPerSample, 2);
    if (spec.extensible)
    {
        putLittle(body, 22, 2);
        putLittle(body, spec.bitsPerSample, 2);
        putLittle(body, spec.channelMask, 4);
        putLittle(body, spec.format, 4);
        const unsigned char tail[] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        body.insert(body.end(), tail, tail + sizeof(tail));
    }
    for (const auto& [tag, content] : spec.chunks)
    {
        putTag(body, tag.c_str());
        putLittle(body, content.size(), 4);
        body.insert(body.end(), content.begin(), content.end());
        if (content.size() % 2 != 0)
            body.push_back(0);
    }
    if (spec.withData)
    {
        putTag(body, "data");
        putLittle(body, spec.rf64 ? 0xffffffffu : static_cast<std::uint32_t>(claimed), 4);
        body.insert(body.end(), data.begin(), data.end());
    }

    Bytes out;
    putTag(out, spec.rf64 ? "RF64" : "RIFF");
    putLittle(out, spec.rf64 ? 0xffffffffu : static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (spec.rf64)
    {
        // The ds64 chunk's RIFF size, after "RF64", the size, "WAVE", "ds64" and its length.
        Bytes riffSize;
        putLittle(riffSize, out.size() - 8, 8);
        std::copy(riffSize.begin(), riffSize.end(), out.begin() + 20);
    }
    return out;
}

struct Aiff
{
    std::uint16_t channels = 2;
    std::uint32_t frames = 480; // as COMM declares them
    std::uint16_t bitsPerSample = 16;
    // The 80-bit rate's exponent and the top 32 bits of its mantissa: 48 kHz by default.
    std::uint16_t rateExponent = 0x400e;
    std::uint32_t rateMantissa = 0xbb800000u;
    bool withData = true;
    bool dataFirst = false;         // SSND before COMM
    std::uint32_t dataBytes = 1920; // sample bytes present in SSND
};

inline Bytes aiff(const Aiff& spec)
{
    Bytes common;
    putTag(common, "COMM");
    putBig(common, 18, 4);
    putBig(common, spec.channels, 2);
    putBig(common, spec.frames, 4);
    putBig(common, spec.bitsPerSample, 2);
    putBig(common, spec.rateExponent, 2);
    putBig(common, spec.rateMantissa, 4);
    putBig(common, 0, 4);

    Bytes sound;
    putTag(sound, "SSND");
    putBig(sound, 8 + spec.dataBytes, 4);
    putBig(sound, 0, 4); // offset
    putBig(sound, 0, 4); // block size
    for (std::uint32_t i = 0; i < spec.dataBytes; ++i)
        sound.push_back(static_cast<char>(i * 5));
    if (spec.dataBytes % 2 != 0)
        sound.push_back(0);

    Bytes body;
    putTag(body, "AIFF");
    if (spec.withData && spec.dataFirst)
        body.insert(body.end(), sound.begin(), sound.end());
    body.insert(body.end(), common.begin(), common.end());
    if (spec.withData && !spec.dataFirst)
        body.insert(body.end(), sound.begin(), sound.end());

    Bytes out;
    putTag(out, "FORM");
    putBig(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
} // namespace hostile
