#pragma once

#include "qel_common/audio/PluginSampleMemory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>
#include <vector>

// The loaded file's samples and what its reader reported. The reader comes from openAudioFile
// (PluginAudioFileReader.h), never from juce::AudioFormatManager directly.
//
// Counts are 64-bit while a file is being read (a reader's length is), and the buffer that holds
// the samples is a juce::AudioBuffer, whose sizes are int: a file that does not fit, after its
// length is rounded up to whole blocks, is refused with a message instead of being truncated. So
// is a file whose samples would take more memory than memoryLimitBytes, before the buffer is
// allocated.
//
// A compressed file's length is only known once the decoder stops (PluginAudioFileReader.h), and
// the length its header declares is a claim, not audio: its buffer starts small and doubles as the
// decoder delivers audio, up to the most the file's bytes can hold; at the end it is cut to what
// was decoded. Every limit (the int range, memoryLimitBytes, the question) is judged against the
// audio decoded so far, never against a guess or a header, and the buffer never grows past a
// limit that the audio has not reached. A file whose audio passes a limit is refused when it does,
// with the buffer at most twice the audio it refuses.
//
// The samples lie in one block of memory per channel (PluginSampleMemory.h), which `samples`
// refers to: a channel grows without a copy, where one block for all channels would copy every
// sample each time it doubles, and memory beyond the audio is never written, so it takes none.
//
// A few kilobytes of a compressed file can hold hours of audio (a FLAC of silence packs 5,000
// frames into a byte). Before the samples take more than confirmAboveBytes, confirmLargeBuffer
// (when set) is asked once whether to go on, with the bytes and frames of audio the file holds:
// exactly for a file of known length; for a compressed file the length its header declares when
// the audio decoded so far has not passed it, else at least the audio decoded so far. The player
// asks its user, naming the length.
//
// A file read while another stays held (the player keeps what is loaded until the new file
// replaces it, so that a refusal changes nothing) is judged with heldBytes, the memory of what
// stays: memoryLimitBytes and confirmAboveBytes bound the two together, as both are held at once.
class PluginAudioFileData
{
public:
    // The formats files are opened with (registered by the owner before the first open).
    juce::AudioFormatManager formats;
    juce::AudioBuffer<float> samples; // channels x frames at the file's own rate (see releaseSamples)
    juce::StringArray paths;          // the first one is the loaded file
    int numChannels = 0;
    int lengthInSamples = 0;
    double sampleRate = 0.0;
    std::optional<juce::AudioChannelSet> layout;
    // Why the last takeReaderFormat or readSamples refused or failed; empty after a success and
    // after a cancelled read.
    juce::String readError;
    // The most the sample buffer may take: by default half of this computer's memory.
    juce::int64 memoryLimitBytes = defaultMemoryLimitBytes();
    // Beyond this, confirmLargeBuffer decides (a read it declines ends like a cancelled one): with
    // the memory the file's samples take and the frames it holds, at least (atLeast: a compressed
    // file still being decoded) or as its header or its exact length says.
    juce::int64 confirmAboveBytes = juce::int64{2} << 30;
    std::function<bool(juce::int64 bytes, juce::int64 frames, bool atLeast)> confirmLargeBuffer;
    // Memory held beside these samples while they are read, counted against memoryLimitBytes and
    // confirmAboveBytes with them (the bytes confirmLargeBuffer gets are the file's own).
    juce::int64 heldBytes = 0;
    // The frames readSamples asks its reader for at a time (rounded up to whole blocks): enough
    // that a call costs nothing beside its audio, few enough that a cancel is seen within
    // milliseconds.
    int readFrames = 65536;

    // Takes the reader's channel count, length, rate and layout. False, with readError set and
    // nothing changed, when the reader has no channels or a negative length, or when its exact
    // length rounded up to whole blocks of blockSize does not fit a buffer or the memory limit.
    // A length that is only the most a compressed file may hold is taken as it is (at most the
    // int range) and checked while the file is read. [worker or message thread]
    bool takeReaderFormat(juce::AudioFormatReader& reader, int blockSize);

