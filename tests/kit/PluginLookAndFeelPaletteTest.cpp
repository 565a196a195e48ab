/*
 * Checks the palette a PluginLookAndFeel derives from its manager's theme, and how that palette
 * reaches JUCE's colour ids and colour scheme. The tests set a light or dark theme on a manager,
 * fetch the instance for a key and compare its palette with the theme, or its JUCE colours with
 * the palette. A dark theme's colours are used largely as given, while a light one's are
 * brightened, darkened or blended, so several tests run once for each.
 */
#include "kit/KitTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using M = PluginLookAndFeelManager;
using P = PluginLookAndFeel::Palette;

// The normal colour's brightness is 36/255, about 0.14, so the theme counts as dark without dark
// mode being preferred, and the background is not brightened. Fields and tracks then share the
// background colour, and a button that is on takes the text colour.
TEST(PluginLookAndFeelPalette, darkPaletteTakesTheDisplayColoursAsTheyAre)
{
    PluginParams params;
    M manager;
    const auto theme = kittest::darkTheme(); // normal (25, 11, 36)
    kittest::applyTheme(manager, params, theme, false);
    for (int key = 0; key < 4; ++key)
    {
        SCOPED_TRACE(key);
        const auto& p = manager.getLookAndFeel(key).getPalette();
        EXPECT_FALSE(p.isLight);
        EXPECT_EQ(p.backgroundColour, theme[1]);
        EXPECT_EQ(p.textColour, theme[3]);
        EXPECT_EQ(p.fieldColour, p.backgroundColour);
        EXPECT_EQ(p.trackColour, p.backgroundColour);
        // The key is what sets the four instances apart: key 2 gets theme colour 2 as its key
        // colour, and on a dark theme as its accent too.
        EXPECT_EQ(p.keyColour, theme[(size_t) key]);
        EXPECT_EQ(p.accentColour, p.keyColour);
        EXPECT_EQ(p.buttonOnColour, p.textColour);
        EXPECT_EQ(manager.getLookAndFeel(key).findColour(juce::Slider::thumbColourId), p.keyColour);
    }
}

// Keys 0 and 3 stand for two widgets side by side under one theme. They must agree on the colours
// of text, fields and outlines, or the same kind of control would look different from one key to
// the other.
TEST(PluginLookAndFeelPalette, keysShareEverythingButTheirKeyColour)
{
    for (bool dark : {false, true})
    {
        SCOPED_TRACE(dark ? "dark" : "light");
        PluginParams params;
        M manager;
        kittest::applyTheme(manager, params, dark ? kittest::darkTheme() : kittest::lightTheme(), false);
        const auto& a = manager.getLookAndFeel(0).getPalette();
        const auto& b = manager.getLookAndFeel(3).getPalette();
        EXPECT_NE(a.keyColour, b.keyColour);
        EXPECT_EQ(a.accentColour == b.accentColour, !dark) << "only the dark accent is the key colour";
        // Getters in a table let one loop compare the members, and a failure names the position in
        // it, counted from 0: member 5 is fieldColour. keyColour and accentColour are left out
        // because they can differ between keys.
        const std::function<juce::Colour(const P&)> shared[] = {
            [](const P& p) { return p.sourceColour; },
            [](const P& p) { return p.backgroundColour; },
            [](const P& p) { return p.textColour; },
            [](const P& p) { return p.surfaceColour; },
            [](const P& p) { return p.raisedColour; },
            [](const P& p) { return p.fieldColour; },
            [](const P& p) { return p.trackColour; },
            [](const P& p) { return p.buttonOnColour; },
            [](const P& p) { return p.outlineColour; },
            [](const P& p) { return p.listOutlineColour; },
            [](const P& p) { return p.headerHighlightColour; },
            [](const P& p) { return p.windowOutlineColour; },
            [](const P& p) { return p.headerTextColour; },
        };
        for (std::size_t i = 0; i < std::size(shared); ++i)
            EXPECT_EQ(shared[i](a), shared[i](b)) << "member " << i;
    }
}

