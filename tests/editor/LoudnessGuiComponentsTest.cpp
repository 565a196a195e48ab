/*
 * Builds the editor's sliders, buttons and combo boxes on a real processor and checks their look,
 * their links to parameters and their double-click value. Each test makes its own controls from
 * the fixture's processor and an empty parent component. Style and drag mode are read straight
 * after construction; links and the double-click value are read after initialiseControls(). The
 * velocity setting is reached through LoudnessDisplaySettings::get() and not owned by the fixture,
 * so it is changed under its mutex and put back afterwards.
 */
#include "qel_loudness/editor/LoudnessGuiComponents.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;
using Kind = LoudnessGuiComponents::SliderKind;

// GoogleTest makes a new fixture for each test, so parameter values set by one test don't reach
// the next. The controls are locals of the tests and so are destroyed before the processor and
// parent they were built with.
struct GuiComponentsTest : ::testing::Test
{
    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    juce::Component parent;
};

TEST_F(GuiComponentsTest, SliderKinds)
{
    struct Case
    {
        int index;
        juce::Slider::SliderStyle style;
        juce::Slider::TextEntryBoxPosition textBox;
        int width;
        int height;
        // Read back from the slider's property set, where a property that was never set gives a
        // void var, which casts to false.
        bool minRelative;
    };
    // The rows cover rotary, vertical and horizontal sliders with the text box on each of the four
    // sides. Rotary rows expect a box 20 high, linear rows 22.
    const Case cases[] = {
        {F::attack, juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow, 90, 20, false},
        {F::eqBand5Gain, juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow, 90, 20, false},
        {F::syncOffset, juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow, 110, 20, false},
        {F::thresholdLUFS, juce::Slider::LinearVertical, juce::Slider::TextBoxBelow, 90, 22, true},
        {F::distributionMax, juce::Slider::LinearVertical, juce::Slider::TextBoxAbove, 90, 22, false},
        {F::loudnessMin, juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft, 100, 22, false},
        {F::lookaheadMsV2, juce::Slider::LinearHorizontal, juce::Slider::TextBoxBelow, 90, 22, false},
        {F::syncAlignmentMs, juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight, 90, 22, false},
        {F::adaptiveThreshold, juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft, 90, 22, true},
        {F::blockSize, juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft, 90, 22, false},
        {F::sampleMax, juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft, 90, 22, false},
    };
    LoudnessGuiComponents controls(processor, parent);
    for (const auto& c : cases)
    {
        auto* slider = controls.getSlider(c.index);
        ASSERT_NE(slider, nullptr) << c.index;
        EXPECT_EQ(slider->getSliderStyle(), c.style) << PluginParams::getFloatKey(c.index);
        EXPECT_EQ(slider->getTextBoxPosition(), c.textBox) << PluginParams::getFloatKey(c.index);
        EXPECT_EQ(slider->getTextBoxWidth(), c.width) << PluginParams::getFloatKey(c.index);
        EXPECT_EQ(slider->getTextBoxHeight(), c.height) << PluginParams::getFloatKey(c.index);
        EXPECT_TRUE(slider->isTextBoxEditable()) << "every text box is editable";
        EXPECT_EQ((bool) slider->getProperties()["minRelative"], c.minRelative) << PluginParams::getFloatKey(c.index);
    }

    // Across all 207: the twelve range ends alone are number boxes 100 wide, five thresholds are
    // drawn from the minimum.
    int textBoxOnly = 0, minRelative = 0;
    for (int i = 0; i < PluginGuiParameterComponents::numFloats; ++i)
    {
        auto* slider = controls.getSlider(i);
        ASSERT_NE(slider, nullptr) << i;
        const bool numberBox = slider->getProperties()["textboxOnly"];
        textBoxOnly += numberBox ? 1 : 0;
        minRelative += slider->getProperties()["minRelative"] ? 1 : 0;
        // Checked in both directions: a number box must be 100 wide, and a slider 100 wide must be
        // a number box. That leaves 90 and 110 for the rest.
        EXPECT_EQ(slider->getTextBoxWidth() == 100, numberBox) << PluginParams::getFloatKey(i);
        EXPECT_TRUE(slider->getTextBoxWidth() == 90 || slider->getTextBoxWidth() == 100
                    || slider->getTextBoxWidth() == 110)
            << PluginParams::getFloatKey(i);
        EXPECT_EQ(slider->getTooltip(), juce::String::fromUTF8(PluginParams::getFloatDescription(i)));
    }
    // The totals catch a slider outside the table that gains or loses one of these properties.
    EXPECT_EQ(textBoxOnly, 12);
    EXPECT_EQ(minRelative, 5);
}

