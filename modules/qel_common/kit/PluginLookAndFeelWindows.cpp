/*
 * Paints and measures text fields, window frames, tooltips, tabs, group outlines and table
 * headers. JUCE calls most of these methods as separate callbacks, and what they share is the
 * palette for colours and the manager for fonts and textures. Some work in pairs that must agree:
 * the fill and the outline of a text field use the same shape, the tooltip is measured and drawn
 * through one layout helper, and the selected tab's marker sits on the same edge as the tab bar's
 * line.
 */
#include "qel_common/kit/PluginLookAndFeel.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginFonts.h"
#include "qel_common/kit/PluginLookAndFeelDrawing.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"

// Text fields, window borders and title bars, tooltips, tabs, group outlines and table headers.

using namespace plugin_laf;

// Fills the field in one of three ways: a plain rectangle if the editor is marked flat, a single
// rounded fill on light palettes, and shadow, gradient, texture and gloss on dark ones. The shape
// stops one pixel short at the right and bottom, so a 100 by 24 editor is filled as 99 by 23.
// drawTextEditorOutline relies on the same size and the same corner of 6.
void PluginLookAndFeel::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto& pal = palette;
    const auto background = editor.findColour(juce::TextEditor::backgroundColourId);
    if (PluginProps::get(editor, PluginProps::flat))
    {
        g.setColour(background);
        g.fillAll();
        return;
    }
    const bool enabled = editor.isEnabled();
    auto b = background.interpolatedWith(juce::Colours::black, pal.isLight ? 0.012f : 0.28f);
    if (!enabled)
        b = b.withMultipliedAlpha(0.55f);
    const juce::Rectangle<float> r(0.0f, 0.0f, (float) juce::jmax(width - 1, 0), (float) juce::jmax(height - 1, 0));
    // A disabled editor is never hot, whatever the mouse or focus does.
    const bool hot = enabled && (hasFocusWithin(editor) || editor.isMouseOver(false));
    if (pal.isLight)
    {
        // The palette's field colour makes up 78 percent of the mix, so a background colour set on
        // the editor only tints the result on light palettes.
        auto fill = b.interpolatedWith(pal.fieldColour, 0.78f);
        if (hot)
            fill = fill.interpolatedWith(pal.accentColour, 0.025f);
        g.setColour(fill);
        g.fillRoundedRectangle(r, 6.0f);
        return;
    }
    drawDropShadow(g, editor, r);
    juce::Path p;
    p.addRoundedRectangle(r, 6.0f);
    juce::ColourGradient fill(b.brighter(0.055f), r.getX() + 0.18f * r.getWidth(), r.getY(), b.darker(0.294f),
                              r.getX() + 0.82f * r.getWidth(), r.getBottom(), false);
    fill.addColour(0.55, b.interpolatedWith(pal.keyColour, 0.04f).darker(0.1f));
    g.setGradientFill(fill);
    g.fillPath(p);
    drawTextureOverlay(g, p, r, 0, hot ? 0.0552f : 0.048f);
    fillFieldGloss(g, r, 0.55f, 0.07f);
}

