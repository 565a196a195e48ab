#pragma once

#include "qel_common/audio/PluginAudioDecoder.h"
#include "qel_common/audio/PluginAudioFileErrors.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <vector>

// Audio files from outside: WAV, RF64, AIFF/AIFC, FLAC, Ogg Vorbis, Ogg Opus and MP3. Every path
// that decodes a user's file (the player, the capture tool, the file check, the reference
// distribution, the built-in tests, the host tool) opens it here, and only here.
//
// The libraries made for each format decode it (PluginAudioDecoders.h): libsndfile parses WAV,
// RF64 and AIFF and decodes their encodings, libFLAC decodes FLAC, libmpg123 MPEG audio, and
// libvorbis and libopus the packets that libogg gathers from an Ogg stream's pages. Each decodes
// to the end of its data, and none of them prints a word.
//
// This opener keeps only what they do not do:
// - the decoder is chosen by the file's first bytes (PluginAudioSignature.h), never by offering
//   the bytes to every decoder in turn, and the decoder must then agree on the container;
// - an Ogg file's pages are walked once, checksums checked (PluginOggStreams.h): more than one
//   logical stream (chained or grouped) is refused, since the decoders read one and would drop
//   the others silently; a skeleton stream beside the audio is metadata and passes;
// - a Vorbis setup header's codebooks are measured before libvorbis builds its tables from them,
//   and a setup beyond what any encoder writes is refused (PluginVorbisSetup.h);
// - channel counts and sample rates outside what the product measures are refused, and what is
//   not a regular file is refused before it is opened (a FIFO would block for ever);
// - channels come out in JUCE's order of their types: a channel whose loudspeaker the format
//   names keeps that role, and a channel it names none for (beyond the eight of the Vorbis order,
//   beyond a partial WAV speaker mask) is a discrete channel, measured as a plain channel. The
//   reader cannot be made with a channel map that leaves one of its channels out;
// - a decoded sample beyond the bound of its kind is damage: the read fails and says so;
// - every refusal and every failed read is one sentence of this product's.
//
// Damage a decoder steps over keeps the audio after it in place: a FLAC frame whose checksum fails
// or that was lost (the first and the last included), and MP3 frames whose damaged headers name
// another rate, come out as silence of their length (each decoder's source says how it finds
// them). Junk between MP3 frames that would decode as false frames, and false frames themselves,
// are skipped. The read goes on, and getDamageWarning() says how much was silenced and skipped, in
// one sentence a caller shows or logs; a measurement of the file is not to be trusted while frames
// are silenced. A FLAC that ends short of the total its STREAMINFO declares, or an MP3 short of its
// Xing or Info frame's count (cut off), is said in the same sentence, and an MP3 whose end cuts a
// frame in two says that; so is a FLAC without a total whose last frames are damaged (how many is
// unknown, so none are filled).
//
// The length a compressed file declares (a FLAC STREAMINFO total, an MP3 Xing frame count, an
// Ogg granule position) is never trusted, either way: the decoders decode past a length declared
// too short (MP3s joined with cat, a FLAC whose total is wrong) and stop where the audio stops
// when it is declared too long. lengthInSamples is therefore the most the file's bytes can hold
// until a read reaches the decoder's end; the reader then lowers it to the frames decoded.
// Callers read until lengthInSamples, re-checking it after every read, and size nothing by it
// while isLengthExact() is false. WAV, RF64 and AIFF lengths are exact: a data size beyond the
// file is cut to the data present (clampedFrames says by how much), and a WAV whose RIFF and data
// sizes are both 0 (a recorder stopped before it wrote them) holds the rest of the file.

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

// A reader of one file. Reads from one thread at a time; sequential reads are fastest (a read
// elsewhere seeks, which for compressed audio decodes from the start of the file). Never throws.
class PluginAudioFileReader final : public juce::AudioFormatReader
{
public:
    // [any thread] A reader that takes the stream (it is deleted with the reader) and the decoder
    // that reads it, with the layout of the file's channels and, for each channel of the layout in
    // JUCE's order, the file channel it comes from. Null unless the layout has one channel per
    // channel of the file and the map names each file channel once; a null result leaves the
    // stream with the caller.
    static std::unique_ptr<PluginAudioFileReader> create(juce::InputStream* stream,
                                                         std::unique_ptr<PluginAudioDecoder> decoder,
                                                         const juce::AudioChannelSet& layout,
                                                         std::vector<int> fileChannelOfJuceChannel);
    ~PluginAudioFileReader() override;

    // Channels in JUCE's order of the layout's types; frames past the end read as silence. False
    // (with getReadError() set) when the decoder fails or a sample is beyond the bound; every
    // later read then fails too.
    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;
    juce::AudioChannelSet getChannelLayout() override { return layout; }