// The light accent comes from the source colour, theme[0], and not from the key colour, which is
// why it is the same for each key. Raised areas are the surface blended 42 % towards white, and a
// button that is on is the field blended 16 % towards the accent.
TEST(PluginLookAndFeelPalette, lightPaletteDerivesFromTheBrightenedBackground)
{
    PluginParams params;
    M manager;
    const auto theme = kittest::lightTheme();
    kittest::applyTheme(manager, params, theme, false);
    const auto& p = manager.getLookAndFeel(1).getPalette();
    ASSERT_TRUE(p.isLight);
    EXPECT_EQ(p.backgroundColour, theme[1].brighter(1.0f));
    // Alpha is kept in 8 bits, so 0.98 becomes 249/255 or 250/255, about 0.976 or 0.980, and both
    // are within the tolerance.
    EXPECT_NEAR(p.textColour.getFloatAlpha(), 0.98f, 0.005f);
    EXPECT_LT(M::brightnessOf(p.textColour), M::brightnessOf(theme[3])) << "text darkened towards black";
    EXPECT_EQ(p.accentColour, theme[0].darker(0.08f));
    EXPECT_EQ(p.raisedColour, p.surfaceColour.interpolatedWith(juce::Colours::white, 0.42f));
    EXPECT_EQ(p.buttonOnColour, p.fieldColour.interpolatedWith(p.accentColour, 0.16f));
    EXPECT_GT(M::brightnessOf(p.fieldColour), M::brightnessOf(p.trackColour)) << "fields brighter than tracks";
}

// The counter counts updates, not differences, so components holding an older counter are treated
// as stale even if the colours came out the same. The field colour must not drift either: each
// update has to start from the theme again and not from the previous palette.
TEST(PluginLookAndFeelPalette, everyUpdateCountsOnceEvenWithoutAChange)
{
    PluginParams params;
    M manager;
    kittest::applyTheme(manager, params, kittest::lightTheme(), false);
    auto& laf = manager.getLookAndFeel(1);
    const auto before = laf.getPalette().fieldColour;
    // Starts at 2 because making the instance has already counted as update 1.
    for (int i = 2; i <= 5; ++i)
    {
        laf.updateColours();
        EXPECT_EQ(laf.getChangeCounter(), i);
    }
    EXPECT_EQ(laf.getPalette().fieldColour, before);
}

// Each JUCE colour id and the palette member it must carry, light / dark.
struct IdCase
{
    const char* name;
    int id;
    // Functions instead of colours, because the table is built before the managers exist. They are
    // called later with the instance under test, so the expected value comes from its current
    // palette.
    std::function<juce::Colour(const PluginLookAndFeel&)> light, dark;
};

// Builds a getter for one palette member. A negative alpha means that the member's own alpha is
// kept; otherwise withAlpha replaces it and does not multiply. Light text has alpha 0.98, so
// member(&P::textColour, 0.6f) gives 0.6 and not 0.588.
std::function<juce::Colour(const PluginLookAndFeel&)> member(juce::Colour P::*field, float alpha = -1.0f)
{
    return [field, alpha](const PluginLookAndFeel& laf) {
        const auto c = laf.getPalette().*field;
        return alpha < 0.0f ? c : c.withAlpha(alpha);
    };
}

