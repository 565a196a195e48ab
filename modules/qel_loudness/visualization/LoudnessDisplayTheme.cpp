/*
 * Supplies the display's palette, its embedded textures and label font, and the texture files the
 * user has chosen. A palette is computed from the parameters or copied from the live manager, and
 * can then be packed into five words and rebuilt on another thread. The texture functions lead
 * from a slot number to embedded bytes to a decoded image. The path functions copy the user's
 * choices under a lock and condense them into one key that is cheap to compare.
 */
#include "qel_loudness/visualization/LoudnessDisplayTheme.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_common/params/PluginParams.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"

#include <BinaryData.h>

LoudnessDisplayColours LoudnessDisplayColours::fromParams(const PluginParams& params)
{
    // The manager's own rules, so that a frame drawn before the first copy from the manager (the
    // first frame of a capture run, say) has the palette the widgets around it have.
    LoudnessDisplayColours result;
    result.colours = PluginLookAndFeelManager::displayColoursFor(PluginLookAndFeelManager::themeColoursOf(params),
                                                                 params.getPreferDark());
    // Derived from the normal colour, so the four colours must be filled in first.
    result.accent = PluginLookAndFeelManager::backgroundFor(result.colours[1]);
    return result;
}

LoudnessDisplayColours LoudnessDisplayColours::fromManager(const PluginLookAndFeelManager& manager)
{
    LoudnessDisplayColours result;
    for (int i = 0; i < 4; ++i)
        result.colours[(size_t) i] = manager.getColour(i);
    result.accent = manager.getBackgroundColour();
    return result;
}

juce::Colour LoudnessDisplayColours::get(int kind) const noexcept
{
    return juce::isPositiveAndBelow(kind, 4) ? colours[(size_t) kind] : colours[1];
}

// A mix of 0 gives the output colour and 1 the chosen one. For v = 0.3 and mix = 0.5 the source
// colour is chosen and the result lies halfway between output and source. From v = 0.75 on, both
// ends are the output colour and mix has no effect.
juce::Colour LoudnessDisplayColours::getForeground(float v, float mix) const noexcept
{
    const auto chosen = v < 0.25f ? colours[1] : v < 0.5f ? colours[0] : v < 0.75f ? colours[2] : colours[3];
    return colours[3].interpolatedWith(chosen, mix);
}

std::array<std::uint32_t, 5> LoudnessDisplayColours::pack() const noexcept
{
    return {colours[0].getARGB(), colours[1].getARGB(), colours[2].getARGB(), colours[3].getARGB(), accent.getARGB()};
}

// Reads the words in the order pack() writes them; a change to one order must be made in both.
LoudnessDisplayColours LoudnessDisplayColours::unpack(const std::array<std::uint32_t, 5>& words) noexcept
{
    LoudnessDisplayColours result;
    for (size_t i = 0; i < 4; ++i)
        result.colours[i] = juce::Colour(words[i]);
    result.accent = juce::Colour(words[4]);
    return result;
}

LoudnessDisplayTheme::TextureDefault LoudnessDisplayTheme::getTextureDefault(int slot) noexcept
{
    switch (slot)
    {
        case backgroundTexture: return {BinaryData::background_jpg, BinaryData::background_jpgSize, 1024, 1024};
        case panelTexture: return {BinaryData::panel_jpg, BinaryData::panel_jpgSize, 1024, 576};
        case meterTexture: return {BinaryData::meter_jpg, BinaryData::meter_jpgSize, 1024, 1024};
        case sliderTexture: return {BinaryData::slider_jpg, BinaryData::slider_jpgSize, 1024, 1024};
        default: return {};
    }
}

juce::Image LoudnessDisplayTheme::loadTextureImage(int slot)
{
    const auto texture = getTextureDefault(slot);
    return texture.data != nullptr ? juce::ImageFileFormat::loadFrom(texture.data, (size_t) texture.size)
                                   : juce::Image();
}

juce::Font LoudnessDisplayTheme::getLabelFont(float height)
{
    // One typeface for the process; juce::Font copies share it.
    static const auto typeface = juce::Typeface::createSystemTypefaceFor(BinaryData::qel_ttf,
                                                                         static_cast<size_t>(BinaryData::qel_ttfSize));
    return juce::Font(typeface).withHeight(height);
}

// The strings are copied into the result before the lock is released, so the caller can use them
// without the mutex.
std::array<juce::String, 4> LoudnessDisplayTheme::getTexturePaths()
{
    auto& settings = LoudnessDisplaySettings::get();
    const std::lock_guard lock(settings.mutex);
    return {settings.backgroundExternal ? settings.backgroundFilename : juce::String(),
            settings.panelExternal ? settings.panelFilename : juce::String(),
            settings.meterExternal ? settings.meterFilename : juce::String(),
            settings.sliderExternal ? settings.sliderFilename : juce::String()};
}

std::uint64_t LoudnessDisplayTheme::texturePathsKey(const std::array<juce::String, 4>& paths) noexcept
{
    std::uint64_t key = 0;
    // Multiplying before each addition makes the slot order count: hashes 1, 2, 3, 4 give 31810,
    // but 2, 1, 3, 4 give 60640. The unsigned arithmetic wraps on overflow, which is well defined.
    for (const auto& path : paths)
        key = key * 31u + (std::uint64_t) path.hashCode64();
    return key;
}
