#include "qel_common/audio/PluginAudioFileData.h"

#include "qel_common/audio/PluginAudioFileReader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace
{
// A compressed file's buffer starts at this many frames a channel (a second or so: one allocation
// for a short file, a few doublings for a long one) and doubles from there.
constexpr juce::int64 firstFrames = juce::int64{1} << 16;
constexpr juce::int64 intLimit = std::numeric_limits<int>::max();

const PluginAudioFileReader* ours(const juce::AudioFormatReader& reader)
{
    return dynamic_cast<const PluginAudioFileReader*>(&reader);
}

bool lengthIsExact(const juce::AudioFormatReader& reader)
{
    const auto* decoder = ours(reader);
    return decoder == nullptr || decoder->isLengthExact();
}

juce::int64 roundUp(juce::int64 frames, int blockSize)
{
    return (frames + blockSize - 1) / blockSize * blockSize;
}

juce::int64 roundDown(juce::int64 frames, int blockSize)
{
    return frames / blockSize * blockSize;
}

} // namespace

juce::String PluginAudioFileData::sizeText(juce::int64 bytes)
{
    constexpr double gigabyte = 1024.0 * 1024.0 * 1024.0;
    constexpr double megabyte = 1024.0 * 1024.0;
    const auto size = static_cast<double>(bytes);
    if (size >= gigabyte)
        return juce::String(size / gigabyte, 1) + " GB";
    if (size >= megabyte)
        return juce::String(juce::roundToInt(size / megabyte)) + " MB";
    return juce::String(juce::roundToInt(size / 1024.0)) + " kB";
}

std::optional<int> PluginAudioFileData::paddedLength(juce::int64 length, int blockSize)
{
    if (length <= 0 || blockSize <= 0)
        return 0;
    const juce::int64 padded = ((length - 1) / blockSize + 1) * static_cast<juce::int64>(blockSize);
    if (padded > intLimit)
        return std::nullopt;
    return static_cast<int>(padded);
}

juce::int64 PluginAudioFileData::defaultMemoryLimitBytes()
{
    return static_cast<juce::int64>(juce::SystemStats::getMemorySizeInMegabytes()) * 1024 * 1024 / 2;
}

juce::String PluginAudioFileData::memoryRefusal(juce::int64 bytes, juce::int64 limitBytes, bool atLeast,
                                                juce::int64 heldBytes)
{
    // A buffer beyond the limit on its own is refused for itself, whatever is held beside it.
    if (heldBytes > 0 && bytes <= limitBytes)
        return "The audio file needs " + (atLeast ? "more than " + sizeText(limitBytes - heldBytes) : sizeText(bytes))
               + " of memory, and the loaded file holds " + sizeText(heldBytes)
               + " until it is replaced: together more than the " + sizeText(limitBytes)
               + " loaded audio may use. Close the loaded file to load this one.";
    if (atLeast)
        return "The audio file needs more than the " + sizeText(limitBytes) + " of memory a loaded file may use.";
    return "The audio file needs " + sizeText(bytes) + " of memory, more than the " + sizeText(limitBytes)
           + " a loaded file may use.";
}

bool PluginAudioFileData::takeReaderFormat(juce::AudioFormatReader& reader, int blockSize)
{
    readError.clear();
    const auto channels = static_cast<juce::int64>(reader.numChannels);
    if (channels <= 0 || channels > intLimit || reader.lengthInSamples < 0 || blockSize <= 0)
    {
        readError = badFormatText;
        return false;
    }
    if (lengthIsExact(reader))
    {
        const auto padded = paddedLength(reader.lengthInSamples, blockSize);
        if (!padded.has_value())
        {
            readError = tooLongText;
            return false;
        }
        const juce::int64 bytes = channels * *padded * static_cast<juce::int64>(sizeof(float));
        if (bytes > memoryLimitBytes - heldBytes)
        {
            readError = memoryRefusal(bytes, memoryLimitBytes, false, heldBytes);
            return false;
        }
    }
    numChannels = static_cast<int>(channels);
    lengthInSamples = static_cast<int>(std::min(reader.lengthInSamples, intLimit));
    sampleRate = reader.sampleRate;
    layout = reader.getChannelLayout();
    return true;
}

void PluginAudioFileData::takeSamplesOf(PluginAudioFileData& read)
{
    releaseSamples();
    samples = std::exchange(read.samples, {});
    channelMemory = std::exchange(read.channelMemory, {});
    numChannels = std::exchange(read.numChannels, 0);
    lengthInSamples = std::exchange(read.lengthInSamples, 0);
    sampleRate = std::exchange(read.sampleRate, 0.0);
    layout = std::exchange(read.layout, std::nullopt);
    readError.clear();
}

