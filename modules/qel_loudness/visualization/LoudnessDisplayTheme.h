#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

class PluginLookAndFeelManager;
class PluginParams;

// The display's colours, as one value that crosses threads by copy.
//
// The four display colours (source, normal, target, output) and the accent colour (the clear
// colour of every framebuffer and the shaders' "background") are the look-and-feel manager's,
// read on the message thread: its dark-mode rule ("preferDark") changes them. Without a manager
// they come from the theme parameters ("sourceR" .. "outputB", "preferDark") by the manager's
// same rules, so both forms give one palette for one parameter state.
struct LoudnessDisplayColours
{
    std::array<juce::Colour, 4> colours{juce::Colour(61, 104, 130), juce::Colour(241, 241, 241),
                                        juce::Colour(114, 137, 151), juce::Colour(74, 79, 84)};
    juce::Colour accent{248, 248, 248};

    // [any thread]
    static LoudnessDisplayColours fromParams(const PluginParams& params);
    // [message thread]
    static LoudnessDisplayColours fromManager(const PluginLookAndFeelManager& manager);

    // The colour of a panel kind: 0 source, 1 normal, 2 target, 3 output; any other kind: normal.
    juce::Colour get(int kind) const noexcept;
    juce::Colour getAccent() const noexcept { return accent; }
    // The panel foreground: the output colour moved towards the colour chosen by v ("panelParam2":
    // normal below 0.25, source below 0.5, target below 0.75, else output) by mix.
    juce::Colour getForeground(float v, float mix) const noexcept;

    // Five ARGB words (the four colours, then the accent) for a lock-free hand-over.
    std::array<std::uint32_t, 5> pack() const noexcept;
    static LoudnessDisplayColours unpack(const std::array<std::uint32_t, 5>& words) noexcept;
};

namespace LoudnessDisplayTheme
{
// Texture slots of the display's images: 0 background, 1 panel, 2 meter, 3 slider, with their
// sizes in pixels and embedded defaults.
enum TextureSlot : int
{
    backgroundTexture = 0,
    panelTexture = 1,
    meterTexture = 2,
    sliderTexture = 3
};
struct TextureDefault
{
    const char* data = nullptr;
    int size = 0;
    int width = 0, height = 0;
};
TextureDefault getTextureDefault(int slot) noexcept;

// The embedded default image of a slot, decoded; invalid for an unknown slot. [any thread]
juce::Image loadTextureImage(int slot);

// The user's image file of each slot as the display settings choose it (empty: the slot's
// embedded image), in slot order; read under the settings' mutex. [any thread]
std::array<juce::String, 4> getTexturePaths();
// A summary of the four paths: two equal summaries mean the same texture files.
std::uint64_t texturePathsKey(const std::array<juce::String, 4>& paths) noexcept;

// The module's text font (the embedded "qel.ttf") at a height, for threads that may not ask the
// look-and-feel manager. [any thread]
juce::Font getLabelFont(float height);
} // namespace LoudnessDisplayTheme
