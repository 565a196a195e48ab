// Pieces of the visualization beside its frame passes: the overlay painters of the 2D layer, the
// buffer line of the second text row and the channel type the bucket hover texts name.
#include "qel_loudness/visualization/LoudnessVisualizationComponent.h"

#include "qel_common/cli/PluginRunMode.h"
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/visualization/LoudnessFrameTexts.h"

void LoudnessVisualizationComponent::addOverlayPainter(OverlayPainter painter)
{
    overlayPainters.push_back(std::move(painter));
}

void LoudnessVisualizationComponent::setExtraOverlayPainter(OverlayPainter painter)
{
    const std::lock_guard lock(extraPainterMutex);
    extraOverlayPainter = std::move(painter);
}

juce::Rectangle<float> LoudnessVisualizationComponent::runOverlayPainters(juce::Graphics& g,
                                                                          juce::Rectangle<float> layout)
{
    for (const auto& painter : overlayPainters)
        if (painter)
            layout = painter(g, layout);
    OverlayPainter extra;
    {
        // A copy: the painter may replace itself while it runs.
        const std::lock_guard lock(extraPainterMutex);
        extra = extraOverlayPainter;
    }
    if (extra)
        layout = extra(g, layout);
    return layout;
}

void LoudnessVisualizationComponent::addBufferLine(Loudness& e)
{
    if (isCaptureMode())
        return;
    auto line = LoudnessFrameTexts::bufferLine(e.getLatencySamples(), e.getInputBacklog(), e.getBlockSizeSamples(),
                                               (double) e.getSampleRate());
    if (line.isNotEmpty())
        textLines[2].push_back(std::move(line));
}

void LoudnessVisualizationComponent::updateSelectedChannelType()
{
    int type = 0;
    if (engine != nullptr)
    {
        // The channel the rows show in channel-select mode, looked up in the effective channel
        // table (the host's layout shaped by the arrangement). A file job re-arranges the
        // channels on its own thread meanwhile: the store answers from its last whole table.
        const auto shown = LoudnessPanelGeometry::channelRange(false, engine->getInt(PluginParamInt::channelMode),
                                                               engine->getInt(PluginParamInt::channelIndex),
                                                               LoudnessSpectrumAccess::getChannelCount(*engine));
        type = engine->channelType(shown.first);
    }
    selectedChannelType.store(type, std::memory_order_relaxed);
}
