// The band front ends of LoudnessThresholds: the builders of band descriptions, the range, marker
// and limiter bands, the marker's hover text and the parameter writes of a drag.
#include "qel_loudness/visualization/LoudnessThresholds.h"

#include "qel_common/params/PluginParamIndices.h"
#include "qel_common/params/PluginParams.h"
#include "qel_loudness/visualization/LoudnessRasterSlice.h"
#include "qel_loudness/visualization/LoudnessThresholdKinds.h"

#include <algorithm>
#include <cmath>

namespace
{
// Marker kinds of the limiter's bands.
constexpr int limiterThresholdKind = ThresholdDragKinds::limiterThreshold;
constexpr int limiterCeilingKind = ThresholdDragKinds::limiterCeiling;
// The limiter's parameters come in one run per meter kind (momentary .. integrated).
constexpr int limiterMeterKinds = 6;
// Ranges narrower than this are not drawn.
constexpr float smallestRange = 0.001f;

// A kind outside 0 to 3 takes colour 1, the normal panel's, so any panel kind can be passed in
// without a check.
juce::Colour displayColour(const std::array<juce::Colour, 4>& colours, int kind) noexcept
{
    return colours[(size_t) (kind >= 0 && kind < 4 ? kind : 1)];
}

// A one-sided band from value up to the axis maximum, the limiter's and the marker's form.
LoudnessThresholdDrawSpec markerSpec(const LoudnessPanelAxis& axis, int dragKind, const char* label,
                                     juce::Colour colour, int paramIndex, float value,
                                     juce::Rectangle<float> area) noexcept
{
    // The value goes in as both low and high. The mode set below makes low the start of the band
    // and the axis maximum its end.
    auto spec = LoudnessThresholds::makeRangeSpec(label, axis.axisMin, axis.axisMax, colour, value, value);
    spec.area = area;
    spec.mode = ThresholdModes::lowToAxisMax;
    spec.endCaps = false;
    // The -1 stands in for the second parameter, since a one-sided band edits a single value.
    LoudnessThresholds::bindMarker(spec, dragKind, axis, paramIndex, -1);
    return spec;
}
} // namespace

// Sets the label, axis, colour and range; the area and, for a draggable band, the marker binding
// are left to the caller.
LoudnessThresholdDrawSpec LoudnessThresholds::makeRangeSpec(const char* label, float axisMin, float axisMax,
                                                            juce::Colour colour, float low, float high) noexcept
{
    LoudnessThresholdDrawSpec spec;
    spec.label = label;
    spec.axisMin = axisMin;
    spec.axisMax = axisMax;
    spec.colour = colour.getARGB();
    spec.low = low;
    spec.high = high;
    spec.endCaps = true;
    return spec;
}

// Gives a band what a later drag needs: its kind, the panel it lies on and the parameters to
// write. A band without a second parameter passes -1 for paramIndex2.
void LoudnessThresholds::bindMarker(LoudnessThresholdDrawSpec& spec, int dragKind, const LoudnessPanelAxis& axis,
                                    int paramIndex, int paramIndex2) noexcept
{
    spec.dragKind = dragKind;
    spec.panelKind = axis.panelKind;
    spec.panelIndex = axis.panelIndex;
    spec.paramIndex = paramIndex;
    spec.paramIndex2 = paramIndex2;
}

// Draws a band from computed values. It does not call bindMarker, so no parameter is tied to it.
void LoudnessThresholds::drawRange(const char* label, const LoudnessPanelAxis& axis, juce::Colour colour,
                                   const std::array<bool, 4>& edges, juce::Rectangle<float> area, float low, float high,
                                   const Frame& frame, Canvas& canvas)
{
    // The width is taken as an absolute value, so reversed ends still count: -20 and -23 give 3
    // and are drawn, while -23 and -23.0005 are too close. Values that are not finite have no
    // place on the axis and are dropped first.
    if (!std::isfinite(low) || !std::isfinite(high) || !(std::abs(high - low) >= smallestRange))
        return;
    auto spec = makeRangeSpec(label, axis.axisMin, axis.axisMax, colour, low, high);
    std::copy(edges.begin(), edges.end(), spec.edges);
    spec.area = area;
    drawThreshold(spec, frame, canvas);
}

void LoudnessThresholds::drawMarker(const LoudnessPanelAxis& axis, int dragKind, const char* label, juce::Colour colour,
                                    int paramIndex, float value, juce::Rectangle<float> area, const Frame& frame,
                                    Canvas& canvas)
{
    drawThreshold(markerSpec(axis, dragKind, label, colour, paramIndex, value, area), frame, canvas);
}

