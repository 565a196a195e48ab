#include "qel_loudness/visualization/LoudnessDisplayTheme.h"

#include "qel_common/params/PluginParamIndices.h"
#include "qel_common/params/PluginParams.h"

#include <BinaryData.h>

LoudnessDisplayColours LoudnessDisplayColours::fromParams(const PluginParams& params)
{
    LoudnessDisplayColours result;
    const int first[] = {PluginParamFloat::sourceR, PluginParamFloat::normalR, PluginParamFloat::targetR,
                         PluginParamFloat::outputR};
    const auto channel = [&](int index) {
        const float v = params.getFloat(index);
        return static_cast<juce::uint8>(juce::jlimit(0, 255, std::isfinite(v) ? juce::roundToInt(v) : 0));
    };
    for (size_t i = 0; i < 4; ++i)
        result.colours[i] = juce::Colour(channel(first[i]), channel(first[i] + 1), channel(first[i] + 2));
    return result;
}

juce::Colour LoudnessDisplayColours::get(int kind) const noexcept
{
    return juce::isPositiveAndBelow(kind, 4) ? colours[(size_t) kind] : colours[1];
}

juce::Colour LoudnessDisplayColours::getAccent() const noexcept
{
    const auto normal = colours[1];
    return normal.getBrightness() < 0.5f ? normal : normal.brighter(1.0f);
}

juce::Colour LoudnessDisplayColours::getForeground(float v, float mix) const noexcept
{
    const auto chosen = v < 0.25f ? colours[1] : v < 0.5f ? colours[0] : v < 0.75f ? colours[2] : colours[3];
    return colours[3].interpolatedWith(chosen, mix);
}

juce::Image LoudnessDisplayTheme::loadTextureImage(int slot)
{
    switch (slot)
    {
        case backgroundTexture: return juce::ImageFileFormat::loadFrom(BinaryData::background_jpg, BinaryData::background_jpgSize);
        case panelTexture: return juce::ImageFileFormat::loadFrom(BinaryData::panel_jpg, BinaryData::panel_jpgSize);
        case meterTexture: return juce::ImageFileFormat::loadFrom(BinaryData::meter_jpg, BinaryData::meter_jpgSize);
        case sliderTexture: return juce::ImageFileFormat::loadFrom(BinaryData::slider_jpg, BinaryData::slider_jpgSize);
        default: return {};
    }
}

juce::Font LoudnessDisplayTheme::getLabelFont(float height)
{
    // One typeface for the process; juce::Font copies share it.
    static const auto typeface =
        juce::Typeface::createSystemTypefaceFor(BinaryData::qel_ttf, static_cast<size_t>(BinaryData::qel_ttfSize));
    return juce::Font(typeface).withHeight(height);
}
