#include "qel_common/settings/PluginUiScale.h"

#include "qel_common/processor/PluginEditorState.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <climits>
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
    const auto percent = (int) std::round(f * 100.0f); // halves away from zero
    const auto normalised = juce::String(percent) + "%";
    std::lock_guard lock(scaleState.mutex);
    scaleState.text = normalised;
}

void PluginUiScale::fillComboBox(juce::ComboBox& box, const juce::String& suffix)
{
    box.clear(juce::dontSendNotification);
    for (int i = 0; i < comboItemCount; ++i)
        box.addItem(juce::String(minPercent + 10 * i) + "% " + suffix, i + 1);
}

int PluginUiScale::comboIdForText(const juce::String& text)
{
    constexpr int hundredPercentId = 4;
    const double v = readPercent(text);
    if (outsideScaleRange(v))
        return hundredPercentId;
    const int c = (int) std::round(v / 100.0 * 100.0) - minPercent;
    if (c < 0 || c > maxPercent - minPercent || c % 10 != 0)
        return hundredPercentId;
    return c / 10 + 1;
}

juce::String PluginUiScale::textForComboId(const juce::ComboBox& box)
{
    const int id = box.getSelectedId();
    if (id >= 1 && 60 + 10 * id <= maxPercent)
        return juce::String(60 + 10 * id) + "%";
    return defaultText;
}

void PluginUiScale::bindComboBox(juce::ComboBox& box, std::function<void()> onChanged)
{
    box.onChange = [this, &box, onChanged = std::move(onChanged)]
    {
        setScaleText(textForComboId(box));
        if (onChanged)
            onChanged();
    };
    box.setSelectedId(comboIdForText(getScaleText()), juce::dontSendNotification);
}

void PluginUiScale::loadFromSettings(const juce::PropertySet& settings)
{
    setScaleText(settings.getValue(settingsKey, defaultText));
}

void PluginUiScale::saveToSettings(juce::PropertySet& settings) const
{
    settings.setValue(settingsKey, getScaleText());
}

void applyUiScale(juce::Component& editor, int width, int height, float scale)
{
    const auto position = editor.getPosition();
    juce::Desktop::getInstance().setGlobalScaleFactor(scale);

    if (auto* window = editor.findParentComponentOfClass<juce::ResizableWindow>())
    {
        const auto bounds = window->getBounds();
        window->setBounds(bounds.getX() - 50, bounds.getY() - 50, std::max(0, bounds.getWidth() + 100),
                          std::max(0, bounds.getHeight() + 100));
        window->setBounds(bounds);
    }
    editor.setBounds(position.x, position.y, width, height);
}

void setEditorMinimumSize(juce::AudioProcessorEditor& editor, int minWidth, int minHeight)
{
    const bool standalone = juce::JUCEApplicationBase::isStandaloneApp();
    editor.setResizable(true, !standalone);
    editor.setResizeLimits(minWidth, minHeight, INT_MAX, INT_MAX);
}

void rememberEditorSize(PluginEditorState& record, juce::Component& editor)
{
    auto* peer = editor.getPeer();
    if (peer == nullptr || peer->isFullScreen())
        return;
    record.width = editor.getWidth();
    record.height = editor.getHeight();
}
