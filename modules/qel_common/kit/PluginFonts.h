#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The kit's typefaces, embedded in the module so that text looks the same on every machine:
//   "qel-fancy.ttf" / "qel.ttf"   IBM Plex Mono SemiBold (text; the two resources hold the same face)
//   "qel-symbolic.ttf"            Material Icons (icon glyphs, see pluginIconCodePoint)
//   "Audiowide-Regular.ttf"       Audiowide (document-window titles)
//
// Height rules: a text font asked for at nominal size h has glyph height h - 2, an icon font
// h + 2; the nominal size 13 that drawing code asks for gives 11-pixel text and 15-pixel icons.
//
// Every create* call builds a new typeface from the embedded bytes; drawing code takes its fonts
// from the look-and-feel manager's per-height caches instead. [message thread; the factories have
// no shared state, so the render thread may build its own fonts with them]
juce::Font createTextFont(float height);          // "qel-fancy.ttf", height - 2
juce::Font createSecondaryTextFont(float height); // "qel.ttf", height - 2
juce::Font createSymbolFont(float height);        // "qel-symbolic.ttf", height + 2

// The Audiowide face, made once per process (thread-safe), at the given height.
juce::Font getTitleFont(float height);

// Widths for the row layouts of the editor: the text laid out on one line in a fresh font of
// nominal size 13 (bounding box of all glyphs, trailing blanks included), rounded up, plus a
// fixed padding. They share one typeface per font, made on first use. [message thread]
int measureButtonTextWidth(const juce::Button& button);     // text font, + 36
int measureLabelTextWidth(const juce::Label& label);        // the label's text (not an open editor's), + 10
int measureComboTextWidth(const juce::ComboBox& box);       // selected item, else "nothing selected" text, + 30
int measureSymbolicButtonWidth(const juce::Button& button); // icon font when "symbolic", else text font, + 24

// Width of text laid out on one line in font: bounding box of all glyphs, whitespace included.
float measureTextWidth(const juce::Font& font, const juce::String& text);

// Icon tokens: "<close>", "<edit>", ... (35 of them, whole and case-sensitive, brackets
// included). A token becomes the one-character text of its Material Icons code point; any other
// text comes back unchanged. [any thread: the table is built once, then only read]
juce::String pluginIconCodePoint(const juce::String& text);

// The token table in its stated order, for tests and the widget gallery.
struct PluginIconToken
{
    const char* token;
    juce::juce_wchar codePoint;
};
const std::vector<PluginIconToken>& pluginIconTokens();
