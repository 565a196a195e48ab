/*
 * Draws value bands over a panel and turns pointer movement on them into new band values. On the
 * render thread, drawThreshold emits a band's quads in framebuffer pixels and addRegion notes
 * draggable ones in component coordinates; publishRegions then hands the finished list over under
 * regionMutex. On the message thread, findMarkerAt picks a region from that list, beginDrag copies
 * it with its starting values, and dragMarker computes each new pair from that copy. A drag
 * therefore doesn't depend on later frames, and its state needs no lock.
 */
#include "qel_loudness/visualization/LoudnessThresholds.h"

#include "qel_common/params/PluginParamChoiceValues.h"
#include "qel_loudness/visualization/LoudnessPanelGeometry.h"
#include "qel_loudness/visualization/LoudnessThresholdKinds.h"

#include <algorithm>
#include <cmath>

namespace
{
bool finite(float v) noexcept
{
    return std::isfinite(v);
}

// Guards the code that divides by the axis length. A zero-length or reversed axis fails, as does
// one with a NaN or infinite end.
bool validAxis(float axisMin, float axisMax) noexcept
{
    return finite(axisMin) && finite(axisMax) && axisMax - axisMin > 0.0f;
}

juce::String twoDecimals(float v)
{
    return juce::String(v, 2);
}
} // namespace

// The switch wins over any running fade. A fade that is not finite counts as 0, so a NaN can't
// reach the colours.
float LoudnessThresholds::thresholdAlpha(bool showThresholds, int contextIndex, float contextFade) noexcept
{
    if (showThresholds)
        return 1.0f;
    if (contextIndex != -1 && finite(contextFade))
        return std::clamp(contextFade, 0.0f, 1.0f);
    return 0.0f;
}

