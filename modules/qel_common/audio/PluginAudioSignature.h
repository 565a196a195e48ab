#pragma once

#include <juce_core/juce_core.h>

// Which decoder a file goes to is decided here, from the bytes it starts with, before any decoder
// sees it. A file whose first bytes are not one of the signatures below is not an audio file this
// product reads, whatever a decoder would make of it: offered to every decoder in turn, a PCM file
// with a damaged header, a picture or random bytes came out of the last one (MP3, which searches
// for frame headers anywhere) as loud noise.

enum class PluginAudioContainer
{
    unknown,
    wave, // "RIFF", "RIFX" or "RF64" then "WAVE"
    aiff, // "FORM" then "AIFF" or "AIFC"
    flac, // "fLaC" (after an ID3v2 tag, too)
    ogg,  // an Ogg page ("OggS", version 0) at the very start
    mpeg  // an MPEG audio frame header followed by a second one where the first says it ends,
          // at the start, or after an ID3v2 tag and at most pluginMpegJunkBytes of zeros or junk
};

// Bytes searched for the first MPEG frame after an ID3v2 tag: taggers pad the tag with zeros
// outside it, and some leave other bytes there.
inline constexpr int pluginMpegJunkBytes = 64 * 1024;

// [any thread] The container `stream` holds from its current position, which it restores.
// Reads a few hundred bytes (an ID3v2 tag is skipped by a seek, not read), and up to
// pluginMpegJunkBytes behind an ID3v2 tag that no frame follows at once.
PluginAudioContainer detectAudioContainer(juce::InputStream& stream);

// [any thread] The offset from the stream's position (which it restores) of the first of two
// MPEG audio frames that follow one another, at the start or behind ID3v2 tags; -1 when there
// are none.
juce::int64 findMpegFrames(juce::InputStream& stream);