// Mirrors the branches of fillTextEditorBackground, and the two must test the flat switch alike or
// a square outline would meet a rounded fill. A flat editor loses its outline when disabled.
void PluginLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto& pal = palette;
    const bool enabled = editor.isEnabled();
    if (PluginProps::get(editor, PluginProps::flat))
    {
        if (enabled)
        {
            g.setColour(editor.findColour(juce::TextEditor::outlineColourId));
            g.drawRect(0, 0, width, height);
        }
        return;
    }
    const float w = (float) juce::jmax(juce::roundToInt((float) width - 1.0f), 0);
    const float h = (float) juce::jmax(juce::roundToInt((float) height - 1.0f), 0);
    const bool hot = enabled && (hasFocusWithin(editor) || editor.isMouseOver(false));
    // The half pixel offset puts the stroke's centre on pixel centres, so a one pixel line stays
    // sharp. An editor 100 wide gives an outline from 0.5 to 98.5, which covers pixels 0 to 98.
    const juce::Rectangle<float> outline(0.5f, 0.5f, juce::jmax(w - 1.0f, 0.0f), juce::jmax(h - 1.0f, 0.0f));
    if (pal.isLight)
    {
        const float disabled = enabled ? 1.0f : 0.42f;
        // Disabled fields take the text colour branch, at an alpha of 0.18 times 0.42, or about
        // 0.076.
        g.setColour(hot ? pal.accentColour.withAlpha(0.4f * disabled) : pal.textColour.withAlpha(0.18f * disabled));
        g.drawRoundedRectangle(outline, 6.0f, hot ? 1.5f : 1.0f);
        return;
    }
    // Two dark strokes form the rim. The faint white one repeats the inner stroke one pixel lower
    // and leaves a light edge along the bottom.
    g.setColour(juce::Colours::black.withAlpha(0.34f));
    g.drawRoundedRectangle(0.0f, 0.0f, w, h, 6.0f, 1.0f);
    g.setColour(juce::Colours::black.withAlpha(0.2f));
    g.drawRoundedRectangle(1.0f, 1.0f, juce::jmax(w - 2.0f, 0.0f), juce::jmax(h - 2.0f, 0.0f), 5.0f, 1.0f);
    g.setColour(juce::Colours::white.withAlpha(0.06f));
    g.drawRoundedRectangle(1.0f, 2.0f, juce::jmax(w - 2.0f, 0.0f), juce::jmax(h - 2.0f, 0.0f), 5.0f, 1.0f);
    if (hot)
    {
        // The glow is a wide faint stroke with a narrower, stronger one on top, so it fades
        // outwards. It comes after the rim, or the dark strokes would cover it.
        const auto c = pal.keyColour.interpolatedWith(pal.textColour, 0.35f);
        g.setColour(c.withAlpha(0.14f));
        g.drawRoundedRectangle(outline, 6.0f, 2.5f);
        g.setColour(c.withAlpha(0.3f));
        g.drawRoundedRectangle(outline, 6.0f, 1.5f);
    }
}

//==============================================================================
void PluginLookAndFeel::drawResizableWindowBorder(juce::Graphics& g, int w, int h, const juce::BorderSize<int>&,
                                                  juce::ResizableWindow&)
{
    // Both branches cover the whole window area and not just a frame, and the border sizes passed
    // in are ignored.
    if (palette.isLight)
    {
        g.setColour(palette.backgroundColour.interpolatedWith(palette.sourceColour, 0.018f));
        g.fillAll();
        return;
    }
    g.setColour(palette.backgroundColour);
    g.fillAll();
    manager.drawTexture(g, {0.0f, 0.0f, (float) w, (float) h}, false, PluginLookAndFeelManager::panelSlot,
                        PluginLookAndFeelManager::rectangleShape, 0.12f, false);
}

