/*
 * Checks how a set of GUI controls is bound to the parameters of a real audio processor. The tests
 * install sliders and combo boxes in a controls object, call createAttachments, and then compare
 * the widgets with the values in the processor's engine. Installing comes first, because a
 * parameter without a control gets no attachment and a replaced control needs another
 * createAttachments call. The fixture supplies the processor and a parent component, and each test
 * builds its own controls object on top of them.
 */
#include "qel_common/kit/PluginGuiParameterComponents.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;
using Mode = PluginGuiParameterComponents::AttachmentMode;

// GoogleTest builds a new fixture for each test, so a parameter changed in one test doesn't carry
// over to the next. The controls objects are locals of the test bodies and are therefore destroyed
// before the processor and parent they were given.
struct ParameterComponentsTest : ::testing::Test
{
    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    juce::Component parent;

    // A slider, a combo box with as many items as the int's host range, installed.
    void installControls(PluginGuiParameterComponents& controls, std::initializer_list<int> floats,
                         std::initializer_list<int> ints)
    {
        for (const int i : floats)
            controls.setSlider(i, std::make_unique<juce::Slider>(), &parent);
        for (const int i : ints)
        {
            // An int that isn't registered still gets its box, but without items, since there is
            // no host range to read.
            auto box = PluginGuiParameterComponents::createComboBox();
            // Item ids are the value plus one because JUCE reserves id 0 for "nothing selected". A
            // range of 0 to 3 would give ids 1 to 4 at item indices 0 to 3.
            if (auto* parameter = processor.getIntParameter(i))
                for (int v = parameter->getRange().getStart(); v <= parameter->getRange().getEnd(); ++v)
                    box->addItem(juce::String(v), v + 1);
            controls.setComboBox(i, std::move(box), &parent);
        }
    }
};

TEST_F(ParameterComponentsTest, FreshObjectHoldsOnlyTheToggleButtons)
{
    PluginGuiParameterComponents controls(&processor, &parent, false);
    for (int i = 0; i < PluginGuiParameterComponents::numBools; ++i)
    {
        auto* button = controls.getButton(i);
        // Asserted rather than expected, because the next checks dereference the pointer.
        ASSERT_NE(button, nullptr) << i;
        EXPECT_EQ(button->getParentComponent(), &parent);
        EXPECT_TRUE(button->isVisible());
        EXPECT_FALSE(controls.hasButtonAttachment(i));
    }
    for (int i = 0; i < PluginGuiParameterComponents::numFloats; ++i)
        EXPECT_EQ(controls.getSlider(i), nullptr);
    for (int i = 0; i < PluginGuiParameterComponents::numInts; ++i)
        EXPECT_EQ(controls.getComboBox(i), nullptr);
    EXPECT_EQ(controls.getButton(B::delayCompensation)->getButtonText(), "Delay compensation");
    EXPECT_EQ(controls.getButton(B::delayCompensation)->getTooltip(), "Delay compensation enable/disable");
    // The valid indices run from 0 to numBools - 1, so -1 and numBools are the nearest ones
    // outside on either side.
    EXPECT_EQ(controls.getButton(-1), nullptr);
    EXPECT_EQ(controls.getButton(PluginGuiParameterComponents::numBools), nullptr);
}

