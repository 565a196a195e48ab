#pragma once

#include <juce_graphics/juce_graphics.h>

#include <zlib.h>

// jpeglib.h needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <random>
#include <vector>

// Pictures and encoded image files for the image tests and the image fuzz target, made in code.
namespace imageFixtures
{
using Bytes = std::vector<unsigned char>;

inline Bytes bytesOf(const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const unsigned char*>(block.getData());
    return Bytes(data, data + block.getSize());
}

// A picture of noise (fixed seed) with an alpha channel, so its compressed data is not tiny.
inline juce::Image noisePicture(int width, int height, std::uint32_t seed = 47)
{
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(x, y, juce::Colour(static_cast<juce::uint32>(rng()) | 0x80000000u));
    return image;
}

// The image encoded by JUCE's writer of the format; empty when the writer fails.
inline Bytes encoded(juce::ImageFileFormat&& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    if (!format.writeImageToStream(image, out))
        return {};
    return bytesOf(out.getMemoryBlock());
}

enum class JpegInk
{
    cmyk,      // plain CMYK, no inversion
    adobeCmyk, // CMYK stored inverted, as image editors write it (the Adobe marker tells)
    adobeYcck  // YCCK (inverted CMYK with the colour channels as YCbCr), as image editors write it
};

// A width x height JPEG of one colour in four inks, written by libjpeg: the cyan, magenta, yellow
// and black amounts (0 none, 255 full).
inline Bytes cmykJpeg(int width, int height, JpegInk ink, const unsigned char (&cmyk)[4])
{
    jpeg_compress_struct encoder{};
    jpeg_error_mgr errors{};
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = static_cast<JDIMENSION>(width);
    encoder.image_height = static_cast<JDIMENSION>(height);
    encoder.input_components = 4;
    encoder.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&encoder);
    jpeg_set_colorspace(&encoder, ink == JpegInk::adobeYcck ? JCS_YCCK : JCS_CMYK);
    // libjpeg writes the Adobe marker for every four-ink file; only the plain kind goes without.
    encoder.write_Adobe_marker = ink != JpegInk::cmyk ? TRUE : FALSE;
    jpeg_set_quality(&encoder, 95, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    const bool inverted = ink != JpegInk::cmyk;
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 4);
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = inverted ? static_cast<unsigned char>(255 - cmyk[i % 4]) : cmyk[i % 4];
    while (encoder.next_scanline < encoder.image_height)
    {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    Bytes file(buffer, buffer + size);
    jpeg_destroy_compress(&encoder);
    std::free(buffer);
    return file;
}
inline void putBigEndian32(unsigned char* p, std::uint32_t value)
{
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

inline std::uint32_t bigEndian32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Rewrites the first chunk of the type through `edit` (its data, which may change length) and
// gives it a correct length and CRC again, so only the content is damaged.
inline Bytes withPngChunk(Bytes png, const char* type, const std::function<void(Bytes&)>& edit)
{
    std::size_t offset = 8;
    while (offset + 12 <= png.size())
    {
        const auto length = bigEndian32(png.data() + offset);
        if (std::memcmp(png.data() + offset + 4, type, 4) == 0)
        {
            Bytes data(png.begin() + static_cast<std::ptrdiff_t>(offset + 8),
                       png.begin() + static_cast<std::ptrdiff_t>(offset + 8 + length));
            edit(data);
            Bytes chunk(12 + data.size());
            putBigEndian32(chunk.data(), static_cast<std::uint32_t>(data.size()));
            std::memcpy(chunk.data() + 4, type, 4);
            std::copy(data.begin(), data.end(), chunk.begin() + 8);
            putBigEndian32(chunk.data() + 8 + data.size(),
                           static_cast<std::uint32_t>(crc32(0L, chunk.data() + 4, static_cast<uInt>(data.size() + 4))));
            png.erase(png.begin() + static_cast<std::ptrdiff_t>(offset),
                      png.begin() + static_cast<std::ptrdiff_t>(offset + 12 + length));
            png.insert(png.begin() + static_cast<std::ptrdiff_t>(offset), chunk.begin(), chunk.end());
            return png;
        }
        offset += 12 + length;
    }
    return png; // no such chunk: unchanged
}

inline Bytes withPngSize(const Bytes& png, std::uint32_t width, std::uint32_t height)
{
    return withPngChunk(png, "IHDR", [=](Bytes& header) {
        putBigEndian32(header.data(), width);
        putBigEndian32(header.data() + 4, height);
    });
}

// A baseline JPEG of the picture whose frame header (SOF0) then declares width x height.
inline Bytes jpegDeclaring(int width, int height)
{
    auto jpeg = encoded(juce::JPEGImageFormat(), noisePicture(8, 8));
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0)
        {
            jpeg[i + 5] = static_cast<unsigned char>(height >> 8);
            jpeg[i + 6] = static_cast<unsigned char>(height);
            jpeg[i + 7] = static_cast<unsigned char>(width >> 8);
            jpeg[i + 8] = static_cast<unsigned char>(width);
            return jpeg;
        }
    return jpeg; // no SOF0 marker: unchanged
}

// The smallest GIF: one transparent pixel, then its image descriptor set to width x height.
inline Bytes gifDeclaring(int width, int height)
{
    Bytes gif{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0,   0, '!', 0xf9, 4,
              1,   0,   0,   0,   0,   ',', 0, 0, 0, 0, 1,    0, 1, 0,    0,    2,    2, 'D', 1, 0,   ';'};
    constexpr std::size_t descriptorSize = 32;
    gif[descriptorSize] = static_cast<unsigned char>(width);
    gif[descriptorSize + 1] = static_cast<unsigned char>(width >> 8);
    gif[descriptorSize + 2] = static_cast<unsigned char>(height);
    gif[descriptorSize + 3] = static_cast<unsigned char>(height >> 8);
    return gif;
}

struct DamagedImage
{
    const char* what;
    Bytes bytes;
};

// Images every reader must refuse: damaged PNGs that the system libpng rejects (a decoder whose
// error handler returns crashes on them), and pictures far larger than any slot.
inline std::vector<DamagedImage> damagedImages()
{
    const auto png = encoded(juce::PNGImageFormat(), noisePicture(64, 64));
    auto badCrc = png;
    badCrc[8 + 8 + 13 + 3] ^= 0x01; // last byte of IHDR's CRC
    auto cut = png;
    cut.resize(png.size() / 2);

    return {
        {"PNG with a wrong chunk CRC", badCrc},
        {"PNG cut in the middle of IDAT", cut},
        {"PNG whose IDAT is truncated (CRC correct)",
         withPngChunk(png, "IDAT", [](Bytes& d) { d.resize(d.size() / 3); })},
        {"PNG whose compressed data is damaged (CRC correct)",
         withPngChunk(png, "IDAT", [](Bytes& d) { std::fill(d.begin() + 2, d.end(), 0xff); })},
        {"PNG declaring 0 x 0", withPngSize(png, 0, 0)},
        {"PNG declaring 2^31-1 x 1", withPngSize(png, 0x7fffffff, 1)},
        {"PNG declaring 20000 x 20000", withPngSize(png, 20000, 20000)},
        {"PNG with an unknown bit depth", withPngChunk(png, "IHDR", [](Bytes& h) { h[8] = 3; })},
        {"PNG without image data", withPngChunk(png, "IDAT", [](Bytes& d) { d.clear(); })},
        {"JPEG declaring 5000 x 5000", jpegDeclaring(5000, 5000)},
        {"JPEG declaring 30000 x 30000", jpegDeclaring(30000, 30000)},
        {"JPEG declaring 65500 x 65500", jpegDeclaring(65500, 65500)},
        {"JPEG declaring 0 rows", jpegDeclaring(8, 0)},
        {"JPEG without a frame header", Bytes{0xff, 0xd8, 0xff, 0xd9}},
        {"GIF declaring 30000 x 30000", gifDeclaring(30000, 30000)},
        {"GIF of one pixel (JUCE's GIF reader is not used)", gifDeclaring(1, 1)},
        {"text", Bytes{'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}},
    };
}
} // namespace imageFixtures
