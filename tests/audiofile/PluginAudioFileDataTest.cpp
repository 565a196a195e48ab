#include "qel_common/audio/PluginAudioFileData.h"
#include "qel_common/audio/PluginAudioFileReader.h"
#include "support/LongAudioFiles.h"
#include "support/MemoryUse.h"
#include "support/UniqueFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace
{
// A reader of generated audio that records every read: sample i of channel c is c * 1000 + i + 1
// (never 0, so zero padding is told apart from audio). Reads can be made to fail from a chosen
// read on.
class RecordingReader : public juce::AudioFormatReader
{
public:
    RecordingReader(int channels, juce::int64 length) : juce::AudioFormatReader(nullptr, "generated")
    {
        numChannels = static_cast<unsigned int>(channels);
        lengthInSamples = length;
        sampleRate = 48000.0;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    static float valueAt(int channel, juce::int64 position)
    {
        return static_cast<float>(channel * 1000 + position + 1);
    }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        reads.emplace_back(startSampleInFile, numSamples);
        if (failFromRead >= 0 && static_cast<int>(reads.size()) > failFromRead)
            return false;
        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destChannels[c] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*>(destChannels[c]) + startOffsetInDestBuffer;
            for (int i = 0; i < numSamples; ++i)
                out[i] = valueAt(c, startSampleInFile + i);
        }
        return true;
    }

    std::vector<std::pair<juce::int64, int>> reads;
    int failFromRead = -1; // reads with a 0-based index at or above this fail
};

// A reader that says it read and writes nothing, as JUCE's WAV and AIFF readers do for a bit
// depth they do not decode.
class SilentReader : public juce::AudioFormatReader
{
public:
    SilentReader(int channels, juce::int64 length) : juce::AudioFormatReader(nullptr, "nothing written")
    {
        numChannels = static_cast<unsigned int>(channels);
        lengthInSamples = length;
        sampleRate = 48000.0;
        bitsPerSample = 12;
    }

    bool readSamples(int* const*, int, int, juce::int64, int) override { return true; }
};

struct ReadCase
{
    const char* name;
    int channels;
    int length;
    int blockSize;
    juce::int64 readerStart;
    bool expected;
    std::vector<double> progress;
    std::vector<std::pair<juce::int64, int>> reads;
    int bufferLength;
    int readFrames = 1; // one block a read unless a row says otherwise
};

const std::vector<ReadCase> readCases{
    {"1000 samples in blocks of 256",
     2,
     1000,
     256,
     0,
     true,
     {0.0, 0.256, 0.512, 0.768},
     {{0, 256}, {256, 256}, {512, 256}, {768, 232}},
     1024},
    {"a whole number of blocks", 1, 512, 256, 0, true, {0.0, 0.5}, {{0, 256}, {256, 256}}, 512},
    {"one block larger than the file", 2, 100, 256, 0, true, {0.0}, {{0, 100}}, 256},
    {"reading from a later reader position",
     2,
     300,
     256,
     500,
     true,
     {0.0, 256.0 / 300.0},
     {{500, 256}, {756, 44}},
     512},
    {"reads of 600 frames: three blocks of 256 each",
     2,
     1000,
     256,
     0,
     true,
     {0.0, 0.768},
     {{0, 768}, {768, 232}},
     1024,
     600},
    {"reads as long as the file", 1, 1000, 256, 0, true, {0.0}, {{0, 1000}}, 1024, 65536},
    {"a read of whole blocks longer than one asked",
     1,
     1000,
     256,
     0,
     true,
     {0.0, 0.512},
     {{0, 512}, {512, 488}},
     1024,
     257},
    {"an empty file", 2, 0, 256, 0, true, {}, {}, 0},
    {"block size 0", 2, 1000, 0, 0, false, {}, {}, -1},
    {"negative block size", 2, 1000, -256, 0, false, {}, {}, -1},
    {"no channels", 0, 1000, 256, 0, false, {}, {}, -1},
    {"negative length", 2, -1, 256, 0, false, {}, {}, -1},
};

