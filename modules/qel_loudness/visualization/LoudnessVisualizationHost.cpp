/*
 * Builds the visualization, shows it and its peak meter as sibling children, and lays out both on
 * resize.
 */
#include "qel_loudness/visualization/LoudnessVisualizationHost.h"

LoudnessVisualizationHost::LoudnessVisualizationHost(Loudness* engine, LoudnessAudioProcessor* processor)
    : interfaces(engine, processor, nullptr, nullptr), frame(*this, interfaces, interfaceMutex)
{
    visualization = std::make_unique<LoudnessVisualizationComponent>(interfaces, frame);
    addAndMakeVisible(*visualization);
    addAndMakeVisible(visualization->getPeakMeter());
    // The visualization fills the whole component, so it has to lie behind the meter to keep it
    // visible.
    visualization->toBack();
}

LoudnessVisualizationHost::~LoudnessVisualizationHost()
{
    frame.detach();
    visualization.reset();
}

void LoudnessVisualizationHost::resized()
{
    visualization->setBounds(getLocalBounds());
    visualization->layoutWithPeakMeter(getLocalBounds().reduced(0, 2));
}
