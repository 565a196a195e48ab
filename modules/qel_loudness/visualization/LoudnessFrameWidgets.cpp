#include "qel_loudness/visualization/LoudnessFrameWidgets.h"

#include <algorithm>

// A widget's cached-image hook: JUCE asks a component's cached image first when something of it
// is to be repainted, and passes the repaint up to the parent only when the image says so. This
// one keeps the area while held; it paints the widget as if it had no cached image.
class LoudnessFrameWidgets::HeldRepaints : public juce::CachedComponentImage
{
public:
    explicit HeldRepaints(juce::Component& widget) : owner(widget) {}

    void paint(juce::Graphics& g) override { owner.paintEntireComponent(g, false); }
    bool invalidateAll() override { return keep(owner.getLocalBounds()); }
    bool invalidate(const juce::Rectangle<int>& changed) override { return keep(changed); }
    void releaseResources() override {}

    bool held = false;
    juce::Rectangle<int> area; // kept, in the widget's coordinates

private:
    bool keep(juce::Rectangle<int> more)
    {
        if (!held)
            return true;
        area = area.isEmpty() ? more : area.getUnion(more);
        return false;
    }

    juce::Component& owner;
};

LoudnessFrameWidgets::LoudnessFrameWidgets(juce::Component& frameTarget) : target(frameTarget) {}

LoudnessFrameWidgets::~LoudnessFrameWidgets()
{
    for (auto& widget : widgets)
        if (widget != nullptr && hookOf(*widget) != nullptr)
            widget->setCachedComponentImage(nullptr);
}

LoudnessFrameWidgets::HeldRepaints* LoudnessFrameWidgets::hookOf(juce::Component& widget) const
{
    return dynamic_cast<HeldRepaints*>(widget.getCachedComponentImage());
}

void LoudnessFrameWidgets::add(juce::Component& widget)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (hookOf(widget) != nullptr)
        return;
    auto hook = std::make_unique<HeldRepaints>(widget);
    hook->held = holding;
    widget.setCachedComponentImage(hook.release());
    widgets.emplace_back(&widget);
}

void LoudnessFrameWidgets::remove(juce::Component& widget)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto* hook = hookOf(widget))
    {
        const auto kept = hook->area;
        widget.setCachedComponentImage(nullptr);
        if (!kept.isEmpty())
            widget.repaint(kept);
    }
    widgets.erase(std::remove_if(widgets.begin(), widgets.end(),
                                 [&widget](const auto& listed) { return listed == nullptr || listed == &widget; }),
                  widgets.end());
}

void LoudnessFrameWidgets::setHeld(bool held)
{
    if (held == holding)
        return;
    if (!held)
        repaintHeld();
    holding = held;
    for (auto& widget : widgets)
        if (widget != nullptr)
            if (auto* hook = hookOf(*widget))
                hook->held = held;
}

bool LoudnessFrameWidgets::hasHeldRepaints() const
{
    // The area first: on X11 every isShowing() of a window's component asks the server whether
    // the window is minimised, a round trip on each tick of an idle editor.
    return std::any_of(widgets.begin(), widgets.end(), [this](const auto& widget) {
        const auto* hook = widget != nullptr ? hookOf(*widget) : nullptr;
        return hook != nullptr && !hook->area.isEmpty() && widget->isShowing();
    });
}

bool LoudnessFrameWidgets::repaintHeld()
{
    juce::Rectangle<int> area;
    for (auto& widget : widgets)
    {
        auto* hook = widget != nullptr ? hookOf(*widget) : nullptr;
        if (hook == nullptr || hook->area.isEmpty())
            continue;
        // A widget that is not on screen paints nothing: what it held goes.
        if (widget->isShowing() && (widget.getComponent() == &target || target.isParentOf(widget)))
        {
            const auto inTarget = target.getLocalArea(widget, hook->area);
            area = area.isEmpty() ? inTarget : area.getUnion(inTarget);
        }
        hook->area = {};
    }
    if (area.isEmpty())
        return false;
    target.repaint(area);
    return true;
}
