/*
 * Runs the file capture end to end on small generated audio files and checks the written WAV, the
 * standard error text and what is left in the folder. A run loads its inputs, opens the output and
 * then processes; processFile takes the paths and does it in one call. DelayProcessor stands in
 * for a plugin with a known latency, so a wrong cut shows up as shifted samples. The tests work in
 * a Folder of their own, and ramps serve as input because a sample's value tells its position.
 */
#include "qel_common/capture/PluginCaptureAudioFile.h"
#include "support/AudioFileChecks.h"
#include "support/HostileAudioFiles.h"
#include "support/HostileAudioHeaders.h"
#include "support/SndfileFixtures.h"
#include "support/StubProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Delays every channel by a fixed number of samples and records the block sizes it was given.
class DelayProcessor : public StubProcessor
{
public:
    // The side-chain is declared as the second input bus, which is why processBlock looks for it
    // at index 1. It is enabled by default, but a host may still switch it off.
    explicit DelayProcessor(int samples)
        : StubProcessor(BusesProperties()
                            .withInput("Input", juce::AudioChannelSet::stereo(), true)
                            .withOutput("Output", juce::AudioChannelSet::stereo(), true)
                            .withInput("Sidechain", juce::AudioChannelSet::stereo(), true)),
          delay(samples)
    {}

    using StubProcessor::processBlock;

    const juce::String getName() const override { return "delay"; }
    // Makes one ring of `delay` zeros per input channel, so the first `delay` output samples are
    // silent. It has to run before processBlock, which indexes these rings by channel. A delay of
    // 0 leaves the rings empty, and processBlock then passes the audio through.
    void prepareToPlay(double, int) override
    {
        lines.assign((size_t) getTotalNumInputChannels(), std::vector<float>((size_t) delay, 0.0f));
    }
    // Input and output of the main bus must match because processBlock works in place on the same
    // channels. Mono is accepted as well as stereo; the side-chain's layout plays no part.
    bool isBusesLayoutSupported(const BusesLayout& layout) const override
    {
        return layout.getMainInputChannelSet() == layout.getMainOutputChannelSet()
               && !layout.getMainInputChannelSet().isDisabled();
    }
    // Delays the channels of the main input bus in place and only sums the side-chain, whose
    // samples stay as they are. The recorded block sizes let the tests see how the capture split
    // the audio.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        blockSizes.push_back(buffer.getNumSamples());
        const int main = getMainBusNumInputChannels();
        for (int c = 0; c < main; ++c)
        {
            auto& line = lines[(size_t) c];
            if (line.empty())
                continue;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // The old sample is taken out before the new one goes into the same slot, so a
                // sample comes back one ring length later. With a delay of 100, the sample stored
                // at position 0 is put out at position 100, also when that falls in a later block.
                auto& slot = line[(position + (size_t) i) % line.size()];
                const float out = slot;
                slot = buffer.getSample(c, i);
                buffer.setSample(c, i, out);
            }
        }
        // Moved on only after the channel loop, so that the channels all start the block at the
        // same position and stay aligned with each other.
        position += (size_t) buffer.getNumSamples();
        // Starts again with each block, so after a run it holds the sum of the last block alone.
        sidechainSum = 0.0;
        if (getBusCount(true) > 1 && getBus(true, 1)->isEnabled())
        {
            // The buses share one buffer, so the side-chain's first channel has to be looked up;
            // it comes after the main input's channels.
            const int first = getChannelIndexInProcessBlockBuffer(true, 1, 0);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                sidechainSum += buffer.getSample(first, i);
        }
    }

    int delay;
    size_t position = 0;
    std::vector<std::vector<float>> lines;
    std::vector<int> blockSizes;
    double sidechainSum = 0.0;
};