void PluginAudioFileData::releaseSamples()
{
    samples = {};
    channelMemory.clear();
}

juce::int64 PluginAudioFileData::sampleBytes() const
{
    return static_cast<juce::int64>(samples.getNumChannels()) * samples.getNumSamples()
           * static_cast<juce::int64>(sizeof(float));
}

bool PluginAudioFileData::admit(juce::int64 frames, juce::int64 namedFrames, bool atLeast)
{
    const juce::int64 frameBytes = numChannels * static_cast<juce::int64>(sizeof(float));
    if (frames > intLimit)
    {
        readError = tooLongText;
        return false;
    }
    const juce::int64 bytes = frames * frameBytes;
    if (bytes > memoryLimitBytes - heldBytes)
    {
        // Alone beyond the limit, the file is refused whatever else is held.
        readError = memoryRefusal(bytes, memoryLimitBytes, atLeast, heldBytes);
        return false;
    }
    if (bytes > confirmAboveBytes - heldBytes && confirmLargeBuffer && !largeBufferConfirmed)
    {
        // Named as the user will meet it: the whole length when it is known or declared.
        const juce::int64 namedBytes = atLeast ? bytes : std::max(bytes, namedFrames * frameBytes);
        if (!confirmLargeBuffer(namedBytes, namedFrames, atLeast))
            return false;
        largeBufferConfirmed = true;
    }
    return true;
}

bool PluginAudioFileData::growFor(juce::int64 frames, int blockSize, juce::int64 mostFrames, juce::int64 declaredFrames)
{
    const juce::int64 needed = roundUp(frames, blockSize);
    // A declared length that the audio has not passed is what the file says it holds, unless it
    // is more than its bytes can hold.
    const bool declared = declaredFrames >= frames && declaredFrames <= mostFrames;
    if (!admit(needed, declared ? declaredFrames : frames, !declared))
        return false;

    // The most the buffer may take before the audio itself reaches a limit: a limit is judged
    // when the audio reaches it, so the buffer never runs ahead of it.
    const juce::int64 frameBytes = numChannels * static_cast<juce::int64>(sizeof(float));
    juce::int64 ceiling = std::min(intLimit, std::max<juce::int64>(0, memoryLimitBytes - heldBytes) / frameBytes);
    if (confirmLargeBuffer && !largeBufferConfirmed)
        ceiling = std::min(ceiling, std::max<juce::int64>(0, confirmAboveBytes - heldBytes) / frameBytes);
    ceiling = std::max(needed, roundDown(ceiling, blockSize));

    const juce::int64 doubled = roundUp(std::max(firstFrames, 2 * static_cast<juce::int64>(samples.getNumSamples())),
                                        blockSize);
    const juce::int64 capacity = std::max(needed, std::min({doubled, ceiling, roundUp(mostFrames, blockSize)}));
    return allocate(capacity, true);
}

bool PluginAudioFileData::allocate(juce::int64 frames, bool keep)
{
    if (frames == 0)
    {
        releaseSamples();
        samples.setSize(numChannels, 0);
        return true;
    }
    if (!keep || channelMemory.size() != static_cast<std::size_t>(numChannels))
    {
        releaseSamples();
        channelMemory.resize(static_cast<std::size_t>(numChannels));
    }
    std::vector<float*> channels;
    for (auto& block : channelMemory)
    {
        if (!block.resize(static_cast<std::size_t>(frames)))
        {
            releaseSamples();
            readError = outOfMemoryText;
            return false;
        }
        channels.push_back(block.data());
    }
    samples.setDataToReferTo(channels.data(), numChannels, static_cast<int>(frames));
    return true;
}

