/*
 * Tests the two-thumb range sliders, first their static helpers on plain numbers, then sliders
 * attached to a real processor. The fixture attaches the sliders and fills them from the parameter
 * store. Mouse events are built by hand and passed straight to a slider, so no window or real
 * pointer is needed. Tests that expect a gesture to change the store run the message loop before
 * reading it, so that posted changes have arrived. Others write the store or call setSliderValue()
 * and look at the sliders.
 */
#include "qel_loudness/editor/LoudnessGuiRanges.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using Slider = LoudnessGuiRanges::RangeSlider;

using testsupport::dispatchMessages;

// Both points are relative to the component. The event counts as dragged when position differs
// from down, so a press passes the same point twice. Both times are the same moment, and a double
// click needs clicks set to 2.
juce::MouseEvent makeEvent(juce::Component& component, juce::Point<int> position, juce::Point<int> down,
                           juce::ModifierKeys mods, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position.toFloat(), mods, 0.0f, 0.0f,
                            0.0f, 0.0f, 0.0f, &component, &component, now, down.toFloat(), now, clicks,
                            position != down);
}

const auto leftButton = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
// JUCE keeps the held mouse button and the keys in one set of flags, so a ctrl drag needs both.
const auto ctrlLeft = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);

TEST(RangeSliderHitTest, Table)
{
    struct Case
    {
        // Pixel positions along the slider's axis, not parameter values.
        int coordinate, lower, upper;
        bool vertical, shiftOrCtrl;
        Slider::DragMode mode;
    };
    // A thumb reaches 6 px outwards and 5 px inwards. With thumbs at 100 and 200, 94 to 105 takes
    // the lower one, 195 to 206 the upper one, and what lies between moves the whole range. With
    // shift or ctrl, thumbs 10 or 12 px apart are grabbed whole even on a thumb, while at 13 px
    // apart the thumb wins again.
    const Case cases[] = {
        // Horizontal, thumbs at 100 and 200.
        {93, 100, 200, false, false, Slider::none},
        {94, 100, 200, false, false, Slider::lowerThumb},
        {105, 100, 200, false, false, Slider::lowerThumb},
        {106, 100, 200, false, false, Slider::wholeRange},
        {194, 100, 200, false, false, Slider::wholeRange},
        {195, 100, 200, false, false, Slider::upperThumb},
        {206, 100, 200, false, false, Slider::upperThumb},
        {207, 100, 200, false, false, Slider::none},
        // Both thumbs on one spot.
        {103, 100, 100, false, false, Slider::bothOnOneSpot},
        {106, 100, 100, false, false, Slider::bothOnOneSpot},
        {107, 100, 100, false, false, Slider::none},
        // With shift or ctrl a narrow range is grabbed whole.
        {95, 100, 110, false, true, Slider::wholeRange},
        {116, 100, 112, false, true, Slider::wholeRange},
        {95, 100, 113, false, true, Slider::lowerThumb},
        // Vertical: the upper value is drawn on top (smaller coordinate).
        {40, 100, 50, true, false, Slider::none},
        {45, 100, 50, true, false, Slider::upperThumb},
        {60, 100, 50, true, false, Slider::wholeRange},
        {98, 100, 50, true, false, Slider::lowerThumb},
        {107, 100, 50, true, false, Slider::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Slider::findDragMode(c.coordinate, c.lower, c.upper, c.vertical, c.shiftOrCtrl), c.mode)
            << "at " << c.coordinate << " thumbs " << c.lower << "/" << c.upper << (c.vertical ? " vertical" : "")
            << (c.shiftOrCtrl ? " shift" : "");
}

TEST(RangeSliderValues, TenthsAndAcceptedPairs)
{
    EXPECT_DOUBLE_EQ(Slider::roundToTenth(-45.37), -45.4);
    EXPECT_DOUBLE_EQ(Slider::roundToTenth(-45.35), -45.4) << "halves away from zero";
    // 0.25 is exactly two and a half tenths, so rounding halves to even would give 0.2 here.
    EXPECT_DOUBLE_EQ(Slider::roundToTenth(0.25), 0.3);
    EXPECT_DOUBLE_EQ(Slider::roundToTenth(12.0), 12.0);

    struct Case
    {
        float lower, upper;
        bool equalAllowed, accepted;
    };
    // A pair passes when lower is below upper. The flag decides only the case of equal ends; a
    // crossed pair such as -5 and -10 is refused either way.
    const Case cases[] = {{-30, -10, false, true},
                          {-10, -10, false, false},
                          {-10, -10, true, true},
                          {-5, -10, true, false},
                          {-5, -10, false, false}};
    for (const auto& c : cases)
        EXPECT_EQ(LoudnessGuiRanges::acceptsPair(c.lower, c.upper, c.equalAllowed), c.accepted)
            << c.lower << " " << c.upper << " " << c.equalAllowed;
}

struct GuiRangesTest : ::testing::Test
{
    GuiRangesTest()
    {
        owner.setSize(1000, 100);
        // The tests have no manager to hand over, so null is passed before attach().
        ranges.managerAttached(nullptr);
        ranges.attach();
        ranges.syncSourceTargetSliders(13);
        const auto& params = processor.getParams();
        // The source and target ranges are absent here because syncSourceTargetSliders() has just
        // dealt with them.
        for (const int i : {F::loudnessMin, F::loudnessMax, F::deltaMin, F::deltaMax, F::sampleMin, F::sampleMax})
            ranges.setSliderValue(i, params.getFloat(i));
    }

    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    juce::Component owner;
    // Declared after processor and owner because it is built from them; members are destroyed in
    // reverse order, so it also goes before them.
    LoudnessGuiRanges ranges{processor, owner};
    // A reference to the processor's own parameters, so what a test writes here is what the
    // sliders work with.
    PluginParams& store = processor.getParams();
};

TEST_F(GuiRangesTest, SlotsFollowTheirTable)
{
    // Indexed by slot number, so a slot added before sourcePercentile needs an entry here, or the
    // loop reads past the array.
    const int keys[] = {0, 2, 0, 2, 0, 0, 0};
    for (int slot = 0; slot < LoudnessGuiRanges::sourcePercentile; ++slot)
    {
        auto* slider = ranges.getSlider(slot);
        ASSERT_NE(slider, nullptr) << slot;
        const auto& info = LoudnessGuiRanges::getSlotInfo(slot);
        EXPECT_EQ(slider->getLowerIndex(), info.lowerIndex);
        EXPECT_EQ(info.lookAndFeelKey, keys[slot]);
        EXPECT_EQ(slider->getParentComponent(), &owner);
        EXPECT_FALSE(slider->isVisible()) << "pages show the ones they place";
        EXPECT_LT(slider->getMinimum(), slider->getMaximum()) << "a positive span";
    }
    // These slots exist but hold no slider, so callers of getSlider() and findSliderForParameter()
    // have to expect null.
    EXPECT_EQ(ranges.getSlider(LoudnessGuiRanges::sourcePercentile), nullptr);
    EXPECT_EQ(ranges.getSlider(LoudnessGuiRanges::distribution), nullptr);
    EXPECT_EQ(ranges.findSliderForParameter(F::distributionMin), nullptr);
    // The registered lower parameter gives its host range.
    auto* loudness = ranges.getSlider(LoudnessGuiRanges::loudness);
    EXPECT_DOUBLE_EQ(loudness->getMinimum(), -160.0);
    EXPECT_DOUBLE_EQ(loudness->getMaximum(), 40.0);
    // Compared with a tolerance because 0.01 has no exact float value and the host range is kept
    // in float.
    EXPECT_NEAR(loudness->getInterval(), 0.01, 1e-7);
    EXPECT_EQ(loudness->getTooltip(), juce::String::fromUTF8(PluginParams::getFloatDescription(F::loudnessMin)));
}

TEST_F(GuiRangesTest, DraggingTheLowerThumbStoresTenths)
{
    auto* slider = ranges.getSlider(LoudnessGuiRanges::loudness);
    // At this width a pixel is about 0.01 dB, fine enough for the drag to end between two tenths.
    slider->setBounds(0, 0, 20000, 20);
    slider->setMinAndMaxValues(-160.0, 40.0, juce::dontSendNotification);
    // The press must land on the lower thumb; further inside it would move both ends.
    const int x = static_cast<int>(slider->getPositionOfValue(-160.0));
    const juce::Point<int> down(x, 10);
    slider->mouseDown(makeEvent(*slider, down, down, leftButton));
    // 11463 of 20000 px over a 200 dB range is 114.63 dB.
    const juce::Point<int> to(x + 11463, 10);
    slider->mouseDrag(makeEvent(*slider, to, down, leftButton));
    slider->mouseUp(makeEvent(*slider, to, down, leftButton));
    dispatchMessages();
    // The drag ends at -160 + 114.63 = -45.37, which is stored as -45.4.
    EXPECT_NEAR(store.getFloat(F::loudnessMin), -45.4f, 1e-4f);
    EXPECT_FLOAT_EQ(store.getFloat(F::loudnessMax), 40.0f);
}

TEST_F(GuiRangesTest, EqualEndsAreRefusedForSourceAndAcceptedForTarget)
{
    // The LUFS sliders follow their parameters only while the loudness type is not a peak type, so
    // the rest of the test depends on this.
    ASSERT_FALSE(PluginParams::isPeakType(store.getInt(I::loudnessTypeV2)));
    store.setFloat(F::sourceMinLUFS, -30.0f, true);
    store.setFloat(F::sourceMaxLUFS, -10.0f, true);
    store.setFloat(F::targetMinLUFS, -30.0f, true);
    store.setFloat(F::targetMaxLUFS, -10.0f, true);
    // Brings the sliders to the pairs just written, so the refused move below has -30 to return
    // to.
    ranges.syncSourceTargetSliders(13);

    auto* source = ranges.getSlider(LoudnessGuiRanges::sourceLufs);
    // Moves the lower thumb onto the upper one at -10, which makes an empty range.
    source->setMinValue(-10.0, juce::sendNotificationAsync);
    dispatchMessages();
    EXPECT_FLOAT_EQ(store.getFloat(F::sourceMinLUFS), -30.0f);
    EXPECT_DOUBLE_EQ(source->getMinValue(), -30.0) << "springs back";
    EXPECT_DOUBLE_EQ(source->getMaxValue(), -10.0);

    auto* target = ranges.getSlider(LoudnessGuiRanges::targetLufs);
    target->setMinValue(-10.0, juce::sendNotificationAsync);
    dispatchMessages();
    // The same move is kept here: both ends may rest on -10.
    EXPECT_FLOAT_EQ(store.getFloat(F::targetMinLUFS), -10.0f);
    EXPECT_FLOAT_EQ(store.getFloat(F::targetMaxLUFS), -10.0f);
}

TEST_F(GuiRangesTest, CtrlDragWidensAroundThePlaceWhereCtrlWasPressed)
{
    auto* slider = ranges.getSlider(LoudnessGuiRanges::loudness);
    slider->setBounds(0, 0, 400, 20);
    store.setFloat(F::loudnessMin, -100.0f, false);
    store.setFloat(F::loudnessMax, 0.0f, false);
    slider->setMinAndMaxValues(-100.0, 0.0, juce::dontSendNotification);
    // Halfway between the thumbs at -100 and 0, well away from both.
    const int middle = static_cast<int>(slider->getPositionOfValue(-50.0));
    const juce::Point<int> down(middle, 10);
    slider->mouseDown(makeEvent(*slider, down, down, ctrlLeft));
    // Across a horizontal slider a pixel is worth 0.1 at each end. From y 10 to y 20 that is 1.0,
    // so -100 and 0 become -101 and 1; the 7 px along the axis add nothing.
    slider->mouseDrag(makeEvent(*slider, {middle + 7, 20}, down, ctrlLeft));
    dispatchMessages();
    EXPECT_NEAR(store.getFloat(F::loudnessMin), -101.0f, 1e-3f) << "10 px down widens each end by 1";
    EXPECT_NEAR(store.getFloat(F::loudnessMax), 1.0f, 1e-3f) << "sideways motion along the axis is ignored";

    // Upwards narrows.
    slider->mouseDrag(makeEvent(*slider, {middle, 5}, down, ctrlLeft));
    dispatchMessages();
    // y 5 lies 5 px above the press, so each end comes in by 0.5 from the starting pair.
    EXPECT_NEAR(store.getFloat(F::loudnessMin), -99.5f, 1e-3f);
    EXPECT_NEAR(store.getFloat(F::loudnessMax), -0.5f, 1e-3f);
}

TEST_F(GuiRangesTest, DoubleClickRestoresDefaults)
{
    auto* delta = ranges.getSlider(LoudnessGuiRanges::delta);
    delta->setBounds(0, 0, 400, 20);
    store.setFloat(F::deltaMin, -20.0f, false);
    store.setFloat(F::deltaMax, 20.0f, false);
    // Sets the thumbs without notifying, so the store changes only through the double click.
    delta->setMinAndMaxValues(-20.0, 20.0, juce::dontSendNotification);
    const juce::Point<int> lowerThumb(static_cast<int>(delta->getPositionOfValue(-20.0)), 10);
    delta->mouseDoubleClick(makeEvent(*delta, lowerThumb, lowerThumb, leftButton, 2));
    dispatchMessages();
    // A double click on a thumb restores that end alone: -70 is the default of deltaMin, and the
    // upper end keeps its 20.
    EXPECT_FLOAT_EQ(store.getFloat(F::deltaMin), -70.0f);
    EXPECT_FLOAT_EQ(store.getFloat(F::deltaMax), 20.0f);

    auto* loudness = ranges.getSlider(LoudnessGuiRanges::loudness);
    loudness->setBounds(0, 0, 400, 20);
    store.setFloat(F::loudnessMin, -60.0f, false);
    store.setFloat(F::loudnessMax, -20.0f, false);
    loudness->setMinAndMaxValues(-60.0, -20.0, juce::dontSendNotification);
    // Between the thumbs, where a double click restores both ends.
    const juce::Point<int> between(static_cast<int>(loudness->getPositionOfValue(-40.0)), 10);
    loudness->mouseDoubleClick(makeEvent(*loudness, between, between, leftButton, 2));
    dispatchMessages();
    EXPECT_FLOAT_EQ(store.getFloat(F::loudnessMin), -160.0f);
    EXPECT_FLOAT_EQ(store.getFloat(F::loudnessMax), 40.0f);
}

TEST_F(GuiRangesTest, SourceAndTargetFollowTheUnitOfTheLoudnessType)
{
    auto* lufs = ranges.getSlider(LoudnessGuiRanges::sourceLufs);
    auto* dbfs = ranges.getSlider(LoudnessGuiRanges::sourceDbfs);
    store.setInt(I::loudnessTypeV2, 3, true); // True Peak
    // Read after the change of type, so a move caused by that change isn't mistaken for one caused
    // by setSliderValue().
    const double lufsBefore = lufs->getMinValue();
    const double dbfsBefore = dbfs->getMinValue();
    // With a peak type the LUFS parameter moves neither slider: its own is not in use, and the
    // dBFS one must not take a value in the other unit.
    ranges.setSliderValue(F::sourceMinLUFS, -25.0f);
    EXPECT_DOUBLE_EQ(lufs->getMinValue(), lufsBefore);
    EXPECT_DOUBLE_EQ(dbfs->getMinValue(), dbfsBefore);
    ranges.setSliderValue(F::sourceMinDBFS, -20.0f);
    EXPECT_DOUBLE_EQ(dbfs->getMinValue(), -20.0);

    // A parameter without a slot moves nothing.
    ranges.setSliderValue(F::distributionMin, 5.0f);
    // distributionMin has no slider to find, so setSliderValue() has to cope with null and leave
    // the other sliders as they are.
    EXPECT_DOUBLE_EQ(dbfs->getMinValue(), -20.0);
}

TEST_F(GuiRangesTest, DisabledSliderIgnoresTheMouse)
{
    auto* slider = ranges.getSlider(LoudnessGuiRanges::loudness);
    slider->setBounds(0, 0, 400, 20);
    slider->setMinAndMaxValues(-160.0, 40.0, juce::dontSendNotification);
    slider->setEnabled(false);
    const float stored = store.getFloat(F::loudnessMin);
    const juce::Point<int> down(static_cast<int>(slider->getPositionOfValue(-160.0)), 10);
    // The handlers are called directly, so the slider itself has to turn the events away when it
    // is disabled.
    slider->mouseDown(makeEvent(*slider, down, down, leftButton));
    // 200 px is about half the slider's width, so a drag that got through would move the thumb far
    // from -160.
    slider->mouseDrag(makeEvent(*slider, {down.x + 200, 10}, down, leftButton));
    slider->mouseDoubleClick(makeEvent(*slider, down, down, leftButton, 2));
    dispatchMessages();
    EXPECT_DOUBLE_EQ(slider->getMinValue(), -160.0);
    EXPECT_FLOAT_EQ(store.getFloat(F::loudnessMin), stored);
}
} // namespace