// A directory for one test, deleted with its contents when the object goes out of scope. `temp`
// supplies an unused path and must stay declared before `dir`, since members are initialised in
// that order and `dir` is built from it.
struct Folder
{
    juce::TemporaryFile temp;
    juce::File dir;
    Folder() : dir(temp.getFile()) { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
    juce::String path(const char* name) const { return dir.getChildFile(name).getFullPathName(); }
};

// A stereo 16-bit WAV of a ramp: sample i of channel c is (i + 1000 c) / 32768.
void writeRamp(const juce::String& path, double rate, int frames)
{
    juce::File file(path);
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        juce::WavAudioFormat().createWriterFor(stream.get(), rate, 2, 16, {}, 0));
    ASSERT_NE(writer, nullptr);
    // The writer owns the stream once it has been created. The release comes after the null check:
    // if no writer was made, the unique_ptr still has to delete the stream, and without the
    // release it would be deleted twice.
    stream.release();
    juce::AudioBuffer<float> buffer(2, frames);
    // The ramp starts again at 16000 frames, so the largest value is (15999 + 1000) / 32768, about
    // 0.52, and long files do not clip. Multiples of 1 / 32768 are exact steps of 16-bit audio,
    // which lets the tests compare without a tolerance for rounding.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample(c, i, static_cast<float>((i % 16000) + 1000 * c) / 32768.0f);
    writer->writeFromAudioSampleBuffer(buffer, 0, frames);
}

// Gives null if the file is not a readable WAV; the `true` has the stream deleted in that case
// too. Callers check for null before they use the reader.
std::unique_ptr<juce::AudioFormatReader> openWav(const juce::String& path)
{
    return std::unique_ptr<juce::AudioFormatReader>(
        juce::WavAudioFormat().createReaderFor(new juce::FileInputStream(juce::File(path)), true));
}

TEST(PluginCaptureAudioFile, LatencyIsCutAndTheWavHoldsTheInputsFramesAsFloat)
{
    Folder folder;
    writeRamp(folder.path("in.wav"), 44100.0, 1000);
    DelayProcessor processor(100);
    PluginCaptureAudioFile file;
    ASSERT_TRUE(file.loadInputs(folder.path("in.wav"), {}, 1));
    ASSERT_TRUE(file.openOutputWriter(folder.path("out.wav"), folder.path("in.wav"), {}));
    std::vector<std::int64_t> positions;
    const bool ok = file.process(
        processor,
        [](const auto&) {
            // The first callback states the latency to cut and the block size; the second is asked
            // for each block and returns whether to go on.
            return PluginCaptureAudioFile::ProcessingInfo{100, 512};
        },
        [&positions](const PluginCaptureAudioFile::BlockInfo& b) {
            positions.push_back(b.position);
            return true;
        },
        {}, {});
    ASSERT_TRUE(ok);
    // 1000 + 100 padded to three blocks of 512.
    EXPECT_EQ(positions, (std::vector<std::int64_t>{0, 512, 1024}));
    EXPECT_EQ(processor.blockSizes, (std::vector<int>{512, 512, 512}));

    auto reader = openWav(folder.path("out.wav"));
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->usesFloatingPointData);
    EXPECT_EQ(reader->bitsPerSample, 32u);
    // Three blocks give 1536 frames. Without the first 100 there are 1436, and the padding at the
    // end is dropped to leave the input's 1000.
    EXPECT_EQ(reader->lengthInSamples, 1000);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->sampleRate, 44100.0);
    juce::AudioBuffer<float> out(2, 1000);
    reader->read(&out, 0, 1000, 0, true, true);
    // The frames come from different blocks: output frame 499 was rendered at 599 in the second
    // block, and frame 999 at 1099 in the third. A latency cut that is off by one, or a gap
    // between blocks, would change a value.
    for (int i : {0, 1, 499, 999})
    {
        EXPECT_FLOAT_EQ(out.getSample(0, i), static_cast<float>(i) / 32768.0f) << i;
        EXPECT_FLOAT_EQ(out.getSample(1, i), static_cast<float>(i + 1000) / 32768.0f) << i;
    }
}

