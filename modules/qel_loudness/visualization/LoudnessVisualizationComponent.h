#pragma once

// The visualization folder: the OpenGL frame (LoudnessFrameRenderer), its shader set and the
// components that draw into it. Components here run on the message thread; everything a
// Renderer does runs on the frame's render thread. It includes the engine, the kit-level theme
// lookups (LoudnessDisplayTheme) and JUCE's OpenGL module, never the editor's pages.

#include "qel_loudness/engine/LoudnessInterfaces.h"
#include "qel_loudness/engine/LoudnessListener.h"
#include "qel_loudness/visualization/LoudnessAxisLabels.h"
#include "qel_loudness/visualization/LoudnessDisplayRanges.h"
#include "qel_loudness/visualization/LoudnessFrameRenderer.h"
#include "qel_loudness/visualization/LoudnessFrameScheduler.h"
#include "qel_loudness/visualization/LoudnessHover.h"
#include "qel_loudness/visualization/LoudnessPanelGeometry.h"
#include "qel_loudness/visualization/LoudnessSpectrumAccess.h"
#include "qel_loudness/visualization/LoudnessThresholdOverlayComponent.h"
#include "qel_loudness/visualization/LoudnessThresholds.h"
#include "qel_loudness/visualization/LoudnessUncoveredScreen.h"
#include "qel_loudness/visualization/PeakGRMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LoudnessInterfaceManager;