// Settles opacity and geometry first, then records the region and tests the hover, then adds quads
// from back to front: fill, caps, edge lines. Each early return comes before the region step, so a
// band that is invisible or has no usable axis can't be grabbed either.
void LoudnessThresholds::drawThreshold(const LoudnessThresholdDrawSpec& spec, const Frame& frame, Canvas& canvas)
{
    // Opacity.
    float a = 0.0f;
    if (spec.absoluteOpacity)
    {
        // The negated comparison also returns for NaN, which a plain "< 0" test would let through.
        if (!(spec.opacity >= 0.0f))
            return;
        a = std::min(spec.opacity, 1.0f);
    }
    else
    {
        a = frame.alpha;
        // Relative opacity only scales the fade down: a fade of 0.5 with opacity 0.4 gives 0.2,
        // while an opacity above 1 leaves the fade at 0.5.
        if (spec.opacity < 0.0f)
            a = 0.0f;
        else if (spec.opacity <= 1.0f)
            a *= spec.opacity;
    }
    if (!(a > 0.0f))
        return;

    const auto area = spec.area.getWidth() > 0.0f && spec.area.getHeight() > 0.0f ? spec.area : frame.panelRect;
    if (!(area.getWidth() > 0.0f) || !(area.getHeight() > 0.0f))
        return;
    const float span = spec.axisMax - spec.axisMin;
    // Low and high must be finite even in a one-sided mode that ignores one of them.
    if (!(span > 0.0f) || !finite(spec.axisMin) || !finite(spec.axisMax) || !finite(spec.low) || !finite(spec.high))
        return;
    const auto labelArea = spec.labelArea.getWidth() > 0.0f && spec.labelArea.getHeight() > 0.0f ? spec.labelArea
                                                                                                 : area;

    // Where the band lies along the value axis.
    const bool alongX = frame.orientation == RasterOrientations::horizontal;
    const float low = std::min(spec.low, spec.high), high = std::max(spec.low, spec.high);
    // Positions are fractions of the axis, then pixels from the area's origin. On an axis of -60
    // to 0 over 300 pixels, a band from -24 to -22 gives 0.6 and 0.633, so it runs from 180 to
    // 190. Values outside the axis are not clamped here; the quads are clipped to the area
    // instead.
    float p0 = (low - spec.axisMin) / span, p1 = (high - spec.axisMin) / span;
    if (spec.mode == ThresholdModes::axisMinToHigh)
        p0 = 0.0f;
    else if (spec.mode == ThresholdModes::lowToAxisMax)
        p1 = 1.0f;
    const float extent = alongX ? area.getWidth() : area.getHeight();
    p0 *= extent;
    p1 *= extent;
    // The extra thickness is added on the high side, since the band still starts at p0.
    const float thickness = std::max(2.0f, p1 - p0); // never thinner than 2 pixels
    const auto band = alongX ? juce::Rectangle<float>(area.getX() + p0, area.getY(), thickness, area.getHeight())
                             : juce::Rectangle<float>(area.getX(), area.getY() + p0, area.getWidth(), thickness);
    const auto colour = juce::Colour(spec.colour);

    // Region and hover.
    if (spec.dragKind != ThresholdDragKinds::none || spec.label != nullptr)
    {
        // Regions and the hover rectangle use component coordinates, while the quads and the hover
        // test keep framebuffer pixels, so both forms of the band are needed.
        const auto screenArea = LoudnessPanelGeometry::framebufferToComponentRect(area, frame.componentSize,
                                                                                  frame.framebufferSize, true);
        const auto screenBand = LoudnessPanelGeometry::framebufferToComponentRect(band, frame.componentSize,
                                                                                  frame.framebufferSize, true);
        // Cuts off what lies beyond the axis. A band wholly outside its area ends up empty here,
        // and addRegion drops it.
        const auto hitRect = screenArea.getIntersection(screenBand);
        if (spec.dragKind != ThresholdDragKinds::none)
            addRegion(spec, screenArea, hitRect, canvas);
        // Milk mode silences only the text: the region has already been recorded, so the band
        // stays draggable.
        if (!frame.milkMode && spec.label != nullptr
            && canvas.hoverTest(band, colour.withAlpha(a), frame.orientation != RasterOrientations::vertical ? 1 : 0,
                                labelArea))
        {
            const juce::String unit = spec.unit != nullptr ? juce::String(spec.unit) : frame.loudnessUnit;
            const juce::String label(spec.label);
            juce::StringArray lines;
            // A one-sided band names just its free end. A two-sided one from -24 to -22 reads
            // "-24.00 LUFS to -22.00 LUFS (range: 2.00 LUFS)" after its label, and as a target
            // range adds an average of -23.00 LUFS.
            if (spec.mode == ThresholdModes::axisMinToHigh)
                lines.add(label + twoDecimals(high) + unit);
            else if (spec.mode == ThresholdModes::lowToAxisMax)
                lines.add(label + twoDecimals(low) + unit);
            else
                lines.add(label + twoDecimals(low) + unit + " to " + twoDecimals(high) + unit
                          + " (range: " + twoDecimals(high - low) + unit + ")");
            if (spec.dragKind == ThresholdDragKinds::targetRange && spec.mode == ThresholdModes::lowToHigh)
                lines.add("target average: " + twoDecimals((low + high) / 2.0f) + unit);
            canvas.bandHovered(hitRect, lines);
        }
    }

    // Whole pixels, at least one: a lineParam of 0.35 gives 3.
    const float t = std::max(1.0f, std::floor(10.0f * frame.lineParam));

    // Narrow bands are drawn brighter.
    const float s = alongX ? band.getWidth() : band.getHeight();
    // r is the share of the axis the band covers and c the rest, held to 0 to 1. A band over a
    // fifth of the axis has c = 0.8.
    const float r = extent > 1.0f ? s / extent : s;
    const float c = r < 0.0f ? 1.0f : (r > 1.0f ? 0.0f : 1.0f - r);

    const bool dashed = spec.style == ThresholdStyles::dashed;
    // For a two-sided band, no flags at all means both edge lines and permission for caps. Once
    // any flag is set, only the flagged edges are drawn and the caps go. One-sided bands ignore
    // the flags and get a line at their free end, unless dim or dashed.
    const bool lowFlag = spec.edges[0] || spec.edges[3];
    const bool highFlag = spec.edges[1] || spec.edges[2];
    const bool anyFlag = lowFlag || highFlag;
    bool lowEdge = false, highEdge = false, capsAllowed = false;
    if (spec.mode == ThresholdModes::lowToHigh)
    {
        lowEdge = !anyFlag || lowFlag;
        highEdge = !anyFlag || highFlag;
        capsAllowed = !anyFlag;
    }
    else if (!(spec.dim || dashed))
    {
        highEdge = spec.mode == ThresholdModes::axisMinToHigh;
        lowEdge = spec.mode == ThresholdModes::lowToAxisMax;
    }
    // The square makes the fill drop quickly as the band widens. With c = 0.8 a plain band gets
    // 0.25 x 0.64 + 0.25 = 0.41; one over the whole axis gets 0.25.
    const float fill = spec.dim || dashed ? 0.11f * c * c + 0.03f : 0.25f * c * c + 0.25f;

    // Every quad goes through this clip, because bands with values off the axis, and the halos
    // around lines, would otherwise spill into neighbouring panels.
    const auto fillClipped = [&](juce::Rectangle<float> rect, juce::Colour col) {
        const auto clipped = rect.getIntersection(area);
        if (clipped.getWidth() > 0.0f && clipped.getHeight() > 0.0f)
            canvas.addQuad(clipped, col);
    };

    // Fill.
    const float cross = alongX ? band.getHeight() : band.getWidth();
    if (!dashed)
    {
        fillClipped(band, colour.withMultipliedSaturation(0.75f).withMultipliedBrightness(1.05f).withAlpha(fill * a));
    }
    else
    {
        fillClipped(band,
                    colour.withMultipliedSaturation(0.48f).withMultipliedBrightness(0.94f).withAlpha(a * fill * 0.82f));
        // A faint strip along the middle of the band, centred by trimming half of what is left
        // over: with cross = 100 it is 22 wide and starts at 39.
        const float w = std::max(2.0f, 0.22f * cross);
        const auto strip = alongX ? band.withTrimmedTop((cross - w) / 2.0f).withHeight(w)
                                  : band.withTrimmedLeft((cross - w) / 2.0f).withWidth(w);
        fillClipped(strip, colour.withAlpha(0.1f * a));
        // Splits the cross direction into six slots and fills every other one, inset by a tenth of
        // a slot. With cross = 60 the dashes start at 1, 21 and 41 and are 8 long.
        const float q = cross / 6.0f;
        for (const int segment : {0, 2, 4})
        {
            const float start = ((float) segment + 0.1f) * q;
            const float length = std::max(1.0f, 0.8f * q);
            const auto dash = alongX ? band.withTrimmedTop(start).withHeight(length)
                                     : band.withTrimmedLeft(start).withWidth(length);
            fillClipped(dash, colour.withAlpha(0.09f * a));
        }
    }

    // Lines.
    const auto body = colour.interpolatedWith(juce::Colours::white, dashed ? 0.34f : 0.55f);
    const auto glow = colour.interpolatedWith(juce::Colours::black, dashed ? 0.55f : 0.7f);
    const auto centre = colour.interpolatedWith(juce::Colours::white, dashed ? 0.6f : 0.8f);
    // Lines fade less than the fill, from 0.95 of the band's opacity for a very narrow band down
    // to 0.7 for one that fills the axis.
    float lineOpacity = c > 0.0f ? (0.7f + 0.25f * std::sqrt(c)) * a : 0.7f * a;
    if (dashed)
        lineOpacity *= 0.72f;
    const auto glowLine = [&](juce::Rectangle<float> rect, float factor) {
        // Clipping before the halo is built keeps the halo and the bright centre aligned with the
        // visible part of the line, and drops lines of no size.
        const auto line = rect.getIntersection(area);
        if (!(line.getWidth() > 0.0f) || !(line.getHeight() > 0.0f))
            return;
        const bool horizontal = line.getWidth() >= line.getHeight();
        const float g = 0.9f * t;
        const auto halo = horizontal ? line.expanded(0.0f, g) : line.expanded(g, 0.0f);
        // Painted in this order so that the dark halo lies under the body and the one-pixel centre
        // lies on top.
        fillClipped(halo, glow.withAlpha(factor * lineOpacity * 0.45f));
        fillClipped(line, body.withAlpha(factor * lineOpacity));
        const auto middle = horizontal ? juce::Rectangle<float>(
                                line.getX(), line.getY() + line.getHeight() / 2.0f - 0.5f, line.getWidth(), 1.0f)
                                       : juce::Rectangle<float>(line.getX() + line.getWidth() / 2.0f - 0.5f,
                                                                line.getY(), 1.0f, line.getHeight());
        fillClipped(middle, centre.withAlpha(factor * lineOpacity * 0.85f));
    };

    if (spec.endCaps && capsAllowed && !spec.dim && !dashed && spec.mode == ThresholdModes::lowToHigh)
    {
        // The second cap takes only what the first leaves, so the two can't overlap: with cross =
        // 6 and t = 1 they are 4 and 2 thick.
        const float first = std::min(cross, 4.0f * t);
        const float second = std::min(cross - first, 4.0f * t);
        if (alongX)
        {
            glowLine(band.withHeight(first), 0.16f);
            glowLine(band.withTrimmedTop(band.getHeight() - second), 0.16f);
        }
        else
        {
            glowLine(band.withWidth(first), 0.16f);
            glowLine(band.withTrimmedLeft(band.getWidth() - second), 0.16f);
        }
    }
    if (lowEdge)
        glowLine(alongX ? band.withWidth(t) : band.withHeight(t), 1.0f);
    // The line is measured back from the band's far side, so it lies inside the band as the low
    // one does.
    if (highEdge)
        glowLine(alongX ? band.withX(band.getRight() - t).withWidth(t) : band.withY(band.getBottom() - t).withHeight(t),
                 1.0f);
}

