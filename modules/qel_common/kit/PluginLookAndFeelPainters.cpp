/*
 * Turns palette colours and component state into layered shapes: shadow, body, texture, then
 * edges. drawDropShadow builds on drawSoftShadow, which in turn runs drawSoftShadowSteps, and
 * textures go through manager. drawFieldBackground branches on palette.isLight and sends the dark
 * variant through fillRecessedField, while the light button and slider painters have no dark
 * branch. Later layers cover earlier ones, so the order of calls within a painter is part of its
 * result. Painters that narrow the clip region do so inside a saved graphics state, so callers get
 * their clip back.
 */
#include "qel_common/kit/PluginLookAndFeel.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginLookAndFeelDrawing.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"

// The shared painters of the look and feel: palette shading, shadows, the field painter, the
// light-palette button and slider, the dark slider band and the combo arrows. Stateless: every
// call reads the palette and the component's properties and state at that moment.

using namespace plugin_laf;

// Light palettes brighten and dark ones darken, each with its own factor, so one amount serves
// both. An amount of 0.4 becomes brighter(0.296) on light and darker(0.28) on dark.
juce::Colour PluginLookAndFeel::shadeTowardsBackground(juce::Colour colour, float amount) const
{
    return palette.isLight ? colour.brighter(amount * 0.74f) : colour.darker(amount * 0.7f);
}

// The opposite direction, with smaller factors: an amount of 0.06 becomes darker(0.0288) on light
// and brighter(0.033) on dark.
juce::Colour PluginLookAndFeel::shadeAwayFromBackground(juce::Colour colour, float amount) const
{
    return palette.isLight ? colour.darker(amount * 0.48f) : colour.brighter(amount * 0.55f);
}

juce::Rectangle<float> snapRectangle(juce::Rectangle<float> r)
{
    return {(float) juce::roundToInt(r.getX()), (float) juce::roundToInt(r.getY()),
            (float) juce::roundToInt(r.getWidth()), (float) juce::roundToInt(r.getHeight())};
}

// Imitates a blur by stacking rounded rectangles from the largest and faintest to the smallest and
// strongest. Where they overlap the alphas build up, so the shadow is densest near the shape and
// fades towards radius.
void drawSoftShadowSteps(juce::Graphics& g, juce::Colour colour, juce::Rectangle<float> r, int steps, float radius,
                         float baseCorner, juce::Point<float> offset)
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f || radius <= 0.0f || steps < 1)
        return;
    const float alpha = colour.getFloatAlpha() * 0.8f;
    // A single step is one offset copy at the original size. The loop would add nothing but an
    // outer layer with alpha 0.
    if (steps == 1)
    {
        g.setColour(colour.withAlpha(alpha));
        g.fillRoundedRectangle(r.translated(offset.x, offset.y), baseCorner);
        return;
    }
    for (int n = steps; n >= 0; --n)
    {
        // t runs from 1 at the outer edge to 0 at the shape. With 6 steps, radius 6 and colour
        // alpha 0.42, the layer n = 3 grows by 3 px and has alpha 0.336 times 0.25, which is
        // 0.084. The corner grows along with the rectangle to keep the layers concentric.
        const float t = (float) n / (float) steps;
        const float grow = radius * t;
        g.setColour(colour.withAlpha(alpha * (1.0f - t) * (1.0f - t)));
        g.fillRoundedRectangle(r.getX() - grow + offset.x, r.getY() - grow + offset.y,
                               juce::jmax(r.getWidth() + 2.0f * grow, 0.0f),
                               juce::jmax(r.getHeight() + 2.0f * grow, 0.0f), grow + baseCorner);
    }
}

// Six steps give seven passes, but the outermost has alpha 0, so six layers show. The corner of 5
// belongs to the ungrown rectangle.
void drawSoftShadow(juce::Graphics& g, juce::Colour colour, juce::Rectangle<float> r, juce::Point<float> offset,
                    float radius)
{
    drawSoftShadowSteps(g, colour, r, 6, radius, 5.0f, offset);
}

