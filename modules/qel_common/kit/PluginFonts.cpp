/*
 * Turns font bytes embedded in the binary into JUCE fonts, measures texts with them and swaps icon
 * tokens for glyph characters. The create functions adjust the nominal height and build a font
 * through one shared helper, while the title font and the two measuring fonts live in
 * function-local statics, made on first use and reused after that. The control measurements choose
 * a text and a measuring font, then round the width up and add their own padding. Icon lookup runs
 * on a hash map filled once from the token table.
 */
#include "qel_common/kit/PluginFonts.h"

#include "qel_common/kit/PluginComponentProperties.h"

#include <BinaryData.h>

#include <cmath>
#include <string>
#include <unordered_map>

namespace
{
juce::Font fontFrom(const char* data, int size, float height)
{
    const auto typeface = juce::Typeface::createSystemTypefaceFor(data, (size_t) size);
    return juce::Font(typeface).withHeight(height);
}

int measuredWidth(const juce::Font& font, const juce::String& text, int padding)
{
    // Rounding up before the padding keeps a fraction of a pixel from being cut off: a text 40.2
    // wide with padding 36 gives 41 + 36 = 77. An empty text gives the padding alone.
    return (int) std::ceil(measureTextWidth(font, text)) + padding;
}

// A nominal height: through the create functions it becomes 11 for text and 15 for symbols.
constexpr float measureSize = 13.0f;
} // namespace

juce::Font createTextFont(float height)
{
    return fontFrom(BinaryData::qelfancy_ttf, BinaryData::qelfancy_ttfSize, height - 2.0f);
}

juce::Font createSecondaryTextFont(float height)
{
    return fontFrom(BinaryData::qel_ttf, BinaryData::qel_ttfSize, height - 2.0f);
}

juce::Font createSymbolFont(float height)
{
    return fontFrom(BinaryData::qelsymbolic_ttf, BinaryData::qelsymbolic_ttfSize, height + 2.0f);
}

juce::Font getTitleFont(float height)
{
    // The height given here doesn't matter to callers, as withHeight below returns a copy at the
    // height they ask for and leaves the shared font as it is.
    static const juce::Font title = fontFrom(BinaryData::AudiowideRegular_ttf, BinaryData::AudiowideRegular_ttfSize,
                                             measureSize);
    return title.withHeight(height);
}

float measureTextWidth(const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    // The count of -1 takes in the glyphs up to the end, and true counts whitespace, so trailing
    // blanks widen the result.
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}

namespace
{
// The measuring fonts, made once: the rows are measured at every layout refresh, and a typeface
// built from the embedded bytes per measurement made each refresh slow. [message thread]
const juce::Font& measuringTextFont()
{
    static const juce::Font font = createTextFont(measureSize);
    return font;
}

const juce::Font& measuringSymbolFont()
{
    static const juce::Font font = createSymbolFont(measureSize);
    return font;
}
} // namespace

int measureButtonTextWidth(const juce::Button& button)
{
    return measuredWidth(measuringTextFont(), button.getButtonText(), 36);
}

int measureLabelTextWidth(const juce::Label& label)
{
    return measuredWidth(measuringTextFont(), label.getText(false), 10);
}

int measureComboTextWidth(const juce::ComboBox& box)
{
    // The index is -1 while no item is selected; the placeholder is what shows then, so its width
    // counts.
    const auto text = box.getSelectedItemIndex() >= 0 ? box.getText() : box.getTextWhenNothingSelected();
    return measuredWidth(measuringTextFont(), text, 30);
}

int measureSymbolicButtonWidth(const juce::Button& button)
{
    const auto& font = PluginProps::get(button, PluginProps::symbolic) ? measuringSymbolFont() : measuringTextFont();
    return measuredWidth(font, button.getButtonText(), 24);
}

const std::vector<PluginIconToken>& pluginIconTokens()
{
    // Two tokens may share a code point, as <reset> and <restart> do, so a glyph can't be mapped
    // back to one token. The tokens themselves must differ, because the lookup map keeps only the
    // first entry of a repeated one.
    static const std::vector<PluginIconToken> tokens{
        {"<edit>", 0xE3C9},
        {"<settings>", 0xE8B8},
        {"<reset>", 0xF053},
        {"<open>", 0xEAF3},
        {"<close>", 0xE5CD},
        {"<play>", 0xE037},
        {"<pause>", 0xE034},
        {"<stop>", 0xE047},
        {"<back>", 0xE5C4},
        {"<next>", 0xE5C8},
        {"<optimize>", 0xE5C8},
        {"<export>", 0xE2C4},
        {"<link>", 0xE157},
        {"<link_off>", 0xE16F},
        {"<sync>", 0xE627},
        {"<sync_disabled>", 0xE628},
        {"<check_box>", 0xE834},
        {"<check_box_outline_blank>", 0xE835},
        {"<timer>", 0xE425},
        {"<last_page>", 0xE5DD},
        {"<restart>", 0xF053},
        {"<flash_on>", 0xE3E7},
        {"<flash_off>", 0xE3E6},
        {"<layers>", 0xE53B},
        {"<layers_clear>", 0xE53C},
        {"<tune>", 0xE429},
        {"<graphic_eq>", 0xE1B8},
        {"<fullscreen>", 0xE5D0},
        {"<fullscreen_exit>", 0xE5D1},
        {"<expand_less>", 0xE5CF},
        {"<expand_more>", 0xE5CE},
        {"<lock>", 0xE897},
        {"<lock_open>", 0xE898},
        {"<visibility>", 0xE8F4},
        {"<search>", 0xE8B6},
    };
    return tokens;
}

juce::String pluginIconCodePoint(const juce::String& text)
{
    static const std::unordered_map<std::string, juce::juce_wchar> table = [] {
        std::unordered_map<std::string, juce::juce_wchar> map;
        for (const auto& entry : pluginIconTokens())
            map.emplace(entry.token, entry.codePoint);
        return map;
    }();
    const auto found = table.find(text.toStdString());
    // Ordinary button text passes through here untouched, so callers needn't test for a token
    // first.
    if (found == table.end())
        return text;
    return juce::String::charToString(found->second);
}
