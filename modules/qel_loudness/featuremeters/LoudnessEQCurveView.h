#pragma once

#include "qel_loudness/eq/LoudnessEQ.h"
#include "qel_loudness/featuremeters/LoudnessEQComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// An owner of the equaliser component that draws what the equaliser itself computes: its own
// response grid (curve 0, the processing response) and the boost and cut envelopes (curves 2
// and 3) of channel 0, under the component's handles, with the chip strips on top. It keeps a
// one-channel equaliser of its own on the engine's parameters and follows their changes: a 30 Hz
// timer compares the settings and redesigns the curves when they differ.
//
// [message thread]
class LoudnessEQCurveView : public juce::Component, private juce::Timer
{
public:
    static constexpr int chipStripHeight = 24;

    // owner: engine, look-and-feel manager and processor pointers (the engine may be null).
    explicit LoudnessEQCurveView(LoudnessInterfaceObserver* owner, double sampleRate = 48000.0);
    ~LoudnessEQCurveView() override;

    LoudnessEQComponent& getEditor() noexcept { return editor; }
    const LoudnessEQ& getEqualiser() const noexcept { return equaliser; }

    // Reads the parameters again and recomputes the curves when they changed; true when they did.
    bool refresh();

    // The screen points of a curve: one per grid point whose frequency lies in the component's
    // frequency range, at (frequencyToX(f), gainToY(20 log10 |H|)); silence (|H| = 0) is drawn at
    // the bottom.
    static std::vector<juce::Point<float>> curvePoints(const LoudnessEQComponent& editor,
                                                       const std::vector<float>& frequencies, const float* magnitudes);
    // The points of curve 0 (response), 2 (boost envelope) or 3 (cut envelope) as drawn now.
    std::vector<juce::Point<float>> getCurvePoints(int curve);

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    juce::Colour displayColour(int kind) const;

    LoudnessInterfaceObserver* owner;
    LoudnessEQ equaliser;
    LoudnessEQ::Settings shown;
    LoudnessEQComponent editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoudnessEQCurveView)
};