// A stopped rendering writes the audio rendered until then, the latency cut off, and nothing of
// the input after it.
TEST(PluginCaptureAudioFile, StoppedRenderingWritesOnlyWhatWasRendered)
{
    Folder folder;
    writeRamp(folder.path("in.wav"), 48000.0, 1500);
    DelayProcessor processor(10);
    PluginCaptureAudioFile file;
    ASSERT_TRUE(file.processFile(
        processor, {folder.path("in.wav"), {}, folder.path("out.wav")}, 2,
        [](const auto&) {
            return PluginCaptureAudioFile::ProcessingInfo{10, 256};
        },
        [](const PluginCaptureAudioFile::BlockInfo& b) { return b.time < 0.01f; }, {}, {}));
    // The count covers the repeats: 1500 frames played twice.
    EXPECT_EQ(file.getMainInfo().numSamples, 3000);
    // The block at 256 starts at 5.3 ms and is still rendered, while 512 is at 10.7 ms, where the
    // callback returns false.
    EXPECT_EQ(processor.blockSizes.size(), 2u); // blocks at 0 and 256 samples; 512 is past 10 ms
    auto reader = openWav(folder.path("out.wav"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 512 - 10);
    juce::AudioBuffer<float> out(2, 502);
    reader->read(&out, 0, 502, 0, true, true);
    // Frame 501 is the last one that was rendered: it left the processor at 511, the end of the
    // second block.
    for (int i : {0, 250, 501})
        EXPECT_FLOAT_EQ(out.getSample(0, i), static_cast<float>(i) / 32768.0f) << i;
}

// Bytes this thread's heap holds (the main arena and mmapped blocks, where a buffer of a whole
// file would land).
std::int64_t heapInUse()
{
    const auto info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

// The capture streams: a block is read, rendered and written before the next is read, so its
// heap is the same for one second of input as for ten minutes (a whole-file buffer of the input
// and one of the output would take 2 x 38 MB here), and the output still holds every frame.
TEST(PluginCaptureAudioFile, MemoryDoesNotGrowWithTheInputsLength)
{
    Folder folder;
    constexpr double rate = 16000.0;
    // The file lasts one second, and the repeat count makes ten minutes of it, so the test needs
    // no long input file.
    writeRamp(folder.path("in.wav"), rate, static_cast<int>(rate));
    const struct
    {
        int repeats; // seconds of input
    } rows[] = {{1}, {600}};
    std::vector<std::int64_t> peaks;
    for (const auto& row : rows)
    {
        DelayProcessor processor(64);
        PluginCaptureAudioFile file;
        // Measured after the processor and the capture object exist, so the difference counts what
        // the run itself adds.
        const auto before = heapInUse();
        std::int64_t peak = before;
        // The heap is sampled in the third callback, while the run is under way and its buffers
        // are still held. A measurement after processFile returned could miss buffers that were
        // freed by then.
        ASSERT_TRUE(file.processFile(
            processor, {folder.path("in.wav"), {}, folder.path("out.wav")}, row.repeats,
            [](const auto&) {
                return PluginCaptureAudioFile::ProcessingInfo{64, 1024};
            },
            {}, [&peak](const PluginCaptureAudioFile::BlockInfo&) { peak = std::max(peak, heapInUse()); }, {}))
            << row.repeats;
        peaks.push_back(peak - before);
        auto reader = openWav(folder.path("out.wav"));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->lengthInSamples, static_cast<juce::int64>(rate) * row.repeats) << row.repeats;
    }
    // The first limit, 4 MiB, bounds the fixed cost of a run. The second allows 1 MiB of growth
    // for 600 times the input, far less than the audio held in memory would take.
    EXPECT_LT(peaks[0], 4 << 20);
    EXPECT_LT(peaks[1], peaks[0] + (1 << 20)) << "one second: " << peaks[0] << " bytes, ten minutes: " << peaks[1];
}

// Integrated loudness (linked, LUFS) of a rendered WAV file.
float integratedLoudnessOf(const juce::String& path)
{
    auto reader = openWav(path);
    // NaN makes both users fail: std::isfinite rejects it, and EXPECT_NEAR does not hold for a NaN
    // difference.
    if (reader == nullptr)
        return std::numeric_limits<float>::quiet_NaN();
    const int channels = static_cast<int>(reader->numChannels);
    const int frames = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> samples(channels, frames);
    reader->read(&samples, 0, frames, 0, true, true);
    return testsupport::integratedLoudness(samples, reader->sampleRate);
}

// MP3 and Opus inputs render like the WAV they were encoded from: the capture opens every format
// the player opens, and a lossy codec keeps a steady tone's loudness within 0.5 LU.
TEST(PluginCaptureAudioFile, Mp3AndOpusInputsRenderAsTheirSource)
{
    Folder folder;
    constexpr double rate = 48000.0;
    constexpr int frames = 5 * 48000;
    {
        // The inner scope ends the writer's life before the file is read, because the WAV header
        // gets its final length when the writer is destroyed.
        juce::File file(folder.path("tone.wav"));
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            juce::WavAudioFormat().createWriterFor(stream.get(), rate, 2, 24, {}, 0));
        ASSERT_NE(writer, nullptr);
        stream.release();
        juce::AudioBuffer<float> tone(2, frames);
        // The channels carry different tones, 997 Hz and 1497 Hz, both at an amplitude of 0.25.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                tone.setSample(c, i,
                               0.25f
                                   * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi
                                                                 * (997.0 + 500.0 * c) * i / rate)));
        writer->writeFromAudioSampleBuffer(tone, 0, frames);
    }
    const auto render = [&folder](const char* input, const char* output) {
        DelayProcessor processor(0);
        PluginCaptureAudioFile file;
        return file.processFile(
            processor, {folder.path(input), {}, folder.path(output)}, 1,
            [](const auto&) {
                return PluginCaptureAudioFile::ProcessingInfo{0, 512};
            },
            [](const PluginCaptureAudioFile::BlockInfo&) { return true; }, {}, {});
    };
    ASSERT_TRUE(render("tone.wav", "from-wav.wav"));
    // The reference is the WAV after the same rendering, not the tone itself, so the comparison
    // below is left with the effect of the codec.
    const float expected = integratedLoudnessOf(folder.path("from-wav.wav"));
    ASSERT_TRUE(std::isfinite(expected));

    const struct
    {
        const char* input;
        const char* codec;
    } rows[] = {{"tone.mp3", "libmp3lame"}, {"tone.opus", "libopus"}};
    for (const auto& row : rows)
    {
        ASSERT_TRUE(testsupport::encodeWithFfmpeg(juce::File(folder.path("tone.wav")),
                                                  juce::File(folder.path(row.input)), row.codec, "160k"))
            << row.input;
        const auto output = juce::String(row.input) + ".wav";
        ASSERT_TRUE(render(row.input, output.toRawUTF8())) << row.input;
        EXPECT_NEAR(integratedLoudnessOf(folder.path(output.toRawUTF8())), expected, 0.5f) << row.input;
    }
}