// Draws the bar's background, then the icon and title as one block fitted into the title space. If
// the title is hidden the method stops after the background, so the icon goes too.
void PluginLookAndFeel::drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                   int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                   bool drawTitleTextOnLeft)
{
    if (w * h == 0)
        return;
    const auto& pal = palette;
    if (pal.isLight)
    {
        g.setColour(pal.backgroundColour.interpolatedWith(juce::Colours::white, 0.24f)
                        .interpolatedWith(pal.sourceColour, 0.018f));
        g.fillAll();
        g.setColour(pal.textColour.withAlpha(0.16f));
        g.fillRect(0, h - 1, w, 1);
    }
    else
    {
        manager.drawTexture(g, {0.0f, 0.0f, (float) w, (float) h}, true, PluginLookAndFeelManager::panelSlot,
                            PluginLookAndFeelManager::roundedShape, 0.12f, false);
    }
    if (PluginProps::get(window, PluginProps::hideDocumentWindowTitle))
        return;

    // The height of 13 is replaced at once by 65 percent of the bar's height, so only the typeface
    // and style come from getTitleFont. A bar 26 high gives text 16.9 high.
    const auto font = getTitleFont(13.0f).withHeight(0.65f * (float) h);
    g.setFont(font);
    int textWidth = (int) std::ceil(font.getStringWidthFloat(window.getName()));
    int iconWidth = 0;
    // The height test avoids a division by zero. The icon is scaled to the font's height with its
    // proportions kept, and gets 4 extra pixels of room: a square icon beside 16.9 high text takes
    // 16 + 4 = 20.
    if (icon != nullptr && icon->getHeight() > 0)
    {
        iconWidth = (int) (font.getHeight() * (float) icon->getWidth() / (float) icon->getHeight()) + 4;
        textWidth += iconWidth;
    }
    // The block is centred on the whole bar, not on the title space, and is then moved until it
    // lies within that space. With a bar 400 wide, a space from 60 to 260 and a block of 180,
    // centring gives 110; this would end at 290, so x becomes 80.
    textWidth = juce::jmin(textWidth, titleSpaceW);
    int x = drawTitleTextOnLeft ? titleSpaceX : juce::jmax((w - textWidth) / 2, titleSpaceX);
    if (x + textWidth > titleSpaceX + titleSpaceW)
        x = titleSpaceX + titleSpaceW - textWidth;
    if (icon != nullptr && iconWidth > 0)
    {
        g.setOpacity(window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin(*icon, x, (h - (int) font.getHeight()) / 2, iconWidth, (int) font.getHeight(),
                          juce::RectanglePlacement::centred, false);
        // From here x and textWidth describe the text alone.
        x += iconWidth;
        textWidth -= iconWidth;
    }
    // The colour is looked up only if the window or this look-and-feel has set one, since JUCE's
    // findColour falls back to black for an id that has no colour. The scheme's default text
    // colour is used otherwise.
    const bool specified = window.isColourSpecified(juce::DocumentWindow::textColourId)
                           || isColourSpecified(juce::DocumentWindow::textColourId);
    g.setColour(specified ? window.findColour(juce::DocumentWindow::textColourId)
                          : getCurrentColourScheme().getUIColour(ColourScheme::defaultText));
    g.drawText(window.getName(), x, 0, textWidth, h, juce::Justification::centredLeft, true);
}

//==============================================================================
namespace
{
// Shared by getTooltipBounds and drawTooltip so that both wrap the text with the same font and
// options. If one of them laid the text out differently, lines could break elsewhere than where
// they were measured.
juce::TextLayout tooltipLayout(PluginLookAndFeelManager& manager, const juce::String& text, juce::Colour colour,
                               float maxWidth)
{
    juce::AttributedString s;
    s.setJustification(juce::Justification::topLeft);
    s.append(text, manager.getSecondaryFont(13.0f), colour);
    juce::TextLayout layout;
    layout.createLayout(s, maxWidth);
    return layout;
}
} // namespace

// Leaves 12 pixels of the parent's width free and keeps the result between 120 and 420: a parent
// 300 wide gives 288. The 388 for an empty parent is the same sum for the 400 pixel square that
// getTooltipBounds uses in that case.
int PluginLookAndFeel::tooltipWrapWidth(juce::Rectangle<int> parentArea)
{
    if (parentArea.isEmpty())
        return 388;
    return juce::jlimit(120, 420, parentArea.getWidth() - 12);
}

// Puts the tip on the side of the pointer that faces the centre of the area, then moves it inside.
// In an area of 800 by 600 at the origin, a pointer at 700, 100 and a tip of 200 by 40 give x 488
// and y 106.
juce::Rectangle<int> PluginLookAndFeel::placeTooltip(juce::Point<int> position, juce::Rectangle<int> area, int w, int h)
{
    int x = position.x > area.getCentreX() ? position.x - w - 12 : position.x + 24;
    int y = position.y > area.getCentreY() ? position.y - h - 6 : position.y + 6;
    if (area.getRight() - w > 0)
        x = juce::jmin(x, area.getRight() - w);
    // The left and top limits are applied last, so they win if the tip is larger than the area.
    // The size is then cut down to the area as well.
    x = juce::jmax(x, area.getX());
    if (area.getBottom() - h > 0)
        y = juce::jmin(y, area.getBottom() - h);
    y = juce::jmax(y, area.getY());
    return {x, y, juce::jmin(w, area.getWidth()), juce::jmin(h, area.getHeight())};
}

juce::Rectangle<int> PluginLookAndFeel::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                         juce::Rectangle<int> parentArea)
{
    const int wrap = tooltipWrapWidth(parentArea);
    const auto area = parentArea.isEmpty() ? juce::Rectangle<int>(400, 400).withCentre(screenPos) : parentArea;
    // The colour has no effect on the measurement; black is only a filler.
    const auto layout = tooltipLayout(manager, tipText, juce::Colours::black, (float) wrap);
    // drawTooltip wraps at the width minus 12, so the 14 added here must stay larger even after
    // rounding down. A layout 100.6 wide gives a tip of 114 and a drawing width of 102, which
    // keeps the line breaks as measured.
    const int w = (int) (layout.getWidth() + 14.0f);
    const int h = (int) (layout.getHeight() + 6.0f);
    return placeTooltip(screenPos, area, w, h);
}

void PluginLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<int> bounds(width, height);
    g.setColour(findColour(juce::TooltipWindow::backgroundColourId));
    g.fillRect(bounds);
    g.setColour(findColour(juce::TooltipWindow::outlineColourId));
    g.drawRect(bounds, 1);
    const float maxWidth = (float) juce::jmax(width - 12, 0);
    tooltipLayout(manager, text, findColour(juce::TooltipWindow::textColourId), maxWidth)
        .draw(g, {6.0f, 2.0f, maxWidth, (float) juce::jmax(height - 8, 0)});
}

//==============================================================================
namespace
{
bool isVertical(juce::TabbedButtonBar::Orientation o)
{
    return o == juce::TabbedButtonBar::TabsAtLeft || o == juce::TabbedButtonBar::TabsAtRight;
}
} // namespace

// Measures along the bar, so on a vertical bar, where the text is turned, the extra component
// counts with its height. The text is trimmed just as drawTabButton trims it, so the measured
// string is the drawn one.
int PluginLookAndFeel::getTabButtonBestWidth(juce::TabBarButton& button, int tabDepth)
{
    const auto font = manager.getFont(13.0f);
    int width = (int) std::ceil(font.getStringWidthFloat(button.getButtonText().trim()))
                + 2 * getTabButtonOverlap(tabDepth) + 20;
    if (auto* extra = button.getExtraComponent())
        width += isVertical(button.getTabbedButtonBar().getOrientation()) ? extra->getHeight() : extra->getWidth();
    return width;
}

juce::Rectangle<int> PluginLookAndFeel::getTabButtonExtraComponentBounds(const juce::TabBarButton&,
                                                                         juce::Rectangle<int>& textArea,
                                                                         juce::Component&)
{
    // removeFromLeft also shrinks the caller's textArea, which keeps the text clear of the extra
    // component: an area 100 wide is split into 24 and 76. The 2 pixel shift down affects only the
    // returned bounds.
    return textArea.removeFromLeft(juce::jmin(24, textArea.getWidth())).translated(0, 2);
}

