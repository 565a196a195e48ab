#include "FileCheckFixtures.h"

#include "qel_common/audio/PluginAudioFileReader.h"

#include "support/HostileAudioHeaders.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace
{
using Status = PluginAudioFileOpenStatus;

class AudioFileReader : public ::testing::Test
{
protected:
    AudioFileReader()
    {
        formats.registerFormat(new juce::WavAudioFormat(), false);
        formats.registerFormat(new juce::FlacAudioFormat(), false);
        formats.registerFormat(new juce::AiffAudioFormat(), false);
        formats.registerFormat(new juce::OggVorbisAudioFormat(), false);
    }

    juce::File bytes(const juce::String& name, const hostile::Bytes& data)
    {
        const juce::File file = folder.file(name);
        EXPECT_TRUE(file.replaceWithData(data.data(), data.size())) << name;
        return file;
    }

    // Opens the file and, when a reader exists, reads all it declares: a decoder that divides by
    // zero, never advances or writes out of bounds fails here.
    PluginAudioFileOpenResult openAndRead(const juce::File& file, const PluginAudioFileReaderLimits& limits = {})
    {
        auto opened = openAudioFile(formats, file, limits);
        if (opened.reader != nullptr)
        {
            const auto channels = static_cast<int>(opened.reader->numChannels);
            juce::AudioBuffer<float> block(channels, 4096);
            for (juce::int64 at = 0; at < opened.reader->lengthInSamples; at += block.getNumSamples())
                opened.reader->read(&block, 0, block.getNumSamples(), at, true, true);
        }
        return opened;
    }

    PluginAudioFileOpenResult open(const juce::File& file, const PluginAudioFileReaderLimits& limits = {})
    {
        return openAudioFileReader(formats, file.createInputStream(), limits);
    }

    juce::File wav(const juce::String& name, const std::vector<float>& samples, const fixtures::WavSpec& spec = {})
    {
        const juce::File file = folder.file(name);
        EXPECT_TRUE(fixtures::writeWav(file, samples, spec)) << name;
        return file;
    }

    fixtures::TempFolder folder;
    juce::AudioFormatManager formats;
};

const std::string aswgDocument =
    "<BWFXML><IXML_VERSION>3.01</IXML_VERSION><ASWG><project>Night Drive</project></ASWG></BWFXML>";
} // namespace

// Metadata that parses safely still reaches the reader; a damaged chunk beside it is hidden
// alone, and the audio is read unchanged either way.
TEST_F(AudioFileReader, HidesOnlyTheMetadataChunksTheParserCannotTake)
{
    const std::vector<float> samples = signals::noise(5, 2 * 4800, 0.5);
    const struct
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> chunks;
        int skipped;
        bool projectKnown;
    } rows[] = {
        {"plain", {}, 0, false},
        {"healthy", {{"iXML", aswgDocument}}, 0, true},
        {"healthy-zero-padded", {{"iXML", aswgDocument + std::string(aswgDocument.size(), '\0')}}, 0, true},
        {"deep-axml-beside-healthy",
         {{"axml", juce::String::repeatedString("<a>", 30000).toStdString()}, {"iXML", aswgDocument}},
         1,
         true},
        {"instruction", {{"iXML", "<BWFXML><ASWG><?pi?>text</ASWG></BWFXML>"}}, 1, false},
        {"oversized", {{"iXML", aswgDocument + std::string(5 * 1024 * 1024, ' ')}}, 1, false},
    };
    for (const auto& row : rows)
    {
        fixtures::WavSpec spec;
        spec.chunks = row.chunks;
        auto opened = open(wav(juce::String(row.name) + ".wav", samples, spec));
        ASSERT_EQ(opened.status, Status::opened) << row.name;
        ASSERT_NE(opened.reader, nullptr) << row.name;
        EXPECT_EQ(opened.skippedMetadataChunks, row.skipped) << row.name;
        EXPECT_EQ(opened.declaredChannels, 2) << row.name;
        EXPECT_EQ(opened.reader->metadataValues.getValue("project", {}), row.projectKnown ? "Night Drive" : "")
            << row.name;

        juce::AudioBuffer<float> buffer(2, 4800);
        ASSERT_TRUE(opened.reader->read(&buffer, 0, 4800, 0, true, true)) << row.name;
        for (int i = 0; i < 4800; ++i)
            ASSERT_EQ(buffer.getSample(1, i), samples[static_cast<size_t>(2 * i + 1)]) << row.name << " frame " << i;
    }
}