    // Reads numChannels x lengthInSamples samples from reader position readerStart on into
    // `samples`, which ends padded with zeros up to a whole number of blocks of blockSize. The
    // reader is asked for readFrames at a time, rounded up to whole blocks (the block is the
    // analysis hop, which may be a few dozen frames: a decoder asked for so few frames at a time
    // spends its time in calls, and a PCM file's in reads of a few hundred bytes). A reader
    // whose length is exact fills a buffer allocated once at the padded size; a reader that
    // lowers its length when its decoder stops fills a buffer that grows with its audio, and ends
    // lengthInSamples there; the limits are judged a block at a time, as its audio arrives.
    // progress (may be empty) gets the fraction read before each read of the reader: 0,
    // n / length, 2 x n / length ... (never 1), n the frames of a read, for an exact length, else
    // the fraction of the file's bytes decoded, and returns false to cancel.
    // False for a block size, channel count or length that is not usable, a length that does not
    // fit a buffer once rounded up or the memory limit, a buffer that cannot be allocated (the
    // buffer is then empty), a cancel or a failed read (it then keeps what was read so far). A
    // length of 0 gives true and an empty buffer. [the progress window's job thread]
    [[nodiscard]] bool readSamples(juce::AudioFormatReader& reader, int blockSize, juce::int64 readerStart,
                                   const std::function<bool(double)>& progress);

    // Pads the samples (read by readSamples) to lengthInSamples rounded up to whole blocks of
    // blockSize instead of the block size they were read with, silent after the audio: what is
    // analysed in blocks of blockSize then ends with the block that holds the last frame, as if
    // the file had been read in such blocks. The buffer gains or loses less than one block. False,
    // with readError set, when the rounded length does not fit a buffer or the memory is not there
    // (the buffer is then empty), or when the samples were not read by readSamples.
    [[nodiscard]] bool padToBlocks(int blockSize);

    // Takes the samples and the format `read` holds (read by readSamples), leaving it empty.
    void takeSamplesOf(PluginAudioFileData& read);
    // Empties the sample buffer and frees its memory (a resize of `samples` would leave the
    // blocks it refers to held until the next read).
    void releaseSamples();
    // The memory the sample buffer takes.
    juce::int64 sampleBytes() const;

    // The length rounded up to whole blocks, or nothing when the rounded length does not fit a
    // buffer (above the int range). A length of 0 or less stays 0.
    static std::optional<int> paddedLength(juce::int64 length, int blockSize);
    // Half of the computer's memory.
    static juce::int64 defaultMemoryLimitBytes();
    // The sentence that refuses a buffer of `bytes` beyond `limitBytes`; with atLeast, of a
    // compressed file whose audio decoded so far passes the limit; with heldBytes, the sentence
    // names the memory held beside it when only the two together pass the limit.
    static juce::String memoryRefusal(juce::int64 bytes, juce::int64 limitBytes, bool atLeast = false,
                                      juce::int64 heldBytes = 0);
    // "1.5 GB", "300 MB", "12 kB".
    static juce::String sizeText(juce::int64 bytes);

private:
    // Whether the samples may take `frames` per channel (a whole number of blocks): false with
    // readError set beyond the int range or the memory limit, and false with readError empty when
    // confirmLargeBuffer declines (asked with namedFrames, at least or exactly).
    bool admit(juce::int64 frames, juce::int64 namedFrames, bool atLeast);
    // Grows the buffer of a compressed file to hold `frames` per channel of decoded audio
    // (keeping what it holds): twice what it was, never past a limit that the audio has not
    // reached, nor past mostFrames (what the file's bytes can hold). declaredFrames (or -1) is
    // what the question names while the audio has not passed it.
    bool growFor(juce::int64 frames, int blockSize, juce::int64 mostFrames, juce::int64 declaredFrames);
    // Sizes the buffer to `frames` per channel, silent where it is new (a decoder that writes
    // nothing for a frame leaves silence, not the last file's samples), keeping what it holds when
    // `keep`; false with readError set when the memory is not there.
    bool allocate(juce::int64 frames, bool keep);

    std::vector<PluginSampleMemory> channelMemory; // what `samples` refers to
    bool largeBufferConfirmed = false;

public:
    static constexpr const char* tooLongText =
        "The audio file is too long to load (a channel holds at most about 2.1 billion samples).";
    static constexpr const char* outOfMemoryText = "Not enough memory to load the audio file.";
    static constexpr const char* readFailedText = "The audio file could not be read.";
    static constexpr const char* badFormatText = "The audio file has no channels or no length.";
};

// Sets the first `length` samples of every channel that are not numbers (or are infinite) to
// silence. Decoders hand float files over as they are, and such a sample would turn every
// spectrum and readout it reaches into NaN. [any thread but the audio thread]
void silenceNonFiniteSamples(juce::AudioBuffer<float>& buffer, int length);
