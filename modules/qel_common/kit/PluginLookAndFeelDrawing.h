#pragma once

#include "qel_common/kit/PluginComponentProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Small geometry and state helpers shared by the look and feel's painters (not part of the kit's
// interface).
namespace plugin_laf
{
inline juce::Rectangle<float> grownBy(juce::Rectangle<float> r, float d)
{
    return {r.getX() - d, r.getY() - d, juce::jmax(r.getWidth() + 2.0f * d, 0.0f),
            juce::jmax(r.getHeight() + 2.0f * d, 0.0f)};
}

inline juce::Rectangle<float> reducedBy(juce::Rectangle<float> r, float d)
{
    return {r.getX() + d, r.getY() + d, juce::jmax(r.getWidth() - 2.0f * d, 0.0f),
            juce::jmax(r.getHeight() - 2.0f * d, 0.0f)};
}

// Every value rounded to a whole pixel.
inline juce::Rectangle<float> roundedRect(float x, float y, float w, float h)
{
    return {(float) juce::roundToInt(x), (float) juce::roundToInt(y), (float) juce::roundToInt(w),
            (float) juce::roundToInt(h)};
}

// The snapped rectangle: (round(x + 0.5), round(y + 0.5), max(w - 1, 0), max(h - 1, 0)), halves to
// even, so local bounds at the origin give (0, 0, W - 1, H - 1).
inline juce::Rectangle<float> snappedRect(juce::Rectangle<float> r)
{
    return {(float) juce::roundToInt(r.getX() + 0.5f), (float) juce::roundToInt(r.getY() + 0.5f),
            juce::jmax(r.getWidth() - 1.0f, 0.0f), juce::jmax(r.getHeight() - 1.0f, 0.0f)};
}

inline juce::Rectangle<float> snappedBounds(const juce::Component& c)
{
    return snappedRect(c.getLocalBounds().toFloat());
}

// Rounded corners only where neither adjoining edge is connected.
inline juce::Path cornerAwareRoundedRectangle(juce::Rectangle<float> r, float corner, int connectedEdges)
{
    const bool left = (connectedEdges & juce::Button::ConnectedOnLeft) != 0;
    const bool right = (connectedEdges & juce::Button::ConnectedOnRight) != 0;
    const bool top = (connectedEdges & juce::Button::ConnectedOnTop) != 0;
    const bool bottom = (connectedEdges & juce::Button::ConnectedOnBottom) != 0;
    juce::Path p;
    p.addRoundedRectangle(r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner, corner, !left && !top,
                          !top && !right, !left && !bottom, !right && !bottom);
    return p;
}

// A bar along one axis: not drawn when its length would be one pixel or less.
// A dark control's body colour in its state: faded when disabled, darker while pressed, a touch
// brighter under the mouse.
inline juce::Colour stateBodyColour(juce::Colour body, bool enabled, bool down, bool active)
{
    if (!enabled)
        body = body.withMultipliedAlpha(0.55f);
    if (down)
        return body.darker(0.1f);
    return active ? body.brighter(0.02f) : body;
}

// A body's gradient across r: brightened at the top edge, fromX of the width in, darkened at the
// bottom edge, toX of the width in.
inline juce::ColourGradient bodyGradient(juce::Colour body, juce::Rectangle<float> r, float brighten, float darken,
                                         float fromX, float toX)
{
    return {body.brighter(brighten),
            r.getX() + fromX * r.getWidth(),
            r.getY(),
            body.darker(darken),
            r.getX() + toX * r.getWidth(),
            r.getBottom(),
            false};
}

inline void fillBar(juce::Graphics& g, juce::Rectangle<float> r, float corner, bool vertical)
{
    const float length = vertical ? r.getHeight() : r.getWidth();
    if (length <= 1.0f || r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;
    g.fillRoundedRectangle(r, corner);
}

// White gloss: a vertical gradient from white at alpha to transparent, inside the rounded area.
inline void fillGloss(juce::Graphics& g, juce::Rectangle<float> r, float corner, float alpha)
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;
    juce::Path p;
    p.addRoundedRectangle(r, corner);
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(p);
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(alpha), 0.0f, r.getY(),
                                           juce::Colours::white.withAlpha(0.0f), 0.0f, r.getBottom(), false));
    g.fillPath(p);
}

