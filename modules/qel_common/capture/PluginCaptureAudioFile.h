#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The audio side of a capture run: reads the input (and side-chain) file whole, renders it block
// by block through a processor with callbacks around every block, and writes the processed audio
// as a 32-bit float WAV file with the input's rate and channel count, the processing latency cut
// off. A rendering stopped early writes only the audio rendered until then. The output goes into
// a temporary file beside the target that replaces it only after the whole file was written; the
// target is never a folder, a FIFO, a device, the input or the side-chain file.
//
// Inputs are opened through the guarded opener (PluginAudioFileReader.h) and refused unless they
// are regular files with 1 to 64 channels, a rate inside the measurement range and at least one
// frame; samples that are not numbers (or infinite) are read as silence, as the file player does.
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
    using OnFinish = std::function<void(const InputInfo&, const ProcessingInfo&)>;

    // Files of one run, relative paths against the working directory.
    struct Paths
    {
        juce::String input, sidechain, output;
    };

    // Longest input accepted, in samples per channel (the buffers are indexed with int).
    static constexpr std::int64_t maxSamples = (std::int64_t{1} << 31) - (std::int64_t{1} << 20);

    PluginCaptureAudioFile();
    ~PluginCaptureAudioFile();

    // The file at path (relative: against the working directory) repeated `repeats` times.
    [[nodiscard]] bool readInput(const juce::String& path, int repeats, InputInfo& info,
                                 juce::AudioBuffer<float>& buffer);
    // Main input, then the side-chain (when a path is given) at the same sample rate.
    [[nodiscard]] bool loadInputs(const juce::String& inputPath, const juce::String& sidechainPath, int repeats);
    // Checks the target and opens the writer on a temporary file beside it.
    [[nodiscard]] bool openOutputWriter(const juce::String& outputPath, const juce::String& inputPath,
                                        const juce::String& sidechainPath);
    bool renderBlocks(juce::AudioProcessor& processor, int latency, int blockSize, const OnBlock& onBlock,
                      const AfterBlock& afterBlock);
    // onInput, renderBlocks, onFinish, then the rendered output written and moved into place.
    bool process(juce::AudioProcessor& processor, const OnInput& onInput, const OnBlock& onBlock,
                 const AfterBlock& afterBlock, const OnFinish& onFinish);
    // loadInputs, openOutputWriter and process for the given files.
    bool processFile(juce::AudioProcessor& processor, const Paths& paths, int repeats, const OnInput& onInput,
                     const OnBlock& onBlock, const AfterBlock& afterBlock, const OnFinish& onFinish);

    const InputInfo& getMainInfo() const noexcept { return mainInfo; }
    const InputInfo& getSidechainInfo() const noexcept { return sidechainInfo; }
    const juce::AudioBuffer<float>& getOutputBuffer() const noexcept { return outputBuffer; }
    juce::AudioFormatManager& getFormats() noexcept { return formats; }

    // Whether a and b name the same file (after resolving links when both exist).
    static bool isSameFile(const juce::File& a, const juce::File& b);
    // True when nothing is at the file's place or a regular file is (links followed): an output
    // may replace only that, never a folder, a FIFO or a device.
    static bool isReplaceableTarget(const juce::File& file);

private:
    [[nodiscard]] bool writeOutput(int start, int count);

    juce::AudioFormatManager formats;
    std::unique_ptr<juce::TemporaryFile> outputTemp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::File outputFile;
    InputInfo mainInfo, sidechainInfo;
    juce::String mainPath;
    juce::AudioBuffer<float> mainBuffer, sidechainBuffer, outputBuffer;
    std::int64_t renderedSamples = 0; // of the padded input, when the rendering ended
    bool hasSidechain = false;
};
