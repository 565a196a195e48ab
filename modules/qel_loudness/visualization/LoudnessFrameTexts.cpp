/*
 * Builds short display strings from plain numbers, returning an empty string when there is nothing
 * to show.
 */
#include "qel_loudness/visualization/LoudnessFrameTexts.h"

#include "qel_common/params/PluginParamChoiceValues.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdio>

namespace
{
constexpr int smallestBlock = 32;
constexpr double shownFromSeconds = 0.4;
} // namespace

namespace LoudnessFrameTexts
{
juce::String bufferLine(int latencySamples, int backlogSamples, int blockSizeSamples, double sampleRate)
{
    const long long t = latencySamples;
    const long long b = (long long) std::max(0, backlogSamples) + std::max(smallestBlock, blockSizeSamples);
    const long long threshold = (long long) (shownFromSeconds * sampleRate);
    // At 48000 Hz the threshold is 19200: latency 96000 with backlog 20000 and block 1024 leaves
    // 74976 beyond b = 21024, so "buffer 21.90% ..." appears. Zero latency needs its own test
    // because a sample rate of 0 makes the threshold 0 and would let the division through.
    if (t == 0 || std::min(b, std::max(t - b, 0LL)) < threshold)
        return {};
    char text[64]{};
    std::snprintf(text, sizeof(text), "buffer %.2f%% ...", (double) b / (double) t * 100.0);
    return juce::String(text);
}

juce::String selectedChannelName(int channelMode, int channelType)
{
    if (channelMode != ChannelModes::select || channelType == 0)
        return {};
    return juce::AudioChannelSet::getChannelTypeName((juce::AudioChannelSet::ChannelType) channelType);
}
} // namespace LoudnessFrameTexts