void LoudnessThresholds::addRegion(const LoudnessThresholdDrawSpec& spec, juce::Rectangle<float> screenArea,
                                   juce::Rectangle<float> hitRect, const Canvas& canvas)
{
    // Normal panels show bands but offer nothing to drag.
    if (spec.dragKind == ThresholdDragKinds::none || spec.panelKind == PanelKinds::normal)
        return;
    // The first parameter is required. The second is optional, but when given it must be
    // registered too, or a drag could change only half of the band.
    if (spec.paramIndex < 0 || !canvas.isHostParameter(spec.paramIndex))
        return;
    if (spec.paramIndex2 >= 0 && !canvas.isHostParameter(spec.paramIndex2))
        return;
    if (!(screenArea.getWidth() > 0.0f) || !(screenArea.getHeight() > 0.0f) || !(hitRect.getWidth() > 0.0f)
        || !(hitRect.getHeight() > 0.0f))
        return;
    LoudnessThresholdRegion region;
    region.dragKind = spec.dragKind;
    region.panelKind = spec.panelKind;
    region.panelIndex = spec.panelIndex;
    // The spec holds plain character pointers; the region outlives the frame on another thread, so
    // it keeps its own strings.
    region.label = spec.label != nullptr ? juce::String(spec.label) : juce::String();
    region.unit = spec.unit != nullptr ? juce::String(spec.unit) : juce::String();
    region.axisMin = spec.axisMin;
    region.axisMax = spec.axisMax;
    region.area = screenArea;
    region.mode = spec.mode;
    region.low = spec.low;
    region.high = spec.high;
    // Ordering the values here lets later code rely on low <= high, and on a one-sided band
    // reaching the axis end.
    clampMarkerRange(spec.mode, spec.axisMin, spec.axisMax, region.low, region.high);
    region.paramIndex = spec.paramIndex;
    region.paramIndex2 = spec.paramIndex2;
    region.hitRect = hitRect;
    buildingRegions.push_back(std::move(region));
}

