/*
 * Paints popup menu panels and their rows, sets up the combo box with its text label and list
 * options, and paints labels. Both menu background callbacks end in drawMenuBackground, and each
 * row is cut into cells by layoutMenuItem before drawPopupMenuItem fills them. A combo box gets
 * its field and arrows from drawFieldBackground, while its text is a child label that
 * createComboBoxTextBox marks with component properties. drawLabel reads those properties at paint
 * time, so that label adds text without a second field over the box. Colours come mainly from
 * palette and fonts from manager.
 */
#include "qel_common/kit/PluginLookAndFeel.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginLookAndFeelDrawing.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"

// Popup menus, combo boxes and labels.

using namespace plugin_laf;

// This callback receives no options and so cannot tell whether the menu has a parent. It assumes a
// separate window and keeps the 2 px margin.
void PluginLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    drawMenuBackground(g, width, height, false);
}

// A menu placed inside a parent component uses its whole area, while one without a parent keeps a
// margin around the rounded panel.
void PluginLookAndFeel::drawPopupMenuBackgroundWithOptions(juce::Graphics& g, int width, int height,
                                                           const juce::PopupMenu::Options& options)
{
    drawMenuBackground(g, width, height, options.getParentComponent() != nullptr);
}

// Lightens the background by an amount that depends on the palette, then tints it 2 percent
// towards the key colour. drawMenuBackground derives its three gradient stops from this one
// colour, so a change here shifts the whole panel.
juce::Colour PluginLookAndFeel::getMenuPanelColour() const
{
    return palette.backgroundColour.brighter(palette.isLight ? 0.24f : 0.05f)
        .interpolatedWith(palette.keyColour, 0.02f);
}

// Builds the panel from the bottom up: optional full fill, gradient body, texture, dark outline,
// then a dark and a light inner line. Each layer is drawn over the earlier ones, so the lines have
// to follow the fills.
void PluginLookAndFeel::drawMenuBackground(juce::Graphics& g, int width, int height, bool hasParent) const
{
    const auto& pal = palette;
    const bool light = pal.isLight;
    // A parentless menu of 200 by 100 gets the panel (2, 2, 196, 96), and with a parent the panel
    // is the full 200 by 100. The jmax calls keep a menu under 4 px wide or high from giving a
    // negative size.
    const float m = hasParent ? 0.0f : 2.0f;
    const juce::Rectangle<float> r(m, m, juce::jmax((float) width - 2.0f * m, 0.0f),
                                   juce::jmax((float) height - 2.0f * m, 0.0f));
    // The corner is 18 percent of the panel height, capped at 7: a 20 px panel gets 3.6 and a 96
    // px panel gets 7.
    const float c = r.getHeight() > 0.0f ? juce::jmin(0.18f * r.getHeight(), 7.0f) : 0.0f;
    // Linux cannot show semi-transparent windows: the corners outside the panel are filled.
    if (hasParent || !juce::Desktop::canUseSemiTransparentWindows())
    {
        // When this fill is skipped, the margin and corners stay unpainted, which relies on
        // preparePopupMenuWindow having made the window non-opaque.
        g.setColour(pal.backgroundColour.brighter(light ? 0.2f : 0.04f));
        g.fillAll();
    }
    const auto b = getMenuPanelColour();
    // The final true makes the gradient radial: it is centred near the top left and reaches its
    // end colour at the distance of the bottom right corner.
    juce::ColourGradient fill(b.brighter(light ? 0.03f : 0.055f), r.getX() + 0.2f * r.getWidth(),
                              r.getY() + 0.1f * r.getHeight(), b.darker(light ? 0.14f : 0.245f), r.getRight(),
                              r.getBottom(), true);
    fill.addColour(0.55, b.darker(light ? 0.06f : 0.126f));
    juce::Path panel;
    panel.addRoundedRectangle(r, c);
    g.setGradientFill(fill);
    g.fillPath(panel);
    drawTextureOverlay(g, panel, r, 0, light ? 0.0384f : 0.0576f);
    g.setColour(juce::Colours::black.withAlpha(light ? 0.12f : 0.42f));
    g.drawRoundedRectangle(r, c, 1.0f);
    const auto inner = reducedBy(r, 1.0f);
    g.setColour(juce::Colours::black.withAlpha(light ? 0.1f : 0.28f));
    // The corner is 1 px smaller than the outer one so that both lines run parallel, with a floor
    // of 1 for very low panels.
    g.drawRoundedRectangle(inner, juce::jmax(c - 1.0f, 1.0f), 1.0f);
    g.setColour(juce::Colours::white.withAlpha(light ? 0.12f : 0.06f));
    // Moved down one pixel, the light line lies next to the dark one along the horizontal edges
    // instead of covering it.
    g.drawRoundedRectangle(inner.translated(0.0f, 1.0f), juce::jmax(c - 1.0f, 1.0f), 1.0f);
}