TEST(PluginCaptureAudioFile, SidechainReachesItsBus)
{
    Folder folder;
    writeRamp(folder.path("in.wav"), 44100.0, 600);
    writeRamp(folder.path("sc.wav"), 44100.0, 600);
    DelayProcessor processor(0);
    PluginCaptureAudioFile file;
    ASSERT_TRUE(file.loadInputs(folder.path("in.wav"), folder.path("sc.wav"), 1));
    ASSERT_TRUE(file.openOutputWriter(folder.path("out.wav"), folder.path("in.wav"), folder.path("sc.wav")));
    // One block of 1024 holds all 600 frames. This matters because sidechainSum covers only the
    // last block.
    ASSERT_TRUE(file.process(processor,
                             [](const auto&) {
                                 return PluginCaptureAudioFile::ProcessingInfo{0, 1024};
                             },
                             {}, {}, {}));
    // The first side-chain channel is the ramp 0 to 599 over 32768, which adds up to about 5.5; an
    // unconnected or silent bus would give 0.
    EXPECT_GT(processor.sidechainSum, 1.0);
}

// Every refused run writes one line on standard error and leaves no output (nor a temporary file).
TEST(PluginCaptureAudioFile, FailuresWriteOneLineAndNoFile)
{
    // `message` is the start of the expected line, since the rest may hold a path of the temporary
    // folder. An empty side-chain or output name means that none is given.
    struct Case
    {
        const char* name;
        const char* input;
        const char* sidechain;
        const char* output;
        const char* message;
    };
    const Case cases[] = {
        {"missing input", "none.wav", "", "out.wav", "Capture input file not found: "},
        {"not audio", "text.wav", "", "out.wav", "Capture input could not be read: "},
        {"other rate", "in.wav", "sc48.wav", "out.wav",
         "Capture main and sidechain files must have the same sample rate.\n"},
        {"no output", "in.wav", "", "", "Capture needs an output file"},
        {"output is the input", "in.wav", "", "in.wav", "Capture output would overwrite an input file: "},
        {"output is the side-chain", "in.wav", "sc.wav", "sc.wav", "Capture output would overwrite an input file: "},
        {"output is a folder", "in.wav", "", "sub", "Capture output is a folder: "},
        {"output folder missing", "in.wav", "", "nowhere/out.wav", "Capture output folder does not exist: "}};
    for (const auto& c : cases)
    {
        Folder folder;
        writeRamp(folder.path("in.wav"), 44100.0, 300);
        writeRamp(folder.path("sc.wav"), 44100.0, 300);
        writeRamp(folder.path("sc48.wav"), 48000.0, 300);
        juce::File(folder.path("text.wav")).replaceWithText("not a wave file");
        juce::File(folder.path("sub")).createDirectory();
        const auto before = juce::File(folder.path("in.wav")).loadFileAsString();

        // An empty name has to stay an empty string; joined to the folder it would become a path.
        const auto path = [&](const char* name) { return *name ? folder.path(name) : juce::String(); };
        PluginCaptureAudioFile file;
        testing::internal::CaptureStderr();
        // The output is opened only if the inputs were loaded, so a case gets its line from the
        // first step that refuses it.
        const bool ok = file.loadInputs(path(c.input), path(c.sidechain), 1)
                        && file.openOutputWriter(path(c.output), path(c.input), path(c.sidechain));
        const auto err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
        // rfind with position 0 looks for a match at the very start only, so this tests for a
        // prefix.
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << c.name << ": " << err;
        EXPECT_FALSE(juce::File(folder.path("out.wav")).exists()) << c.name;
        // Comparing the content, not just the existence, matters most for the case that names the
        // input as its output.
        EXPECT_EQ(juce::File(folder.path("in.wav")).loadFileAsString(), before) << c.name;
        // The five entries are in.wav, sc.wav, sc48.wav, text.wav and the folder sub. Hidden
        // entries are counted separately below, where a leftover temporary file with a leading dot
        // would show.
        EXPECT_EQ(
            folder.dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
            5)
            << c.name;
        EXPECT_EQ(folder.dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories, ".*"), 0) << c.name;
    }
}

