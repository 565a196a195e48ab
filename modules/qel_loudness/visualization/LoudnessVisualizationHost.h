#pragma once

#include "qel_loudness/engine/LoudnessInterfaceManager.h"
#include "qel_loudness/visualization/LoudnessFrameRenderer.h"
#include "qel_loudness/visualization/LoudnessVisualizationComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <mutex>

class LoudnessAudioProcessor;

// A component that carries the whole display on its own: the interface block for one engine, the
// OpenGL frame attached to itself, the visualization filling it and the peak meter in a column at
// its right edge. The plain editor shows one; tests and the benchmark put one in a window.
// [message thread]
class LoudnessVisualizationHost : public juce::Component
{
public:
    LoudnessVisualizationHost(Loudness* engine, LoudnessAudioProcessor* processor);
    // Closes the context first, while the visualization can still release its resources.
    ~LoudnessVisualizationHost() override;

    // Attaches the OpenGL context (nothing is drawn until then).
    void attachContext() { frame.attach(); }
    void detachContext() { frame.detach(); }

    LoudnessFrameRenderer& getFrame() noexcept { return frame; }
    LoudnessVisualizationComponent& getVisualization() noexcept { return *visualization; }
    PeakGRMeter& getPeakMeter() noexcept { return visualization->getPeakMeter(); }
    LoudnessInterfaceManager& getInterfaces() noexcept { return interfaces; }

    void resized() override;

private:
    std::mutex interfaceMutex;
    LoudnessInterfaceManager interfaces;
    LoudnessFrameRenderer frame;
    std::unique_ptr<LoudnessVisualizationComponent> visualization;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoudnessVisualizationHost)
};
