#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The text of the statistics overlay: one line per meter type 0 to 10 ("Momentary:" ...), the
// peak ratios 8 to 10 only for the type the readout shows (int "meterTypeV2"), then the loudness
// range. A value that is not finite or lies outside -999.99 .. 999.99 prints as a dash. The
// editor's statistics page puts the text into its "StatisticsOverlay" label. [message thread; pure]
namespace LoudnessStatisticsText
{
juce::String format(const std::array<float, 11>& values, float loudnessRange, int meterTypeV2, int loudnessType);
} // namespace LoudnessStatisticsText
