#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

class Loudness;

// Which loudspeaker each input channel feeds and whether it is processed, soloed or muted,
// independently of what the host reports: from the user's override, else the stored default for
// the channel count, else the host's layout. A base of the engine, whose block path reads the
// per-channel flag pairs.
class LoudnessChannelArrangements
{
public:
    struct ChannelEntry
    {
        int type = 0; // juce::AudioChannelSet::ChannelType numbering; 0 = no particular speaker
        bool enabled = true;
        bool solo = false;
        bool mute = false;
    };
    using Arrangement = std::vector<ChannelEntry>;

    // Per channel of the effective table: processed (gain applied) and audible.
    struct ChannelFlags
    {
        bool applyGain = true;
        bool audible = true;
    };

    explicit LoudnessChannelArrangements(Loudness* owningEngine) : owner(owningEngine) {}
    virtual ~LoudnessChannelArrangements() = default;

    // Called at the end of recomputing the effective arrangement when the caller asks for a
    // notification; the engine refreshes its processing state from it.
    virtual void arrangementChanged() {}

    const std::optional<juce::AudioChannelSet>& getHostLayout() const { return hostLayout; }
    const std::vector<ChannelFlags>& getChannelFlags() const { return channelFlags; }

protected:
    Loudness* const owner;
    std::optional<juce::AudioChannelSet> hostLayout;
    std::vector<int> effectiveTypes;
    std::optional<Arrangement> overrideArrangement;
    Arrangement effectiveTable;
    std::vector<ChannelFlags> channelFlags;
    bool anySolo = false;
};
