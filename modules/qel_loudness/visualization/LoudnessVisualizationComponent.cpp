#include "qel_loudness/visualization/LoudnessVisualizationComponent.h"

#include "qel_common/cli/PluginRunMode.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/params/PluginParamChoiceValues.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/engine/LoudnessInterfaceManager.h"
#include "qel_loudness/engine/LoudnessParamQueries.h"
#include "qel_loudness/visualization/LoudnessFrameGeometry.h"
#include "qel_loudness/visualization/LoudnessPanelGeometry.h"

#include <utility>

using namespace juce::gl;

LoudnessVisualizationComponent::LoudnessVisualizationComponent(LoudnessInterfaceManager& interfaceManager,
                                                               LoudnessFrameRenderer& frameRenderer)
    : LoudnessInterfaceObserver("LoudnessVisualizationComponent"), manager(interfaceManager), frame(frameRenderer),
      peakMeter(&interfaceManager)
{
    manager.addObserver(this);
    setOpaque(true);
    setComponentID("LoudnessVisualizationComponent");
    overlay = std::make_unique<LoudnessThresholdOverlayComponent>(this);
    installOverlayCallbacks();
    addAndMakeVisible(*overlay);
    frame.addRenderer(this);
    frame.getWidgets().add(peakMeter);
    startTimerHz(pollHz);
}

LoudnessVisualizationComponent::~LoudnessVisualizationComponent()
{
    stopTimer();
    frame.getWidgets().remove(peakMeter);
    frame.removeRenderer(this);
    manager.removeObserver(this);
    leaveEngine();
    overlay.reset();
}

// ---------------------------------------------------------------------------------------------
// Engine listener membership (message thread)

void LoudnessVisualizationComponent::joinEngine()
{
    if (engine != nullptr && listeningTo == nullptr)
    {
        engine->addLoudnessListener(this);
        listeningTo = engine;
    }
}

void LoudnessVisualizationComponent::leaveEngine()
{
    if (listeningTo != nullptr)
    {
        listeningTo->removeLoudnessListener(this);
        listeningTo = nullptr;
    }
}

void LoudnessVisualizationComponent::interfacesChanging()
{
    leaveEngine();
}

void LoudnessVisualizationComponent::interfacesChanged()
{
    joinEngine();
    // The frame has the palette before its first frame, not only from the first timer tick on.
    frame.setDisplayColours(displayColours());
}

void LoudnessVisualizationComponent::managerDetached(LoudnessInterfaceManager*)
{
    leaveEngine();
}

// ---------------------------------------------------------------------------------------------
// Layout (message thread)

void LoudnessVisualizationComponent::setViewArea(juce::Point<float> origin, juce::Point<float> size)
{
    viewRect = {origin.x, origin.y, std::max(0.0f, size.x), std::max(0.0f, size.y)};
    // Only the part the frame's target shows: a page larger than the editor (or placed below its
    // header) would otherwise put the bottom axis strip out of sight.
    auto& target = frame.getTarget();
    if (&target != this && (target.isParentOf(this)))
        viewRect = viewRect.getIntersection(getLocalArea(&target, target.getLocalBounds().toFloat()));
    {
        const std::lock_guard lock(layoutMutex);
        sharedView = viewRect;
        sharedSize = {(float) std::max(1, getWidth()), (float) std::max(1, getHeight())};
        sharedTargetSize = {(float) std::max(1, target.getWidth()), (float) std::max(1, target.getHeight())};
        sharedOrigin = target.getLocalPoint(this, juce::Point<float>());
    }
    changedSinceTick = true;
    // Without a frame this component paints the display's message, which follows the view.
    if (shownState == LoudnessFrameRenderer::ContextState::unusable)
        repaint();
    // The frame measures the view in its target's coordinates.
    frame.setViewArea(frame.getTarget().getLocalArea(this, viewRect));
}

LoudnessVisualizationComponent::AxisMargins LoudnessVisualizationComponent::getAxisMargins() const
{
    if (engine == nullptr || engine->getBool(PluginParamBool::milkMode))
        return {};
    const auto metrics = labelMetrics(LoudnessDisplayTheme::getLabelFont(labelFontHeight));
    return {LoudnessParamQueries::getShowAxisFor(*engine, true) ? 2.0f * metrics.rowHeight : 0.0f,
            LoudnessParamQueries::getShowAxisFor(*engine, false) ? metrics.labelWidth : 0.0f};
}