TEST(PluginAudioFileData, readSamplesReadsBlockByBlockAndPadsWithZeros)
{
    for (const auto& c : readCases)
    {
        SCOPED_TRACE(c.name);
        RecordingReader reader(std::max(c.channels, 1), c.readerStart + std::max(c.length, 0));
        PluginAudioFileData data;
        data.numChannels = c.channels;
        data.lengthInSamples = c.length;
        data.readFrames = c.readFrames;
        std::vector<double> progress;
        const bool ok = data.readSamples(reader, c.blockSize, c.readerStart, [&](double fraction) {
            progress.push_back(fraction);
            return true;
        });
        EXPECT_EQ(ok, c.expected);
        EXPECT_EQ(reader.reads, c.reads);
        ASSERT_EQ(progress.size(), c.progress.size());
        for (std::size_t i = 0; i < progress.size(); ++i)
            EXPECT_DOUBLE_EQ(progress[i], c.progress[i]) << "call " << i;
        if (!ok)
        {
            EXPECT_FALSE(data.readError.isEmpty());
            continue;
        }
        EXPECT_TRUE(data.readError.isEmpty());
        ASSERT_EQ(data.samples.getNumSamples(), c.bufferLength);
        ASSERT_EQ(data.samples.getNumChannels(), c.channels);
        for (int channel = 0; channel < c.channels; ++channel)
            for (int i = 0; i < c.bufferLength; ++i)
            {
                const float expected = i < c.length ? RecordingReader::valueAt(channel, c.readerStart + i) : 0.0f;
                ASSERT_EQ(data.samples.getSample(channel, i), expected) << "channel " << channel << " sample " << i;
            }
    }
}

// Samples read in blocks of one size are padded again to whole blocks of another (the hop once the
// engine runs at the file's rate): the audio stays bit for bit, the frames after it are silence,
// and the buffer ends with the block that holds the last frame, longer or shorter than before.
TEST(PluginAudioFileData, padToBlocksEndsTheBufferWithTheBlockOfTheLastFrame)
{
    const struct
    {
        int length;
        int readBlock;
        int padBlock;
        int bufferLength;
    } rows[] = {
        {1000, 256, 300, 1200}, // grows
        {1000, 256, 1440, 1440},
        {1000, 1440, 256, 1024}, // shrinks
        {1000, 256, 1000, 1000}, // no padding left
        {1000, 256, 512, 1024},  // as it was
        {1000, 256, 1, 1000},
        {48000, 5760, 1440, 48960}, // 1 s at 48 kHz read at 192 kHz's hop, analysed at 48 kHz's
        {48000, 1323, 1440, 48960}, // ... read at 44.1 kHz's
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.length) + " frames read in blocks of " + std::to_string(row.readBlock)
                     + ", padded to blocks of " + std::to_string(row.padBlock));
        RecordingReader reader(2, row.length);
        PluginAudioFileData data;
        ASSERT_TRUE(data.takeReaderFormat(reader, row.readBlock));
        ASSERT_TRUE(data.readSamples(reader, row.readBlock, 0, {}));
        // Whatever lay after the audio before: the new padding is silence.
        for (int c = 0; c < 2; ++c)
            for (int i = row.length; i < data.samples.getNumSamples(); ++i)
                data.samples.setSample(c, i, 7.0f);
        ASSERT_TRUE(data.padToBlocks(row.padBlock)) << data.readError;
        EXPECT_TRUE(data.readError.isEmpty());
        EXPECT_EQ(data.lengthInSamples, row.length);
        ASSERT_EQ(data.samples.getNumSamples(), row.bufferLength);
        ASSERT_EQ(data.samples.getNumChannels(), 2);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < row.bufferLength; ++i)
                ASSERT_EQ(data.samples.getSample(c, i), i < row.length ? RecordingReader::valueAt(c, i) : 0.0f)
                    << "channel " << c << " sample " << i;
        EXPECT_EQ(data.sampleBytes(), juce::int64{2} * row.bufferLength * 4);
    }

    // Refused without a change: a block size below 1, and samples that readSamples did not read
    // (their memory is not the data's to resize).
    RecordingReader reader(1, 1000);
    PluginAudioFileData data;
    ASSERT_TRUE(data.takeReaderFormat(reader, 256));
    ASSERT_TRUE(data.readSamples(reader, 256, 0, {}));
    EXPECT_FALSE(data.padToBlocks(0));
    EXPECT_FALSE(data.readError.isEmpty());
    EXPECT_EQ(data.samples.getNumSamples(), 1024);
    PluginAudioFileData foreign;
    foreign.numChannels = 1;
    foreign.lengthInSamples = 1000;
    foreign.samples.setSize(1, 1024);
    foreign.samples.clear();
    foreign.samples.setSample(0, 999, 0.5f);
    EXPECT_FALSE(foreign.padToBlocks(300));
    EXPECT_FALSE(foreign.readError.isEmpty());
    EXPECT_EQ(foreign.samples.getNumSamples(), 1024);
    EXPECT_EQ(foreign.samples.getSample(0, 999), 0.5f);
}

