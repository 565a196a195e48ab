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

    bool routed = false;
    for (int i = 0; i < count; ++i)
    {
        const int index = source->getChannelIndexForType(destination->getTypeOfChannel(i));
        channelMap[static_cast<std::size_t>(i)] = index >= 0 ? index : noSource;
        routed = routed || index >= 0;
    }

    // Channels that carry no loudspeaker role (a WAV whose speaker mask names none, Vorbis beyond
    // the eight channels of its order, Opus mapping family 255) match no type of a speaker
    // layout, and the file would play silent. Other players play such channels on the output's
    // channels in their order, and so does this map.
    if (!routed && source->isDiscreteLayout())
        for (int i = 0; i < count; ++i)
            channelMap[static_cast<std::size_t>(i)] = i < source->size() ? i : noSource;
}
