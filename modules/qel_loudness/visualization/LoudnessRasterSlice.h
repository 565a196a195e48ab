#pragma once

#include <juce_graphics/juce_graphics.h>

// The display's split of a raster area among channels: with n = max (count, 1) and the index
// clamped to 0 .. n - 1, orientation 1 (int "rasterOrientation") stacks the slices vertically,
// any other value side by side. An area without positive width or height comes back unchanged.
juce::Rectangle<float> sliceRectangle(juce::Rectangle<float> area, int index, int count, int orientation) noexcept;
