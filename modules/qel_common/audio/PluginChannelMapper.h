#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <optional>
#include <vector>

// Which source channel feeds each channel of a destination layout: the file player routes a
// loaded file's channels into the processor's output with it.
//
// Map entries, one per destination channel in the destination's channel order:
//   k >= 0         copy source channel k (in the source's channel order);
//   noSource (-1)  the source has no channel of this type: silence;
//   stereoMean (-2) (source 0 + source 1) * 0.5, only as the single entry of a mono destination
//                   fed by a stereo source.
// An empty map (a layout was missing) means silence.
//
// Thread: update allocates when the destination grows ([message thread], before playback
// starts); reading the map allocates nothing.
struct PluginChannelMapper
{
    static constexpr std::int32_t noSource = -1;
    static constexpr std::int32_t stereoMean = -2;

    // Rules, the first that applies: equal layouts give the identity map (isIdentity set); a
    // mono source into a stereo destination feeds both channels; a stereo source into a mono
    // destination gives the mean; otherwise each destination channel takes the source channel
    // of the same type, or none. A source whose channels all lack a role (discrete channels) and
    // that matches no destination type feeds the destination's channels in order instead, so
    // that it is heard. The vector keeps its storage between rebuilds.
    void update(const std::optional<juce::AudioChannelSet>& destination,
                const std::optional<juce::AudioChannelSet>& source);

    std::vector<std::int32_t> channelMap;
    // Entry i is i for every channel: the player may read the source straight into its output.
    bool isIdentity = false;
};
