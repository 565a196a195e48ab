// The float WAV files the product writes (exports, capture outputs): the header form the WAV
// format asks of IEEE float data, read back by JUCE and by libsndfile without complaints.
#include "audiofile/AudioFileFixtures.h"
#include "qel_common/audio/PluginFloatWavWriter.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace
{
using namespace audiofilefixtures;

// The chunks of a RIFF/WAVE file by tag (the last one of a tag wins), in file order as a list of
// tags, and the RIFF size field.
struct ParsedWav
{
    std::string form;
    std::uint32_t riffSize = 0;
    std::vector<std::string> order;
    std::map<std::string, juce::MemoryBlock> chunks;

    std::uint16_t u16(const char* tag, size_t offset) const
    {
        std::uint16_t v = 0;
        std::memcpy(&v, static_cast<const char*>(chunks.at(tag).getData()) + offset, 2);
        return v;
    }
    std::uint32_t u32(const char* tag, size_t offset) const
    {
        std::uint32_t v = 0;
        std::memcpy(&v, static_cast<const char*>(chunks.at(tag).getData()) + offset, 4);
        return v;
    }
};

ParsedWav parseWav(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    ParsedWav parsed;
    const auto* data = static_cast<const char*>(bytes.getData());
    if (bytes.getSize() < 12)
        return parsed;
    parsed.form = std::string(data, 4) + "/" + std::string(data + 8, 4);
    std::memcpy(&parsed.riffSize, data + 4, 4);
    size_t at = 12;
    while (at + 8 <= bytes.getSize())
    {
        const std::string tag(data + at, 4);
        std::uint32_t size = 0;
        std::memcpy(&size, data + at + 4, 4);
        const size_t body = std::min<size_t>(size, bytes.getSize() - at - 8);
        parsed.order.push_back(tag);
        parsed.chunks[tag] = juce::MemoryBlock(data + at + 8, body);
        at += 8 + size + (size & 1u);
    }
    return parsed;
}

// What libsndfile makes of a file: the frames and channels it sees, and its log's complaints
// (its lines that start with "*").
struct SndfileView
{
    bool opened = false;
    sf_count_t frames = 0;
    int channels = 0;
    std::string complaints;
    std::vector<float> samples;
};

SndfileView readWithSndfile(const juce::File& file)
{
    SndfileView view;
    SF_INFO info{};
    SNDFILE* handle = sf_open(file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (handle == nullptr)
        return view;
    view.opened = true;
    view.frames = info.frames;
    view.channels = info.channels;
    char log[16384] = {};
    sf_command(handle, SFC_GET_LOG_INFO, log, sizeof(log));
    for (const auto& line : juce::StringArray::fromLines(log))
        if (line.trimStart().startsWithChar('*'))
            view.complaints += line.toStdString() + "\n";
    view.samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(handle, view.samples.data(), info.frames);
    sf_close(handle);
    return view;
}

// A test signal: a different ramp on every channel.
juce::AudioBuffer<float> ramps(int channels, int frames)
{
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(c, i, 0.001f * static_cast<float>(i) - 0.1f * static_cast<float>(c));
    return buffer;
}

// The form every float WAV of the product has: the format, the 'fact' frame count, the data.
void expectFloatWavForm(const juce::File& file, int channels, std::int64_t frames, std::uint32_t mask,
                        const std::string& what)
{
    const auto wav = parseWav(file);
    EXPECT_EQ(wav.form, "RIFF/WAVE") << what;
    EXPECT_EQ(static_cast<juce::int64>(wav.riffSize) + 8, file.getSize()) << what;
    ASSERT_TRUE(wav.chunks.count("fmt ") && wav.chunks.count("fact") && wav.chunks.count("data")) << what;
    // WAVE_FORMAT_EXTENSIBLE whatever the channel count: only it names speakers.
    EXPECT_EQ(wav.chunks.at("fmt ").getSize(), 40u) << what;
    EXPECT_EQ(wav.u16("fmt ", 0), 0xfffe) << what;
    EXPECT_EQ(wav.u16("fmt ", 2), channels) << what;
    EXPECT_EQ(wav.u16("fmt ", 12), channels * 4) << what;
    EXPECT_EQ(wav.u16("fmt ", 14), 32) << what;
    EXPECT_EQ(wav.u16("fmt ", 16), 22) << what << ": cbSize";
    EXPECT_EQ(wav.u16("fmt ", 18), 32) << what << ": valid bits";
    EXPECT_EQ(wav.u32("fmt ", 20), mask) << what << ": speaker mask";
    const std::uint8_t floatGuid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    EXPECT_EQ(std::memcmp(static_cast<const char*>(wav.chunks.at("fmt ").getData()) + 24, floatGuid, 16), 0)
        << what << ": float sub-format";
    EXPECT_EQ(wav.u32("fact", 0), static_cast<std::uint32_t>(frames)) << what;
    EXPECT_EQ(static_cast<std::int64_t>(wav.chunks.at("data").getSize()), frames * channels * 4) << what;
    EXPECT_EQ(wav.order.back(), "data") << what;
    const auto view = readWithSndfile(file);
    EXPECT_TRUE(view.opened) << what;
    EXPECT_EQ(view.frames, frames) << what;
    EXPECT_EQ(view.channels, channels) << what;
    // A mask that names fewer speakers than there are channels leaves the rest unnamed, as the
    // format has it; libsndfile notes it and reads the file all the same.
    const int named = juce::BigInteger(static_cast<juce::int64>(mask)).countNumberOfSetBits();
    EXPECT_EQ(view.complaints,
              named > 0 && named < channels ? "*** Less channel map bits than there are channels.\n" : "")
        << what;
}

TEST(PluginFloatWavWriter, WritesTheFloatFormOfEveryLayout)
{
    struct Row
    {
        const char* what;
        juce::AudioChannelSet layout;
        std::uint32_t mask;
    };
    const Row rows[] = {
        {"mono", juce::AudioChannelSet::mono(), 0x4},
        {"stereo", juce::AudioChannelSet::stereo(), 0x3},
        {"5.1: L R C LFE Ls Rs", juce::AudioChannelSet::create5point1(), 0x3f},
        {"7.1 SDDS", juce::AudioChannelSet::create7point1SDDS(), 0xff},
        {"7.1 film: its rear pair after its sides is named by nothing", juce::AudioChannelSet::create7point1(), 0x60f},
        {"ten discrete channels: no speakers to name", juce::AudioChannelSet::discreteChannels(10), 0},
    };
    TempFolder temp;
    constexpr int frames = 1001; // odd, so the sizes show any missing pad
    for (const auto& row : rows)
    {
        const auto file = temp.file(juce::String(row.what).retainCharacters("abcdefghijklmnopqrstuvwxyz0123456789")
                                    + ".wav");
        const int channels = row.layout.size();
        const auto signal = ramps(channels, frames);
        {
            auto stream = file.createOutputStream();
            ASSERT_NE(stream, nullptr);
            auto writer = PluginFloatWavWriter::create(stream.get(), 48000.0, row.layout);
            ASSERT_NE(writer, nullptr) << row.what;
            stream.release();
            // Two calls: the frame count adds up.
            ASSERT_TRUE(writer->writeFromAudioSampleBuffer(signal, 0, 600));
            ASSERT_TRUE(writer->writeFromAudioSampleBuffer(signal, 600, frames - 600));
        }
        expectFloatWavForm(file, channels, frames, row.mask, row.what);

        // Sample for sample what was written, in both readers.
        std::unique_ptr<juce::AudioFormatReader> reader(
            juce::WavAudioFormat().createReaderFor(file.createInputStream().release(), true));
        ASSERT_NE(reader, nullptr) << row.what;
        juce::AudioBuffer<float> back(channels, frames);
        ASSERT_TRUE(reader->read(&back, 0, frames, 0, true, true));
        const auto view = readWithSndfile(file);
        ASSERT_EQ(view.samples.size(), static_cast<size_t>(channels * frames)) << row.what;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; i += 97)
            {
                EXPECT_EQ(back.getSample(c, i), signal.getSample(c, i)) << row.what << " " << c << " " << i;
                EXPECT_EQ(view.samples[static_cast<size_t>(i * channels + c)], signal.getSample(c, i))
                    << row.what << " " << c << " " << i;
            }
    }
}

// A header flushed in the middle of a write is a whole file of what was written so far; a
// channel list that ends early writes the missing channels as silence.
TEST(PluginFloatWavWriter, FlushLeavesAReadableFileAndShortChannelListsAreSilent)
{
    TempFolder temp;
    const auto file = temp.file("partial.wav");
    auto stream = file.createOutputStream();
    auto writer = PluginFloatWavWriter::create(stream.get(), 44100.0, 2);
    ASSERT_NE(writer, nullptr);
    stream.release();
    const auto signal = ramps(2, 300);
    const float* onlyLeft[] = {signal.getReadPointer(0), nullptr};
    ASSERT_TRUE(writer->writeFromFloatArrays(onlyLeft, 1, 300));
    ASSERT_TRUE(writer->flush());
    expectFloatWavForm(file, 2, 300, 0, "flushed");
    const auto view = readWithSndfile(file);
    ASSERT_EQ(view.samples.size(), 600u);
    EXPECT_EQ(view.samples[2 * 123], signal.getSample(0, 123));
    EXPECT_EQ(view.samples[2 * 123 + 1], 0.0f);
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(signal, 0, 300));
    writer.reset();
    expectFloatWavForm(file, 2, 600, 0, "completed");
}

