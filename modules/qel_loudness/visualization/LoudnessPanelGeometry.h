#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Where the display's panels, channel slices and axis strips go, and which levels a channel's
// spectrum spans: plain functions of numbers, so that the frame's layout can be checked without
// a context. Framebuffer rectangles have their origin at the bottom left, component rectangles at
// the top left. [render thread; pure]
namespace LoudnessPanelGeometry
{
// The half-open channel range [first, end) the display shows.
struct ChannelRange
{
    int first = 0;
    int end = 0;
    bool operator==(const ChannelRange&) const = default;
};

// All channels when allChannels is set or channelMode (int "channelMode") is 0 "Channel-linked";
// the channel channelIndex (at most the last one) for 1 "Channel-select"; the first channel for
// any other mode. No channels give an empty range.
ChannelRange channelRange(bool allChannels, int channelMode, int channelIndex, int channelCount) noexcept;

// The index-th of count equal slices of rect, stacked top to bottom when stacked, else side by
// side; an index outside 0 .. count - 1 gives the empty rectangle (0, 0, 0, 0).
juce::Rectangle<float> slicePanelRect(juce::Rectangle<float> rect, int index, int count, bool stacked) noexcept;

// A framebuffer rectangle scaled to component units (component size / framebuffer size on each
// axis); with flip the y axis is mirrored, turning a bottom-left origin into a top-left one.
// A framebuffer without pixels gives the empty rectangle.
juce::Rectangle<float> framebufferToComponentRect(juce::Rectangle<float> rect, juce::Point<float> componentSize,
                                                  juce::Point<int> framebufferSize, bool flip) noexcept;

// Widens [low, high] (dB) by the levels of one channel's spectrum: the bins divided by
// max (1, scale), taken at the ranks round (pLow (n - 1)) and round (pHigh (n - 1)) of the sorted
// values (the minimum and the maximum for percentiles 0 and 1). When both ranks coincide while
// pLow < pHigh, the upper rank moves up by one (the lower down by one at the top end). Bins that
// are not finite numbers take no part; a spectrum without any leaves the range unchanged.
// scratch keeps its capacity between calls.
void widenByChannelLevels(const float* bins, int binCount, float scale, float pLow, float pHigh, float& low,
                          float& high, std::vector<float>& scratch);

// One axis strip of the view or of a panel, in component coordinates.
struct AxisStrip
{
    juce::Rectangle<float> area;      // the panel (or view) the strip belongs to, as the labels see it
    juce::Rectangle<float> lineRect;  // where the axis lines are drawn
    juce::Rectangle<float> labelRect; // where the labels are drawn
    bool horizontal = false;          // a bottom strip (labels along x)
    bool level = false;               // the strip carries the level axis (else frequency)
    int panel = 0;                    // 1 the whole view, 0 / 2 / 3 the source, target, output panel
};

struct AxisStripSettings
{
    int kind = 1;               // 1 the whole view, 0 / 2 / 3 a panel
    bool milkMode = false;      // bool "milkMode": no strips at all
    bool rangePerPanel = false; // bool "rangePerPanel"
    int orientation = 0;        // int "rasterOrientation"
    bool showAxisOrLines[2]{};  // main and alternate axis, labels or lines shown (orientation applied)
    bool showAxis[2]{};         // main and alternate axis labels shown (orientation applied)
    float labelWidth = 0.0f;    // component units: the right strip's width
    float rowHeight = 0.0f;     // component units: the bottom strip is two rows tall
    juce::Point<float> componentSize;
    juce::Point<int> framebufferSize;
};

// Appends the strips of a panel or of the whole view to strips, the bottom strip first, and
// shrinks rect (framebuffer pixels) by the room the labels take: at the bottom for the labels of
// the alternate axis, at the right for those of the main axis. The bottom strip belongs to panels
// only; the right strip to panels when "rangePerPanel" is on, else to the whole view.
void layoutAxisStrips(juce::Rectangle<float>& rect, const AxisStripSettings& settings, std::vector<AxisStrip>& strips);
} // namespace LoudnessPanelGeometry
