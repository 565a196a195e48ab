/*
 * Checks the kit's font factories, its table of icon tokens and the text widths that controls ask
 * for. Text and symbol fonts are made from a nominal size and come out smaller or larger than it,
 * so the tests read back the real height and typeface. An icon token such as "<close>" becomes a
 * single character of the icon font, which is then measured like ordinary text. The width helpers
 * choose a font, round the measured width up and add a fixed padding for each kind of control.
 */
#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginFonts.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
TEST(PluginFonts, heightsFollowTheNominalSize)
{
    struct Case
    {
        const char* name;
        juce::Font (*make)(float);
        float nominal, expected;
    };
    // Text fonts come out 2 px below the nominal size and symbol fonts 2 px above it, so a nominal
    // 13 gives 11 for text and 15 for icons.
    const Case cases[] = {
        {"text 13", &createTextFont, 13.0f, 11.0f},
        {"text 14", &createTextFont, 14.0f, 12.0f},
        {"secondary 13", &createSecondaryTextFont, 13.0f, 11.0f},
        {"symbol 13", &createSymbolFont, 13.0f, 15.0f},
        {"symbol 9", &createSymbolFont, 9.0f, 11.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.make(c.nominal).getHeight(), c.expected) << c.name;
    EXPECT_FLOAT_EQ(getTitleFont(20.0f).getHeight(), 20.0f);
}

TEST(PluginFonts, facesComeFromTheEmbeddedFiles)
{
    EXPECT_EQ(createTextFont(13.0f).getTypefaceName(), "IBM Plex Mono");
    EXPECT_EQ(createSecondaryTextFont(13.0f).getTypefaceName(), "IBM Plex Mono");
    EXPECT_EQ(createSymbolFont(13.0f).getTypefaceName(), "Material Icons");
    EXPECT_EQ(getTitleFont(13.0f).getTypefaceName(), "Audiowide");
    // The two text resources are the same face.
    ASSERT_EQ(BinaryData::qel_ttfSize, BinaryData::qelfancy_ttfSize);
    // Comparing this many bytes of both arrays relies on the equal sizes asserted just before;
    // otherwise the shorter one would be read past its end.
    EXPECT_EQ(std::memcmp(BinaryData::qel_ttf, BinaryData::qelfancy_ttf, (size_t) BinaryData::qel_ttfSize), 0);
}

TEST(PluginFonts, everyIconTokenMapsToItsGlyph)
{
    const auto& tokens = pluginIconTokens();
    ASSERT_EQ(tokens.size(), 35u);
    const auto symbols = createSymbolFont(13.0f);
    std::set<std::string> names;
    for (const auto& entry : tokens)
    {
        SCOPED_TRACE(entry.token);
        names.insert(entry.token);
        const auto glyph = pluginIconCodePoint(entry.token);
        // Has to stop the test on failure: a token that is not found comes back as its whole text,
        // and the first character read next would then be '<'.
        ASSERT_EQ(glyph.length(), 1);
        EXPECT_EQ(glyph[0], entry.codePoint);
        EXPECT_GE(entry.codePoint, 0xE000) << "Private Use Area";
        // The embedded icon font has the glyph: it is drawn wide, not as an empty box of width 0.
        EXPECT_GT(measureTextWidth(symbols, glyph), 5.0f);
    }
    EXPECT_EQ(names.size(), 35u) << "tokens are unique";
    EXPECT_EQ(pluginIconCodePoint("<close>"), juce::String::charToString(0xE5CD));
    EXPECT_EQ(pluginIconCodePoint("<next>"), pluginIconCodePoint("<optimize>"));
    EXPECT_EQ(pluginIconCodePoint("<reset>"), pluginIconCodePoint("<restart>"));
}

TEST(PluginFonts, textsThatAreNoTokenComeBackUnchanged)
{
    // A token matches only as a whole and with exact case; a missing bracket or a blank outside it
    // is enough to leave the text alone.
    for (const char* text : {"close", "<Close>", "", "<close", "close>", " <close>", "<close> ", "<>", "<unknown>"})
        EXPECT_EQ(pluginIconCodePoint(text), juce::String(text)) << "'" << text << "'";
}

int expectedWidth(const juce::Font& font, const juce::String& text, int padding)
{
    return (int) std::ceil(measureTextWidth(font, text)) + padding;
}

TEST(PluginFonts, measurementsAddTheirPadding)
{
    const auto text = createTextFont(13.0f);
    const auto symbols = createSymbolFont(13.0f);

    juce::TextButton button;
    EXPECT_EQ(measureButtonTextWidth(button), 36) << "empty button";
    button.setButtonText("Load Preset");
    EXPECT_EQ(measureButtonTextWidth(button), expectedWidth(text, "Load Preset", 36));
    EXPECT_GT(measureButtonTextWidth(button), 36 + 11 * 5) << "eleven characters are measured";

    juce::Label label;
    EXPECT_EQ(measureLabelTextWidth(label), 10) << "empty label";
    label.setText("Gain", juce::dontSendNotification);
    EXPECT_EQ(measureLabelTextWidth(label), expectedWidth(text, "Gain", 10));

    juce::ComboBox box;
    box.setTextWhenNothingSelected("default");
    box.addItem("momentary", 1);
    // The text on show is what counts, so the same box changes its width with the selection.
    EXPECT_EQ(measureComboTextWidth(box), expectedWidth(text, "default", 30)) << "nothing selected";
    box.setSelectedId(1, juce::dontSendNotification);
    EXPECT_EQ(measureComboTextWidth(box), expectedWidth(text, "momentary", 30));

    juce::TextButton close;
    close.setButtonText(pluginIconCodePoint("<close>"));
    const int asText = measureSymbolicButtonWidth(close);
    // The property alone switches the font; the text and the padding of 24 stay the same in both
    // measurements.
    close.getProperties().set(PluginProps::symbolic, true);
    const int asIcon = measureSymbolicButtonWidth(close);
    EXPECT_EQ(asText, expectedWidth(text, close.getButtonText(), 24));
    EXPECT_EQ(asIcon, expectedWidth(symbols, close.getButtonText(), 24));
    EXPECT_NE(asIcon, asText) << "a symbolic button is measured in the icon font";
}

TEST(PluginFonts, trailingBlanksCount)
{
    const auto font = createTextFont(13.0f);
    EXPECT_GT(measureTextWidth(font, "ab  "), measureTextWidth(font, "ab") + 1.0f);
    // Monospaced: every character advances the same.
    EXPECT_NEAR(measureTextWidth(font, "iiii"), measureTextWidth(font, "WWWW"), 0.5f);
}
} // namespace