    // True when lengthInSamples is the number of frames the file holds: always for WAV, RF64 and
    // AIFF, and for compressed audio once a read has reached the decoder's end (or settleLength
    // ran).
    bool isLengthExact() const noexcept { return exact; }
    // The decoder stopped before the length the file's header declared (the file was cut short or
    // its header overstates it), or in damage that left an unknown number of frames out at the end.
    bool endedEarly() const noexcept { return stoppedEarly; }
    // The file's last frames could not be decoded and no declared total says how many there were:
    // the audio ends early, by how much is unknown. False until the length is exact.
    bool lostFramesAtEnd() const noexcept { return lostAtEnd; }
    // The frames the file's header declares, or -1 (a hint for a first buffer, nothing more).
    juce::int64 getDeclaredLength() const noexcept { return decoder->getInfo().declaredFrames; }
    // Why a read failed; empty while none has.
    const juce::String& getReadError() const noexcept { return readError; }
    // The fraction of the file's bytes the decoder has consumed (0 to 1): the progress of a
    // sequential read while the length is not exact.
    double getByteProgress() const;
    // A read has delivered a sample that is not a number or is infinite (a float file's; integer
    // PCM never holds one), over every pass: a caller that silences them may skip its pass over
    // the samples while this is false.
    bool hasDeliveredNonFiniteSamples() const noexcept { return deliveredNonFinite; }
    // The largest sample magnitude a read accepts from this file (sampleBound or lossySampleBound).
    float getSampleBound() const noexcept { return bound; }
    // Frames read so far (from frame 0 on, over every pass) that are silence in place of audio the
    // file's damage made undecodable; 0 for an undamaged file.
    juce::int64 getSilencedFrames() const noexcept { return silenced; }
    // Frames the file's header declares beyond where its audio ended, where the header's total
    // counts what was written (FLAC): audio lost at the end. 0 until the length is exact.
    juce::int64 getMissingFrames() const noexcept;
    // Bytes of junk between frames skipped so far (over every pass), in which false frames stood.
    juce::int64 getSkippedJunkBytes() const noexcept { return skippedJunk; }
    // Whether a read reached the end of a stream that ends partway through a frame (cut off).
    bool endsInsideFrame() const noexcept { return cutOff; }
    // One sentence that says how much audio damage silenced ("The audio file is damaged: 1152
    // frames (0.03 s) could not be decoded and are read as silence."), how much junk was skipped
    // ("The audio file is damaged: 65536 bytes of junk between its frames were skipped."), how far
    // short of its declared total the file ends ("The audio file is damaged: it ends 14080 frames
    // (0.29 s) short of the 96000 its header declares."), or else that it ends partway through a
    // frame ("The audio file is damaged: it ends partway through a frame."), where damage ended a
    // file without a total ("The audio file is damaged: the frames after 61440 (1.28 s) could not
    // be decoded and are left out."), or several of these joined by ", and "; empty while there is
    // none.
    juce::String getDamageWarning() const;

    // Decodes from frame 0 to where the decoder stops without keeping the samples, so that
    // lengthInSamples becomes exact, then returns to frame 0. progress (may be empty) gets the
    // byte fraction consumed and returns false to cancel. False on a failed read or a cancel.
    // Costs one decoding pass; memory stays that of one block.
    bool settleLength(const std::function<bool(double)>& progress = {});

    // Samples decoded beyond +-sampleBound (+60 dBFS) are treated as damage: no PCM file holds
    // them, while a float WAV with the wrong sample size decodes to 3e38.
    static constexpr float sampleBound = 1000.0f;
    // A lossy decoder (MP3, Vorbis, Opus) overshoots full scale by a few dB on clipped audio;
    // beyond +12 dBFS its output is damage (damaged frames decode to +24 dBFS and more).
    static constexpr float lossySampleBound = 4.0f;
    // Frames decoded per call of the decoder when reading without a destination.
    static constexpr int blockFrames = 4096;

private:
    PluginAudioFileReader(juce::InputStream* stream, std::unique_ptr<PluginAudioDecoder> decoder,
                          const juce::AudioChannelSet& layout, std::vector<int> fileChannelOfJuceChannel);

    // Decodes up to `frames` frames and copies them, in JUCE's channel order, to the channels of
    // destChannels (from destOffset; null or missing channels are only checked). Returns the
    // frames decoded (0 at the decoder's end), or -1 with readError set.
    int decodeBlock(int frames, int* const* destChannels, int numDestChannels, int destOffset);
    // Moves the decoder to `frame` (back to 0 and forward by decoding when it cannot seek).
    bool seekTo(juce::int64 frame);
    void noteEnd();

    std::unique_ptr<PluginAudioDecoder> decoder;
    const juce::AudioChannelSet layout;
    const std::vector<int> fileChannel; // file channel of each JUCE-ordered channel
    const juce::int64 streamBytes;
    float bound = sampleBound;
    juce::int64 position = 0; // the frame the decoder delivers next
    bool exact = false;
    bool stoppedEarly = false;
    bool lostAtEnd = false;
    bool deliveredNonFinite = false;
    juce::int64 silenced = 0;
    juce::int64 skippedJunk = 0;
    bool cutOff = false;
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

// [any thread] Opens the audio file in `stream` (which must be positionable and know its length)
// and returns its reader, or nothing and the reason (status and error). Without a reader the
// stream is deleted. Allocates nothing in proportion to a size the file claims; reads an Ogg
// file's pages once, and of other files only their headers.
PluginAudioFileOpenResult openAudioFileReader(std::unique_ptr<juce::InputStream> stream,
                                              const PluginAudioFileReaderLimits& limits = {});

// [any thread] The same, but the stream stays the caller's unless a reader was made (which then
// owns it), as juce::AudioFormat::createReaderFor needs.
PluginAudioFileOpenResult openAudioFileReaderOn(juce::InputStream* stream,
                                                const PluginAudioFileReaderLimits& limits = {});

// [any thread] The same for a file: one that does not exist or is not a regular file (a FIFO
// would block the open for ever, a device never ends) is refused before it is opened.
PluginAudioFileOpenResult openAudioFile(const juce::File& file, const PluginAudioFileReaderLimits& limits = {});