// The block is the analysis hop: 32 frames before the engine was ever prepared (a standalone
// application without an audio device), about 1,400 once it runs at a device's rate. Asked for a
// block at a time, a PCM file took a read of the disk per hop and a 3-hour WAV loaded 6 times
// slower than ffmpeg decoded it. The reader is asked for whole blocks of at least readFrames, and
// the padding stays a whole number of blocks.
TEST(PluginAudioFileData, theReaderIsAskedForLongPiecesWhateverTheBlock)
{
    const struct
    {
        int blockSize;
        std::vector<std::pair<juce::int64, int>> reads;
        int bufferLength;
    } rows[] = {
        {32, {{0, 65536}, {65536, 65536}, {131072, 65536}, {196608, 3392}}, 200000},
        {1440, {{0, 66240}, {66240, 66240}, {132480, 66240}, {198720, 1280}}, 200160},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.blockSize);
        RecordingReader reader(2, 200000);
        PluginAudioFileData data;
        ASSERT_TRUE(data.takeReaderFormat(reader, row.blockSize));
        ASSERT_TRUE(data.readSamples(reader, row.blockSize, 0, {}));
        EXPECT_EQ(reader.reads, row.reads);
        ASSERT_EQ(data.samples.getNumSamples(), row.bufferLength);
        EXPECT_EQ(data.samples.getSample(1, 199999), RecordingReader::valueAt(1, 199999));
        if (row.bufferLength > 200000)
            EXPECT_EQ(data.samples.getSample(1, 200000), 0.0f) << "padding";
    }
}

// Read in long pieces or a block at a time, a file's buffer holds the same samples, bit for bit,
// the same length and the same damage sentence: a PCM file, and compressed files whose length is
// known only at their decoder's end (their buffer grows as the audio arrives).
TEST(PluginAudioFileData, longPiecesReadWhatBlocksRead)
{
    const auto folder = testsupport::uniqueTempFolder("qel-read-pieces");
    ASSERT_TRUE(folder.createDirectory());
    const auto wav = folder.getChildFile("take.wav");
    const auto mp3 = folder.getChildFile("joined.mp3");
    const auto flac = folder.getChildFile("no total.flac");
    ASSERT_TRUE(testsupport::writeLongWav(wav, 48000.0, 2, 100.0));
    ASSERT_TRUE(testsupport::makeJoinedMp3(folder, mp3, 60));
    ASSERT_TRUE(testsupport::makeFlacWithoutTotal(folder, flac, 44100.0, 2, 70.0));
    for (const auto& file : {wav, mp3, flac})
    {
        SCOPED_TRACE(file.getFileName());
        std::vector<PluginAudioFileData> loaded(2);
        juce::String damage[2];
        for (int i = 0; i < 2; ++i)
        {
            auto opened = openAudioFile(file);
            ASSERT_NE(opened.reader, nullptr) << opened.error;
            auto& data = loaded[static_cast<std::size_t>(i)];
            data.readFrames = i == 0 ? 1 : 65536;
            ASSERT_TRUE(data.takeReaderFormat(*opened.reader, 1323));
            ASSERT_TRUE(data.readSamples(*opened.reader, 1323, 0, {})) << data.readError;
            damage[i] = opened.reader->getDamageWarning();
        }
        EXPECT_EQ(loaded[0].lengthInSamples, loaded[1].lengthInSamples);
        EXPECT_EQ(damage[0], damage[1]);
        ASSERT_EQ(loaded[0].samples.getNumSamples(), loaded[1].samples.getNumSamples());
        ASSERT_EQ(loaded[0].samples.getNumChannels(), loaded[1].samples.getNumChannels());
        for (int c = 0; c < loaded[0].samples.getNumChannels(); ++c)
            EXPECT_EQ(std::memcmp(loaded[0].samples.getReadPointer(c), loaded[1].samples.getReadPointer(c),
                                  sizeof(float) * static_cast<std::size_t>(loaded[0].samples.getNumSamples())),
                      0)
                << "channel " << c;
    }
    folder.deleteRecursively();
}