// Layers the tab from back to front: hover fill, focus ring, marker of the selected tab, then the
// text. Each layer has its own condition, so a selected tab that has focus shows both the ring and
// the marker.
void PluginLookAndFeel::drawTabButton(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto& pal = palette;
    const auto orientation = button.getTabbedButtonBar().getOrientation();
    const bool vertical = isVertical(orientation);
    const bool front = button.isFrontTab();
    const bool enabled = button.isEnabled();
    const bool focused = button.hasKeyboardFocus(false);
    const auto a = button.getActiveArea().toFloat();
    const float e = vertical ? 2.0f : 2.5f;
    const juce::Rectangle<float> t(a.getX() + 2.0f, a.getY() + e, juce::jmax(a.getWidth() - 4.0f, 0.0f),
                                   juce::jmax(a.getHeight() - 2.0f * e, 0.0f));
    // The corner is 42 percent of the shorter side, at most 6: a tab area 14 high gives 5.88.
    const float k = t.getHeight() > 0.0f ? juce::jmin(0.42f * juce::jmin(t.getWidth(), t.getHeight()), 6.0f) : 0.0f;
    const auto accentColour = pal.isLight ? pal.accentColour : pal.sourceColour;
    const bool active = isMouseOver || isMouseDown || focused;

    if (enabled && !front && active)
    {
        g.setColour(pal.textColour.withAlpha(isMouseDown ? 0.08f : 0.05f));
        g.fillRoundedRectangle(t, k);
    }
    if (focused)
    {
        g.setColour(accentColour.withAlpha(0.42f));
        g.drawRoundedRectangle(reducedBy(t.translated(0.5f, 0.5f), 0.5f), k, 1.0f);
    }
    if (front && enabled)
    {
        g.setColour(accentColour.withAlpha(0.92f));
        juce::Rectangle<float> bar;
        // The marker is shortened by 18 percent at each end, at most 8 pixels. A tab area 40 wide
        // loses 7.2 on each side and gets a marker of 25.6.
        const float insetH = juce::jmin(0.18f * t.getWidth(), 8.0f);
        const float insetV = juce::jmin(0.18f * t.getHeight(), 8.0f);
        // The marker lies on the edge facing the tab's content, for example the bottom edge when
        // the tabs are at the top. tabBarLine picks the same edge, so change both together. The
        // default shares the case for tabs on the right, so bar is set for any value.
        switch (orientation)
        {
            case juce::TabbedButtonBar::TabsAtTop:
                bar = {t.getX() + insetH, t.getBottom() - 2.0f, juce::jmax(t.getWidth() - 2.0f * insetH, 0.0f), 2.0f};
                break;
            case juce::TabbedButtonBar::TabsAtBottom:
                bar = {t.getX() + insetH, t.getY(), juce::jmax(t.getWidth() - 2.0f * insetH, 0.0f), 2.0f};
                break;
            case juce::TabbedButtonBar::TabsAtLeft:
                bar = {t.getRight() - 2.0f, t.getY() + insetV, 2.0f, juce::jmax(t.getHeight() - 2.0f * insetV, 0.0f)};
                break;
            case juce::TabbedButtonBar::TabsAtRight:
            default: bar = {t.getX(), t.getY() + insetV, 2.0f, juce::jmax(t.getHeight() - 2.0f * insetV, 0.0f)}; break;
        }
        fillBar(g, bar, 1.0f, vertical);
    }

    // The first match wins: disabled beats selected, and selected beats hovered, pressed or
    // focused.
    auto colour = pal.textColour.withAlpha(!enabled ? 0.35f : front ? 1.0f : active ? 0.88f : 0.62f);
    if (front && enabled)
        colour = colour.interpolatedWith(accentColour, 0.18f);
    auto font = manager.getFont(13.0f);
    if (focused)
        font.setUnderline(true);
    g.setFont(font);
    g.setColour(colour);
    const auto area = button.getTextArea().toFloat();
    const auto text = button.getButtonText().trim();
    if (!vertical)
    {
        g.drawText(text, area, juce::Justification::centred, true);
        return;
    }
    juce::Graphics::ScopedSaveState state(g);
    const auto centre = area.getCentre();
    const float angle = orientation == juce::TabbedButtonBar::TabsAtLeft ? -juce::MathConstants<float>::halfPi
                                                                         : juce::MathConstants<float>::halfPi;
    g.addTransform(juce::AffineTransform::rotation(angle, centre.x, centre.y));
    g.drawText(text, juce::Rectangle<float>(area.getHeight(), area.getWidth()).withCentre(centre),
               juce::Justification::centred, true);
}

// The one pixel line between the tabs and their content. A bar of 200 by 30 with tabs at the top
// gets its line at y 29, the last row inside the bounds.
juce::Rectangle<int> PluginLookAndFeel::tabBarLine(juce::TabbedButtonBar::Orientation orientation,
                                                   juce::Rectangle<int> b)
{
    switch (orientation)
    {
        case juce::TabbedButtonBar::TabsAtTop: return {b.getX(), b.getBottom() - 1, b.getWidth(), 1};
        case juce::TabbedButtonBar::TabsAtBottom: return {b.getX(), b.getY(), b.getWidth(), 1};
        case juce::TabbedButtonBar::TabsAtLeft: return {b.getRight() - 1, b.getY(), 1, b.getHeight()};
        case juce::TabbedButtonBar::TabsAtRight:
        default: return {b.getX(), b.getY(), 1, b.getHeight()};
    }
}

void PluginLookAndFeel::drawTabbedButtonBarBackground(juce::TabbedButtonBar& bar, juce::Graphics& g)
{
    g.setColour(palette.textColour.withAlpha(palette.isLight ? 0.1f : 0.08f));
    g.fillRect(tabBarLine(bar.getOrientation(), bar.getLocalBounds()));
}

//==============================================================================
juce::Rectangle<int> PluginLookAndFeel::untitledGroupLine(int width, int height)
{
    // The group's shape decides the line's direction. Height is tested first, so a 20 by 20 group
    // gets a horizontal line at y 10. If both sides are 40 or more the result is empty and nothing
    // is drawn.
    if (height < 40)
        return {2, height / 2, width - 4, 1};
    if (width < 40)
        return {width / 2, 2, 1, height - 4};
    return {};
}