// After the swap buildingRegions holds the list published before, so beginFrame has to clear it
// before the next drawing, or old bands would be published again.
void LoudnessThresholds::publishRegions()
{
    // Swaps storage: the pointer never waits for a frame's drawing, and nothing is copied.
    const std::lock_guard lock(regionMutex);
    std::swap(activeRegions, buildingRegions);
}

// Returns a copy made under the lock, so the caller can go through it while the render thread
// publishes the next list.
std::vector<LoudnessThresholdRegion> LoudnessThresholds::getActiveRegions() const
{
    const std::lock_guard lock(regionMutex);
    return activeRegions;
}

// With axis -60 to 0, the pair (-20, -30) becomes (-30, -20), and axisMinToHigh then makes it
// (-60, -20). On an unusable axis only the ordering is done.
void LoudnessThresholds::clampMarkerRange(int mode, float axisMin, float axisMax, float& low, float& high) noexcept
{
    if (low > high)
        std::swap(low, high);
    if (validAxis(axisMin, axisMax))
    {
        if (mode == ThresholdModes::axisMinToHigh)
            low = axisMin;
        else if (mode == ThresholdModes::lowToAxisMax)
            high = axisMax;
    }
}

// Searches backwards so that the band drawn on top wins. Without a hit, region and edge keep what
// the caller put in them.
bool LoudnessThresholds::findMarkerAt(juce::Point<float> point, bool valuesAlongY, LoudnessThresholdRegion& region,
                                      int& edge) const
{
    const std::lock_guard lock(regionMutex);
    for (auto it = activeRegions.rbegin(); it != activeRegions.rend(); ++it)
    {
        const auto& candidate = *it;
        if (candidate.hitRect.isEmpty() || candidate.area.isEmpty() || !validAxis(candidate.axisMin, candidate.axisMax))
            continue;
        // Two pixels of slack make thin bands easier to catch.
        if (!candidate.hitRect.expanded(2.0f).contains(point))
            continue;
        const auto at = [&](float v) {
            const float t = (v - candidate.axisMin) / (candidate.axisMax - candidate.axisMin);
            // Component y grows downwards, so the axis minimum sits at the bottom. With an area
            // from y = 100 to 400 and an axis of -60 to 0, the value -24 lies at 400 - 180 = 220.
            return valuesAlongY ? candidate.area.getY() + candidate.area.getHeight() - candidate.area.getHeight() * t
                                : candidate.area.getX() + candidate.area.getWidth() * t;
        };
        const float coordinate = valuesAlongY ? point.y : point.x;
        const float distanceLow = std::abs(coordinate - at(std::min(candidate.low, candidate.high)));
        const float distanceHigh = std::abs(coordinate - at(std::max(candidate.low, candidate.high)));
        // A one-sided band offers only its free end as an edge; near the axis end the whole band
        // is grabbed.
        if (candidate.mode == ThresholdModes::axisMinToHigh)
            edge = distanceHigh <= 6.0f ? GrabbedEdges::high : GrabbedEdges::wholeBand;
        else if (candidate.mode == ThresholdModes::lowToAxisMax)
            edge = distanceLow <= 6.0f ? GrabbedEdges::low : GrabbedEdges::wholeBand;
        else if (distanceLow <= 6.0f || distanceHigh <= 6.0f)
            edge = distanceHigh >= distanceLow ? GrabbedEdges::low : GrabbedEdges::high;
        else
            edge = GrabbedEdges::wholeBand;
        region = candidate;
        return true;
    }
    return false;
}

