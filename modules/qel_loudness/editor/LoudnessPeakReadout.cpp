#include "qel_loudness/editor/LoudnessPeakReadout.h"

#include "qel_loudness/engine/Loudness.h"

#include <cmath>

LoudnessPeakReadout::LoudnessPeakReadout() : LoudnessInterfaceObserver("LoudnessPeakReadout"), text(formatPeak(-INFINITY))
{
    setOpaque(true);
}

LoudnessPeakReadout::~LoudnessPeakReadout()
{
    stopTimer();
}

juce::String LoudnessPeakReadout::formatPeak(float decibels)
{
    if (!std::isfinite(decibels) && !(decibels > 0.0f))
        return "-inf dBFS";
    if (std::isinf(decibels))
        return "+inf dBFS";
    // One decimal; -0.04 would print as "-0.0".
    if (std::abs(decibels) < 0.05f)
        return "0.0 dBFS";
    return juce::String(decibels, 1) + " dBFS";
}

void LoudnessPeakReadout::refresh()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (engine == nullptr)
        return;
    const auto next = formatPeak(engine->getReadouts().outputPeakHoldDb);
    if (next == text)
        return;
    text = next;
    repaint();
}

void LoudnessPeakReadout::paint(juce::Graphics& g)
{
    g.fillAll(findColour(juce::ResizableWindow::backgroundColourId));
    g.setColour(findColour(juce::Label::textColourId));
    g.setFont(juce::Font(juce::jmax(8.0f, (float) getHeight() * 0.6f)));
    g.drawFittedText(text, getLocalBounds().reduced(6, 2), juce::Justification::centredRight, 1);
}

void LoudnessPeakReadout::interfacesChanging()
{
    // The pointers are about to change: nothing may read the old engine from here on.
    stopTimer();
}

void LoudnessPeakReadout::interfacesChanged()
{
    if (engine != nullptr)
        startTimerHz(refreshHz);
    refresh();
}

void LoudnessPeakReadout::managerDetached(LoudnessInterfaceManager*)
{
    // The registry leaves its copy in place; this component must not use it any more.
    stopTimer();
    engine = nullptr;
}
