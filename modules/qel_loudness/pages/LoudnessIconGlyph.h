#pragma once

#include <juce_core/juce_core.h>

// Button texts such as "<edit>" or "<link_off>" stand for glyphs of the kit's symbol font. A
// known tag (35 of them, matched whole and case-sensitively, brackets included) becomes the
// one-character text of its glyph; any other text comes back unchanged, so a button with an
// unknown tag shows the tag itself. The table is the kit's, shared with its button factories.
// [any thread: the table is built once, then only read]
juce::String getIconGlyph(const juce::String& text);
