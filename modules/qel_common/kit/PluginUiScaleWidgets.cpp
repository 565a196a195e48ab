// The widget and window side of the UI scale: its combo box and the editor window helpers.
#include "qel_common/kit/PluginUiScaleWidgets.h"

#include "qel_common/processor/PluginEditorState.h"

#include <algorithm>
#include <climits>

void PluginUiScale::fillComboBox(juce::ComboBox& box, const juce::String& suffix)
{
    box.clear(juce::dontSendNotification);
    // Item ids start at 1 because a JUCE combo box reserves id 0 for "nothing selected".
    for (int i = 0; i < comboItemCount; ++i)
        box.addItem(juce::String(minPercent + 10 * i) + "% " + suffix, i + 1);
}

juce::String PluginUiScale::textForComboId(const juce::ComboBox& box)
{
    const int id = box.getSelectedId();
    // Id 1 reads as 70% and id 4 as 100%; id 0, an empty selection, takes the default text.
    if (id >= 1 && 60 + 10 * id <= maxPercent)
        return juce::String(60 + 10 * id) + "%";
    return defaultText;
}

void PluginUiScale::bindComboBox(juce::ComboBox& box, std::function<void()> onChanged)
{
    box.onChange = [this, &box, onChanged = std::move(onChanged)] {
        // The scale is set before onChanged runs, so the callback can already read the new one.
        setScaleText(textForComboId(box));
        if (onChanged)
            onChanged();
    };
    // Selecting silently keeps the initial selection from running onChange and writing the setting
    // back.
    box.setSelectedId(comboIdForText(getScaleText()), juce::dontSendNotification);
}

void applyUiScale(juce::Component& editor, int width, int height, float scale)
{
    const auto position = editor.getPosition();
    juce::Desktop::getInstance().setGlobalScaleFactor(scale);

    if (auto* window = editor.findParentComponentOfClass<juce::ResizableWindow>())
    {
        const auto bounds = window->getBounds();
        // Setting unchanged bounds would trigger no layout, so the window first grows by 50 on
        // each side and then returns to its old bounds.
        window->setBounds(bounds.getX() - 50, bounds.getY() - 50, std::max(0, bounds.getWidth() + 100),
                          std::max(0, bounds.getHeight() + 100));
        window->setBounds(bounds);
    }
    // Uses the position read before the scale change and the nudge, either of which may have moved
    // the editor.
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
