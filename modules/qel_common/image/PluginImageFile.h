#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>

// Images chosen by the user (texture files, capture backgrounds) are outside input: the bytes are
// checked before any decoder sees them, and PNG and JPEG are decoded here, through libpng and
// libjpeg with error handlers that jump back to the caller. JUCE 7.0.5's own PNG and JPEG error
// callbacks return to the library, which the system libpng and libjpeg do not survive: a damaged
// file would end the process (and the host with it).
//
// Checks before decoding:
// - PNG: the signature; every chunk inside the file with a correct CRC; IHDR first, with valid
//   dimensions, bit depth and colour type; at least one IDAT; IEND present.
// - JPEG: the start-of-image marker and a frame header (SOFn) whose dimensions are read before
//   the scan starts. Grey, colour and four-ink (CMYK and YCCK) pictures are decoded.
// - GIF: recognised and described (logical screen, first image descriptor) but never decoded:
//   JUCE 7.0.5's GIF reader reads outside its tables on ordinary files.
// - Each side at most PluginImageLimits::maxSide pixels and the file at most maxFileBytes.
//
// Threads: any thread (each call has its own decoder state); the result is a software image.

struct PluginImageLimits
{
    // Texture slots are at most 1024 x 1024 and capture backgrounds 2048 x 2048: a larger picture
    // would only be scaled down, and 4096 x 4096 ARGB already costs 64 MB.
    int maxSide = 4096;
    std::int64_t maxFileBytes = 64 * 1024 * 1024;
};

enum class PluginImageFormat
{
    png,
    jpeg,
    gif
};

struct PluginImageInfo
{
    PluginImageFormat format = PluginImageFormat::png;
    int width = 0;
    int height = 0;
};

// The format and dimensions of encoded image bytes, or a failed result with one sentence saying
// why they are refused. Decodes nothing.
[[nodiscard]] juce::Result inspectImageData(const void* data, std::size_t size, const PluginImageLimits& limits,
                                            PluginImageInfo& info);

// Checks the bytes (inspectImageData) and decodes them. An invalid image and the reason in
// `error` when they are refused or the decoder reports an error.
juce::Image decodeImageData(const void* data, std::size_t size, const PluginImageLimits& limits, juce::String& error);

// The same for a file: it must be a regular file within the size limit.
juce::Image loadImageFile(const juce::File& file, const PluginImageLimits& limits, juce::String& error);

// loadImageFile with the default limits for a picture the user chose; a refused file gives an
// invalid image and one log line naming the file, the reason and, when given, what the caller
// draws instead.
juce::Image loadUserImageFile(const juce::File& file, const juce::String& instead = {});
