#pragma once

#include "qel_common/params/PluginParams.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstddef>

// The parameters keep the theme colours as plain RGB triples (floats 50..61); the kit draws with
// juce::Colour. Both directions are exact: a colour's alpha is not stored.
inline juce::Colour toColour(PluginParams::Rgb rgb) noexcept
{
    return juce::Colour(rgb.red, rgb.green, rgb.blue);
}

inline PluginParams::Rgb toRgb(juce::Colour colour) noexcept
{
    return {colour.getRed(), colour.getGreen(), colour.getBlue()};
}

template <std::size_t N>
std::array<PluginParams::Rgb, N> toRgb(const std::array<juce::Colour, N>& colours) noexcept
{
    std::array<PluginParams::Rgb, N> result;
    for (std::size_t i = 0; i < N; ++i)
        result[i] = toRgb(colours[i]);
    return result;
}
