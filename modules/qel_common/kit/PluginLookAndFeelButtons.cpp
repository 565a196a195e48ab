/*
 * Paints buttons in passes that have to agree: JUCE calls drawButtonBackground and then
 * drawButtonText for a text button, and each works out the style again from the component's
 * properties, the connected edges and the palette. After the test for unthemed buttons, the
 * background tries comboBoxLike, light, leveler, segmented and standard in that order; the first
 * match paints and returns. Helpers such as levelerLamp keep text and background aligned. A toggle
 * button is painted in one call that delegates its box to drawTickBox. Nothing is stored between
 * calls; most colours come from the palette of the last updateColours.
 */
#include "qel_common/kit/PluginLookAndFeel.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginLookAndFeelDrawing.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"

// Text buttons (background and text in the standard, segment, leveler and light styles), toggle
// buttons and tick boxes.

using namespace plugin_laf;

namespace
{
// The lamp of the leveler style inside the snapped rectangle r.
struct Lamp
{
    // Already includes the one-pixel shift of a pressed button.
    juce::Rectangle<float> area;
    float corner;
};

// Background and text both call this with the same rectangle, corner and down flag, which keeps
// the caption inside the lamp. Example for r = 60 x 24 at the origin: e = 2.88, insets 2.88 and
// 2.448, so the lamp is 54.24 wide and first 19.104 high, then 18.104 after the trim below, with
// its top at 2.948.
Lamp levelerLamp(juce::Rectangle<float> r, float c, bool down)
{
    // The inset is 12% of the shorter side, limited to 2..5 px horizontally. The vertical inset is
    // 0.85 of the horizontal one in all three cases: 1.7 belongs to 2 and 4.25 to 5, so there is
    // no jump at the limits.
    const float e = 0.12f * juce::jmin(r.getWidth(), r.getHeight());
    float ix = e, iy = 0.85f * e;
    if (e < 2.0f)
    {
        ix = 2.0f;
        iy = 1.7f;
    }
    else if (e > 5.0f)
    {
        ix = 5.0f;
        iy = 4.25f;
    }
    float x = r.getX() + ix, y = r.getY() + iy;
    const float w = juce::jmax(r.getWidth() - 2.0f * ix, 0.0f);
    float h = r.getHeight() - 2.0f * iy;
    if (h <= 0.0f)
        h = 0.0f;
    // Lamps higher than 6 px lose half a pixel at the top and at the bottom; lower ones keep their
    // full height, so a height of 6 stays 6 while 6.5 becomes 5.5.
    if (h > 6.0f)
    {
        h -= 1.0f;
        y += 0.5f;
    }
    if (down)
        y += 1.0f;
    // The corner is the frame's corner less 2 px, at least 1, but no more than 45% of the lamp's
    // height, so that a flat lamp does not get a radius larger than half its height. For the 60 x
    // 24 example, c = 6 gives 4.
    return {{x, y, w, h}, juce::jmin(0.45f * h, juce::jmax(c - 2.0f, 1.0f))};
}

// The corner radius is 35% of the shorter side up to 6 px: a side of 10 gives 3.5, and the limit
// is reached a little above 17 px.
float buttonCorner(juce::Rectangle<float> r)
{
    return juce::jmin(0.35f * juce::jmin(r.getWidth(), r.getHeight()), 6.0f);
}
} // namespace

// The integer half joins both fixed ends without a jump: 25 and 26 px both give 13, and 37 and 38
// px both give 18.
int PluginLookAndFeel::subpageArrowSpace(int height)
{
    if (height >= 38)
        return 18;
    if (height > 25)
        return height / 2;
    return 13;
}

// JUCE also asks for this font when it fits a button's width to its text, so a change here alters
// layouts as well as painting. A height of 10 gives size 8; 15 and above give 13.
juce::Font PluginLookAndFeel::getTextButtonFont(juce::TextButton& button, int buttonHeight)
{
    const float size = buttonHeight <= 0 ? 13.0f : (float) juce::jlimit(3, 13, buttonHeight - 2);
    return PluginProps::get(button, PluginProps::symbolic) ? manager.getSymbolFont(size) : manager.getFont(size);
}

