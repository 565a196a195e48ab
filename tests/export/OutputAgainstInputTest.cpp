// Every path that writes or passes audio, against the known signal it was given: live host
// processing, the file player's export, a batch of three, the capture tool and a render in the
// VST3 host tool, each under the conditions where two features meet. What each output must be is
// stated once, for all of them: the input as the product reads it, delayed by the latency the
// processor reports (an offline file is cut to start where its input starts), times the input
// and output gains, silent where the channel arrangement mutes.
#include "audiofile/AudioFileFixtures.h"
#include "qel_common/audio/PluginAudioFileReader.h"
#include "qel_loudness/capture/LoudnessCapture.h"
#include "qel_loudness/processor/LoudnessExportUi.h"
#include "qel_loudness/settings/LoudnessGlobals.h"
#include "support/AudioFileChecks.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace outputtable
{
namespace
{
using namespace audiofilefixtures;

// How a row's input file is written. The lossy ones are encoded by ffmpeg from a float WAV of
// the signal, as another program would have written them (the MP3 with its gapless header).
enum class Encoding
{
    wavFloat,
    flac24,
    mp3,
    opus,
    vorbis
};

// The conditions of one row of the table.
struct Condition
{
    const char* what;
    Encoding encoding;
    double rate;
    int channels;
    bool delayCompensation = true;
    float inputGainDb = 0.0f;
    float outputGainDb = 0.0f;
    int mutedChannel = -1;
    // The host tool reads stereo WAV files and sets host parameters only: no arrangement.
    bool inHostTool = true;
};

constexpr int hostBlockSize = 480;
constexpr double lengthSeconds = 0.25;

// Sets the row's parameters and arrangement, as a preset or a restored state would, before the
// engine is prepared for what it renders.
void applyCondition(Loudness& engine, const Condition& row)
{
    engine.setBool(B::delayCompensation, row.delayCompensation, false);
    engine.setFloat(F::inputGainV2, row.inputGainDb, false);
    engine.setFloat(F::outputGainV2, row.outputGainDb, false);
    if (row.mutedChannel >= 0)
    {
        LoudnessChannelArrangements::Arrangement arrangement(static_cast<std::size_t>(row.channels));
        arrangement[static_cast<std::size_t>(row.mutedChannel)].mute = true;
        engine.setOverrideChannels(arrangement);
    }
}

// A distinct noise per channel and per file, so that a swapped channel or file shows.
std::vector<std::vector<float>> signalFor(const Condition& row, std::uint32_t seed)
{
    const auto frames = signals::framesOf(lengthSeconds, row.rate);
    std::vector<std::vector<float>> channels;
    for (int c = 0; c < row.channels; ++c)
        channels.push_back(signals::noise(seed * 16u + static_cast<std::uint32_t>(c), frames, 0.3));
    return channels;
}

const char* extensionOf(Encoding encoding)
{
    switch (encoding)
    {
        case Encoding::wavFloat: return ".wav";
        case Encoding::flac24: return ".flac";
        case Encoding::mp3: return ".mp3";
        case Encoding::opus: return ".opus";
        case Encoding::vorbis: return ".ogg";
    }
    return "";
}

juce::AudioChannelSet layoutOf(int channels)
{
    return channels == 6 ? juce::AudioChannelSet::create5point1()
                         : juce::AudioChannelSet::canonicalChannelSet(channels);
}

// A float WAV that names its channel layout, so that the encoder maps 5.1 as the file says.
bool writeFloatWav(const juce::File& file, double rate, const std::vector<std::vector<float>>& channels)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    const int count = static_cast<int>(channels.size());
    std::unique_ptr<juce::AudioFormatWriter> writer(
        juce::WavAudioFormat().createWriterFor(stream.get(), rate, layoutOf(count), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back(channel.data());
    return writer->writeFromFloatArrays(pointers.data(), count, static_cast<int>(channels.front().size()));
}

// The row's input file of `channels`; false when it could not be written.
bool writeInput(const juce::File& file, const Condition& row, const std::vector<std::vector<float>>& channels)
{
    const auto encodeWith = [&](const char* codec, const char* bitrate) {
        const auto source = file.getSiblingFile(file.getFileNameWithoutExtension() + " source.wav");
        return writeFloatWav(source, row.rate, channels) && testsupport::encodeWithFfmpeg(source, file, codec, bitrate);
    };
    switch (row.encoding)
    {
        case Encoding::wavFloat: return writeFloatWav(file, row.rate, channels);
        case Encoding::flac24: return writeAudio(file, Format::flac24, row.rate, channels);
        case Encoding::mp3: return encodeWith("libmp3lame", "192k");
        case Encoding::opus: return encodeWith("libopus", "320k");
        case Encoding::vorbis: return encodeWith("libvorbis", "320k");
    }
    return false;
}

// The lag (within +-range frames) at which `decoded` best matches `source`.
int bestLag(const float* decoded, int length, const std::vector<float>& source, int range)
{
    int best = 0;
    double bestDot = -1.0e300;
    for (int lag = -range; lag <= range; ++lag)
    {
        double dot = 0.0;
        for (int i = 0; i < static_cast<int>(source.size()); ++i)
            if (i + lag >= 0 && i + lag < length)
                dot += static_cast<double>(decoded[i + lag]) * source[static_cast<std::size_t>(i)];
        if (dot > bestDot)
        {
            bestDot = dot;
            best = lag;
        }
    }
    return best;
}

// What a lossy input must read as before its outputs are checked against it: the source's
// length, every channel in its own place (a surround file plays on all of them) and aligned with
// its source within a few frames (the encoder's delay and padding trimmed).
void expectDecodedLikeItsSource(const juce::AudioBuffer<float>& input, const std::vector<std::vector<float>>& source)
{
    constexpr int range = 64;
    constexpr int aligned = 2;
    ASSERT_EQ(input.getNumSamples(), static_cast<int>(source.front().size())) << "the source's length";
    for (int c = 0; c < input.getNumChannels(); ++c)
    {
        const float* decoded = input.getReadPointer(c);
        EXPECT_LE(std::abs(bestLag(decoded, input.getNumSamples(), source[static_cast<std::size_t>(c)], range)),
                  aligned)
            << "channel " << c << " is aligned with its source";
        int closest = -1;
        double best = 0.0;
        for (std::size_t s = 0; s < source.size(); ++s)
        {
            double dot = 0.0;
            for (int i = 0; i < input.getNumSamples(); ++i)
                dot += static_cast<double>(decoded[i]) * source[s][static_cast<std::size_t>(i)];
            if (closest < 0 || dot > best)
            {
                best = dot;
                closest = static_cast<int>(s);
            }
        }
        EXPECT_EQ(closest, c) << "channel " << c << " plays its own source channel";
    }
}

// The input as the product's reader delivers it (a FLAC file holds 24-bit steps of the signal, a
// lossy file what its decoder makes of it). Every path below loads the file through this reader.
juce::AudioBuffer<float> readAsTheReaderDelivers(const juce::File& file)
{
    auto opened = openAudioFile(file);
    if (opened.status != PluginAudioFileOpenStatus::opened)
        return {};
    auto& reader = *opened.reader;
    // A compressed file's length is known once its decoder has been to the end.
    if (!reader.settleLength())
        return {};
    juce::AudioBuffer<float> input(static_cast<int>(reader.numChannels), static_cast<int>(reader.lengthInSamples));
    if (!reader.read(&input, 0, input.getNumSamples(), 0, true, true))
        return {};
    return input;
}

juce::AudioBuffer<float> readWavFile(const juce::File& file, double* rate = nullptr)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    if (rate != nullptr)
        *rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// The output checked against the row's statement: `delay` frames of silence, then the input
// times the gains (silence on the muted channel) until the output ends. `fileLength`: the output
// must be as long as the input.
void expectOutput(const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input, const Condition& row,
                  int delay, bool fileLength, const std::string& path)
{
    SCOPED_TRACE(path);
    ASSERT_GT(input.getNumSamples(), 0);
    ASSERT_EQ(output.getNumChannels(), input.getNumChannels());
    if (fileLength)
        ASSERT_EQ(output.getNumSamples(), input.getNumSamples());
    else
        ASSERT_GE(output.getNumSamples(), input.getNumSamples());
    const float inputGain = juce::Decibels::decibelsToGain(row.inputGainDb, -1000.0f);
    const float outputGain = juce::Decibels::decibelsToGain(row.outputGainDb, -1000.0f);
    for (int c = 0; c < output.getNumChannels(); ++c)
    {
        int wrong = 0;
        int first = -1;
        float firstExpected = 0.0f;
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const int source = i - delay;
            const bool audible = c != row.mutedChannel && source >= 0 && source < input.getNumSamples();
            const float expected = audible ? input.getSample(c, source) * inputGain * outputGain : 0.0f;
            if (std::abs(output.getSample(c, i) - expected) > 1.0e-6f)
            {
                if (wrong++ == 0)
                {
                    first = i;
                    firstExpected = expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "channel " << c << ": " << wrong << " frames differ, the first at frame " << first
                            << " (" << (first >= 0 ? output.getSample(c, first) : 0.0f) << " where " << firstExpected
                            << " belongs), delay " << delay;
    }
}

// The host's path: the processor at the file's rate with the file's layout, fed in host blocks.
void checkLive(const juce::File& file, const juce::AudioBuffer<float>& input, const Condition& row)
{
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    auto layout = processor.getBusesLayout();
    layout.getChannelSet(true, 0) = layoutOf(row.channels);
    layout.getChannelSet(false, 0) = layoutOf(row.channels);
    ASSERT_TRUE(processor.setBusesLayout(layout)) << "live: the layout of " << file.getFileName();
    ASSERT_EQ(processor.getMainBusNumOutputChannels(), row.channels) << "live: the layout of " << file.getFileName();
    applyCondition(processor.getEngine(), row);
    processor.setHostDetails(row.rate, hostBlockSize);
    processor.prepareToPlay(row.rate, hostBlockSize);
    const int latency = processor.getLatencySamples();
    EXPECT_EQ(latency > 0, row.delayCompensation) << "live: the reported latency";

    const int frames = input.getNumSamples() + latency;
    juce::AudioBuffer<float> output(row.channels, frames);
    juce::AudioBuffer<float> block(
        std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), hostBlockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < frames; start += hostBlockSize)
    {
        const int count = std::min(hostBlockSize, frames - start);
        block.setSize(block.getNumChannels(), count, false, false, true);
        block.clear();
        for (int c = 0; c < row.channels; ++c)
            for (int i = 0; i < count && start + i < input.getNumSamples(); ++i)
                block.setSample(c, i, input.getSample(c, start + i));
        processor.processBlock(block, midi);
        for (int c = 0; c < row.channels; ++c)
            output.copyFrom(c, start, block, c, 0, count);
    }
    processor.releaseResources();
    expectOutput(output, input, row, latency, false, "live host processing");
}

// The file player's export of the loaded file.
void checkExport(const juce::File& file, const juce::AudioBuffer<float>& input, const Condition& row,
                 const juce::File& folder)
{
    FileProcessor p;
    applyCondition(p.engine(), row);
    ASSERT_TRUE(p.processor.loadAudioFiles(juce::StringArray(file.getFullPathName()))) << "export: the load";
    const auto destination = folder.getChildFile("exported.wav");
    juce::String error;
    ASSERT_TRUE(p.processor.exportAudioFile(destination, error)) << "export: " << error;
    expectOutput(readWavFile(destination), input, row, 0, true, "the file player's export");
}

struct BatchUi : LoudnessExportUi
{
    juce::File chooseExportFile() override { return {}; }
    bool confirmBatchExport(LoudnessGlobals& settings) override
    {
        settings.exportDirectory = directory;
        settings.exportPattern = LoudnessGlobals::defaultExportPattern;
        return true;
    }
    juce::String directory;
};

// Three files of the row's kind exported as a batch: each output against its own input.
void checkBatch(const Condition& row, const juce::File& folder)
{
    const auto inputs = folder.getChildFile("batch-inputs");
    const auto outputs = folder.getChildFile("batch-outputs");
    inputs.createDirectory();
    outputs.createDirectory();
    juce::StringArray paths;
    for (std::uint32_t n = 1; n <= 3; ++n)
    {
        const auto file = inputs.getChildFile("take " + juce::String(n) + extensionOf(row.encoding));
        ASSERT_TRUE(writeInput(file, row, signalFor(row, 100u + n)));
        paths.add(file.getFullPathName());
    }
    FileProcessor p;
    BatchUi ui;
    ui.directory = outputs.getFullPathName();
    p.processor.setExportUi(&ui);
    applyCondition(p.engine(), row);
    ASSERT_TRUE(p.processor.loadAudioFiles(paths)) << "batch: the load";
    const auto result = p.processor.exportAudioFiles({}, true);
    p.processor.setExportUi(nullptr);
    ASSERT_TRUE(result) << "batch: " << p.processor.getLastExportError();
    for (const auto& path : paths)
    {
        const auto output = LoudnessAudioFile::exportFileIn(outputs, LoudnessGlobals::defaultExportPattern, path);
        expectOutput(readWavFile(output), readAsTheReaderDelivers(juce::File(path)), row, 0, true,
                     "a batch of three: " + juce::File(path).getFileName().toStdString());
    }
}

// The capture tool's offline render of the file.
void checkCapture(const juce::File& file, const juce::AudioBuffer<float>& input, const Condition& row,
                  const juce::File& folder)
{
    const auto output = folder.getChildFile("captured.wav");
    LoudnessCapture capture(
        {"--novideo", "--inputPath=" + file.getFullPathName(), "--outputPath=" + output.getFullPathName()});
    applyCondition(capture.getEngine(), row);
    testing::internal::CaptureStderr();
    const bool rendered = capture.processCaptureFile();
    const auto said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(rendered) << "capture: " << said;
    expectOutput(readWavFile(output), input, row, 0, true, "the capture tool");
}

// The built VST3 bundle rendered by the host tool, parameters set by the names a host shows
// before it prepares. Of the row's conditions a host can set the input gain only: the output gain
// is no host parameter, and a host's change of "Delay Compensation" is dropped (it changes the
// latency, so it is applied only from the editor's Apply or a restored state). This path renders
// the row with delay compensation on and without output gain, whatever the row says.
void checkHostTool(const juce::File& file, const juce::AudioBuffer<float>& input, const Condition& row,
                   const juce::File& folder)
{
#if defined(QEL_HOST_TOOL) && defined(QEL_HOST_BUNDLE)
    auto hosted = row;
    hosted.delayCompensation = true;
    hosted.outputGainDb = 0.0f;
    const auto output = folder.getChildFile("hosted.wav");
    juce::StringArray command{QEL_HOST_TOOL,
                              QEL_HOST_BUNDLE,
                              "--process",
                              "--input",
                              file.getFullPathName(),
                              "--output",
                              output.getFullPathName(),
                              "--block",
                              juce::String(hostBlockSize),
                              "--set",
                              "Input gain=" + juce::String(hosted.inputGainDb)};
    juce::ChildProcess tool;
    ASSERT_TRUE(tool.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto said = tool.readAllProcessOutput();
    ASSERT_TRUE(tool.waitForProcessToFinish(120000));
    ASSERT_EQ(tool.getExitCode(), 0u) << said;
    // "... latency N samples ..." as the tool reports what the plug-in told it.
    const auto latencyText = said.fromFirstOccurrenceOf("latency ", false, false)
                                 .upToFirstOccurrenceOf(" ", false, false);
    ASSERT_TRUE(latencyText.containsOnly("0123456789") && latencyText.isNotEmpty()) << said;
    const int latency = latencyText.getIntValue();
    EXPECT_EQ(latency > 0, hosted.delayCompensation) << "host tool: the reported latency";
    expectOutput(readWavFile(output), input, hosted, latency, true, "a render in the host tool");
#else
    juce::ignoreUnused(file, input, row, folder);
    GTEST_SKIP() << "built without the host tool";
#endif
}

TEST(EveryOutput, IsItsInputDelayedByTheReportedLatencyTimesTheGainsMutedWhereTheArrangementSays)
{
    using E = Encoding;
    const Condition rows[] = {
        {"defaults: a stereo float WAV at the host's rate", E::wavFloat, 48000.0, 2},
        // The switch off before anything is prepared, as a preset or a restored state leaves it:
        // the engine passes the audio undelayed, and the offline paths must cut nothing.
        {"\"Delay Compensation\" off", E::wavFloat, 48000.0, 2, false},
        {"input and output gain set", E::wavFloat, 48000.0, 2, true, -6.5f, 3.25f},
        {"gains with \"Delay Compensation\" off", E::wavFloat, 48000.0, 2, false, -6.5f, 3.25f},
        {"an arrangement that mutes the right channel", E::wavFloat, 48000.0, 2, true, 0.0f, 0.0f, 1, false},
        {"a 44.1 kHz file", E::wavFloat, 44100.0, 2},
        {"a 96 kHz file", E::wavFloat, 96000.0, 2},
        {"a mono file", E::wavFloat, 48000.0, 1, true, 0.0f, 0.0f, -1, false},
        {"a 5.1 file, its centre muted", E::wavFloat, 48000.0, 6, true, -3.0f, 0.0f, 2, false},
        {"a 24-bit FLAC file", E::flac24, 44100.0, 2, true, 0.0f, 0.0f, -1, false},
        {"an MP3 file with a gapless header", E::mp3, 44100.0, 2, true, 0.0f, 0.0f, -1, false},
        {"a 5.1 Opus file", E::opus, 48000.0, 6, true, 0.0f, 0.0f, -1, false},
        {"a 5.1 Vorbis file", E::vorbis, 48000.0, 6, true, 0.0f, 0.0f, -1, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        TempFolder temp;
        const auto file = temp.file(juce::String("input") + extensionOf(row.encoding));
        const auto source = signalFor(row, 1u);
        ASSERT_TRUE(writeInput(file, row, source));
        // Lossy inputs are checked against what the reader delivers, so that every check below is
        // still exact; what it delivers must be the source's length and channels, in place.
        const auto input = readAsTheReaderDelivers(file);
        ASSERT_EQ(input.getNumChannels(), row.channels);
        if (row.encoding == E::mp3 || row.encoding == E::opus || row.encoding == E::vorbis)
            expectDecodedLikeItsSource(input, source);

        checkLive(file, input, row);
        checkExport(file, input, row, temp.folder);
        checkBatch(row, temp.folder);
        checkCapture(file, input, row, temp.folder);
        if (row.inHostTool)
            checkHostTool(file, input, row, temp.folder);
    }
}
} // namespace
} // namespace outputtable
