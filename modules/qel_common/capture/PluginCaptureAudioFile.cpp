/*
 * Streams an input file, with an optional side-chain, block by block through a processor and
 * writes the result as a float WAV. processFile runs the three stages in order: loadInputs opens
 * the readers and fills the input details, openOutputWriter needs those details to create the
 * output, and process renders and finishes it. The stages share their state through members, so
 * they cannot be reordered. The output is written through a durable file that finishOutput commits
 * at the very end; a failure before that discards it.
 */
#include "qel_common/capture/PluginCaptureAudioFile.h"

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
    // An absolute path is taken as it is, a relative one from the working folder.
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}
} // namespace

PluginCaptureAudioFile::PluginCaptureAudioFile()
{
    registerPluginAudioFormats(formats);
}

// Defined here, where the reader and writer types are complete, as std::unique_ptr needs to delete
// them.
PluginCaptureAudioFile::~PluginCaptureAudioFile() = default;

bool PluginCaptureAudioFile::isSameFile(const juce::File& a, const juce::File& b)
{
    // Equal paths match even when no such file exists; the comparison below needs files on disk
    // and finds links to the same one.
    if (a == b)
        return true;
    std::error_code error;
    return std::filesystem::equivalent(a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error)
           && !error;
}

// A new name or an existing regular file may be written. openOutputWriter asks before the
// rendering and finishOutput again after it.
bool PluginCaptureAudioFile::isReplaceableTarget(const juce::File& file)
{
    return !file.exists() || isRegularFile(file);
}

// Fills info only when every check has passed. After false the caller must use neither info nor
// the reader, which may already be set.
bool PluginCaptureAudioFile::openInput(const juce::String& path, int repeats, InputInfo& info,
                                       std::unique_ptr<PluginAudioFileReader>& reader)
{
    info = {};
    reader.reset();
    const auto file = resolved(path);
    // The empty path is tested by itself because it resolves to the working folder, which exists.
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
    auto opened = openAudioFile(file);
    if (opened.reader == nullptr)
    {
        const auto reason = opened.error.isNotEmpty() ? " (" + opened.error + ")" : juce::String();
        writeCaptureError(opened.status == PluginAudioFileOpenStatus::tooManyChannels
                              ? "Capture input has too many channels: " + path
                              : "Capture input could not be read: " + path + reason);
        return false;
    }
    // The opener has refused channel counts and rates the product does not measure. A compressed
    // file is decoded once to its end first: the video's frame count and the output's length
    // follow from the length, which its header may overstate.
    if (!opened.reader->settleLength())
    {
        writeCaptureError("Capture input could not be read: " + path + " (" + opened.reader->getReadError() + ")");
        return false;
    }
    // Damage the decoder stepped over is read as silence in its place (the capture goes on): said
    // once, after the pass that settled the length.
    if (const auto warning = opened.reader->getDamageWarning(); warning.isNotEmpty())
        writeCaptureError("Capture input " + path + ": " + warning);
    // Moved after the warning has been read, as opened.reader is null from here on. The length is
    // read below, once settleLength has corrected it.
    reader = std::move(opened.reader);
    // A negative repeat count becomes 0, which gives an input of no samples rather than an error.
    const auto r = static_cast<std::int64_t>(juce::jmax(repeats, 0));
    const auto length = static_cast<std::int64_t>(reader->lengthInSamples);
    if (length <= 0)
    {
        writeCaptureError("Capture input has no frames: " + path);
        return false;
    }
    // Dividing the limit avoids the overflow that r * length could cause, and the test for r > 0
    // avoids a division by zero.
    if (r > 0 && length > maxSamples / r)
    {
        writeCaptureError("Capture input is too long: " + path);
        return false;
    }
    info.numSamples = r * length;
    info.numChannels = static_cast<int>(reader->numChannels);
    info.sampleRate = reader->sampleRate;
    const auto layout = reader->getChannelLayout();
    // A layout that does not match the channel count is left out; the layout is then chosen from
    // the count alone.
    if (layout.size() == info.numChannels)
        info.layout = layout;
    return true;
}

