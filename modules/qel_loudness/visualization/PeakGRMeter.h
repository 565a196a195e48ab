#pragma once

#include "qel_loudness/engine/LoudnessInterfaces.h"
#include "qel_loudness/visualization/LoudnessDisplayTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>

class LoudnessInterfaceManager;

// The narrow LED meter beside the visualization: the output peak as LED segments over 40 dB, a
// red hold strip while the held peak is above 0 dB, an optional limiter-ceiling line with the
// LEDs above it shaded, and a 2-pixel gain strip at the right edge (orange from the top for the
// built-in limiter's reduction, yellow for the rest of the gain change). A click resets the
// engine's output peak holds.
//
// Values arrive as "pending" under the meter's mutex from the render thread's raster pass and
// the visualization's timer; the timer's updateFromPending moves them to the shown values on the
// message thread and repaints only when one moved by 0.01 dB or more. All values in dB.
class PeakGRMeter : public LoudnessInterfaceObserver, public juce::Component, public juce::SettableTooltipClient
{
public:
    struct Values
    {
        float peak = -std::numeric_limits<float>::infinity();
        float hold = -std::numeric_limits<float>::infinity();
        float ceiling = -std::numeric_limits<float>::infinity();
        float gainChange = 0.0f;
        float limiterReduction = 0.0f;
    };

    // Registers with the manager when one is given (it fills the engine pointer). [message thread]
    explicit PeakGRMeter(LoudnessInterfaceManager* manager);
    ~PeakGRMeter() override;

    // [any thread] Stores pending values.
    void setValues(float peak, float hold, float ceiling, float gainChange, float limiterReduction);
    // [message thread] Moves pending values to the shown ones; true when the meter repainted.
    bool updateFromPending();
    Values getShownValues() const noexcept { return shown; }

    static juce::String getTooltipText();

    // ---- Geometry and change rules (pure; component pixels) ----
    // LEDs that fit a height: (h - 12) / 4, none for a height of 15 or less.
    static int ledCount(int height) noexcept;
    // Whether LED i (0 at the top, -i x 40 / n dB) is lit by a peak.
    static bool ledLit(int index, int count, float peakDb) noexcept;
    // A shown value follows a new one when they differ by 0.01 dB or more (NaN counts as a change).
    static bool changedNoticeably(float shownValue, float newValue) noexcept;
    // The hold strip shows only a held peak above 0 dB; anything else becomes -inf.
    static float normaliseHold(float hold) noexcept;
    // The gain strip: the orange segment from the top and the yellow one (from the bottom when
    // the change is positive, below the orange one when negative), in pixels of an LED area of
    // height areaHeight; a zero length means no segment.
    struct GainStrip
    {
        int orangeLength = 0;
        int yellowLength = 0;
        bool yellowFromBottom = false;
    };
    static GainStrip gainStrip(float gainChange, float limiterReduction, int areaHeight) noexcept;

    // juce::Component
    void paint(juce::Graphics& g) override;
    void resized() override {}
    void mouseDown(const juce::MouseEvent& event) override;

    // How many click resets reached an engine (tests).
    int getResetCount() const noexcept { return resets; }

private:
    LoudnessDisplayColours colours() const;

    LoudnessInterfaceManager* manager = nullptr;
    std::mutex mutex;
    Values pending;
    bool pendingSet = false;
    Values shown;
    int resets = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PeakGRMeter)
};