TEST(PluginAudioFileData, readSamplesStopsWhenCancelledOrWhenTheReaderFails)
{
    {
        SCOPED_TRACE("cancelled at the second block");
        RecordingReader reader(2, 1000);
        PluginAudioFileData data;
        data.numChannels = 2;
        data.lengthInSamples = 1000;
        data.readFrames = 256;
        int calls = 0;
        EXPECT_FALSE(data.readSamples(reader, 256, 0, [&](double) { return ++calls < 2; }));
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(reader.reads.size(), 1u);
        EXPECT_TRUE(data.readError.isEmpty()) << "a cancel is no error";
        EXPECT_EQ(data.samples.getSample(1, 255), RecordingReader::valueAt(1, 255)) << "what was read stays";
    }
    {
        SCOPED_TRACE("the third read fails");
        RecordingReader reader(2, 1000);
        reader.failFromRead = 2;
        PluginAudioFileData data;
        data.numChannels = 2;
        data.lengthInSamples = 1000;
        data.readFrames = 256;
        EXPECT_FALSE(data.readSamples(reader, 256, 0, {}));
        EXPECT_EQ(reader.reads.size(), 3u);
        EXPECT_EQ(data.readError, PluginAudioFileData::readFailedText);
    }
}

// A length near the int range fits a buffer, but not once it is rounded up to whole blocks: that
// is refused before anything is allocated or read.
TEST(PluginAudioFileData, lengthsBeyondABufferAreRefusedWithAMessage)
{
    constexpr int intMax = std::numeric_limits<int>::max();
    RecordingReader reader(2, intMax);
    PluginAudioFileData data;
    data.numChannels = 2;
    data.lengthInSamples = intMax - 10;
    bool progressCalled = false;
    EXPECT_FALSE(data.readSamples(reader, 256, 0, [&](double) { return progressCalled = true; }));
    EXPECT_EQ(data.readError, PluginAudioFileData::tooLongText);
    EXPECT_FALSE(progressCalled);
    EXPECT_TRUE(reader.reads.empty());
    EXPECT_EQ(data.samples.getNumSamples(), 0);

    struct PadCase
    {
        juce::int64 length;
        int blockSize;
        std::optional<int> padded;
    };
    const PadCase padCases[] = {
        {1000, 256, 1024},
        {1024, 256, 1024},
        {0, 256, 0},
        {-5, 256, 0},
        {1, 4096, 4096},
        {intMax, 1, intMax},
        {intMax - 255, 256, intMax - 255},
        {intMax - 254, 256, std::nullopt},
        {intMax, 2, std::nullopt},
        {juce::int64(3) << 31, 4096, std::nullopt},
    };
    for (const auto& c : padCases)
        EXPECT_EQ(PluginAudioFileData::paddedLength(c.length, c.blockSize), c.padded)
            << c.length << " in blocks of " << c.blockSize;
}