juce::Rectangle<float> LoudnessVisualizationComponent::layoutWithPeakMeter(juce::Rectangle<int> area)
{
    // A view no wider than the meter's column has no room for it: the meter is hidden rather
    // than left where an earlier, wider view put it.
    const bool showMeter = (engine == nullptr || engine->getBool(PluginParamBool::showPeakMeter))
                           && area.getWidth() > peakMeterWidth;
    auto view = area;
    if (showMeter)
    {
        const auto column = view.removeFromRight(peakMeterWidth);
        peakMeter.setBounds(column.getX(), column.getY() - 2, column.getWidth(), column.getHeight() + 2);
    }
    peakMeter.setVisible(showMeter);
    const auto local = getLocalArea(getParentComponent(), view.toFloat());
    setViewArea(local);
    return local;
}

void LoudnessVisualizationComponent::resized()
{
    overlay->setBounds(getLocalBounds());
    setViewArea(viewRect.getPosition(), {viewRect.getWidth(), viewRect.getHeight()});
}

// ---------------------------------------------------------------------------------------------
// Pointer (message thread). The frame reads the position as one atomic word; no handler here
// selects a threshold band, so a marker drag never starts in this product.

void LoudnessVisualizationComponent::installOverlayCallbacks()
{
    // The overlay lets every event through to this component's own handlers (its hit test says
    // no); the callbacks stand ready for draggable bands.
    overlay->onHitTest = [](juce::Point<float>) { return false; };
    overlay->onMouseDown = [this](const juce::MouseEvent& e) { storeMousePosition(e); };
    overlay->onMouseDrag = [this](const juce::MouseEvent& e) { mouseDrag(e); };
    overlay->onMouseUp = [this](const juce::MouseEvent& e) { mouseUp(e); };
    overlay->onMouseDoubleClick = [this](const juce::MouseEvent& e) { storeMousePosition(e); };
    overlay->onMouseMove = [this](const juce::MouseEvent& e) {
        mouseMove(e);
        overlay->setMouseCursor(getMouseCursor());
    };
    overlay->onMouseExit = [this](const juce::MouseEvent& e) {
        mouseExit(e);
        overlay->setMouseCursor(juce::MouseCursor::NormalCursor);
    };
}

void LoudnessVisualizationComponent::storeMousePosition(const juce::MouseEvent& event)
{
    // Whole pixels, as the crosshair draws them.
    const auto p = event.getEventRelativeTo(this).position;
    const juce::Point<float> position(std::round(p.x), std::round(p.y));
    mousePosition.store(position);
    frame.setPointer(frame.getTarget().getLocalPoint(this, position));
    changedSinceTick = true;
    pollFast();
}

void LoudnessVisualizationComponent::mouseMove(const juce::MouseEvent& event)
{
    storeMousePosition(event);
    if (!thresholds.isDragging())
    {
        clearHoverInfo();
        setMouseCursor(juce::MouseCursor::NormalCursor);
    }
}

void LoudnessVisualizationComponent::mouseExit(const juce::MouseEvent&)
{
    if (!thresholds.isDragging())
    {
        mousePosition.clear();
        frame.setPointer({LoudnessHover::inf, LoudnessHover::inf});
    }
    changedSinceTick = true;
    clearHoverInfo();
    setMouseCursor(juce::MouseCursor::NormalCursor);
}

void LoudnessVisualizationComponent::mouseDown(const juce::MouseEvent& event)
{
    storeMousePosition(event);
}

void LoudnessVisualizationComponent::mouseDoubleClick(const juce::MouseEvent& event)
{
    storeMousePosition(event);
}

void LoudnessVisualizationComponent::mouseDrag(const juce::MouseEvent& event)
{
    storeMousePosition(event);
    if (!thresholds.isDragging())
        return;
    float low = 0.0f, high = 0.0f;
    const auto& mods = event.mods;
    if (thresholds.dragMarker(event.position, mods.isCtrlDown(), mods.isShiftDown(), mods.isAltDown(), low, high))
    {
        const auto& region = thresholds.getSelected();
        if (engine != nullptr)
        {
            // A range edits its two parameters, a one-sided band the value of its free edge.
            if (region.paramIndex2 >= 0)
                LoudnessThresholds::setMarkerParameter(*engine, region.paramIndex, low, region.paramIndex2, high,
                                                       LoudnessThresholds::MarkerOrder::ordered);
            else
                LoudnessThresholds::setMarkerParameter(*engine, region.paramIndex,
                                                       region.mode == ThresholdModes::axisMinToHigh ? high : low);
        }
        const bool alongY = engine == nullptr
                            || engine->getInt(PluginParamInt::rasterOrientation) == RasterOrientations::vertical;
        const juce::String unit = engine != nullptr ? juce::String(LoudnessParams::getLoudnessTypeUnitsStr(
                                      engine->getInt(PluginParamInt::loudnessTypeV2)))
                                                    : juce::String(" LUFS");
        LoudnessThresholds::hoverMarker(region, low, high, event.position, alongY, unit, hoverRecord);
        changedSinceTick = true; // the hover record changed past setHoverInfo
    }
}

