#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace juce
{
class ComboBox;
} // namespace juce

// The user's interface scale, one for the whole process (every instance, every thread): a
// percentage text such as "85%", initially "100%", stored in the global settings as "scaleFactor".
// Objects of this class hold no data; every operation acts on the process-wide text under its
// mutex.
class PluginUiScale
{
public:
    static constexpr int minPercent = 70;
    static constexpr int maxPercent = 150;
    static constexpr int comboItemCount = 9; // 70 % to 150 % in steps of 10 %
    static constexpr const char* settingsKey = "scaleFactor";
    static constexpr const char* defaultText = "100%";

    // The number before the first "%" (trimmed; a non-number reads 0) / 100, or 1.0 when it lies
    // outside 70..150. Also used for other percentage settings (the axis scale).
    static float parseScaleFactor(const juce::String& text);

    float getScaleFactor() const;
    juce::String getScaleText() const;
    // Stores the text normalised to "<integer>%"; anything outside 70..150 becomes "100%".
    void setScaleText(const juce::String& text);
    void reset() { setScaleText(defaultText); }

    // ---- The scale's combo box (defined with the widgets, in qel_common/kit) ----
    // [message thread] Nine items "70% <suffix>" .. "150% <suffix>", ids 1..9.
    static void fillComboBox(juce::ComboBox& box, const juce::String& suffix);
    // The item of a scale text: 1..9 for the steps, 4 (100 %) for anything else.
    static int comboIdForText(const juce::String& text);
    // The text of the selected item; "100%" when nothing or an unknown id is selected.
    static juce::String textForComboId(const juce::ComboBox& box);
    // [message thread] Selects the current scale's item without notification and stores the
    // picked scale (then calls onChanged) whenever the user picks an item. The box must have
    // been filled with fillComboBox.
    void bindComboBox(juce::ComboBox& box, std::function<void()> onChanged);

    void loadFromSettings(const juce::PropertySet& settings);
    void saveToSettings(juce::PropertySet& settings) const;
};
