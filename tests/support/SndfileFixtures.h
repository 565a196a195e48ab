#pragma once

#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

// Audio files of every format the product reads, written by libsndfile from samples the tests
// generate (one vector per channel), and the byte surgery the hostile-input tests do on them.
namespace sndfixtures
{
using Channels = std::vector<std::vector<float>>;
using Bytes = std::vector<unsigned char>;

// Writes `channels` at `rate` as `format` (SF_FORMAT_* container | encoding). For the lossy
// encodings `quality` (0 worst to 1 best) sets the encoder's quality. False when libsndfile
// refuses the combination or the write.
bool write(const juce::File& file, int format, int rate, const Channels& channels, double quality = 0.8);

// The file's bytes, and a file made of bytes.
Bytes bytesOf(const juce::File& file);
bool writeBytes(const juce::File& file, const Bytes& bytes);

// ---- Ogg pages ----
struct OggPage
{
    size_t start = 0;
    size_t size = 0;
};
// Every page of an Ogg file, in order.
std::vector<OggPage> oggPages(const Bytes& file);
// Recomputes a page's CRC after its bytes changed.
void refreshOggChecksum(Bytes& file, const OggPage& page);
// Gives every page of the file the serial number `serial` (checksums refreshed).
void setOggSerial(Bytes& file, std::uint32_t serial);
// The offset of the first byte sequence equal to `pattern`, or file.size().
size_t find(const Bytes& file, const std::string& pattern);
} // namespace sndfixtures