// Once the reader exists, four-byte reads are audio: a 16-bit stereo frame whose bytes spell a
// chunk tag is read as it is.
TEST_F(AudioFileReader, AudioThatSpellsAChunkTagIsReadUnchanged)
{
    const auto fromBytes = [](const char* tag, int half) {
        std::int16_t value = 0;
        std::memcpy(&value, tag + 2 * half, 2);
        return static_cast<float>(value) / 32767.0f;
    };
    std::vector<float> samples;
    for (const char* tag : {"iXML", "fmt ", "axml", "cue "})
        for (int half : {0, 1})
            samples.push_back(fromBytes(tag, half));

    fixtures::WavSpec spec;
    spec.samples = fixtures::WavSamples::pcm16;
    auto opened = open(wav("tags.wav", samples, spec));
    ASSERT_EQ(opened.status, Status::opened);
    juce::AudioBuffer<float> frame(2, 1);
    for (int i = 0; i < 4; ++i)
    {
        // One frame at a time: every sample read is a single four-byte read.
        ASSERT_TRUE(opened.reader->read(&frame, 0, 1, i, true, true));
        for (int c = 0; c < 2; ++c)
        {
            const float expected = samples[static_cast<size_t>(2 * i + c)];
            EXPECT_NEAR(frame.getSample(c, 0), expected, 1.0f / 32768.0f) << "frame " << i << " channel " << c;
        }
    }
}

// The channel limit holds for every format: a WAV format chunk that declares more is hidden
// before JUCE builds a layout, any other format is refused as soon as its reader exists.
TEST_F(AudioFileReader, ChannelLimitHoldsForEveryFormat)
{
    const std::vector<float> stereo = signals::noise(9, 2 * 1000, 0.5);
    const juce::File flac = folder.file("stereo.flac");
    ASSERT_TRUE(fixtures::writeFlac(flac, stereo, 2, 48000.0));
    fixtures::WavSpec extensible;
    extensible.channelMask = 0x3u;
    const juce::File wavFile = wav("stereo.wav", stereo, extensible);

    for (const juce::File& file : {flac, wavFile})
    {
        PluginAudioFileReaderLimits mono;
        mono.maxChannels = 1;
        const auto refused = open(file, mono);
        EXPECT_EQ(refused.status, Status::tooManyChannels) << file.getFileName();
        EXPECT_EQ(refused.reader, nullptr) << file.getFileName();
        EXPECT_EQ(refused.declaredChannels, 2) << file.getFileName();

        const auto opened = open(file);
        EXPECT_EQ(opened.status, Status::opened) << file.getFileName();
        EXPECT_EQ(opened.declaredChannels, 2) << file.getFileName();
    }

    const juce::File garbage = folder.file("garbage.wav");
    const char header[] = "RIFF\x10\x00\x00\x00WAVEjunkjunkjunk";
    ASSERT_TRUE(garbage.replaceWithData(header, sizeof(header) - 1));
    EXPECT_EQ(open(garbage).status, Status::unreadable);
    EXPECT_EQ(openAudioFileReader(formats, nullptr).status, Status::unreadable);
}

namespace
{
hostile::Wav wavWith(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits)
{
    hostile::Wav spec;
    spec.channels = channels;
    spec.sampleRate = rate;
    spec.bitsPerSample = bits;
    // A frame of every channel is enough to be read.
    if (channels > 64)
        spec.frames = 1;
    return spec;
}

hostile::Aiff aiffWith(std::uint16_t channels, std::uint16_t bits, bool withData)
{
    hostile::Aiff spec;
    spec.channels = channels;
    spec.bitsPerSample = bits;
    spec.withData = withData;
    return spec;
}
} // namespace

