#pragma once

#include "qel_loudness/engine/LoudnessInterfaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class LoudnessVisualizationComponent;

// A second, self-contained host of the visualization outside the editor's pages: it creates one
// LoudnessVisualizationComponent over its whole area (the frame and the interface manager of the
// editor in its interface block) and keeps it laid out. The product's pages make their own
// visualization; nothing in the product makes one of these. [message thread]
class VisualizerGuiStandard : public LoudnessInterfaceObserver, public juce::Component
{
public:
    VisualizerGuiStandard();
    ~VisualizerGuiStandard() override;

    // Replaces the held visualization (needs the editor pointer; false without one) and listens
    // to the parent's mouse events, nested children's included.
    virtual bool createVisualization();
    // With a processor pointer: every child with the visualization's component ID is parked
    // 10000 px up and left, then the held one covers the whole holder.
    void layoutVisualization();

    LoudnessVisualizationComponent* getVisualization() const noexcept { return visualization.get(); }

    void handleCommandMessage(int commandId) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<LoudnessVisualizationComponent> visualization;
    // The parent whose mouse events are heard; it may go before this holder.
    juce::Component::SafePointer<juce::Component> listenedParent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VisualizerGuiStandard)
};

// Wraps one VisualizerGuiStandard and registers it with the interface manager it is attached to,
// so the inner holder gets the manager's pointers. Detach it before the manager or it dies.
class VisualizerGui : public LoudnessInterfaceObserver, public juce::Component
{
public:
    VisualizerGui();
    ~VisualizerGui() override;

    VisualizerGuiStandard& getStandard() noexcept { return standard; }

    void managerAttached(LoudnessInterfaceManager* manager) override;
    void managerDetached(LoudnessInterfaceManager* manager) override;
    void handleCommandMessage(int commandId) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    VisualizerGuiStandard standard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VisualizerGui)
};
