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
// damaged chunk is lost. The same stream clears the speaker bits of a WAVE_FORMAT_EXTENSIBLE
// channel mask that name no speaker (JUCE turns the mask into a BigInteger from a signed int).
//
// JUCE's readers also trust the format fields. Before a WAV or AIFF file reaches its reader, its
// header is read here (PluginPcmHeader.h) and refused when the reader would divide by a frame
// size of 0, never advance through frames larger than its read buffer, leave samples of a bit
// depth it does not decode unwritten, or play bytes of a missing data chunk; a length beyond the
// data present is cut to that data. An Ogg Vorbis stream's setup header is checked for the
// sizes libvorbis divides by without checking (PluginVorbisSetupCheck.h). Whatever the format,
// the reader's channel count and sample rate are checked once it exists, and a length no codec
// could pack into the file's bytes is refused.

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
    // A WAV or AIFF length beyond the data present is cut to that data. Off, the reader keeps the
    // declared length and reads silence past the data (for a caller that detects short reads).
    bool cutLengthToData = true;
};

enum class PluginAudioFileOpenStatus
{
    opened,
    unreadable,      // no format recognised the stream (or it could not be opened)
    tooManyChannels, // the file declares more than maxChannels channels
    refused          // a reader exists or would, but the file is not one it reads safely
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
    // Frames the header declared beyond the data present; the reader's length was cut by this many.
    juce::int64 clampedFrames = 0;
    // Why nothing opened, as one sentence for the user; empty when opened.
    juce::String error;
};

// The sample rates a file may have: the range the meters measure.
inline constexpr double pluginAudioFileMinimumRate = 16.0;
inline constexpr double pluginAudioFileMaximumRate = 2822400.0;

// The sentences of PluginAudioFileOpenResult::error that do not depend on the file.
struct PluginAudioFileErrors
{
    static constexpr const char* unreadable = "The audio file could not be read.";
    static constexpr const char* notFound = "The audio file does not exist.";
    static constexpr const char* notRegular = "The audio file is not a regular file.";
    static constexpr const char* noChannels = "The audio file declares no channels.";
    static constexpr const char* noData = "The audio file has no audio data.";
    static constexpr const char* tooLong = "The audio file declares more audio than it contains.";
    static constexpr const char* badVorbisSetup = "The Ogg Vorbis file's setup header is damaged.";
};

// [any thread] Probes the formats of `formats` in their registration order on `stream` (which
// must be positionable) and returns the first reader that accepts it, or nothing and the reason
// (status and error). Without a reader the stream is deleted. Allocates nothing in proportion to
// a size the file claims.
PluginAudioFileOpenResult openAudioFileReader(juce::AudioFormatManager& formats,
                                              std::unique_ptr<juce::InputStream> stream,
                                              const PluginAudioFileReaderLimits& limits = {});

// [any thread] The same for a file: one that does not exist or is not a regular file (a FIFO
// would block the open for ever, a device never ends) is refused before it is opened.
PluginAudioFileOpenResult openAudioFile(juce::AudioFormatManager& formats, const juce::File& file,
                                        const PluginAudioFileReaderLimits& limits = {});