// Draws the limiter's threshold and ceiling for one meter kind, as two bands or, when the two are
// linked, as one. All bands go through markerSpec, so each starts at its parameter's value and
// reaches the axis maximum.
void LoudnessThresholds::drawLimiterThresholds(const LoudnessPanelAxis& axis, int meterKind, bool showThreshold,
                                               bool showCeiling, bool useTargetColour, bool useOutputColour,
                                               const PluginParams& params,
                                               const std::array<juce::Colour, 4>& displayColours, const Frame& frame,
                                               Canvas& canvas)
{
    if (!showThreshold && !showCeiling)
        return;
    // An unknown meter kind falls back to the first one, which keeps the index sums below inside
    // the limiter's runs.
    const int k = meterKind >= 0 && meterKind < limiterMeterKinds ? meterKind : 0;
    // The same offset k selects the threshold, the ceiling and the link switch, so the three runs
    // must list the meter kinds in the same order. With k = 2, each index is the third of its run.
    const int thresholdIndex = PluginParamFloat::limiterThresholdMomentary + k;
    const int ceilingIndex = PluginParamFloat::limiterCeilingMomentary + k;
    const float threshold = params.getFloat(thresholdIndex);
    const float ceiling = params.getFloat(ceilingIndex);
    const bool linked = params.getBool(PluginParamBool::thresholdLinkMomentary + k);

    const auto thresholdColour = displayColour(displayColours, 0);
    // The target colour wins if both flags are set; with neither, the ceiling takes the colour of
    // the panel it is drawn on.
    const int ceilingKind = useTargetColour ? 2 : (useOutputColour ? 3 : axis.panelKind);
    // A fifth of white sets the ceiling apart from other items in the same display colour.
    const auto ceilingColour = displayColour(displayColours, ceilingKind).interpolatedWith(juce::Colours::white, 0.2f);
    const auto panel = frame.panelRect;

    // A linked pair is one band over the whole panel, placed at the threshold's value and bound to
    // the threshold's parameter even if only the ceiling is shown.
    if (linked)
    {
        // The halfway blend is used when the band stands for both; otherwise it has the colour of
        // the one shown.
        const auto colour = showThreshold && showCeiling ? thresholdColour.interpolatedWith(ceilingColour, 0.5f)
                                                         : (showThreshold ? thresholdColour : ceilingColour);
        drawThreshold(
            markerSpec(axis, limiterThresholdKind, "threshold/ceiling: ", colour, thresholdIndex, threshold, panel),
            frame, canvas);
        return;
    }
    const bool both = showThreshold && showCeiling;
    // Two bands share the panel in halves so that they do not cover each other: on a panel 400
    // wide, split side by side, the threshold takes the left 200 and the ceiling the right 200. A
    // single band gets the whole panel, whatever index is asked for.
    const auto slice = [&](int index) { return both ? sliceRectangle(panel, index, 2, frame.orientation) : panel; };
    if (showThreshold)
        drawThreshold(
            markerSpec(axis, limiterThresholdKind, "threshold: ", thresholdColour, thresholdIndex, threshold, slice(0)),
            frame, canvas);
    if (showCeiling)
        drawThreshold(markerSpec(axis, limiterCeilingKind, "ceiling: ", ceilingColour, ceilingIndex, ceiling,
                                 slice(both ? 1 : 0)),
                      frame, canvas);
}

void LoudnessThresholds::hoverMarker(const LoudnessThresholdRegion& region, float a, float b,
                                     juce::Point<float> position, bool valuesAlongY, const juce::String& loudnessUnit,
                                     LoudnessHover::Record& record)
{
    // Leaves the record as it was, including any text set earlier, when the pointer position is
    // not finite.
    if (!LoudnessHover::isFinite(position))
        return;
    record.set(getMarkerHoverText(region, a, b, loudnessUnit), getMarkerBounds(region, a, b, valuesAlongY), position);
}

// Brings the value onto the parameter's own range and step before writing it. Returns false, with
// nothing written, when the parameter has no range.
bool LoudnessThresholds::setMarkerParameter(PluginParams& params, int index, float value)
{
    float low = 0.0f, high = 0.0f, interval = 0.0f;
    // The store holds a range only for the parameters registered with the host.
    if (!params.getFloatRange(index, low, high, interval))
        return false;
    // A range of one value has nothing to snap to (and a NormalisableRange needs end > start).
    params.setFloat(index, high > low ? legaliseValue({low, high, interval}, value) : low, false);
    return true;
}

// Writes both ends of a band, or neither: the ranges of both parameters are looked up before the
// first write, so a missing second one can't leave a half-changed band.
bool LoudnessThresholds::setMarkerParameter(PluginParams& params, int index, float x, int index2, float y,
                                            MarkerOrder order)
{
    float low = 0.0f, high = 0.0f, interval = 0.0f;
    // The second lookup overwrites the first one's numbers, which is fine because only the success
    // matters here; each write below fetches its own range.
    if (!params.getFloatRange(index, low, high, interval) || !params.getFloatRange(index2, low, high, interval))
        return false;
    // Dragging one end past the other exchanges the values, not the parameters: x = -10 and y =
    // -20 write -20 to index and -10 to index2. This happens before each value is fitted to its
    // range.
    if (order == MarkerOrder::ordered && y < x)
        std::swap(x, y);
    return setMarkerParameter(params, index, x) && setMarkerParameter(params, index2, y);
}