// The live analysis: a component that fills the page area and paints nothing itself while the
// frame works. Everything it shows is drawn into the host's OpenGL frame through the Renderer
// interface: the spectral raster rows of the source, target and output panels and a 2D layer.
// A 60 Hz timer feeds the embedded peak meter and asks the frame for a repaint only when something
// the frame shows changed (new audio, a parameter, the colours, the pointer, the layout, a running
// animation), at the rate the frame's cost allows, and never while the component is not showing:
// with nothing changing the render thread sleeps. When the context cannot draw, the component
// paints the reason itself, so the text and the widgets around it stay visible.
//
// The peak meter is a member, but its component belongs to the host page, which lays it out
// beside the view area (getPeakMeter ()).
//
// Per frame the raster pass lays out the panels and their axis strips, follows the automatic
// display ranges, draws the rows and tests which bucket lies under the pointer; the threshold
// pass runs the hover callbacks the rows left and publishes the frame's texts; the 2D layer starts
// with the axis labels and grid lines (a cached image the frame draws where it has pixels) and
// draws the crosshair and the text groups. The pointer crosses
// from the mouse handlers to the render thread as one atomic word; the hover record and the
// published texts under hoverMutex.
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
    // The frame the component draws into (the editor's).
    LoudnessFrameRenderer& getFrame() noexcept { return frame; }

    // The rectangle (component coordinates) in which the analyser is drawn; the frame's hud.
    void setViewArea(juce::Point<float> origin, juce::Point<float> size);
    void setViewArea(juce::Rectangle<float> area)
    {
        setViewArea(area.getPosition(), {area.getWidth(), area.getHeight()});
    }
    juce::Rectangle<float> getViewArea() const noexcept { return viewRect; }

    // The page puts the meter as a column at most this wide at the right edge of the view area.
    static constexpr int peakMeterWidth = 20;
    // Lays out the meter and the view area inside an area of this component's parent, as the page
    // does: the meter column on the right (starting 2 pixels above the area) while "showPeakMeter"
    // is on, the rest for the view. Returns the view area in component coordinates.
    juce::Rectangle<float> layoutWithPeakMeter(juce::Rectangle<int> area);

    // The room the axis labels take at the bottom and at the right of the view area (component
    // units): the bottom strip is two label rows tall, the right strip as wide as the widest level
    // label; each is 0 while the labels of its axis are hidden ("showAxis" / "showAltAxis", their
    // roles swapped by "rasterOrientation") and both in "milkMode". The page keeps the controls it
    // lays over the display out of this room. [message thread]
    struct AxisMargins
    {
        float bottom = 0.0f;
        float right = 0.0f;
    };
    AxisMargins getAxisMargins() const;
    // The label font's row height (font height + 6) and the width of its widest level label.
    struct LabelMetrics
    {
        float rowHeight = 0.0f;
        float labelWidth = 0.0f;
    };
    static LabelMetrics labelMetrics(const juce::Font& font);

    // The hover text a component shows at a point (position and rectangle in component
    // coordinates); an empty text or a non-finite position clears it. [message thread]
    void setHoverInfo(const juce::String& text, juce::Rectangle<float> rectangle, juce::Point<float> position);
    void clearHoverInfo();
    LoudnessHover::Info getHoverInfo() const { return hoverRecord.get(); }
    juce::Point<float> getMousePosition() const noexcept { return mousePosition.load(); }

    // What the last frames laid out and published (tests and screenshots). [any thread]
    struct FrameTexts
    {
        std::array<std::vector<juce::String>, 4> groups; // centre, top, second row, hover
        juce::Point<float> hoverAnchor{LoudnessHover::inf, LoudnessHover::inf};
        juce::Rectangle<float> hoverRect;
    };
    FrameTexts getPublishedTexts() const;
    std::vector<LoudnessPanelGeometry::AxisStrip> getAxisStrips() const;
    LoudnessDisplayRanges::Range getPanelLevelRange(int panelType) const;
    LoudnessThresholds& getThresholds() noexcept { return thresholds; }
    // The source, (normal), target and output panels of the last frame without their axis
    // strips, in component coordinates; empty when not shown.
    std::array<juce::Rectangle<float>, 4> getPanelRects() const;

    // ---- Row operations [render thread, inside the raster pass only] ----
    // They draw into panelRect (framebuffer pixels, origin at the bottom left), which each raster
    // pass starts with the view, sets to every panel it draws and restores to the view at its end.
    // A renderer of the frame that runs after this component may set it and draw further rows in
    // the same pass (their hover texts show with this frame's).
    void setPanelRect(juce::Rectangle<float> rect) noexcept { panelRect = rect; }
    juce::Rectangle<float> getPanelRect() const noexcept { return panelRect; }
    // The histogram rows of one measurement type (0 source, 1 normal, 2 target, 3 output): the
    // stored snapshot when shown, the live spectrum and its peak hold when shown, with the hover
    // text of the bucket under the pointer. outerRect is the shader's outer rectangle; the form
    // without it uses panelRect.
    void renderHistogram(int measurementType, juce::Rectangle<float> outerRect);
    void renderHistogram(int measurementType) { renderHistogram(measurementType, {}); }
    // The dynamics transfer curve (output level over input level across the whole view's display
    // range, plus "outputGainV2"), one bar per bucket along panelRect's width, in the target
    // colour, with the hover text "transfer function: <in> => <out>" of the bucket under the
    // pointer. Nothing in this product shows a transfer function; tests and screenshots call it.
    void renderTransferFunction();

    // ---- Overlay painters of the 2D layer [render thread] ----
    // Drawing callbacks for features that draw over the display: after the crosshair, each painter
    // of the list runs in order with the layer's graphics and the layout value (first the
    // crosshair's highlight in component coordinates, empty when none) and returns the layout
    // value for the next; the extra painter runs last. The raster pass empties the list every
    // frame, so a renderer adds its painters during a frame's later passes; the extra painter
    // stays until it is replaced (an empty function removes it, from any thread). No page of this
    // product adds one.
    using OverlayPainter = std::function<juce::Rectangle<float>(juce::Graphics&, juce::Rectangle<float>)>;
    void addOverlayPainter(OverlayPainter painter);
    void setExtraOverlayPainter(OverlayPainter painter);
    juce::Rectangle<float> runOverlayPainters(juce::Graphics& g, juce::Rectangle<float> layout);

    // What the timer did so far (tests and the benchmark).
    int getRepaintRequests() const noexcept { return repaintRequests; }
    // [message thread] Whether the screen waits for a frame this display has not asked for yet:
    // something it shows changed and the timer has not asked for its frame, or a window closed
    // over it and no frame was asked for since (LoudnessUncoveredScreen). A frame asked for and
    // not yet on the window shows in the context's counts instead
    // (LoudnessFrameRenderer::getFrameCounts). For the tests that read the X screen.
    bool isFrameOwed() const;
    const LoudnessUncoveredScreen& getUncoveredScreen() const noexcept { return uncoveredScreen; }
    const LoudnessFrameScheduler& getFrameScheduler() const noexcept { return scheduler; }
    // Successful spectrum reads and frames that redrew the last copies because the engine was busy.
    std::uint64_t getSpectrumReads() const noexcept { return spectrumReads.load(std::memory_order_relaxed); }
    std::uint64_t getBusyFrames() const noexcept { return busyFrames.load(std::memory_order_relaxed); }

    // LoudnessInterfaceObserver
    void interfacesChanging() override;
    void interfacesChanged() override;
    void managerDetached(LoudnessInterfaceManager* manager) override;

    // LoudnessFrameRenderer::Renderer [render thread]
    void prepareFrame() override;
    bool getPassAreas(std::vector<juce::Rectangle<float>>& areas) override;
    void drawRasterFX(int meterTexture, int bufferTexture) override;
    void collectThresholdGeometry() override;
    void drawOverlay() override;
    void renderGraphics(juce::Graphics& g) override;
    void releaseGLResources() override;
    void setStatusText(const std::string& text) override;

    // juce::Component
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;

