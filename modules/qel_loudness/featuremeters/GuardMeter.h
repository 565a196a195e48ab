#pragma once

#include "qel_loudness/engine/LoudnessInterfaces.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>
#include <mutex>
#include <vector>

class LoudnessInterfaceManager;
class LoudnessVisualizationComponent;

// What the guard meter shows. Percentiles and thresholds in percent (0 bottom .. 100 top).
struct GuardMeterState
{
    float reserved = 0.0f; // copied along, neither drawn nor compared
    // The pulse intensity is sqrt(min(1, |spreadB - spreadA| / 3)).
    float spreadA = 0.0f;
    float spreadB = 0.0f;
    bool tailTriggered = false;
    bool transientTriggered = false;
    bool thirdFlag = false; // compared for repaints only
    float currentPercentile = 0.0f;
    bool beadVisible = false;
    // Recent percentiles, oldest first; a non-finite entry is a gap in the ribbon.
    std::vector<float> history;
    std::int32_t stateIndex = -1; // compared for repaints only
    bool active = false;
    bool tailEnabled = false;
    bool transientEnabled = false;
    bool pulse = false;
    float tailThreshold = 0.0f;
    float transientThreshold = 100.0f;
};

// One row of the ribbon: the age weight of its newest sample (1 newest .. 0 oldest).
struct GuardMeterBin
{
    float weight = 0.0f;
    bool valid = false;
};

// The meter of the guard feature: a vertical percentile scale with the recent history of a
// rolling percentile as a ribbon, the current value as a bead, and the two guarded zones (the
// tail below "tailPercentile", the transient zone above "transientPercentile"), each with an edge
// handle that is dragged to change its threshold or double-clicked to reset it. "guardMode"
// decides which handles are editable (1 tail, 2 transient, 3 both).
//
// The state comes from outside through setState (any thread) and is adopted by
// applyPendingState on the message thread, which repaints only when something visible changed.
// Everything else runs on the message thread. The hover texts of the handles go to the display
// (the visualization the page keeps) under its hover lock.
class GuardMeter : public LoudnessInterfaceObserver, public juce::Component, public juce::SettableTooltipClient
{
public:
    // Registers with manager (the editor), which fills the interface pointers; leaves it again in
    // the destructor.
    explicit GuardMeter(LoudnessInterfaceManager& manager);
    ~GuardMeter() override;

    // [any thread] Hands over a state (its history moved in) for the next applyPendingState.
    void setState(GuardMeterState state);
    // [message thread] Adopts the pending state; false when there was none or nothing changed.
    bool applyPendingState();
    const GuardMeterState& getState() const noexcept { return current; }
    const std::vector<GuardMeterBin>& getBins() const noexcept { return bins; }

    // ---- Layout (from resized) ----
    juce::Rectangle<float> getBodyRect() const noexcept { return body; }
    juce::Rectangle<float> getInnerRect() const noexcept { return inner; }
    juce::Rectangle<float> getRibbonRect() const noexcept { return ribbon; }
    juce::Rectangle<int> getInnerRectInt() const noexcept { return innerInt; }
    juce::Rectangle<int> getRibbonRectInt() const noexcept { return ribbonInt; }
    float getHandleSize() const noexcept { return handleSize; }
    int getBinCount() const noexcept { return binCount; }
    static juce::Rectangle<float> computeRibbonRect(juce::Rectangle<float> inner);

    // Percent (clamped to 0..100) to a pixel row of the inner rectangle.
    int percentToY(float percent) const;
    // Handles: 1 tail, 2 transient, 0 none.
    bool isThresholdEditable(int handle) const;
    int hitTestHandle(juce::Point<float> point) const;
    // The handle's threshold: the engine's parameter, else the state's.
    float getThreshold(int handle) const;
    // Clamped and snapped by the host parameter's range, written undoable; false without an
    // engine, a processor or a registered host parameter.
    bool setThreshold(int handle, float value);
    bool resetThreshold(int handle);
    juce::String getHoverText(int handle) const;
    void showHover(int handle, juce::Point<float> point);
    void updateHover(juce::Point<float> point);
    int getHoveredHandle() const noexcept { return hoveredHandle; }
    int getDraggedHandle() const noexcept { return dragging ? draggedHandle : 0; }

    static void computeRibbonBins(const GuardMeterState& state, int rows, std::vector<GuardMeterBin>& out);
    static bool binsEqual(const std::vector<GuardMeterBin>& a, const std::vector<GuardMeterBin>& b);
    static bool stateEquals(const GuardMeterState& a, const GuardMeterState& b);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;

protected:
    // The host parameter of a float index, null when it is not registered (the processor's
    // table; the product registers none of the guard's parameters).
    virtual const juce::AudioParameterFloat* findHostFloat(int floatIndex) const;

private:
    void updateLayout();
    void updateColours();
    void drawRibbon(juce::Graphics& g);
    void drawHandle(juce::Graphics& g, int handle, bool hot, float value, float k);
    int thresholdIndex(int handle) const;
    LoudnessVisualizationComponent* visualization() const;
    void clearHover();

    LoudnessInterfaceManager& manager;
    GuardMeterState current;
    std::mutex stateMutex;
    GuardMeterState pending;
    bool hasPending = false;

    juce::Rectangle<int> bounds;
    juce::Rectangle<float> body, inner, ribbon, track;
    juce::Rectangle<int> innerInt, ribbonInt;
    juce::Path clipPath;
    float handleSize = 0.0f, stripeWidth = 0.0f, cornerRadius = 0.0f;
    int binCount = 0;
    int bottomRow = 0;
    float usableHeight = 0.0f, pixelsPerPercent = 0.0f;
    float beadInset = 0.0f, beadRadius = 0.0f, handleLength = 0.0f, handleHalfHeight = 0.0f;

    // Display colours last seen (normal, source, target, output) and the colours made from them.
    std::array<juce::Colour, 4> seen{};
    bool coloursValid = false;
    juce::Colour accent, bodyFill, outline, pulseOutline, centreLine, bead, ribbonColour;

    std::vector<GuardMeterBin> bins, spareBins;

    bool dragging = false;
    int draggedHandle = 0;
    juce::Point<float> dragStart;
    float dragStartValue = 0.0f;
    int hoveredHandle = 0;
    juce::Point<float> lastPointer{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GuardMeter)
};

// The display that the page of the interface block keeps, null until the page made one. Defined
// with the editor, which owns the page.
LoudnessVisualizationComponent* findPageVisualization(LoudnessGuiStandard* page);
