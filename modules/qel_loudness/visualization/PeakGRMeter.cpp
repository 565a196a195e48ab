/*
 * Draws a vertical peak meter: a hold strip on top, a column of LEDs below it, a ceiling line and
 * a thin gain strip at the right edge. Values pass through two stages: setValues leaves the newest
 * set in pending under the mutex, and updateFromPending moves it to shown and asks for a repaint
 * if something visibly changed. paint reads shown without the lock, so updateFromPending must run
 * on the thread that paints. A click clears the peaks in the engine, not the values held here.
 */
#include "qel_loudness/visualization/PeakGRMeter.h"

#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/engine/LoudnessInterfaceManager.h"
#include "qel_loudness/visualization/LoudnessSpectrumAccess.h"

#include <cmath>

namespace
{
// Full scale for the LEDs (0 dB at the top) and for both gain strips.
constexpr float spanDb = 40.0f;
constexpr int ledTop = 12;  // the hold strip sits above the LEDs
constexpr int ledPitch = 4; // 2 pixels lit, 2 dark
} // namespace

PeakGRMeter::PeakGRMeter(LoudnessInterfaceManager* interfaceManager)
    : LoudnessInterfaceObserver("PeakGRMeter"), manager(interfaceManager)
{
    if (manager != nullptr)
        manager->addObserver(this);
    // Holds because paint fills the entire bounds first.
    setOpaque(true);
    setInterceptsMouseClicks(true, false);
    setComponentID("PeakGRMeter");
    setTooltip(getTooltipText());
}

PeakGRMeter::~PeakGRMeter()
{
    // The destructor still calls the manager, so a non-null manager must outlive the meter.
    if (manager != nullptr)
        manager->removeObserver(this);
}

juce::String PeakGRMeter::getTooltipText()
{
    return juce::StringArray{"Peak / gain reduction meter",
                             "Main LEDs: output peak",
                             "Red hold: peak hold (click to reset)",
                             "Yellow strip: non-limiter gain delta",
                             "Orange segment: gain reduction caused by the built-in limiter",
                             "Bright output line when shown: limiter ceiling"}
        .joinIntoString("\n");
}

void PeakGRMeter::setValues(float peak, float hold, float ceiling, float gainChange, float limiterReduction)
{
    const std::lock_guard lock(mutex);
    // Only the newest set is kept; one not yet picked up is overwritten.
    pending = {peak, hold, ceiling, gainChange, limiterReduction};
    pendingSet = true;
}

int PeakGRMeter::ledCount(int height) noexcept
{
    // A height of 212 gives 50 LEDs; 15 or less gives none, never a negative count.
    return height - ledTop > 3 ? (height - ledTop) / ledPitch : 0;
}

bool PeakGRMeter::ledLit(int index, int count, float peakDb) noexcept
{
    if (count <= 0)
        return false;
    // With 50 LEDs each step is 0.8 dB, so a peak of -6 dB lights index 8 (-6.4 dB) and those
    // below it, but not index 7 (-5.6 dB). A NaN peak lights none.
    const float level = -static_cast<float>(index) * (spanDb / static_cast<float>(count));
    return peakDb >= level;
}

bool PeakGRMeter::changedNoticeably(float shownValue, float newValue) noexcept
{
    if (std::isnan(shownValue) || std::isnan(newValue))
        return true;
    // Catches equal infinities, whose difference is NaN and would otherwise count as a change.
    if (shownValue == newValue)
        return false;
    // Both infinite of different sign, or one infinite: the difference is infinite.
    return !(std::abs(newValue - shownValue) < 0.01f);
}

float PeakGRMeter::normaliseHold(float hold) noexcept
{
    // Zero, negative and NaN holds all become minus infinity, which paint shows as no strip.
    return hold > 0.0f ? hold : -std::numeric_limits<float>::infinity();
}

PeakGRMeter::GainStrip PeakGRMeter::gainStrip(float gainChange, float limiterReduction, int areaHeight) noexcept
{
    GainStrip strip;
    const float h = static_cast<float>(std::max(0, areaHeight));
    // Non-finite readings count as zero, since they could not be converted to a pixel length.
    const float r = std::isfinite(limiterReduction) ? juce::jlimit(0.0f, spanDb, limiterReduction) : 0.0f;
    const float change = std::isfinite(gainChange) ? gainChange : 0.0f;
    // Adding the limiter's share back leaves the gain change from everything else. At height 200,
    // a change of -10 with a reduction of 4 gives 20 orange pixels and 30 yellow ones for the
    // remaining -6.
    const float t = juce::jlimit(-spanDb, spanDb, change + r);
    strip.orangeLength = static_cast<int>(r / spanDb * h);
    if (t > 0.0f)
    {
        strip.yellowLength = static_cast<int>(t / spanDb * h);
        strip.yellowFromBottom = true;
    }
    else if (t < 0.0f)
    {
        // Both strips hang from the top here, so yellow gets at most the height orange leaves.
        strip.yellowLength = std::min(areaHeight - strip.orangeLength, static_cast<int>(-t / spanDb * h));
    }
    return strip;
}

