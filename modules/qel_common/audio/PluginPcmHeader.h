#pragma once

#include <juce_core/juce_core.h>

// What the header of a WAV (RIFF or RF64) or AIFF (AIFF or AIFC) file says about its samples,
// read with the same arithmetic JUCE 7.0.5's readers use, before any of them sees the file.
// JUCE's readers trust these fields: a frame size of 0 divides by zero, one larger than their
// 5,760-byte read buffer never advances, a bit depth they do not decode leaves the caller's
// buffer unwritten, and the length a header declares is read whether or not the data is there.
struct PluginPcmHeader
{
    enum class Kind
    {
        other, // not a WAV or AIFF stream: nothing below is known
        wave,
        aiff
    };

    Kind kind = Kind::other;
    bool hasFormat = false;           // a "fmt " or "COMM" chunk was found
    juce::uint32 channels = 0;        // as declared (16 bits)
    juce::uint32 bitsPerSample = 0;   // as declared; a negative 16-bit value reads as a large one
    double sampleRate = 0.0;          // 0 when the AIFF rate is not one JUCE reads
    juce::int64 frameBytes = 0;       // bytes the reader steps per frame
    bool hasData = false;             // a "data" or "SSND" chunk was found
    juce::int64 dataBytesPresent = 0; // bytes of that chunk the stream really holds
    juce::int64 declaredFrames = -1;  // an AIFF COMM chunk's frame count; -1 for WAV

    // Whole frames the data chunk holds (0 without a usable frame size).
    juce::int64 framesPresent() const noexcept { return frameBytes > 0 ? dataBytesPresent / frameBytes : 0; }
};

// [any thread] Walks the chunks of `stream` from its current position, which it restores.
// Reads only chunk headers and the format chunk; allocates nothing.
PluginPcmHeader readPcmHeader(juce::InputStream& stream);
