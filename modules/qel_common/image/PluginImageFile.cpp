#include "qel_common/image/PluginImageFile.h"

#include "qel_common/cli/PluginInputPaths.h"

#include <png.h>
#include <zlib.h>

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace
{
constexpr unsigned char pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t pngChunkOverhead = 12; // length, type and CRC around the data
constexpr std::size_t pngHeaderLength = 13;
constexpr std::size_t jpegRgbComponents = 3;
constexpr std::size_t rgbaComponents = 4;
constexpr std::size_t decoderMessageLength = 200;

juce::Result checkDimensions(int width, int height, const PluginImageLimits& limits)
{
    if (width < 1 || height < 1)
        return juce::Result::fail("The image declares no pixels (" + juce::String(width) + " x " + juce::String(height)
                                  + ").");
    if (width > limits.maxSide || height > limits.maxSide)
        return juce::Result::fail("The image is " + juce::String(width) + " x " + juce::String(height)
                                  + " pixels; at most " + juce::String(limits.maxSide) + " per side are read.");
    return juce::Result::ok();
}

// Bit depths libpng accepts for each colour type (the IHDR rules).
bool validPngDepth(int colourType, int bitDepth) noexcept
{
    switch (colourType)
    {
        case 0: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
        case 3: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
        case 2:
        case 4:
        case 6: return bitDepth == 8 || bitDepth == 16;
        default: return false;
    }
}

juce::Result inspectPng(const unsigned char* bytes, std::size_t size, const PluginImageLimits& limits,
                        PluginImageInfo& info)
{
    std::size_t offset = sizeof(pngSignature);
    bool first = true, sawData = false;
    while (true)
    {
        if (size - offset < pngChunkOverhead)
            return juce::Result::fail("The PNG image ends before its IEND chunk.");
        const auto length = juce::ByteOrder::bigEndianInt(bytes + offset);
        const auto* type = bytes + offset + 4;
        if (length > size - offset - pngChunkOverhead)
            return juce::Result::fail("A PNG chunk runs past the end of the file.");
        const auto crc = static_cast<std::uint32_t>(crc32(0L, type, static_cast<uInt>(length + 4)));
        if (crc != juce::ByteOrder::bigEndianInt(type + 4 + length))
            return juce::Result::fail("A PNG chunk (" + juce::String(reinterpret_cast<const char*>(type), 4)
                                      + ") has a wrong checksum.");
        const bool isHeader = std::memcmp(type, "IHDR", 4) == 0;
        if (first != isHeader)
            return juce::Result::fail("The PNG image does not start with one IHDR chunk.");
        if (isHeader)
        {
            if (length != pngHeaderLength)
                return juce::Result::fail("The PNG header chunk has the wrong length.");
            const auto* header = type + 4;
            const auto width = juce::ByteOrder::bigEndianInt(header);
            const auto height = juce::ByteOrder::bigEndianInt(header + 4);
            const auto result = checkDimensions(static_cast<int>(std::min<std::uint32_t>(width, 0x7fffffff)),
                                                static_cast<int>(std::min<std::uint32_t>(height, 0x7fffffff)), limits);
            if (result.failed())
                return result;
            if (!validPngDepth(header[9], header[8]) || header[10] != 0 || header[11] != 0 || header[12] > 1)
                return juce::Result::fail("The PNG header declares an unknown pixel format.");
            info = {PluginImageFormat::png, static_cast<int>(width), static_cast<int>(height)};
        }
        sawData = sawData || std::memcmp(type, "IDAT", 4) == 0;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        first = false;
        offset += pngChunkOverhead + length;
    }
    if (!sawData)
        return juce::Result::fail("The PNG image holds no image data.");
    return juce::Result::ok();
}

bool isJpegFrameHeader(int marker) noexcept
{
    // SOF0-SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

juce::Result inspectJpeg(const unsigned char* bytes, std::size_t size, const PluginImageLimits& limits,
                         PluginImageInfo& info)
{
    std::size_t offset = 2;
    while (offset < size)
    {
        if (bytes[offset] != 0xff)
            return juce::Result::fail("The JPEG image has a damaged marker before its frame header.");
        while (offset < size && bytes[offset] == 0xff)
            ++offset;
        if (offset >= size)
            break;
        const int marker = bytes[offset++];
        // Markers without a segment: TEM and RST0-RST7.
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue;
        if (marker == 0xd9 || marker == 0xda)
            return juce::Result::fail("The JPEG image has no frame header before its image data.");
        if (size - offset < 2)
            break;
        const auto length = static_cast<std::size_t>(juce::ByteOrder::bigEndianShort(bytes + offset));
        if (length < 2 || length > size - offset)
            return juce::Result::fail("A JPEG segment runs past the end of the file.");
        if (isJpegFrameHeader(marker))
        {
            if (length < 8)
                return juce::Result::fail("The JPEG frame header is too short.");
            const int height = juce::ByteOrder::bigEndianShort(bytes + offset + 3);
            const int width = juce::ByteOrder::bigEndianShort(bytes + offset + 5);
            const auto result = checkDimensions(width, height, limits);
            if (result.failed())
                return result;
            info = {PluginImageFormat::jpeg, width, height};
            return juce::Result::ok();
        }
        offset += length;
    }
    return juce::Result::fail("The JPEG image ends before its frame header.");
}

juce::Result inspectGif(const unsigned char* bytes, std::size_t size, const PluginImageLimits& limits,
                        PluginImageInfo& info)
{
    constexpr std::size_t screenEnd = 13, descriptorLength = 9;
    if (size < screenEnd)
        return juce::Result::fail("The GIF image ends inside its header.");
    auto result = checkDimensions(juce::ByteOrder::littleEndianShort(bytes + 6),
                                  juce::ByteOrder::littleEndianShort(bytes + 8), limits);
    if (result.failed())
        return result;
    std::size_t offset = screenEnd;
    if ((bytes[10] & 0x80) != 0)
        offset += 3u << ((bytes[10] & 7) + 1);
    // Extensions (sub-blocks up to an empty one) may precede the first image descriptor, the one
    // the decoder reads.
    while (offset < size)
    {
        const auto introducer = bytes[offset++];
        if (introducer == ',')
        {
            if (size - offset < descriptorLength)
                break;
            const int width = juce::ByteOrder::littleEndianShort(bytes + offset + 4);
            const int height = juce::ByteOrder::littleEndianShort(bytes + offset + 6);
            result = checkDimensions(width, height, limits);
            if (result.failed())
                return result;
            info = {PluginImageFormat::gif, width, height};
            return juce::Result::ok();
        }
        if (introducer != '!' || offset >= size)
            break;
        ++offset; // the extension's label
        while (offset < size && bytes[offset] != 0)
            offset += 1u + bytes[offset];
        ++offset;
    }
    return juce::Result::fail("The GIF image holds no picture.");
}

// ---- PNG through libpng -------------------------------------------------------------------------

struct PngSource
{
    const unsigned char* data;
    std::size_t size;
    std::size_t offset;
    char message[decoderMessageLength];
};

void readPngBytes(png_structp png, png_bytep target, png_size_t count)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->offset)
        png_error(png, "the image data ends early");
    std::memcpy(target, source->data + source->offset, count);
    source->offset += count;
}