// Freezes the region, the ordered start values and the value under the pointer. dragMarker works
// from these on every event, so rounding errors don't add up during a drag.
void LoudnessThresholds::beginDrag(const LoudnessThresholdRegion& region, int edge, bool valuesAlongY,
                                   juce::Point<float> point)
{
    selected = region;
    selected.hitRect = {};
    grabbedEdge = edge;
    vertical = valuesAlongY;
    dragging = region.dragKind != ThresholdDragKinds::none;
    ctrlLatch = false;
    anchor = point;
    startLow = std::min(region.low, region.high);
    startHigh = std::max(region.low, region.high);
    const float length = vertical ? region.area.getHeight() : region.area.getWidth();
    const float offset = vertical ? region.area.getBottom() - point.y : point.x - region.area.getX();
    // The inverse of the mapping in findMarkerAt: 180 pixels above the bottom of a 300 pixel area
    // on -60 to 0 is -24. An area without length falls back to the low value.
    grabValue = length > 0.0f ? offset / length * (region.axisMax - region.axisMin) + region.axisMin : startLow;
}

void LoudnessThresholds::resetPointerState()
{
    dragging = false;
    ctrlLatch = false;
    selected = {};
    grabbedEdge = GrabbedEdges::none;
    vertical = true;
    anchor = {};
    grabValue = startLow = startHigh = 0.0f;
}

