#include "kit/KitTestSupport.h"

#include "qel_common/image/PluginImageFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;
using M = PluginLookAndFeelManager;

Bytes bytesOf(const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const unsigned char*>(block.getData());
    return Bytes(data, data + block.getSize());
}

// A picture of noise (fixed seed) with an alpha channel, so its compressed data is not tiny.
juce::Image noisePicture(int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    std::mt19937 rng(47);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(x, y, juce::Colour(static_cast<juce::uint32>(rng()) | 0x80000000u));
    return image;
}

Bytes encoded(juce::ImageFileFormat&& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE(format.writeImageToStream(image, out));
    return bytesOf(out.getMemoryBlock());
}

Bytes pngOf(const juce::Image& image)
{
    return encoded(juce::PNGImageFormat(), image);
}

void putBigEndian32(unsigned char* p, std::uint32_t value)
{
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

std::uint32_t bigEndian32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Rewrites the first chunk of the type through `edit` (its data, which may change length) and
// gives it a correct length and CRC again, so only the content is damaged.
Bytes withPngChunk(Bytes png, const char* type, const std::function<void(Bytes&)>& edit)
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
    ADD_FAILURE() << "no " << type << " chunk";
    return png;
}

Bytes withPngSize(const Bytes& png, std::uint32_t width, std::uint32_t height)
{
    return withPngChunk(png, "IHDR", [=](Bytes& header) {
        putBigEndian32(header.data(), width);
        putBigEndian32(header.data() + 4, height);
    });
}

// A baseline JPEG of the picture whose frame header (SOF0) then declares width x height.
Bytes jpegDeclaring(int width, int height)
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
    ADD_FAILURE() << "no SOF0 marker";
    return jpeg;
}

// The smallest GIF: one transparent pixel, then its image descriptor set to width x height.
Bytes gifDeclaring(int width, int height)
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
std::vector<DamagedImage> damagedImages()
{
    const auto png = pngOf(noisePicture(64, 64));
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

juce::File writeTemp(const Bytes& bytes, const char* suffix)
{
    auto file = juce::File::createTempFile(suffix);
    EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
    return file;
}
} // namespace

TEST(PluginImageFile, DamagedAndOversizedImagesAreRefusedWithAReason)
{
    // Small declared sizes first: a decoder without the checks spends seconds and gigabytes on
    // the largest ones.
    for (const auto& image : damagedImages())
    {
        juce::String error;
        const auto decoded = decodeImageData(image.bytes.data(), image.bytes.size(), {}, error);
        EXPECT_FALSE(decoded.isValid()) << image.what;
        EXPECT_TRUE(error.isNotEmpty()) << image.what;
    }
}

TEST(PluginImageFile, LibpngErrorsReturnAsRefusals)
{
    // These pass the structural checks (chunks and CRCs are correct): libpng itself finds the
    // fault, and its error must come back here as an error.
    const auto png = pngOf(noisePicture(64, 64));
    for (const auto& damaged : {withPngChunk(png, "IDAT", [](Bytes& d) { d.resize(d.size() / 3); }),
                                withPngChunk(png, "IDAT", [](Bytes& d) { std::fill(d.begin() + 2, d.end(), 0xff); })})
    {
        PluginImageInfo info;
        ASSERT_TRUE(inspectImageData(damaged.data(), damaged.size(), {}, info).wasOk());
        juce::String error;
        EXPECT_FALSE(decodeImageData(damaged.data(), damaged.size(), {}, error).isValid());
        EXPECT_TRUE(error.startsWith("The PNG image could not be decoded")) << error;
    }
}

