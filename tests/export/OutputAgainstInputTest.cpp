// Every path that writes or passes audio, against the known signal it was given: live host
// processing, the file player's export, a batch of three, the capture tool and a render in the
// VST3 host tool, each under the conditions where two features meet. What each output must be is
// stated once, for all of them: the input as the product reads it, delayed by the latency the
// processor reports (an offline file is cut to start where its input starts), times the input
// and output gains, silent where the channel arrangement mutes.
#include "audiofile/AudioFileFixtures.h"
#include "qel_loudness/capture/LoudnessCapture.h"
#include "qel_loudness/processor/LoudnessExportUi.h"
#include "qel_loudness/settings/LoudnessGlobals.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace outputtable
{
using namespace audiofilefixtures;

// The conditions of one row of the table.
struct Condition
{
    const char* what;
    Format format;
    const char* extension;
    double rate;
    int channels;
    bool delayCompensation = true;
    float inputGainDb = 0.0f;
    float outputGainDb = 0.0f;
    int mutedChannel = -1;
    // The host tool reads stereo WAV files and sets parameters only: no arrangement.
    bool inHostTool = true;
    // What the row waits for before it can run; nullptr: it runs.
    const char* waitsFor = nullptr;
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

// The input as the product reads it (a FLAC file holds 24-bit steps of the signal), without the
// zeros that pad the loaded samples to whole hops.
juce::AudioBuffer<float> readAsTheProductDoes(const juce::File& file)
{
    FileProcessor reader;
    if (!reader.processor.loadAudioFiles(juce::StringArray(file.getFullPathName())))
        return {};
    const auto& loaded = reader.file();
    juce::AudioBuffer<float> input(loaded.numChannels, static_cast<int>(loaded.lengthInSamples));
    for (int c = 0; c < input.getNumChannels(); ++c)
        input.copyFrom(c, 0, loaded.samples, c, 0, input.getNumSamples());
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

juce::AudioChannelSet layoutOf(int channels)
{
    return channels == 6 ? juce::AudioChannelSet::create5point1()
                         : juce::AudioChannelSet::canonicalChannelSet(channels);
}

// The host's path: the processor at the file's rate with the file's layout, fed in host blocks.
void checkLive(const juce::File& file, const juce::AudioBuffer<float>& input, const Condition& row)
{
    LoudnessAudioProcessor processor(QEL_PRODUCT_IDENTIFIER);
    auto layout = processor.getBusesLayout();
    layout.getMainInputChannelSet() = layoutOf(row.channels);
    layout.getMainOutputChannelSet() = layoutOf(row.channels);
    ASSERT_TRUE(processor.setBusesLayout(layout)) << "live: the layout of " << file.getFileName();
    applyCondition(processor.getEngine(), row);
    processor.setRateAndBufferSizeDetails(row.rate, hostBlockSize);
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
        const auto file = inputs.getChildFile("take " + juce::String(n) + row.extension);
        ASSERT_TRUE(writeAudio(file, row.format, row.rate, signalFor(row, 100u + n)));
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
        expectOutput(readWavFile(output), readAsTheProductDoes(juce::File(path)), row, 0, true,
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

// The built VST3 bundle rendered by the host tool, parameters set by name before it prepares.
void checkHostTool(const juce::File& file, const juce::AudioBuffer<float>& input, const Condition& row,
                   const juce::File& folder)
{
#if defined(QEL_HOST_TOOL) && defined(QEL_HOST_BUNDLE)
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
                              "Delay Compensation=" + juce::String(row.delayCompensation ? 1 : 0),
                              "--set",
                              "Input gain=" + juce::String(row.inputGainDb),
                              "--set",
                              "Output gain=" + juce::String(row.outputGainDb)};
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
    EXPECT_EQ(latency > 0, row.delayCompensation) << "host tool: the reported latency";
    expectOutput(readWavFile(output), input, row, latency, true, "a render in the host tool");
#else
    juce::ignoreUnused(file, input, row, folder);
    GTEST_SKIP() << "built without the host tool";
#endif
}

TEST(EveryOutput, IsItsInputDelayedByTheReportedLatencyTimesTheGainsMutedWhereTheArrangementSays)
{
    const auto wav = Format::wavFloat;
    const Condition rows[] = {
        {"defaults: a stereo float WAV at the host's rate", wav, ".wav", 48000.0, 2},
        // The switch off before anything is prepared, as a preset or a restored state leaves it:
        // the engine passes the audio undelayed, and the offline paths must cut nothing.
        {"\"Delay Compensation\" off", wav, ".wav", 48000.0, 2, false},
        {"input and output gain set", wav, ".wav", 48000.0, 2, true, -6.5f, 3.25f},
        {"gains with \"Delay Compensation\" off", wav, ".wav", 48000.0, 2, false, -6.5f, 3.25f},
        {"an arrangement that mutes the right channel", wav, ".wav", 48000.0, 2, true, 0.0f, 0.0f, 1, false},
        {"a 44.1 kHz file", wav, ".wav", 44100.0, 2},
        {"a 96 kHz file", wav, ".wav", 96000.0, 2},
        {"a mono file", wav, ".wav", 48000.0, 1, true, 0.0f, 0.0f, -1, false},
        {"a 5.1 file, its centre muted", wav, ".wav", 48000.0, 6, true, -3.0f, 0.0f, 2, false},
        {"a 24-bit FLAC file", Format::flac24, ".flac", 44100.0, 2, true, 0.0f, 0.0f, -1, false},
        {"an MP3 file with a gapless header", wav, ".mp3", 44100.0, 2, true, 0.0f, 0.0f, -1, false,
         "the libsndfile reader (MP3 files are read and written nowhere yet)"},
        {"a 5.1 Opus file", wav, ".opus", 48000.0, 6, true, 0.0f, 0.0f, -1, false,
         "the libsndfile reader (Opus files are read and written nowhere yet)"},
        {"a 5.1 Vorbis file", Format::ogg, ".ogg", 48000.0, 6, true, 0.0f, 0.0f, -1, false,
         "the libsndfile reader (multichannel Vorbis plays on every channel only through it)"},
    };
    juce::StringArray waiting;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        if (row.waitsFor != nullptr)
        {
            waiting.add(juce::String(row.what) + " waits for " + row.waitsFor);
            continue;
        }
        TempFolder temp;
        const auto file = temp.file(juce::String("input") + row.extension);
        ASSERT_TRUE(writeAudio(file, row.format, row.rate, signalFor(row, 1u)));
        const auto input = readAsTheProductDoes(file);
        ASSERT_EQ(input.getNumChannels(), row.channels);

        checkLive(file, input, row);
        checkExport(file, input, row, temp.folder);
        checkBatch(row, temp.folder);
        checkCapture(file, input, row, temp.folder);
        if (row.inHostTool)
            checkHostTool(file, input, row, temp.folder);
    }
    if (!waiting.isEmpty())
        GTEST_SKIP() << "every other row holds; " << waiting.joinIntoString("; ");
}
} // namespace outputtable
