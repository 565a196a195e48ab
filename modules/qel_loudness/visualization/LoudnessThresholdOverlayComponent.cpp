/*
 * Lets the owner of the callbacks decide, point by point, whether the overlay takes the mouse, and
 * passes on an event only when a callback for it is installed.
 */
#include "qel_loudness/visualization/LoudnessThresholdOverlayComponent.h"

LoudnessThresholdOverlayComponent::LoudnessThresholdOverlayComponent(juce::Component* targetComponent)
    : target(targetComponent)
{
    setComponentID("LoudnessThresholdOverlay");
    setInterceptsMouseClicks(true, true);
}

LoudnessThresholdOverlayComponent::~LoudnessThresholdOverlayComponent()
{
    // The callbacks may capture the visualization; they go before the component base.
    onMouseExit = nullptr;
    onMouseMove = nullptr;
    onMouseDoubleClick = nullptr;
    onMouseUp = nullptr;
    onMouseDrag = nullptr;
    onMouseDown = nullptr;
    onHitTest = nullptr;
}

bool LoudnessThresholdOverlayComponent::hitTest(int x, int y)
{
    // With no callback no point counts as hit, so the mouse reaches whatever lies behind.
    return onHitTest != nullptr && onHitTest({(float) x, (float) y});
}

void LoudnessThresholdOverlayComponent::forward(const std::function<void(const juce::MouseEvent&)>& callback,
                                                const juce::MouseEvent& event) const
{
    if (callback == nullptr)
        return;
    // The target is not owned and is used on each forwarded event, so it must outlive the overlay.
    callback(target != nullptr ? event.getEventRelativeTo(target) : event);
}
