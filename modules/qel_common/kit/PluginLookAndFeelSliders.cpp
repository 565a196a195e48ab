/*
 * Paints linear and rotary sliders and decides how a slider's area is split between track and text
 * box. getSliderLayout sets the bounds; JUCE later hands the slider area to one of the two draw
 * methods, which return at once if it is empty. For linear sliders, linearSliderGeometry turns
 * that area into a track, a channel and a thumb strip, and drawLinearSlider paints them back to
 * front, so the order of its steps matters. Light palettes leave that path early for
 * drawLightLinearSlider. Both painters take their colours from the shared palette and read
 * per-slider switches through PluginProps.
 */
#include "qel_common/kit/PluginLookAndFeel.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginLookAndFeelDrawing.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"

// Linear and rotary sliders, their text boxes and their layout.

using namespace plugin_laf;

namespace
{
bool isTwoValue(juce::Slider::SliderStyle style)
{
    return style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical;
}

bool isThreeValue(juce::Slider::SliderStyle style)
{
    return style == juce::Slider::ThreeValueHorizontal || style == juce::Slider::ThreeValueVertical;
}

// getSliderLayout treats each style that fails both this test and isRotaryStyle as vertical, so a
// style added to neither list gets the vertical layout.
bool isHorizontalStyle(juce::Slider::SliderStyle style)
{
    return style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar
           || style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
}

bool isRotaryStyle(juce::Slider::SliderStyle style)
{
    return style == juce::Slider::Rotary || style == juce::Slider::RotaryHorizontalDrag
           || style == juce::Slider::RotaryVerticalDrag || style == juce::Slider::RotaryHorizontalVerticalDrag;
}

// Clamps the size only and leaves the position alone, so insets larger than a tiny slider collapse
// to an empty rectangle instead of a negative one.
juce::Rectangle<float> nonNegative(float x, float y, float w, float h)
{
    return {x, y, juce::jmax(w, 0.0f), juce::jmax(h, 0.0f)};
}
} // namespace

// The thumb is 12 pixels long along the travel and centred on the position: at 100 on a horizontal
// slider it spans 94 to 106. Its place across the travel is fixed by the geometry, so both thumbs
// of a two-value slider line up.
juce::Rectangle<float> PluginLookAndFeel::LinearSliderGeometry::thumbAt(float position) const
{
    return horizontal ? nonNegative(position - 6.0f, thumbOffset, 12.0f, thumbBreadth)
                      : nonNegative(thumbOffset, position - 6.0f, thumbBreadth, 12.0f);
}

// Works out the fixed parts of a linear slider from its area alone; the value plays no part.
// Across the travel the slider uses at most 28 pixels, centred in what is available. For a
// horizontal slider with y 0 and height 40, band is 28 and top is 4, so the track spans 11 to 27
// and the thumb 7 to 31, both centred on 19. Change the offsets together or the thumb leaves the
// middle of its track.
PluginLookAndFeel::LinearSliderGeometry PluginLookAndFeel::linearSliderGeometry(int x, int y, int width, int height,
                                                                                bool horizontal)
{
    LinearSliderGeometry geo;
    geo.horizontal = horizontal;
    // The result still has drawn unset here, and callers must test it before using the rectangles.
    // The 21 pixel minimum applies to horizontal sliders only.
    if (width <= 0 || height <= 0 || (horizontal && width < 21))
        return geo;
    geo.drawn = true;
    const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    if (horizontal)
    {
        const float band = juce::jmin(fh, 28.0f);
        const float top = fy - 2.0f + (fh > 28.0f ? (fh - 28.0f) / 2.0f : 0.0f);
        // The track runs 8 pixels past each end of the travel, so a thumb at an extreme, reaching
        // 6 pixels beyond its position, stays over the track. getSliderLayout insets most
        // horizontal sliders by the same 8 pixels to make room.
        geo.track = nonNegative(fx - 8.0f, top + 7.0f, fw + 16.0f, juce::jmax(band - 10.0f, 0.0f) - 2.0f);
        geo.thumbOffset = top + 3.0f;
        geo.thumbBreadth = juce::jmax(band - 4.0f, 0.0f);
    }
    else
    {
        const float band = juce::jmin(fw, 28.0f);
        const float left = fx - 1.0f + (fw > 28.0f ? (fw - 28.0f) / 2.0f : 0.0f);
        geo.track = nonNegative(left + 8.0f, fy - 8.0f, juce::jmax(band - 12.0f, 0.0f) - 2.0f, fh + 16.0f);
        geo.thumbOffset = left + 3.0f;
        geo.thumbBreadth = juce::jmax(band - 4.0f, 0.0f);
    }
    geo.channel = reducedBy(geo.track, 2.5f);
    const float shorter = juce::jmin(geo.channel.getWidth(), geo.channel.getHeight());
    // 28 percent of the channel's shorter side, held between 1 and 6: a side of 11 gives 3.08. An
    // empty channel gets 1, so the value is never zero once the geometry is drawn.
    geo.channelCorner = shorter > 0.0f ? juce::jlimit(1.0f, 6.0f, 0.28f * shorter) : 1.0f;
    return geo;
}