TEST(PluginLookAndFeelPalette, colourIdsCarryThePalette)
{
    const auto H = [](const PluginLookAndFeel& l) { return l.getHighlightedTextColour(); };
    const auto F = [](const PluginLookAndFeel& l) { return l.getHighlightedFillColour(); };
    const auto text = member(&P::textColour);
    const auto bg = member(&P::backgroundColour);
    const auto field = member(&P::fieldColour);
    // Where the last two entries of a row differ, the themes need different colours. A button that
    // is on is filled with the text colour on dark themes, so its label has to switch to the
    // background colour there to stay readable; on light themes the fill is a pale blend and the
    // label keeps the text colour.
    const IdCase cases[] = {
        {"BooleanPropertyComponent background", juce::BooleanPropertyComponent::backgroundColourId, bg, bg},
        {"ResizableWindow background", juce::ResizableWindow::backgroundColourId, bg, bg},
        {"TabbedButtonBar tab outline", juce::TabbedButtonBar::tabOutlineColourId,
         [](const PluginLookAndFeel& l) {
             return l.getPalette().backgroundColour.interpolatedWith(l.getPalette().textColour, 0.14f);
         },
         [](const PluginLookAndFeel& l) {
             return l.getPalette().backgroundColour.interpolatedWith(l.getPalette().textColour, 0.2f);
         }},
        {"Tooltip background", juce::TooltipWindow::backgroundColourId, field, field},
        {"ProgressBar background", juce::ProgressBar::backgroundColourId, member(&P::trackColour),
         member(&P::trackColour)},
        {"AlertWindow background", juce::AlertWindow::backgroundColourId, bg, bg},
        {"TextEditor background", juce::TextEditor::backgroundColourId, field, field},
        {"ComboBox background", juce::ComboBox::backgroundColourId, field, field},
        {"ComboBox outline", juce::ComboBox::outlineColourId, member(&P::outlineColour), member(&P::outlineColour)},
        {"ListBox background", juce::ListBox::backgroundColourId, field, field},
        {"ListBox outline", juce::ListBox::outlineColourId, member(&P::listOutlineColour),
         member(&P::listOutlineColour)},
        {"TableHeader background", juce::TableHeaderComponent::backgroundColourId, member(&P::raisedColour),
         member(&P::raisedColour)},
        {"TableHeader outline", juce::TableHeaderComponent::outlineColourId, member(&P::listOutlineColour),
         member(&P::listOutlineColour)},
        {"TableHeader highlight", juce::TableHeaderComponent::highlightColourId, member(&P::headerHighlightColour),
         member(&P::headerHighlightColour)},
        {"Slider background", juce::Slider::backgroundColourId, field, field},
        {"Slider text box background", juce::Slider::textBoxBackgroundColourId, field, field},
        {"Slider text box outline", juce::Slider::textBoxOutlineColourId, member(&P::outlineColour),
         member(&P::outlineColour)},
        {"Slider text box highlight", juce::Slider::textBoxHighlightColourId, F, F},
        {"TextButton", juce::TextButton::buttonColourId, field, field},
        {"TextButton on", juce::TextButton::buttonOnColourId, member(&P::buttonOnColour), member(&P::buttonOnColour)},
        {"Tab text", juce::TabbedButtonBar::tabTextColourId, text, text},
        {"Tab front outline", juce::TabbedButtonBar::frontOutlineColourId, member(&P::textColour, 0.6f),
         member(&P::textColour, 0.6f)},
        {"Tab front text", juce::TabbedButtonBar::frontTextColourId, text, text},
        {"ScrollBar thumb", juce::ScrollBar::thumbColourId, member(&P::textColour, 0.46f), text},
        {"Tooltip text", juce::TooltipWindow::textColourId, text, text},
        {"Tooltip outline", juce::TooltipWindow::outlineColourId, member(&P::windowOutlineColour),
         member(&P::windowOutlineColour)},
        {"ToggleButton text", juce::ToggleButton::textColourId, text, text},
        {"ProgressBar foreground", juce::ProgressBar::foregroundColourId,
         [](const PluginLookAndFeel& l) { return l.getPalette().sourceColour.darker(0.08f); }, text},
        {"AlertWindow text", juce::AlertWindow::textColourId, text, text},
        {"AlertWindow outline", juce::AlertWindow::outlineColourId, member(&P::windowOutlineColour),
         member(&P::windowOutlineColour)},
        {"Caret", juce::CaretComponent::caretColourId, text, text},
        {"TextEditor outline", juce::TextEditor::outlineColourId, member(&P::textColour, 0.22f),
         member(&P::textColour, 0.6f)},
        {"TextEditor focused outline", juce::TextEditor::focusedOutlineColourId,
         [](const PluginLookAndFeel& l) { return l.getPalette().sourceColour.darker(0.08f).withAlpha(0.55f); },
         member(&P::textColour, 0.6f)},
        {"TextEditor highlight", juce::TextEditor::highlightColourId, F, F},
        {"TextEditor highlighted text", juce::TextEditor::highlightedTextColourId, H, H},
        {"ComboBox arrow", juce::ComboBox::arrowColourId, text, text},
        {"ComboBox text", juce::ComboBox::textColourId, text, text},
        {"Label text", juce::Label::textColourId, text, text},
        {"ListBox text", juce::ListBox::textColourId, text, text},
        {"TableHeader text", juce::TableHeaderComponent::textColourId, member(&P::headerTextColour),
         member(&P::headerTextColour)},
        {"TextEditor text", juce::TextEditor::textColourId, text, text},
        {"TextButton text off", juce::TextButton::textColourOffId, text, text},
        {"TextButton text on", juce::TextButton::textColourOnId, text, bg},
        {"Hyperlink text", juce::HyperlinkButton::textColourId, text, text},
        {"Slider thumb", juce::Slider::thumbColourId, member(&P::keyColour), member(&P::keyColour)},
    };
    // Makes adding or dropping a row a deliberate step, since the number has to be changed with
    // it.
    EXPECT_EQ(std::size(cases), 45u);

    for (bool dark : {false, true})
    {
        PluginParams params;
        M manager;
        kittest::applyTheme(manager, params, dark ? kittest::darkTheme() : kittest::lightTheme(), false);
        // The instance for key 2 ties the slider thumb row to the third theme colour; the other
        // rows do not use keyColour directly.
        const auto& laf = manager.getLookAndFeel(2);
        // Stops here if the theme landed on the wrong side, because the loop would then compare
        // with the wrong one of the two expected colours.
        ASSERT_EQ(laf.isLight(), !dark);
        for (const auto& c : cases)
        {
            const auto expected = dark ? c.dark(laf) : c.light(laf);
            EXPECT_EQ(laf.findColour(c.id), expected)
                << c.name << (dark ? " (dark)" : " (light)") << ": " << laf.findColour(c.id).toDisplayString(true)
                << " vs " << expected.toDisplayString(true);
        }
    }
}