// No box is drawn around the group. Without text it is a plain separator line; with text it is a
// caption, plus a vertical line at the left edge if groupDivider is set.
void PluginLookAndFeel::drawGroupComponentOutline(juce::Graphics& g, int w, int h, const juce::String& text,
                                                  const juce::Justification& position, juce::GroupComponent& group)
{
    const auto& pal = palette;
    const bool enabled = group.isEnabled();
    const float lineAlpha = pal.isLight ? (enabled ? 0.1f : 0.05f) : (enabled ? 0.08f : 0.04f);
    const auto line = pal.textColour.withAlpha(lineAlpha);
    if (text.isEmpty())
    {
        g.setColour(line);
        g.fillRect(untitledGroupLine(w, h));
        return;
    }
    if (PluginProps::get(group, PluginProps::groupDivider))
    {
        g.setColour(line);
        g.fillRect(0, 2, 1, h - 2);
    }
    const auto font = manager.getFont(12.0f).withExtraKerningFactor(0.12f);
    // The title is put into capitals before it is measured, as capitals differ in width and the
    // position below depends on it.
    const auto title = text.toUpperCase();
    // The width is capped to leave 7 pixels on each side. In a group 100 wide, a title of 50
    // starts at 7 by default, at 25 when centred and at 43 when right aligned.
    const int textWidth = (int) juce::jmin(font.getStringWidthFloat(title) + 2.0f, (float) juce::jmax(w - 14, 0));
    int x = 7;
    if (position.testFlags(juce::Justification::horizontallyCentred))
        x = (w - textWidth) / 2;
    else if (position.testFlags(juce::Justification::right))
        x = w - 7 - textWidth;
    g.setFont(font);
    g.setColour(
        group.findColour(juce::GroupComponent::textColourId).withMultipliedAlpha(0.62f * (enabled ? 1.0f : 0.5f)));
    // The text box runs from -4 to 11, so the centred line of text sits around y 3.5, close to the
    // group's top edge.
    g.drawText(title, x, -4, w, 15, juce::Justification::centredLeft, true);
}

//==============================================================================
void PluginLookAndFeel::drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent& header,
                                              const juce::String& columnName, int, int width, int height,
                                              bool isMouseOver, bool isMouseDown, int columnFlags)
{
    // A pressed column gets the full highlight even though the mouse is also over it; hovering
    // alone gives 62.5 percent of its alpha.
    const auto highlight = header.findColour(juce::TableHeaderComponent::highlightColourId);
    if (isMouseDown)
        g.fillAll(highlight);
    else if (isMouseOver)
        g.fillAll(highlight.withMultipliedAlpha(0.625f));

    const auto textColour = header.findColour(juce::TableHeaderComponent::textColourId);
    int textWidth = juce::jmax(width - 8, 0);
    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    if (forwards || backwards)
    {
        // The arrow takes a strip at the right, half the height wide, and the name keeps the rest.
        // At 100 by 24 the text starts with 92, s is 12, the arrow fits into 86 to 94 and the name
        // into 4 to 84.
        const int s = juce::jmin(textWidth, height / 2);
        juce::Path triangle;
        // y grows downwards, so the tip at -0.8 points up for a forward sort and the one at 0.8
        // points down. Only the proportions count, as the transform below scales the triangle to
        // fit.
        triangle.addTriangle(0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);
        g.setColour(textColour);
        g.fillPath(triangle,
                   triangle.getTransformToScaleToFit(juce::Rectangle<float>((float) (textWidth + 4 - s + 2), 2.0f,
                                                                            (float) juce::jmax(s - 4, 0),
                                                                            (float) juce::jmax(height - 4, 0)),
                                                     true));
        textWidth -= s;
    }
    g.setColour(textColour);
    // "Bold" keeps the embedded face: it is a semi-bold face already, and a style change would make
    // JUCE look the family up among the system's fonts, where it is not installed.
    g.setFont(manager.getFont(fontSizeForHeight(height)));
    // textWidth no longer includes the arrow's strip, so a long name ends in an ellipsis before
    // reaching it.
    g.drawText(columnName, 4, 0, textWidth, height, juce::Justification::centredLeft, true);
}
