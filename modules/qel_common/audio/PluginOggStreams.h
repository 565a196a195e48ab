#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// The logical streams of an Ogg file, found in one pass over its pages before any decoder sees
// it: the Vorbis and Opus decoders read only one stream, and the links of a chained file (or
// streams grouped beside the audio) would be dropped without a word.
//
// Pages are found as libogg finds them (a capture pattern "OggS", a whole page whose checksum
// is right; after bytes that are no page, the next "O"), so that the decoders, which read through
// libogg, see the same pages. A skeleton stream ("fishead", "fisbone": metadata about the other
// streams) is ignored. Each byte is read once; a file of false capture patterns costs at most a
// few checksums over its length and is refused beyond that.

struct PluginOggLayout
{
    enum class Codec
    {
        none,
        vorbis, // the identification packet starts "\x01vorbis"
        opus,   // "OpusHead"
        other
    };
    // Why the file is not read, as one sentence; empty when it holds one Vorbis or Opus stream.
    juce::String refusal;
    Codec codec = Codec::none;
    std::uint32_t serial = 0; // the audio stream's serial number
    bool skeleton = false;
    // The last granule position the audio stream's pages carry (-1 when none carries one).
    juce::int64 lastGranule = -1;
};

// [any thread] Walks every page of the Ogg file in `stream` from its current position, which it
// restores. Memory stays that of one page and a read window.
PluginOggLayout scanOggStreams(juce::InputStream& stream);
