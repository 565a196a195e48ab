#include "FileCheckFixtures.h"

#include "qel_common/audio/PluginAudioFileReader.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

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

const std::string aswgDocument = "<BWFXML><IXML_VERSION>3.01</IXML_VERSION><ASWG><project>Night Drive</project></ASWG></BWFXML>";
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
        {"deep-axml-beside-healthy", {{"axml", juce::String::repeatedString("<a>", 30000).toStdString()}, {"iXML", aswgDocument}}, 1, true},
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