// The guards leave low and high untouched when they return false. Past them the steps run in a
// fixed order: follow the pointer, slow down for alt, then enforce the minimum width, which must
// come last because the earlier steps can undo it.
bool LoudnessThresholds::dragMarker(juce::Point<float> position, bool ctrl, bool shift, bool alt, float& low,
                                    float& high)
{
    const auto& area = selected.area;
    if (selected.dragKind == ThresholdDragKinds::none || !(area.getWidth() > 0.0f) || !(area.getHeight() > 0.0f)
        || !validAxis(selected.axisMin, selected.axisMax) || !finite(position.x) || !finite(position.y))
        return false;
    // Only the event on which control goes down moves the anchor; while it stays down the value is
    // read from there. Shift alone keeps the existing anchor and lets the band follow the pointer.
    if (ctrl && !ctrlLatch)
        anchor = position;
    ctrlLatch = ctrl;
    const float length = vertical ? area.getHeight() : area.getWidth();
    if (!(length > 0.0f))
        return false;
    const auto p = ctrl ? anchor : position;
    const float offset = vertical ? area.getBottom() - p.y : p.x - area.getX();
    const float range = selected.axisMax - selected.axisMin;
    const float minimum = selected.axisMin;
    // v is the value right under the pointer, in steps of 0.1.
    const float v = std::round((offset / length * range + minimum) * 10.0f) / 10.0f;
    // moved is the start low plus the pointer's travel since the grab, so the band doesn't jump to
    // the pointer. Grabbed at -23 with a low of -24, a pointer at -21.96 gives -22.96, rounded to
    // -23.0.
    const float moved = std::round(
                            ((offset / length - (grabValue - minimum) / range + (startLow - minimum) / range) * range
                             + minimum)
                            * 10.0f)
                        / 10.0f;
    const float width = startHigh - startLow;
    const float middle = (startHigh + startLow) / 2.0f;
    low = startLow;
    high = startHigh;
    const int kind = selected.dragKind;
    const bool symmetric = ThresholdDragKinds::isSymmetric(kind);
    // One edge held: it follows the pointer, and a symmetric band mirrors the other edge about the
    // middle.
    const auto moveEdge = [&](float& held, float& other, float followed) {
        if (symmetric)
        {
            // The middle stays put: for a band from -24 to -22, pulling the high edge to -21 sends
            // the low one to -25.
            held = v;
            other = 2.0f * middle - v;
        }
        else
            held = followed;
    };
    switch (grabbedEdge)
    {
        case GrabbedEdges::wholeBand:
            low = moved;
            high = moved + width;
            // Single-value kinds have no width to change, so the modifiers don't widen them.
            if (kind != ThresholdDragKinds::threshold && kind != ThresholdDragKinds::limiterThreshold
                && kind != ThresholdDragKinds::limiterCeiling && (ctrl || shift))
            {
                // Movement across the value axis changes each edge by 0.1 per pixel: 10 pixels
                // widen the band by 2 in all, and the opposite direction narrows it.
                const float across = vertical ? position.x - anchor.x : position.y - anchor.y;
                low -= 0.1f * across;
                high += 0.1f * across;
            }
            break;
        case GrabbedEdges::low: moveEdge(low, high, moved); break;
        case GrabbedEdges::high: moveEdge(high, low, moved + width); break;
        // Reached when no edge was grabbed; low and high already hold the start values by then.
        default: return false;
    }
    if (alt)
    {
        // Scales the finished change, so results may fall between the 0.1 steps: a low edge going
        // from -24 to -22 stops at -23.5.
        low = startLow + (low - startLow) * 0.25f;
        high = startHigh + (high - startHigh) * 0.25f;
    }
    if (selected.mode == ThresholdModes::lowToHigh)
    {
        // A whole band that has collapsed or crossed over is reopened around its midpoint. With a
        // single edge held, that edge is stopped just short of the other instead.
        if (grabbedEdge == GrabbedEdges::wholeBand && high - low < 0.001f)
        {
            const float m = (low + high) / 2.0f;
            low = m - 0.0005f;
            high = m + 0.0005f;
        }
        else if (grabbedEdge == GrabbedEdges::high)
            high = std::max(high, low + 0.001f);
        else if (grabbedEdge == GrabbedEdges::low)
            low = std::min(low, high - 0.001f);
    }
    return true;
}

