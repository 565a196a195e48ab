/*
 * Holds one percentage text for the whole process and turns it into a factor or a combo box id.
 * Setting and loading both go through the parser and are stored normalised, so readers find a
 * whole percentage from 70% to 150%. Saving writes that normalised text back to the settings.
 */
#include "qel_common/settings/PluginUiScale.h"

#include <cmath>
#include <mutex>

namespace
{
// The process-wide scale text; lives from module load to unload.
struct ScaleState
{
    std::mutex mutex;
    juce::String text{PluginUiScale::defaultText};
};

ScaleState scaleState;

// The number before the first "%", trimmed; a text that is no number reads 0.
double readPercent(const juce::String& text)
{
    const auto number = text.upToFirstOccurrenceOf("%", false, false).trim();
    return number.getDoubleValue();
}

bool outsideScaleRange(double v)
{
    // Negated so that NaN, for which both comparisons are false, counts as outside.
    return !(v >= PluginUiScale::minPercent && v <= PluginUiScale::maxPercent);
}
} // namespace

float PluginUiScale::parseScaleFactor(const juce::String& text)
{
    const double v = readPercent(text);
    if (outsideScaleRange(v))
        return 1.0f;
    return (float) (v / 100.0);
}

float PluginUiScale::getScaleFactor() const
{
    return parseScaleFactor(getScaleText());
}

juce::String PluginUiScale::getScaleText() const
{
    std::lock_guard lock(scaleState.mutex);
    return scaleState.text;
}

void PluginUiScale::setScaleText(const juce::String& text)
{
    const float f = parseScaleFactor(text);
    // "84.6%" becomes 85%, but "150.4%" was already refused before rounding and becomes 100%.
    const auto percent = (int) std::round(f * 100.0f); // halves away from zero
    const auto normalised = juce::String(percent) + "%";
    std::lock_guard lock(scaleState.mutex);
    scaleState.text = normalised;
}

int PluginUiScale::comboIdForText(const juce::String& text)
{
    constexpr int hundredPercentId = 4;
    const double v = readPercent(text);
    if (outsideScaleRange(v))
        return hundredPercentId;
    // The distance from 70: 120% gives 50 and id 6, while 85% gives 15, no step of ten, and falls
    // back to id 4.
    const int c = (int) std::round(v / 100.0 * 100.0) - minPercent;
    if (c < 0 || c > maxPercent - minPercent || c % 10 != 0)
        return hundredPercentId;
    return c / 10 + 1;
}

void PluginUiScale::loadFromSettings(const juce::PropertySet& settings)
{
    setScaleText(settings.getValue(settingsKey, defaultText));
}

void PluginUiScale::saveToSettings(juce::PropertySet& settings) const
{
    settings.setValue(settingsKey, getScaleText());
}