TEST_F(ParameterComponentsTest, OnlyRegisteredParametersAreAttached)
{
    PluginGuiParameterComponents controls(&processor, nullptr, false);
    // These two lines pin what the test rests on: one float the processor registers and one it
    // doesn't. If the registration changes, the test stops here instead of failing further down
    // for an unclear reason.
    ASSERT_NE(processor.getFloatParameter(F::blockSize), nullptr);
    ASSERT_EQ(processor.getFloatParameter(F::ditherStrength), nullptr);
    installControls(controls, {F::blockSize, F::ditherStrength, F::bpm}, {I::fftWindowSize});
    controls.createAttachments(processor);
    EXPECT_TRUE(controls.hasSliderAttachment(F::blockSize));
    EXPECT_FALSE(controls.hasSliderAttachment(F::ditherStrength));
    EXPECT_TRUE(controls.hasSliderAttachment(F::bpm));
    EXPECT_TRUE(controls.hasComboBoxAttachment(I::fftWindowSize));
    EXPECT_FALSE(controls.hasSliderAttachment(F::historyLength)) << "no control, no attachment";

    // Attached both ways: the slider shows the parameter, a slider move reaches the store.
    auto* bpm = controls.getSlider(F::bpm);
    EXPECT_DOUBLE_EQ(bpm->getValue(), processor.getEngine().getFloat(F::bpm));
    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // engine can be read on the next line without a message loop. The value must lie in the
    // parameter's range and on its step, or the slider would adjust it.
    bpm->setValue(133.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(processor.getEngine().getFloat(F::bpm), 133.0f);
    auto* box = controls.getComboBox(I::fftWindowSize);
    // Index and value agree only for a range that starts at 0, because installControls puts value
    // v at index v minus the range start.
    EXPECT_EQ(box->getSelectedItemIndex(), processor.getEngine().getInt(I::fftWindowSize));
}

TEST_F(ParameterComponentsTest, FilterModes)
{
    struct Case
    {
        Mode mode;
        bool attached;
        bool configured; // the host parameter's range reached the slider
    };
    // Skip leaves the slider untouched, detach gives it the host range but no attachment, and
    // attach does both.
    const Case cases[] = {{Mode::skip, false, false}, {Mode::detach, false, true}, {Mode::attach, true, true}};
    for (const auto& c : cases)
    {
        PluginGuiParameterComponents controls(&processor, nullptr, false);
        installControls(controls, {F::bpm}, {I::fftWindowSize});
        controls.getButton(B::showAxis)
            ->setToggleState(!processor.getEngine().getBool(B::showAxis), juce::dontSendNotification);
        int sliderCalls = 0, boxCalls = 0, buttonCalls = 0;
        controls.createAttachments(
            processor,
            [&](int, juce::Slider&) {
                ++sliderCalls;
                return c.mode;
            },
            [&](int, juce::ComboBox&) {
                ++boxCalls;
                return c.mode;
            },
            [&](int) {
                ++buttonCalls;
                return c.mode;
            });
        const auto label = static_cast<int>(c.mode);
        EXPECT_EQ(sliderCalls, 1) << "asked only for installed, registered controls; mode " << label;
        EXPECT_EQ(boxCalls, 1) << label;
        int registeredBools = 0;
        // Buttons exist for each bool index without being installed, so the filter is expected
        // once per registered bool, unlike the single slider and single box.
        for (int i = 0; i < PluginGuiParameterComponents::numBools; ++i)
            registeredBools += processor.getBoolParameter(i) != nullptr ? 1 : 0;
        EXPECT_EQ(buttonCalls, registeredBools) << label;
        EXPECT_EQ(controls.hasSliderAttachment(F::bpm), c.attached) << label;
        EXPECT_EQ(controls.hasComboBoxAttachment(I::fftWindowSize), c.attached) << label;
        EXPECT_EQ(controls.hasButtonAttachment(B::showAxis), c.attached) << label;
        const auto& hostRange = processor.getFloatParameter(F::bpm)->getNormalisableRange();
        auto* slider = controls.getSlider(F::bpm);
        // A new juce::Slider ends at 10, so a maximum equal to the host range's end shows that the
        // range was copied. This tells the modes apart as long as that end isn't 10 itself.
        EXPECT_EQ(slider->getMaximum() == hostRange.end, c.configured) << label;

        // A detached or skipped slider no longer drives the store.
        const float before = processor.getEngine().getFloat(F::bpm);
        slider->setValue(before + 1.0, juce::sendNotificationSync);
        EXPECT_EQ(processor.getEngine().getFloat(F::bpm) != before, c.attached) << label;
        // The three cases share one processor, so the value moved by the attach case is put back.
        processor.getEngine().setFloat(F::bpm, before, true);
    }
}

TEST_F(ParameterComponentsTest, ReplacingAControlDropsItsAttachmentUntilTheNextBuild)
{
    PluginGuiParameterComponents controls(&processor, nullptr, true);
    EXPECT_TRUE(controls.hasButtonAttachment(B::showAxis)) << "attachNow attaches the buttons";
    installControls(controls, {F::bpm}, {});
    controls.createAttachments(processor);
    ASSERT_TRUE(controls.hasSliderAttachment(F::bpm));
    // The controls object takes ownership and returns a plain pointer to the slider it now holds.
    // The replacement starts unattached, although its tooltip is already set.
    auto* replacement = controls.setSlider(F::bpm, std::make_unique<juce::Slider>(), nullptr);
    EXPECT_EQ(controls.getSlider(F::bpm), replacement);
    EXPECT_FALSE(controls.hasSliderAttachment(F::bpm));
    EXPECT_EQ(replacement->getTooltip(), juce::String::fromUTF8(PluginParams::getFloatDescription(F::bpm)));
    controls.createAttachments(processor);
    EXPECT_TRUE(controls.hasSliderAttachment(F::bpm));

    // Out-of-bank indices are refused.
    EXPECT_EQ(controls.setSlider(PluginGuiParameterComponents::numFloats, std::make_unique<juce::Slider>(), nullptr),
              nullptr);
    EXPECT_EQ(controls.setComboBox(-1, PluginGuiParameterComponents::createComboBox(), nullptr), nullptr);
}

TEST_F(ParameterComponentsTest, RefreshSendsTheParameterAgain)
{
    PluginGuiParameterComponents controls(&processor, nullptr, false);
    installControls(controls, {F::bpm}, {});
    controls.createAttachments(processor);
    auto* slider = controls.getSlider(F::bpm);
    // Without a notification the attachment doesn't hear of the change, so the slider shows 99
    // while the engine keeps its value. The refresh has to bring the engine's value back, which
    // proves something only while that value isn't 99.
    slider->setValue(99.0, juce::dontSendNotification);
    controls.refreshSlider(F::bpm);
    EXPECT_DOUBLE_EQ(slider->getValue(), processor.getEngine().getFloat(F::bpm));
    controls.refreshSlider(F::ditherStrength); // no attachment: nothing
    // An index outside the bank must be ignored. There is nothing to compare afterwards, so the
    // check is that the call returns normally.
    controls.refreshSlider(-4);
}

// Uses plain TEST because the factory is static and needs neither a processor nor a parent.
TEST(PluginGuiParameterComponentsStatics, NewComboBox)
{
    auto box = PluginGuiParameterComponents::createComboBox();
    EXPECT_EQ(box->getTextWhenNothingSelected(), "default");
    EXPECT_EQ(box->getTextWhenNoChoicesAvailable(), "(no choices)");
    EXPECT_FALSE(box->isTextEditable());
    EXPECT_TRUE(box->getJustificationType() == juce::Justification::centredLeft);
    EXPECT_TRUE(box->getName().isEmpty());
}
} // namespace
