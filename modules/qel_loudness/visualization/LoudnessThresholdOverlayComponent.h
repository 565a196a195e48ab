#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A transparent child over the visualization that hands hit tests and mouse events to callbacks
// the visualization installs, with the events in the visualization's coordinates. It paints
// nothing. The visualization's hit test answers false, so in this product the events reach the
// visualization's own handlers and the overlay only stands ready for draggable bands.
// [message thread]
class LoudnessThresholdOverlayComponent : public juce::Component
{
public:
    explicit LoudnessThresholdOverlayComponent(juce::Component* targetComponent);
    ~LoudnessThresholdOverlayComponent() override;

    std::function<bool(juce::Point<float>)> onHitTest;
    std::function<void(const juce::MouseEvent&)> onMouseDown, onMouseDrag, onMouseUp, onMouseDoubleClick, onMouseMove,
        onMouseExit;

    void mouseMove(const juce::MouseEvent& event) override { forward(onMouseMove, event); }
    void mouseExit(const juce::MouseEvent& event) override { forward(onMouseExit, event); }
    void mouseDown(const juce::MouseEvent& event) override { forward(onMouseDown, event); }
    void mouseDrag(const juce::MouseEvent& event) override { forward(onMouseDrag, event); }
    void mouseUp(const juce::MouseEvent& event) override { forward(onMouseUp, event); }
    void mouseDoubleClick(const juce::MouseEvent& event) override { forward(onMouseDoubleClick, event); }
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics&) override {}

private:
    void forward(const std::function<void(const juce::MouseEvent&)>& callback, const juce::MouseEvent& event) const;

    juce::Component* target = nullptr;

    JUCE_DECLARE_NON_COPYABLE(LoudnessThresholdOverlayComponent)
};
