#pragma once

// Sizes and small helpers shared by the two files of LoudnessFeatureRows. [message thread]

#include "qel_common/params/PluginParamIndices.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace LoudnessFeatureRowSizes
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

constexpr float rowHeight = 22.0f;
constexpr float captionWidth = 130.0f;
constexpr float iconButtonWidth = 60.0f;
constexpr float sideItemWidth = 90.0f;
constexpr float sideStripMax = 108.0f;
// The channel-link and low-latency toggles of the timing row.
constexpr float timingToggleWidth = 60.0f;

// An empty item (a gap or the place of an absent control).
inline juce::FlexItem empty(float width, float height = rowHeight)
{
    return juce::FlexItem().withHeight(height).withWidth(width);
}
} // namespace LoudnessFeatureRowSizes
