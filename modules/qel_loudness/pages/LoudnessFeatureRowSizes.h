#pragma once

// Sizes and small helpers shared by the files of LoudnessFeatureRows, beside the row metrics of
// both row builders. [message thread]

#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/pages/LoudnessRowMetrics.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace LoudnessFeatureRowSizes
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;
using namespace LoudnessRowMetrics;

constexpr float sideItemWidth = 90.0f;
constexpr float sideStripMax = 108.0f;
// The channel-link and low-latency toggles of the timing row.
constexpr float timingToggleWidth = 60.0f;
} // namespace LoudnessFeatureRowSizes