// Cuts a row from the left into side gap, icon cell and text, then takes the arrow and after it
// the shortcut off the right end of the text. In a 200 by 26 row at the origin with a 14 px font,
// the icon cell is (6, 1, 18, 24) and the text starts at x 24 with 170 px. A 6 px arrow then sits
// at x 188 and leaves 161 px for text.
PluginLookAndFeel::MenuItemLayout PluginLookAndFeel::layoutMenuItem(juce::Rectangle<int> area, juce::Font font,
                                                                    bool hasSubMenu, const juce::String& shortcut)
{
    MenuItemLayout layout;
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // The font may use the row height less 2, divided by 1.3. A 26 px row allows about 18.5, so a
    // 14 px font is kept; a 12 px row allows about 7.7 and shrinks it.
    const float maxHeight = juce::jmax((float) (h - 2) / 1.3f, 1.0f);
    if (font.getHeight() > maxHeight)
        font.setHeight(maxHeight);
    layout.font = font;

    // Narrow rows give up their side gap first: none below 20 px, 3 px at a width of 60, and 5 px
    // from 100 on.
    const int side = w < 20 ? 0 : w < 100 ? w / 20 : 5;
    const int textLeft = x + side + 1;
    const int widthLeft = juce::jmax(w - 2 - 2 * side, 0);
    // The cell is reserved whether or not the row has an icon or a tick, so that texts in equally
    // sized rows line up. It is at least 1 px wide even when no width is left.
    const int iconWidth = juce::jmax(1, juce::jmin(juce::roundToInt(maxHeight), widthLeft));
    layout.iconCell = {textLeft, y + 1, iconWidth, h - 2};

    int textX = textLeft + iconWidth;
    int textWidth = juce::jmax(widthLeft - iconWidth, 0);
    if (hasSubMenu)
    {
        const int arrowWidth = juce::jmax((int) (0.6f * font.getAscent()), 1);
        // Without room for the full arrow, the arrow cell takes what is left and the text gets
        // nothing. A shortcut is then zero wide as well, and drawPopupMenuItem skips both.
        if (textWidth < arrowWidth)
        {
            layout.arrow = {textX, y, textWidth, h};
            textWidth = 0;
        }
        else
        {
            layout.arrow = {textX + textWidth - arrowWidth, y, arrowWidth, h};
            textWidth = juce::jmax(textWidth - (arrowWidth + 3), 0);
        }
    }
    if (shortcut.isNotEmpty())
    {
        // The shortcut has priority over the text and is limited to the width that remains. With
        // 161 px left and a 40 px shortcut it starts at x 145, and the text keeps 121 px less a
        // gap of three spaces.
        const int shortcutWidth = juce::jmin(juce::roundToInt(font.getStringWidthFloat(shortcut)), textWidth);
        layout.shortcut = {textX + textWidth - shortcutWidth, y, shortcutWidth, h};
        textWidth -= shortcutWidth;
        textWidth = juce::jmax(textWidth - juce::roundToInt(font.getStringWidthFloat("   ")), 0);
    }
    layout.text = {textX, y, textWidth, h};
    return layout;
}

