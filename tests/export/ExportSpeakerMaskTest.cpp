// The speakers our files name, as other tools read them: inputs that ffmpeg made in the common
// layouts, with partial speaker masks and with unnamed channels, exported from the player and
// rendered by the capture (the file as the processor's live input), and both outputs read back by
// ffprobe. Without ffmpeg and ffprobe the cases say so and are skipped.
#include "audiofile/AudioFileFixtures.h"
#include "qel_common/audio/PluginFloatWavWriter.h"
#include "qel_common/capture/PluginCaptureAudioFile.h"
#include "support/AudioFileChecks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

// A namespace of its own: the area's test files are compiled as one unit.
namespace exportspeakermask
{
namespace
{
using namespace audiofilefixtures;

// What ffprobe says of a file's first stream.
struct Probe
{
    int channels = 0;
    juce::String layout;
};

std::optional<Probe> probe(const juce::File& file)
{
    juce::String text;
    if (!testsupport::runTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                               "stream=channels,channel_layout", "-of", "default=noprint_wrappers=1",
                               file.getFullPathName()},
                              &text))
        return std::nullopt;
    Probe result;
    for (const auto& line : juce::StringArray::fromLines(text))
    {
        if (line.startsWith("channels="))
            result.channels = line.fromFirstOccurrenceOf("=", false, false).getIntValue();
        else if (line.startsWith("channel_layout="))
            result.layout = line.fromFirstOccurrenceOf("=", false, false);
    }
    return result;
}