TEST(PluginAudioFileData, takeReaderFormatRefusesReadersItCannotHold)
{
    struct FormatCase
    {
        const char* name;
        int channels;
        juce::int64 length;
        bool expected;
        const char* error;
    };
    const FormatCase cases[] = {
        {"stereo minute", 2, 48000 * 60, true, ""},
        {"empty file", 1, 0, true, ""},
        {"no channels", 0, 1000, false, PluginAudioFileData::badFormatText},
        {"negative length", 2, -1, false, PluginAudioFileData::badFormatText},
        {"beyond the int range", 2, juce::int64(5) << 30, false, PluginAudioFileData::tooLongText},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingReader reader(1, c.length);
        reader.numChannels = static_cast<unsigned int>(c.channels);
        PluginAudioFileData data;
        data.numChannels = 7;
        data.lengthInSamples = 7;
        EXPECT_EQ(data.takeReaderFormat(reader, 256), c.expected);
        EXPECT_EQ(data.readError, juce::String(c.error));
        EXPECT_EQ(data.numChannels, c.expected ? c.channels : 7);
        EXPECT_EQ(data.lengthInSamples, c.expected ? static_cast<int>(c.length) : 7) << "nothing changes on refusal";
        EXPECT_EQ(data.sampleRate, c.expected ? 48000.0 : 0.0);
    }
}
} // namespace

// Samples a reader does not write read as silence: neither heap bytes nor the last file's samples,
// whether the next file's buffer has the last one's size or a new one.
TEST(PluginAudioFileData, samplesAReaderDoesNotWriteAreSilent)
{
    for (const int silentLength : {1000, 5000, 300})
    {
        SCOPED_TRACE(silentLength);
        PluginAudioFileData data;
        RecordingReader audio(2, 1000);
        ASSERT_TRUE(data.takeReaderFormat(audio, 256));
        ASSERT_TRUE(data.readSamples(audio, 256, 0, {}));
        ASSERT_NE(data.samples.getSample(1, 999), 0.0f);

        SilentReader silent(2, silentLength);
        ASSERT_TRUE(data.takeReaderFormat(silent, 256));
        ASSERT_TRUE(data.readSamples(silent, 256, 0, {}));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < data.samples.getNumSamples(); ++i)
                ASSERT_EQ(data.samples.getSample(c, i), 0.0f) << "channel " << c << " sample " << i;
    }
}

namespace
{
// A compressed stream of generated audio whose length is not known until its decoder stops, as
// FLAC without a total, MP3 without a Xing frame or Ogg decode: `frames` frames of 0.25, while the
// stream says its bytes could hold `mostFrames` and its header declares `declaredFrames` (or -1).
class GeneratedDecoder : public PluginAudioDecoder
{
public:
    GeneratedDecoder(int channels, juce::int64 frames, juce::int64 mostFrames, juce::int64 declaredFrames,
                     juce::int64 fileBytes)
        : total(frames), planes(static_cast<std::size_t>(channels), std::vector<float>(blockFrames, 0.25f))
    {
        info.channels = channels;
        info.sampleRate = 48000.0;
        info.declaredFrames = declaredFrames;
        info.frames = mostFrames;
        info.exactLength = false;
        info.formatName = "FLAC file";
        info.fileBytes = fileBytes;
        for (const auto& plane : planes)
            pointers.push_back(plane.data());
    }

