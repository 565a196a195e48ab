#pragma once

// The row metrics both row builders share (LoudnessPageRows for the tabs' pages,
// LoudnessFeatureRows for the feature layouts): one row height and the widths of a caption and
// of an icon button, so rows of either kind line up. [message thread]

#include <juce_gui_basics/juce_gui_basics.h>

namespace LoudnessRowMetrics
{
constexpr float rowHeight = 22.0f;
constexpr float captionWidth = 130.0f;
constexpr float iconButtonWidth = 60.0f;

// An empty item (a gap or the place of an absent control).
inline juce::FlexItem empty(float width, float height = rowHeight)
{
    return juce::FlexItem().withHeight(height).withWidth(width);
}
} // namespace LoudnessRowMetrics