bool PluginCaptureAudioFile::loadInputs(const juce::String& inputPath, const juce::String& sidechainPath, int repeats)
{
    // State of an earlier run is cleared first, so a run without a side-chain cannot pick up the
    // last one.
    sidechainInfo = {};
    sidechain = {};
    main = {};
    hasSidechain = false;
    mainInputPath = inputPath;
    sidechainInputPath = sidechainPath;
    if (!openInput(inputPath, repeats, mainInfo, main.reader))
        return false;
    // length is one pass of the file and total is all passes: 48000 frames repeated three times
    // give 48000 and 144000.
    main.length = main.reader->lengthInSamples;
    main.total = mainInfo.numSamples;
    if (sidechainPath.isNotEmpty())
    {
        if (!openInput(sidechainPath, repeats, sidechainInfo, sidechain.reader))
            return false;
        // Both files feed the same blocks and nothing here resamples. Their lengths may differ: a
        // shorter side-chain ends in silence, and a longer one is cut where the main input's
        // rendering ends.
        if (sidechainInfo.sampleRate != mainInfo.sampleRate)
        {
            writeCaptureError("Capture main and sidechain files must have the same sample rate.");
            return false;
        }
        sidechain.length = sidechain.reader->lengthInSamples;
        sidechain.total = sidechainInfo.numSamples;
        hasSidechain = true;
    }
    return true;
}

// Puts the next frames into the block from channel `first` on and moves the input's position.
// Frames past the end of the input are not touched, so the caller must have cleared the block.
bool PluginCaptureAudioFile::readNext(Input& input, juce::AudioBuffer<float>& block, int first, int frames,
                                      const juce::String& path)
{
    // Channels that do not fit into the block after `first` are not read.
    const int channels = juce::jmin(static_cast<int>(input.reader->numChannels), block.getNumChannels() - first);
    input.channels.resize(static_cast<size_t>(juce::jmax(channels, 0)));
    // One block can span two passes. With 1000 frames, two passes and blocks of 512, the second
    // block reads 488 frames from 512 on and then 24 from the start. The remainder needs a length
    // above 0, which openInput ensures.
    for (int done = 0; done < frames && input.position < input.total;)
    {
        // A pass ends where the file does; the next starts again at its first frame.
        const std::int64_t inPass = input.position % input.length;
        const int count = static_cast<int>(std::min<std::int64_t>(
            {static_cast<std::int64_t>(frames - done), input.length - inPass, input.total - input.position}));
        // JUCE's read takes int pointers even for floating-point data; the memory is the block's
        // own and is used as floats afterwards.
        for (int c = 0; c < channels; ++c)
            input.channels[static_cast<size_t>(c)] = reinterpret_cast<int*>(block.getWritePointer(first + c, done));
        if (!input.reader->read(input.channels.data(), channels, inPass, count, false))
        {
            const auto& reason = input.reader->getReadError();
            writeCaptureError("Capture input could not be read: " + path
                              + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String()));
            return false;
        }
        done += count;
        input.position += count;
    }
    // Non-numbers (and infinities) would poison every meter they reach: they are read as silence.
    for (int c = 0; c < channels; ++c)
    {
        float* data = block.getWritePointer(first + c);
        std::replace_if(
            data, data + frames, [](float v) { return !std::isfinite(v); }, 0.0f);
    }
    return true;
}

// The processor's buses and the WAV file both take this layout, so their channels stay in the same
// order.
juce::AudioChannelSet PluginCaptureAudioFile::mainBusLayout() const
{
    return PluginFloatWavWriter::layoutOf(mainInfo.layout, mainInfo.numChannels);
}

