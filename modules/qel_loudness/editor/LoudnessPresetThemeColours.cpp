// The theme colour pickers of the settings boxes: each opens a colour selector in a call-out,
// after the dark-mode question when dark mode is on. [message thread]

#include "qel_loudness/editor/LoudnessPresetThemeControls.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/editor/LoudnessGuiStandard.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

namespace
{
using F = PluginParamFloat;
using B = PluginParamBool;

// The colour kinds of the pickers, in key order (source, normal, target, output).
const char* const colourKindNames[] = {"source", "normal", "target", "output"};
} // namespace

// Fills the slots by index, and that index is the key used everywhere else: slot 2 is the target
// picker here, colourKindNames[2] when clicked and kind 2 in writeThemeColour. Reordering one of
// these arrays alone would pair a button with another kind's colour.
void LoudnessPresetThemeControls::createColourPickers()
{
    static const char* const pickerNames[] = {"m_sourceColorPicker", "m_normalColorPicker", "m_targetColorPicker",
                                              "m_outputColorPicker"};
    static const char* const pickerTips[] = {"Source color picker", "Normal color picker", "Target color picker",
                                             "Output color picker"};
    for (int key = 0; key < numColourPickers; ++key)
    {
        auto picker = std::make_unique<juce::TextButton>(pickerNames[key]);
        picker->setTooltip(pickerTips[key]);
        picker->setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                                  | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        // Added as a child without being made visible, so something else has to show it. The
        // parent does not own it; the slot filled below does.
        gui.addChildComponent(*picker);
        colourPickers[static_cast<size_t>(key)] = std::move(picker);
    }
}

// Destroying a button also takes it out of its parent. The slots stay, holding null, so
// installColourPickerActions must not run again before createColourPickers.
void LoudnessPresetThemeControls::deleteColourPickers()
{
    for (auto& picker : colourPickers)
        picker.reset();
}

void LoudnessPresetThemeControls::installColourPickerActions()
{
    for (int key = 0; key < numColourPickers; ++key)
    {
        auto* picker = colourPickers[static_cast<size_t>(key)].get();
        // The raw button pointer cannot outlive its button, because the button owns this lambda.
        picker->onClick = [this, picker, key] { editThemeColour(picker, key, colourKindNames[key]); };
        PluginProps::set(*picker, PluginProps::themed, true);
    }
}

// Does nothing without a button or a look-and-feel manager. The selector is built in one lambda
// that runs at once, or later from the warning's callback, so the lambda checks its pointers
// again.
void LoudnessPresetThemeControls::editThemeColour(juce::Button* button, int key, const juce::String& colourName)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (button == nullptr || gui.getLookAndFeelManager() == nullptr)
        return;
    auto& loudness = processor.getEngine();
    // After the dark-mode question the page may have been rebuilt: the button may be gone. The
    // GUI hears the selector's changes (and so writes the colour) as long as it lives.
    juce::Component::SafePointer<LoudnessGuiStandard> self(&gui);
    auto open = [this, self, anchor = juce::Component::SafePointer<juce::Button>(button), key, colourName] {
        if (self == nullptr || anchor == nullptr)
            return;
        auto* lookAndFeelManager = gui.getLookAndFeelManager();
        if (lookAndFeelManager == nullptr)
            return;
        // Keeps one selector at most: the previous one stops reporting to the GUI before its
        // replacement is created.
        closeColourPicker();
        auto selector = std::make_unique<juce::ColourSelector>(
            juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour
                | juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace,
            4, 7);
        // The name carries the colour kind, in the same words that writeThemeColour compares
        // against.
        selector->setName(colourName);
        selector->setCurrentColour(lookAndFeelManager->getBaseColour(key), juce::sendNotification);
        // Registered after the starting colour is set: a change message sent while there are no
        // listeners is dropped, so merely opening the picker does not count as an edit.
        selector->addChangeListener(&gui);
        selector->setColour(juce::ColourSelector::backgroundColourId, juce::Colours::transparentBlack);
        selector->setSize(300, 400);
        // Taken before the move, since the call-out box then owns the selector. With no parent
        // component the box sits on the desktop, hence the anchor's screen bounds.
        colourSelector = selector.get();
        colourCallOut = &juce::CallOutBox::launchAsynchronously(std::move(selector), anchor->getScreenBounds(),
                                                                nullptr);
    };
    if (!loudness.getBool(B::preferDark))
    {
        open();
        return;
    }
    auto* warning = new juce::AlertWindow("Dark mode warning",
                                          "Dark mode must be disabled in order to create custom themes. Press Ok to "
                                          "disable dark mode (while retaining the current dark colors), or press "
                                          "Cancel to keep dark mode enabled.",
                                          juce::MessageBoxIconType::WarningIcon);
    warning->addButton("Ok", 1, juce::KeyPress(juce::KeyPress::returnKey));
    warning->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    PluginLookAndFeelManager::applyKey(gui.getLookAndFeelManager(), warning, key);
    // Returns at once; the window deletes itself when dismissed. Cancel or Escape gives 0 and
    // changes nothing.
    warning->enterModalState(true, juce::ModalCallbackFunction::create([self, open](int result) {
                                 if (self == nullptr || result != 1 || self->getLookAndFeelManager() == nullptr)
                                     return;
                                 auto& store = self->getProcessor().getEngine();
                                 // The colours are retained while dark mode is still on, and only
                                 // then is it switched off. If the button has gone by now, dark
                                 // mode stays off but open() shows no selector.
                                 self->getLookAndFeelManager()->retainCurrentColours(store);
                                 store.setBool(B::preferDark, false, false);
                                 open();
                             }),
                             true);
}

// An unknown name writes nothing, and alpha is ignored.
void LoudnessPresetThemeControls::writeThemeColour(const juce::String& colourName, juce::Colour colour)
{
    for (int kind = 0; kind < numColourPickers; ++kind)
    {
        if (colourName != colourKindNames[kind])
            continue;
        auto& store = processor.getEngine();
        // Relies on the float parameters holding red, green and blue for each kind in a row, in
        // colourKindNames order. For "target" (kind 2), a colour of 255, 128, 0 puts 255 at
        // sourceR + 6, 128 at + 7 and 0 at + 8, unscaled.
        const int first = F::sourceR + 3 * kind;
        store.setFloat(first, static_cast<float>(colour.getRed()), false);
        store.setFloat(first + 1, static_cast<float>(colour.getGreen()), false);
        store.setFloat(first + 2, static_cast<float>(colour.getBlue()), false);
        return;
    }
}

// Can be called with nothing open. The listener goes first because the selector outlives the
// dismissal for a moment and could still report a change.
void LoudnessPresetThemeControls::closeColourPicker()
{
    if (auto* selector = dynamic_cast<juce::ColourSelector*>(colourSelector.getComponent()))
        selector->removeChangeListener(&gui);
    // Dismissed by a posted message: the box and its selector go shortly after.
    if (colourCallOut != nullptr)
        colourCallOut->dismiss();
    colourSelector = nullptr;
    colourCallOut = nullptr;
}
