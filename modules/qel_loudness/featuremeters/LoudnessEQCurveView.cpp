/*
 * Paints the equaliser's curves beneath the handles of a child editor component. Parameter changes
 * arrive from the editor's onChange and from the timer, and both end in refresh, which compares
 * fresh settings with the shown copy and redesigns channel 0 only on a difference. paint turns the
 * stored responses into screen points through the editor's own scales, so curves and handles share
 * one coordinate system. resized has to give the editor its area first: while that area is empty,
 * only the background is painted.
 */
#include "qel_loudness/featuremeters/LoudnessEQCurveView.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/engine/Loudness.h"

#include <cmath>

LoudnessEQCurveView::LoudnessEQCurveView(LoudnessInterfaceObserver* observer, double sampleRate)
    : owner(observer), editor(observer)
{
    equaliser.engine = observer != nullptr ? observer->engine : nullptr;
    equaliser.prepareToPlay(1, sampleRate, std::nullopt);
    // Baseline for refresh, taken once the engine pointer is set, so the first timer tick
    // redesigns only if a parameter has moved since.
    shown = equaliser.readSettings();
    addAndMakeVisible(editor);
    editor.onChange = [this] { refresh(); };
    startTimerHz(30);
}

LoudnessEQCurveView::~LoudnessEQCurveView()
{
    // The timer and the editor's callback both call refresh on this object, so both are cut off
    // before its members are destroyed.
    stopTimer();
    editor.onChange = nullptr;
}

bool LoudnessEQCurveView::refresh()
{
    const auto settings = equaliser.readSettings();
    if (LoudnessEQ::settingsEqual(settings, shown))
        return false;
    shown = settings;
    // A fresh design of the target settings: the view shows where the filters settle, not the
    // ramp the audio path takes to get there.
    equaliser.prepareChannel(0, settings);
    equaliser.updateResponses();
    repaint();
    return true;
}

void LoudnessEQCurveView::timerCallback()
{
    refresh();
}

std::vector<juce::Point<float>> LoudnessEQCurveView::curvePoints(const LoudnessEQComponent& eq,
                                                                 const std::vector<float>& frequencies,
                                                                 const float* magnitudes)
{
    std::vector<juce::Point<float>> points;
    if (magnitudes == nullptr)
        return points;
    const auto range = eq.getFrequencyRange();
    for (size_t i = 0; i < frequencies.size(); ++i)
    {
        const float f = frequencies[i];
        if (f < range.low || f > range.high)
            continue;
        const float magnitude = magnitudes[i];
        // A magnitude of 2 gives about +6 dB and 0.5 about -6 dB. Zero has no logarithm, so it
        // becomes minus infinity, which the isfinite test below places on the bottom edge.
        const float db = magnitude > 0.0f ? 20.0f * std::log10(magnitude) : -std::numeric_limits<float>::infinity();
        points.push_back({eq.frequencyToX(f), std::isfinite(db) ? eq.gainToY(db) : eq.getArea().getBottom()});
    }
    return points;
}

std::vector<juce::Point<float>> LoudnessEQCurveView::getCurvePoints(int curve)
{
    if (equaliser.getChannelCount() < 1 || equaliser.getBinCount() < 2)
        return {};
    return curvePoints(editor, equaliser.getGridFrequencies(), equaliser.getResponse(0, curve));
}

juce::Colour LoudnessEQCurveView::displayColour(int kind) const
{
    if (owner != nullptr && owner->lookAndFeelManager != nullptr)
        return owner->lookAndFeelManager->getColour(kind);
    return kind == 1 ? juce::Colour(0xff263238) : juce::Colour(0xff7fd0ff);
}

void LoudnessEQCurveView::paint(juce::Graphics& g)
{
    g.fillAll(displayColour(1));
    const auto area = editor.getArea();
    if (area.isEmpty())
        return;
    const auto output = displayColour(3);
    g.saveState();
    g.reduceClipRegion(area.toNearestInt());

    // The envelopes as one band: the boost curve forward, the cut curve back.
    const auto upper = getCurvePoints(2);
    const auto lower = getCurvePoints(3);
    if (upper.size() >= 2 && upper.size() == lower.size())
    {
        juce::Path band;
        band.startNewSubPath(upper.front());
        for (size_t i = 1; i < upper.size(); ++i)
            band.lineTo(upper[i]);
        // Walks the cut curve from right to left so the outline closes without crossing itself;
        // with three points, i takes 2, 1, 0.
        for (size_t i = lower.size(); i-- > 0;)
            band.lineTo(lower[i]);
        band.closeSubPath();
        g.setColour(displayColour(2).withAlpha(0.12f));
        g.fillPath(band);
    }
    const auto response = getCurvePoints(0);
    if (response.size() >= 2)
    {
        juce::Path curve;
        curve.startNewSubPath(response.front());
        for (size_t i = 1; i < response.size(); ++i)
            curve.lineTo(response[i]);
        g.setColour(output.withAlpha(0.9f));
        g.strokePath(curve, juce::PathStrokeType(1.5f));
    }
    // Lifts the clip before the handles are drawn, so one at the edge of the area is not cut off.
    g.restoreState();
    editor.paintHandles(g);
}

void LoudnessEQCurveView::resized()
{
    editor.setBounds(getLocalBounds());
    const float width = static_cast<float>(getWidth());
    const float strip = static_cast<float>(chipStripHeight);
    // At a width of 600 the sections span x 4 to 418 and 422 to 596, leaving 4 px between them and
    // at each side.
    editor.setSectionRects({4.0f, 4.0f}, {width * 0.7f - 6.0f, strip}, {width * 0.7f + 2.0f, 4.0f},
                           {width * 0.3f - 6.0f, strip});
    editor.setArea({8.0f, strip + 16.0f}, {width - 16.0f, static_cast<float>(getHeight()) - strip - 24.0f});
}
