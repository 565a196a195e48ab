#pragma once

#include "qel_loudness/visualization/LoudnessHover.h"
#include "qel_loudness/visualization/LoudnessThresholdKinds.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <mutex>
#include <vector>

// Threshold bands of the display: a translucent band over a panel's value axis with edge lines,
// optional dashes and end caps, drawn as quads of the frame's threshold pass, and the regions
// that a pointer could grab and drag. The product's panels draw no band (the limiter and range
// features that would are built switched off), so the region lists stay empty; the drawing, the
// hit test and the drag arithmetic are kept complete and tested for those features.

// The description of one band. Rectangles are framebuffer pixels, origin at the bottom left.
struct LoudnessThresholdDrawSpec
{
    const char* label = nullptr;          // hover label such as "threshold: "; null: no hover text
    float axisMin = 0.0f, axisMax = 0.0f; // the values at the two ends of the area's value extent
    juce::Rectangle<float> area;          // empty: the panel being drawn
    juce::Rectangle<float> labelArea;     // where the hover test looks; empty: the area
    juce::uint32 colour = 0xffffffff;     // ARGB
    int style = ThresholdStyles::plain;   // ThresholdStyles
    const char* unit = nullptr;           // null: the unit of the loudness type
    float low = 0.0f, high = 0.0f;        // swapped when low > high
    float opacity = 1.0f;
    bool edges[4]{};                      // [0] / [3] low edge line, [1] / [2] high edge line
    bool dim = false;                     // faint fill; one-sided bands get no edge line
    bool endCaps = false;                 // caps on two-sided bands without edge flags
    bool absoluteOpacity = false;         // opacity is final (else it scales the threshold fade)
    int mode = ThresholdModes::lowToHigh; // what the band spans (ThresholdModes)
    int dragKind = 0;                     // marker kind; 0 not draggable
    int panelKind = 1;                    // 0 source, 1 normal (records no region), 2 target, 3 output
    int panelIndex = -1;
    int paramIndex = -1;  // float parameter a drag edits; -1 none
    int paramIndex2 = -1; // the high value's parameter; -1 none
};

// A draggable band as the last frame drew it (component coordinates).
struct LoudnessThresholdRegion
{
    int dragKind = 0;
    int panelKind = 1;
    int panelIndex = -1;
    juce::String label, unit;
    float axisMin = 0.0f, axisMax = 0.0f;
    juce::Rectangle<float> area;
    int mode = ThresholdModes::lowToHigh;
    float low = 0.0f, high = 0.0f; // ordered; one-sided bands reach the axis end
    int paramIndex = -1, paramIndex2 = -1;
    juce::Rectangle<float> hitRect; // the band within its area
};

class PluginParams;

// The value axis of a panel as the band front ends take it: the panel's kind (0 source, 1 normal,
// 2 target, 3 output) and index, copied into the bands they describe, and the values at the two
// ends of its value extent.
struct LoudnessPanelAxis
{
    int panelKind = 1;
    int panelIndex = -1;
    float axisMin = 0.0f, axisMax = 0.0f;
};

class LoudnessThresholds
{
public:
    // What a band draws into and asks of its frame. [render thread]
    class Canvas
    {
    public:
        virtual ~Canvas() = default;
        virtual void addQuad(juce::Rectangle<float> rect, juce::Colour colour) = 0;
        // The hover test of the band (LoudnessHover::testItem with the display's pointer).
        virtual bool hoverTest(juce::Rectangle<float> rect, juce::Colour colour, int type,
                               juce::Rectangle<float> area) = 0;
        // The pointer is over a labelled band: keep the hit rectangle clear, show the lines.
        virtual void bandHovered(juce::Rectangle<float> hitRect, const juce::StringArray& lines) = 0;
        // Whether the processor registered float parameter `index` with the host.
        virtual bool isHostParameter(int index) const = 0;
    };

    // The frame a band is drawn in.
    struct Frame
    {
        juce::Rectangle<float> panelRect; // framebuffer pixels
        float alpha = 1.0f;               // the threshold fade (thresholdAlpha)
        int orientation = 0;              // int "rasterOrientation": values along x when 1
        bool milkMode = false;            // no hover texts
        float lineParam = 0.1f;           // float "shaderParam3": lines 10 x this pixels thick
        juce::Point<float> componentSize;
        juce::Point<int> framebufferSize;
        juce::String loudnessUnit = " LUFS"; // unit of the loudness type
    };

    // The fade of the bands: 1 while bool "showThresholds" is on, else the fade of a recent float
    // parameter edit (contextIndex not -1), else 0.
    static float thresholdAlpha(bool showThresholds, int contextIndex, float contextFade) noexcept;

    // Draws one band into the canvas and records its region when it is draggable. [render thread]
    void drawThreshold(const LoudnessThresholdDrawSpec& spec, const Frame& frame, Canvas& canvas);

