/*
 * Holds edits to latency-deferred parameters in their controls until the user applies or discards
 * them. A single walk over the staged controls serves wiring, comparing, writing and restoring, so
 * the four cover the same set. No edit is recorded anywhere: whether something is staged is worked
 * out afresh by comparing the controls with the stored values. createButtons has to run before
 * installCallbacks, which dereferences both buttons.
 */
#include "qel_loudness/editor/LoudnessStagedSettings.h"

#include "qel_common/kit/PluginGuiParameterComponents.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <cmath>

LoudnessStagedSettings::LoudnessStagedSettings(LoudnessAudioProcessor& owningProcessor,
                                               PluginGuiParameterComponents& parameterControls,
                                               std::function<void()> afterEveryCheck)
    : processor(owningProcessor), controls(parameterControls), afterCheck(std::move(afterEveryCheck))
{}

void LoudnessStagedSettings::createButtons(juce::Component& parent)
{
    applyButton = std::make_unique<juce::TextButton>("Settings apply");
    applyButton->setButtonText("Apply");
    applyButton->setTooltip("Apply settings changes");
    discardButton = std::make_unique<juce::TextButton>("Settings discard");
    discardButton->setButtonText("Discard");
    discardButton->setTooltip("Discard settings changes");
    // Both start disabled, because checkDeferredChanges looks at Discard alone to decide whether
    // the pair has to be switched.
    for (auto* button : {applyButton.get(), discardButton.get()})
    {
        button->setEnabled(false);
        parent.addChildComponent(button);
    }
}

void LoudnessStagedSettings::deleteButtons()
{
    // A component that is destroyed leaves its parent by itself, so no removal call is needed.
    // From here on checkDeferredChanges returns early.
    applyButton.reset();
    discardButton.reset();
}

template <typename FloatFn, typename IntFn, typename BoolFn>
void LoudnessStagedSettings::forEachStagedControl(FloatFn&& onFloat, IntFn&& onInt, BoolFn&& onBool) const
{
    // The latency-deferred parameters that the host registration exposes; the others have no
    // staged control.
    const auto& store = processor.getParams();
    // An index has to pass three tests: deferred, registered with the host, and backed by an
    // existing control. A null control is skipped, so callers get a valid reference.
    for (int i = 0; i < PluginGuiParameterComponents::numFloats; ++i)
        if (store.isLatencyDeferredParamFloat(i) && processor.getFloatParameter(i) != nullptr)
            if (auto* slider = controls.getSlider(i))
                onFloat(i, *slider);
    for (int i = 0; i < PluginGuiParameterComponents::numInts; ++i)
        if (store.isLatencyDeferredParamInt(i) && processor.getIntParameter(i) != nullptr)
            if (auto* box = controls.getComboBox(i))
                onInt(i, *box);
    for (int i = 0; i < PluginGuiParameterComponents::numBools; ++i)
        if (store.isLatencyDeferredParamBool(i) && processor.getBoolParameter(i) != nullptr)
            if (auto* button = controls.getButton(i))
                onBool(i, *button);
}

void LoudnessStagedSettings::installCallbacks()
{
    // Assigning replaces whatever handler a control had, so calling this again does not stack up
    // checks. The handlers capture this object, while the controls belong to someone else, so no
    // control may fire after this object has gone.
    forEachStagedControl(
        [this](int, juce::Slider& slider) { slider.onValueChange = [this] { checkDeferredChanges(); }; },
        [this](int, juce::ComboBox& box) { box.onChange = [this] { checkDeferredChanges(); }; },
        [this](int, juce::Button& button) { button.onClick = [this] { checkDeferredChanges(); }; });
    discardButton->onClick = [this] { discardDeferredSettings(); };
    applyButton->onClick = [this] { applyDeferredSettings(); };
}

bool LoudnessStagedSettings::hasStagedChanges() const
{
    const auto& store = processor.getParams();
    bool staged = false;
    forEachStagedControl(
        [&](int i, juce::Slider& slider) {
            const double stored = store.getFloat(i);
            const double shown = slider.getValue();
            // Apply narrows the slider's double to float, so an exact comparison could report a
            // value just written as staged. With 0.5 stored, a shown 0.5004 is no change, while
            // 0.502 is.
            staged = staged || (stored != shown && std::abs(stored - shown) >= 0.001);
        },
        [&](int i, juce::ComboBox& box) { staged = staged || box.getSelectedItemIndex() != store.getInt(i); },
        [&](int i, juce::Button& button) { staged = staged || button.getToggleState() != store.getBool(i); });
    return staged;
}

void LoudnessStagedSettings::checkDeferredChanges()
{
    // A control can change while the buttons do not exist; afterCheck is then skipped as well.
    if (applyButton == nullptr || discardButton == nullptr)
        return;
    const bool staged = hasStagedChanges();
    if (discardButton->isEnabled() != staged)
    {
        discardButton->setEnabled(staged);
        applyButton->setEnabled(staged);
    }
    if (afterCheck)
        afterCheck();
}

void LoudnessStagedSettings::disableButtons()
{
    if (discardButton != nullptr)
        discardButton->setEnabled(false);
    if (applyButton != nullptr)
        applyButton->setEnabled(false);
}

void LoudnessStagedSettings::pressDiscard()
{
    // triggerClick posts a message, so the values are put back after this call has returned, and
    // only if the button is enabled when the message arrives.
    if (discardButton != nullptr)
        discardButton->triggerClick();
}

void LoudnessStagedSettings::applyDeferredSettings()
{
    JUCE_ASSERT_MESSAGE_THREAD
    processor.closeAudioFile();
    auto& store = processor.getEngine();
    store.clearOptimization();
    // Every staged control is written, changed or not. A combo box stores its zero-based item
    // index, not its item id, which matches the comparison in hasStagedChanges.
    forEachStagedControl(
        [&](int i, juce::Slider& slider) { store.setFloat(i, static_cast<float>(slider.getValue()), false); },
        [&](int i, juce::ComboBox& box) { store.setInt(i, box.getSelectedItemIndex(), false); },
        [&](int i, juce::Button& button) { store.setBool(i, button.getToggleState(), false); });
    // The walk above only reads the controls, so the buttons are switched off directly instead of
    // relying on a control's callback.
    disableButtons();
}

void LoudnessStagedSettings::discardDeferredSettings()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto& store = processor.getParams();
    // Synchronous notifications run checkDeferredChanges for every control put back.
    forEachStagedControl(
        [&](int i, juce::Slider& slider) { slider.setValue(store.getFloat(i), juce::sendNotificationSync); },
        [&](int i, juce::ComboBox& box) { box.setSelectedItemIndex(store.getInt(i), juce::sendNotificationSync); },
        [&](int i, juce::Button& button) { button.setToggleState(store.getBool(i), juce::sendNotificationSync); });
    // A slider can snap the stored value to its own interval and still differ from it, which would
    // leave the buttons enabled after the last check; they go off regardless.
    disableButtons();
}
