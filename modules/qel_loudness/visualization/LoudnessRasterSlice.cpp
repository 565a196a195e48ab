/*
 * Splits a raster area into equal strips for channels; with x 0, width 300, count 3 and index 2
 * side by side, the strip starts at 200 and is 100 wide.
 */
#include "qel_loudness/visualization/LoudnessRasterSlice.h"

#include "qel_common/params/PluginParamChoiceValues.h"

#include <algorithm>

juce::Rectangle<float> sliceRectangle(juce::Rectangle<float> area, int index, int count, int orientation) noexcept
{
    // Written as negated comparisons so that a NaN size is returned unchanged too.
    if (!(area.getWidth() > 0.0f) || !(area.getHeight() > 0.0f))
        return area;
    const auto n = std::max(count, 1);
    const auto i = static_cast<float>(std::clamp(index, 0, n - 1));
    const auto slices = static_cast<float>(n);
    if (orientation == RasterOrientations::horizontal)
    {
        const auto h = area.getHeight();
        return {area.getX(), area.getY() + i * h / slices, area.getWidth(), h / slices};
    }
    const auto w = area.getWidth();
    return {area.getX() + i * w / slices, area.getY(), w / slices, area.getHeight()};
}