// libpng requires that an error handler never returns: it jumps back to decodePngRows.
[[noreturn]] void pngFailed(png_structp png, png_const_charp message)
{
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->message, sizeof(source->message), "%s", message != nullptr ? message : "unknown error");
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Decodes into rows of width x 4 bytes (RGBA). Holds no object with a destructor: the error
// handler's jump leaves this frame.
bool decodePngRows(png_structp png, png_infop info, PngSource& source, png_bytep* rows, int width, int height,
                   int maxSide)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;

    png_set_user_limits(png, static_cast<png_uint_32>(maxSide), static_cast<png_uint_32>(maxSide));
    png_set_read_fn(png, &source, readPngBytes);
    png_read_info(png, info);

    const auto colourType = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) == 16)
        png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        png_set_tRNS_to_alpha(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    if (static_cast<int>(png_get_image_width(png, info)) != width
        || static_cast<int>(png_get_image_height(png, info)) != height
        || png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * rgbaComponents)
        png_error(png, "the decoded layout differs from the header");

    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

juce::Image rgbaToImage(const std::vector<unsigned char>& pixels, int width, int height, std::size_t components)
{
    juce::Image image(juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    const juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        const auto* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * components;
        for (int x = 0; x < width; ++x)
        {
            const auto* p = row + static_cast<std::size_t>(x) * components;
            juce::PixelARGB pixel(components == rgbaComponents ? p[3] : 0xff, p[0], p[1], p[2]);
            pixel.premultiply();
            *reinterpret_cast<juce::PixelARGB*>(bitmap.getPixelPointer(x, y)) = pixel;
        }
    }
    return image;
}

juce::Image decodePng(const unsigned char* bytes, std::size_t size, const PluginImageInfo& header,
                      const PluginImageLimits& limits, juce::String& error)
{
    // Every buffer is made before the decoder can jump.
    const auto stride = static_cast<std::size_t>(header.width) * rgbaComponents;
    std::vector<unsigned char> pixels(stride * static_cast<std::size_t>(header.height));
    std::vector<png_bytep> rows(static_cast<std::size_t>(header.height));
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = pixels.data() + y * stride;

    PngSource source{bytes, size, 0, "unknown error"};
    auto png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, pngFailed, pngWarning);
    auto info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "The PNG decoder could not be started.";
        return {};
    }
    const bool decoded = decodePngRows(png, info, source, rows.data(), header.width, header.height, limits.maxSide);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!decoded)
    {
        error = "The PNG image could not be decoded (" + juce::String(source.message) + ").";
        return {};
    }
    return rgbaToImage(pixels, header.width, header.height, rgbaComponents);
}

