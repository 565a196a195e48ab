#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class LoudnessAudioProcessor;
class PluginGuiParameterComponents;

// The latency-deferred settings. Their controls are not attached to the host parameters: an edit
// stays in the control ("staged") until Apply writes it, and Discard puts the stored values back.
// Apply and Discard are enabled exactly while something is staged. Only the deferred parameters
// that the host registration exposes have a staged control.
//
// Owns the two buttons (hidden children of the parent given to createButtons); the controls
// belong to the parameter controls. [message thread]
class LoudnessStagedSettings
{
public:
    // afterCheck runs at the end of every checkDeferredChanges (the GUI lays its page out).
    LoudnessStagedSettings(LoudnessAudioProcessor& processor, PluginGuiParameterComponents& controls,
                           std::function<void()> afterCheck);

    // "Settings apply" ("Apply") and "Settings discard" ("Discard"), disabled, as hidden children.
    void createButtons(juce::Component& parent);
    void deleteButtons();
    // Every staged control's change runs checkDeferredChanges; the buttons apply and discard.
    void installCallbacks();

    // True when a staged control differs from its stored value (floats by 0.001 or more).
    bool hasStagedChanges() const;
    // Enables Apply and Discard exactly while staged changes exist, then runs afterCheck.
    void checkDeferredChanges();
    // Closes a loaded file, clears the optimisation, writes the staged values (floats, ints,
    // bools), disables both buttons.
    void applyDeferredSettings();
    // Puts the stored values back into the staged controls and disables both buttons.
    void discardDeferredSettings();
    // Presses Discard as a user would (nothing before the buttons exist).
    void pressDiscard();
    void disableButtons();

    juce::TextButton* getApplyButton() const noexcept { return applyButton.get(); }
    juce::TextButton* getDiscardButton() const noexcept { return discardButton.get(); }

private:
    // Calls the matching function with (index, control) for every staged control.
    template <typename FloatFn, typename IntFn, typename BoolFn>
    void forEachStagedControl(FloatFn&& onFloat, IntFn&& onInt, BoolFn&& onBool) const;

    LoudnessAudioProcessor& processor;
    PluginGuiParameterComponents& controls;
    std::function<void()> afterCheck;
    std::unique_ptr<juce::TextButton> applyButton;
    std::unique_ptr<juce::TextButton> discardButton;
};
