#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Opening audio files from outside through JUCE's format readers. Every path that decodes a
// user's file (the file check, the file player, the capture tool) opens it here, never with
// juce::AudioFormatManager directly, because JUCE 7.0.5's WAV reader trusts the file while it is
// being constructed:
// - it parses the iXML and axml metadata chunks with juce::XmlDocument, which recurses once per
//   element level (tens of thousands of nested elements exhaust the stack), loops for ever on a
//   processing instruction followed by text inside an element, and walks past the end of a
//   string made from a truncated UTF-8 sequence;
// - it builds the channel layout of a WAVE_FORMAT_EXTENSIBLE header by adding one discrete
//   channel type per channel the mask does not name, which leaves the channel type enumeration's
//   range for large channel counts.
// The reader therefore sees the file through a stream that, while the reader is being built,
// shows such a metadata chunk (and a format chunk that declares more channels than allowed) as a
// "JUNK" chunk, which every WAV reader skips. The audio is read unchanged; only the metadata of a
// damaged chunk is lost. Other formats pass through untouched, and their channel count is checked
// as soon as their reader exists.

struct PluginAudioFileReaderLimits
{
    // Most channels a caller accepts; a file that declares more is refused before any layout of
    // it is built.
    int maxChannels = 64;
    // A metadata chunk longer than this is skipped unread.
    juce::int64 maxMetadataBytes = 4 * 1024 * 1024;
    // Deepest element nesting of an XML metadata chunk that JUCE may parse (real iXML documents
    // nest four or five levels).
    int maxMetadataDepth = 64;
};

enum class PluginAudioFileOpenStatus
{
    opened,
    unreadable,     // no format recognised the stream (or it could not be opened)
    tooManyChannels // the file declares more than maxChannels channels
};

struct PluginAudioFileOpenResult
{
    PluginAudioFileOpenStatus status = PluginAudioFileOpenStatus::unreadable;
    // Owns the stream it was given; null unless opened.
    std::unique_ptr<juce::AudioFormatReader> reader;
    // The channel count the file declares; known when opened or refused for too many channels.
    int declaredChannels = 0;
    // Metadata chunks that were hidden from the reader.
    int skippedMetadataChunks = 0;
};

// [any thread] Probes the formats of `formats` in their registration order on `stream` (which
// must be positionable) and returns the first reader that accepts it. Without a reader the
// stream is deleted. Allocates nothing in proportion to a size the file claims.
PluginAudioFileOpenResult openAudioFileReader(juce::AudioFormatManager& formats,
                                              std::unique_ptr<juce::InputStream> stream,
                                              const PluginAudioFileReaderLimits& limits = {});