// ---- JPEG through libjpeg -----------------------------------------------------------------------

struct JpegErrors
{
    jpeg_error_mgr manager; // first: libjpeg hands the handler a pointer to it
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit never returns: it jumps back to decodeJpegRows.
[[noreturn]] void jpegFailed(j_common_ptr decoder)
{
    auto* errors = reinterpret_cast<JpegErrors*>(decoder->err);
    (*decoder->err->format_message)(decoder, errors->message);
    std::longjmp(errors->jump, 1);
}

void jpegMessage(j_common_ptr) {}

// Four-ink pictures (CMYK, and YCCK, which libjpeg turns into CMYK) as red, green and blue: each
// ink takes away its share of one primary, black of all three. Image editors store the inks
// inverted and say so with an Adobe marker.
void inksToRgb(const unsigned char* inks, unsigned char* rgb, int width, bool inverted) noexcept
{
    for (int x = 0; x < width; ++x, inks += 4, rgb += jpegRgbComponents)
    {
        const auto clear = [inverted](unsigned char ink) { return inverted ? unsigned(ink) : 255u - ink; };
        const unsigned black = clear(inks[3]);
        for (int c = 0; c < 3; ++c)
            rgb[c] = static_cast<unsigned char>((clear(inks[c]) * black + 127) / 255);
    }
}

// Decodes into rows of width x 3 bytes (RGB); `inkRow` (width x 4 bytes) takes one row of a
// four-ink picture before it is converted. Holds no object with a destructor: the error handler's
// jump leaves this frame.
bool decodeJpegRows(jpeg_decompress_struct& decoder, JpegErrors& errors, const unsigned char* bytes, std::size_t size,
                    unsigned char* pixels, unsigned char* inkRow, int width, int height)
{
    decoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.output_message = jpegMessage;
    if (setjmp(errors.jump) != 0)
        return false;

    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&decoder, TRUE);
    // libjpeg converts neither CMYK nor YCCK to RGB ("Unsupported color conversion request").
    const bool fourInks = decoder.jpeg_color_space == JCS_CMYK || decoder.jpeg_color_space == JCS_YCCK;
    decoder.out_color_space = fourInks ? JCS_CMYK : JCS_RGB;
    if (static_cast<int>(decoder.image_width) != width || static_cast<int>(decoder.image_height) != height)
    {
        std::snprintf(errors.message, sizeof(errors.message), "the frame header differs from the first one");
        return false;
    }
    jpeg_start_decompress(&decoder);
    if (decoder.output_components != (fourInks ? 4 : static_cast<int>(jpegRgbComponents)))
    {
        std::snprintf(errors.message, sizeof(errors.message), "unsupported colour layout");
        return false;
    }
    while (decoder.output_scanline < decoder.output_height)
    {
        JSAMPROW row = pixels
                       + static_cast<std::size_t>(decoder.output_scanline) * static_cast<std::size_t>(width)
                             * jpegRgbComponents;
        if (!fourInks)
        {
            jpeg_read_scanlines(&decoder, &row, 1);
            continue;
        }
        JSAMPROW inks = inkRow;
        if (jpeg_read_scanlines(&decoder, &inks, 1) == 1)
            inksToRgb(inkRow, row, width, decoder.saw_Adobe_marker != FALSE);
    }
    jpeg_finish_decompress(&decoder);
    return true;
}

