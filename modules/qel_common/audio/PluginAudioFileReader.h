#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <vector>

// Audio files from outside: WAV, RF64, AIFF/AIFC, FLAC, Ogg Vorbis, Ogg Opus and MP3, decoded by
// Debian's libsndfile (MP3 through libmpg123). Every path that decodes a user's file (the player,
// the capture tool, the file check, the reference distribution, the built-in tests, the host
// tool) opens it here, and only here.
//
// libsndfile parses the containers and decodes; this opener keeps only what it does not do:
// - the decoder is chosen by the file's first bytes (PluginAudioSignature.h), never by offering
//   the bytes to every decoder in turn, and libsndfile must then agree on the container;
// - an Ogg file holding more than one logical stream (chained or grouped) is refused: libsndfile
//   reads only the first and would drop the others silently;
// - an Ogg Vorbis file whose three headers libvorbis does not accept is refused
//   (PluginVorbisHeaders.h): libsndfile would leak on some and decode on with the others;
// - an Opus header whose output gain lies outside +-24 dB is refused (a raised gain decodes to
//   samples of millions);
// - channel counts and sample rates outside what the product measures are refused, and what is
//   not a regular file is refused before it is opened (a FIFO would block for ever);
// - channels come out in JUCE's order of their types (Ogg Vorbis and Opus store 5.1 as L C R Ls
//   Rs LFE; the layout and the order of the samples follow what the file's format defines);
// - a decoded sample beyond +-sampleBound is damage: the read fails and says so.
//
// The length a compressed file declares (a FLAC STREAMINFO total, an MP3 Xing frame count, an
// Ogg granule position) is never trusted: libsndfile stops at it, and the decoder may stop
// earlier, at the real end of the audio. lengthInSamples is therefore the most the file can hold
// until a read reaches the point where the decoder stopped; the reader then lowers it to the
// frames decoded. Callers read until lengthInSamples, re-checking it after every read, and size
// nothing by it while isLengthExact() is false. WAV, RF64 and AIFF lengths are exact: a data size
// beyond the file is cut to the data present (clampedFrames says by how much).

struct PluginAudioFileReaderLimits
{
    // Most channels a caller accepts.
    int maxChannels = 64;
};

enum class PluginAudioFileOpenStatus
{
    opened,
    unreadable,      // not an audio file of a type that is read (or it could not be opened)
    tooManyChannels, // the file declares more than maxChannels channels
    refused          // an audio file of a type that is read, but not one that is read safely
};

// A reader of one file, on libsndfile. Reads from one thread at a time; sequential reads are
// fastest (a read elsewhere seeks, which for compressed audio decodes from a page or frame
// boundary). Never throws.
class PluginAudioFileReader final : public juce::AudioFormatReader
{
public:
    struct Decoder; // the libsndfile handle and the stream callbacks it reads through

    // [any thread] Takes the stream (it is deleted with the reader) and the opened decoder.
    PluginAudioFileReader(juce::InputStream* stream, std::unique_ptr<Decoder> decoder, const juce::String& formatName,
                          juce::AudioChannelSet layout, std::vector<int> fileChannelOfJuceChannel, bool exactLength);
    ~PluginAudioFileReader() override;

    // Channels in JUCE's order of the layout's types; frames past the end read as silence. False
    // (with getReadError() set) when the decoder fails to seek or a sample is beyond sampleBound;
    // every later read then fails too.
    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;
    juce::AudioChannelSet getChannelLayout() override { return layout; }

    // True when lengthInSamples is the number of frames the file holds: always for PCM in WAV,
    // RF64 and AIFF, and for compressed audio once a read has reached the decoder's end (or
    // settleLength ran).
    bool isLengthExact() const noexcept { return exact; }
    // The decoder stopped before the length the file's header declared: the file was cut short
    // or its header overstates it.
    bool endedEarly() const noexcept { return stoppedEarly; }
    // Why a read failed; empty while none has.
    const juce::String& getReadError() const noexcept { return readError; }
    // The fraction of the file's bytes the decoder has consumed (0 to 1): the progress of a
    // sequential read while the length is not exact.
    double getByteProgress() const;

    // Decodes from frame 0 to where the decoder stops without keeping the samples, so that
    // lengthInSamples becomes exact, then returns to frame 0. progress (may be empty) gets the
    // byte fraction consumed and returns false to cancel. False on a failed read or a cancel.
    // Costs one decoding pass; memory stays that of one block.
    bool settleLength(const std::function<bool(double)>& progress = {});