bool PluginCaptureAudioFile::openOutputWriter(const juce::String& outputPath, const juce::String& inputPath,
                                              const juce::String& sidechainPath)
{
    // The writer goes first because it owns the stream into the file that outputTemp manages.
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
    // Asked before anything is created: the readers are still open on these files during the
    // rendering.
    for (const auto& input : {inputPath, sidechainPath})
        if (input.isNotEmpty() && isSameFile(outputFile, resolved(input)))
        {
            writeCaptureError("Capture output would overwrite an input file: " + outputPath);
            return false;
        }
    // A missing folder is an error; it is not created.
    if (!outputFile.getParentDirectory().isDirectory())
    {
        writeCaptureError("Capture output folder does not exist: " + outputPath);
        return false;
    }

    outputTemp = std::make_unique<PluginDurableFile>(outputFile);
    auto stream = outputTemp->createStream();
    // stream keeps ownership until the writer exists, so a failed creation does not leak it. A
    // null writer stands for both failures, the stream's and the writer's.
    if (outputTemp->getStatus().wasOk())
        writer = PluginFloatWavWriter::create(stream.get(), mainInfo.sampleRate, mainBusLayout());
    if (writer == nullptr)
    {
        outputTemp.reset();
        writeCaptureError("Capture output could not be created: " + outputPath);
        return false;
    }
    stream.release(); // the writer owns it now
    // One entry more than the channels, as JUCE's writers expect a list ending in null: stereo
    // gives three. writeBlock fills the first ones and leaves the last null.
    outputChannels.assign(static_cast<size_t>(mainInfo.numChannels) + 1, nullptr);
    return true;
}

bool PluginCaptureAudioFile::renderBlocks(juce::AudioProcessor& processor, int latency, int blockSize,
                                          const OnBlock& onBlock, const AfterBlock& afterBlock)
{
    // Written as a negation so that a rate that is not a number is refused too.
    if (mainInfo.numChannels < 1 || !(mainInfo.sampleRate > 0.0) || blockSize < 1 || latency < 0
        || main.reader == nullptr)
    {
        writeCaptureError("Capture cannot render: no channels, no sample rate or no block size.");
        return false;
    }
    // The input and then `latency` frames of silence, in whole blocks.
    const std::int64_t padded = mainInfo.numSamples + latency;
    // Rounds up to whole blocks: 1000 input frames and a latency of 100 make 1100, so with blocks
    // of 512 there are 3 blocks, 1536 frames.
    const std::int64_t blocks = padded > 0 ? (padded - 1) / blockSize + 1 : 0;
    const std::int64_t length = blocks * blockSize;

    // Starts from the processor's present layout, so buses beyond the first two keep theirs.
    auto layout = processor.getBusesLayout();
    const auto mainSet = mainBusLayout();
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
    // Set before prepareToPlay, since the channel counts the processor prepares for depend on it.
    if (!processor.setBusesLayout(layout))
    {
        writeCaptureError("Capture cannot process " + juce::String(mainInfo.numChannels) + " channels.");
        return false;
    }

    processor.setRateAndBufferSizeDetails(mainInfo.sampleRate, blockSize);
    processor.setNonRealtime(true);
    processor.prepareToPlay(mainInfo.sampleRate, blockSize);

    // Wide enough for the processor's inputs and outputs and for the file's channels, which
    // writeBlock reads from it.
    juce::AudioBuffer<float> block(
        juce::jmax(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels(), mainInfo.numChannels),
        blockSize);
    block.clear();
    juce::MidiBuffer midi;
    // Asked after the layout is accepted, as the side-chain's place follows the main bus: with a
    // stereo main input it starts at channel 2.
    const int sidechainFirst = hasSidechain ? processor.getChannelIndexInProcessBlockBuffer(true, 1, 0) : 0;
    // Both inputs start at their first frame, even if they were read before.
    main.position = 0;
    sidechain.position = 0;

    // The output keeps the rendered frames from `latency` on, as many as the input has.
    const std::int64_t outputEnd = latency + mainInfo.numSamples;
    bool ok = true;
    for (std::int64_t position = 0; position < length; position += blockSize)
    {
        // The block still holds the last output, and readNext leaves frames past the input's end
        // as they are; without this they would be fed back in.
        block.clear();
        ok = readNext(main, block, 0, blockSize, mainInputPath)
             && (!hasSidechain || readNext(sidechain, block, sidechainFirst, blockSize, sidechainInputPath));
        if (!ok)
            break;

        const BlockInfo info{position, latency,
                             static_cast<float>(static_cast<double>(position) / mainInfo.sampleRate)};
        // A stop asked for here leaves ok true, so what was rendered so far is kept. The block it
        // was asked for is neither processed nor written.
        if (onBlock && !onBlock(info))
            break;
        processor.processBlock(block, midi);
        if (afterBlock)
            afterBlock(info);

        // Cuts the latency off the front and the padding off the end. With 1000 frames, a latency
        // of 100 and blocks of 512, the three blocks write 412, 512 and 76 frames, 1000 in all.
        const std::int64_t from = std::max<std::int64_t>(position, latency);
        const std::int64_t to = std::min<std::int64_t>(position + blockSize, outputEnd);
        if (to > from && !writeBlock(block, static_cast<int>(from - position), static_cast<int>(to - from)))
        {
            ok = false;
            break;
        }
    }
    // Reached from every way out of the loop, so each prepareToPlay has its release.
    processor.releaseResources();
    return ok;
}