// The light palette is tested before the style, so three-value sliders reach the stock JUCE
// painter only on dark palettes. Everything below these early exits handles one-value and
// two-value sliders on a dark palette.
void PluginLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                         juce::Slider& slider)
{
    if (width <= 0 || height <= 0)
        return;
    if (palette.isLight)
    {
        drawLightLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }
    if (isThreeValue(style))
    {
        juce::LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                               slider);
        return;
    }
    const bool horizontal = slider.isHorizontal();
    const auto geo = linearSliderGeometry(x, y, width, height, horizontal);
    if (!geo.drawn)
        return;

    const auto& pal = palette;
    const bool enabled = slider.isEnabled();
    // This is also true for keyboard focus and for disabled sliders, so a step meant for usable
    // sliders only has to test enabled as well.
    const bool hover = slider.isMouseOverOrDragging() || hasFocusWithin(slider);
    // withAlpha replaces a colour's alpha instead of scaling it, which discards the dimming
    // already put into track, valueColour and key. Each such call therefore multiplies by f again:
    // the channel's dark edge goes from 0.62 to 0.341 when disabled.
    const float f = enabled ? 1.0f : 0.55f;
    const auto track = pal.backgroundColour.withMultipliedAlpha(enabled ? 1.0f : 0.55f);
    const auto valueColour = pal.textColour.interpolatedWith(pal.keyColour, 0.5f)
                                 .withMultipliedAlpha(enabled ? 1.0f : 0.35f);
    const auto key = pal.keyColour.withMultipliedAlpha(enabled ? 1.0f : 0.45f);
    const bool twoValue = isTwoValue(style);
    // The position the value bar grows from. With minRelative set it is where the slider's minimum
    // lies, otherwise the minSliderPos passed in. Two-value sliders don't use it, as their bar
    // runs between the two thumbs.
    const float zero = !twoValue && PluginProps::get(slider, PluginProps::minRelative)
                           ? (float) slider.getPositionOfValue(slider.getMinimum())
                           : minSliderPos;
    const auto shadow = pal.textColour.interpolatedWith(pal.backgroundColour, 0.6f);

    // 1. The raised band.
    drawSliderTrack(g, slider, geo.track, track, f);

    // 2. The recessed channel.
    const auto& n = geo.channel;
    // Used for the outline of the channel only. The bar's end inset below comes from
    // geo.channelCorner, which follows a different formula.
    const float channelCorner = juce::jmin(0.5f * juce::jmin(n.getWidth(), n.getHeight()), 5.0f);
    juce::Path channel;
    channel.addRoundedRectangle(n, channelCorner);
    // The gradient is radial: the first point is its centre near the top left, the second sets the
    // radius. The channel is therefore lightest near that corner and darkens towards the bottom.
    juce::ColourGradient channelFill(track.brighter(hover ? 0.055f : 0.033f), n.getX() + 0.15f * n.getWidth(),
                                     n.getY() + 0.1f * n.getHeight(), track.darker(hover ? 0.826f : 1.001f),
                                     n.getX() + 0.5f * n.getWidth(), n.getY() + 1.15f * n.getHeight(), true);
    channelFill.addColour(0.4, track.darker(hover ? 0.406f : 0.504f));
    g.setGradientFill(channelFill);
    g.fillPath(channel);
    g.setColour(track.darker(0.945f).withAlpha((hover ? 0.5f : 0.62f) * f));
    g.drawRoundedRectangle(grownBy(n, 0.5f), channelCorner, 1.0f);
    g.setColour(track.brighter(0.165f).withAlpha((hover ? 0.2f : 0.12f) * f));
    g.drawRoundedRectangle(reducedBy(n, 0.5f), channelCorner, 1.0f);
    if (hover && enabled)
    {
        // The saved state keeps the reduced opacity from reaching the drawing that follows.
        juce::Graphics::ScopedSaveState state(g);
        g.setOpacity(0.55f * f);
        drawInnerShadow(g, channel, shadow);
    }
    drawTextureOverlay(g, channel, n, 3, hover ? 0.4416f : 0.3936f);

    // 3. The value bar.
    juce::Rectangle<float> bar;
    const float k = geo.channelCorner;
    const float lo = horizontal ? n.getX() : n.getY();
    const float hi = horizontal ? n.getRight() : n.getBottom();
    float start, end;
    if (twoValue)
    {
        // The two positions are sorted and clamped to the channel, so they may arrive in either
        // order. Each end is then pulled in by k, but only if the bar is longer than 2k, since a
        // shorter one would turn inside out. With k at 3, a bar from 50 to 100 becomes 53 to 97,
        // while 50 to 55 stays as it is.
        start = juce::jlimit(lo, hi, juce::jmin(minSliderPos, maxSliderPos));
        end = juce::jlimit(lo, hi, juce::jmax(minSliderPos, maxSliderPos));
        if (end - start > 2.0f * k)
        {
            start += k;
            end -= k;
        }
    }
    else
    {
        // The bar spans from the origin to the thumb, whichever comes first, and loses k at its
        // higher coordinate. With k at 3, an origin of 10 and a thumb at 110 give 10 to 107.
        // Nothing is clamped here; the clip region below keeps the bar inside the channel.
        start = juce::jmin(zero, sliderPos);
        const float d = std::abs(sliderPos - zero);
        end = start + (d > k ? d - k : d);
    }
    bar = horizontal ? nonNegative(start, n.getY(), end - start, n.getHeight())
                     : nonNegative(n.getX(), start, n.getWidth(), end - start);
    // A bar of one pixel or less is skipped, so a slider resting at its origin shows only the
    // thumb.
    if (bar.getWidth() > 1.0f && bar.getHeight() > 1.0f)
    {
        // The clip must end with this block, because the thumbs are broader than the channel and
        // would be cut off by it.
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(channel);
        const float q = juce::jmin(0.5f * juce::jmin(n.getWidth(), n.getHeight()), 4.0f);
        const auto v = valueColour.interpolatedWith(key, hover ? 0.28f : 0.18f);
        g.setColour(v.withAlpha((hover ? 0.2f : 0.14f) * f));
        g.fillRoundedRectangle(grownBy(bar, 2.0f).getIntersection(grownBy(n, 2.0f)), q);
        juce::ColourGradient fill(v.brighter(0.099f).withAlpha(0.95f * f), bar.getX(), bar.getY(),
                                  v.darker(0.77f).withAlpha(0.95f * f), bar.getRight(), bar.getBottom(), true);
        fill.addColour(0.55, v.interpolatedWith(v.brighter(0.33f), 0.35f).withAlpha(0.95f * f));
        g.setGradientFill(fill);
        juce::Path barPath;
        barPath.addRoundedRectangle(bar, q);
        g.fillPath(barPath);
        g.setColour(v.brighter(0.2475f).withAlpha((hover ? 0.2f : 0.14f) * f));
        g.strokePath(barPath, juce::PathStrokeType(1.0f));
        drawTextureOverlay(g, bar, 3, 0.36f);
        drawInnerShadow(g, barPath, shadow);
    }

    // 4. Thumbs.
    const auto thumb = [&](float position) {
        // b, the shorter side, scales the insets and the corner, so small thumbs keep their
        // proportions.
        const auto r = geo.thumbAt(position);
        const float b = juce::jmin(r.getWidth(), r.getHeight());
        const float corner = juce::jmin(0.5f * b, 5.0f);
        drawDropShadow(g, slider, r);
        juce::Path body;
        body.addRoundedRectangle(r, corner);
        g.setGradientFill(juce::ColourGradient(track.brighter(0.055f), r.getX() + 0.25f * r.getWidth(),
                                               r.getY() + 0.1f * r.getHeight(), track.darker(0.805f),
                                               r.getX() + 0.5f * r.getWidth(), r.getBottom(), true));
        g.fillPath(body);
        g.setColour(track.brighter(0.22f).withAlpha(0.16f * f));
        g.strokePath(body, juce::PathStrokeType(1.0f));
        g.setColour(juce::Colours::white.withAlpha((enabled ? 0.1f : 0.06f) * f));
        g.fillRoundedRectangle(r.getX() + 0.1f * b, r.getY() + 0.08f * b, juce::jmax(r.getWidth() - 0.36f * b, 0.0f),
                               juce::jmax(r.getHeight() - 0.36f * b, 0.0f), juce::jmin(0.35f * b, corner));
        g.setColour(valueColour.interpolatedWith(key, 0.35f).withAlpha((hover ? 0.55f : 0.4f) * f));
        g.drawRoundedRectangle(reducedBy(r, 2.0f), juce::jmax(corner - 2.0f, 1.0f), 1.0f);
        if (enabled)
        {
            g.setColour(valueColour.withAlpha((hover ? 0.55f : 0.4f) * f));
            if (r.getHeight() >= r.getWidth())
                g.fillRect(r.getCentreX() - 0.5f, r.getY() + 0.3f * b, 1.0f,
                           juce::jmax(r.getHeight() - 0.6f * b, 0.0f));
            else
                g.fillRect(r.getX() + 0.3f * b, r.getCentreY() - 0.5f, juce::jmax(r.getWidth() - 0.6f * b, 0.0f), 1.0f);
        }
        drawTextureOverlay(g, body, r, 3, 0.408f);
        if (hover)
            drawInnerShadow(g, body, shadow);
    };
    if (twoValue)
    {
        // The maximum thumb is painted last and so lies on top where the two overlap.
        thumb(minSliderPos);
        thumb(maxSliderPos);
    }
    else
    {
        thumb(sliderPos);
    }
}