TEST_F(GuiComponentsTest, VelocityDragFollowsTheSettingForRotarySlidersOnly)
{
    for (const bool velocity : {false, true})
    {
        {
            auto& settings = LoudnessDisplaySettings::get();
            std::lock_guard lock(settings.mutex);
            settings.velocitySensitiveKnobs = velocity;
        }
        // Built anew after each change of the setting, and after the lock is released, so code
        // that takes the same mutex to read the setting can't block on this thread.
        LoudnessGuiComponents controls(processor, parent);
        for (int i = 0; i < PluginGuiParameterComponents::numFloats; ++i)
        {
            auto* slider = controls.getSlider(i);
            const bool rotary = slider->getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag;
            EXPECT_EQ(slider->getVelocityBasedMode(), rotary && velocity) << PluginParams::getFloatKey(i);
        }
    }
    // The loop ends with the setting on; without this, later tests in the same process would start
    // with velocity dragging.
    auto& settings = LoudnessDisplaySettings::get();
    std::lock_guard lock(settings.mutex);
    settings.velocitySensitiveKnobs = false;
}

TEST_F(GuiComponentsTest, DeferredControlsStayUnlinked)
{
    LoudnessGuiComponents controls(processor, parent);
    controls.initialiseControls();
    auto& store = processor.getEngine();
    for (int i = 0; i < PluginGuiParameterComponents::numFloats; ++i)
    {
        // A null parameter means the processor has none at this index, so there is nothing to
        // attach to.
        const bool registered = processor.getFloatParameter(i) != nullptr;
        EXPECT_EQ(controls.hasSliderAttachment(i), registered && !store.isLatencyDeferredParamFloat(i))
            << PluginParams::getFloatKey(i);
        // The expected group is a stretch of the enum with both ends included, so an entry
        // inserted between sourceR and outputB is expected to be condensed too.
        EXPECT_EQ((bool) controls.getSlider(i)->getProperties()["condensed"], i >= F::sourceR && i <= F::outputB)
            << PluginParams::getFloatKey(i);
    }
    for (int i = 0; i < PluginGuiParameterComponents::numBools; ++i)
        EXPECT_EQ(controls.hasButtonAttachment(i),
                  processor.getBoolParameter(i) != nullptr && !store.isLatencyDeferredParamBool(i))
            << PluginParams::getBoolKey(i);

    // A deferred slider still carries its host parameter's range, but moving it writes nothing.
    auto* blockSize = controls.getSlider(F::blockSize);
    EXPECT_EQ(blockSize->getMaximum(), processor.getFloatParameter(F::blockSize)->getNormalisableRange().end);
    const float stored = store.getFloat(F::blockSize);
    // The synchronous notification runs the listeners before setValue returns, so a write to the
    // store would already show in the next check.
    blockSize->setValue(stored + 100.0, juce::sendNotificationSync);
    EXPECT_EQ(store.getFloat(F::blockSize), stored);
    // Named outright because the loop above takes its expectation from the store's own deferred
    // list and would still pass if an entry dropped out of it.
    EXPECT_FALSE(controls.hasButtonAttachment(B::delayCompensation));
    EXPECT_FALSE(controls.hasComboBoxAttachment(I::blockSizeUnits));
}

TEST_F(GuiComponentsTest, LookaheadDoubleClickReturnsToTheValueOfTheLastReset)
{
    LoudnessGuiComponents controls(processor, parent);
    controls.initialiseControls();
    auto& store = processor.getEngine();
    auto* slider = controls.getSlider(F::lookaheadMsV2);
    // One above the stored value, so a return value that was never updated can't match by chance.
    const float value = store.getFloat(F::lookaheadMsV2) + 1.0f;
    store.setFloat(F::lookaheadMsV2, value, true);
    controls.paramsReset();
    EXPECT_TRUE(slider->isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ(slider->getDoubleClickReturnValue(), store.getFloat(F::lookaheadMsV2));

    // A reset on another thread leaves the slider alone until the message thread applies it.
    store.setFloat(F::lookaheadMsV2, value + 1.0f, true);
    // join() waits until the reset has finished, so the next check sees its outcome: the return
    // value is still value, although the store already holds value + 1.
    std::thread([&controls] { controls.paramsReset(); }).join();
    EXPECT_DOUBLE_EQ(slider->getDoubleClickReturnValue(), value);
    controls.applyPendingLookaheadDoubleClickValue();
    EXPECT_DOUBLE_EQ(slider->getDoubleClickReturnValue(), store.getFloat(F::lookaheadMsV2));
}
} // namespace
