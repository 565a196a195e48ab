#pragma once

#include <juce_core/juce_core.h>

// Text lines of the display's frame that are computed from plain numbers.
namespace LoudnessFrameTexts
{
// The buffer line of the second text row: "buffer <B / T x 100, two decimals>% ...", where T is
// the engine's latency and B the samples waiting in its input FIFO plus one analysis block (at
// least 32 samples). Shown only while both B and what the latency holds beyond it (T - B) reach
// 0.4 s at the sample rate, and never without latency; empty otherwise. Capture runs leave it out.
juce::String bufferLine(int latencySamples, int backlogSamples, int blockSizeSamples, double sampleRate);

// The channel name the hover text of a bucket starts with in channel-select mode ("channelMode" 1):
// the toolkit's name of the selected channel's type; empty in other modes or for type 0 (unknown).
juce::String selectedChannelName(int channelMode, int channelType);
} // namespace LoudnessFrameTexts