// Strokes the outline several times while clipped to the shape, so the outer part of each stroke
// is cut off and a shadow remains inside the edge. An offset moves the strokes but not the clip,
// which makes the shadow deeper on one side.
void drawInnerShadowSteps(juce::Graphics& g, const juce::Path& path, juce::Colour colour, int steps, float width,
                          juce::Point<float> offset)
{
    if (steps < 1)
        return;
    juce::Graphics::ScopedSaveState state(g);
    // The clip has to use the path before it is moved, or the shadow would spill over the shape's
    // edge.
    g.reduceClipRegion(path);
    auto moved = path;
    if (offset.x != 0.0f || offset.y != 0.0f)
        moved.applyTransform(juce::AffineTransform::translation(offset.x, offset.y));
    const float alpha = colour.getFloatAlpha();
    const float widest = juce::jmax(5.0f * width, 1.0f);
    for (int j = 0; j < steps; ++j)
    {
        // Goes from wide and faint to narrow and strong. Width 2 with 3 steps gives strokes of 10,
        // 5.5 and 1 px at 0.06, 0.17 and 0.28 of the colour's alpha. A single step is handled
        // apart, as steps - 1 would divide by zero.
        const float t = steps == 1 ? 1.0f : (float) j / (float) (steps - 1);
        const float w = steps == 1 ? widest : widest + (1.0f - widest) * t;
        const float a = steps == 1 ? 0.22f * alpha : (0.06f + (0.28f - 0.06f) * t) * alpha;
        g.setColour(colour.withAlpha(a));
        g.strokePath(moved, juce::PathStrokeType(w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

// A fixed variant with strokes of 10, 5.5 and 1 px, the same layers that drawInnerShadowSteps
// makes from 3 steps, width 2 and this offset. Moving the strokes up and left leaves more shadow
// along the right and bottom edges.
void drawInnerShadow(juce::Graphics& g, const juce::Path& path, juce::Colour colour)
{
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(path);
    auto moved = path;
    moved.applyTransform(juce::AffineTransform::translation(-1.0f, -1.0f));
    const float alpha = colour.getFloatAlpha();
    for (int i = 0; i < 3; ++i)
    {
        g.setColour(colour.withAlpha((0.06f + 0.11f * (float) i) * alpha));
        g.strokePath(moved, juce::PathStrokeType(10.0f - 4.5f * (float) i, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
    }
}

void PluginLookAndFeel::drawTextureOverlay(juce::Graphics& g, juce::Rectangle<float> r, int slot, float strength) const
{
    manager.drawTexture(g, r, false, slot, PluginLookAndFeelManager::roundedShape, strength, false);
}

// Limits the texture to the given path and then uses the plain overload. The saved state undoes
// the clip on return, so later outlines can reach past the path.
void PluginLookAndFeel::drawTextureOverlay(juce::Graphics& g, const juce::Path& clip, juce::Rectangle<float> r,
                                           int slot, float strength) const
{
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(clip);
    drawTextureOverlay(g, r, slot, strength);
}

void PluginLookAndFeel::drawDropShadow(juce::Graphics& g, const juce::Component& component,
                                       juce::Rectangle<float> r) const
{
    // The test has to come before grownBy, because drawSoftShadowSteps would see the grown
    // rectangle and not the empty one.
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;
    const bool enabled = component.isEnabled();
    if (!palette.isLight)
    {
        // Dark palettes get one shadow to the lower right, in a colour taken from the background
        // rather than pure black.
        const auto colour = palette.backgroundColour.interpolatedWith(juce::Colours::black, 0.42f)
                                .withAlpha(enabled ? 0.42f : 0.25f);
        drawSoftShadow(g, colour, grownBy(r, 1.0f), {1.5f, 1.75f}, 6.0f);
        return;
    }
    const float alpha = enabled ? 0.15f : 0.09f;
    const auto around = grownBy(r.translated(-0.5f, -0.5f), 1.0f);
    // Light palettes use two shadows: a centred, wider one at half alpha for a soft rim, and a
    // stronger one 1.5 px lower for depth. When enabled these are 0.075 and 0.15.
    drawSoftShadow(g, juce::Colours::black.withAlpha(alpha * 0.5f), around, {0.0f, 0.0f}, 10.0f);
    drawSoftShadow(g, juce::Colours::black.withAlpha(alpha), around, {0.0f, 1.5f}, 8.0f);
}

// Draws an up and a down triangle around the vertical centre of r, with a gap of 2 px between
// their bases. For a height of 11, s is 4.5: the upper one runs from 4.5 px to the top, the lower
// one from 6.5 px to the bottom. The width of r sets nothing but the centre.
void PluginLookAndFeel::drawUpDownArrows(juce::Graphics& g, juce::Colour c1, juce::Colour c2, juce::Rectangle<float> r,
                                         float blend)
{
    const float h2 = r.getHeight() / 2.0f;
    const float cx = r.getX() + r.getWidth() / 2.0f;
    // Heights of 2 or less leave no triangle, so nothing is drawn.
    const float s = h2 - 1.0f;
    if (s <= 0.0f)
        return;
    juce::Path arrows;
    arrows.addTriangle(cx - s / 2.0f, r.getY() + h2 - 1.0f, cx, r.getY() + h2 - 1.0f - s, cx + s / 2.0f,
                       r.getY() + h2 - 1.0f);
    arrows.addTriangle(cx - s / 2.0f, r.getY() + h2 + 1.0f, cx, r.getY() + h2 + 1.0f + s, cx + s / 2.0f,
                       r.getY() + h2 + 1.0f);
    auto e = c1.interpolatedWith(c2, 0.4f);
    // Fills the same path three times, so with opaque colours the last pass decides the body and
    // the earlier ones show at most in the smoothed edges. With blend 0 the last colour lies 60
    // percent of the way from c1 to c2; with 0.8 it is almost c2.
    for (int i = 0; i < 3; ++i)
    {
        if (blend > 0.0f)
            e = e.interpolatedWith(c2, blend);
        g.setColour(i == 1 ? c1 : e.interpolatedWith(c2, 1.0f - (float) i / 3.0f));
        g.fillPath(arrows);
    }
}

void PluginLookAndFeel::drawFieldArrows(juce::Graphics& g, float x, float y, float w, float h) const
{
    drawUpDownArrows(g, palette.textColour, palette.backgroundColour,
                     {x + 1.5f, y + 1.5f, juce::jmax(w - 3.0f, 0.0f), juce::jmax(h - 3.0f, 0.0f)}, 0.8f);
    drawUpDownArrows(g, palette.textColour, palette.backgroundColour,
                     {x + 2.5f, y + 2.5f, juce::jmax(w - 5.0f, 0.0f), juce::jmax(h - 5.0f, 0.0f)}, 0.0f);
}

//==============================================================================
void PluginLookAndFeel::drawFieldBackground(juce::Graphics& g, juce::Colour fill, bool enabled, bool active, bool down,
                                            juce::Rectangle<float> bounds, bool highlight, bool withArrow) const
{
    // Whole-pixel bounds keep the fill and its outline sharp. All later shapes in this painter
    // derive from this area.
    const auto area = snappedRect(snapRectangle(bounds));
    juce::Path p;
    p.addRoundedRectangle(area, 6.0f);
    const auto& pal = palette;

    if (pal.isLight)
    {
        const float a = enabled ? 1.0f : 0.42f;
        // The same choice is made in the light button: highlight uses the darkened source colour,
        // otherwise colourKey 1 selects the accent colour and other keys the key colour.
        const auto tint = highlight ? pal.sourceColour.darker(0.08f)
                                    : (colourKey == 1 ? pal.accentColour : pal.keyColour);
        // The caller's fill keeps 18 percent of its weight, so light fields look alike whatever
        // colour is passed. A press then tints more than hover or focus does, and the two tints
        // are not added.
        auto f = fill.interpolatedWith(pal.fieldColour, 0.82f);
        if (down)
            f = f.interpolatedWith(tint, 0.08f);
        else if (active)
            f = f.interpolatedWith(tint, 0.035f);
        g.setColour(f.withMultipliedAlpha(a));
        g.fillPath(p);
        // Active outranks highlight for the outline, which is also the thicker one at 1.5 px.
        auto o = pal.textColour.withAlpha(0.17f);
        if (active)
            o = tint.withAlpha(0.36f);
        else if (highlight)
            o = tint.withAlpha(0.26f);
        g.setColour(o.withMultipliedAlpha(a));
        g.strokePath(p, juce::PathStrokeType(active ? 1.5f : 1.0f));
        if (withArrow)
        {
            // With the right edge at 120, the divider stands at x 100 and the arrows fill the 14
            // px after it. In a field 24 px high they start 5 px below the top.
            // positionComboBoxText narrows the label to suit this strip.
            const float ax = (float) juce::roundToInt(area.getRight() - 20.0f);
            g.setColour(pal.textColour.withAlpha(0.08f * a));
            g.fillRect(ax, area.getY(), 1.0f, area.getHeight());
            drawFieldArrows(g, ax, area.getY() + (area.getHeight() - 14.0f) / 2.0f, 14.0f, 14.0f);
        }
        return;
    }

    // The dark variant first moves the fill 22 percent towards black, then lets stateBodyColour
    // adapt it to the enabled, pressed and active state.
    const auto b = stateBodyColour(fill.interpolatedWith(juce::Colours::black, 0.22f), enabled, down, active);
    auto body = bodyGradient(b, area, 0.0385f, 0.224f, 0.34f, 0.66f);
    body.addColour(0.55, b.interpolatedWith(pal.keyColour, highlight ? 0.06f : 0.03f).darker(0.08f));
    fillRecessedField(g, p, area, body, active, 0.42f, 0.05f);
    // Highlight chooses the colour and line width of the glow, active its strength, so a
    // highlighted field still reacts to the pointer. A disabled field gets no glow.
    if (enabled && (highlight || active))
        strokeGlow(g, p, highlight ? pal.sourceColour.interpolatedWith(pal.textColour, 0.5f) : pal.keyColour,
                   active ? 0.14f : 0.1f, active ? 0.3f : 0.24f, highlight ? 1.5f : 1.0f);
    // Arrows come last, so that texture, gloss and glow do not lie over them. Their position
    // matches the light variant, but no divider is drawn.
    if (withArrow)
        drawFieldArrows(g, (float) juce::roundToInt(area.getRight() - 20.0f),
                        area.getY() + (area.getHeight() - 14.0f) / 2.0f, 14.0f, 14.0f);
}

// Expects p to be the rounded outline of area with a corner of 6, since the edge is drawn from
// area with that fixed radius. The gloss goes on last, over the texture and the edge.
void PluginLookAndFeel::fillRecessedField(juce::Graphics& g, const juce::Path& p, juce::Rectangle<float> area,
                                          const juce::ColourGradient& body, bool active, float glossFraction,
                                          float glossAlpha) const
{
    g.setGradientFill(body);
    g.fillPath(p);
    drawTextureOverlay(g, p, area, 0, active ? 0.0552f : 0.048f);
    drawRecessedEdge(g, area, 6.0f, 0.32f, 0.2f);
    fillFieldGloss(g, area, glossFraction, glossAlpha);
}

//==============================================================================
void PluginLookAndFeel::drawLightButtonBackground(juce::Graphics& g, juce::Button& button, bool highlighted,
                                                  bool down) const
{
    const auto& pal = palette;
    const auto b = snappedBounds(button);
    const bool highlight = PluginProps::get(button, PluginProps::highlight);
    const bool subpage = PluginProps::get(button, PluginProps::subpage);
    const bool subpageBack = PluginProps::get(button, PluginProps::subpageBack);
    const int edges = button.getConnectedEdgeFlags();
    // A toggle button joined to a neighbour counts as segmented even without the property.
    const bool segmented = PluginProps::get(button, PluginProps::segmented) || (button.isToggleable() && edges != 0);
    const bool enabled = button.isEnabled();
    const bool focused = hasFocusWithin(button);
    // Keyboard focus counts as active, and a disabled button does not react to any of these
    // states.
    const bool active = enabled && (isMouseOverWithin(button) || highlighted || down || focused);
    const float a = enabled ? 1.0f : 0.42f;
    const bool on = buttonIsOn(button);
    // A subpage button that is on takes the ordinary on colours, but still gets its side bar
    // further down.
    const bool subpageLook = subpage && !on;
    const auto accent = highlight ? pal.sourceColour.darker(0.08f)
                                  : (colourKey == 1 ? pal.accentColour : pal.keyColour);

    // Three cases set the fill: subpage, on and plain. In each a press adds 5.5 percent of the
    // text colour on top, so it stays visible on a button that is already active. Hover changes
    // the fill of the first and last case but not of an on button.
    auto fill = segmented ? pal.surfaceColour : pal.fieldColour;
    if (subpageLook)
    {
        if (active)
            fill = fill.interpolatedWith(accent, 0.055f);
        else
            fill = highlight ? pal.surfaceColour.interpolatedWith(accent, 0.03f) : pal.surfaceColour;
        if (down)
            fill = fill.interpolatedWith(pal.textColour, 0.055f);
    }
    else if (on)
    {
        fill = pal.buttonOnColour.interpolatedWith(accent, 0.035f);
        if (down)
            fill = fill.interpolatedWith(pal.textColour, 0.055f);
    }
    else
    {
        if (active)
            fill = fill.interpolatedWith(accent, 0.055f);
        else if (highlight)
            fill = fill.interpolatedWith(accent, 0.03f);
        if (down)
            fill = fill.interpolatedWith(pal.textColour, 0.055f);
    }

    // The edge flags are passed along so that sides joined to a neighbour can be shaped
    // differently from free corners.
    const auto path = cornerAwareRoundedRectangle(b, 6.0f, edges);
    g.setColour(fill.withMultipliedAlpha(a));
    g.fillPath(path);

    // On outranks highlight, and highlight outranks active. Focus shows separately through a
    // thicker stroke, so it remains visible in each of these cases.
    auto outline = pal.textColour.withAlpha(0.15f);
    if (on)
        outline = accent.withAlpha(0.42f);
    else if (highlight)
        outline = accent.withAlpha(active ? 0.3f : 0.22f);
    else if (active)
        outline = accent.withAlpha(0.3f);
    g.setColour(outline.withMultipliedAlpha(a));
    g.strokePath(path, juce::PathStrokeType(focused ? 1.5f : 1.0f));

    g.setColour(pal.textColour.withAlpha(0.1f * a));
    // The divider is drawn by the button that has a neighbour on its left or above it, so each
    // joint gets one line and not two. If both flags are set, the left one wins.
    if ((edges & juce::Button::ConnectedOnLeft) != 0)
        g.fillRect(b.getX(), b.getY(), 1.0f, b.getHeight());
    else if ((edges & juce::Button::ConnectedOnTop) != 0)
        g.fillRect(b.getX(), b.getY(), b.getWidth(), 1.0f);

    if (enabled && segmented && on)
    {
        g.setColour(accent.withAlpha(0.88f));
        // A column, joined just above or below, carries its marker on the right side; rows and
        // mixed or unjoined buttons carry it at the bottom. An 80 by 24 button in a row gets the
        // bar (6, 22, 68, 2).
        const bool vertical = (edges & (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom)) != 0
                              && (edges & (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight)) == 0;
        if (vertical)
            fillBar(g, {b.getRight() - 2.0f, b.getY() + 6.0f, 2.0f, juce::jmax(b.getHeight() - 12.0f, 0.0f)}, 1.0f,
                    true);
        else
            fillBar(g, {b.getX() + 6.0f, b.getBottom() - 2.0f, juce::jmax(b.getWidth() - 12.0f, 0.0f), 2.0f}, 1.0f,
                    false);
    }
    if (subpage)
    {
        // The bar keeps 18 percent of the height free at each end, within 4 to 7 px: 24 px gives
        // 4.32 and a bar of 15.36. A back button has it on the right, other subpage buttons on the
        // left.
        const float inset = juce::jlimit(4.0f, 7.0f, 0.18f * b.getHeight());
        const float barX = subpageBack ? b.getRight() - 3.0f : b.getX() + 1.0f;
        const float alpha = !enabled ? 0.22f : (active ? 0.9f : 0.62f);
        g.setColour(accent.withAlpha(alpha));
        fillBar(g, {barX, b.getY() + inset, 2.0f, b.getHeight() - 2.0f * inset}, 1.0f, true);
    }
}

//==============================================================================
float PluginLookAndFeel::lightTrackThickness(float crossSize)
{
    // The track takes 18 percent of the slider's cross size, within 4 to 6 px: 20 gives 4, 30
    // gives 5.4 and 40 gives 6.
    return juce::jlimit(4.0f, 6.0f, 0.18f * crossSize);
}

void PluginLookAndFeel::drawLightLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                              float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                              juce::Slider& slider) const
{
    // Paints the track, then the filled part, then the thumbs over both. Cross size means the
    // height of a horizontal slider and the width of a vertical one.
    const auto& pal = palette;
    const bool twoValue = style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
    const bool threeValue = style == juce::Slider::ThreeValueHorizontal || style == juce::Slider::ThreeValueVertical;
    // minRelative matters for a single value; with two or three values the bar spans the outer
    // thumbs instead.
    const bool minRelative = !twoValue && !threeValue && PluginProps::get(slider, PluginProps::minRelative);
    const bool horizontal = slider.isHorizontal();
    const bool enabled = slider.isEnabled();
    const bool hot = enabled && (slider.isMouseOverOrDragging() || hasFocusWithin(slider));
    const float a = enabled ? 1.0f : 0.42f;
    const float thickness = lightTrackThickness((float) (horizontal ? height : width));
    const float k = thickness / 2.0f;
    const auto value = (colourKey == 1 ? pal.accentColour : pal.keyColour).withMultipliedAlpha(a);

    // The track extends 4 px past each end of the slider range, so a thumb at the limit still has
    // track beneath it.
    const auto track = horizontal ? roundedRect((float) x - 4.0f, (float) y + (float) height / 2.0f - k,
                                                (float) width + 8.0f, thickness)
                                  : roundedRect((float) x + (float) width / 2.0f - k, (float) y - 4.0f, thickness,
                                                (float) height + 8.0f);
    g.setColour(pal.trackColour.withMultipliedAlpha(a));
    g.fillRoundedRectangle(track, k);
    g.setColour(pal.textColour.withAlpha(0.12f * a));
    g.drawRoundedRectangle(reducedBy(track.translated(0.5f, 0.5f), 0.5f), k, 1.0f);

    float p0, p1;
    if (twoValue || threeValue)
    {
        p0 = juce::jmin(minSliderPos, maxSliderPos);
        p1 = juce::jmax(minSliderPos, maxSliderPos);
    }
    else
    {
        const float start = minRelative ? (float) slider.getPositionOfValue(slider.getMinimum()) : minSliderPos;
        // Ordering the ends covers vertical sliders, where larger values have smaller y: a value
        // at 40 with its start at 110 fills from 40 to 110.
        p0 = juce::jmin(sliderPos, start);
        p1 = juce::jmax(sliderPos, start);
    }
    // The filled part is cut to the track, and equal ends leave an empty bar that is skipped.
    const auto bar = horizontal
                         ? track.withLeft(juce::jmax(track.getX(), p0)).withRight(juce::jmin(track.getRight(), p1))
                         : track.withTop(juce::jmax(track.getY(), p0)).withBottom(juce::jmin(track.getBottom(), p1));
    if (bar.getWidth() > 0.0f && bar.getHeight() > 0.0f)
    {
        g.setColour(value);
        g.fillRoundedRectangle(bar, k);
    }

    const auto thumb = [&](float p, bool main) {
        const float c = (float) (horizontal ? height : width);
        const float rawLength = 0.64f * c;
        // The thumb covers 64 percent of the cross size, within 14 to 20 px, and 34 percent along
        // the track, within 8 to 11. A cross size of 24 gives 15 by 8, and 40 gives 20 by 11.
        const float length = rawLength < 14.0f   ? 14.0f
                             : rawLength > 20.0f ? 20.0f
                                                 : (float) juce::roundToInt(rawLength);
        const float rawThickness = 0.34f * c;
        const float clamped = juce::jlimit(8.0f, 11.0f, rawThickness);
        const float e = rawThickness < 8.0f || rawThickness > 11.0f ? clamped : (float) juce::roundToInt(rawThickness);
        // Centring uses the thickness before rounding and snapRectangle settles the pixels
        // afterwards. With a cross size of 24 and p at 50, the start of 45.92 becomes 46, so the
        // thumb covers 46 to 54.
        const float start = p - clamped / 2.0f;
        auto r = horizontal ? juce::Rectangle<float>(start, (float) y + ((float) height - length) / 2.0f, e, length)
                            : juce::Rectangle<float>((float) x + ((float) width - length) / 2.0f, start, length, e);
        r = snapRectangle(r);
        const float q = juce::jmin(0.45f * juce::jmin(r.getWidth(), r.getHeight()), 4.0f);
        g.setColour(juce::Colours::black.withAlpha(0.1f * a));
        g.fillRoundedRectangle(r.translated(0.0f, 1.5f), q);
        // Of three thumbs the middle value has its own colour, so it can be told apart from the
        // two limits.
        g.setColour((main && threeValue ? pal.buttonOnColour : pal.raisedColour).withMultipliedAlpha(a));
        g.fillRoundedRectangle(r, q);
        g.setColour(hot ? value.withAlpha(0.52f * a) : pal.textColour.withAlpha(0.22f * a));
        g.drawRoundedRectangle(reducedBy(r.translated(0.5f, 0.5f), 0.5f), q, hot ? 1.5f : 1.0f);
    };
    // The limit thumbs go first, so the main thumb stays on top where they meet. A two-value
    // slider has no main thumb.
    if (twoValue || threeValue)
    {
        thumb(minSliderPos, false);
        thumb(maxSliderPos, false);
    }
    if (!twoValue)
        thumb(sliderPos, true);
}

// Paints shadow, body, bevel ring and two outlines. The colour pairs equal the factors of the two
// shade methods written out: 0.072 and 0.0825 are an amount of 0.15 in shadeAwayFromBackground,
// 0.814 and 0.77 are 1.1 in shadeTowardsBackground. A change to those factors has to be repeated
// here.
void PluginLookAndFeel::drawSliderTrack(juce::Graphics& g, juce::Component& component, juce::Rectangle<float> t,
                                        juce::Colour base, float alphaFactor) const
{
    const bool light = palette.isLight;
    drawDropShadow(g, component, t);
    juce::ColourGradient body(light ? base.darker(0.072f) : base.brighter(0.0825f), t.getX() + 0.18f * t.getWidth(),
                              t.getY() + 0.1f * t.getHeight(), light ? base.brighter(0.814f) : base.darker(0.77f),
                              t.getRight(), t.getBottom(), true);
    body.addColour(0.55, light ? base.brighter(0.407f) : base.darker(0.385f));
    g.setGradientFill(body);
    g.fillRoundedRectangle(t, 6.0f);

    // The bevel takes 12 percent of the shorter side. A band 20 px thick gives s 2.4, an inset of
    // 2.9 and an inner corner of 3.6. At 8 px s is 0.96, so the fixed inset of 1.5 and corner of 5
    // apply.
    const float s = 0.12f * juce::jmin(t.getWidth(), t.getHeight());
    const auto outer = reducedBy(t.translated(0.5f, 0.5f), 0.5f);
    const auto inner = s > 1.0f ? reducedBy(t, s + 0.5f) : reducedBy(t, 1.5f);
    const float innerCorner = s > 1.0f ? juce::jmax(6.0f - s, 1.0f) : 5.0f;
    juce::Path bevel;
    bevel.addRoundedRectangle(outer, 6.0f);
    bevel.addRoundedRectangle(inner, innerCorner);
    // With even-odd filling the inner rectangle becomes a hole and just the ring between the two
    // is painted. Non-zero winding would fill the whole shape and hide the body.
    bevel.setUsingNonZeroWinding(false);
    g.setGradientFill(juce::ColourGradient(
        (light ? base.darker(0.264f) : base.brighter(0.3025f)).withAlpha(0.95f), outer.getX() + 0.2f * outer.getWidth(),
        outer.getY() + 0.1f * outer.getHeight(), (light ? base.brighter(0.925f) : base.darker(0.875f)).withAlpha(0.95f),
        outer.getRight(), outer.getBottom(), false));
    g.fillPath(bevel);
    // alphaFactor fades these two outlines; the shadow, body and bevel keep their strength.
    g.setColour((light ? base.darker(0.288f) : base.brighter(0.33f)).withAlpha(0.45f * alphaFactor));
    g.drawRoundedRectangle(outer, 6.0f, 1.0f);
    g.setColour((light ? base.brighter(0.777f) : base.darker(0.735f)).withAlpha(0.75f * alphaFactor));
    g.drawRoundedRectangle(inner, innerCorner, 1.0f);
}
