#include "qel_common/audio/PluginAudioFileData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

std::optional<int> PluginAudioFileData::paddedLength(juce::int64 length, int blockSize)
{
    if (length <= 0 || blockSize <= 0)
        return 0;
    const juce::int64 padded = ((length - 1) / blockSize + 1) * static_cast<juce::int64>(blockSize);
    if (padded > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(padded);
}

bool PluginAudioFileData::takeReaderFormat(juce::AudioFormatReader& reader, int blockSize)
{
    readError.clear();
    const auto channels = static_cast<juce::int64>(reader.numChannels);
    if (channels <= 0 || channels > std::numeric_limits<int>::max() || reader.lengthInSamples < 0 || blockSize <= 0)
    {
        readError = badFormatText;
        return false;
    }
    if (!paddedLength(reader.lengthInSamples, blockSize).has_value())
    {
        readError = tooLongText;
        return false;
    }
    numChannels = static_cast<int>(channels);
    lengthInSamples = static_cast<int>(reader.lengthInSamples);
    sampleRate = reader.sampleRate;
    layout = reader.getChannelLayout();
    return true;
}

bool PluginAudioFileData::readSamples(juce::AudioFormatReader& reader, int blockSize, juce::int64 readerStart,
                                      const std::function<bool(double)>& progress)
{
    readError.clear();
    if (blockSize <= 0 || numChannels <= 0 || lengthInSamples < 0)
    {
        readError = badFormatText;
        return false;
    }
    const juce::int64 length = lengthInSamples;
    const std::optional<int> padded = paddedLength(length, blockSize);
    if (!padded.has_value())
    {
        readError = tooLongText;
        return false;
    }

    try
    {
        // Cleared: a decoder that writes nothing for a frame must leave silence, not old heap
        // bytes or the last file's samples (a buffer of the same size is kept as it is).
        samples.setSize(numChannels, *padded, false, false, false);
        samples.clear();
    }
    catch (const std::bad_alloc&)
    {
        readError = outOfMemoryText;
        return false;
    }

    for (juce::int64 position = 0; position < length; position += blockSize)
    {
        if (progress && !progress(static_cast<double>(position) / static_cast<double>(length)))
            return false;
        const auto count = static_cast<int>(std::min<juce::int64>(blockSize, length - position));
        if (!reader.read(&samples, static_cast<int>(position), count, readerStart + position, true, true))
        {
            readError = readFailedText;
            return false;
        }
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
