#include "qel_loudness/visualization/LoudnessVisualizationComponent.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/engine/LoudnessInterfaceManager.h"
#include "qel_loudness/visualization/LoudnessPanelGeometry.h"
#include "qel_loudness/visualization/LoudnessRasterRows.h"

using namespace juce::gl;

LoudnessVisualizationComponent::LoudnessVisualizationComponent(LoudnessInterfaceManager& interfaceManager,
                                                               LoudnessFrameRenderer& frameRenderer)
    : LoudnessInterfaceObserver("LoudnessVisualizationComponent"), manager(interfaceManager), frame(frameRenderer),
      peakMeter(&interfaceManager)
{
    manager.addObserver(this);
    setOpaque(true);
    setComponentID("LoudnessVisualizationComponent");
    frame.addRenderer(this);
    startTimerHz(60);
}

LoudnessVisualizationComponent::~LoudnessVisualizationComponent()
{
    stopTimer();
    frame.removeRenderer(this);
    manager.removeObserver(this);
    leaveEngine();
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
    // The frame measures the view in its target's coordinates.
    frame.setViewArea(frame.getTarget().getLocalArea(this, viewRect));
}

juce::Rectangle<float> LoudnessVisualizationComponent::layoutWithPeakMeter(juce::Rectangle<int> area)
{
    const bool showMeter = engine == nullptr || engine->getBool(PluginParamBool::showPeakMeter);
    auto view = area;
    if (showMeter && area.getWidth() > peakMeterWidth)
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
    setViewArea(viewRect.getPosition(), {viewRect.getWidth(), viewRect.getHeight()});
}

void LoudnessVisualizationComponent::mouseMove(const juce::MouseEvent& event)
{
    frame.setPointer(event.getEventRelativeTo(&frame.getTarget()).position);
}

void LoudnessVisualizationComponent::mouseExit(const juce::MouseEvent&)
{
    frame.setPointer({std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()});
}

LoudnessDisplayColours LoudnessVisualizationComponent::displayColours() const
{
    if (lookAndFeelManager != nullptr)
        return LoudnessDisplayColours::fromManager(*lookAndFeelManager);
    return engine != nullptr ? LoudnessDisplayColours::fromParams(*engine) : LoudnessDisplayColours{};
}

void LoudnessVisualizationComponent::timerCallback()
{
    // The manager's colours belong to this thread; the frame gets a copy.
    frame.setDisplayColours(displayColours());
    if (engine != nullptr)
    {
        const auto readouts = LoudnessSpectrumAccess::readMeterReadouts(*engine);
        peakMeter.setValues(readouts.peak, readouts.hold, readouts.ceiling, readouts.gainChange, 0.0f);
    }
    peakMeter.updateFromPending();

    const auto state = frame.getContextState();
    if (state != shownState)
    {
        shownState = state;
        repaint(); // the fallback text appears or goes
    }
    // One frame per tick, and none while the editor is hidden or minimised.
    if (isShowing() && frame.isAttached())
    {
        frame.triggerRepaint();
        ++repaintRequests;
    }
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
    const auto area = getLocalBounds().reduced(16);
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

void LoudnessVisualizationComponent::drawRasterFX(int, int bufferTexture)
{
    auto* frameEngine = frame.getFrameEngine();
    if (frameEngine == nullptr)
        return;
    auto& e = *frameEngine;
    const auto readouts = LoudnessSpectrumAccess::readMeterReadouts(e);
    peakMeter.setValues(readouts.peak, readouts.hold, readouts.ceiling, readouts.gainChange, 0.0f);

    glBindTexture(GL_TEXTURE_BUFFER, static_cast<GLuint>(bufferTexture));
    if (e.getInt(PluginParamInt::rasterType) != 1)
        return;

    // The channels shown: all (channel-linked), the selected one, or the first.
    const int channels = LoudnessSpectrumAccess::getChannelCount(e);
    const auto shown = LoudnessPanelGeometry::channelRange(false, e.getInt(PluginParamInt::channelMode),
                                                           e.getInt(PluginParamInt::channelIndex), channels);
    if (LoudnessSpectrumAccess::readSpectra(e, 0, channels, copies))
        spectrumReads.fetch_add(1, std::memory_order_relaxed);
    else
        busyFrames.fetch_add(1, std::memory_order_relaxed);
    copies.channelCount = channels;

    // Rows are drawn from the copies, whether fresh or those of the last successful read.
    const auto view = frame.getViewAreaInFramebuffer();
    if (view.isEmpty() || copies.binCount < 1)
        return;
    const auto layout = LoudnessRasterRows::layoutPanels(e.getInt(PluginParamInt::layoutSourceMode),
                                                         e.getInt(PluginParamInt::layoutTargetMode),
                                                         e.getInt(PluginParamInt::layoutOutputMode));
    const bool vertical = e.getInt(PluginParamInt::rasterOrientation) == 0;
    const float sampleRate = e.getSampleRate();
    const auto range = getDefaultFrequencyRange(sampleRate);
    const int scaleType = e.getInt(PluginParamInt::fftScaleTypeV2);
    const float low = e.getFloat(PluginParamFloat::loudnessMin), high = e.getFloat(PluginParamFloat::loudnessMax);
    const auto& colours = frame.getFrameColours();

    size_t row = 0;
    for (int p = 0; p < layout.count; ++p)
    {
        const auto& panel = layout.panels[(size_t) p];
        const float width = view.getWidth() / (float) layout.count;
        const juce::Rectangle<float> rect(view.getX() + width * (float) p, view.getY(), width, view.getHeight());
        const float mainLength = vertical ? rect.getWidth() : rect.getHeight();
        const int buckets = LoudnessRasterRows::bucketCount(mainLength, e.getFloat(PluginParamFloat::bucketSize),
                                                           frame.getFramebufferWidth());
        for (int k = 0; k < panel.kindCount; ++k)
        {
            const int kind = panel.kinds[(size_t) k];
            if (row >= rowTexels.size())
                rowTexels.emplace_back();
            auto& texels = rowTexels[row++];
            LoudnessRasterRows::bucketLevels(copies, kind, shown.first, shown.end, range, scaleType, sampleRate, buckets,
                                             levels);
            LoudnessRasterRows::rowTexels(levels, low, high, texels);
            LoudnessFrameRenderer::RasterDrawItem item;
            item.overscanRect = rect;
            item.innerRect = rect;
            item.outerRect = layout.count > 1 ? rect.withX(view.getX()).withWidth(view.getWidth()) : rect;
            item.colour = colours.get(kind);
            item.bucketCount = (float) buckets;
            item.rowData = texels.data();
            item.rotate = !vertical;
            frame.drawRasterBatch(item);
        }
    }
}

void LoudnessVisualizationComponent::drawOverlay()
{
    auto& batch = frame.getQuadBatch();
    batch.clear();
    batch.addQuad({0.0f, 0.0f, (float) frame.getFramebufferWidth(), (float) frame.getFramebufferHeight()},
                  frame.getFrameColours().get(0));
    frame.drawBatchWithProgram(LoudnessProgram::overlay);
}

void LoudnessVisualizationComponent::renderGraphics(juce::Graphics& g)
{
    std::string text;
    {
        const std::lock_guard lock(statusMutex);
        text = statusText;
    }
    if (text.empty())
        return;
    const auto colours = frame.getFrameColours();
    g.setFont(LoudnessDisplayTheme::getLabelFont(13.0f));
    g.setColour(colours.get(3));
    auto area = frame.getViewArea().reduced(8.0f).toNearestInt();
    g.drawFittedText(juce::String(text), area.removeFromTop(40), juce::Justification::centredTop, 2);
}
