#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The slider of every float-parameter control. While the user drags a decibel or LU value (text
// suffix containing "dB" or "LU") it lands on tenths; values typed into the text box, set from
// code or dragged in other units keep the stock behaviour. [message thread]
class LoudnessDragSnapSlider : public juce::Slider
{
public:
    LoudnessDragSnapSlider() = default;
    ~LoudnessDragSnapSlider() override;

    double snapValue(double attemptedValue, DragMode dragMode) override;

    // The tenth that value lies nearest to, halves away from zero, in the slider's own steps of
    // the single-precision 0.1 (so -12.34 gives -12.3 within 2e-8).
    static double snapToTenth(double value);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoudnessDragSnapSlider)
};