    bool next(int maxFrames, PluginDecodedBlock& block) override
    {
        block.frames = static_cast<int>(std::min<juce::int64>({maxFrames, blockFrames, total - delivered}));
        block.stride = 1;
        block.floats = pointers.data();
        delivered += block.frames;
        return true;
    }
    bool restart() override
    {
        delivered = 0;
        return true;
    }
    juce::int64 bytesConsumed() const override { return info.fileBytes * delivered / std::max<juce::int64>(total, 1); }

private:
    static constexpr int blockFrames = 4096;
    const juce::int64 total;
    juce::int64 delivered = 0;
    std::vector<std::vector<float>> planes;
    std::vector<const float*> pointers;
};

std::unique_ptr<PluginAudioFileReader> generatedReader(int channels, juce::int64 frames, juce::int64 mostFrames,
                                                       juce::int64 declaredFrames, juce::int64 fileBytes)
{
    // The stream's bytes are never read: its length is what the file's size is.
    static const std::vector<char> bytes(1 << 20);
    auto* stream = new juce::MemoryInputStream(bytes.data(), static_cast<std::size_t>(fileBytes), false);
    std::vector<int> map(static_cast<std::size_t>(channels));
    std::iota(map.begin(), map.end(), 0);
    auto reader = PluginAudioFileReader::create(
        stream, std::make_unique<GeneratedDecoder>(channels, frames, mostFrames, declaredFrames, fileBytes),
        juce::AudioChannelSet::discreteChannels(channels), std::move(map));
    if (reader == nullptr)
        delete stream;
    return reader;
}
} // namespace

// A compressed file's length is unknown until its decoder stops, and what its bytes could hold
// says nothing of it (a megabyte of FLAC can hold days of silence, or a minute of music). Its
// buffer follows the audio decoded: it grows as the audio arrives, to at most twice the audio,
// and every limit is judged against that audio when the audio reaches it, never against what the
// file's bytes could hold or a header declares. The large-file question names the total a header
// declares while the audio has not passed it (and the bytes can hold it), otherwise the audio
// decoded so far, at least.
TEST(PluginAudioFileData, aCompressedFilesBufferAndItsLimitsFollowTheAudioDecoded)
{
    constexpr juce::int64 mebibyte = 1 << 20;
    constexpr int readHop = 1024;
    constexpr juce::int64 minute = 48000 * 60; // frames; 22 MB in stereo floats
    constexpr juce::int64 daysOfSilence = juce::int64{1} << 36;
    struct Question
    {
        juce::int64 bytes;
        juce::int64 frames;
        bool atLeast;
        bool operator==(const Question&) const = default;
    };
    struct Row
    {
        const char* what;
        juce::int64 audio;      // frames the decoder delivers
        juce::int64 mostFrames; // what the file's bytes could hold
        juce::int64 declared;
        juce::int64 memoryLimit;
        juce::int64 confirmAbove; // 0: no question
        bool userConfirms;
        const char* error; // nullptr: loads; "": declined
        std::optional<Question> asked;
        juce::int64 mostHeld; // bytes the buffer may hold at the end
    };
    // 1 MB of file: the bytes could hold 16 million frames at 16 a byte, 128 MB in stereo floats.
    // A question at 8 MB is asked when the hop that passes 1,048,576 frames arrives.
    const juce::int64 passing = 1048576 + readHop;
    const Row rows[] = {
        {"a minute, beyond what 64 MB holds had the bytes been full", minute, daysOfSilence, -1, 64 * mebibyte, 0,
         false, nullptr, std::nullopt, 2 * minute * 8},
        {"a minute whose header declares it", minute, daysOfSilence, minute, 64 * mebibyte, 0, false, nullptr,
         std::nullopt, 2 * minute * 8},
        {"a minute beyond the memory limit", minute, daysOfSilence, -1, 16 * mebibyte, 0, false,
         "The audio file needs more than the 16 MB of memory a loaded file may use.", std::nullopt, 16 * mebibyte},
        {"the question names the audio decoded so far", minute, daysOfSilence, -1, 64 * mebibyte, 8 * mebibyte, false,
         "", Question{passing * 8, passing, true}, 8 * mebibyte},
        {"the question names the declared total", minute, daysOfSilence, minute, 64 * mebibyte, 8 * mebibyte, false, "",
         Question{minute * 8, minute, false}, 8 * mebibyte},
        {"a declared total the audio passes is not named", minute, daysOfSilence, 500000, 64 * mebibyte, 8 * mebibyte,
         false, "", Question{passing * 8, passing, true}, 8 * mebibyte},
        {"a declared total beyond what the bytes hold is not named", minute, 100 * minute, 1000 * minute, 64 * mebibyte,
         8 * mebibyte, false, "", Question{passing * 8, passing, true}, 8 * mebibyte},
        {"confirmed, the file loads whole", minute, daysOfSilence, -1, 64 * mebibyte, 8 * mebibyte, true, nullptr,
         Question{passing * 8, passing, true}, 2 * minute * 8},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        auto reader = generatedReader(2, row.audio, row.mostFrames, row.declared, mebibyte);
        ASSERT_NE(reader, nullptr);
        const auto heapBefore = testsupport::heapBytesInUse();
        PluginAudioFileData data;
        data.memoryLimitBytes = row.memoryLimit;
        std::vector<Question> asked;
        if (row.confirmAbove > 0)
        {
            data.confirmAboveBytes = row.confirmAbove;
            data.confirmLargeBuffer = [&](juce::int64 bytes, juce::int64 frames, bool atLeast) {
                asked.push_back({bytes, frames, atLeast});
                return row.userConfirms;
            };
        }
        ASSERT_TRUE(data.takeReaderFormat(*reader, readHop));
        const bool loaded = data.readSamples(*reader, readHop, 0, {});
        const auto held = testsupport::heapBytesInUse() - heapBefore;

        EXPECT_EQ(loaded, row.error == nullptr) << data.readError;
        EXPECT_EQ(data.readError, juce::String(row.error != nullptr ? row.error : ""));
        EXPECT_EQ(asked, row.asked.has_value() ? std::vector<Question>{*row.asked} : std::vector<Question>{});
        EXPECT_LE(held, row.mostHeld + mebibyte) << "the buffer ran ahead of the audio";
        if (loaded)
        {
            EXPECT_EQ(data.lengthInSamples, row.audio);
            EXPECT_EQ(data.samples.getNumSamples(), (row.audio + readHop - 1) / readHop * readHop);
            EXPECT_EQ(data.samples.getSample(1, static_cast<int>(row.audio) - 1), 0.25f);
            EXPECT_EQ(data.samples.getSample(1, static_cast<int>(row.audio)), 0.0f) << "padding";
        }
    }
}