TEST(PluginFloatWavWriter, RefusesWhatItCannotWrite)
{
    juce::MemoryOutputStream stream;
    EXPECT_EQ(PluginFloatWavWriter::create(nullptr, 48000.0, 2), nullptr);
    EXPECT_EQ(PluginFloatWavWriter::create(&stream, 48000.0, 0), nullptr);
    EXPECT_EQ(PluginFloatWavWriter::create(&stream, 48000.0, PluginFloatWavWriter::maxChannels + 1), nullptr);
    EXPECT_EQ(PluginFloatWavWriter::create(&stream, 0.0, 2), nullptr);
    EXPECT_EQ(PluginFloatWavWriter::create(&stream, std::nan(""), 2), nullptr);
    EXPECT_EQ(stream.getDataSize(), 0u) << "a refusal writes nothing";
}

// A WAVE_FORMAT_EXTENSIBLE mask names the first popcount(mask) channels, one bit each from the
// lowest, and leaves the rest unnamed: the writer names the longest leading run of channels it can
// name that way, and never gives a channel another's role. The layouts are JUCE's, whose channel
// order (ascending types) is the order the samples are written in.
TEST(PluginFloatWavWriter, TheMaskNamesTheLeadingChannelsItCanNameInOrder)
{
    using T = juce::AudioChannelSet::ChannelType;
    const auto set = [](std::initializer_list<T> types) {
        juce::AudioChannelSet layout;
        for (const auto type : types)
            layout.addChannel(type);
        return layout;
    };
    const auto d = [](int n) { return static_cast<T>(juce::AudioChannelSet::discreteChannel0 + n); };
    struct Row
    {
        const char* what;
        juce::AudioChannelSet layout;
        std::uint32_t mask;
    };
    const Row rows[] = {
        {"mono is the centre speaker", juce::AudioChannelSet::mono(), 0x4},
        {"stereo", juce::AudioChannelSet::stereo(), 0x3},
        {"5.1 with side surrounds",
         set({T::left, T::right, T::centre, T::LFE, T::leftSurroundSide, T::rightSurroundSide}), 0x60f},
        {"7.1 as a WAV names it (backs and sides)",
         set({T::left, T::right, T::centre, T::LFE, T::leftSurround, T::rightSurround, T::leftSurroundSide,
              T::rightSurroundSide}),
         0x63f},
        {"five named and one unnamed", set({T::left, T::right, T::centre, T::leftSurround, T::rightSurround, d(0)}),
         0x37},
        {"stereo and two unnamed", set({T::left, T::right, d(0), d(1)}), 0x3},
        {"a back centre",
         set({T::left, T::right, T::centre, T::LFE, T::centreSurround, T::leftSurroundSide, T::rightSurroundSide}),
         0x70f},
        {"rear surrounds are WAV's back pair", set({T::left, T::right, T::leftSurroundRear, T::rightSurroundRear}),
         0x33},
        {"a back pair twice: the second is named by nothing",
         set({T::left, T::right, T::leftSurround, T::rightSurround, T::leftSurroundRear, T::rightSurroundRear}), 0x33},
        {"a second LFE has no bit: it and all after it are unnamed",
         set({T::left, T::right, T::centre, T::LFE, T::LFE2, T::leftSurroundRear}), 0xf},
        {"an unnamed first channel leaves all unnamed", set({d(0), d(1), d(2)}), 0},
        {"sixteen unnamed channels", juce::AudioChannelSet::discreteChannels(16), 0},
        // In JUCE's order the heights (types 13 to 18) come before the rear pair (20, 21), which
        // ends the mask; the top side pair (28, 29) has no bit.
        {"7.1.6", juce::AudioChannelSet::create7point1point6(), 0x2d60f},
        {"the last WAV speaker", set({T::topRearLeft, T::topRearCentre, T::topRearRight}), 0x38000},
        {"no channels", juce::AudioChannelSet(), 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PluginFloatWavWriter::speakerMask(row.layout), row.mask)
            << row.what << ": " << row.layout.getDescription();
}

// The export of a loaded file is written in that form.
TEST(PluginFloatWavWriter, TheExportOfALoadedFileHasTheFloatForm)
{
    TempFolder temp;
    const auto input = temp.file("take.wav");
    ASSERT_TRUE(writeAudio(input, Format::wav16, 48000.0, {constant(0.1f, 3000), constant(-0.1f, 3000)}));
    FileProcessor p;
    ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(input.getFullPathName())));
    const auto output = temp.file("export.wav");
    ASSERT_TRUE(p.processor.exportAudioFiles(output.getFullPathName(), true)) << p.processor.getLastExportError();
    expectFloatWavForm(output, 2, 3000, 0x3, "export");
}
} // namespace
