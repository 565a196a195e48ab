/*
 * Checks that an edit of a deferred setting stays in its control until it is applied or discarded.
 * The path is slider, staged check, button state, and on Apply the engine's store; Discard goes
 * the other way and puts the stored value back into the slider. Staging is judged by comparing
 * controls with stored values, so every control has to show its stored value before the callbacks
 * are installed. A counter stands in for the GUI's follow-up and shows that a check ran.
 */
#include "qel_loudness/editor/LoudnessGuiComponents.h"
#include "qel_loudness/editor/LoudnessStagedSettings.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
using F = PluginParamFloat;

// The staged settings over the parameter controls alone: no editor, no main GUI.
struct StagedSettingsTest : ::testing::Test
{
    StagedSettingsTest()
    {
        showStoredValues();
        staged.createButtons(parent);
        staged.installCallbacks();
    }

    // What the main GUI's sync does before anything can be staged: every control shows its
    // stored value (the sliders in a range around it).
    void showStoredValues()
    {
        const auto& params = processor.getParams();
        for (int i = 0; i < PluginGuiParameterComponents::numFloats; ++i)
            if (auto* slider = controls.getSlider(i))
            {
                const double value = params.getFloat(i);
                // The range is set before the value, because a slider clips a value to its current
                // range. The updates send no notification, so filling the controls doesn't count
                // as editing them.
                slider->setRange(value - 10.0, value + 10.0, 0.0);
                slider->setValue(value, juce::dontSendNotification);
            }
        for (int i = 0; i < PluginGuiParameterComponents::numInts; ++i)
            if (auto* box = controls.getComboBox(i))
                box->setSelectedItemIndex(params.getInt(i), juce::dontSendNotification);
        for (int i = 0; i < PluginGuiParameterComponents::numBools; ++i)
            if (auto* button = controls.getButton(i))
                button->setToggleState(params.getBool(i), juce::dontSendNotification);
    }

    juce::Slider& stagedSlider()
    {
        auto* slider = controls.getSlider(F::blockSizeMs);
        EXPECT_NE(slider, nullptr);
        // The interval 0 means no snapping, so a move of 0.0005 reaches the check unrounded, and
        // the range leaves room for the moves of 2 and 3.
        slider->setRange(stored - 10.0, stored + 10.0, 0.0);
        return *slider;
    }

    // The order of these members is the order of construction: controls needs processor and
    // parent, staged needs controls, and the callback needs checks. Destruction runs the other way
    // round.
    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    Loudness& store = processor.getEngine();
    juce::Component parent;
    LoudnessGuiComponents controls{processor, parent};
    int checks = 0;
    LoudnessStagedSettings staged{processor, controls, [this] { ++checks; }};
    // Read once before any edit, so it stays the reference for the starting value after the store
    // has changed.
    const float stored = store.getFloat(F::blockSizeMs);
};
} // namespace

TEST_F(StagedSettingsTest, ButtonsAreHiddenDisabledChildren)
{
    auto* apply = staged.getApplyButton();
    auto* discard = staged.getDiscardButton();
    ASSERT_NE(apply, nullptr);
    ASSERT_NE(discard, nullptr);
    EXPECT_EQ(apply->getName(), "Settings apply");
    EXPECT_EQ(apply->getButtonText(), "Apply");
    EXPECT_EQ(discard->getName(), "Settings discard");
    EXPECT_EQ(discard->getButtonText(), "Discard");
    for (auto* button : {apply, discard})
    {
        EXPECT_EQ(button->getParentComponent(), &parent);
        EXPECT_FALSE(button->isVisible());
        EXPECT_FALSE(button->isEnabled());
    }
    const int children = parent.getNumChildComponents();
    staged.deleteButtons();
    // Exactly the two buttons leave the parent; the parameter controls that share it stay.
    EXPECT_EQ(parent.getNumChildComponents(), children - 2);
    EXPECT_EQ(staged.getApplyButton(), nullptr);
    // Without buttons the check returns before the follow-up, so the counter stays at 0.
    staged.checkDeferredChanges();
    EXPECT_EQ(checks, 0) << "no buttons, no check";
}

TEST_F(StagedSettingsTest, EditIsStagedUntilApplied)
{
    ASSERT_NE(processor.getFloatParameter(F::blockSizeMs), nullptr) << "a deferred parameter the host sees";
    auto& slider = stagedSlider();
    // The synchronous notification runs the slider's callback within this call, so the state can
    // be checked on the next line.
    slider.setValue(stored + 0.0005, juce::sendNotificationSync);
    EXPECT_FALSE(staged.hasStagedChanges()) << "less than 0.001 away";
    EXPECT_FALSE(staged.getDiscardButton()->isEnabled());
    EXPECT_FALSE(staged.getApplyButton()->isEnabled());
    // The small move above may have been counted already, so only the rise from here on is tested.
    const int checksBefore = checks;
    slider.setValue(stored + 2.0, juce::sendNotificationSync);
    EXPECT_TRUE(staged.hasStagedChanges());
    EXPECT_TRUE(staged.getApplyButton()->isEnabled());
    EXPECT_TRUE(staged.getDiscardButton()->isEnabled());
    EXPECT_GT(checks, checksBefore) << "every check ends with the GUI's follow-up";
    EXPECT_FLOAT_EQ(store.getFloat(F::blockSizeMs), stored) << "staged only";

    staged.getApplyButton()->triggerClick();
    // The click arrives as a message, so the value is stored only while this loop runs.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_FLOAT_EQ(store.getFloat(F::blockSizeMs), stored + 2.0f);
    EXPECT_FALSE(staged.hasStagedChanges());
    EXPECT_FALSE(staged.getApplyButton()->isEnabled());
    EXPECT_FALSE(staged.getDiscardButton()->isEnabled());
}

TEST_F(StagedSettingsTest, DiscardPutsTheStoredValueBack)
{
    auto& slider = stagedSlider();
    slider.setValue(stored + 3.0, juce::sendNotificationSync);
    ASSERT_TRUE(staged.getDiscardButton()->isEnabled());
    staged.pressDiscard();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    // The slider returns to the stored value, and the store, which the edit had not reached, keeps
    // it.
    EXPECT_FLOAT_EQ(static_cast<float>(slider.getValue()), stored);
    EXPECT_FLOAT_EQ(store.getFloat(F::blockSizeMs), stored);
    EXPECT_FALSE(staged.hasStagedChanges());
    EXPECT_FALSE(staged.getApplyButton()->isEnabled());
    EXPECT_FALSE(staged.getDiscardButton()->isEnabled());
}
