#pragma once

#include "qel_common/audio/PluginAudioFileReader.h"
#include "qel_common/base/PluginDurableFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The audio side of a capture run: streams the input (and side-chain) file block by block through
// a processor with callbacks around every block, and writes each processed block as it comes to
// a 32-bit float WAV file with the input's rate, channel count and speakers (the layout of the
// processor's main output bus, which the render sets to the input's), the processing latency cut
// off. Memory is set by the channel count and the block size, whatever the length: a block is
// read, rendered and written before the next is read. A rendering stopped early writes only the
// audio rendered until then; a run that failed on the way writes nothing. The output goes into a temporary file beside the target that
// replaces it only after the whole file was written; the target is never a folder, a FIFO, a
// device, the input or the side-chain file.
//
// Inputs are opened through the product's reader (PluginAudioFileReader.h) and refused unless
// they are regular files with 1 to 64 channels, a rate inside the measurement range and at least
// one frame; a compressed input's length is counted by one decoding pass first (its header may
// overstate it). Samples that are not numbers (or infinite) are read as silence, as the file
// player does.
//
// Every failure writes one line to standard error and returns false. [message thread]
class PluginCaptureAudioFile
{
public:
    struct InputInfo
    {
        std::int64_t numSamples = 0; // file length x repeats
        int numChannels = 0;
        double sampleRate = 0.0;
        std::optional<juce::AudioChannelSet> layout;
    };
    struct ProcessingInfo
    {
        int latency = 0;   // samples cut from the start of the output
        int blockSize = 0; // samples per processBlock call
    };
    struct BlockInfo
    {
        std::int64_t position = 0; // first sample of the block in the padded input
        int latency = 0;
        float time = 0.0f; // position / rate in seconds
    };

    using OnInput = std::function<std::optional<ProcessingInfo>(const InputInfo&)>;
    using OnBlock = std::function<bool(const BlockInfo&)>; // false stops the rendering
    using AfterBlock = std::function<void(const BlockInfo&)>;
    // After the last block rendered (all of them, or those before a stop): false when the run has
    // failed on the way (its line was written), and the output then stays as it was.
    using OnFinish = std::function<bool(const InputInfo&, const ProcessingInfo&)>;

    // Files of one run, relative paths against the working directory.
    struct Paths
    {
        juce::String input, sidechain, output;
    };

    // Longest input accepted, in samples per channel, repeats included.
    static constexpr std::int64_t maxSamples = std::int64_t{1} << 50;

    PluginCaptureAudioFile();
    ~PluginCaptureAudioFile();

    // Opens the file at path (relative: against the working directory), to be read `repeats`
    // times, and checks it.
    [[nodiscard]] bool openInput(const juce::String& path, int repeats, InputInfo& info,
                                 std::unique_ptr<PluginAudioFileReader>& reader);
    // Main input, then the side-chain (when a path is given) at the same sample rate.
    [[nodiscard]] bool loadInputs(const juce::String& inputPath, const juce::String& sidechainPath, int repeats);
    // Checks the target and opens the writer on a temporary file beside it.
    [[nodiscard]] bool openOutputWriter(const juce::String& outputPath, const juce::String& inputPath,
                                        const juce::String& sidechainPath);
    bool renderBlocks(juce::AudioProcessor& processor, int latency, int blockSize, const OnBlock& onBlock,
                      const AfterBlock& afterBlock);
    // onInput, renderBlocks, onFinish, then the rendered output written and moved into place
    // unless onFinish says the run failed.
    bool process(juce::AudioProcessor& processor, const OnInput& onInput, const OnBlock& onBlock,
                 const AfterBlock& afterBlock, const OnFinish& onFinish);
    // loadInputs, openOutputWriter and process for the given files.
    bool processFile(juce::AudioProcessor& processor, const Paths& paths, int repeats, const OnInput& onInput,
                     const OnBlock& onBlock, const AfterBlock& afterBlock, const OnFinish& onFinish);

    const InputInfo& getMainInfo() const noexcept { return mainInfo; }
    const InputInfo& getSidechainInfo() const noexcept { return sidechainInfo; }
    juce::AudioFormatManager& getFormats() noexcept { return formats; }

    // Whether a and b name the same file (after resolving links when both exist).
    static bool isSameFile(const juce::File& a, const juce::File& b);
    // True when nothing is at the file's place or a regular file is (links followed): an output
    // may replace only that, never a folder, a FIFO or a device.
    static bool isReplaceableTarget(const juce::File& file);

private:
    // An input file read `repeats` times in a row.
    struct Input
    {
        std::unique_ptr<PluginAudioFileReader> reader;
        std::int64_t length = 0;    // frames of one pass
        std::int64_t position = 0;  // frames of all passes delivered so far
        std::int64_t total = 0;     // frames of all passes
        std::vector<int*> channels; // the block's channels it fills, for the reader
    };
    // Fills the first `frames` frames of the block's channels from `first` on (one per channel of
    // the input) with the input's next frames, what lies past its end with silence. False, with
    // one line written, when the file cannot be read.
    [[nodiscard]] bool readNext(Input& input, juce::AudioBuffer<float>& block, int first, int frames,
                                const juce::String& path);
    // Writes `count` frames of the block from `offset` on.
    [[nodiscard]] bool writeBlock(const juce::AudioBuffer<float>& block, int offset, int count);
    // Completes the output and moves it into place.
    [[nodiscard]] bool finishOutput();
    // The layout the render gives the processor's main input and output buses: the main input
    // file's channel types (unnamed channels without them). The output file names the speakers
    // of that output bus, as a host's recording names its bus's.
    juce::AudioChannelSet mainBusLayout() const;

    juce::AudioFormatManager formats;
    std::unique_ptr<PluginDurableFile> outputTemp; // outlives the writer, which streams into it
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::File outputFile;
    InputInfo mainInfo, sidechainInfo;
    juce::String mainInputPath, sidechainInputPath;
    Input main, sidechain;
    std::vector<const float*> outputChannels; // the writer's channels in the block
    bool hasSidechain = false;
};
