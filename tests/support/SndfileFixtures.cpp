#include "support/SndfileFixtures.h"

#include <algorithm>
#include <cstring>

namespace sndfixtures
{
bool write(const juce::File& file, int format, int rate, const Channels& channels, double quality)
{
    if (channels.empty())
        return false;
    file.deleteFile();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = static_cast<int>(channels.size());
    info.format = format;
    SNDFILE* out = sf_open(file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (out == nullptr)
        return false;
    const int subtype = format & SF_FORMAT_SUBMASK;
    const bool lossy = subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS || subtype == SF_FORMAT_MPEG_LAYER_III;
    if (lossy)
    {
        // libsndfile's scale runs the other way: 0 is the best quality.
        double level = 1.0 - quality;
        sf_command(out, SFC_SET_COMPRESSION_LEVEL, &level, sizeof(level));
    }
    const size_t frames = channels.front().size();
    std::vector<float> interleaved(frames * channels.size());
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels.size(); ++c)
            interleaved[i * channels.size() + c] = channels[c][i];
    const auto written = sf_writef_float(out, interleaved.data(), static_cast<sf_count_t>(frames));
    return sf_close(out) == 0 && written == static_cast<sf_count_t>(frames);
}

Bytes bytesOf(const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return {};
    const auto* begin = static_cast<const unsigned char*>(data.getData());
    return Bytes(begin, begin + data.getSize());
}

bool writeBytes(const juce::File& file, const Bytes& bytes)
{
    return file.replaceWithData(bytes.data(), bytes.size());
}

std::vector<OggPage> oggPages(const Bytes& file)
{
    std::vector<OggPage> pages;
    for (size_t at = 0; at + 27 <= file.size() && std::memcmp(file.data() + at, "OggS", 4) == 0;)
    {
        const size_t segments = file[at + 26];
        size_t size = 27 + segments;
        for (size_t i = 0; i < segments && at + 27 + i < file.size(); ++i)
            size += file[at + 27 + i];
        pages.push_back({at, size});
        at += size;
    }
    return pages;
}

void refreshOggChecksum(Bytes& file, const OggPage& page)
{
    // CRC-32 with polynomial 0x04c11db7, no reflection, zero start, over the page with its CRC
    // field zeroed.
    std::memset(file.data() + page.start + 22, 0, 4);
    std::uint32_t crc = 0;
    for (size_t i = 0; i < page.size && page.start + i < file.size(); ++i)
    {
        crc ^= static_cast<std::uint32_t>(file[page.start + i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i)
        file[page.start + 22 + static_cast<size_t>(i)] = static_cast<unsigned char>((crc >> (8 * i)) & 0xff);
}

void setOggSerial(Bytes& file, std::uint32_t serial)
{
    for (const auto& page : oggPages(file))
    {
        for (int i = 0; i < 4; ++i)
            file[page.start + 14 + static_cast<size_t>(i)] = static_cast<unsigned char>((serial >> (8 * i)) & 0xff);
        refreshOggChecksum(file, page);
    }
}

size_t find(const Bytes& file, const std::string& pattern)
{
    return static_cast<size_t>(std::search(file.begin(), file.end(), pattern.begin(), pattern.end()) - file.begin());
}
} // namespace sndfixtures
