#include "qel_common/capture/PluginCaptureAudioFile.h"

#include "qel_common/audio/PluginAudioFileData.h"
#include "qel_common/audio/PluginAudioFileReader.h"
#include "qel_common/audio/PluginAudioFormats.h"
#include "qel_common/audio/PluginFloatWavWriter.h"
#include "qel_common/capture/PluginCaptureOutput.h"
#include "qel_common/cli/PluginInputPaths.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace
{
juce::File resolved(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}
} // namespace

PluginCaptureAudioFile::PluginCaptureAudioFile()
{
    registerPluginAudioFormats(formats);
}

PluginCaptureAudioFile::~PluginCaptureAudioFile() = default;

bool PluginCaptureAudioFile::isSameFile(const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    std::error_code error;
    return std::filesystem::equivalent(a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error)
           && !error;
}

bool PluginCaptureAudioFile::isReplaceableTarget(const juce::File& file)
{
    return !file.exists() || isRegularFile(file);
}

bool PluginCaptureAudioFile::readInput(const juce::String& path, int repeats, InputInfo& info,
                                       juce::AudioBuffer<float>& buffer)
{
    info = {};
    buffer.setSize(0, 0);
    const auto file = resolved(path);
    if (path.isEmpty() || !file.exists())
    {
        writeCaptureError("Capture input file not found: " + (path.isEmpty() ? juce::String("(none)") : path));
        return false;
    }
    // A FIFO or a device would block the read or never end it.
    if (!isRegularFile(file))
    {
        writeCaptureError("Capture input is not a regular file: " + path);
        return false;
    }
    const PluginAudioFileReaderLimits limits;
    auto opened = openAudioFile(formats, file, limits);
    if (opened.reader == nullptr)
    {
        const auto reason = opened.error.isNotEmpty() ? " (" + opened.error + ")" : juce::String();
        writeCaptureError(opened.status == PluginAudioFileOpenStatus::tooManyChannels
                              ? "Capture input has too many channels: " + path
                              : "Capture input could not be read: " + path + reason);
        return false;
    }
    // The opener has refused channel counts and rates the product does not measure.
    auto& reader = *opened.reader;
    const auto r = static_cast<std::int64_t>(juce::jmax(repeats, 0));
    const auto length = static_cast<std::int64_t>(reader.lengthInSamples);
    if (length <= 0)
    {
        writeCaptureError("Capture input has no frames: " + path);
        return false;
    }
    if (r > 0 && length > maxSamples / r)
    {
        writeCaptureError("Capture input is too long: " + path);
        return false;
    }
    info.numSamples = r * length;
    info.numChannels = static_cast<int>(reader.numChannels);
    info.sampleRate = reader.sampleRate;
    const auto layout = reader.getChannelLayout();
    if (layout.size() == info.numChannels)
        info.layout = layout;

    buffer.setSize(info.numChannels, static_cast<int>(info.numSamples));
    buffer.clear();
    for (std::int64_t i = 0; i < r; ++i)
        if (!reader.read(&buffer, static_cast<int>(i * length), static_cast<int>(length), 0, true, true))
        {
            writeCaptureError("Capture input could not be read: " + path);
            return false;
        }
    silenceNonFiniteSamples(buffer, buffer.getNumSamples());
    return true;
}

bool PluginCaptureAudioFile::loadInputs(const juce::String& inputPath, const juce::String& sidechainPath, int repeats)
{
    sidechainInfo = {};
    sidechainBuffer.setSize(0, 0);
    outputBuffer.setSize(0, 0);
    hasSidechain = false;
    mainPath = inputPath;
    if (!readInput(inputPath, repeats, mainInfo, mainBuffer))
        return false;
    if (sidechainPath.isNotEmpty())
    {
        if (!readInput(sidechainPath, repeats, sidechainInfo, sidechainBuffer))
            return false;
        if (sidechainInfo.sampleRate != mainInfo.sampleRate)
        {
            writeCaptureError("Capture main and sidechain files must have the same sample rate.");
            return false;
        }
        hasSidechain = true;
    }
    return true;
}

bool PluginCaptureAudioFile::openOutputWriter(const juce::String& outputPath, const juce::String& inputPath,
                                              const juce::String& sidechainPath)
{
    writer.reset();
    outputTemp.reset();
    if (outputPath.isEmpty())
    {
        writeCaptureError("Capture needs an output file: --outputPath=<file>");
        return false;
    }
    outputFile = resolved(outputPath);
    if (outputFile.isDirectory())
    {
        writeCaptureError("Capture output is a folder: " + outputPath);
        return false;
    }
    if (!isReplaceableTarget(outputFile))
    {
        writeCaptureError("Capture output is not a regular file: " + outputPath);
        return false;
    }
    for (const auto& input : {inputPath, sidechainPath})
        if (input.isNotEmpty() && isSameFile(outputFile, resolved(input)))
        {
            writeCaptureError("Capture output would overwrite an input file: " + outputPath);
            return false;
        }
    if (!outputFile.getParentDirectory().isDirectory())
    {
        writeCaptureError("Capture output folder does not exist: " + outputPath);
        return false;
    }

    outputTemp = std::make_unique<juce::TemporaryFile>(outputFile, juce::TemporaryFile::useHiddenFile);
    auto stream = std::make_unique<juce::FileOutputStream>(outputTemp->getFile(), 16384);
    if (stream->openedOk())
        writer = PluginFloatWavWriter::create(stream.get(), mainInfo.sampleRate, mainInfo.numChannels);
    if (writer == nullptr)
    {
        outputTemp.reset();
        writeCaptureError("Capture output could not be created: " + outputPath);
        return false;
    }
    stream.release(); // the writer owns it now
    return true;
}