TEST(PluginLookAndFeelPalette, highlightColoursAndSchemeFollowThePalette)
{
    for (bool dark : {false, true})
    {
        SCOPED_TRACE(dark ? "dark" : "light");
        PluginParams params;
        M manager;
        kittest::applyTheme(manager, params, dark ? kittest::darkTheme() : kittest::lightTheme(), false);
        auto& laf = manager.getLookAndFeel(1);
        const auto& p = laf.getPalette();
        // On dark themes a selection swaps the colours: background-coloured text on a fill equal
        // to the text colour. On light themes it is white on the accent, which is the source
        // colour darkened by 0.08 and then by another 0.12.
        EXPECT_EQ(laf.getHighlightedTextColour(), dark ? p.backgroundColour : juce::Colours::white);
        EXPECT_EQ(laf.getHighlightedFillColour(), dark ? p.buttonOnColour : p.accentColour.darker(0.12f));
        using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
        auto& scheme = laf.getCurrentColourScheme();
        EXPECT_EQ(scheme.getUIColour(UI::windowBackground), p.backgroundColour);
        // Widgets get the background colour with alpha 0, so the scheme's widget background paints
        // nothing by itself and what lies behind it shows through.
        EXPECT_EQ(scheme.getUIColour(UI::widgetBackground), p.backgroundColour.withAlpha(0.0f));
        EXPECT_EQ(scheme.getUIColour(UI::menuBackground), dark ? p.surfaceColour : p.fieldColour);
        EXPECT_EQ(scheme.getUIColour(UI::defaultFill), dark ? p.textColour : p.fieldColour);
        // The alpha is replaced here as well, so the light outline has 0.22 whatever alpha the
        // text colour carries.
        EXPECT_EQ(scheme.getUIColour(UI::outline), p.textColour.withAlpha(dark ? 0.1f : 0.22f));
    }
}
} // namespace