// A channel's memory grows without a copy (in place or moved by remapping), and whatever it gains,
// after growing, shrinking or moving, reads as silence: a sample the decoder does not write must
// never be an older sample. Sizes across the huge-page boundary (512 Ki floats is 2 MB) and across
// page edges; a second block placed after the first makes it move when it grows.
TEST(PluginSampleMemory, keepsWhatItHoldsAndReadsAsZeroWhereItGrows)
{
    const std::size_t sizes[] = {1000, 1024, 1025, 300, 524288, 524289, 3000000, 1, 4000000, 0, 700000};
    PluginSampleMemory block;
    const auto mappedBefore = PluginSampleMemory::mappedBytes();
    std::vector<PluginSampleMemory> neighbours;
    std::size_t held = 0;
    for (const std::size_t size : sizes)
    {
        SCOPED_TRACE(size);
        ASSERT_TRUE(block.resize(size));
        ASSERT_EQ(block.data() == nullptr, size == 0);
        for (std::size_t i = 0; i < size; ++i)
        {
            const float expected = i < held ? static_cast<float>(i % 1000 + 1) : 0.0f;
            if (block.data()[i] != expected)
                FAIL() << "sample " << i << " is " << block.data()[i] << ", not " << expected;
        }
        // Every sample written, to be seen again after the next step, or not at all past its end.
        for (std::size_t i = 0; i < size; ++i)
            block.data()[i] = static_cast<float>(i % 1000 + 1);
        held = size;
        EXPECT_GE(PluginSampleMemory::mappedBytes() - mappedBefore, static_cast<std::int64_t>(size * sizeof(float)));
        // Something right after it, so that the next growth cannot stay where it is.
        neighbours.emplace_back();
        ASSERT_TRUE(neighbours.back().resize(1));
    }
    PluginSampleMemory moved = std::move(block);
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_EQ(moved.data()[699999], 1000.0f);
    neighbours.clear();
    moved = PluginSampleMemory();
    EXPECT_EQ(PluginSampleMemory::mappedBytes(), mappedBefore);
}