// An input with a damaged frame is read whole, the damaged frames silent in their place, and the
// run says so in one line: what the user renders is not quietly taken for the file.
TEST(PluginCaptureAudioFile, DamageInTheInputIsReadAsSilenceAndSaid)
{
    Folder folder;
    writeRamp(folder.path("in.wav"), 44100.0, 32768);
    // Blocks of 4096 samples split the 32768 frames into exactly 8 FLAC frames, which the size
    // check below relies on.
    ASSERT_TRUE(testsupport::runTool(
        {"flac", "-s", "-f", "-b", "4096", "--no-padding", "-o", folder.path("in.flac"), folder.path("in.wav")}));
    auto bytes = sndfixtures::bytesOf(juce::File(folder.path("in.flac")));
    const auto frames = hostileaudio::flacFrames(bytes);
    ASSERT_EQ(frames.size(), 8u);
    // The byte before the start of frames[3] is the last one of the frame ahead of it, and a FLAC
    // frame ends with its CRC. The XOR with a value other than 0 is sure to change that byte.
    bytes[frames[3] - 1] ^= 0x5a; // frame 3's checksum
    ASSERT_TRUE(sndfixtures::writeBytes(juce::File(folder.path("in.flac")), bytes));

    PluginCaptureAudioFile file;
    testing::internal::CaptureStderr();
    const bool ok = file.loadInputs(folder.path("in.flac"), {}, 1);
    const auto err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << err;
    // The length is that of the undamaged file: the lost frames keep their place, so what follows
    // them is not moved forward.
    EXPECT_EQ(file.getMainInfo().numSamples, 32768);
    const auto line = "Capture input " + folder.path("in.flac").toStdString() + ": The audio file is damaged: ";
    EXPECT_EQ(err.rfind(line, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(" could not be decoded and are read as silence.\n"), std::string::npos) << err;
}

TEST(PluginCaptureAudioFile, ExistingOutputIsReplacedOnlyWhenTheRunSucceeds)
{
    Folder folder;
    writeRamp(folder.path("in.wav"), 44100.0, 300);
    juce::File(folder.path("out.wav")).replaceWithText("previous");
    DelayProcessor processor(0);
    {
        // The scope destroys the failed capture before the old output is checked, so anything its
        // destructor does to the file is covered as well.
        PluginCaptureAudioFile file;
        ASSERT_TRUE(file.loadInputs(folder.path("in.wav"), {}, 1));
        ASSERT_TRUE(file.openOutputWriter(folder.path("out.wav"), folder.path("in.wav"), {}));
        testing::internal::CaptureStderr();
        // Returning nullopt in place of a ProcessingInfo makes process fail, after the output
        // writer was already opened. Standard error is captured only to keep the message out of
        // the test log.
        EXPECT_FALSE(file.process(processor, [](const auto&) { return std::nullopt; }, {}, {}, {}));
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(juce::File(folder.path("out.wav")).loadFileAsString(), "previous");
    PluginCaptureAudioFile file;
    ASSERT_TRUE(file.loadInputs(folder.path("in.wav"), {}, 1));
    ASSERT_TRUE(file.openOutputWriter(folder.path("out.wav"), folder.path("in.wav"), {}));
    ASSERT_TRUE(file.process(processor,
                             [](const auto&) {
                                 return PluginCaptureAudioFile::ProcessingInfo{0, 64};
                             },
                             {}, {}, {}));
    auto reader = openWav(folder.path("out.wav"));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 300);
}
// A 44.1 kHz AIFF file of the given COMM counts and an SSND chunk of `dataFrames` 16-bit frames
// (its declared channel count is written as it is, 0xffff included).
void writeAiff(const juce::String& path, std::uint16_t channels, std::uint32_t frames, std::uint32_t dataFrames)
{
    hostile::Aiff spec;
    spec.channels = channels;
    spec.frames = frames;
    spec.rateMantissa = 0xac440000u;
    // Two bytes per frame whatever the channel count says. For 0xffff channels and 4 frames that
    // is 8 bytes, where the header's counts would call for 524280.
    spec.dataBytes = dataFrames * 2;
    const auto bytes = hostile::aiff(spec);
    juce::File(path).replaceWithData(bytes.data(), bytes.size());
}

// A 16-bit WAV file of 64 frames with `channels` channels.
void writeWavChannels(const juce::String& path, std::uint16_t channels)
{
    hostile::Wav spec;
    spec.channels = channels;
    spec.frames = 64;
    const auto bytes = hostile::wav(spec);
    juce::File(path).replaceWithData(bytes.data(), bytes.size());
}

// A stereo 16-bit WAV file at any sample rate (JUCE's writer takes only the common ones).
void writeWavAtRate(const juce::String& path, std::uint32_t rate, std::uint32_t frames)
{
    hostile::Wav spec;
    spec.sampleRate = rate;
    spec.frames = frames;
    const auto bytes = hostile::wav(spec);
    juce::File(path).replaceWithData(bytes.data(), bytes.size());
}

std::string readOneLine(const std::function<bool()>& action, bool& result)
{
    // Returns all that the action wrote, not just a first line, so a caller that compares the
    // whole text also notices a second message.
    testing::internal::CaptureStderr();
    result = action();
    return testing::internal::GetCapturedStderr();
}

// Inputs that would block, crash or mislead the run are refused with one line, before any output
// exists.
TEST(PluginCaptureAudioFile, HostileInputsAreRefused)
{
    struct Case
    {
        const char* name;
        // Creates the entry x.wav, whatever kind it is; the message is then expected to name that
        // path.
        std::function<void(const Folder&)> make;
        bool asSidechain;
        const char* message;
        const char* reason = nullptr; // the opener's sentence after the path, in brackets
    };
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
    // capture that simply opened it would hang the test. The ASSERT leaves only the lambda when it
    // fails, not the test.
    const auto fifo = [](const Folder& f) { ASSERT_EQ(::mkfifo(f.path("x.wav").toRawUTF8(), 0600), 0); };
    const Case cases[] = {
        {"FIFO input", fifo, false, "Capture input is not a regular file: "},
        {"FIFO side-chain", fifo, true, "Capture input is not a regular file: "},
        {"folder input", [](const Folder& f) { juce::File(f.path("x.wav")).createDirectory(); }, false,
         "Capture input is not a regular file: "},
        {"65535 channels", [](const Folder& f) { writeAiff(f.path("x.wav"), 0xffff, 4, 4); }, false,
         "Capture input could not be read: ",
         "The AIFF file could not be read: its header is damaged or describes audio that is not read."},
        {"65 channels", [](const Folder& f) { writeWavChannels(f.path("x.wav"), 65); }, false,
         "Capture input has too many channels: "},
        {"zero frames WAV", [](const Folder& f) { writeRamp(f.path("x.wav"), 44100.0, 0); }, false,
         "Capture input has no frames: "},
        {"zero frames AIFF", [](const Folder& f) { writeAiff(f.path("x.wav"), 2, 0, 0); }, false,
         "Capture input has no frames: "},
        {"rate 8 Hz", [](const Folder& f) { writeWavAtRate(f.path("x.wav"), 8, 64); }, false,
         "Capture input could not be read: ", "The sample rate 8 Hz is outside 16 Hz-2.8224 MHz."},
        {"rate 2822401 Hz", [](const Folder& f) { writeWavAtRate(f.path("x.wav"), 2822401, 64); }, false,
         "Capture input could not be read: ", "The sample rate 2822401 Hz is outside 16 Hz-2.8224 MHz."},
    };
    for (const auto& c : cases)
    {
        Folder folder;
        writeRamp(folder.path("in.wav"), 44100.0, 300);
        c.make(folder);
        PluginCaptureAudioFile file;
        const auto main = c.asSidechain ? folder.path("in.wav") : folder.path("x.wav");
        const auto side = c.asSidechain ? folder.path("x.wav") : juce::String();
        // Starts as true so that the check below passes only if the action really returned false.
        bool ok = true;
        const auto err = readOneLine([&] { return file.loadInputs(main, side, 1); }, ok);
        EXPECT_FALSE(ok) << c.name;
        const std::string reason = c.reason != nullptr ? std::string(" (") + c.reason + ")" : "";
        // The whole text is compared, for example the message, the path, " (The sample rate 8 Hz
        // is outside 16 Hz-2.8224 MHz.)" and a line end. Cases without a reason end right after
        // the path.
        EXPECT_EQ(err, c.message + folder.path("x.wav").toStdString() + reason + "\n") << c.name;
    }
    // The edges of the rate range are taken.
    for (const std::uint32_t rate : {16u, 2822400u})
    {
        Folder folder;
        // 2822400 is the last rate accepted: the case above with one more hertz is refused.
        writeWavAtRate(folder.path("x.wav"), rate, 64);
        PluginCaptureAudioFile file;
        EXPECT_TRUE(file.loadInputs(folder.path("x.wav"), {}, 1)) << rate;
    }
}

// Outputs replace only regular files: a FIFO or a device (here through a link to /dev/null) is
// refused and stays what it was.
TEST(PluginCaptureAudioFile, OutputThatIsNoRegularFileIsRefused)
{
    const std::pair<const char*, std::function<void(const juce::String&)>> cases[] = {
        {"FIFO", [](const juce::String& p) { ASSERT_EQ(::mkfifo(p.toRawUTF8(), 0600), 0); }},
        {"device", [](const juce::String& p) { ASSERT_EQ(::symlink("/dev/null", p.toRawUTF8()), 0); }}};
    for (const auto& [name, make] : cases)
    {
        Folder folder;
        writeRamp(folder.path("in.wav"), 44100.0, 300);
        make(folder.path("out.wav"));
        PluginCaptureAudioFile file;
        bool ok = true;
        const auto err = readOneLine(
            [&] {
                return file.loadInputs(folder.path("in.wav"), {}, 1)
                       && file.openOutputWriter(folder.path("out.wav"), folder.path("in.wav"), {});
            },
            ok);
        EXPECT_FALSE(ok) << name;
        EXPECT_EQ(err, "Capture output is not a regular file: " + folder.path("out.wav").toStdString() + "\n") << name;
        // The public check has to agree with openOutputWriter, and it is asked after the refusal,
        // when the entry is still in place.
        EXPECT_FALSE(PluginCaptureAudioFile::isReplaceableTarget(juce::File(folder.path("out.wav")))) << name;
        EXPECT_EQ(folder.dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories, ".*"), 0) << name;
    }
}

