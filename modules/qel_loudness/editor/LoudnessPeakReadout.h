#pragma once

#include "qel_loudness/engine/LoudnessInterfaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The output's held peak as text ("-6.0 dBFS"), refreshed from the engine's lock-free readouts by
// a timer. The small example of how an editor component reads the engine: it gets the engine as an
// observer of the interface registry, drops it when the registry withdraws it, reads only through
// the engine's entry points and repaints only when the text changed. [message thread]
class LoudnessPeakReadout : public juce::Component,
                            public LoudnessInterfaceObserver,
                            private juce::Timer
{
public:
    static constexpr int refreshHz = 30;

    LoudnessPeakReadout();
    ~LoudnessPeakReadout() override;

    // The text for a level in dBFS: one decimal, "-inf dBFS" for minus infinity (no value) and
    // for a NaN, and a level that rounds to zero reads "0.0 dBFS" without a sign.
    static juce::String formatPeak(float decibels);

    // What the timer does: takes the readouts from the engine (when there is one) and repaints
    // when the text changed.
    void refresh();
    const juce::String& getText() const noexcept { return text; }

    void paint(juce::Graphics& g) override;

    // ---- Interface registry ----
    void interfacesChanging() override;
    void interfacesChanged() override;
    void managerDetached(LoudnessInterfaceManager* manager) override;

private:
    void timerCallback() override { refresh(); }

    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoudnessPeakReadout)
};