TEST(PluginImageFile, ValidImagesDecodeAsJuceDecodesThem)
{
    const auto picture = noisePicture(7, 5);
    struct Case
    {
        const char* what;
        Bytes bytes;
        PluginImageFormat format;
        int tolerance;
    };
    const Case cases[] = {
        {"PNG with alpha", pngOf(picture), PluginImageFormat::png, 0},
        {"PNG without alpha", pngOf(picture.convertedToFormat(juce::Image::RGB)), PluginImageFormat::png, 0},
        {"JPEG", encoded(juce::JPEGImageFormat(), picture), PluginImageFormat::jpeg, 2},
    };
    for (const auto& c : cases)
    {
        PluginImageInfo info;
        ASSERT_TRUE(inspectImageData(c.bytes.data(), c.bytes.size(), {}, info).wasOk()) << c.what;
        EXPECT_EQ(info.format, c.format) << c.what;
        juce::String error;
        const auto ours = decodeImageData(c.bytes.data(), c.bytes.size(), {}, error);
        const auto juces = juce::ImageFileFormat::loadFrom(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(ours.isValid()) << c.what << ": " << error;
        ASSERT_EQ(ours.getBounds(), juces.getBounds()) << c.what;
        EXPECT_EQ(info.width, ours.getWidth()) << c.what;
        for (int y = 0; y < ours.getHeight(); ++y)
            for (int x = 0; x < ours.getWidth(); ++x)
            {
                const auto a = ours.getPixelAt(x, y), b = juces.getPixelAt(x, y);
                const auto far = [&](juce::uint8 p, juce::uint8 q) { return std::abs(int(p) - int(q)) > c.tolerance; };
                EXPECT_FALSE(far(a.getRed(), b.getRed()) || far(a.getGreen(), b.getGreen())
                             || far(a.getBlue(), b.getBlue()) || far(a.getAlpha(), b.getAlpha()))
                    << c.what << " at " << x << ", " << y << ": " << a.toDisplayString(true) << " vs "
                    << b.toDisplayString(true);
            }
    }
}

TEST(PluginImageFile, OnlyRegularFilesAreRead)
{
    const auto folder = juce::File::createTempFile("");
    ASSERT_TRUE(folder.createDirectory());
    const auto fifo = folder.getChildFile("picture.png");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    juce::String error;
    EXPECT_FALSE(loadImageFile(fifo, {}, error).isValid()); // would block on the read
    EXPECT_EQ(error, "The image is not a regular file.");
    EXPECT_FALSE(loadImageFile(folder, {}, error).isValid());
    folder.deleteRecursively();
}

// A damaged texture file never stops the product: the slot draws the built-in picture instead,
// and the log says which file was refused.
TEST(PluginImageFile, DamagedTexturesFallBackToTheBuiltInPicture)
{
    struct Log : juce::Logger
    {
        juce::StringArray lines;
        void logMessage(const juce::String& line) override { lines.add(line); }
    } log;
    juce::Logger::setCurrentLogger(&log);

    juce::Image orange(juce::Image::RGB, 8, 8, true);
    orange.clear(orange.getBounds(), juce::Colours::orange);
    const auto fallbackPng = pngOf(orange);

    M manager;
    for (const auto& image : damagedImages())
    {
        const auto file = writeTemp(image.bytes, ".png");
        log.lines.clear();
        EXPECT_TRUE(manager.updateTextureSlot(M::panelSlot, file.getFullPathName(), 32, 18, fallbackPng.data(),
                                              static_cast<int>(fallbackPng.size())))
            << image.what;
        const auto slot = manager.getCachedImage(M::panelSlot, false);
        ASSERT_TRUE(slot.isValid()) << image.what;
        EXPECT_EQ(slot.getPixelAt(1, 1), juce::Colours::orange) << image.what;
        ASSERT_EQ(log.lines.size(), 1) << image.what;
        EXPECT_TRUE(log.lines[0].contains(file.getFullPathName())) << log.lines[0];
        EXPECT_TRUE(log.lines[0].contains("built-in texture")) << log.lines[0];
        file.deleteFile();
    }
    juce::Logger::setCurrentLogger(nullptr);
}