bool PeakGRMeter::updateFromPending()
{
    Values next;
    {
        const std::lock_guard lock(mutex);
        if (!pendingSet)
            return false;
        pendingSet = false;
        next = pending;
    }
    // Must precede the comparison, because shown.hold is stored in this form.
    next.hold = normaliseHold(next.hold);
    const bool changed = changedNoticeably(shown.peak, next.peak) || changedNoticeably(shown.hold, next.hold)
                         || changedNoticeably(shown.ceiling, next.ceiling)
                         || changedNoticeably(shown.gainChange, next.gainChange)
                         || changedNoticeably(shown.limiterReduction, next.limiterReduction);
    if (!changed)
        return false;
    // Replaced only on a repaint, so slow drift adds up against the last drawn value: steps of
    // 0.004 trigger on the third.
    shown = next;
    repaint();
    return true;
}

LoudnessDisplayColours PeakGRMeter::colours() const
{
    if (lookAndFeelManager != nullptr)
        return LoudnessDisplayColours::fromManager(*lookAndFeelManager);
    return engine != nullptr ? LoudnessDisplayColours::fromParams(*engine) : LoudnessDisplayColours{};
}

void PeakGRMeter::paint(juce::Graphics& g)
{
    const auto palette = colours();
    const auto c0 = palette.get(0), c1 = palette.get(1), c3 = palette.get(3);
    // The fixed red, orange and yellow take their brightness from the palette's first colour.
    const float b = c0.getBrightness();
    const int w = getWidth(), h = getHeight();

    g.fillAll(c1);
    g.setColour(c3.interpolatedWith(c1, 0.9f));
    g.drawRect(getLocalBounds(), 2);

    const int n = ledCount(h);
    const float dbPerLed = n > 0 ? spanDb / static_cast<float>(n) : spanDb;
    if (std::isfinite(shown.hold))
    {
        g.setColour(juce::Colours::red.withBrightness(b));
        g.fillRect(4, 2, w - 8, 6);
    }

    const auto unlit = c1.interpolatedWith(c3, 0.5f);
    const auto hot = juce::Colour(255, 165, 0).withBrightness(b);
    for (int i = 0; i < n; ++i)
    {
        const float level = -static_cast<float>(i) * dbPerLed;
        g.setColour(ledLit(i, n, shown.peak) ? (level >= -6.0f ? hot : c0) : unlit);
        g.fillRect(4, ledTop + ledPitch * i, w - 8, 2);
    }

    if (std::isfinite(shown.ceiling) && shown.ceiling > -spanDb && n > 0)
    {
        // Same scale as the LEDs: with 50 of them, a ceiling of -6 dB lies 30 pixels below ledTop.
        // The LEDs above the line are dimmed.
        const float y = static_cast<float>(ledTop) - shown.ceiling * (static_cast<float>(ledPitch) / dbPerLed);
        if (y > static_cast<float>(ledTop))
        {
            g.setColour(juce::Colours::black.withAlpha(0.4f));
            g.fillRect(4.0f, static_cast<float>(ledTop), static_cast<float>(w - 8), y - static_cast<float>(ledTop));
        }
        g.setColour(c3.brighter(0.2f));
        g.drawLine(4.0f, y, static_cast<float>(w - 4), y, 2.0f);
    }

    const int area = h - ledTop;
    const auto strip = gainStrip(shown.gainChange, shown.limiterReduction, area);
    if (strip.orangeLength > 0)
    {
        g.setColour(juce::Colour(255, 165, 0).withBrightness(b));
        g.fillRect(w - 2, 2, 2, strip.orangeLength);
    }
    if (strip.yellowLength > 0)
    {
        g.setColour(juce::Colours::yellow.withBrightness(b));
        if (strip.yellowFromBottom)
            g.fillRect(w - 2, h - 4 - strip.yellowLength, 2, strip.yellowLength);
        else
            g.fillRect(w - 2, 2 + strip.orangeLength, 2, strip.yellowLength);
    }
}

void PeakGRMeter::mouseDown(const juce::MouseEvent&)
{
    if (engine != nullptr)
    {
        // shown keeps the old hold until updateFromPending takes in new values.
        LoudnessSpectrumAccess::clearOutputPeaks(*engine);
        ++resets;
    }
    repaint();
}