void LoudnessVisualizationComponent::mouseUp(const juce::MouseEvent& event)
{
    endMarkerDrag(event);
}

void LoudnessVisualizationComponent::endMarkerDrag(const juce::MouseEvent& event)
{
    storeMousePosition(event);
    autoRangeHold.store(false, std::memory_order_relaxed);
    clearHoverInfo();
    thresholds.resetPointerState();
    markerDragging.store(false, std::memory_order_relaxed);
    mouseMove(event);
}

void LoudnessVisualizationComponent::setHoverInfo(const juce::String& text, juce::Rectangle<float> rectangle,
                                                  juce::Point<float> position)
{
    hoverRecord.set(text, rectangle, position);
    changedSinceTick = true;
}

void LoudnessVisualizationComponent::clearHoverInfo()
{
    hoverRecord.clear();
    changedSinceTick = true;
}

LoudnessDisplayColours LoudnessVisualizationComponent::displayColours() const
{
    if (lookAndFeelManager != nullptr)
        return LoudnessDisplayColours::fromManager(*lookAndFeelManager);
    return engine != nullptr ? LoudnessDisplayColours::fromParams(*engine) : LoudnessDisplayColours{};
}

LoudnessVisualizationComponent::ShownContent LoudnessVisualizationComponent::readShownContent(
    const LoudnessDisplayColours& colours) const
{
    ShownContent now;
    if (engine != nullptr)
        now.signature = loudnessDisplaySignature(*engine);
    // A texture file chosen in the settings changes no parameter; the frame loads it.
    now.textures = LoudnessDisplayTheme::texturePathsKey(LoudnessDisplayTheme::getTexturePaths());
    now.colours = colours.pack();
    now.busyFrames = busyFrames.load(std::memory_order_relaxed);
    return now;
}

bool LoudnessVisualizationComponent::differsFromShown(const ShownContent& now) const
{
    // What the audio brings counts only where the page shows the display: on a page without it
    // (the view area empty) new spectra and levels change nothing on the screen.
    const bool showsAudio = !viewRect.isEmpty();
    bool changed = false;
    if (engine != nullptr)
    {
        changed = now.signature.settings != shownContent.signature.settings
                  || (showsAudio && now.signature.audio != shownContent.signature.audio);
        // Spectra stamped for later in a block fall due after it: a host's large block, or
        // a hop much smaller than the block, leaves them for the frames that follow. Only one
        // that has fallen due changes the picture: a tick before it draws nothing new.
        changed = changed || (showsAudio && LoudnessSpectrumAccess::hasSpectraDue(*engine));
    }
    changed = changed || now.textures != shownContent.textures || now.colours != shownContent.colours;
    // A frame that found the engine busy drew its last picture again: the next one catches up.
    changed = changed || (showsAudio && now.busyFrames != shownContent.busyFrames);
    // The notice of the last edited parameter disappears when it expires (wall time).
    const bool noticeExpired = noticeShown.load(std::memory_order_relaxed) && engine != nullptr
                               && !(engine->getParameterContextFade() > 0.0f);
    // A context that has not built its programs yet draws the display only from its next frame.
    const bool contextNotReady = frame.getContextState() == LoudnessFrameRenderer::ContextState::none;
    return changed || noticeExpired || contextNotReady || (showsAudio && rangesMoving.load(std::memory_order_relaxed))
           || frame.isAnimating();
}

bool LoudnessVisualizationComponent::frameContentChanged(const LoudnessDisplayColours& colours)
{
    const auto now = readShownContent(colours);
    const bool changed = std::exchange(changedSinceTick, false) || differsFromShown(now);
    shownContent = now;
    return changed;
}

bool LoudnessVisualizationComponent::isFrameOwed() const
{
    // As the timer sees it: no frame while hidden, and one for everything that changed since.
    if (!isShowing() || !frame.isAttached())
        return false;
    return !wasShowing || changedSinceTick || scheduler.isPending()
           || uncoveredScreen.isUnasked(frame.getFrameCounts().asked) || frame.getWidgets().hasHeldRepaints()
           || differsFromShown(readShownContent(displayColours()));
}