// Paints the highlight first because it fills almost the whole row and would cover anything drawn
// earlier; icon or tick, text, shortcut and arrow follow. A separator uses nothing but the area
// and the palette, and returns early.
void PluginLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                          bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                          const juce::String& text, const juce::String& shortcutKeyText,
                                          const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    const auto& pal = palette;
    const bool light = pal.isLight;
    const float x = (float) area.getX(), y = (float) area.getY(), w = (float) area.getWidth(),
                h = (float) area.getHeight();
    if (isSeparator)
    {
        const float y0 = y + (float) juce::roundToInt(h) / 2.0f;
        const float x0 = (float) juce::roundToInt(x + 8.0f);
        const float length = juce::jmax(w - 16.0f, 0.0f);
        g.setColour(juce::Colours::black.withAlpha(light ? 0.1f : 0.35f));
        g.fillRect(x0, y0, length, 1.0f);
        if (!light)
        {
            // On a dark palette a faint light line directly under the dark one makes the separator
            // look like a groove.
            g.setColour(juce::Colours::white.withAlpha(0.05f));
            g.fillRect(x0, y0 + 1.0f, length, 1.0f);
        }
        return;
    }

    if (isHighlighted)
    {
        // The highlight keeps 3 px clear at the sides and 1 px above and below. A 26 px row gives
        // a height of 24 and the full corner of 6, while a 10 px row gives 8 and a corner of 3.6.
        const juce::Rectangle<float> r(x + 3.0f, y + 1.0f, juce::jmax(w - 6.0f, 0.0f), juce::jmax(h - 2.0f, 0.0f));
        const float k = juce::jmin(0.45f * r.getHeight(), 6.0f);
        if (!light)
        {
            // An inactive row can be highlighted too. It then gets the same body at 60 percent
            // alpha and no coloured bars.
            auto q = pal.backgroundColour.brighter(0.06f).interpolatedWith(pal.keyColour, 0.1f);
            if (!isActive)
                q = q.withMultipliedAlpha(0.6f);
            juce::ColourGradient fill(q.brighter(0.055f), r.getX() + 0.2f * r.getWidth(),
                                      r.getY() + 0.1f * r.getHeight(), q.darker(0.238f), r.getRight(), r.getBottom(),
                                      true);
            fill.addColour(0.55, q.darker(0.126f));
            juce::Path p;
            p.addRoundedRectangle(r, k);
            g.setGradientFill(fill);
            g.fillPath(p);
            drawTextureOverlay(g, p, r, 0, 0.0528f);
            g.setColour(juce::Colours::black.withAlpha(0.28f));
            g.strokePath(p, juce::PathStrokeType(1.0f));
            if (isActive)
            {
                // Two bars share one centre line: a faint one 5 px wide that starts 1 px outside
                // the highlight, and a stronger 3 px one over it, which reads as a glow. In a 26
                // px row both are 16 px high.
                g.setColour(pal.keyColour.withAlpha(0.35f));
                fillBar(g, {r.getX() - 1.0f, r.getY() + 4.0f, 5.0f, juce::jmax(r.getHeight() - 8.0f, 0.0f)}, 1.0f,
                        true);
                g.setColour(pal.keyColour.withAlpha(0.8f));
                fillBar(g, {r.getX(), r.getY() + 4.0f, 3.0f, juce::jmax(r.getHeight() - 8.0f, 0.0f)}, 1.0f, true);
            }
        }
        else
        {
            const auto accentColour = pal.sourceColour.darker(0.08f);
            const auto f = pal.backgroundColour.interpolatedWith(juce::Colours::white, 0.58f);
            if (isActive)
            {
                g.setColour(f.interpolatedWith(accentColour, 0.13f));
                g.fillRoundedRectangle(r, k);
                g.setColour(accentColour.withAlpha(0.32f));
                g.drawRoundedRectangle(r, k, 1.0f);
                g.setColour(accentColour.withAlpha(0.82f));
                fillBar(g, {r.getX(), r.getY() + 4.0f, 2.0f, juce::jmax(r.getHeight() - 8.0f, 0.0f)}, 1.0f, true);
            }
            else
            {
                // The inactive body is mixed back towards the background and its outline is
                // weaker, so the row shows the pointer position without looking selectable.
                g.setColour(pal.backgroundColour.interpolatedWith(f.interpolatedWith(accentColour, 0.05f), 0.48f));
                g.fillRoundedRectangle(r, k);
                g.setColour(accentColour.withAlpha(0.14f));
                g.drawRoundedRectangle(r, k, 1.0f);
            }
        }
    }

    // The same font request feeds the layout for every row, but the text must be drawn with
    // layout.font, which may have been shrunk to fit.
    const auto layout = layoutMenuItem(area, getPopupMenuFont(), hasSubMenu, shortcutKeyText);
    auto textColour = textColourToUse != nullptr ? *textColourToUse : pal.textColour;
    // For an active row withAlpha replaces the alpha, so a supplied colour does not keep its own.
    // For an inactive row the existing alpha is scaled to 45 percent instead.
    textColour = isActive ? textColour.withAlpha(isHighlighted ? 1.0f : 0.86f) : textColour.withMultipliedAlpha(0.45f);

    const auto& cell = layout.iconCell;
    // Icon and tick share one cell and the icon wins: a ticked row that has an icon shows no tick.
    if (icon != nullptr)
    {
        // The placement keeps the drawing's proportions. With an 18 px cell in a 26 px row, the
        // icon is fitted into 14 by 20.
        icon->drawWithin(g,
                         juce::Rectangle<float>((float) cell.getX() + 2.0f, y + 3.0f,
                                                (float) juce::jmax(cell.getWidth() - 4, 0), juce::jmax(h - 6.0f, 0.0f)),
                         juce::RectanglePlacement::centred, isActive ? 1.0f : 0.45f);
    }
    else if (isTicked)
    {
        const auto c = cell.toFloat();
        // The tick points are fractions of this inset, so the mark scales with the cell. An 18 by
        // 24 cell leaves 11.52 by 12 for it.
        const auto inset = c.reduced(juce::jmax(0.18f * c.getWidth(), 1.0f), juce::jmax(0.25f * c.getHeight(), 1.0f));
        juce::Path tick;
        tick.startNewSubPath(inset.getX() + 0.18f * inset.getWidth(), inset.getY() + 0.5f * inset.getHeight());
        tick.lineTo(inset.getX() + 0.42f * inset.getWidth(), inset.getY() + 0.78f * inset.getHeight());
        tick.lineTo(inset.getX() + 0.86f * inset.getWidth(), inset.getY() + 0.22f * inset.getHeight());
        auto tickColour = pal.textColour.interpolatedWith(pal.keyColour, 0.25f);
        if (!isActive)
            tickColour = tickColour.withMultipliedAlpha(0.45f);
        g.setColour(tickColour.withMultipliedAlpha(0.95f));
        g.strokePath(tick, juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setFont(layout.font);
    g.setColour(textColour);
    if (layout.text.getWidth() > 0)
        g.drawText(text, layout.text, juce::Justification::centredLeft, true);
    // This one test covers both a row without shortcut text and a row with no width left for it.
    if (!layout.shortcut.isEmpty())
    {
        g.setColour(textColour.withAlpha(isActive ? (isHighlighted ? 0.85f : 0.65f) : 0.35f));
        g.drawText(shortcutKeyText, layout.shortcut, juce::Justification::centredRight, true);
    }
    if (hasSubMenu && !layout.arrow.isEmpty())
    {
        // The triangle has a fixed size of 5 by 6 px and points right. The arrow cell sets its
        // centre, not its scale.
        const auto centre = layout.arrow.toFloat().getCentre();
        juce::Path arrow;
        arrow.addTriangle(centre.x - 2.5f, centre.y - 3.0f, centre.x + 2.5f, centre.y, centre.x - 2.5f,
                          centre.y + 3.0f);
        g.setColour(textColour.withAlpha(isActive ? (isHighlighted ? 0.9f : 0.7f) : 0.35f));
        g.fillPath(arrow);
    }
}

// The size is an upper limit in practice, since layoutMenuItem lowers it for rows that are too
// flat.
juce::Font PluginLookAndFeel::getPopupMenuFont()
{
    return manager.getFont(14.0f);
}

// Zero adds no window style flags, so no native drop shadow is requested for the menu window here.
int PluginLookAndFeel::getMenuWindowFlags()
{
    return 0;
}

// The transparency test has to match the one in drawMenuBackground, which leaves margin and
// corners unpainted in this case; an opaque window would promise to paint them. A menu inside a
// parent is not on the desktop and keeps its setting.
void PluginLookAndFeel::preparePopupMenuWindow(juce::Component& newWindow)
{
    if (newWindow.isOnDesktop() && juce::Desktop::canUseSemiTransparentWindows())
        newWindow.setOpaque(false);
}

//==============================================================================
void PluginLookAndFeel::drawComboBox(juce::Graphics& g, int, int, bool isButtonDown, int, int, int, int,
                                     juce::ComboBox& box)
{
    const bool enabled = box.isEnabled();
    // A disabled box stays in its resting look whatever the pointer or focus does.
    const bool active = enabled && (isMouseOverWithin(box) || hasFocusWithin(box) || isButtonDown);
    // The field covers the box's own bounds, so the passed size and button rectangle are not
    // needed. The last argument asks for the arrows.
    drawFieldBackground(g, box.findColour(juce::ComboBox::backgroundColourId), enabled, active, isButtonDown,
                        box.getLocalBounds().toFloat(), PluginProps::get(box, PluginProps::highlight), true);
}

// Leaves 2 px of the height free and keeps the size between 3 and 13: a height of 12 gives 10, 26
// gives 13 and 4 gives 3. A height below 1, as before the first layout, gives 13.
float PluginLookAndFeel::fontSizeForHeight(int height)
{
    return height < 1 ? 13.0f : (float) juce::jlimit(3, 13, height - 2);
}

juce::Font PluginLookAndFeel::getComboBoxFont(juce::ComboBox& box)
{
    return manager.getFont(fontSizeForHeight(box.getHeight()));
}

// Starts from the label that the base class creates and hands it back to the combo box, which
// takes ownership. The properties set here choose the path that drawLabel takes later.
juce::Label* PluginLookAndFeel::createComboBoxTextBox(juce::ComboBox& box)
{
    auto* label = juce::LookAndFeel_V4::createComboBoxTextBox(box);
    label->setJustificationType(juce::Justification::centredLeft);
    label->setFont(manager.getFont(13.0f));
    manager.applyKey(label, colourKey);
    PluginProps::set(*label, PluginProps::themed, true);
    // The box already paints the field, so this keeps drawLabel from painting another one over it.
    PluginProps::set(*label, PluginProps::noshadow, true);
    // The flag is copied when the label is created; setting it on the box afterwards does not
    // change this label.
    if (PluginProps::get(box, PluginProps::highlight))
        PluginProps::set(*label, PluginProps::highlight, true);
    return label;
}

// Replaces the justification and font given at creation with values that follow the box, so it has
// the last word on both. A 120 by 24 box gives the label (2, 1, 100, 22), which leaves the right
// end for the arrows.
void PluginLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    label.setJustificationType(box.getJustificationType());
    label.setFont(getComboBoxFont(box));
    label.setBounds(2, 1, juce::jmax(box.getWidth() - 20, 1), juce::jmax(box.getHeight() - 2, 1));
}