// Headers whose fields JUCE's WAV and AIFF readers trust are refused with one sentence before a
// reader reads a sample: counts that wrap, frame sizes of zero or beyond the read buffer, bit
// depths that are not decoded, rates outside the measured range, audio without a data chunk.
TEST_F(AudioFileReader, RefusesHeadersTheDecodersCannotReadSafely)
{
    hostile::Aiff dataFirst = aiffWith(1, 0, true);
    dataFirst.dataFirst = true;
    hostile::Aiff claimsFrames = aiffWith(2, 16, false);
    claimsFrames.frames = 100000000;
    hostile::Wav slow = wavWith(2, 2, 65);
    slow.byteRate = 1u << 30;
    hostile::Wav noData = wavWith(2, 48000, 16);
    noData.withData = false;
    const auto aiffRate = [](std::uint16_t exponent, std::uint32_t mantissa) {
        hostile::Aiff spec;
        spec.rateExponent = exponent;
        spec.rateMantissa = mantissa;
        return hostile::aiff(spec);
    };

    const struct
    {
        const char* name;
        hostile::Bytes data;
        Status status;
        const char* error; // the start of the sentence
    } rows[] = {
        {"aiff-65535-channels", hostile::aiff(aiffWith(65535, 16, true)), Status::tooManyChannels,
         "The audio file declares 65535 channels, more than the 64 that are read."},
        {"wav-65535-channels", hostile::wav(wavWith(65535, 48000, 16)), Status::tooManyChannels,
         "The audio file declares 65535 channels"},
        {"wav-no-channels", hostile::wav(wavWith(0, 48000, 16)), Status::refused,
         "The audio file declares no channels."},
        {"aiff-0-bits-no-data", hostile::aiff(aiffWith(1, 0, false)), Status::refused,
         "The audio file's frames of 0 bytes"},
        {"aiff-0-bits-data-first", hostile::aiff(dataFirst), Status::refused, "The audio file's frames of 0 bytes"},
        {"aiff-negative-bits", hostile::aiff(aiffWith(2, 0xffff, true)), Status::refused, "The audio file's frames of"},
        {"aiff-2x32767-bits", hostile::aiff(aiffWith(2, 32767, true)), Status::refused,
         "The audio file's frames of 8191 bytes"},
        {"wav-2-hz-huge-frames", hostile::wav(slow), Status::refused,
         "The sample rate 2 Hz is outside 16 Hz-2.8224 MHz."},
        {"wav-12-bits", hostile::wav(wavWith(2, 48000, 12)), Status::refused,
         "The audio file's 12 bits per sample cannot"},
        {"wav-20-bits", hostile::wav(wavWith(2, 48000, 20)), Status::refused,
         "The audio file's 20 bits per sample cannot"},
        {"wav-7-bits", hostile::wav(wavWith(2, 48000, 7)), Status::refused,
         "The audio file's 7 bits per sample cannot"},
        {"wav-1-bit", hostile::wav(wavWith(8, 48000, 1)), Status::refused, "The audio file's 1 bits per sample cannot"},
        {"wav-64-bits", hostile::wav(wavWith(1, 48000, 64)), Status::refused,
         "The audio file's 64 bits per sample cannot"},
        {"aiff-12-bits", hostile::aiff(aiffWith(2, 12, true)), Status::refused,
         "The audio file's 12 bits per sample cannot"},
        {"wav-1-hz", hostile::wav(wavWith(2, 1, 16)), Status::refused,
         "The sample rate 1 Hz is outside 16 Hz-2.8224 MHz."},
        {"wav-15-hz", hostile::wav(wavWith(2, 15, 16)), Status::refused, "The sample rate 15 Hz is outside"},
        {"wav-2822401-hz", hostile::wav(wavWith(2, 2822401, 16)), Status::refused,
         "The sample rate 2822401 Hz is outside"},
        {"wav-5644800-hz", hostile::wav(wavWith(2, 5644800, 16)), Status::refused,
         "The sample rate 5644800 Hz is outside"},
        {"wav-1-ghz", hostile::wav(wavWith(2, 1000000000, 16)), Status::refused,
         "The sample rate 1000000000 Hz is outside"},
        {"aiff-2-hz", aiffRate(0x4000, 0x80000000u), Status::refused, "The sample rate 2 Hz is outside"},
        {"aiff-1-ghz", aiffRate(0x401c, 0xee6b2800u), Status::refused, "The sample rate 1000000000 Hz is outside"},
        {"aiff-claims-frames-no-data", hostile::aiff(claimsFrames), Status::refused,
         "The audio file has no audio data."},
        {"wav-no-data", hostile::wav(noData), Status::refused, "The audio file has no audio data."},
    };
    for (const auto& row : rows)
    {
        const auto opened = openAndRead(bytes(row.name, row.data));
        EXPECT_EQ(opened.status, row.status) << row.name;
        EXPECT_EQ(opened.reader, nullptr) << row.name;
        EXPECT_TRUE(opened.error.startsWith(row.error)) << row.name << ": " << opened.error;
    }
}

