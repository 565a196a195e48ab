/*
 * Checks the sizes, positions and some of the painting that the kit's look and feel gives to JUCE
 * components. Much of the geometry sits in static functions that turn numbers into rectangles, so
 * it is tested without a component or a theme. The rest goes through Themed, which applies a dark
 * or light theme to a manager and hands out its look and feel; options for one component travel in
 * its property set. The drawing tests paint into transparent images and compare pixels, either
 * with plain JUCE or with an empty picture.
 */
#include "kit/KitTestSupport.h"

#include "qel_common/kit/PluginComponentProperties.h"

#include <gtest/gtest.h>

namespace
{
using L = PluginLookAndFeel;
using M = PluginLookAndFeelManager;

// Keeps the manager alive for as long as a test uses its look and feel, so it is declared before
// the components that borrow it.
struct Themed
{
    PluginParams params;
    M manager;
    explicit Themed(bool dark)
    {
        kittest::applyTheme(manager, params, dark ? kittest::darkTheme() : kittest::lightTheme(), false);
    }
    PluginLookAndFeel& laf(int key = 1) { return manager.getLookAndFeel(key); }
};

TEST(PluginLookAndFeelGeometry, controlFontsFollowTheirHeight)
{
    Themed t(true);
    struct Case
    {
        int height;
        float size; // nominal: glyph height size - 2 (text) or size + 2 (icons)
    };
    // The nominal size is the height minus 2, held between 3 and 13: 10 gives 8, 4 would give 2
    // and becomes 3, 40 becomes 13. A height of 0 or less does not end at 3 but gives the full 13.
    const Case cases[] = {{-3, 13}, {0, 13}, {1, 3}, {4, 3}, {5, 3}, {6, 4}, {10, 8}, {15, 13}, {16, 13}, {40, 13}};
    juce::TextButton plain, symbolic;
    symbolic.getProperties().set(PluginProps::symbolic, true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.height);
        EXPECT_FLOAT_EQ(t.laf().getTextButtonFont(plain, c.height).getHeight(), c.size - 2.0f);
        EXPECT_FLOAT_EQ(t.laf().getTextButtonFont(symbolic, c.height).getHeight(), c.size + 2.0f);
        EXPECT_EQ(t.laf().getTextButtonFont(symbolic, c.height).getTypefaceName(), "Material Icons");
    }
    const std::pair<int, float> combos[] = {{0, 13}, {10, 8}, {30, 13}, {3, 3}};
    for (const auto& [height, size] : combos)
    {
        juce::ComboBox box;
        box.setSize(100, height);
        EXPECT_FLOAT_EQ(t.laf().getComboBoxFont(box).getHeight(), size - 2.0f) << height;
    }
}

TEST(PluginLookAndFeelGeometry, labelFontsKeepAChosenFaceAndSizeTheDefaultOne)
{
    Themed t(false);
    juce::Label plain;
    plain.setSize(80, 12);
    EXPECT_EQ(t.laf().getLabelFont(plain).getTypefaceName(), "IBM Plex Mono") << "no face chosen: the kit's";
    EXPECT_FLOAT_EQ(t.laf().getLabelFont(plain).getHeight(), 8.0f);

    juce::Label chosen;
    chosen.setFont(t.manager.getSymbolFont(20.0f)); // 22 px
    // One pixel above and below: of 16 px, 14 remain for the text, less than the chosen 22, while
    // 40 px leave 38 and the font keeps its size.
    chosen.setBorderSize({1, 2, 1, 2});
    chosen.setSize(80, 16);
    EXPECT_EQ(t.laf().getLabelFont(chosen).getTypefaceName(), "Material Icons");
    EXPECT_FLOAT_EQ(t.laf().getLabelFont(chosen).getHeight(), 14.0f) << "shrunk to the inner height";
    chosen.setSize(80, 40);
    EXPECT_FLOAT_EQ(t.laf().getLabelFont(chosen).getHeight(), 22.0f) << "never enlarged";
}