// Takes the values separately from the region so that a drag can show its new band before a frame
// has drawn it. One-sided bands get their axis end back, whatever was passed for it.
juce::Rectangle<float> LoudnessThresholds::getMarkerBounds(const LoudnessThresholdRegion& region, float a, float b,
                                                           bool valuesAlongY)
{
    if (!validAxis(region.axisMin, region.axisMax))
        return {};
    float lo = std::min(a, b), hi = std::max(a, b);
    if (region.mode == ThresholdModes::axisMinToHigh)
        lo = region.axisMin;
    else if (region.mode == ThresholdModes::lowToAxisMax)
        hi = region.axisMax;
    const auto& area = region.area;
    const auto t = [&](float v) { return (v - region.axisMin) / (region.axisMax - region.axisMin); };
    juce::Rectangle<float> band;
    if (valuesAlongY)
    {
        const float y0 = area.getBottom() - area.getHeight() * t(lo);
        const float y1 = area.getBottom() - area.getHeight() * t(hi);
        float top = std::min(y0, y1), height = std::abs(y1 - y0);
        // Grows equally to both sides: a height of 2 moves the top up by 2 and becomes 6.
        if (height < 6.0f)
        {
            top -= (6.0f - height) / 2.0f;
            height = 6.0f;
        }
        band = {area.getX(), top, area.getWidth(), height};
    }
    else
    {
        const float x0 = area.getX() + area.getWidth() * t(lo);
        const float x1 = area.getX() + area.getWidth() * t(hi);
        float left = std::min(x0, x1), width = std::abs(x1 - x0);
        if (width < 6.0f)
        {
            left -= (6.0f - width) / 2.0f;
            width = 6.0f;
        }
        band = {left, area.getY(), width, area.getHeight()};
    }
    // Comes after the widening, so a thin band at the end of the axis may stay below 6 pixels.
    return band.getIntersection(area);
}

// Builds the same wording as the hover lines of drawThreshold, but as one string with a line break
// and for values that may differ from the region's own.
juce::String LoudnessThresholds::getMarkerHoverText(const LoudnessThresholdRegion& region, float a, float b,
                                                    const juce::String& loudnessUnit)
{
    const float lo = std::min(a, b), hi = std::max(a, b);
    const int kind = region.dragKind;
    juce::String unit = region.unit;
    // An empty unit means the band's spec gave none; percentage kinds then use "%", the others the
    // unit of the loudness type.
    if (unit.isEmpty())
        unit = kind == ThresholdDragKinds::sourcePercentiles || kind == ThresholdDragKinds::guardBand
                   ? juce::String("%")
                   : loudnessUnit;
    juce::String label = region.label;
    if (label.isEmpty())
    {
        // Indexed directly by drag kind, so the order must follow the values in
        // ThresholdDragKinds. A kind outside the table gets the plain threshold label.
        static const char* const labels[] = {
            "threshold: ",          "threshold: ",      "threshold: ",           "source range: ",
            "target range: ",       "target range: ",   "distribution range: ",  "distribution loudness range: ",
            "source percentiles: ", "guard band: ",     "low-level threshold: ", "sidechain threshold: ",
            "limiter threshold: ",  "limiter ceiling: "};
        const bool known = kind >= ThresholdDragKinds::none && kind <= ThresholdDragKinds::limiterCeiling;
        label = known ? labels[kind] : "threshold: ";
    }
    if (region.mode == ThresholdModes::axisMinToHigh)
        return label + twoDecimals(hi) + unit;
    if (region.mode == ThresholdModes::lowToAxisMax)
        return label + twoDecimals(lo) + unit;
    auto text = label + twoDecimals(lo) + unit + " to " + twoDecimals(hi) + unit + " (range: " + twoDecimals(hi - lo)
                + unit + ")";
    if (kind == ThresholdDragKinds::targetRange)
        text << "\ntarget average: " << twoDecimals((lo + hi) / 2.0f) << unit;
    return text;
}

// On a range of -60 to 0 with interval 0.5, -23.3 becomes -23.5 and 5 becomes 0. The outer clamp
// matters for a range with its own snapping function, whose result could lie outside.
float LoudnessThresholds::legaliseValue(const juce::NormalisableRange<float>& range, float value)
{
    // JUCE's snapToLegalValue uses the range's own snapping function when it has one, else the
    // interval (start + interval x floor ((v - start) / interval + 0.5)), kept inside the range.
    return std::clamp(range.snapToLegalValue(std::clamp(value, range.start, range.end)), range.start, range.end);
}
