#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What a capture run's pictures frame: the capture tool's frames implement it and lend it to the
// editor they record (LoudnessAudioProcessorEditor::setCaptureOverlayRecord) for as long as they
// frame it. The editor's controls name the regions of interest in it when their parameter
// changes. [message thread]
class LoudnessCaptureOverlayRecord
{
public:
    virtual ~LoudnessCaptureOverlayRecord() = default;

    // A named rectangle in editor coordinates, recorded for every picture format that is on.
    virtual void addRegion(const juce::String& name, juce::Rectangle<float> area) = 0;
    // A value for the overlays of every picture format that is on.
    virtual void setOverlayValue(float value) = 0;
};

// Records a control's area under a name (a parameter key) in the capture overlays of the editor
// that shows it. Nothing happens off the message thread, for a control that is hidden (it or a
// component between it and the editor), or while no capture run frames that editor. [any thread]
void recordControlCaptureRegion(juce::Component& control, juce::Rectangle<int> areaInParent, const juce::String& name);

// The part of a slider a capture frames: its track from the look and feel's slider layout, or the
// text box when the track is empty, in the slider's parent's coordinates. [message thread]
juce::Rectangle<int> sliderCaptureArea(juce::Slider& slider);
