#include "qel_common/audio/PluginChannelMapper.h"

void PluginChannelMapper::update(const std::optional<juce::AudioChannelSet>& destination,
                                 const std::optional<juce::AudioChannelSet>& source)
{
    channelMap.clear();
    isIdentity = false;
    if (!destination.has_value() || !source.has_value())
        return;

    const int count = destination->size();
    channelMap.resize(static_cast<std::size_t>(count), 0);

    if (*destination == *source)
    {
        for (int i = 0; i < count; ++i)
            channelMap[static_cast<std::size_t>(i)] = i;
        isIdentity = true;
        return;
    }

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    if (*source == mono && *destination == stereo)
        return; // both entries already 0: the mono channel feeds left and right
    if (*source == stereo && *destination == mono)
    {
        channelMap[0] = stereoMean;
        return;
    }

    for (int i = 0; i < count; ++i)
    {
        const int index = source->getChannelIndexForType(destination->getTypeOfChannel(i));
        channelMap[static_cast<std::size_t>(i)] = index >= 0 ? index : noSource;
    }
}
