#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The widgets painted over the display whose content follows the audio (the peak meter, the
// loaded file's row). JUCE paints the widgets of the OpenGL context's component into every frame,
// and any widget's repaint asks for a whole frame of its own: widgets repainting on their own
// clocks would draw full frames behind the display's scheduler, at their own rates, each holding
// the message thread, and several repaints in one message would race the render thread into a
// frame each.
//
// While held, the repaints of these widgets (and of their children) stay with the widgets: each
// gets a cached-image hook that paints it as usual but keeps what a repaint marks instead of
// passing it up. The scheduler asks whether any is waiting and, for the frame it asks for, passes
// them all up as one repaint of the frame's target: one frame. Released (the display not on
// screen, a capture run), widgets repaint as they would without the list.
//
// [message thread] Widgets may be destroyed while listed; the list forgets them.
class LoudnessFrameWidgets
{
public:
    // target: the component the frame's context is attached to.
    explicit LoudnessFrameWidgets(juce::Component& target);
    ~LoudnessFrameWidgets();

    // Lists a widget (a widget must not use a cached image of its own) / takes it off the list.
    void add(juce::Component& widget);
    void remove(juce::Component& widget);

    // Holds the widgets' repaints, or passes what they hold up at once and stops holding.
    void setHeld(bool held);
    bool isHeld() const noexcept { return holding; }

    // Whether a widget on screen holds a repaint.
    bool hasHeldRepaints() const;
    // Passes every held repaint up as one repaint of the target; false when none was held.
    bool repaintHeld();

private:
    class HeldRepaints;
    HeldRepaints* hookOf(juce::Component& widget) const;

    juce::Component& target;
    std::vector<juce::Component::SafePointer<juce::Component>> widgets;
    bool holding = false;
};