private:
    void timerCallback() override;
    void pollFast();
    // What a frame shows from outside this component, read on a tick.
    struct ShownContent
    {
        LoudnessDisplaySignature signature;
        std::uint64_t textures = 0; // of the texture files the settings choose
        std::array<std::uint32_t, 5> colours{};
        std::uint64_t busyFrames = 0;
    };
    bool frameContentChanged(const LoudnessDisplayColours& colours);
    ShownContent readShownContent(const LoudnessDisplayColours& colours) const;
    // Whether a frame drawn now would differ from the last one asked for, `now` being what it
    // would show (changes of the pointer and the layout aside: changedSinceTick).
    bool differsFromShown(const ShownContent& now) const;
    LoudnessDisplayColours displayColours() const;
    juce::Font labelFont(float height) const;
    void joinEngine();
    void leaveEngine();
    void installOverlayCallbacks();
    void storeMousePosition(const juce::MouseEvent& event);
    void endMarkerDrag(const juce::MouseEvent& event);

    // Render thread: what the rows of a raster pass share.
    struct RowContext
    {
        PluginFrequencyRange range;
        int scaleType = 1;
        float sampleRate = 48000.0f;
        bool vertical = true;
        LoudnessPanelGeometry::ChannelRange shown;
        float bucketSize = 1.0f;
        int maxBuckets = 1;
        bool rangePerPanel = false;
        bool moreThanOnePanel = false;
        bool hover = true; // milk mode, capture runs and a marker drag turn the hover test off
        bool drawRows = true;
        juce::Rectangle<float> view;
        juce::Point<float> pointer; // framebuffer pixels from the top
        float framebufferHeight = 1.0f;
        int panelType = 1; // the panel being drawn (0, 2, 3); 1 outside the panels: the whole view
    };
    void updateLabelMetrics();
    void addFrameTextLines(Loudness& engine);
    void updateDisplayRanges(Loudness& engine, const LoudnessRasterRows::Layout& layout);
    void drawPanel(const LoudnessRasterRows::Panel& panel, juce::Rectangle<float> rect);
    std::vector<float>& nextRowTexels();
    void drawRow(juce::Rectangle<float> outer, int buckets, LoudnessDisplayRanges::Range range, juce::Colour colour,
                 bool noFill);
    LoudnessPanelGeometry::AxisStripSettings axisStripSettings(Loudness& engine, int kind) const;
    void publishFrameTexts();
    void addHoverLine(const juce::String& text);
    juce::Point<float> pointerInFramebuffer() const;
    std::uint64_t axisLayerSignature(Loudness& engine) const;
    void updateAxisLayer(Loudness& engine);
    void drawAxisStrip(juce::Graphics& g, Loudness& engine, const LoudnessPanelGeometry::AxisStrip& strip);
    juce::Rectangle<float> drawCrosshair(juce::Graphics& g);
    // The second-row buffer line of the frame (LoudnessFrameTexts::bufferLine).
    void addBufferLine(Loudness& engine);
    // [message thread] Hands the type of the channel "channelIndex" selects to the frame.
    void updateSelectedChannelType();
    void drawTextGroups(juce::Graphics& g);

    LoudnessInterfaceManager& manager;
    LoudnessFrameRenderer& frame;
    PeakGRMeter peakMeter;
    Loudness* listeningTo = nullptr;

    juce::Rectangle<float> viewRect;
    LoudnessFrameRenderer::ContextState shownState = LoudnessFrameRenderer::ContextState::none;
    int repaintRequests = 0;
    // The timer polls at 60 Hz, and at 20 Hz once nothing changed for a while.
    static constexpr int pollHz = 60, quietPollHz = 20;
    // The timer's view of what the last frame showed [message thread].
    LoudnessFrameScheduler scheduler;
    bool changedSinceTick = true; // the pointer, the hover record or the layout changed
    bool wasShowing = false;
    // A window closed over the display: the screen there holds its picture until a frame.
    LoudnessUncoveredScreen uncoveredScreen{*this};
    // What the frames asked for so far show, as far as it comes from outside this component.
    ShownContent shownContent;
    std::uint64_t costSamplesSeen = 0;

    // Render thread.
    LoudnessSpectrumCopies copies;
    std::vector<float> levels;
    std::vector<std::vector<float>> rowTexels; // one per row of the frame; capacity kept
    std::vector<float> rankScratch;
    int rowItemCount = 0;
    RowContext rowContext;
    juce::Rectangle<float> panelRect;
    // The panels prepareFrame laid out, with their rectangles (framebuffer pixels, origin at the
    // bottom left), which the raster pass draws.
    std::array<std::pair<LoudnessRasterRows::Panel, juce::Rectangle<float>>, 3> panelDraws{};
    int panelDrawCount = 0;
    std::atomic<std::uint64_t> spectrumReads{0}, busyFrames{0};
    // What makes the next frame differ without a change the timer sees: the auto range still
    // moving towards its target, a parameter notice that will expire.
    std::atomic<bool> rangesMoving{false}, noticeShown{false};
    LoudnessDisplayRanges::Table displayRanges;
    double lastRangeUpdateMs = -std::numeric_limits<double>::infinity();
    int levelLabelRoom = 1; // of the last frame's level axes
    // Labels keep 13 logical units at every interface scale (see updateLabelMetrics).
    static constexpr float labelFontHeight = 13.0f;
    juce::Font labelFontNow{LoudnessDisplayTheme::getLabelFont(11.0f)};
    float rowHeight = 19.0f, labelWidth = 60.0f;
    std::array<std::vector<juce::String>, 4> textLines; // the frame being built
    std::vector<juce::String> hoverLines;
    std::vector<std::function<void()>> frameCallbacks; // run by the threshold pass
    std::vector<OverlayPainter> overlayPainters;       // run by the 2D layer
    LoudnessHover::Crosshair crosshair;                // framebuffer pixels from the top
    juce::Colour crosshairColour;
    juce::Rectangle<float> hoverHighlight; // a hovered band, component coordinates
    juce::Image labelImage;
    std::vector<juce::Rectangle<int>> labelCells; // where labelImage holds any pixel
    std::uint64_t labelSignature = 0, labelVersion = 0;
    bool labelImageValid = false;
    std::vector<LoudnessAxisLabels::Label> labelScratch;

    // Written by the raster pass, read by the 2D layer of the same frame and by tests.
    mutable std::mutex layoutMutex;
    std::vector<LoudnessPanelGeometry::AxisStrip> axisStrips;
    std::array<juce::Rectangle<float>, 4> panelRects{};
    LoudnessDisplayRanges::Table shownRanges;
    // The view area and the component's size as the message thread last set them; the frame
    // takes a copy at the start of each pass instead of reading the component. The framebuffer
    // spans the frame's target, which this component may cover only in part: framebuffer pixels
    // map to the target's logical pixels, then to this component's by its origin in the target.
    juce::Rectangle<float> sharedView;
    juce::Point<float> sharedSize{1.0f, 1.0f};
    juce::Point<float> sharedTargetSize{1.0f, 1.0f};
    juce::Point<float> sharedOrigin; // this component's top-left corner in the frame's target
    // Render thread: this pass's copies.
    juce::Rectangle<float> passView;
    juce::Point<float> passSize{1.0f, 1.0f};
    juce::Point<float> passTargetSize{1.0f, 1.0f};
    juce::Point<float> passOrigin;
    void takeLayout();

    // The pointer [message thread writes, render thread reads].
    LoudnessHover::SharedPointer mousePosition;
    std::atomic<bool> autoRangeHold{false};
    std::atomic<bool> markerDragging{false};
    LoudnessThresholds thresholds;
    std::unique_ptr<LoudnessThresholdOverlayComponent> overlay;

    // The hover record and the published texts.
    mutable std::mutex hoverMutex;
    LoudnessHover::Record hoverRecord;
    FrameTexts published;

    std::mutex extraPainterMutex;
    OverlayPainter extraOverlayPainter; // under extraPainterMutex
    // The juce::AudioChannelSet type of the selected channel (0 unknown), for the hover text in
    // channel-select mode: the channel layout belongs to the message thread.
    std::atomic<int> selectedChannelType{0};

    std::mutex statusMutex;
    std::string statusText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LoudnessVisualizationComponent)
};