void LoudnessVisualizationComponent::timerCallback()
{
    // The manager's colours belong to this thread; the frame gets a copy.
    const auto colours = displayColours();
    frame.setDisplayColours(colours);
    if (engine != nullptr)
    {
        const auto readouts = LoudnessSpectrumAccess::readMeterReadouts(*engine);
        peakMeter.setValues(readouts.peak, readouts.hold, readouts.ceiling, readouts.gainChange, 0.0f);
    }
    updateSelectedChannelType();
    peakMeter.updateFromPending();

    const auto state = frame.getContextState();
    if (state != shownState)
    {
        shownState = state;
        repaint(); // the fallback text appears or goes
    }
    // The scheduler decides every frame: the widgets over the display hold their repaints for
    // the frames it asks for (capture runs compose the widgets from component images at frames of
    // their own, so there they repaint at once). No frame while the editor is hidden or
    // minimised; what changed meanwhile is drawn when it shows again (the signatures still
    // differ then), and the timer polls slowly. On X11 each isShowing() is a round trip to the
    // server (is the window minimised?): the target inside which this component shows is not
    // asked again.
    const bool showing = isShowing();
    // Asked every tick, so that a window closed while the display was hidden is not taken for one
    // closed later.
    const auto counts = frame.getFrameCounts();
    const bool uncovered = uncoveredScreen.tick(counts.asked, counts.shown);
    auto& target = frame.getTarget();
    frame.setTargetShowing((showing && (&target == this || target.isParentOf(this))) || target.isShowing());
    const bool drawing = showing && frame.isAttached();
    auto& widgets = frame.getWidgets();
    widgets.setHeld(drawing && !isCaptureMode());
    if (!drawing)
    {
        wasShowing = wasShowing && showing;
        if (getTimerInterval() != 1000 / quietPollHz)
            startTimerHz(quietPollHz);
        return;
    }
    // Shown again (a restored window): the screen may hold anything, whatever else changed.
    changedSinceTick = changedSinceTick || !wasShowing || uncovered;
    wasShowing = true;
    const auto samples = frame.getCostSamples();
    if (samples != costSamplesSeen)
    {
        scheduler.frameCost(frame.getLastFrameMs());
        costSamplesSeen = samples;
    }
    if (scheduler.tick(frameContentChanged(colours) || widgets.hasHeldRepaints()))
    {
        // One request to the context, whichever asks: a second one in the same message could
        // find the render thread already past the first and draw a frame of its own.
        if (!widgets.repaintHeld())
            frame.triggerRepaint();
        ++repaintRequests;
    }
    if (scheduler.isQuiet() && getTimerInterval() != 1000 / quietPollHz)
        startTimerHz(quietPollHz);
    else if (!scheduler.isQuiet())
        pollFast();
}

void LoudnessVisualizationComponent::pollFast()
{
    if (getTimerInterval() != 1000 / pollHz)
        startTimerHz(pollHz);
}

juce::Font LoudnessVisualizationComponent::labelFont(float height) const
{
    return lookAndFeelManager != nullptr ? lookAndFeelManager->getSecondaryFont(height)
                                         : LoudnessDisplayTheme::getLabelFont(height - 2.0f);
}

void LoudnessVisualizationComponent::paint(juce::Graphics& g)
{
    // While the frame draws, this component is a hole in the widget layer: it is opaque, so the
    // parent leaves its area transparent and the OpenGL frame shows through.
    if (shownState != LoudnessFrameRenderer::ContextState::unusable)
        return;
    const auto colours = displayColours();
    g.fillAll(colours.getAccent());
    // The message is about the display: it stands in the display's area, clear of the widgets
    // a page lays over it (the button rows at its edges). A page without a display shows none.
    std::vector<juce::Rectangle<int>> widgets;
    if (auto* parent = getParentComponent())
        for (auto* sibling : parent->getChildren())
            if (sibling != this && sibling->isVisible())
                widgets.push_back(getLocalArea(parent, sibling->getBounds()));
    const auto area = LoudnessFrameGeometry::largestClearOf(viewRect.getSmallestIntegerContainer(), widgets)
                          .getIntersection(getLocalBounds())
                          .reduced(16);
    if (area.isEmpty())
        return;
    const auto textColour = colours.get(3).withHue(0.0f).withSaturation(0.8f).withBrightness(
        colours.getAccent().getBrightness() > 0.5f ? 0.6f : 0.95f);
    g.setColour(textColour);
    g.setFont(labelFont(18.0f));
    g.drawFittedText(LoudnessFrameRenderer::incompatibleText, area.withTrimmedBottom(area.getHeight() / 2 - 12),
                     juce::Justification::centredBottom, 2);
    g.setColour(colours.get(3));
    g.setFont(labelFont(15.0f));
    g.drawFittedText(frame.getFailureText(), area.withTrimmedTop(area.getHeight() / 2 + 12),
                     juce::Justification::centredTop, 3);
}

// ---------------------------------------------------------------------------------------------
// Renderer (render thread)

void LoudnessVisualizationComponent::setStatusText(const std::string& text)
{
    const std::lock_guard lock(statusMutex);
    statusText = text;
}

void LoudnessVisualizationComponent::drawOverlay()
{
    auto& batch = frame.getQuadBatch();
    batch.clear();
    batch.addQuad({0.0f, 0.0f, (float) frame.getFramebufferWidth(), (float) frame.getFramebufferHeight()},
                  frame.getFrameColours().get(0));
    frame.drawBatchWithProgram(LoudnessProgram::overlay);
}
