#pragma once

// The visualization folder: the OpenGL frame (LoudnessFrameRenderer), its shader set and the
// components that draw into it. Components here run on the message thread; everything a
// Renderer does runs on the frame's render thread. It includes the engine, the kit-level theme
// lookups (LoudnessDisplayTheme) and JUCE's OpenGL module, never the editor's pages.

#include "qel_loudness/engine/LoudnessInterfaces.h"
#include "qel_loudness/engine/LoudnessListener.h"
#include "qel_loudness/visualization/LoudnessFrameRenderer.h"
#include "qel_loudness/visualization/LoudnessSpectrumAccess.h"
#include "qel_loudness/visualization/PeakGRMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>
#include <string>
#include <vector>

class LoudnessInterfaceManager;

// The live analysis: a component that fills the page area and paints nothing itself while the
// frame works. Everything it shows is drawn into the host's OpenGL frame through the Renderer
// interface: the spectral raster rows of the source, target and output panels and a 2D layer.
// A 60 Hz timer feeds the embedded peak meter and asks the frame for one repaint per tick while
// the component is showing. When the context cannot draw, the component paints the reason
// itself, so the text and the widgets around it stay visible.
//
// The peak meter is a member, but its component belongs to the host page, which lays it out
// beside the view area (getPeakMeter ()).
class LoudnessVisualizationComponent : public LoudnessInterfaceObserver,
                                       public LoudnessListener,
                                       public LoudnessFrameRenderer::Renderer,
                                       public juce::Component,
                                       private juce::Timer
{
public:
    // Registers with the interface manager (engine pointer and listener) and joins the frame's
    // renderer list; the destructor leaves both. [message thread]
    LoudnessVisualizationComponent(LoudnessInterfaceManager& manager, LoudnessFrameRenderer& frame);
    ~LoudnessVisualizationComponent() override;

    PeakGRMeter& getPeakMeter() noexcept { return peakMeter; }

    // The rectangle (component coordinates) in which the analyser is drawn; the frame's hud.
    void setViewArea(juce::Point<float> origin, juce::Point<float> size);
    void setViewArea(juce::Rectangle<float> area) { setViewArea(area.getPosition(), {area.getWidth(), area.getHeight()}); }
    juce::Rectangle<float> getViewArea() const noexcept { return viewRect; }

    // The page puts the meter as a column at most this wide at the right edge of the view area.
    static constexpr int peakMeterWidth = 20;
    // Lays out the meter and the view area inside an area of this component's parent, as the page
    // does: the meter column on the right (starting 2 pixels above the area) while "showPeakMeter"
    // is on, the rest for the view. Returns the view area in component coordinates.
    juce::Rectangle<float> layoutWithPeakMeter(juce::Rectangle<int> area);

    // What the timer did so far (tests and the benchmark).
    int getRepaintRequests() const noexcept { return repaintRequests; }
    // Successful spectrum reads and frames that redrew the last copies because the engine was busy.
    std::uint64_t getSpectrumReads() const noexcept { return spectrumReads.load(std::memory_order_relaxed); }
    std::uint64_t getBusyFrames() const noexcept { return busyFrames.load(std::memory_order_relaxed); }

    // LoudnessInterfaceObserver
    void interfacesChanging() override;
    void interfacesChanged() override;
    void managerDetached(LoudnessInterfaceManager* manager) override;

    // LoudnessFrameRenderer::Renderer [render thread]
    void drawRasterFX(int meterTexture, int bufferTexture) override;
    void collectThresholdGeometry() override {}
    void drawOverlay() override;
    void renderGraphics(juce::Graphics& g) override;
    void releaseGLResources() override {}
    void setStatusText(const std::string& text) override;

    // juce::Component
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;

private:
    void timerCallback() override;
    LoudnessDisplayColours displayColours() const;
    juce::Font labelFont(float height) const;
    void joinEngine();
    void leaveEngine();
    void drawPanels(Loudness& engine);

    LoudnessInterfaceManager& manager;
    LoudnessFrameRenderer& frame;
    PeakGRMeter peakMeter;
    Loudness* listeningTo = nullptr;

    juce::Rectangle<float> viewRect;
    LoudnessFrameRenderer::ContextState shownState = LoudnessFrameRenderer::ContextState::none;
    int repaintRequests = 0;

    // Render thread.
    LoudnessSpectrumCopies copies;
    std::vector<float> levels;
    std::vector<std::vector<float>> rowTexels; // one per row of the frame; capacity kept
    std::atomic<std::uint64_t> spectrumReads{0}, busyFrames{0};

    std::mutex statusMutex;
    std::string statusText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoudnessVisualizationComponent)
};
