/*
 * Feeds image bytes and files to the loader and checks what is accepted, what is refused and with
 * which reason. Bytes go through inspectImageData, which reports format and size, and
 * decodeImageData, which returns a picture or an invalid image plus an error text. loadImageFile
 * takes a file and turns away what is not a regular one, and the manager's texture slots draw a
 * fallback picture when a file is refused. The pictures are encoded in memory, then cut,
 * overwritten or stored with different inks.
 */
#include "kit/KitTestSupport.h"
#include "support/ImageFixtures.h"

#include "qel_common/image/PluginImageFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;
using M = PluginLookAndFeelManager;

using imageFixtures::noisePicture;

// Encoding must yield bytes, but the check does not stop the test: an empty result is still
// returned to the caller.
Bytes encoded(juce::ImageFileFormat&& format, const juce::Image& image)
{
    auto bytes = imageFixtures::encoded(std::move(format), image);
    EXPECT_FALSE(bytes.empty());
    return bytes;
}

Bytes pngOf(const juce::Image& image)
{
    return encoded(juce::PNGImageFormat(), image);
}

using imageFixtures::damagedImages;
using imageFixtures::withPngChunk;

// The file stays on disk until the caller deletes it.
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
    // The first variant keeps a third of the compressed data, so the stream ends early. The second
    // keeps the two bytes of the zlib header and fills the rest with 0xff, so the stream starts
    // well and then turns to nonsense.
    for (const auto& damaged : {withPngChunk(png, "IDAT", [](Bytes& d) { d.resize(d.size() / 3); }),
                                withPngChunk(png, "IDAT", [](Bytes& d) { std::fill(d.begin() + 2, d.end(), 0xff); })})
    {
        PluginImageInfo info;
        // Inspection has to succeed, or a refusal below could come from the structural checks
        // instead of libpng.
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
        // Largest allowed difference per channel: PNG is lossless and must match exactly, while
        // the two JPEG results may differ by up to 2.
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
        // The pixel loop runs over the size of our picture only, so a size mismatch must end the
        // test first.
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
    // createTempFile only picks an unused name, which is then free to become a folder.
    const auto folder = juce::File::createTempFile("");
    ASSERT_TRUE(folder.createDirectory());
    const auto fifo = folder.getChildFile("picture.png");
    // A name ending in .png does not help: the kind of file decides. Opening a FIFO for reading
    // waits for a writer, and none ever comes here.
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
    // JUCE keeps just the pointer to this local object, so it has to be taken out again before the
    // object goes.
    juce::Logger::setCurrentLogger(&log);

    juce::Image orange(juce::Image::RGB, 8, 8, true);
    orange.clear(orange.getBounds(), juce::Colours::orange);
    const auto fallbackPng = pngOf(orange);

    M manager;
    for (const auto& image : damagedImages())
    {
        const auto file = writeTemp(image.bytes, ".png");
        // Starts from an empty log so that the count of one below belongs to this file alone.
        log.lines.clear();
        // The update reports success although the file is refused, because the fallback fills the
        // slot.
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

// Four-ink JPEGs (as print work and image editors save them) are converted, not refused: libjpeg
// gives CMYK as it is ("Unsupported color conversion request" when asked for RGB). Every kind of
// ink storage gives the same orange.
TEST(PluginImageFile, FourInkJpegsAreConverted)
{
    using imageFixtures::JpegInk;
    const unsigned char orange[4] = {0, 150, 255, 0}; // no cyan, 59 % magenta, full yellow, no black
    // Black scales the other inks: 255 - 128 leaves 127, so red is 255 * 127 / 255 = 127 and green
    // is (255 - 150) * 127 / 255 = 52.
    const unsigned char darkOrange[4] = {0, 150, 255, 128};
    const struct
    {
        const char* what;
        JpegInk ink;
        const unsigned char (&cmyk)[4];
        juce::Colour expected;
    } rows[] = {
        {"plain CMYK", JpegInk::cmyk, orange, juce::Colour(255, 105, 0)},
        {"inverted CMYK with an Adobe marker", JpegInk::adobeCmyk, orange, juce::Colour(255, 105, 0)},
        {"YCCK with an Adobe marker", JpegInk::adobeYcck, orange, juce::Colour(255, 105, 0)},
        {"inverted CMYK with black", JpegInk::adobeCmyk, darkOrange, juce::Colour(127, 52, 0)},
    };
    for (const auto& row : rows)
    {
        const auto jpeg = imageFixtures::cmykJpeg(16, 8, row.ink, row.cmyk);
        juce::String error;
        const auto image = decodeImageData(jpeg.data(), jpeg.size(), {}, error);
        ASSERT_TRUE(image.isValid()) << row.what << ": " << error;
        EXPECT_EQ(image.getBounds(), juce::Rectangle<int>(16, 8)) << row.what;
        // The first pixel, one inside and the last of the 16 x 8 picture.
        for (const auto& point : {juce::Point<int>(0, 0), juce::Point<int>(9, 5), juce::Point<int>(15, 7)})
        {
            const auto pixel = image.getPixelAt(point.x, point.y);
            // JPEG is lossy, so each colour may be off by 6; alpha must be exactly 255.
            const auto near = [](int a, int b) { return std::abs(a - b) <= 6; };
            EXPECT_TRUE(near(pixel.getRed(), row.expected.getRed()) && near(pixel.getGreen(), row.expected.getGreen())
                        && near(pixel.getBlue(), row.expected.getBlue()) && pixel.getAlpha() == 255)
                << row.what << " at " << point.toString() << ": " << pixel.toDisplayString(true);
        }
    }
}