// Gloss over the upper part (fraction of the height less 4 px) of a field, inset by 2 px.
inline void fillFieldGloss(juce::Graphics& g, juce::Rectangle<float> r, float fraction, float alpha)
{
    fillGloss(g,
              {r.getX() + 2.0f, r.getY() + 2.0f, juce::jmax(r.getWidth() - 4.0f, 0.0f),
               r.getHeight() > 4.0f ? fraction * (r.getHeight() - 4.0f) : 0.0f},
              4.0f, alpha);
}

// The recessed edge of a dark field: a black outline, a black inner line 1 px inside (corner one
// less) and a faint white line one pixel below it.
inline void drawRecessedEdge(juce::Graphics& g, juce::Rectangle<float> r, float corner, float outerAlpha,
                             float innerAlpha)
{
    g.setColour(juce::Colours::black.withAlpha(outerAlpha));
    g.drawRoundedRectangle(r, corner, 1.0f);
    const auto inner = reducedBy(r, 1.0f);
    const float innerCorner = juce::jmax(corner - 1.0f, 1.0f);
    g.setColour(juce::Colours::black.withAlpha(innerAlpha));
    g.drawRoundedRectangle(inner, innerCorner, 1.0f);
    g.setColour(juce::Colours::white.withAlpha(0.06f));
    g.drawRoundedRectangle(inner.translated(0.0f, 1.0f), innerCorner, 1.0f);
}

// The glow round a highlighted or active shape: a 2.5 px stroke at wideAlpha under a stroke of
// thinWidth at thinAlpha.
inline void strokeGlow(juce::Graphics& g, const juce::Path& p, juce::Colour glow, float wideAlpha, float thinAlpha,
                       float thinWidth)
{
    g.setColour(glow.withAlpha(wideAlpha));
    g.strokePath(p, juce::PathStrokeType(2.5f));
    g.setColour(glow.withAlpha(thinAlpha));
    g.strokePath(p, juce::PathStrokeType(thinWidth));
}

inline bool hasFocusWithin(const juce::Component& c)
{
    return c.hasKeyboardFocus(true);
}

inline bool isMouseOverWithin(const juce::Component& c)
{
    return c.isMouseOver(true);
}

inline bool isLevelerButton(const juce::Component& c)
{
    return PluginProps::get(c, PluginProps::levelerLimiterMode) || PluginProps::get(c, PluginProps::levelerContourMode)
           || PluginProps::get(c, PluginProps::levelerCompensationAction);
}

// A leveler button's text reads "off": empty after trimming, or one of the six off-words.
inline bool isOffWord(const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    return t.isEmpty() || t == "off" || t == "byp" || t == "bypass" || t == "out" || t == "disabled" || t == "none";
}

// The on state the button painters use: the toggle state of a toggleable button; for a leveler
// button without toggle behaviour its text, overridden by the lit-state properties.
inline bool buttonIsOn(const juce::Button& button)
{
    bool on = button.isToggleable() ? button.getToggleState() : false;
    if (!isLevelerButton(button))
        return on;
    if (!button.isToggleable())
        on = !isOffWord(button.getButtonText());
    if (PluginProps::get(button, PluginProps::levelerLimiterMode))
        return PluginProps::get(button, PluginProps::levelerLimiterActive, on);
    if (PluginProps::get(button, PluginProps::levelerCompensationAction))
        return PluginProps::get(button, PluginProps::levelerCompensationActionActive, on);
    return on;
}
} // namespace plugin_laf
