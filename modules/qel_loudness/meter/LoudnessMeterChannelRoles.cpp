#include "qel_loudness/meter/LoudnessMeter.h"

// BS.1770 channel roles from the meter's channel information: left, right and centre count
// once, side and surround positions 1.41 times, the LFE not at all, a discrete channel (no
// loudspeaker position, as in a WAV file whose channel mask is 0) once; a two-channel meter
// measures each channel as dual mono (a mono programme heard on two speakers).

int LoudnessMeter::roleForChannelType(int t) const
{
    using CT = juce::AudioChannelSet::ChannelType;
    if (t >= CT::discreteChannel0)
        return MeterChannelRole::unassigned;
    switch (t)
    {
        case CT::left: return 1;
        case CT::right: return 2;
        case CT::centre: return 3;
        case CT::leftSurround: return 4;
        case CT::rightSurround: return 5;
        case CT::leftCentre: return 7;
        case CT::rightCentre: return 8;
        case CT::centreSurround: return 15;
        case CT::leftSurroundSide: return 11;
        case CT::rightSurroundSide: return 12;
        case CT::topMiddle: return 28;
        case CT::topFrontLeft: return surroundPair() ? 17 : 19;
        case CT::topFrontCentre: return 16;
        case CT::topFrontRight: return surroundPair() ? 18 : 20;
        case CT::topRearLeft: return surroundPair() ? 23 : 25;
        case CT::topRearCentre: return 27;
        case CT::topRearRight: return surroundPair() ? 24 : 26;
        case CT::leftSurroundRear: return 13;
        case CT::rightSurroundRear: return 14;
        case CT::wideLeft: return 9;
        case CT::wideRight: return 10;
        case CT::topSideLeft: return 21;
        case CT::topSideRight: return 22;
        case CT::bottomFrontLeft: return 30;
        case CT::bottomFrontCentre: return 29;
        case CT::bottomFrontRight: return 31;
        default: return 0; // unknown, LFE, LFE2, ambisonic and every other positioned type
    }
}

bool LoudnessMeter::surroundPair() const
{
    using CT = juce::AudioChannelSet::ChannelType;
    return hasChannelTypes({CT::leftSurround, CT::rightSurround})
           && !hasChannelTypes(
               {CT::leftSurroundSide, CT::rightSurroundSide, CT::leftSurroundRear, CT::rightSurroundRear});
}

int LoudnessMeter::getChannelType(int index) const
{
    if (channelTypes != nullptr && index >= 0 && index < channelTypes->size())
        return static_cast<int>(channelTypes->getUnchecked(index));
    if (channelSet.has_value() && index >= 0 && index < channelSet->size())
        return static_cast<int>(channelSet->getTypeOfChannel(index));
    return 0;
}

bool LoudnessMeter::hasChannelType(int t) const
{
    if (t == 0)
        return false;
    const auto type = static_cast<juce::AudioChannelSet::ChannelType>(t);
    if (channelTypes != nullptr)
        return channelTypes->contains(type);
    return channelSet.has_value() && channelSet->getChannelIndexForType(type) != -1;
}

bool LoudnessMeter::hasChannelTypes(std::initializer_list<int> types) const
{
    for (int t : types)
        if (!hasChannelType(t))
            return false;
    return true;
}

int LoudnessMeter::getChannelRole(const LoudnessMeterState* state, int channel)
{
    int role = 0;
    if (state == nullptr || channel < 0 || meterStateGetChannel(state, static_cast<std::uint32_t>(channel), &role) != 0)
        return 0;
    return role;
}

// perChannelRule: the rule of a meter channel's own one-channel state, where a two-channel meter
// with channel information measures each channel as dual mono. The linked state's channels
// follow the same rule without that case. A channel without a type keeps the state's default
// role.
void LoudnessMeter::assignChannelRole(LoudnessMeterState* state, int stateChannel, int infoIndex, bool perChannelRule)
{
    const bool haveListEntry = channelTypes != nullptr && infoIndex >= 0 && infoIndex < channelTypes->size();
    if (!channelSet.has_value() && !channelTypes)
        return;
    int role = 0;
    if (perChannelRule && getNumChannels() == 2)
    {
        role = MeterChannelRole::EBUR128_DUAL_MONO;
    }
    else
    {
        if (!channelSet.has_value() && !haveListEntry)
            return;
        const int type = getChannelType(infoIndex);
        if (type == 0)
            return;
        role = roleForChannelType(type);
    }
    meterStateSetChannel(state, static_cast<std::uint32_t>(stateChannel), role);
}
