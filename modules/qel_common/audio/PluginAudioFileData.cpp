#include "qel_common/audio/PluginAudioFileData.h"

#include "qel_common/audio/PluginAudioFileReader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace
{
// A compressed file's buffer starts at this many frames per byte of the file (more than a codec
// packs at any bitrate worth listening to), and at least at leastInitialFrames: one allocation
// for every ordinary file, a few doublings for long stretches of silence, and a header that
// declares a billion frames in a few kilobytes costs nothing.
constexpr juce::int64 plausibleFramesPerByte = 16;
constexpr juce::int64 leastInitialFrames = juce::int64{1} << 20;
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

juce::String PluginAudioFileData::memoryRefusal(juce::int64 bytes, juce::int64 limitBytes)
{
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
        if (bytes > memoryLimitBytes)
        {
            readError = memoryRefusal(bytes, memoryLimitBytes);
            return false;
        }
    }
    numChannels = static_cast<int>(channels);
    lengthInSamples = static_cast<int>(std::min(reader.lengthInSamples, intLimit));
    sampleRate = reader.sampleRate;
    layout = reader.getChannelLayout();
    return true;
}

bool PluginAudioFileData::resizeSamples(juce::int64 frames, bool keep, juce::int64 audioFrames)
{
    const juce::int64 bytes = numChannels * frames * static_cast<juce::int64>(sizeof(float));
    if (frames > intLimit)
    {
        readError = tooLongText;
        return false;
    }
    if (bytes > memoryLimitBytes)
    {
        readError = memoryRefusal(bytes, memoryLimitBytes);
        return false;
    }
    if (bytes > confirmAboveBytes && confirmLargeBuffer && !largeBufferConfirmed)
    {
        if (!confirmLargeBuffer(bytes, audioFrames))
            return false;
        largeBufferConfirmed = true;
    }
    try
    {
        // Silent: a decoder that writes nothing for a frame must leave silence, not old heap bytes
        // or the last file's samples. New memory comes zeroed from calloc (JUCE's clearExtraSpace)
        // rather than cleared here: the pages of a large buffer that the audio never reaches (a
        // compressed file's first buffer is sized for the most audio its bytes plausibly hold)
        // are then never touched, where a clear would write, and so commit, every one of them. A
        // buffer of the same size is kept as it is by setSize and is cleared instead.
        if (!keep && samples.getNumChannels() == numChannels && samples.getNumSamples() == frames)
            samples.clear();
        else
            samples.setSize(numChannels, static_cast<int>(frames), keep, true, false);
    }
    catch (const std::bad_alloc&)
    {
        readError = outOfMemoryText;
        return false;
    }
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
    juce::int64 capacity = 0;
    if (exact)
    {
        const std::optional<int> padded = paddedLength(length, blockSize);
        if (!padded.has_value())
        {
            readError = tooLongText;
            return false;
        }
        capacity = *padded;
    }
    else
    {
        // The length the header declares is a good first guess (a wrong one costs a doubling or
        // the memory of the guess the file's size gives), never more than that guess.
        const juce::int64 fileBytes = reader.input != nullptr ? reader.input->getTotalLength() : 0;
        juce::int64 plausible = std::max(leastInitialFrames, fileBytes * plausibleFramesPerByte);
        // A declared length comes from the file (an Ogg granule position may be near 2^63): it is
        // compared before a hop is added to it, which could overflow.
        if (const auto* decoder = ours(reader); decoder != nullptr && decoder->getDeclaredLength() > 0
                                                && decoder->getDeclaredLength() - readerStart < plausible - blockSize)
            plausible = decoder->getDeclaredLength() - readerStart + blockSize;
        capacity = roundUp(std::max<juce::int64>(0, std::min(length, plausible)), blockSize);
    }
    if (!resizeSamples(capacity, false, exact ? length : 0))
        return false;

    const auto* decoder = ours(reader);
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
        const auto count = static_cast<int>(std::min<juce::int64>(blockSize, length - position));
        if (position + count > samples.getNumSamples())
        {
            const juce::int64 grown = std::min(roundUp(length, blockSize), 2 * capacity);
            capacity = std::max(grown, roundUp(position + count, blockSize));
            if (!resizeSamples(capacity, true, position + count))
                return false;
        }
        if (!reader.read(&samples, static_cast<int>(position), count, readerStart + position, true, true))
        {
            readError = decoder != nullptr && decoder->getReadError().isNotEmpty() ? decoder->getReadError()
                                                                                   : juce::String(readFailedText);
            return false;
        }
        position += count;
    }

    // A decoder that stopped early leaves the buffer longer than the audio: it is cut to whole
    // blocks of what was decoded, and the frames after the audio are silence. Cut in place, the
    // allocation kept: a copy into a new buffer would hold the audio twice at the end of the load,
    // the peak of its memory, while the kept pages past the audio were never written (calloc's,
    // see resizeSamples) and so take none.
    length = std::max<juce::int64>(0, std::min(length, position));
    lengthInSamples = static_cast<int>(length);
    const int padded = *paddedLength(length, blockSize);
    if (samples.getNumSamples() > padded)
        samples.setSize(numChannels, padded, true, false, true);
    const int tail = padded - lengthInSamples;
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