bool PluginAudioFileData::readSamples(juce::AudioFormatReader& reader, int blockSize, juce::int64 readerStart,
                                      const std::function<bool(double)>& progress)
{
    readError.clear();
    largeBufferConfirmed = false;
    if (blockSize <= 0 || numChannels <= 0 || lengthInSamples < 0)
    {
        readError = badFormatText;
        return false;
    }
    const bool exact = lengthIsExact(reader);
    // An exact length is the data's own; otherwise the decoder says where the audio ends.
    const auto remaining = [&] {
        return exact ? static_cast<juce::int64>(lengthInSamples) : reader.lengthInSamples - readerStart;
    };
    juce::int64 length = remaining();
    const auto* decoder = ours(reader);
    // What the question names while the audio has not passed it (an Ogg granule position may be
    // near 2^63: it is only compared, never added to).
    const juce::int64 declared = !exact && decoder != nullptr && decoder->getDeclaredLength() > readerStart
                                     ? decoder->getDeclaredLength() - readerStart
                                     : -1;
    if (exact)
    {
        const std::optional<int> padded = paddedLength(length, blockSize);
        if (!padded.has_value())
        {
            readError = tooLongText;
            return false;
        }
        if (!admit(*padded, length, false) || !allocate(*padded, false))
            return false;
    }
    else if (!allocate(0, false))
    {
        return false;
    }

    // The pages of the buffer are faulted in beside the decoding (PluginSampleMemory.h): all of
    // a buffer of exact length, which the audio fills; of one that grows, a little ahead of the
    // audio, never more than a sixteenth of the buffer.
    PluginSamplePrefault prefault;
    const auto faultAhead = [&](juce::int64 written) {
        std::vector<float*> blocks;
        for (auto& block : channelMemory)
            blocks.push_back(block.data());
        const auto frames = static_cast<std::size_t>(samples.getNumSamples());
        const std::size_t ahead = exact ? frames
                                        : std::clamp(frames / 16, PluginSamplePrefault::pieceFrames,
                                                     4 * PluginSamplePrefault::pieceFrames);
        prefault.start(blocks, frames, static_cast<std::size_t>(written), ahead,
                       PluginSamplePrefault::helpersFor(frames * blocks.size() * sizeof(float)));
    };
    faultAhead(0);

    // Whole blocks a read: the buffer's size is always a whole number of blocks, so a read that
    // fills what the buffer holds ends on a block's boundary, where the next growth is judged.
    const juce::int64 piece = roundUp(std::max(readFrames, 1), blockSize);
    juce::int64 position = 0;
    for (; position < length; length = std::min(length, remaining()))
    {
        if (progress)
        {
            const double fraction = exact || decoder == nullptr
                                        ? static_cast<double>(position) / static_cast<double>(length)
                                        : decoder->getByteProgress();
            if (!progress(fraction))
                return false;
        }
        // The buffer grows (and its limits are judged) for the next block, as when the reader is
        // read a block at a time; the read then takes as much of the buffer as a piece may.
        const juce::int64 nextBlock = std::min<juce::int64>(blockSize, length - position);
        if (position + nextBlock > samples.getNumSamples())
        {
            // The blocks may move: no helper may touch them meanwhile.
            prefault.stop();
            if (!growFor(position + nextBlock, blockSize, length, declared))
                return false;
            faultAhead(position);
        }
        const auto count = static_cast<int>(
            std::min({piece, length - position, static_cast<juce::int64>(samples.getNumSamples()) - position}));
        if (!reader.read(&samples, static_cast<int>(position), count, readerStart + position, true, true))
        {
            readError = decoder != nullptr && decoder->getReadError().isNotEmpty() ? decoder->getReadError()
                                                                                   : juce::String(readFailedText);
            return false;
        }
        position += count;
        prefault.advance(static_cast<std::size_t>(position));
    }
    prefault.stop();

    // A decoder that stopped early leaves the buffer longer than the audio: it is cut to whole
    // blocks of what was decoded, and the frames after the audio are silence. Each channel is cut
    // where it lies (its pages past the audio were never written, and a large block gives them
    // back).
    length = std::max<juce::int64>(0, std::min(length, position));
    lengthInSamples = static_cast<int>(length);
    const int padded = *paddedLength(length, blockSize);
    if (samples.getNumSamples() > padded && !allocate(padded, true))
        return false;
    const int tail = padded - lengthInSamples;
    if (tail > 0)
        samples.clear(lengthInSamples, tail);
    return true;
}

bool PluginAudioFileData::padToBlocks(int blockSize)
{
    readError.clear();
    if (blockSize <= 0 || lengthInSamples < 0 || lengthInSamples > samples.getNumSamples())
    {
        readError = badFormatText;
        return false;
    }
    const std::optional<int> padded = paddedLength(lengthInSamples, blockSize);
    if (!padded.has_value())
    {
        readError = tooLongText;
        return false;
    }
    if (samples.getNumSamples() != *padded)
    {
        // Only blocks of our own are resized where they lie, keeping the audio.
        if (channelMemory.size() != static_cast<std::size_t>(numChannels) || samples.getNumChannels() != numChannels)
        {
            readError = badFormatText;
            return false;
        }
        if (!allocate(*padded, true))
            return false;
    }
    const int tail = *padded - lengthInSamples;
    if (tail > 0)
        samples.clear(lengthInSamples, tail);
    return true;
}

void silenceNonFiniteSamples(juce::AudioBuffer<float>& buffer, int length)
{
    const int count = std::min(length, buffer.getNumSamples());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* data = buffer.getWritePointer(c);
        std::replace_if(
            data, data + count, [](float v) { return !std::isfinite(v); }, 0.0f);
    }
}
