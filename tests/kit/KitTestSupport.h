#pragma once

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/kit/PluginParamColours.h"
#include "qel_common/params/PluginParams.h"
#include "support/StubProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace kittest
{
// Writes the four theme colours into floats 50..61 (R, G, B per colour key).
inline void setTheme(PluginParams& params, const std::array<juce::Colour, 4>& colours)
{
    params.applyThemeColours(toRgb(colours), true);
}

// Light default-like theme and a dark one.
inline std::array<juce::Colour, 4> lightTheme()
{
    return {juce::Colour(61, 141, 201), juce::Colour(241, 243, 246), juce::Colour(114, 180, 90),
            juce::Colour(74, 78, 86)};
}

inline std::array<juce::Colour, 4> darkTheme()
{
    return {juce::Colour(220, 120, 40), juce::Colour(25, 11, 36), juce::Colour(90, 200, 180),
            juce::Colour(230, 230, 235)};
}

// A manager whose theme comes from a parameter store with the given colours and dark flag.
inline void applyTheme(PluginLookAndFeelManager& manager, PluginParams& params,
                       const std::array<juce::Colour, 4>& colours, bool preferDark)
{
    setTheme(params, colours);
    params.setBool(PluginParamBool::preferDark, preferDark, true);
    manager.updateFromParameters(params);
}

// The least processor that a parameter state can be built on.
using ParameterProcessor = StubProcessor;

inline juce::String describe(juce::Colour c)
{
    return c.toDisplayString(true);
}
} // namespace kittest