// Each with call returns a changed copy, so the result has to be assigned or returned. Once the
// list has a parent component, drawPopupMenuBackgroundWithOptions drops the margin and fills the
// corners.
juce::PopupMenu::Options PluginLookAndFeel::getOptionsForComboBoxPopupMenu(juce::ComboBox& box, juce::Label& label)
{
    auto options = juce::LookAndFeel_V4::getOptionsForComboBoxPopupMenu(box, label);
    label.setFont(manager.getFont(13.0f));
    PluginProps::set(label, PluginProps::themed, true);
    // The list opens in the window that holds the box, above everything in it: inside the box's
    // own parent, a header or a panel laid over that parent by an ancestor would be painted over
    // the open list. A window too small for a list gets one of its own on the desktop.
    if (auto* window = box.getTopLevelComponent(); window != &box && window->getHeight() > 103)
        options = options.withParentComponent(window);
    // Zero is not a valid item ID in JUCE, so this replaces the base class's choice and no item is
    // forced into view.
    return options.withStandardItemHeight(26).withItemThatMustBeVisible(0);
}

// Uses the label's font, border and justification, so the placeholder sits where the chosen text
// would. The area is in the box's coordinates, and the shift up by 1 px matches the text of themed
// labels in drawLabel.
void PluginLookAndFeel::drawComboBoxTextWhenNothingSelected(juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    g.setFont(label.getLookAndFeel().getLabelFont(label));
    g.setColour(findColour(juce::ComboBox::textColourId).withAlpha(1.0f));
    const auto area = label.getBorderSize().subtractedFrom(label.getBounds()).translated(0, -1);
    g.drawFittedText(box.getTextWhenNothingSelected(), area, label.getJustificationType(), 1,
                     label.getMinimumHorizontalScale());
}