juce::Image decodeJpeg(const unsigned char* bytes, std::size_t size, const PluginImageInfo& header, juce::String& error)
{
    std::vector<unsigned char> pixels(static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height)
                                      * jpegRgbComponents);
    std::vector<unsigned char> inkRow(static_cast<std::size_t>(header.width) * 4);
    jpeg_decompress_struct decoder{};
    JpegErrors errors{};
    const bool decoded = decodeJpegRows(decoder, errors, bytes, size, pixels.data(), inkRow.data(), header.width,
                                        header.height);
    jpeg_destroy_decompress(&decoder);
    if (!decoded)
    {
        error = "The JPEG image could not be decoded (" + juce::String(errors.message) + ").";
        return {};
    }
    return rgbaToImage(pixels, header.width, header.height, jpegRgbComponents);
}
} // namespace

juce::Result inspectImageData(const void* data, std::size_t size, const PluginImageLimits& limits,
                              PluginImageInfo& info)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || size == 0)
        return juce::Result::fail("The image file is empty.");
    if (static_cast<std::int64_t>(size) > limits.maxFileBytes)
        return juce::Result::fail("The image file is larger than " + juce::String(limits.maxFileBytes) + " bytes.");
    if (size >= sizeof(pngSignature) && std::memcmp(bytes, pngSignature, sizeof(pngSignature)) == 0)
        return inspectPng(bytes, size, limits, info);
    if (size >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
        return inspectJpeg(bytes, size, limits, info);
    if (size >= 6 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0))
        return inspectGif(bytes, size, limits, info);
    return juce::Result::fail("The file is not a PNG, JPEG or GIF image.");
}

juce::Image decodeImageData(const void* data, std::size_t size, const PluginImageLimits& limits, juce::String& error)
{
    PluginImageInfo info;
    const auto checked = inspectImageData(data, size, limits, info);
    if (checked.failed())
    {
        error = checked.getErrorMessage();
        return {};
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    switch (info.format)
    {
        case PluginImageFormat::png: return decodePng(bytes, size, info, limits, error);
        case PluginImageFormat::jpeg: return decodeJpeg(bytes, size, info, error);
        case PluginImageFormat::gif: break;
    }
    // JUCE 7.0.5's GIF reader indexes before its code table on ordinary files (found under the
    // undefined-behaviour sanitizer): GIF pictures are refused rather than decoded with it.
    error = "GIF images are not read; please use a PNG or JPEG image.";
    return {};
}

juce::Image loadImageFile(const juce::File& file, const PluginImageLimits& limits, juce::String& error)
{
    // A FIFO or a device would block the read or never end.
    if (!isRegularFile(file))
    {
        error = "The image is not a regular file.";
        return {};
    }
    if (file.getSize() > limits.maxFileBytes)
    {
        error = "The image file is larger than " + juce::String(limits.maxFileBytes) + " bytes.";
        return {};
    }
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
    {
        error = "The image file could not be read.";
        return {};
    }
    return decodeImageData(bytes.getData(), bytes.getSize(), limits, error);
}

juce::Image loadUserImageFile(const juce::File& file, const juce::String& instead)
{
    juce::String error;
    auto image = loadImageFile(file, {}, error);
    if (!image.isValid())
        juce::Logger::writeToLog("QEL Prismeter: the image " + file.getFullPathName() + " is not used: " + error
                                 + (instead.isNotEmpty() ? " " + instead : juce::String()));
    return image;
}
