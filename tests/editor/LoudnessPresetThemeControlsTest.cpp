/*
 * Drives the preset and theme controls of a real editor and checks both ends of each action: the
 * combo box or the engine's stored floats, and what the host is told. The fixture opens an editor
 * on its own processor and lets pending messages run before a test begins. Steps from buttons,
 * wheel and keys all end in the same box selection, while a theme colour goes directly into the
 * engine's store. Loading by id also reaches the host as a program change, which takes another
 * turn of the message loop to arrive.
 */
#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "qel_loudness/editor/LoudnessGui.h"
#include "qel_loudness/editor/LoudnessGuiStandard.h"
#include "qel_loudness/editor/LoudnessPresetThemeControls.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
using F = PluginParamFloat;
using Editor = LoudnessAudioProcessorEditor;

struct PresetThemeControlsTest : ::testing::Test
{
    PresetThemeControlsTest()
    {
        // createEditor returns the base class pointer, so it is cast to reach getMainGui(). The
        // fixture owns the editor from here on.
        editor.reset(dynamic_cast<Editor*>(processor.createEditor()));
        editor->setSize(1024, 576);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(40);
    }

    LoudnessPresetThemeControls& controls() { return editor->getMainGui()->getStandard().getPresetThemeControls(); }

    // The order of these members matters: store refers into the processor, and the editor,
    // declared last, is destroyed before the processor it belongs to.
    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    Loudness& store = processor.getEngine();
    std::unique_ptr<Editor> editor;
};
} // namespace

TEST(LoudnessPresetThemeControls, RangeBoxInfoClampsTheKind)
{
    using C = LoudnessPresetThemeControls;
    EXPECT_STREQ(C::rangeBoxInfo(RangePresetKinds::source).componentName, "Source range combo box");
    EXPECT_STREQ(C::rangeBoxInfo(RangePresetKinds::targetSpl).label, "Target SPL presets");
    // Comparing addresses shows that an outside kind gets the very same table entry as the nearest
    // valid one: -3 gives the first kind, and count, one past the end, gives the last.
    EXPECT_EQ(&C::rangeBoxInfo(-3), &C::rangeBoxInfo(RangePresetKinds::source));
    EXPECT_EQ(&C::rangeBoxInfo(RangePresetKinds::count), &C::rangeBoxInfo(RangePresetKinds::targetSpl));
}

TEST_F(PresetThemeControlsTest, StepsWrapThroughTheItems)
{
    auto& box = *controls().getPresetComboBox();
    const int n = box.getNumItems();
    // With fewer than two items the step from 0 to 1 would wrap and the cases could not be told
    // apart.
    ASSERT_GE(n, 2);
    struct Case
    {
        int fromIndex; // -1: nothing selected
        int step;
        int toIndex;
    };
    // With nothing selected a step forward takes the first item and a step back takes the last, n
    // - 1, not n - 2 as plain arithmetic on -1 would give.
    const Case cases[] = {{-1, 1, 0}, {-1, -1, n - 1}, {0, -1, n - 1}, {n - 1, 1, 0}, {0, 1, 1}};
    for (const auto& c : cases)
    {
        if (c.fromIndex < 0)
            box.setSelectedId(0, juce::dontSendNotification);
        else
            box.setSelectedItemIndex(c.fromIndex, juce::dontSendNotification);
        controls().stepPreset(c.step);
        EXPECT_EQ(box.getSelectedItemIndex(), c.toIndex) << "from " << c.fromIndex << " by " << c.step;
    }

    box.setSelectedItemIndex(1, juce::dontSendNotification);
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 0.5f; // up: the previous preset
    controls().stepPresetForWheel(wheel);
    EXPECT_EQ(box.getSelectedItemIndex(), 0);
    wheel.deltaY = 0.0f;
    controls().stepPresetForWheel(wheel);
    EXPECT_EQ(box.getSelectedItemIndex(), 0) << "no turn, no step";
    // With a modifier the key is left to others and the box stays at 0, so the plain down key that
    // follows is what moves it to 1.
    EXPECT_FALSE(
        controls().stepPresetForKey(juce::KeyPress(juce::KeyPress::downKey, juce::ModifierKeys::altModifier, 0)));
    EXPECT_TRUE(controls().stepPresetForKey(juce::KeyPress(juce::KeyPress::downKey)));
    EXPECT_EQ(box.getSelectedItemIndex(), 1);
    EXPECT_FALSE(controls().stepPresetForKey(juce::KeyPress('a')));
}

TEST_F(PresetThemeControlsTest, ThemeColourGoesToTheFloatsOfItsName)
{
    struct Case
    {
        const char* name;
        int firstFloat; // -1: no colour of that name
    };
    // The four colours lie one after another, three floats each, so "target" owns sourceR + 6 to
    // sourceR + 8. An unknown name must write nothing.
    const Case cases[] = {{"source", F::sourceR},     {"normal", F::sourceR + 3}, {"target", F::sourceR + 6},
                          {"output", F::sourceR + 9}, {"background", -1},         {"", -1}};
    for (const auto& c : cases)
    {
        // Taken anew for each case, because the colours written by earlier cases stay in the
        // store.
        std::array<float, 12> before{};
        for (int i = 0; i < 12; ++i)
            before[static_cast<size_t>(i)] = store.getFloat(F::sourceR + i);
        // The channels are 22 apart, so the expected value follows from the index: the third float
        // of a colour is 21 + 22 * 2 = 65.
        controls().writeThemeColour(c.name, juce::Colour(21, 43, 65));
        for (int i = 0; i < 12; ++i)
        {
            const int index = F::sourceR + i;
            const bool written = c.firstFloat >= 0 && index >= c.firstFloat && index < c.firstFloat + 3;
            const float expected = written ? static_cast<float>(21 + 22 * (index - c.firstFloat))
                                           : before[static_cast<size_t>(i)];
            EXPECT_FLOAT_EQ(store.getFloat(index), expected) << c.name << " float " << i;
        }
    }
}

// A preset picked in the box is a program change for the host: when the host is told, it reads
// the picked preset as its current program, as after its own program change.
TEST_F(PresetThemeControlsTest, TheHostToldOfAPickReadsThePickedProgram)
{
    struct Host : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor* changed, const ChangeDetails& details) override
        {
            if (details.programChanged)
                programsRead.push_back(changed->getCurrentProgram());
        }
        std::vector<int> programsRead;
    } host;
    processor.addListener(&host);
    // Coming back to 2 shows that a program picked before is reported again.
    for (const int program : {2, 5, 2})
    {
        host.programsRead.clear();
        // Box ids start at 1 and programs at 0, so program 2 is loaded with id 3.
        controls().loadPresetById(program + 1);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(40);
        // One pick has to give exactly one notice, and a missing one must stop the test before
        // front() is read.
        ASSERT_EQ(host.programsRead.size(), 1u) << program;
        EXPECT_EQ(host.programsRead.front(), program);
        EXPECT_EQ(processor.getCurrentProgram(), program);
    }
    // The listener lives on this function's stack and the processor outlives it, so it has to be
    // taken off before the function returns.
    processor.removeListener(&host);
}