//==============================================================================
juce::Font PluginLookAndFeel::getLabelFont(juce::Label& label)
{
    // A label still on the default sans-serif typeface counts as not styled and gets a manager
    // font sized from its height: 10 px high gives 8. The size set on the label is ignored in that
    // case.
    auto font = label.getFont();
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return manager.getFont(fontSizeForHeight(label.getHeight()));
    // Other fonts keep their size unless they exceed the height inside the border. A 24 px font in
    // a 20 px label with 1 px borders becomes 18; with no inner height the font is left alone.
    const int inner = label.getBorderSize().subtractedFrom(label.getLocalBounds()).getHeight();
    if (inner > 0 && font.getHeight() > (float) inner)
        font.setHeight((float) inner);
    return font;
}

// Tells whether a label is the value text of a slider, which drawLabel paints without a field. Bar
// sliders count at any text box position, other styles just with the box above or below.
bool PluginLookAndFeel::isSliderValueBox(const juce::Label& label)
{
    auto* slider = dynamic_cast<juce::Slider*>(label.getParentComponent());
    if (slider == nullptr)
        return false;
    const auto style = slider->getSliderStyle();
    const auto position = slider->getTextBoxPosition();
    const bool bar = style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical;
    if (!bar && position != juce::Slider::TextBoxAbove && position != juce::Slider::TextBoxBelow)
        return false;
    // The layout comes from the slider's own look and feel, which may differ from this one. Empty
    // bounds mean that no text box is shown.
    return !slider->getLookAndFeel().getSliderLayout(*slider).textBoxBounds.isEmpty();
}