//==============================================================================
void PluginLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                             const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    const bool themed = PluginProps::get(button, PluginProps::themed);
    // Only a dark palette leaves unthemed buttons to JUCE; with a light one they go on into the
    // painters below. This is also the only use of the backgroundColour argument, as the kit's own
    // styles take their colours from the palette or the look and feel.
    if (!themed && !palette.isLight)
    {
        juce::LookAndFeel_V4::drawButtonBackground(g, button, backgroundColour, highlighted, down);
        return;
    }
    const bool enabled = button.isEnabled();
    // Widens JUCE's two flags by the kit's own mouse and focus tests, so keyboard focus alone
    // makes a button active. A disabled button is never active, whatever the flags say.
    const bool active = enabled && (isMouseOverWithin(button) || hasFocusWithin(button) || highlighted || down);
    // Tested before the light branch because this field is drawn in both palettes. The unqualified
    // findColour asks the look and feel itself, so a colour set on the single button has no effect
    // here.
    if (PluginProps::get(button, PluginProps::comboBoxLike))
    {
        drawFieldBackground(g, findColour(juce::ComboBox::backgroundColourId), enabled, active, down,
                            button.getLocalBounds().toFloat(), PluginProps::get(button, PluginProps::highlight), true);
        return;
    }
    if (palette.isLight)
    {
        drawLightButtonBackground(g, button, highlighted, down);
        return;
    }

    const auto& pal = palette;
    const auto r = snappedBounds(button);
    const int edges = button.getConnectedEdgeFlags();
    const bool highlight = PluginProps::get(button, PluginProps::highlight);
    const bool subpage = PluginProps::get(button, PluginProps::subpage);
    const bool focused = hasFocusWithin(button);

    // Comes before the segment test, so a leveler button with connected edges keeps its lamp and
    // uses the edges only for its corners and its shadow.
    if (isLevelerButton(button))
    {
        // Leveler style: a recessed lamp inside a raised frame.
        const bool on = buttonIsOn(button);
        const float k = enabled ? 1.0f : 0.55f;
        // Each disabled value is 0.55 times the enabled one, for example 0.68 becomes 0.374. The
        // dimming has to be in this number, because the gradient stops below replace the alpha of
        // f by means of withAlpha.
        const float gradientAlpha = enabled ? (on       ? 0.68f
                                               : active ? 0.6f
                                                        : 0.52f)
                                            : (on       ? 0.374f
                                               : active ? 0.33f
                                                        : 0.286f);
        auto f = on ? pal.backgroundColour.interpolatedWith(pal.sourceColour, 0.07f) : pal.backgroundColour;
        if (active)
            f = f.brighter(0.02f);
        if (down)
            f = f.darker(0.08f);
        if (!enabled)
            f = f.withMultipliedAlpha(0.55f);
        const float c = buttonCorner(r);
        const auto p = cornerAwareRoundedRectangle(r, c, edges);
        // Only a free-standing button casts a shadow; on a joined one it would darken the
        // neighbours. It is drawn before the body, which then covers its inner part.
        if (edges == 0)
            drawDropShadow(g, button, r);
        // Radial gradient: the centre lies on the top edge at 20% of the width, and the distance
        // to the bottom right corner is the radius. A 100 x 24 button at the origin has its centre
        // at (20, 0) and a radius of about 83.5, so the light seems to fall from the upper left.
        juce::ColourGradient body(f.brighter(0.022f).withAlpha(gradientAlpha), r.getX() + 0.2f * r.getWidth(), r.getY(),
                                  shadeTowardsBackground(f, 0.12f).withAlpha(gradientAlpha), r.getRight(),
                                  r.getBottom(), true);
        body.addColour(0.55, f.interpolatedWith(pal.sourceColour, on       ? 0.1f
                                                                  : active ? 0.05f
                                                                           : 0.02f)
                                 .darker(0.1f)
                                 .withAlpha(0.92f * gradientAlpha));
        g.setGradientFill(body);
        g.fillPath(p);
        drawTextureOverlay(g, p, r, 0, active ? 0.01848f : 0.0168f);
        g.setColour(juce::Colours::black.withAlpha(0.24f * k));
        g.strokePath(p, juce::PathStrokeType(1.0f));
        // A dark line one pixel inside the edge and a faint white one a pixel lower give the frame
        // its bevel; the white line must come second, or the dark one would cover it where they
        // overlap.
        const auto inner = reducedBy(r, 1.0f);
        g.setColour(juce::Colours::black.withAlpha(0.15f * k));
        g.drawRoundedRectangle(inner, juce::jmax(c - 1.0f, 1.0f), 1.0f);
        g.setColour(juce::Colours::white.withAlpha(0.05f * k));
        g.drawRoundedRectangle(inner.translated(0.0f, 1.0f), juce::jmax(c - 1.0f, 1.0f), 1.0f);

        // The same three arguments as in drawButtonText; changing them in one place only would
        // move the caption out of the lamp.
        const auto lamp = levelerLamp(r, c, down);
        auto l = pal.backgroundColour.interpolatedWith(juce::Colours::black, 0.55f);
        l = on ? l.interpolatedWith(pal.sourceColour, 0.1f) : l.interpolatedWith(pal.textColour, 0.04f);
        if (active)
            l = l.brighter(0.01f);
        if (!enabled)
            l = l.withMultipliedAlpha(0.6f);
        // A button too small for its insets leaves an empty lamp: at a width of 4 px the minimum
        // inset of 2 on each side uses up everything. The lamp's painting is then skipped and the
        // frame stays.
        if (lamp.area.getWidth() > 0.0f && lamp.area.getHeight() > 0.0f)
        {
            // The x coordinates are 0 at both ends because a linear gradient with equal x values
            // varies only with y.
            juce::ColourGradient lampFill(l.brighter(0.055f), 0.0f, lamp.area.getY(), shadeTowardsBackground(l, 0.55f),
                                          0.0f, lamp.area.getBottom(), false);
            lampFill.addColour(0.55, l.interpolatedWith(juce::Colours::black, 0.18f));
            g.setGradientFill(lampFill);
            g.fillRoundedRectangle(lamp.area, lamp.corner);
            g.setColour(juce::Colours::black.withAlpha(0.85f * k));
            g.drawRoundedRectangle(lamp.area, lamp.corner, 1.0f);
            const auto lampInner = reducedBy(lamp.area, 1.0f);
            const float innerCorner = juce::jmax(lamp.corner - 1.0f, 1.0f);
            g.setColour(juce::Colours::black.withAlpha(0.55f * k));
            g.drawRoundedRectangle(lampInner, innerCorner, 1.0f);
            g.setColour(juce::Colours::white.withAlpha(0.04f * k));
            g.drawRoundedRectangle(lampInner.translated(0.0f, 1.0f), innerCorner, 1.0f);
            g.setColour(juce::Colours::white.withAlpha(0.05f * k));
            // The gloss stays one pixel inside the lamp's border and covers the upper 55% of what
            // remains; the limits at 0 keep a tiny lamp from getting a negative size.
            g.fillRoundedRectangle(lamp.area.getX() + 1.0f, lamp.area.getY() + 1.0f,
                                   juce::jmax(lamp.area.getWidth() - 2.0f, 0.0f),
                                   juce::jmax(0.55f * (lamp.area.getHeight() - 2.0f), 0.0f), innerCorner);
        }
        // Two strokes on the same path, a wide faint one and a narrow stronger one, make the glow.
        // The strengths for a button that is merely active are 0.65 of those for one that is on,
        // for example 0.12 becomes 0.078.
        if (enabled && on)
        {
            g.setColour(pal.sourceColour.withAlpha((focused ? 0.12f : 0.08f) * k));
            g.strokePath(p, juce::PathStrokeType(1.5f));
            g.setColour(pal.sourceColour.withAlpha((focused ? 0.22f : 0.15f) * k));
            g.strokePath(p, juce::PathStrokeType(1.0f));
        }
        else if (enabled && active)
        {
            g.setColour(pal.sourceColour.withAlpha((focused ? 0.078f : 0.052f) * k));
            g.strokePath(p, juce::PathStrokeType(1.5f));
            g.setColour(pal.sourceColour.withAlpha((focused ? 0.143f : 0.0975f) * k));
            g.strokePath(p, juce::PathStrokeType(1.0f));
        }
        return;
    }

    // A toggle button with a connected edge counts as a segment even without the property.
    // drawButtonText repeats this condition to choose its text colour, so both have to change
    // together.
    const bool segmented = PluginProps::get(button, PluginProps::segmented) || (button.isToggleable() && edges != 0);
    if (segmented)
    {
        const bool on = button.isToggleable() && button.getToggleState();
        const auto p = cornerAwareRoundedRectangle(r, 6.0f, edges);
        const auto accentColour = highlight ? pal.sourceColour : pal.keyColour;
        const float mix = highlight ? 0.1f : 0.07f;
        auto f = pal.backgroundColour.darker(0.2f);
        if (on)
            f = f.brighter(0.08f).interpolatedWith(accentColour, mix);
        else if (active)
            f = f.brighter(0.03f);
        if (!enabled)
            f = f.withMultipliedAlpha(0.55f);
        if (down)
            f = f.darker(0.1f);
        // A segment at rest looks sunken: the gradient runs vertically from dark at the top to
        // lighter at the bottom. An on or active segment looks raised, with a radial light from
        // the upper left.
        if (!on && !active)
        {
            juce::ColourGradient body(shadeTowardsBackground(f, 0.55f), 0.0f, r.getY(),
                                      shadeAwayFromBackground(f, 0.06f), 0.0f, r.getBottom(), false);
            body.addColour(0.45, shadeTowardsBackground(f, 0.35f));
            g.setGradientFill(body);
            g.fillPath(p);
            g.setColour(juce::Colours::black.withAlpha(0.26f));
            g.strokePath(p, juce::PathStrokeType(1.0f));
        }
        else
        {
            // s scales the raised look, full when on and 0.55 when only active. z follows the same
            // scale, 0.08 + 0.12 s, which gives 0.2 and 0.146; the outer stop darkens by 0.58 or
            // 0.445.
            const float s = on ? 1.0f : 0.55f;
            const float z = on ? 0.2f : 0.146f;
            juce::ColourGradient body(shadeAwayFromBackground(f, z), r.getX() + 0.2f * r.getWidth(),
                                      r.getY() + 0.1f * r.getHeight(), shadeTowardsBackground(f, 0.28f + 0.3f * s),
                                      r.getRight(), r.getBottom(), true);
            body.addColour(0.55, shadeTowardsBackground(f, 0.18f + 0.14f * s));
            g.setGradientFill(body);
            g.fillPath(p);
            drawTextureOverlay(g, p, r, 0,
                               0.048f * s * (PluginProps::get(button, PluginProps::segmented) ? 1.1f : 1.0f));
            g.setColour(juce::Colours::white.withAlpha(0.08f * s));
            g.strokePath(p, juce::PathStrokeType(1.0f));
            g.setColour(juce::Colours::black.withAlpha(0.3f * s));
            g.drawRoundedRectangle(reducedBy(r, 1.0f), 5.0f, 1.0f);
            if (on && enabled)
            {
                fillFieldGloss(g, r, 0.55f, 0.08f);
                strokeGlow(g, p, accentColour, 0.12f, 0.3f, 1.5f);
            }
        }
        // The later button of a pair draws the divider on its left or top edge, so each join gets
        // one line and not two: in a row of three, the second and the third draw it. A segment
        // joined on both sides, left and top, draws only the left line.
        if ((edges & juce::Button::ConnectedOnLeft) != 0)
        {
            g.setColour(juce::Colours::black.withAlpha(0.32f));
            g.fillRect(r.getX(), r.getY(), 1.0f, r.getHeight());
            g.setColour(juce::Colours::white.withAlpha(0.05f));
            g.fillRect(r.getX() + 1.0f, r.getY(), 1.0f, r.getHeight());
        }
        else if ((edges & juce::Button::ConnectedOnTop) != 0)
        {
            g.setColour(juce::Colours::black.withAlpha(0.32f));
            g.fillRect(r.getX(), r.getY(), r.getWidth(), 1.0f);
            g.setColour(juce::Colours::white.withAlpha(0.05f));
            g.fillRect(r.getX(), r.getY() + 1.0f, r.getWidth(), 1.0f);
        }
        if (on && enabled)
        {
            // Segments joined only above or below form a column and get their bar on the right
            // edge; others get it along the bottom. An 80 x 24 segment in a row has a bar 68 wide
            // and 3 high at (6, 21).
            const bool vertical = (edges & (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom)) != 0
                                  && (edges & (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight)) == 0;
            const auto bar = vertical ? juce::Rectangle<float>(r.getRight() - 3.0f, r.getY() + 6.0f, 3.0f,
                                                               r.getHeight() - 12.0f)
                                      : juce::Rectangle<float>(r.getX() + 6.0f, r.getBottom() - 3.0f,
                                                               juce::jmax(r.getWidth() - 12.0f, 0.0f), 3.0f);
            // The faint, enlarged copy goes first and serves as a halo around the solid bar.
            g.setColour(accentColour.withAlpha(0.28f));
            fillBar(g, vertical ? bar.expanded(0.0f, 2.0f) : bar.expanded(0.0f, 2.0f), 1.0f, vertical);
            g.setColour(accentColour.withAlpha(0.9f));
            fillBar(g, bar, 1.0f, vertical);
        }
        if (enabled && (focused || highlight))
        {
            g.setColour(accentColour.withAlpha(focused ? 0.22f : 0.16f));
            g.strokePath(p, juce::PathStrokeType(highlight ? 1.5f : 1.0f));
        }
        return;
    }

    // Standard style.
    const bool on = button.isToggleable() && edges == 0 && button.getToggleState();
    // A toggled button is filled with the text colour; drawButtonText matches this by writing in
    // the background colour. Disabled buttons keep this inversion but lose the bar at the bottom.
    auto f = on ? pal.textColour
                : (subpage ? pal.backgroundColour.interpolatedWith(pal.sourceColour, 0.045f) : pal.backgroundColour);
    if (!enabled)
        f = f.withMultipliedAlpha(0.55f);
    const auto p = cornerAwareRoundedRectangle(r, 6.0f, edges);
    // Uses JUCE's highlighted flag and not the wider mouse and focus test, so a button that merely
    // has the focus keeps its body colour and shows the focus through the outline drawn last.
    // Pressing takes precedence over highlighting.
    if (down)
        f = shadeTowardsBackground(f, 0.15f);
    else if (highlighted)
        f = shadeAwayFromBackground(f, 0.02f);
    juce::ColourGradient body(f.brighter(0.0275f), r.getX(), r.getY(), f.darker(0.175f), r.getRight(), r.getBottom(),
                              true);
    body.addColour(0.55, f.darker(0.07f));
    g.setGradientFill(body);
    g.fillPath(p);
    drawTextureOverlay(g, p, r, 0, highlighted ? 0.24f : 0.192f);
    auto c = highlight ? pal.sourceColour.interpolatedWith(pal.textColour, 0.5f) : f;
    if (!enabled)
        c = c.withMultipliedAlpha(0.55f);
    const auto e = c.brighter(0.22f);
    const float w = highlight ? 2.0f : 1.0f;
    const auto d = (highlight ? shadeAwayFromBackground(c, 0.1f) : shadeTowardsBackground(c, 0.6f)).withAlpha(0.4f);
    // The outline is stroked twice on the same path: an even light line first, then a gradient
    // that goes from light at the top left to colour d at the bottom right. With the highlight
    // property d is lighter than c; otherwise it is darker and gives the edge its depth.
    g.setColour(e.withAlpha(0.3f));
    g.strokePath(p, juce::PathStrokeType(w));
    g.setGradientFill(
        juce::ColourGradient(e.withAlpha(0.3f), r.getX(), r.getY(), d, r.getRight(), r.getBottom(), true));
    g.strokePath(p, juce::PathStrokeType(w));

    if (button.getToggleState() && button.isToggleable() && enabled)
    {
        const auto bar = highlight ? pal.sourceColour : pal.keyColour;
        g.setColour(bar.withAlpha(0.3f));
        fillBar(g, {r.getX() + 6.0f, r.getBottom() - 3.0f, juce::jmax(r.getWidth() - 12.0f, 0.0f), 4.0f}, 1.0f, false);
        g.setColour(bar.withAlpha(0.65f));
        fillBar(g, {r.getX() + 6.0f, r.getBottom() - 2.0f, juce::jmax(r.getWidth() - 12.0f, 0.0f), 2.0f}, 1.0f, false);
    }
    if (subpage)
    {
        // The marker sits on the side away from the chevron: on the left for a forward button, on
        // the right for one with subpageBack. There 3.5 is the bar's width of 2.5 plus the same 1
        // px margin as on the left.
        const float x0 = PluginProps::get(button, PluginProps::subpageBack) ? r.getRight() - 3.5f : r.getX() + 1.0f;
        // 18% of the height within 4..7 px: a 24 px button gets 4.32 at each end and a bar 15.36
        // high, while 40 px would give 7.2 and is held at 7.
        const float inset = juce::jlimit(4.0f, 7.0f, 0.18f * r.getHeight());
        const float y0 = r.getY() + inset;
        const float q = !enabled ? 0.24f : (highlighted || down || focused) ? 0.92f : 0.64f;
        g.setColour(pal.sourceColour.withAlpha(0.18f * q));
        fillBar(g, {x0 - 1.0f, y0 - 1.5f, 4.5f, juce::jmax(r.getHeight() - 2.0f * inset + 3.0f, 0.0f)}, 2.0f, true);
        g.setColour(pal.sourceColour.withAlpha(q));
        fillBar(g, {x0, y0, 2.5f, r.getHeight() - 2.0f * inset}, 1.25f, true);
    }
    if (enabled && (highlighted || focused))
    {
        g.setColour(pal.textColour.withAlpha(0.12f));
        g.strokePath(p, juce::PathStrokeType(highlight ? 1.5f : 1.0f));
    }
}

