/*
 * Looks up a button tag in the kit's table of glyph texts.
 */
#include "qel_loudness/pages/LoudnessIconGlyph.h"

#include "qel_common/kit/PluginFonts.h"

juce::String getIconGlyph(const juce::String& text)
{
    return pluginIconCodePoint(text);
}
