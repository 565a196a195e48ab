#pragma once

// Row metrics shared by the page rows (LoudnessPageRows) and the feature rows
// (LoudnessFeatureRows): every row of both is one line of controls this high, led by a caption of
// this width. [message thread]

#include <juce_gui_basics/juce_gui_basics.h>

namespace LoudnessRowMetrics
{
constexpr float rowHeight = 22.0f;
constexpr float captionWidth = 130.0f;
constexpr float iconButtonWidth = 60.0f;
// Between two sliders side by side.
constexpr float sliderGap = 4.0f;

// The feature rows' side columns and timing row.
constexpr float sideItemWidth = 90.0f;
constexpr float sideStripMax = 108.0f;
// The tallest a captioned side-column slider grows where two share a column.
constexpr float sideSliderMaxHeight = 117.0f;
// The channel-link and low-latency toggles of the timing row.
constexpr float timingToggleWidth = 60.0f;

// An empty item (a gap or the place of an absent control).
inline juce::FlexItem empty(float width, float height = rowHeight)
{
    return juce::FlexItem().withHeight(height).withWidth(width);
}

// An empty item that takes the row's remaining width.
inline juce::FlexItem spacer()
{
    return juce::FlexItem().withHeight(rowHeight).withFlex(1.0f);
}
} // namespace LoudnessRowMetrics