//==============================================================================
void PluginLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const auto& pal = palette;
    const int width = button.getWidth();
    const int height = button.getHeight();
    const bool enabled = button.isEnabled();
    const auto font = getTextButtonFont(button, height);
    const auto text = button.getButtonText();
    const int edges = button.getConnectedEdgeFlags();

    // Indents follow JUCE's own button text, but the text stays on one line and ends in an
    // ellipsis. An 80 x 24 button with a font height of 13 has f6 = 8, left and right 8, v = 4 and
    // 64 px for the text; a connected left edge reduces left to 5. button.findColour respects
    // colours set on the single button.
    if (!PluginProps::get(button, PluginProps::themed))
    {
        g.setFont(font);
        g.setColour(button
                        .findColour(button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId)
                        .withMultipliedAlpha(enabled ? 1.0f : 0.5f));
        const int v = juce::jmin(4, button.proportionOfHeight(0.3f));
        const int f6 = juce::roundToInt(0.6f * font.getHeight());
        const int half = juce::jmin(width, height) / 2;
        const int left = juce::jmin(f6, 2 + half / (button.isConnectedOnLeft() ? 4 : 2));
        const int right = juce::jmin(f6, 2 + half / (button.isConnectedOnRight() ? 4 : 2));
        const int textWidth = width - left - right;
        if (textWidth > 0)
            g.drawText(text, left, v, textWidth, height - 2 * v, juce::Justification::centred, true);
        return;
    }

    const bool highlight = PluginProps::get(button, PluginProps::highlight);
    const bool subpage = PluginProps::get(button, PluginProps::subpage);
    const bool subpageBack = PluginProps::get(button, PluginProps::subpageBack);
    const bool symbolic = PluginProps::get(button, PluginProps::symbolic);
    const bool active = enabled && (isMouseOverWithin(button) || hasFocusWithin(button) || highlighted || down);

    // The text starts 7 px from the left and leaves room for the arrows on the right: a width of
    // 100 gives 70, so it ends 23 px before the edge. The nested limits bring narrow buttons down
    // to 0 and never to a negative width.
    if (PluginProps::get(button, PluginProps::comboBoxLike))
    {
        g.setFont(font);
        g.setColour(findColour(juce::ComboBox::textColourId).withMultipliedAlpha(enabled ? 1.0f : 0.5f));
        const int w = juce::jmax(juce::jmax(juce::jmax(width - 20, 1) - 5, 0) - 5, 0);
        const int h = juce::jmax(juce::jmax(height - 2, 1) - 2, 0);
        g.drawText(text, 7, 1, w, h, juce::Justification::centredLeft, true);
        return;
    }

    // Limited to dark palettes, because drawButtonBackground leaves before its lamp when the
    // palette is light; leveler text then follows the general colour rules below.
    if (isLevelerButton(button) && !pal.isLight)
    {
        const auto r = snappedBounds(button);
        const auto lamp = levelerLamp(r, buttonCorner(r), down).area;
        const float dx = juce::jmax(0.06f * lamp.getWidth(), 4.0f);
        const float dy = juce::jmax(0.16f * lamp.getHeight(), 2.0f);
        const juce::Rectangle<float> area(lamp.getX() + dx, lamp.getY() + dy,
                                          juce::jmax(lamp.getWidth() - 2.0f * dx, 0.0f),
                                          juce::jmax(lamp.getHeight() - 2.0f * dy, 0.0f));
        // Replaces the font chosen at the top, for symbolic buttons too: the size follows the
        // lamp, 62% of its height within 10..18. A lamp 18.104 high gives about 11.2.
        g.setFont(manager.getFont(juce::jlimit(10.0f, 18.0f, 0.62f * lamp.getHeight())).withExtraKerningFactor(0.08f));
        float k = enabled ? 1.0f : 0.45f;
        const bool on = buttonIsOn(button);
        // Draws one copy of the caption, shifted by an offset. Glow and shadow are made of such
        // copies, so their order counts: the real text colour q goes on last, at offset 0.
        const auto drawAt = [&](juce::Colour c, float ox, float oy) {
            g.setColour(c);
            g.drawText(text, area.translated(ox, oy), juce::Justification::centred, true);
        };
        juce::Colour q;
        if (on)
        {
            q = (active ? pal.sourceColour.brighter(0.07f) : pal.sourceColour).withMultipliedAlpha(k);
            if (enabled)
            {
                const auto glow = pal.sourceColour.withAlpha((active ? 0.32f : 0.26f) * k);
                for (auto [ox, oy] : {std::pair{0.0f, -1.0f}, {0.0f, 1.0f}, {-1.0f, 0.0f}, {1.0f, 0.0f}})
                    drawAt(glow, ox, oy);
                drawAt(pal.sourceColour.withAlpha((active ? 0.18f : 0.14f) * k), 0.0f, 0.0f);
            }
        }
        else
        {
            const auto base = pal.textColour.withMultipliedAlpha(0.7f);
            // q has to be fixed before k is reduced below; computed afterwards, the caption itself
            // would fade to 30% while the button is active.
            q = (active ? base.brighter(0.07f) : base).withMultipliedAlpha(k);
            if (enabled)
            {
                drawAt(juce::Colours::black.withAlpha(0.55f * k), 0.0f, 1.0f);
                drawAt(juce::Colours::white.withAlpha(0.04f * k), 0.0f, -1.0f);
                if (active)
                {
                    // The glow of a button that is off has 30% of its usual strength: 0.32 becomes
                    // 0.096 and 0.18 becomes 0.054.
                    k *= 0.3f;
                    const auto glow = pal.sourceColour.withAlpha(0.32f * k);
                    for (auto [ox, oy] : {std::pair{0.0f, -1.0f}, {0.0f, 1.0f}, {-1.0f, 0.0f}, {1.0f, 0.0f}})
                        drawAt(glow, ox, oy);
                    drawAt(pal.sourceColour.withAlpha(0.18f * k), 0.0f, 0.0f);
                }
            }
        }
        drawAt(q, 0.0f, 0.0f);
        return;
    }

    juce::Colour colour;
    const bool toggleable = button.isToggleable();
    const bool segmented = PluginProps::get(button, PluginProps::segmented) || (toggleable && edges != 0);
    const bool on = button.getToggleState();
    if (!toggleable)
    {
        colour = pal.textColour.withMultipliedAlpha(enabled ? 1.0f : 0.5f);
    }
    else if (!segmented)
    {
        // In a dark palette the button's body has taken the text colour when on, so the text takes
        // the background colour. The light palette keeps the text colour in both states.
        const auto base = on && !pal.isLight ? pal.backgroundColour : pal.textColour;
        colour = base.withMultipliedAlpha(!enabled ? 0.5f : on ? 1.0f : 0.85f);
    }
    else
    {
        auto accentColour = highlight ? pal.sourceColour : pal.keyColour;
        if (pal.isLight)
            accentColour = accentColour.darker(0.2f);
        // The text leans 28% towards the accent and is then made fully opaque, since the light
        // palette's text colour starts with an alpha of 0.98. Disabled segments fall through to
        // the two branches below, on or off, and get an alpha of 0.45.
        if (enabled && on)
        {
            colour = pal.textColour.interpolatedWith(accentColour, 0.28f);
            if (pal.isLight)
                colour = colour.darker(0.05f);
            colour = colour.withAlpha(1.0f);
        }
        else if (pal.isLight)
        {
            colour = on ? pal.textColour.darker(0.05f) : pal.textColour;
            colour = colour.withAlpha(!enabled ? 0.45f : active ? 0.92f : 0.78f);
        }
        else
        {
            colour = pal.textColour.withAlpha(!enabled ? 0.45f : active ? 0.88f : 0.7f);
        }
    }
    if (subpage && enabled)
        colour = colour.interpolatedWith(pal.isLight ? pal.sourceColour.darker(0.12f) : pal.sourceColour,
                                         active ? 0.34f : 0.18f);

    g.setFont(font);
    g.setColour(colour);
    const int v = button.proportionOfHeight(0.3f);
    const int f6 = juce::roundToInt(0.6f * font.getHeight());
    // Connected sides need less padding, 3 px in place of 5, and a small font can reduce either
    // further through f6.
    int right = juce::jmin(f6, button.isConnectedOnRight() ? 3 : 5);
    int left = juce::jmin(f6, button.isConnectedOnLeft() ? 3 : 5);
    const int arrowSpace = subpage ? subpageArrowSpace(height) : 0;
    // Reserves the chevron's column on its own side only, so the text is centred in what is left.
    // For a 100 x 24 forward button with a font height of 13, left is 5, right is 5 + 13 = 18 and
    // 77 px remain.
    if (subpage)
        (subpageBack ? left : right) += arrowSpace;
    const int textWidth = width - left - right;
    const int vertical = juce::jmin(v, 4);
    if (textWidth > 0)
        g.drawText(text, left - 1, vertical + (symbolic ? 1 : 0), textWidth, height - 2 * vertical,
                   juce::Justification::centred, true);

    if (subpage)
    {
        const float a = (float) arrowSpace;
        // The chevron's centre lies 65% of the reserved space from the edge: 8.45 px for a space
        // of 13. Pressing moves the chevron down by a pixel while the text stays in place.
        const float cx = subpageBack ? 0.65f * a : (float) width - 0.65f * a;
        const float cy = (float) height / 2.0f + (down ? 1.0f : 0.0f);
        const float s = juce::jlimit(3.5f, 5.0f, 0.14f * (float) height);
        const float hw = 0.55f * s;
        // Mirrors the three points around cx, so that one path serves both directions: the tip
        // points right for forward and left for back.
        const float dir = subpageBack ? -1.0f : 1.0f;
        juce::Path chevron;
        chevron.startNewSubPath(cx - dir * hw, cy - s);
        chevron.lineTo(cx + dir * hw, cy);
        chevron.lineTo(cx - dir * hw, cy + s);
        const auto tint = pal.isLight ? pal.sourceColour.darker(0.12f) : pal.sourceColour;
        g.setColour(tint.withAlpha(!enabled ? 0.3f : active ? 0.95f : 0.72f));
        g.strokePath(chevron, juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

//==============================================================================
void PluginLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const auto& pal = palette;
    const bool enabled = button.isEnabled();
    const bool highlight = PluginProps::get(button, PluginProps::highlight);
    const bool active = enabled && (isMouseOverWithin(button) || hasFocusWithin(button) || highlighted || down);
    const float a = enabled ? 1.0f : 0.5f;
    const bool ticked = button.getToggleState();
    // drawTickBox makes the same choice of accent; keep the two equal, or the bar and text tint
    // here would not match the box.
    const auto accentColour = pal.isLight ? pal.sourceColour.darker(0.08f)
                                          : (highlight ? pal.sourceColour : pal.keyColour);
    const int width = button.getWidth();
    const int height = button.getHeight();

    auto text = button.findColour(juce::ToggleButton::textColourId).withMultipliedAlpha(a);
    if (enabled && ticked)
        text = text.interpolatedWith(accentColour, active ? 0.18f : 0.12f);

    // With noshadow the whole body is left out, not just a shadow: the tick box and the text are
    // then all that is painted. In a light palette the body is only a faint wash that appears
    // while the button is active.
    if (!PluginProps::get(button, PluginProps::noshadow))
    {
        if (pal.isLight)
        {
            if (active)
            {
                g.setColour(accentColour.withAlpha(down ? 0.075f : 0.045f));
                g.fillRoundedRectangle(0.5f, 0.5f, (float) juce::jmax(width - 1, 0), (float) juce::jmax(height - 1, 0),
                                       6.0f);
            }
        }
        else
        {
            const auto r = snappedBounds(button);
            juce::Path p;
            p.addRoundedRectangle(r, 6.0f);
            const auto b = stateBodyColour(pal.backgroundColour.interpolatedWith(juce::Colours::black, 0.18f), enabled,
                                           down, active);
            // The fourth stop is added to the gradient before it is handed over: fillRecessedField
            // takes the body as const and cannot be given the state-dependent tint later.
            auto body = bodyGradient(b, r, 0.055f, 0.294f, 0.18f, 0.82f);
            body.addColour(0.55, b.interpolatedWith(accentColour, ticked && active ? 0.1f
                                                                  : ticked         ? 0.08f
                                                                  : active         ? 0.04f
                                                                                   : 0.02f)
                                     .darker(0.1f));
            fillRecessedField(g, p, r, body, active, 0.55f, 0.07f);
            if (enabled && (active || highlight))
                strokeGlow(g, p, highlight ? pal.sourceColour : pal.keyColour, active ? 0.12f : 0.09f,
                           active ? 0.26f : 0.2f, highlight ? 1.5f : 1.0f);
            if (ticked && enabled)
            {
                // The bar keeps 10 px free at each end: bounds 120 wide give a bar of 100, and
                // bounds under 20 give none. Its halo is 7 px high and starts 2 px above it.
                const float barWidth = juce::jmax(r.getWidth() - 20.0f, 0.0f);
                g.setColour(accentColour.withAlpha(0.26f));
                fillBar(g, {r.getX() + 10.0f, r.getBottom() - 5.0f, barWidth, 7.0f}, 1.0f, false);
                g.setColour(accentColour.withAlpha(0.85f));
                fillBar(g, {r.getX() + 10.0f, r.getBottom() - 3.0f, barWidth, 3.0f}, 1.0f, false);
            }
        }
    }

    // The box keeps its size at every button height and is centred vertically on a whole pixel: at
    // 24 px the offset of 4.3 becomes 4. The button passes itself on, so its highlight property
    // reaches the box too.
    drawTickBox(g, button, 6.0f, (float) juce::roundToInt(((float) height - 15.4f) * 0.5f), 15.4f, 15.4f, ticked,
                enabled, highlighted, down);

    g.setFont(manager.getFont(13.0f));
    g.setColour(text);
    // Starts at 29, to the right of the box, and keeps 2 px free at the right edge: a width of 120
    // leaves 89. The last argument turns off the ellipsis, so a text that is too long is cut.
    const int textWidth = juce::jmax(width - 31, 0);
    if (textWidth > 0)
        g.drawText(button.getButtonText(), 29, -1, textWidth, height, juce::Justification::centredLeft, false);
}

void PluginLookAndFeel::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                    bool ticked, bool isEnabled, bool highlighted, bool down)
{
    const auto& pal = palette;
    const auto b = roundedRect(x, y, w, h);
    const float m = juce::jmin(b.getWidth(), b.getHeight());
    const float c = juce::jmin(0.35f * m, 6.0f);
    const bool highlight = PluginProps::get(component, PluginProps::highlight);
    const auto accentColour = pal.isLight ? pal.sourceColour.darker(0.08f)
                                          : (highlight ? pal.sourceColour : pal.keyColour);
    const bool active = isEnabled && (isMouseOverWithin(component) || hasFocusWithin(component) || highlighted || down);
    const float k = isEnabled ? 1.0f : 0.55f;
    const auto tickPath = [](juce::Rectangle<float> area) {
        juce::Path tick;
        tick.startNewSubPath(area.getX() + 0.18f * area.getWidth(), area.getY() + 0.5f * area.getHeight());
        tick.lineTo(area.getX() + 0.42f * area.getWidth(), area.getY() + 0.78f * area.getHeight());
        tick.lineTo(area.getX() + 0.86f * area.getWidth(), area.getY() + 0.22f * area.getHeight());
        return tick;
    };
    const juce::PathStrokeType tickStroke(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    if (pal.isLight)
    {
        const float corner = juce::jmin(0.25f * m, 3.0f);
        const auto outlineArea = reducedBy(b.translated(0.5f, 0.5f), 0.5f);
        // An unticked box is finished here, with the field colour and an outline that turns to the
        // accent while active. A ticked one is filled with the accent, which is why its tick is
        // white.
        if (!ticked)
        {
            auto fill = pal.fieldColour;
            if (down)
                fill = fill.interpolatedWith(pal.textColour, 0.04f);
            if (active)
                fill = fill.interpolatedWith(accentColour, 0.055f);
            g.setColour(fill.withMultipliedAlpha(k));
            g.fillRoundedRectangle(b, corner);
            g.setColour(active ? accentColour.withAlpha(0.42f) : pal.textColour.withAlpha(0.24f));
            g.drawRoundedRectangle(outlineArea, corner, active ? 1.5f : 1.0f);
            return;
        }
        auto fill = down ? accentColour.interpolatedWith(pal.textColour, 0.1f) : accentColour;
        g.setColour(fill.withMultipliedAlpha(k));
        g.fillRoundedRectangle(b, corner);
        g.setColour(accentColour.withAlpha(0.72f * k));
        g.drawRoundedRectangle(outlineArea, corner, 1.0f);
        // This tick has its own proportions and does not use tickPath. For a 15 px square box, m
        // is 15, the inset 3.45 and wp 8.1, so the tick runs from x = 4.1 to x = 11.55 within the
        // box.
        const float inset = 0.23f * m;
        const float wp = b.getWidth() - 0.46f * m, hp = b.getHeight() - 0.46f * m;
        juce::Path tick;
        tick.startNewSubPath(b.getX() + inset + 0.08f * wp, b.getY() + inset + 0.5f * hp);
        tick.lineTo(b.getX() + inset + 0.4f * wp, b.getY() + inset + 0.92f * hp);
        tick.lineTo(b.getX() + inset + wp, b.getY() + inset + 0.06f * hp);
        g.setColour(juce::Colours::white.withAlpha(0.95f * k));
        g.strokePath(tick, tickStroke);
        return;
    }

    // Dark: a small field with a well inside.
    juce::Path p;
    p.addRoundedRectangle(b, c);
    const auto base = stateBodyColour(pal.backgroundColour.interpolatedWith(juce::Colours::black, 0.24f), isEnabled,
                                      down, active);
    juce::ColourGradient body(base.brighter(0.055f), b.getX() + 0.18f * w, b.getY(), base.darker(0.294f),
                              b.getX() + 0.82f * w, b.getY() + h, false);
    body.addColour(0.55, base.darker(0.126f));
    g.setGradientFill(body);
    g.fillPath(p);
    drawTextureOverlay(g, p, b, 0, active ? 0.0552f : 0.048f);
    drawRecessedEdge(g, b, c, 0.3f, 0.18f);

    // The well moves one pixel right and down when pressed while the outer field stays, which
    // makes it look pushed in. The bar and the tick are placed relative to the well and move
    // along.
    auto well = reducedBy(b, 2.0f);
    if (down)
        well = well.translated(1.0f, 1.0f);
    // Two pixels less than the outer corner, matching the 2 px reduction so that both curves stay
    // parallel, but at least 1.
    const float wellCorner = juce::jmax(c - 2.0f, 1.0f);
    juce::Colour v;
    if (ticked)
    {
        v = accentColour.brighter(0.06f);
        if (active)
            v = v.brighter(0.06f);
    }
    else
    {
        v = pal.backgroundColour.darker(0.18f)
                .interpolatedWith(juce::Colours::black, 0.22f)
                .interpolatedWith(accentColour, active ? 0.06f : 0.03f);
    }
    if (!isEnabled)
        v = v.withMultipliedAlpha(0.65f);
    juce::Path wellPath;
    wellPath.addRoundedRectangle(well, wellCorner);
    {
        // The texture and the shine are not shaped like the well and would spill over its rounded
        // corners, hence the clip. The block ends the saved state before the outlines below; under
        // the clip, the outer half of their strokes would be cut off.
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(wellPath);
        if (ticked && isEnabled)
        {
            g.setColour(v.withAlpha(0.22f * k));
            g.fillPath(wellPath);
        }
        g.setGradientFill(juce::ColourGradient(v.brighter(ticked ? 0.099f : 0.055f).withAlpha(0.95f * k), well.getX(),
                                               well.getY(), v.darker(ticked ? 0.385f : 0.28f).withAlpha(0.95f * k),
                                               well.getRight(), well.getBottom(), false));
        g.fillPath(wellPath);
        drawTextureOverlay(g, well, 3, (ticked ? 0.168f : 0.0864f) * k);
        // Rounds a size to whole pixels and turns a negative one into 0. With m = 15 and a well 11
        // px square, the shine is 0.55 x 5 = 2.75, so 3 wide, and 0.4 x 5 = 2 high.
        const auto sized = [](float v2) { return v2 > 0.0f ? (float) juce::roundToInt(v2) : 0.0f; };
        const juce::Rectangle<float> shine(
            (float) juce::roundToInt(well.getX() + 0.2f * m), (float) juce::roundToInt(well.getY() + 0.15f * m),
            sized(0.55f * (well.getWidth() - 0.4f * m)), sized(0.4f * (well.getHeight() - 0.4f * m)));
        g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(ticked ? 0.28f : 0.1f), shine.getX(),
                                               shine.getY(), juce::Colours::white.withAlpha(0.0f), shine.getRight(),
                                               shine.getBottom(), false));
        g.fillEllipse(shine);
    }
    g.setColour(v.brighter(0.22f).withAlpha((active ? 0.45f : ticked ? 0.32f : 0.16f) * k));
    g.drawRoundedRectangle(reducedBy(well.translated(0.5f, 0.5f), 0.5f), wellCorner, 1.0f);
    g.setColour(juce::Colours::black.withAlpha(0.26f));
    g.drawRoundedRectangle(well, wellCorner, 1.0f);
    if (ticked && isEnabled)
    {
        // A short bar at the foot of the well, 2 px in from either side, repeats the on mark of
        // the kit's other buttons. The limit at 0 covers wells narrower than 4 px.
        const float barX = (float) juce::roundToInt(well.getX() + 2.0f);
        const float barW = juce::jmax((float) juce::roundToInt(well.getWidth() - 4.0f), 0.0f);
        g.setColour(accentColour.withAlpha(0.3f));
        fillBar(g, {barX, well.getBottom() - 4.0f, barW, 4.0f}, 1.0f, false);
        g.setColour(accentColour.withAlpha(0.8f));
        fillBar(g, {barX, well.getBottom() - 3.0f, barW, 2.0f}, 1.0f, false);
    }
    // The tick comes after the shine and the bar so that neither covers it. It is drawn for a
    // disabled box as well, dimmed by k, so the state stays readable.
    if (ticked)
    {
        g.setColour(juce::Colours::white.withAlpha(0.9f * k));
        g.strokePath(tickPath(reducedBy(well, 4.0f).toNearestInt().toFloat()), tickStroke);
    }
    if (isEnabled && active)
    {
        g.setColour(accentColour.withAlpha(0.18f));
        g.drawRoundedRectangle(reducedBy(b.translated(0.5f, 0.5f), 0.5f), c, 1.0f);
    }
}