// The edges of what is taken open and read: the rates that bound the measured range, every
// decoded bit depth, the most channels a caller takes.
TEST_F(AudioFileReader, OpensTheEdgesOfWhatItTakes)
{
    const struct
    {
        const char* name;
        hostile::Bytes data;
    } rows[] = {
        {"wav-16-hz", hostile::wav(wavWith(2, 16, 16))},
        {"wav-2822400-hz", hostile::wav(wavWith(2, 2822400, 16))},
        {"wav-8-bits", hostile::wav(wavWith(2, 48000, 8))},
        {"wav-24-bits", hostile::wav(wavWith(2, 48000, 24))},
        {"wav-32-bits", hostile::wav(wavWith(2, 48000, 32))},
        {"wav-64-channels", hostile::wav(wavWith(64, 48000, 16))},
        {"aiff-24-bits", hostile::aiff(aiffWith(1, 24, true))},
    };
    for (const auto& row : rows)
    {
        const auto opened = openAndRead(bytes(row.name, row.data));
        EXPECT_EQ(opened.status, Status::opened) << row.name << ": " << opened.error;
        EXPECT_TRUE(opened.error.isEmpty()) << row.name;
        EXPECT_EQ(opened.clampedFrames, 0) << row.name;
    }
}

// A length beyond the data present (a damaged data size, an RF64 ds64 size, an AIFF frame count)
// is cut to the whole frames the file holds, and those are read unchanged.
TEST_F(AudioFileReader, CutsADeclaredLengthToTheDataPresent)
{
    hostile::Wav flipped = wavWith(2, 48000, 16);
    flipped.claimedDataBytes = 1920 + (1 << 24);
    hostile::Wav rf64 = wavWith(2, 48000, 16);
    rf64.rf64 = true;
    rf64.claimedDataBytes = 400000000;
    hostile::Aiff aiff = aiffWith(2, 16, true);
    aiff.frames = 100000000;
    const struct
    {
        const char* name;
        hostile::Bytes data;
        juce::int64 frames;
    } rows[] = {
        {"wav-flipped-size", hostile::wav(flipped), 480},
        {"rf64-ds64-400-mb", hostile::wav(rf64), 480},
        {"aiff-claims-100m-frames", hostile::aiff(aiff), 480},
    };
    for (const auto& row : rows)
    {
        const auto opened = openAndRead(bytes(row.name, row.data));
        ASSERT_EQ(opened.status, Status::opened) << row.name << ": " << opened.error;
        EXPECT_EQ(opened.reader->lengthInSamples, row.frames) << row.name;
        EXPECT_GT(opened.clampedFrames, 0) << row.name;

        // The last frame present is the ramp the file holds, not silence.
        juce::AudioBuffer<float> frame(2, 1);
        ASSERT_TRUE(opened.reader->read(&frame, 0, 1, row.frames - 1, true, true)) << row.name;
        EXPECT_NE(frame.getSample(0, 0), 0.0f) << row.name;
    }
}

