#pragma once

#include <juce_core/juce_core.h>

// Which decoder a file goes to is decided here, from the bytes it starts with, before any decoder
// sees it. A file whose first bytes are not one of the signatures below is not an audio file this
// product reads, whatever a decoder would make of it: offered to every decoder in turn, a PCM file
// with a damaged header, a picture or random bytes came out of the last one (MP3, which searches
// for frame headers anywhere) as loud noise.
//
// Ogg files are also walked page by page here, because the decoder reads only the first logical
// stream of a file: the links of a chained file (or streams grouped beside the first) would be
// dropped without a word.

enum class PluginAudioContainer
{
    unknown,
    wave, // "RIFF", "RIFX" or "RF64" then "WAVE"
    aiff, // "FORM" then "AIFF" or "AIFC"
    flac, // "fLaC" (after an ID3v2 tag, too)
    ogg,  // an Ogg page ("OggS", version 0) at the very start
    mpeg  // an MPEG audio frame header followed by a second one where the first says it ends,
          // at the start or right after an ID3v2 tag
};

// [any thread] The container `stream` holds from its current position, which it restores.
// Reads a few hundred bytes (an ID3v2 tag is skipped by a seek, not read).
PluginAudioContainer detectAudioContainer(juce::InputStream& stream);

// What an Ogg file's page headers say.
struct PluginOggLayout
{
    // Logical streams (distinct serial numbers) whose first page is a beginning-of-stream page:
    // 1 for an ordinary file; more for streams chained one after another or grouped side by side.
    int streams = 0;
    // The first stream's identification packet, when it is "OpusHead": its output gain in dB and
    // its channel mapping family (0: mono or stereo, 1: the Vorbis order, others: no order).
    bool opus = false;
    double opusGainDb = 0.0;
    int opusMappingFamily = 0;
};

// [any thread] Walks every page header of the Ogg file in `stream` from position 0 (page bodies
// are skipped by seeking; after bytes that are no page, the next page is searched for) and
// restores the position. Allocates a fixed 64 KiB window.
PluginOggLayout scanOggLayout(juce::InputStream& stream);