TEST(PluginLookAndFeelGeometry, sliderLayouts)
{
    Themed t(true);
    struct Case
    {
        const char* name;
        juce::Slider::SliderStyle style;
        juce::Slider::TextEntryBoxPosition box;
        int width, height;
        const juce::Identifier* property;
        bool emptySlider;
        int textWidth; // 0: no check
    };
    // The slider part vanishes at 80 px wide or 24 px high and is there one pixel above that. The
    // text box bounds are worked out even with NoTextBox: 90 px wide, or 40 when condensed, and 22
    // px high.
    const Case cases[] = {
        {"horizontal 80 px", juce::Slider::LinearHorizontal, juce::Slider::NoTextBox, 80, 30, nullptr, true, 90},
        {"horizontal 81 px", juce::Slider::LinearHorizontal, juce::Slider::NoTextBox, 81, 30, nullptr, false, 90},
        {"condensed", juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight, 300, 30, &PluginProps::condensed,
         false, 40},
        {"vertical 24 px high", juce::Slider::LinearVertical, juce::Slider::NoTextBox, 40, 24, nullptr, true, 90},
        {"vertical 25 px high", juce::Slider::LinearVertical, juce::Slider::NoTextBox, 40, 25, nullptr, false, 90},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::Slider slider(c.style, c.box);
        slider.setLookAndFeel(&t.laf());
        if (c.property != nullptr)
            slider.getProperties().set(*c.property, true);
        slider.setSize(c.width, c.height);
        const auto layout = t.laf().getSliderLayout(slider);
        EXPECT_EQ(layout.sliderBounds.isEmpty(), c.emptySlider) << layout.sliderBounds.toString();
        EXPECT_EQ(layout.textBoxBounds.getWidth(), c.textWidth);
        EXPECT_EQ(layout.textBoxBounds.getHeight(), 22);
        slider.setLookAndFeel(nullptr);
    }

    // Offsets against JUCE's own layout: +8 / -16 for single values, 4 px left for two values,
    // 50 px more to the left with "condensed".
    // JUCE's own layout with the same thumb radius (LookAndFeel_V4's).
    const auto base = [](juce::Slider& s) { return juce::LookAndFeel_V4().getSliderLayout(s).sliderBounds; };
    juce::Slider single(juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    single.setSize(300, 30);
    const auto b1 = base(single);
    EXPECT_EQ(t.laf().getSliderLayout(single).sliderBounds, b1.withX(b1.getX() + 8).withWidth(b1.getWidth() - 16));
    single.getProperties().set(PluginProps::condensed, true);
    // The 50 extra pixels go to the left only: x moves from +8 to -42 and the width from -16 to
    // +34, so the right edge stays 8 px inside that of b1.
    EXPECT_EQ(t.laf().getSliderLayout(single).sliderBounds, b1.withX(b1.getX() - 42).withWidth(b1.getWidth() + 34));
    juce::Slider two(juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
    two.setSize(300, 30);
    EXPECT_EQ(t.laf().getSliderLayout(two).sliderBounds, base(two).translated(-4, 0));
    juce::Slider vertical(juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    vertical.setSize(30, 200);
    EXPECT_EQ(t.laf().getSliderLayout(vertical).sliderBounds, base(vertical).translated(0, -2));

    // Only the text box, rotary or not.
    juce::Slider knob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setSize(70, 90);
    knob.getProperties().set(PluginProps::textboxOnly, true);
    const auto only = t.laf().getSliderLayout(knob);
    EXPECT_TRUE(only.sliderBounds.isEmpty());
    EXPECT_EQ(only.textBoxBounds, knob.getLocalBounds());
    knob.getProperties().remove(PluginProps::textboxOnly);
    EXPECT_EQ(t.laf().getSliderLayout(knob).sliderBounds, base(knob)) << "rotary layouts stay as they are";
}

TEST(PluginLookAndFeelGeometry, linearSliderBandsTracksAndThumbs)
{
    const auto narrow = L::linearSliderGeometry(0, 0, 20, 30, true);
    EXPECT_FALSE(narrow.drawn) << "horizontal sliders narrower than 21 px draw nothing";
    EXPECT_TRUE(L::linearSliderGeometry(0, 0, 21, 30, true).drawn);
    EXPECT_TRUE(L::linearSliderGeometry(0, 0, 10, 100, false).drawn) << "no minimum width for vertical ones";
    EXPECT_FALSE(L::linearSliderGeometry(0, 0, 0, 100, false).drawn);

    const auto tall = L::linearSliderGeometry(10, 20, 200, 50, true); // band 28 centred: top = 20 - 2 + 11
    // The track reaches 8 px past both ends (10 - 8 = 2, 200 + 16 = 216). The channel is the track
    // reduced by 2.5 px on every side: 2 + 2.5 = 4.5 and 16 - 5 = 11.
    EXPECT_EQ(tall.track, juce::Rectangle<float>(2.0f, 36.0f, 216.0f, 16.0f));
    EXPECT_EQ(tall.channel, juce::Rectangle<float>(4.5f, 38.5f, 211.0f, 11.0f));
    // The position is the middle of the thumb along the slider: 50 - 12 / 2 = 44. Across, it
    // shares the track's middle at y = 44.
    EXPECT_EQ(tall.thumbAt(50.0f), juce::Rectangle<float>(44.0f, 32.0f, 12.0f, 24.0f));
    EXPECT_FLOAT_EQ(tall.channelCorner, 0.28f * 11.0f);

    const auto small = L::linearSliderGeometry(0, 0, 100, 8, true); // band 8: track height max(-2, 0) - 2
    EXPECT_FLOAT_EQ(small.track.getHeight(), 0.0f);
    EXPECT_FLOAT_EQ(small.channelCorner, 1.0f);

    const auto vertical = L::linearSliderGeometry(0, 0, 60, 100, false); // band 28, left = -1 + 16
    // Same rule with the axes swapped: the track reaches 8 px past top and bottom, and the thumb
    // is 24 px across and 12 px along, centred on x = 30 like the track.
    EXPECT_EQ(vertical.track, juce::Rectangle<float>(23.0f, -8.0f, 14.0f, 116.0f));
    EXPECT_EQ(vertical.thumbAt(40.0f), juce::Rectangle<float>(18.0f, 34.0f, 24.0f, 12.0f));

    // These values fit 3 + 0.06 * size with a floor of 4: 25 gives 4.5 and 50 gives 6, but 10
    // would give 3.6.
    const std::pair<float, float> thickness[] = {{10, 4}, {25, 4.5f}, {50, 6}, {0, 4}};
    for (const auto& [size, expected] : thickness)
        EXPECT_FLOAT_EQ(L::lightTrackThickness(size), expected) << size;
}

TEST(PluginLookAndFeelGeometry, subpageButtonsReserveRoomForTheirChevron)
{
    // Half the button height in whole pixels, held between 13 and 18: 30 gives 15, 20 would give
    // 10 and 60 would give 30.
    const std::pair<int, int> cases[] = {{20, 13}, {25, 13}, {26, 13}, {30, 15}, {37, 18}, {38, 18}, {60, 18}};
    for (const auto& [height, space] : cases)
        EXPECT_EQ(L::subpageArrowSpace(height), space) << height;
}

TEST(PluginLookAndFeelGeometry, tooltipsWrapAndAvoidThePointer)
{
    // The wrap width is the area's width minus 12, held between 120 and 420: 300 gives 288 and 100
    // would give 88. An empty area counts as one 400 px wide, hence 388.
    const std::pair<juce::Rectangle<int>, int> wraps[] = {{{}, 388},
                                                          {{0, 0, 100, 100}, 120},
                                                          {{0, 0, 300, 100}, 288},
                                                          {{0, 0, 1000, 100}, 420}};
    for (const auto& [area, wrap] : wraps)
        EXPECT_EQ(L::tooltipWrapWidth(area), wrap) << area.toString();

    const juce::Rectangle<int> area(0, 0, 800, 600);
    // To the left the gap is 12 px and above it is 6: 600 - 12 - 100 = 488 and 500 - 6 - 30 = 464.
    EXPECT_EQ(L::placeTooltip({600, 500}, area, 100, 30), juce::Rectangle<int>(488, 464, 100, 30))
        << "lower right: above and to the left";
    EXPECT_EQ(L::placeTooltip({100, 100}, area, 100, 30), juce::Rectangle<int>(124, 106, 100, 30))
        << "upper left: below and to the right";
    // Each axis is decided by itself: this tip goes left (790 - 12 - 100 = 678) but below (10 + 6
    // = 16).
    EXPECT_EQ(L::placeTooltip({790, 10}, area, 100, 30), juce::Rectangle<int>(678, 16, 100, 30));
    EXPECT_EQ(L::placeTooltip({5, 590}, {0, 0, 50, 600}, 100, 30), juce::Rectangle<int>(29, 554, 50, 30))
        << "wider than the area: cut to its width, never moved left of the pointer's side";

    Themed t(false);
    const auto bounds = t.laf().getTooltipBounds("Short tip", {1000, 1000}, {});
    EXPECT_TRUE(juce::Rectangle<int>(400, 400).withCentre({1000, 1000}).contains(bounds))
        << "without an area: a 400 x 400 square around the pointer";
    const auto longTip = t.laf().getTooltipBounds(juce::String::repeatedString("word ", 200), {0, 0}, {});
    EXPECT_LE(longTip.getWidth(), 388 + 14);
    EXPECT_GT(longTip.getHeight(), 30) << "wrapped onto several lines";
}

TEST(PluginLookAndFeelGeometry, tabsAndGroupLines)
{
    using O = juce::TabbedButtonBar::Orientation;
    // The line is one pixel thick and lies inside the bar, on the edge that faces the page: tabs
    // at the top get it at the bottom, 7 + 30 - 1 = 36.
    const juce::Rectangle<int> bar(5, 7, 100, 30);
    EXPECT_EQ(L::tabBarLine(O::TabsAtTop, bar), juce::Rectangle<int>(5, 36, 100, 1));
    EXPECT_EQ(L::tabBarLine(O::TabsAtBottom, bar), juce::Rectangle<int>(5, 7, 100, 1));
    EXPECT_EQ(L::tabBarLine(O::TabsAtLeft, bar), juce::Rectangle<int>(104, 7, 1, 30)) << "at x + w - 1";
    EXPECT_EQ(L::tabBarLine(O::TabsAtRight, bar), juce::Rectangle<int>(5, 7, 1, 30));

    // Only a group with a side below 40 px becomes a line. It runs through the middle of the short
    // side (39 / 2 = 19) and stops 2 px before both ends (100 - 4 = 96).
    EXPECT_EQ(L::untitledGroupLine(100, 39), juce::Rectangle<int>(2, 19, 96, 1));
    EXPECT_EQ(L::untitledGroupLine(39, 100), juce::Rectangle<int>(19, 2, 1, 96));
    EXPECT_TRUE(L::untitledGroupLine(40, 40).isEmpty()) << "a large untitled group draws nothing";

    Themed t(true);
    juce::TabbedButtonBar tabs(O::TabsAtTop);
    tabs.setLookAndFeel(&t.laf());
    tabs.addTab("  Loudness  ", juce::Colours::transparentBlack, -1);
    auto* button = tabs.getTabButton(0);
    const auto font = t.manager.getFont(13.0f);
    const int expected = (int) std::ceil(font.getStringWidthFloat("Loudness")) + 2 * t.laf().getTabButtonOverlap(30)
                         + 20;
    EXPECT_EQ(t.laf().getTabButtonBestWidth(*button, 30), expected) << "trimmed name, overlap and 20";
    auto* extra = new juce::Component(); // the button owns it
    extra->setSize(17, 9);
    button->setExtraComponent(extra, juce::TabBarButton::beforeText);
    EXPECT_EQ(t.laf().getTabButtonBestWidth(*button, 30), expected + 17);
    juce::Rectangle<int> textArea(0, 0, 100, 20);
    // Also changes textArea: the component takes 24 px, its own 17 plus 7, from the left, and the
    // text keeps the remaining 76.
    EXPECT_EQ(t.laf().getTabButtonExtraComponentBounds(*button, textArea, *extra), juce::Rectangle<int>(0, 2, 24, 20));
    EXPECT_EQ(textArea, juce::Rectangle<int>(24, 0, 76, 20));
    // Passing null deletes the component, so extra must not be used after this.
    button->setExtraComponent(nullptr, juce::TabBarButton::beforeText);
    tabs.setLookAndFeel(nullptr);
}

TEST(PluginLookAndFeelGeometry, menuItemColumns)
{
    Themed t(false);
    const auto font = t.laf().getPopupMenuFont();
    EXPECT_FLOAT_EQ(font.getHeight(), 12.0f) << "14-px menu font";

    const auto row14 = L::layoutMenuItem({0, 0, 200, 14}, font, false, {});
    // A row 14 px high leaves 12 px inside, and dividing by 1.3 holds the font to at most 9.23.
    EXPECT_LE(row14.font.getHeight(), 12.0f / 1.3f + 1e-4f);

    const auto narrow = L::layoutMenuItem({10, 0, 19, 26}, font, false, {});
    // The cell starts 1 px inside the row plus a side inset of width / 20 in whole pixels, at most
    // 5: 19 gives 0, 60 gives 3, and 300 would give 15.
    EXPECT_EQ(narrow.iconCell.getX(), 11) << "below 20 px: no side inset";
    const auto medium = L::layoutMenuItem({10, 0, 60, 26}, font, false, {});
    EXPECT_EQ(medium.iconCell.getX(), 14) << "60 / 20 = 3";
    const auto wide = L::layoutMenuItem({10, 0, 300, 26}, font, false, {});
    EXPECT_EQ(wide.iconCell.getX(), 16);
    // The icon cell is as wide as the font height that fits the row: (26 - 2) / 1.3 rounds to 18,
    // so the text starts at 34.
    const int fh = juce::roundToInt(24.0f / 1.3f);
    EXPECT_EQ(wide.iconCell.getWidth(), fh);
    EXPECT_EQ(wide.text.getX(), 16 + fh);
    EXPECT_EQ(wide.text.getRight(), 10 + 300 - 1 - 5);
    EXPECT_TRUE(wide.arrow.isEmpty());
    EXPECT_TRUE(wide.shortcut.isEmpty());

    const auto sub = L::layoutMenuItem({10, 0, 300, 26}, font, true, {});
    const int arrow = juce::jmax((int) (0.6f * font.getAscent()), 1);
    EXPECT_EQ(sub.arrow.getWidth(), arrow);
    EXPECT_EQ(sub.arrow.getRight(), wide.text.getRight());
    EXPECT_EQ(sub.text.getWidth(), wide.text.getWidth() - arrow - 3);

    const auto shortcut = L::layoutMenuItem({10, 0, 300, 26}, font, false, "Ctrl+C");
    EXPECT_EQ(shortcut.shortcut.getRight(), wide.text.getRight());
    EXPECT_EQ(shortcut.shortcut.getWidth(), juce::roundToInt(font.getStringWidthFloat("Ctrl+C")));
    EXPECT_LT(shortcut.text.getRight(), shortcut.shortcut.getX()) << "a gap of three blanks before the shortcut";
}

TEST(PluginLookAndFeelGeometry, comboBoxTextAndPopupPlacement)
{
    Themed t(true);
    auto& laf = t.laf(2);
    juce::ComboBox box;
    box.setLookAndFeel(&laf);
    box.getProperties().set(PluginProps::highlight, true);
    box.setSize(150, 26);
    box.setJustificationType(juce::Justification::centred);
    std::unique_ptr<juce::Label> label(laf.createComboBoxTextBox(box));
    EXPECT_TRUE(PluginProps::get(*label, PluginProps::themed));
    EXPECT_TRUE(PluginProps::get(*label, PluginProps::noshadow));
    EXPECT_TRUE(PluginProps::get(*label, PluginProps::highlight)) << "copied from the box";
    EXPECT_EQ(&label->getLookAndFeel(), &laf);
    laf.positionComboBoxText(box, *label);
    // The label leaves 18 px free at the right (2 + 130 = 132 of 150) and 1 px above and below.
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(2, 1, 130, 24));
    EXPECT_EQ(label->getJustificationType(), juce::Justification::centred);

    // Where the list opens, and that it shows there, is checked on the X screen (tests/journeys/screen).
    const auto options = laf.getOptionsForComboBoxPopupMenu(box, *label);
    EXPECT_EQ(options.getStandardItemHeight(), 26);
    EXPECT_EQ(options.getItemThatMustBeVisible(), 0);
    label->setLookAndFeel(nullptr);
    box.setLookAndFeel(nullptr);
}

// An image of a component painted by a look and feel, on transparent black.
juce::Image render(juce::Component& c, juce::LookAndFeel& laf)
{
    c.setLookAndFeel(&laf);
    auto image = c.createComponentSnapshot(c.getLocalBounds(), false, 1.0f);
    // The component lets go of the look and feel after painting, so it may outlive it.
    c.setLookAndFeel(nullptr);
    return image;
}

bool sameImage(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// Only alpha counts, and an image without pixels is blank too.
bool blank(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return false;
    return true;
}

TEST(PluginLookAndFeelDrawing, unthemedDarkButtonsAreJucesOwn)
{
    Themed t(true);
    juce::TextButton button("Open");
    button.setSize(90, 26);
    // The reference gets the kit's colour scheme and button colours, so a difference in the pixels
    // points to the way of drawing, not to the colours.
    juce::LookAndFeel_V4 reference(t.laf().getCurrentColourScheme());
    for (int id : {juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId,
                   juce::TextButton::textColourOffId, juce::TextButton::textColourOnId})
        reference.setColour(id, t.laf().findColour(id));
    // The text differs (the kit's own font and one line); the background must not.
    juce::Image ours(juce::Image::ARGB, 90, 26, true), theirs(juce::Image::ARGB, 90, 26, true);
    {
        juce::Graphics g(ours);
        t.laf().drawButtonBackground(g, button, juce::Colours::red, false, false);
    }
    {
        juce::Graphics g(theirs);
        reference.drawButtonBackground(g, button, juce::Colours::red, false, false);
    }
    EXPECT_TRUE(sameImage(ours, theirs));

    button.getProperties().set(PluginProps::themed, true);
    juce::Image themed(juce::Image::ARGB, 90, 26, true);
    {
        juce::Graphics g(themed);
        t.laf().drawButtonBackground(g, button, juce::Colours::red, false, false);
    }
    EXPECT_FALSE(sameImage(themed, theirs)) << "a themed button is drawn in the kit's style";
}

TEST(PluginLookAndFeelDrawing, degenerateSizesDrawNothingAndDoNotFail)
{
    for (bool dark : {false, true})
    {
        SCOPED_TRACE(dark ? "dark" : "light");
        Themed t(dark);
        juce::Slider narrow(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        narrow.setSize(20, 30);
        if (dark)
        {
            EXPECT_TRUE(blank(render(narrow, t.laf()))) << "too narrow to draw";
        }
        // Zero and one-pixel components of every kind paint without failing.
        for (const auto& size : {juce::Point<int>(1, 1), juce::Point<int>(2, 1), juce::Point<int>(1, 30)})
        {
            juce::TextButton b("x");
            b.getProperties().set(PluginProps::themed, true);
            b.setSize(size.x, size.y);
            render(b, t.laf());
            juce::ComboBox c;
            c.setSize(size.x, size.y);
            render(c, t.laf());
            juce::ToggleButton toggle("t");
            toggle.setSize(size.x, size.y);
            render(toggle, t.laf());
            juce::Slider rotary(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
            rotary.setSize(size.x, size.y);
            // Rotary sliders are held to more than painting without failure: at these sizes they
            // leave the picture empty in both themes.
            EXPECT_TRUE(blank(render(rotary, t.laf())));
        }
    }
}

TEST(PluginLookAndFeelDrawing, softShadowsNeedARadius)
{
    juce::Image image(juce::Image::ARGB, 40, 40, true);
    juce::Graphics g(image);
    drawSoftShadow(g, juce::Colours::black, {10, 10, 20, 20}, {0, 0}, 0.0f);
    // A zero radius above and a zero fourth argument here both leave the image untouched.
    drawSoftShadowSteps(g, juce::Colours::black, {10, 10, 20, 20}, 0, 5.0f, 5.0f, {0, 0});
    EXPECT_TRUE(blank(image));
    drawSoftShadow(g, juce::Colours::black, {10, 10, 20, 20}, {0, 0}, 6.0f);
    EXPECT_GT(image.getPixelAt(20, 20).getAlpha(), 0);
    // The rectangle starts at x = 10, so this pixel is 4 px outside it and within the radius of 6.
    EXPECT_GT(image.getPixelAt(6, 20).getAlpha(), 0) << "grown beyond the rectangle";
    // Position and size are rounded separately: the right edge at 0.5 + 2.5 = 3 ends up at 0 + 2 =
    // 2.
    EXPECT_EQ(snapRectangle({0.5f, 1.5f, 2.5f, 3.4f}), juce::Rectangle<float>(0.0f, 2.0f, 2.0f, 3.0f))
        << "halves to even";
}
} // namespace