// Draws a dial in the largest square that fits after a 6 pixel margin on each side, centred in the
// area. An area of 100 by 80 at the origin gives a diameter of 68 and a centre at 50, 40. Angles
// are in radians, clockwise from twelve o'clock, which is why points are found with sin for x and
// minus cos for y.
void PluginLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                         juce::Slider& slider)
{
    const float d = (float) juce::jmin(width - 12, height - 12);
    if (width - 12 <= 0 || height - 12 <= 0 || d <= 0.0f)
        return;
    const auto& pal = palette;
    const bool enabled = slider.isEnabled();
    const float a = enabled ? 1.0f : 0.42f;
    const bool hover = enabled && (slider.isMouseOverOrDragging() || hasFocusWithin(slider));
    const auto lit = (colourKey == 1 ? (pal.isLight ? pal.accentColour : pal.sourceColour) : pal.keyColour)
                         .withMultipliedAlpha(a);
    const float radius = d / 2.0f;
    const float left = (float) x + 6.0f + ((float) (width - 12) - d) / 2.0f;
    const float top = (float) y + 6.0f + ((float) (height - 12) - d) / 2.0f;
    const float cx = left + radius, cy = top + radius;
    const float theta = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    // phi is where the value arc starts. It is the start angle unless the range has values on both
    // sides of zero and minRelative is off; then it is the angle of zero. The slider's own
    // conversion is used so that a skewed range puts zero in the right place. An even range of -12
    // to 12 starts the arc halfway, while 0 to 10 starts it at the beginning.
    float phi = rotaryStartAngle;
    bool bipolar = false;
    if (!PluginProps::get(slider, PluginProps::minRelative) && slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
    {
        phi = rotaryStartAngle + (float) slider.valueToProportionOfLength(0.0) * (rotaryEndAngle - rotaryStartAngle);
        bipolar = true;
    }

    const float w = juce::jlimit(3.0f, 7.0f, 0.11f * radius);
    // The stroke is centred on rho, so half its width is taken off to keep the outer edge half a
    // pixel inside the dial.
    const float rho = radius - w / 2.0f - 0.5f;
    const juce::PathStrokeType stroke(w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    background.addCentredArc(cx, cy, rho, rho, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour(pal.textColour.withAlpha((pal.isLight ? 0.13f : 0.11f) * a));
    g.strokePath(background, stroke);

    if (bipolar)
    {
        const auto along = [&](float r) { return juce::Point<float>(cx + r * std::sin(phi), cy - r * std::cos(phi)); };
        g.setColour(pal.textColour.withAlpha(0.45f * a));
        g.drawLine(juce::Line<float>(along(rho - w / 2.0f), along(rho + w / 2.0f)), 1.5f);
    }

    // Below zero theta is smaller than phi, so the two are ordered to draw the arc forwards. At
    // the origin itself no arc is drawn.
    if (std::abs(theta - phi) > 0.001f)
    {
        juce::Path valueArc;
        valueArc.addCentredArc(cx, cy, rho, rho, 0.0f, juce::jmin(phi, theta), juce::jmax(phi, theta), true);
        g.setColour(hover ? lit.interpolatedWith(pal.textColour, 0.2f) : lit);
        g.strokePath(valueArc, stroke);
    }

    // Inset of the knob: the half pixel margin, the ring's width, and a gap of 0.75 of that width
    // but at least 2. With a radius of 34 the ring is 3.74 wide and the inset 7.045, leaving a
    // knob about 53.9 across.
    const float q = juce::jmax(0.75f * w, 2.0f) + w + 0.5f;
    const auto knob = nonNegative(left + q, top + q, d - 2.0f * q, d - 2.0f * q);
    g.setColour((pal.isLight ? pal.raisedColour : pal.backgroundColour.interpolatedWith(pal.textColour, 0.08f))
                    .withMultipliedAlpha(a));
    g.fillEllipse(knob);
    if (!pal.isLight)
        manager.drawTexture(g, knob, false, PluginLookAndFeelManager::sliderSlot,
                            PluginLookAndFeelManager::ellipseShape, 0.24f * a, true);
    const auto knobOutline = reducedBy(knob.translated(0.5f, 0.5f), 0.5f);
    if (hover)
    {
        g.setColour(lit.withAlpha(0.55f * a));
        g.drawEllipse(knobOutline, 1.5f);
    }
    else
    {
        g.setColour(pal.textColour.withAlpha((pal.isLight ? 0.16f : 0.1f) * a));
        g.drawEllipse(knobOutline, 1.0f);
    }

    // The pointer uses the same theta as the end of the value arc, so the two agree. It covers 40
    // to 84 percent of the knob's radius.
    const float knobRadius = knob.getWidth() / 2.0f;
    const auto pointAt = [&](float r) {
        return juce::Point<float>(cx + r * std::sin(theta), cy - r * std::cos(theta));
    };
    juce::Path pointer;
    pointer.startNewSubPath(pointAt(0.4f * knobRadius));
    pointer.lineTo(pointAt(0.84f * knobRadius));
    g.setColour(pal.textColour.withAlpha(0.88f * a));
    g.strokePath(pointer, juce::PathStrokeType(juce::jlimit(2.0f, 3.5f, 0.07f * radius), juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));
}

// Restyles the label that JUCE builds and returns it to the caller, which takes ownership. The
// highlight colours are set on the label itself because a JUCE label passes its explicit colours
// on to the text editor it opens.
juce::Label* PluginLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox(slider);
    label->setJustificationType(juce::Justification::centred);
    label->setFont(manager.getFont(13.0f));
    manager.applyKey(label, colourKey);
    label->setColour(juce::TextEditor::highlightColourId, findColour(juce::TextEditor::highlightColourId));
    label->setColour(juce::TextEditor::highlightedTextColourId, findColour(juce::TextEditor::highlightedTextColourId));
    PluginProps::set(*label, PluginProps::themed, true);
    return label;
}

// Adjusts the stock V2 layout, named explicitly so that V4's own version is passed over. The
// textboxOnly switch overrides any style: the empty slider bounds make the draw methods return
// early. Rotary sliders otherwise keep the stock layout. For the rest only the text box's size
// changes, and its position stays where V2 put it.
juce::Slider::SliderLayout PluginLookAndFeel::getSliderLayout(juce::Slider& slider)
{
    auto layout = juce::LookAndFeel_V2::getSliderLayout(slider);
    if (PluginProps::get(slider, PluginProps::textboxOnly))
    {
        layout.sliderBounds = {};
        layout.textBoxBounds = slider.getLocalBounds();
        return layout;
    }
    const auto style = slider.getSliderStyle();
    if (isRotaryStyle(style))
        return layout;

    auto& bounds = layout.sliderBounds;
    if (isHorizontalStyle(style))
    {
        // At 80 pixels or less the track is dropped to leave the text box. The steps below may
        // widen the bounds again, but the height stays 0, so drawLinearSlider still draws nothing.
        if (slider.getWidth() <= 80)
            bounds.setSize(0, 0);
        int textWidth = 90;
        if (PluginProps::get(slider, PluginProps::condensed))
        {
            // The box gives up 50 of its 90 pixels and the slider grows left by the same 50. Its
            // right edge stays put: x 90 and width 210 become x 40 and width 260.
            textWidth = 40;
            bounds = bounds.withX(bounds.getX() - 50).withWidth(juce::jmax(bounds.getWidth() + 50, 0));
        }
        layout.textBoxBounds.setSize(textWidth, 22);
        if (isTwoValue(style))
            bounds.translate(-4, 0);
        else
            bounds = bounds.withX(bounds.getX() + 8).withWidth(juce::jmax(bounds.getWidth() - 16, 0));
        return layout;
    }
    if (slider.getHeight() <= 24)
        bounds.setSize(0, 0);
    layout.textBoxBounds.setSize(90, 22);
    if (!isTwoValue(style))
        bounds.translate(0, -2);
    return layout;
}