// A FLAC file whose STREAMINFO claims more frames than any codec packs into its bytes is refused.
TEST_F(AudioFileReader, RefusesACompressedFileThatDeclaresMoreThanItCanHold)
{
    const juce::File flac = folder.file("claims.flac");
    ASSERT_TRUE(fixtures::writeFlac(flac, signals::noise(3, 2 * 100, 0.5), 2, 48000.0));
    ASSERT_EQ(openAndRead(flac).status, Status::opened);

    juce::MemoryBlock data;
    ASSERT_TRUE(flac.loadFileAsData(data));
    // STREAMINFO follows "fLaC" and its block header; its 36-bit total sample count ends it at
    // bytes 13 (low four bits) to 17 of its body.
    auto* body = static_cast<unsigned char*>(data.getData()) + 8;
    const juce::uint64 total = 100000000;
    body[13] = static_cast<unsigned char>((body[13] & 0xf0) | ((total >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        body[14 + i] = static_cast<unsigned char>((total >> (24 - 8 * i)) & 0xff);
    ASSERT_TRUE(flac.replaceWithData(data.getData(), data.getSize()));

    const auto opened = openAndRead(flac);
    EXPECT_EQ(opened.status, Status::refused);
    EXPECT_EQ(opened.error, PluginAudioFileErrors::tooLong);
}

// A WAVE_FORMAT_EXTENSIBLE mask with reserved bits (the top one makes the signed value JUCE
// builds its layout from negative) reads as the speakers it names.
TEST_F(AudioFileReader, ClearsChannelMaskBitsThatNameNoSpeaker)
{
    for (const juce::uint32 mask : {0x80000000u, 0x80000003u, 0xfffc0003u, 0x00040003u})
    {
        hostile::Wav spec = wavWith(2, 48000, 16);
        spec.extensible = true;
        spec.channelMask = mask;
        const auto opened = openAndRead(bytes("mask.wav", hostile::wav(spec)));
        ASSERT_EQ(opened.status, Status::opened) << std::hex << mask;
        // The reader keeps the mask it was given among its metadata.
        EXPECT_EQ(opened.reader->metadataValues.getValue("ChannelMask", {}), juce::String(mask & 0x3u))
            << std::hex << mask;
        EXPECT_EQ(opened.reader->getChannelLayout(), juce::AudioChannelSet::stereo()) << std::hex << mask;
    }
}

// What is not a regular file is refused before it is opened: a FIFO would block the open for ever.
TEST_F(AudioFileReader, RefusesWhatIsNotARegularFile)
{
    const juce::File fifo = folder.file("input.wav");
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const juce::File directory = folder.file("folder.wav");
    ASSERT_TRUE(directory.createDirectory());

    for (const juce::File& file : {fifo, directory})
    {
        const auto opened = openAudioFile(formats, file);
        EXPECT_EQ(opened.status, Status::refused) << file.getFileName();
        EXPECT_EQ(opened.error, PluginAudioFileErrors::notRegular) << file.getFileName();
    }
    const auto missing = openAudioFile(formats, folder.file("missing.wav"));
    EXPECT_EQ(missing.status, Status::unreadable);
    EXPECT_EQ(missing.error, PluginAudioFileErrors::notFound);
}

namespace
{
// The Ogg page checksum: CRC-32 with polynomial 0x04c11db7, no reflection, zero start.
juce::uint32 oggChecksum(const unsigned char* bytes, size_t count)
{
    juce::uint32 crc = 0;
    for (size_t i = 0; i < count; ++i)
    {
        crc ^= static_cast<juce::uint32>(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

struct OggPage
{
    size_t start = 0;
    size_t size = 0;
};

// The page holding byte `offset` of an Ogg file.
OggPage pageAround(const std::vector<unsigned char>& file, size_t offset)
{
    OggPage page;
    for (size_t at = 0; at + 27 <= file.size();)
    {
        const int segments = file[at + 26];
        size_t size = 27 + static_cast<size_t>(segments);
        for (int i = 0; i < segments; ++i)
            size += file[at + 27 + static_cast<size_t>(i)];
        if (offset < at + size)
            return {at, size};
        at += size;
    }
    return page;
}

void refreshChecksum(std::vector<unsigned char>& file, const OggPage& page)
{
    std::memset(file.data() + page.start + 22, 0, 4);
    const juce::uint32 crc = oggChecksum(file.data() + page.start, page.size);
    for (int i = 0; i < 4; ++i)
        file[page.start + 22 + static_cast<size_t>(i)] = static_cast<unsigned char>((crc >> (8 * i)) & 0xff);
}

std::vector<unsigned char> vorbisFile(const juce::File& file)
{
    file.deleteFile();
    {
        juce::OggVorbisAudioFormat format;
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream.get(), 48000.0, 2, 16, {}, 4));
        if (writer == nullptr)
            return {};
        stream.release();
        const auto samples = signals::noise(17, 2 * 9600, 0.3);
        juce::AudioBuffer<float> buffer(2, 9600);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 9600; ++i)
                buffer.setSample(c, i, samples[static_cast<size_t>(2 * i + c)]);
        writer->writeFromAudioSampleBuffer(buffer, 0, 9600);
    }
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    const auto* begin = static_cast<const unsigned char*>(data.getData());
    return std::vector<unsigned char>(begin, begin + data.getSize());
}

size_t setupHeaderOffset(const std::vector<unsigned char>& file)
{
    const unsigned char signature[] = {5, 'v', 'o', 'r', 'b', 'i', 's'};
    const auto found = std::search(file.begin(), file.end(), std::begin(signature), std::end(signature));
    return static_cast<size_t>(found - file.begin());
}
} // namespace

// libvorbis divides by a codebook's dimension and a residue's partition size: a setup header
// with a zero there is refused before libvorbis sees it, and no single changed byte of the
// setup header (page checksum repaired) takes the process down while the file is opened and read.
TEST_F(AudioFileReader, RefusesAVorbisSetupHeaderWithZeroSizes)
{
    const juce::File file = folder.file("noise.ogg");
    const auto original = vorbisFile(file);
    ASSERT_FALSE(original.empty());
    const size_t setup = setupHeaderOffset(original);
    ASSERT_LT(setup, original.size());
    const auto sound = openAndRead(file);
    ASSERT_EQ(sound.status, Status::opened) << sound.error;

    // The first codebook: the count byte, the "BCV" sync, then its 16-bit dimension.
    auto zeroDimension = original;
    ASSERT_EQ(zeroDimension[setup + 8], 'B');
    zeroDimension[setup + 11] = 0;
    zeroDimension[setup + 12] = 0;
    refreshChecksum(zeroDimension, pageAround(zeroDimension, setup));
    const auto refused = openAndRead(
        bytes("zero-dimension.ogg", hostile::Bytes(zeroDimension.begin(), zeroDimension.end())));
    EXPECT_EQ(refused.status, Status::refused);
    EXPECT_EQ(refused.error, PluginAudioFileErrors::badVorbisSetup);

    const OggPage page = pageAround(original, setup);
    const size_t end = page.start + page.size;
    const size_t step = juce::jmax<size_t>(1, (end - setup) / 400);
    int refusedMutations = 0;
    for (size_t at = setup + 7; at < end; at += step)
        for (const unsigned char change : {0x00, 0xff, 0x01})
        {
            auto mutated = original;
            if (mutated[at] == change)
                continue;
            mutated[at] = change;
            refreshChecksum(mutated, page);
            const auto opened = openAndRead(bytes("mutated.ogg", hostile::Bytes(mutated.begin(), mutated.end())));
            if (opened.status == Status::refused)
            {
                EXPECT_EQ(opened.error, PluginAudioFileErrors::badVorbisSetup) << "byte " << at;
                ++refusedMutations;
            }
        }
    EXPECT_GT(refusedMutations, 0);
}
