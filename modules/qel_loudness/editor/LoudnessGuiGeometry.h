#pragma once

// Plain geometry of the main GUI's pages (LoudnessGuiStandard), kept apart so tests check it with
// numbers and no GUI is built. [message thread]

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

namespace LoudnessGuiGeometry
{
// The row of buttons under the display ("Reset meters" and "Open file ...", or the file's row
// with a file loaded; 22 px) takes this much of the view area's bottom, under the display
// (the view without it) and 4 px above the area's bottom edge.
inline constexpr float fileRowRoom = 32.0f;
inline constexpr float fileRowHeight = 22.0f;
inline constexpr float fileRowBottomGap = 4.0f;

inline juce::Rectangle<float> fileRowArea(juce::Rectangle<float> display)
{
    return {display.getX(), display.getBottom() + fileRowRoom - fileRowHeight - fileRowBottomGap, display.getWidth(),
            fileRowHeight};
}

// The view area inside the "Visualization" group box: 12 px off left and right, 25 px off the
// top (the title band with its buttons), 5 px off the bottom; never negative.
inline juce::Rectangle<float> visualizationViewArea(juce::Rectangle<float> group) noexcept
{
    const float width = std::max(0.0f, std::max(0.0f, group.getWidth() - 12.0f) - 12.0f);
    const float height = std::max(0.0f, std::max(0.0f, group.getHeight() - 25.0f) - 5.0f);
    return {group.getX() + 12.0f, group.getY() + 25.0f, width, height};
}

// The visualization's view area as a whole-pixel rectangle (left/top inside, right/bottom
// outside).
inline juce::Rectangle<int> viewAreaForHitTest(juce::Rectangle<float> viewArea)
{
    const int left = juce::roundToInt(viewArea.getX());
    const int top = juce::roundToInt(viewArea.getY());
    const int right = juce::roundToInt(viewArea.getRight());
    const int bottom = juce::roundToInt(viewArea.getBottom());
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// A widget that no page places is parked this far left and up of where it stood.
inline constexpr int offscreenShift = 10000;

// Whether a widget at this position is parked already (so a refresh leaves it alone).
inline bool isParked(juce::Point<int> position) noexcept
{
    return position.x <= -offscreenShift / 2 && position.y <= -offscreenShift / 2;
}

// The parking place of a widget at this position. Once: a widget that stays unplaced keeps its
// parking place instead of drifting a further 10000 px at every refresh towards the end of the
// int range.
inline juce::Point<int> parkedPosition(juce::Point<int> position) noexcept
{
    return isParked(position) ? position : position - juce::Point<int>(offscreenShift, offscreenShift);
}
} // namespace LoudnessGuiGeometry