// A float input with NaN and infinite samples is rendered with silence in their place.
TEST(PluginCaptureAudioFile, NonFiniteSamplesAreReadAsSilence)
{
    Folder folder;
    const float values[] = {0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -0.25f};
    {
        auto stream = std::make_unique<juce::FileOutputStream>(juce::File(folder.path("in.wav")));
        // With 32 bits JUCE writes the WAV as floating point, which is what lets NaN and infinity
        // reach the file; integer samples could not hold them.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            juce::WavAudioFormat().createWriterFor(stream.get(), 44100.0, 1, 32, {}, 0));
        ASSERT_NE(writer, nullptr);
        stream.release();
        const float* channels[] = {values};
        ASSERT_TRUE(writer->writeFromFloatArrays(channels, 1, 5));
    }
    DelayProcessor processor(0);
    PluginCaptureAudioFile file;
    ASSERT_TRUE(file.processFile(processor, {folder.path("in.wav"), {}, folder.path("out.wav")}, 1,
                                 [](const auto&) {
                                     // Blocks of 4 split the 5 frames into a full block and a
                                     // padded one, so the last value also checks that the padding
                                     // is left out of the file.
                                     return PluginCaptureAudioFile::ProcessingInfo{0, 4};
                                 },
                                 {}, {}, {}));
    auto reader = openWav(folder.path("out.wav"));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->lengthInSamples, 5);
    juce::AudioBuffer<float> out(1, 5);
    reader->read(&out, 0, 5, 0, true, false);
    // Only the three non-finite samples become 0; their neighbours must come through unchanged,
    // hence the exact comparison.
    const float expected[] = {0.5f, 0.0f, 0.0f, 0.0f, -0.25f};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out.getSample(0, i), expected[i]) << i;
}
} // namespace