    // Samples decoded beyond +-sampleBound (+60 dBFS) are treated as damage: no audio file holds
    // them, while damaged MP3 frames decode to 1e35 and a float WAV with the wrong sample size
    // to 3e38.
    static constexpr float sampleBound = 1000.0f;
    // Frames decoded per libsndfile call.
    static constexpr int blockFrames = 4096;

private:
    // Decodes up to `frames` frames and copies them, in JUCE's channel order, to the channels of
    // destChannels (from destOffset; null or missing channels are only checked). False with
    // readError set when a sample is beyond sampleBound; position then stays.
    bool decodeBlock(int frames, int& decoded, int* const* destChannels, int numDestChannels, int destOffset);
    template <typename Sample>
    bool copyBlock(const std::vector<Sample>& block, int decoded, int* const* destChannels, int numDestChannels,
                   int destOffset);
    void noteEnd();

    std::unique_ptr<Decoder> decoder;
    const juce::AudioChannelSet layout;
    const std::vector<int> fileChannel; // file channel of each JUCE-ordered channel
    // One decoded block, blockFrames x numChannels: integers for integer PCM, else floats (the
    // other stays empty).
    std::vector<float> interleaved;
    std::vector<int> interleavedIntegers;
    juce::int64 position = 0; // the frame the decoder delivers next
    juce::int64 declaredLength = 0;
    bool exact = false;
    bool stoppedEarly = false;
    juce::String readError;
};

struct PluginAudioFileOpenResult
{
    PluginAudioFileOpenStatus status = PluginAudioFileOpenStatus::unreadable;
    // Owns the stream it was given; null unless opened.
    std::unique_ptr<PluginAudioFileReader> reader;
    // The channel count the file declares; known when opened or refused for too many channels.
    int declaredChannels = 0;
    // Frames a WAV, RF64 or AIFF header declared beyond the data present; the reader's length was
    // cut by this many.
    juce::int64 clampedFrames = 0;
    // Why nothing opened, as one sentence for the user; empty when opened.
    juce::String error;
};

// The sample rates a file may have: the range the meters measure.
inline constexpr double pluginAudioFileMinimumRate = 16.0;
inline constexpr double pluginAudioFileMaximumRate = 2822400.0;
// The output gain an Opus header may apply, in dB either way.
inline constexpr double pluginOpusGainLimitDb = 24.0;

// The sentences of PluginAudioFileOpenResult::error that do not depend on the file.
struct PluginAudioFileErrors
{
    static constexpr const char* unreadable = "The audio file could not be read.";
    static constexpr const char* notAudio = "The file is not a WAV, RF64, AIFF, FLAC, Ogg Vorbis, Opus or MP3 file.";
    static constexpr const char* notFound = "The audio file does not exist.";
    static constexpr const char* notRegular = "The audio file is not a regular file.";
    static constexpr const char* noChannels = "The audio file declares no channels.";
    static constexpr const char* severalStreams =
        "The Ogg file holds more than one stream (chained or grouped); only Ogg files with one stream are read.";
    static constexpr const char* wrongOggCodec = "The Ogg file holds neither Vorbis nor Opus audio.";
    static constexpr const char* damagedVorbisHeaders = "The Ogg Vorbis file's headers are damaged or missing.";
    static constexpr const char* tornOggPages =
        "The Ogg file's first pages are damaged: bytes that are no whole page stand before or among them.";
};

// [any thread] Opens the audio file in `stream` (which must be positionable and know its length)
// and returns its reader, or nothing and the reason (status and error). Without a reader the
// stream is deleted. Allocates nothing in proportion to a size the file claims.
PluginAudioFileOpenResult openAudioFileReader(std::unique_ptr<juce::InputStream> stream,
                                              const PluginAudioFileReaderLimits& limits = {});

// [any thread] The same, but the stream stays the caller's unless a reader was made (which then
// owns it), as juce::AudioFormat::createReaderFor needs.
PluginAudioFileOpenResult openAudioFileReaderOn(juce::InputStream* stream,
                                                const PluginAudioFileReaderLimits& limits = {});

// [any thread] The same for a file: one that does not exist or is not a regular file (a FIFO
// would block the open for ever, a device never ends) is refused before it is opened.
PluginAudioFileOpenResult openAudioFile(const juce::File& file, const PluginAudioFileReaderLimits& limits = {});
