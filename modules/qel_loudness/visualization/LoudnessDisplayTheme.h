#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

class PluginParams;

// Colours, fonts and texture images of the display, looked up in one place.
//
// The four display colours are the theme colours of the parameter store ("sourceR" .. "outputB",
// 0-255 each) in the order source, normal, target, output; the accent colour (the clear colour of
// every framebuffer and the "background" uniform) is the normal colour when it is dark, else that
// colour brightened halfway to white. [any thread: plain values]
struct LoudnessDisplayColours
{
    std::array<juce::Colour, 4> colours{juce::Colour(61, 104, 130), juce::Colour(241, 241, 241),
                                        juce::Colour(114, 137, 151), juce::Colour(74, 79, 84)};

    static LoudnessDisplayColours fromParams(const PluginParams& params);

    // The colour of a panel kind: 0 source, 1 normal, 2 target, 3 output; any other kind: normal.
    juce::Colour get(int kind) const noexcept;
    juce::Colour getAccent() const noexcept;
    // The panel foreground: the output colour moved towards the colour chosen by v ("panelParam2":
    // normal below 0.25, source below 0.5, target below 0.75, else output) by mix.
    juce::Colour getForeground(float v, float mix) const noexcept;
};

namespace LoudnessDisplayTheme
{
// Texture slots of the display's images: 0 background, 1 panel, 2 meter, 3 slider.
enum TextureSlot : int
{
    backgroundTexture = 0,
    panelTexture = 1,
    meterTexture = 2,
    sliderTexture = 3
};

// The embedded default image of a slot, decoded; invalid for an unknown slot. [any thread]
juce::Image loadTextureImage(int slot);

// The module's text font (the embedded "qel.ttf") at a height. [any thread]
juce::Font getLabelFont(float height);
} // namespace LoudnessDisplayTheme