bool PluginCaptureAudioFile::renderBlocks(juce::AudioProcessor& processor, int latency, int blockSize,
                                          const OnBlock& onBlock, const AfterBlock& afterBlock)
{
    if (mainInfo.numChannels < 1 || !(mainInfo.sampleRate > 0.0) || blockSize < 1 || latency < 0)
    {
        writeCaptureError("Capture cannot render: no channels, no sample rate or no block size.");
        return false;
    }
    const std::int64_t padded = mainInfo.numSamples + latency;
    const std::int64_t blocks = padded > 0 ? (padded - 1) / blockSize + 1 : 0;
    const std::int64_t total = blocks * blockSize;
    if (total > maxSamples)
    {
        writeCaptureError("Capture input is too long: " + mainPath);
        return false;
    }
    const int length = static_cast<int>(total);
    mainBuffer.setSize(mainInfo.numChannels, length, true, true, false);
    outputBuffer.setSize(mainInfo.numChannels, length, false, true, false);
    renderedSamples = 0;

    auto layout = processor.getBusesLayout();
    const auto mainSet = mainInfo.layout.value_or(juce::AudioChannelSet::canonicalChannelSet(mainInfo.numChannels));
    if (!layout.inputBuses.isEmpty())
        layout.inputBuses.getReference(0) = mainSet;
    if (!layout.outputBuses.isEmpty())
        layout.outputBuses.getReference(0) = mainSet;
    if (hasSidechain)
    {
        if (layout.inputBuses.size() < 2)
        {
            writeCaptureError("Capture processor has no side-chain input.");
            return false;
        }
        layout.inputBuses.getReference(1) = sidechainInfo.layout.value_or(
            juce::AudioChannelSet::canonicalChannelSet(sidechainInfo.numChannels));
    }
    else if (layout.inputBuses.size() > 1)
        layout.inputBuses.getReference(1) = juce::AudioChannelSet::disabled();
    if (!processor.setBusesLayout(layout))
    {
        writeCaptureError("Capture cannot process " + juce::String(mainInfo.numChannels) + " channels.");
        return false;
    }
    if (hasSidechain)
        sidechainBuffer.setSize(sidechainInfo.numChannels, length, true, true, false);

    processor.setRateAndBufferSizeDetails(mainInfo.sampleRate, blockSize);
    processor.setNonRealtime(true);
    processor.prepareToPlay(mainInfo.sampleRate, blockSize);

    juce::AudioBuffer<float> block(
        juce::jmax(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels(), mainInfo.numChannels),
        blockSize);
    block.clear();
    juce::MidiBuffer midi;
    const int sidechainFirst = hasSidechain ? processor.getChannelIndexInProcessBlockBuffer(true, 1, 0) : 0;

    for (int position = 0; position < length; position += blockSize)
    {
        block.clear();
        for (int c = 0; c < mainInfo.numChannels; ++c)
            block.copyFrom(c, 0, mainBuffer, c, position, blockSize);
        if (hasSidechain)
            for (int c = 0; c < sidechainInfo.numChannels && sidechainFirst + c < block.getNumChannels(); ++c)
                block.copyFrom(sidechainFirst + c, 0, sidechainBuffer, c, position, blockSize);

        const BlockInfo info{position, latency, static_cast<float>(position / mainInfo.sampleRate)};
        if (onBlock && !onBlock(info))
            break;
        processor.processBlock(block, midi);
        if (afterBlock)
            afterBlock(info);
        for (int c = 0; c < mainInfo.numChannels; ++c)
            outputBuffer.copyFrom(c, position, block, c, 0, blockSize);
        renderedSamples = position + blockSize;
    }
    processor.releaseResources();
    return true;
}

bool PluginCaptureAudioFile::writeOutput(int start, int count)
{
    if (writer == nullptr || outputTemp == nullptr)
        return false;
    const bool written = writer->writeFromAudioSampleBuffer(outputBuffer, start, count) && writer->flush();
    writer.reset(); // completes the header and closes the stream
    // Checked again: something else may have taken the target's place during the rendering.
    const bool moved = written && isReplaceableTarget(outputFile) && outputTemp->overwriteTargetFileWithTemporary();
    outputTemp.reset();
    if (!moved)
        writeCaptureError("Capture output could not be written: " + outputFile.getFullPathName());
    return moved;
}

bool PluginCaptureAudioFile::process(juce::AudioProcessor& processor, const OnInput& onInput, const OnBlock& onBlock,
                                     const AfterBlock& afterBlock, const OnFinish& onFinish)
{
    if (!onInput)
        return false;
    const auto info = onInput(mainInfo);
    if (!info.has_value())
    {
        writeCaptureError("Capture could not prepare the processor.");
        return false;
    }
    if (!renderBlocks(processor, info->latency, info->blockSize, onBlock, afterBlock))
        return false;
    if (onFinish)
        onFinish(mainInfo, *info);
    if (writer == nullptr)
    {
        writeCaptureError("Capture output could not be created: " + outputFile.getFullPathName());
        return false;
    }
    // The output holds what was rendered: all of the input, or the part before a stop.
    const auto rendered = juce::jlimit<std::int64_t>(0, mainInfo.numSamples, renderedSamples - info->latency);
    return writeOutput(info->latency, static_cast<int>(rendered));
}

bool PluginCaptureAudioFile::processFile(juce::AudioProcessor& processor, const Paths& paths, int repeats,
                                         const OnInput& onInput, const OnBlock& onBlock, const AfterBlock& afterBlock,
                                         const OnFinish& onFinish)
{
    return loadInputs(paths.input, paths.sidechain, repeats)
           && openOutputWriter(paths.output, paths.input, paths.sidechain)
           && process(processor, onInput, onBlock, afterBlock, onFinish);
}