    // ---- Band front ends [render thread] (defined in LoudnessThresholdFrontEnds.cpp) ----
    // The limiter and range features that would call them are built switched off; tests and the
    // display checks draw with them.
    //
    // A two-sided band from low to high over the panel axis's range: no region, no unit (the
    // loudness type's), end caps on. Draws nothing when either value is not finite or they are
    // less than 0.001 apart. An empty area means the frame's panel.
    void drawRange(const char* label, const LoudnessPanelAxis& axis, juce::Colour colour,
                   const std::array<bool, 4>& edges, juce::Rectangle<float> area, float low, float high,
                   const Frame& frame, Canvas& canvas);
    // A one-sided band from value up to the axis maximum, draggable as dragKind, editing float
    // parameter paramIndex; no flags.
    void drawMarker(const LoudnessPanelAxis& axis, int dragKind, const char* label, juce::Colour colour, int paramIndex,
                    float value, juce::Rectangle<float> area, const Frame& frame, Canvas& canvas);
    // The limiter's threshold and ceiling of meter kind 0 .. 5 (any other: 0) from floats
    // "limiterThresholdMomentary" + kind and "limiterCeilingMomentary" + kind: one band
    // "threshold/ceiling: " at the threshold while bool "thresholdLinkMomentary" + kind is on,
    // else a "threshold: " and a "ceiling: " band, side by side (stacked with orientation 1)
    // when both are shown. The threshold takes the source colour; the ceiling the target or output
    // colour when asked, else the panel's, mixed 0.2 towards white.
    void drawLimiterThresholds(const LoudnessPanelAxis& axis, int meterKind, bool showThreshold, bool showCeiling,
                               bool useTargetColour, bool useOutputColour, const PluginParams& params,
                               const std::array<juce::Colour, 4>& displayColours, const Frame& frame, Canvas& canvas);

    // The draw spec drawRange fills: the label, axis range, colour and values; plain style, no unit,
    // empty areas, opacity 1, end caps on, mode 0, not draggable, panel kind 1, no panel index or
    // parameters. Edge flags stay off for the caller to set.
    static LoudnessThresholdDrawSpec makeRangeSpec(const char* label, float axisMin, float axisMax, juce::Colour colour,
                                                   float low, float high) noexcept;
    // Makes a spec draggable: its marker kind, its panel (kind and index from the axis) and the
    // float parameters a drag edits (-1 none).
    static void bindMarker(LoudnessThresholdDrawSpec& spec, int dragKind, const LoudnessPanelAxis& axis, int paramIndex,
                           int paramIndex2) noexcept;

    // Frame bookkeeping [render thread]: the frame starts with no regions and publishes the ones
    // it drew for the pointer (the pointer reads the last completed frame's).
    void beginFrame() noexcept { buildingRegions.clear(); }
    void publishRegions();
    std::vector<LoudnessThresholdRegion> getActiveRegions() const;

    // ---- Pointer side [message thread] ----
    // The region under a point (component coordinates; the last drawn first) and the edge there:
    // a GrabbedEdges value other than none. valuesAlongY: int "rasterOrientation" is 0.
    bool findMarkerAt(juce::Point<float> point, bool valuesAlongY, LoudnessThresholdRegion& region, int& edge) const;

    // Selects a region for dragging (the grab starts at the value under `point`).
    void beginDrag(const LoudnessThresholdRegion& region, int edge, bool valuesAlongY, juce::Point<float> point);
    bool isDragging() const noexcept { return dragging; }
    const LoudnessThresholdRegion& getSelected() const noexcept { return selected; }
    // New band values for a drag event: steps of 0.1, control pins the pointer to where it went
    // down (shift or control with a range widens it by the movement across), alt moves a quarter
    // as far; two-sided bands stay at least 0.001 wide. False when nothing is selected.
    bool dragMarker(juce::Point<float> position, bool ctrl, bool shift, bool alt, float& low, float& high);
    // Back to idle: not dragging, nothing selected.
    void resetPointerState();
    // Shows a region's hover text and bounds for values a and b at position (component
    // coordinates) in the record; a position with an infinite coordinate leaves it as it is.
    static void hoverMarker(const LoudnessThresholdRegion& region, float a, float b, juce::Point<float> position,
                            bool valuesAlongY, const juce::String& loudnessUnit, LoudnessHover::Record& record);

    // Band values into float parameters, as an undoable change. A parameter is written only when
    // the processor registered it with the host (the store holds its host range); the value is made
    // legal for that range first. The two-value form needs both registered and writes x to the
    // first index and y to the second, or, ordered, min (x, y) to the first and max (x, y) to the
    // second. False when nothing was written. [message thread]
    enum class MarkerOrder
    {
        asGiven,
        ordered
    };
    static bool setMarkerParameter(PluginParams& params, int index, float value);
    static bool setMarkerParameter(PluginParams& params, int index, float x, int index2, float y,
                                   MarkerOrder order = MarkerOrder::asGiven);

    // The band of a region with values a and b on screen (at least 6 pixels thick), within its area.
    static juce::Rectangle<float> getMarkerBounds(const LoudnessThresholdRegion& region, float a, float b,
                                                  bool valuesAlongY);
    static juce::String getMarkerHoverText(const LoudnessThresholdRegion& region, float a, float b,
                                           const juce::String& loudnessUnit);
    // Orders low and high; one-sided modes reach the axis end (ThresholdModes).
    static void clampMarkerRange(int mode, float axisMin, float axisMax, float& low, float& high) noexcept;
    // A value made legal for a host parameter's range (clamped, snapped to its interval).
    static float legaliseValue(const juce::NormalisableRange<float>& range, float value);

private:
    void addRegion(const LoudnessThresholdDrawSpec& spec, juce::Rectangle<float> screenArea,
                   juce::Rectangle<float> hitRect, const Canvas& canvas);

    // Pointer-interaction state [message thread].
    bool dragging = false;
    bool ctrlLatch = false;
    LoudnessThresholdRegion selected;
    int grabbedEdge = GrabbedEdges::none;
    bool vertical = true;
    juce::Point<float> anchor;
    float grabValue = 0.0f, startLow = 0.0f, startHigh = 0.0f;

    mutable std::mutex regionMutex;
    std::vector<LoudnessThresholdRegion> activeRegions;   // under regionMutex
    std::vector<LoudnessThresholdRegion> buildingRegions; // render thread only
};