bool PluginCaptureAudioFile::writeBlock(const juce::AudioBuffer<float>& block, int offset, int count)
{
    if (writer == nullptr)
        return true; // process() has refused a run without an output before rendering
    // The pointers go straight into the block at the offset, without a copy; offset plus count
    // must stay within the block.
    for (int c = 0; c < mainInfo.numChannels; ++c)
        outputChannels[static_cast<size_t>(c)] = block.getReadPointer(c, offset);
    if (!writer->writeFromFloatArrays(outputChannels.data(), mainInfo.numChannels, count))
    {
        writeCaptureError("Capture output could not be written: " + outputFile.getFullPathName());
        return false;
    }
    return true;
}

bool PluginCaptureAudioFile::finishOutput()
{
    if (writer == nullptr || outputTemp == nullptr)
        return false;
    // The order matters: flush tells whether the data went out, deleting the writer closes the
    // stream, and only then can the file be committed.
    const bool written = writer->flush();
    writer.reset(); // completes the header and closes the stream
    // Checked again: something else may have taken the target's place during the rendering.
    auto moved = juce::Result::fail("the audio could not be written");
    // The result starts out as failed, so an unsuccessful flush skips both branches and is
    // reported with the first message.
    if (written && !isReplaceableTarget(outputFile))
        moved = juce::Result::fail("something that is not a file took its place");
    else if (written)
        moved = outputTemp->commit();
    // Dropped whether or not it was committed, so the next run starts without it.
    outputTemp.reset();
    if (moved.failed())
        writeCaptureError("Capture output could not be written: " + outputFile.getFullPathName() + " ("
                          + moved.getErrorMessage() + ")");
    return moved.wasOk();
}

bool PluginCaptureAudioFile::process(juce::AudioProcessor& processor, const OnInput& onInput, const OnBlock& onBlock,
                                     const AfterBlock& afterBlock, const OnFinish& onFinish)
{
    if (!onInput)
        return false;
    // Called before the rendering because the latency and block size come from its answer; an
    // empty answer refuses the run.
    const auto info = onInput(mainInfo);
    if (!info.has_value())
    {
        writeCaptureError("Capture could not prepare the processor.");
        return false;
    }
    if (writer == nullptr)
    {
        writeCaptureError("Capture output could not be created: " + outputFile.getFullPathName());
        return false;
    }
    // Blocks are written as they are rendered: the output holds all of the input, or the part
    // before a stop. A failed rendering leaves no output.
    if (!renderBlocks(processor, info->latency, info->blockSize, onBlock, afterBlock))
    {
        // The writer is closed before the file it writes to is dropped, without a commit.
        writer.reset();
        outputTemp.reset();
        return false;
    }
    // Runs after the processor has released its resources, also when onBlock stopped the run
    // early. Returning false throws the rendered output away.
    if (onFinish && !onFinish(mainInfo, *info))
    {
        writer.reset();
        outputTemp.reset();
        return false;
    }
    return finishOutput();
}

bool PluginCaptureAudioFile::processFile(juce::AudioProcessor& processor, const Paths& paths, int repeats,
                                         const OnInput& onInput, const OnBlock& onBlock, const AfterBlock& afterBlock,
                                         const OnFinish& onFinish)
{
    // Each stage runs only if the one before it succeeded, so an unreadable input is refused
    // before the output is touched.
    return loadInputs(paths.input, paths.sidechain, repeats)
           && openOutputWriter(paths.output, paths.input, paths.sidechain)
           && process(processor, onInput, onBlock, afterBlock, onFinish);
}