// Labels without the themed property take a plain path and return early. Themed ones get a field
// or hover tint for the palette, then share the text and outline code at the end.
void PluginLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    const auto& pal = palette;
    const bool accent = PluginProps::get(label, PluginProps::accent);
    const bool muted = PluginProps::get(label, PluginProps::muted);
    const bool themed = PluginProps::get(label, PluginProps::themed);
    const bool noshadow = PluginProps::get(label, PluginProps::noshadow);
    const bool highlight = PluginProps::get(label, PluginProps::highlight);
    const bool enabled = label.isEnabled();
    const bool editing = label.isBeingEdited();

    auto textColour = label.findColour(juce::Label::textColourId);
    if (highlight)
        textColour = pal.sourceColour.interpolatedWith(pal.textColour, 0.5f);
    // This test follows the highlight test on purpose: with both properties set, the accent colour
    // wins over the highlight mix.
    if (accent)
        textColour = pal.isLight ? pal.sourceColour.darker(0.08f) : pal.sourceColour;
    // Muting multiplies with the disabled factor a: a muted, disabled label on the plain path
    // draws its text at 0.84 times 0.5, so 0.42.
    const float u = muted ? 0.84f : 1.0f;

    if (!themed)
    {
        g.fillAll(label.findColour(juce::Label::backgroundColourId));
        const float a = enabled ? 1.0f : 0.5f;
        // While editing, the text editor shows the text; drawing it here as well would make it
        // appear twice.
        if (!editing)
        {
            g.setFont(getLabelFont(label));
            g.setColour(textColour.withMultipliedAlpha(u * a));
            drawLabelText(g, label, label.getBorderSize().subtractedFrom(label.getLocalBounds()));
            g.setColour(label.findColour(juce::Label::outlineColourId).withMultipliedAlpha(a));
        }
        else if (enabled)
        {
            g.setColour(label.findColour(juce::Label::outlineColourId));
        }
        g.drawRect(label.getLocalBounds());
        return;
    }

    const auto r = snappedBounds(label);
    const bool valueBox = isSliderValueBox(label);
    // Passing false leaves child components out of the pointer test, while focus is tested through
    // hasFocusWithin.
    const bool hot = enabled && (hasFocusWithin(label) || label.isMouseOver(false));
    float a = 1.0f;

    if (pal.isLight)
    {
        a = enabled ? 1.0f : 0.45f;
        if (editing)
        {
            if (enabled)
            {
                g.setColour(pal.accentColour.withAlpha(0.44f));
                g.drawRoundedRectangle(reducedBy(r.translated(0.5f, 0.5f), 0.5f), 6.0f, 1.5f);
            }
            return;
        }
        // A slider's value text gets no field, just a faint tint while hot, so that it reads as
        // part of the slider.
        if (valueBox)
        {
            if (hot)
            {
                g.setColour(pal.textColour.withAlpha(0.07f));
                g.fillRoundedRectangle(r, 6.0f);
            }
        }
        else if (!noshadow)
        {
            const auto fill = highlight ? pal.buttonOnColour : pal.fieldColour;
            const auto outlineArea = reducedBy(r.translated(0.5f, 0.5f), 0.5f);
            if (hot)
            {
                g.setColour(fill.interpolatedWith(pal.accentColour, 0.035f).withMultipliedAlpha(a));
                g.fillRoundedRectangle(r, 6.0f);
                g.setColour(pal.accentColour.withAlpha(0.34f * a));
                g.drawRoundedRectangle(outlineArea, 6.0f, 1.5f);
            }
            else
            {
                g.setColour(fill.withMultipliedAlpha(a));
                g.fillRoundedRectangle(r, 6.0f);
                g.setColour(highlight ? pal.accentColour.withAlpha(0.25f * a) : pal.textColour.withAlpha(0.16f * a));
                g.drawRoundedRectangle(outlineArea, 6.0f, 1.0f);
            }
        }
    }
    else
    {
        if (editing)
        {
            if (enabled)
            {
                g.setColour(label.findColour(juce::Label::outlineColourId));
                g.drawRect(label.getLocalBounds());
            }
            return;
        }
        a = enabled ? 1.0f : 0.5f;
        if (valueBox)
        {
            if (hot)
            {
                g.setColour(pal.textColour.withAlpha(0.07f));
                g.fillRoundedRectangle(r, 6.0f);
            }
        }
        else if (!noshadow)
        {
            auto base = pal.backgroundColour;
            if (!enabled)
                base = base.withMultipliedAlpha(0.55f);
            juce::Path p;
            p.addRoundedRectangle(r, 6.0f);
            // The gradient runs straight down. On this dark path the top is darkened by 0.65 times
            // 0.7, about 0.46, and the bottom is lightened by 0.033, which makes the field look
            // sunken.
            juce::ColourGradient fill(shadeTowardsBackground(base, 0.65f), 0.0f, r.getY(),
                                      shadeAwayFromBackground(base, 0.06f), 0.0f, r.getBottom(), false);
            fill.addColour(0.45, shadeTowardsBackground(base, 0.4f));
            g.setGradientFill(fill);
            g.fillPath(p);
            drawTextureOverlay(g, p, r, 0, hot ? 0.0768f : 0.096f);
            drawRecessedEdge(g, r, 6.0f, 0.3f, 0.26f);
            // At rest the recessed edge is enough; an extra outline appears for a hot or
            // highlighted label that is enabled.
            if (enabled && (hot || highlight))
            {
                const auto outline = highlight ? pal.sourceColour.interpolatedWith(pal.textColour, 0.5f)
                                                     .withAlpha(hot ? 0.18f : 0.14f)
                                               : pal.textColour.withAlpha(0.18f);
                g.setColour(outline);
                g.drawRoundedRectangle(reducedBy(r.translated(0.5f, 0.5f), 0.5f), 6.0f, highlight ? 1.5f : 1.0f);
            }
        }
    }

    g.setFont(getLabelFont(label));
    g.setColour(textColour.withMultipliedAlpha(u * a));
    // Text moves up by 1 px here but not on the plain path; drawComboBoxTextWhenNothingSelected
    // uses the same shift.
    drawLabelText(g, label, label.getBorderSize().subtractedFrom(label.getLocalBounds()).translated(0, -1));
    if (!valueBox)
    {
        const auto outline = label.findColour(juce::Label::outlineColourId);
        // The label's own outline colour is drawn on top of the field outline, also for noshadow
        // labels, and a fully transparent colour turns it off.
        if (!outline.isTransparent())
        {
            g.setColour(outline.withMultipliedAlpha(a));
            g.drawRoundedRectangle(reducedBy(r.translated(0.5f, 0.5f), 0.5f), 6.0f, 1.0f);
        }
    }
}