namespace
{
// Which of the first `pieces` 2 MB pieces of a block are wholly in memory (mincore).
std::vector<bool> piecesInMemory(const float* block, std::size_t pieces)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t pieceBytes = PluginSamplePrefault::pieceFrames * sizeof(float);
    std::vector<unsigned char> pages(pieces * pieceBytes / page);
    std::vector<bool> resident(pieces, false);
    if (mincore(const_cast<float*>(block), pieces * pieceBytes, pages.data()) != 0)
        return resident;
    for (std::size_t p = 0; p < pieces; ++p)
        resident[p] = std::all_of(pages.begin() + static_cast<std::ptrdiff_t>(p * pieceBytes / page),
                                  pages.begin() + static_cast<std::ptrdiff_t>((p + 1) * pieceBytes / page),
                                  [](unsigned char flags) { return (flags & 1) != 0; });
    return resident;
}

bool systemFaultsPagesInOnRequest()
{
    void* probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool supported = probe != MAP_FAILED && madvise(probe, 4096, MADV_POPULATE_WRITE) == 0;
    if (probe != MAP_FAILED)
        munmap(probe, 4096);
    return supported;
}
} // namespace

// Helpers fault a buffer's pages in ahead of its writer, in the order the writer fills them and
// never further ahead than allowed (the pages they fault in are memory taken), and write nothing:
// what the writer wrote stays, and what it has not reads as zero. Each step waits for the pages it
// expects; the pieces past the window are checked once the helpers have stopped.
TEST(PluginSamplePrefault, faultsPagesInAheadOfTheWriterWithinItsWindowAndWritesNothing)
{
    if (!systemFaultsPagesInOnRequest())
        GTEST_SKIP() << "the system cannot fault pages in on request (MADV_POPULATE_WRITE)";
    constexpr std::size_t piece = PluginSamplePrefault::pieceFrames;
    constexpr std::size_t pieces = 12;
    std::vector<PluginSampleMemory> blocks(2);
    std::vector<float*> channels;
    for (auto& block : blocks)
    {
        ASSERT_TRUE(block.resize(pieces * piece));
        channels.push_back(block.data());
        // The writer's first frames, in the first half of the first piece.
        for (std::size_t i = 0; i < piece / 2; ++i)
            block.data()[i] = static_cast<float>(i % 1000 + 1);
    }
    const auto waitForPieces = [&](std::size_t count) {
        for (const float* block : channels)
            while (true)
            {
                const auto resident = piecesInMemory(block, count);
                if (std::all_of(resident.begin(), resident.end(), [](bool r) { return r; }))
                    break;
                std::this_thread::yield();
            }
    };

    PluginSamplePrefault prefault;
    prefault.start(channels, pieces * piece, piece / 2, 3 * piece, 2);
    waitForPieces(4); // the written piece and the three after it
    prefault.advance(6 * piece);
    waitForPieces(9);
    prefault.stop();
    for (const float* block : channels)
    {
        const auto resident = piecesInMemory(block, pieces);
        for (std::size_t p = 9; p < pieces; ++p)
            EXPECT_FALSE(resident[p]) << "piece " << p << " lies beyond the window";
        for (std::size_t i = 0; i < 9 * piece; ++i)
        {
            const float expected = i < piece / 2 ? static_cast<float>(i % 1000 + 1) : 0.0f;
            if (block[i] != expected)
                FAIL() << "sample " << i << " is " << block[i] << ", not " << expected;
        }
    }

    // Started again where the writer stands, without a window, the rest follows; a stop leaves
    // the blocks to be freed.
    prefault.start(channels, pieces * piece, 9 * piece, pieces * piece, 3);
    waitForPieces(pieces);
    prefault.stop();
    blocks.clear();
}