// The speaker mask of a WAVE_FORMAT_EXTENSIBLE 'fmt ' chunk (offset 20 of its body), or nothing.
std::optional<std::uint32_t> wavMask(const juce::MemoryBlock& bytes, size_t* maskOffset = nullptr)
{
    const auto* data = static_cast<const unsigned char*>(bytes.getData());
    const auto u32 = [data](size_t at) {
        return std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 | std::uint32_t(data[at + 2]) << 16
               | std::uint32_t(data[at + 3]) << 24;
    };
    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        const std::uint32_t size = u32(at + 4);
        if (std::memcmp(data + at, "fmt ", 4) == 0)
        {
            if (size < 40 || at + 8 + 24 > bytes.getSize() || (data[at + 8] | data[at + 9] << 8) != 0xfffe)
                return std::nullopt;
            if (maskOffset != nullptr)
                *maskOffset = at + 8 + 20;
            return u32(at + 8 + 20);
        }
        at += 8 + size + (size & 1u);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> wavMask(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return wavMask(bytes);
}

struct Row
{
    const char* what;
    // An ffmpeg layout name, or nullptr for `channels` channels merged from mono signals.
    const char* ffmpegLayout;
    int channels;
    // The speaker mask the input is given after ffmpeg wrote it (WAV only), for layouts that no
    // ffmpeg layout name makes.
    std::optional<std::uint32_t> inputMask;
    bool flac;
    // The mask our outputs carry.
    std::uint32_t mask;
};

const Row layoutRows[] = {
    {"mono", "mono", 1, std::nullopt, false, 0x4},
    {"stereo", "stereo", 2, std::nullopt, false, 0x3},
    {"3.0", "3.0", 3, std::nullopt, false, 0x7},
    {"quad", "quad", 4, std::nullopt, false, 0x33},
    {"5.0", "5.0", 5, std::nullopt, false, 0x37},
    {"5.1 (backs)", "5.1", 6, std::nullopt, false, 0x3f},
    {"5.1 (sides)", "5.1(side)", 6, std::nullopt, false, 0x60f},
    {"6.1", "6.1", 7, std::nullopt, false, 0x70f},
    {"7.1", "7.1", 8, std::nullopt, false, 0x63f},
    {"7.1 wide", "7.1(wide)", 8, std::nullopt, false, 0xff},
    {"7.1 FLAC", "7.1", 8, std::nullopt, true, 0x63f},
    {"nine named (front centre pair, back centre)", nullptr, 9, 0x1ff, false, 0x1ff},
    {"six channels, five named", nullptr, 6, 0x37, false, 0x37},
    {"four channels, stereo named", nullptr, 4, 0x3, false, 0x3},
    {"nine channels, 7.1 named", nullptr, 9, 0x63f, false, 0x63f},
    {"nine unnamed channels", nullptr, 9, 0x0, false, 0x0},
    {"sixteen unnamed channels", nullptr, 16, 0x0, false, 0x0},
};

// Makes the row's input with ffmpeg: noise, a different seed per channel when merged.
bool makeInput(const Row& row, const juce::File& file)
{
    juce::StringArray command{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    if (row.ffmpegLayout != nullptr)
    {
        command.addArray({"-f", "lavfi", "-i", "anoisesrc=d=0.3:a=0.2:r=48000:seed=7", "-af",
                          juce::String("aformat=channel_layouts=") + row.ffmpegLayout});
    }
    else
    {
        juce::String graph;
        for (int c = 0; c < row.channels; ++c)
        {
            command.addArray({"-f", "lavfi", "-i", "anoisesrc=d=0.3:a=0.2:r=48000:seed=" + juce::String(c + 1)});
            graph << "[" << c << ":a]";
        }
        graph << "amerge=inputs=" << row.channels;
        command.addArray({"-filter_complex", graph});
    }
    command.addArray({"-c:a", row.flac ? "flac" : "pcm_f32le", file.getFullPathName()});
    if (!testsupport::runTool(command) || !file.existsAsFile())
        return false;
    if (!row.inputMask.has_value())
        return true;
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    size_t at = 0;
    if (!wavMask(bytes, &at).has_value())
        return false;
    for (int i = 0; i < 4; ++i)
        static_cast<unsigned char*>(bytes.getData())[at + static_cast<size_t>(i)] = static_cast<unsigned char>(
            *row.inputMask >> (8 * i));
    return file.replaceWithData(bytes.getData(), bytes.getSize());
}

bool haveTools()
{
    return testsupport::runTool({"ffmpeg", "-version"}) && testsupport::runTool({"ffprobe", "-version"});
}

// ffprobe reads the output's channels and layout as it reads the input's, and the mask is the
// row's (for partial masks ffprobe reads "unknown" of both, so the mask says which speakers).
void expectSameSpeakers(const juce::File& output, const Probe& input, const Row& row, const char* kind)
{
    const auto read = probe(output);
    ASSERT_TRUE(read.has_value()) << row.what << ": ffprobe cannot read the " << kind;
    EXPECT_EQ(read->channels, row.channels) << row.what << ": " << kind;
    EXPECT_EQ(read->layout, input.layout) << row.what << ": " << kind << "'s layout as ffprobe reads it";
    const auto mask = wavMask(output);
    ASSERT_TRUE(mask.has_value()) << row.what << ": " << kind << " has no extensible format";
    EXPECT_EQ(*mask, row.mask) << row.what << ": " << kind << "'s speaker mask";
}

TEST(ExportSpeakerMask, ExportsAndCapturesNameTheSpeakersOfTheirInput)
{
    if (!haveTools())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed (Debian package ffmpeg)";
    TempFolder temp;
    for (const auto& row : layoutRows)
    {
        SCOPED_TRACE(row.what);
        const auto name = juce::String(row.what).retainCharacters("abcdefghijklmnopqrstuvwxyz0123456789");
        const auto input = temp.file(name + (row.flac ? ".flac" : ".wav"));
        ASSERT_TRUE(makeInput(row, input));
        const auto inputProbe = probe(input);
        ASSERT_TRUE(inputProbe.has_value());
        ASSERT_EQ(inputProbe->channels, row.channels);
        if (!row.flac)
        {
            ASSERT_EQ(wavMask(input), std::optional<std::uint32_t>(row.mask)) << "the input as made";
        }

        // The export of the loaded file.
        {
            FileProcessor p;
            ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(input.getFullPathName())));
            const auto exported = temp.file(name + "-export.wav");
            ASSERT_TRUE(p.processor.exportAudioFiles(exported.getFullPathName(), true))
                << p.processor.getLastExportError();
            expectSameSpeakers(exported, *inputProbe, row, "export");
        }

        // The capture: the file is the processor's live input on buses of its layout, and the
        // output names the speakers of the output bus, as a host's recording would.
        {
            LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
            PluginCaptureAudioFile capture;
            const auto output = temp.file(name + "-capture.wav");
            ASSERT_TRUE(capture.processFile(processor, {input.getFullPathName(), {}, output.getFullPathName()}, 1,
                                            [](const auto&) {
                                                return PluginCaptureAudioFile::ProcessingInfo{0, 512};
                                            },
                                            {}, {}, {}));
            EXPECT_EQ(PluginFloatWavWriter::speakerMask(processor.getChannelLayoutOfBus(false, 0)), row.mask)
                << "the output bus carried the input's speakers";
            expectSameSpeakers(output, *inputProbe, row, "capture");
        }
    }
}
} // namespace
} // namespace exportspeakermask
