/*
 * Compile-time text for the code that opens and reads audio files. Each constant is a plain C
 * string, so code that chooses between one of them and a decoder's own message first converts it
 * to a juce::String.
 */
#pragma once

// The sentences an audio file is refused with, or a read of it fails with, that do not depend on
// the file: one sentence each, this product's own words (no library's).
struct PluginAudioFileErrors
{
    // Also the fallback when a decoder fails or refuses to open without a message of its own,
    // which keeps the error text from being empty.
    static constexpr const char* unreadable = "The audio file could not be read.";
    static constexpr const char* notAudio = "The file is not a WAV, RF64, AIFF, FLAC, Ogg Vorbis, Opus or MP3 file.";
    // Given as well when the query of the path's status itself fails, not just when the path is
    // absent.
    static constexpr const char* notFound = "The audio file does not exist.";
    static constexpr const char* notRegular = "The audio file is not a regular file.";
    static constexpr const char* noChannels = "The audio file declares no channels.";
    // Set when a request past the reader's length bound does not come back as a normal end.
    static constexpr const char* moreThanItsBytes =
        "The audio file is damaged: it decodes to more audio than its bytes can hold.";
    static constexpr const char* severalStreams =
        "The Ogg file holds more than one stream (chained or grouped); only Ogg files with one stream are read.";
    static constexpr const char* wrongOggCodec = "The Ogg file holds neither Vorbis nor Opus audio.";
    static constexpr const char* damagedVorbisHeaders = "The Ogg Vorbis file's headers are damaged or missing.";
    static constexpr const char* damagedOpusHeaders = "The Opus file's headers are damaged or missing.";
    static constexpr const char* tornOggPages =
        "The Ogg file's first pages are damaged: bytes that are no whole page stand before or among them.";
    static constexpr const char* damagedOggPages =
        "The Ogg file is too damaged to read: most of its bytes are broken pages.";
    static constexpr const char* mpegFormatChange =
        "The MP3 file changes its sample rate partway; only MP3 files of one rate are read.";
    static constexpr const char* flacFormatChange =
        "The FLAC file changes its sample rate, channel count or sample size partway.";
};
