/*
 * Checks the feature rows of the loudness editor at three depths: the static stepping, text and
 * strip rules, the flex boxes built from stored parameters, and whole feature layouts shown
 * through the main GUI. A typical test writes parameters into the store, asks the rows object for
 * a row, column or section, and then reads back item counts, widths, suffixes and enabled states.
 * Clicks are made by calling a button's handler directly, and their effect is read from the store.
 * Rows take their state when they are built, so a changed parameter is generally followed by
 * another build call before the controls are examined.
 */
#include "qel_loudness/pages/LoudnessFeatureRows.h"
#include "qel_loudness/pages/LoudnessIconGlyph.h"
#include "support/EditorFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;
using Editor = LoudnessAudioProcessorEditor;
using Rows = LoudnessFeatureRows;

using testsupport::dispatchMessages;

// Loudness types of "loudnessTypeV2" used below.
constexpr int momentaryType = 0;
constexpr int rmsType = 2;
constexpr int truePeakType = 3;
constexpr int peakType = 4;

// Joins the hosted editor with one rows object. The rows live in this derived struct, so they are
// destroyed before the HostedEditor base whose page, controls and store they were given.
struct FeatureRowsTest : ::testing::Test, testsupport::HostedEditor
{
    FeatureRowsTest()
    {
        rows = std::make_unique<Rows>(standard(), controls(), store,
                                      static_cast<const PluginAudioParameterState*>(&processor));
        LoudnessFeatureControls owned;
        // Replaces the real slider popup with a recorder, so a test can see which slider, caption,
        // suffix and target a click asked for. A test that calls setControls again with its own
        // set hands over no recorder.
        owned.showSliderPopup = [this](juce::Slider& slider, juce::Label& caption, const juce::String& suffix,
                                       juce::Component* target) {
            popups.push_back({&slider, caption.getText(), suffix, target});
        };
        rows->setControls(owned);
    }

    // Caption and suffix are held as strings, so they stay readable whatever becomes of the label.
    // The slider and target are plain pointers, used for identity comparisons.
    struct Popup
    {
        juce::Slider* slider;
        juce::String caption, suffix;
        juce::Component* target;
    };

    std::unique_ptr<Rows> rows;
    std::vector<Popup> popups;
};

// A click as the button sees it: the press records which mouse button, the click reads it.
void clickWithButton(juce::TextButton& button, const char* pressProperty, bool right)
{
    // The property name is a parameter because the contour and limiter buttons each read a
    // different one. It has to be set before the handler runs, since the handler takes the
    // direction from it: false steps forward, true steps back.
    button.getProperties().set(pressProperty, right);
    // Calling the handler directly goes past JUCE's own mouse handling, so it runs even on a
    // disabled button. The contour test uses this to show that the handler itself refuses to step.
    // The row must have been built first, because an empty std::function throws when called.
    button.onClick();
}

// Searches the direct children and returns the first match, or null. An empty text matches
// whatever the button shows, which lets a test find a button by its fixed name while its text
// changes with the mode.
juce::TextButton* findButton(juce::Component& parent, const juce::String& name, const juce::String& text = {})
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            if (button->getName() == name && (text.isEmpty() || button->getButtonText() == text))
                return button;
    return nullptr;
}

// The contour type runs through 0 to 4 and wraps at both ends. A value outside that range does not
// step from where it is but enters at an end: forward gives 0, reverse gives 4.
TEST(FeatureRowRules, ContourTypeSteps)
{
    struct Case
    {
        int current;
        bool reverse;
        int expected;
    };
    // For example, 4 forward wraps to 0 and 0 in reverse wraps to 4. The stray 7 in reverse gives
    // 4, not 6, and -1 in reverse gives 4 as well.
    const Case cases[] = {{0, false, 1}, {1, false, 2}, {4, false, 0},  {0, true, 4}, {3, true, 2},
                          {7, false, 0}, {7, true, 4},  {-1, false, 0}, {-1, true, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(Rows::stepContourType(c.current, c.reverse), c.expected) << c.current << " reverse " << c.reverse;
}

// Stepping forward visits the modes as 0, 2, 1 and back to 0, which is a falling order and not the
// numeric one. Reverse runs 0, 1, 2, 0.
TEST(FeatureRowRules, LimiterModeStepsAndTexts)
{
    struct Case
    {
        int current;
        bool reverse;
        int expected;
    };
    // An unknown mode steps as if it were 0: 9 forward gives 2, just as 0 does, and -3 in reverse
    // gives 1.
    const Case cases[] = {{0, false, 2}, {0, true, 1}, {1, false, 0}, {1, true, 2},
                          {2, false, 1}, {2, true, 0}, {9, false, 2}, {-3, true, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(Rows::stepLimiterMode(c.current, c.reverse), c.expected) << c.current << " reverse " << c.reverse;
    EXPECT_EQ(Rows::getLimiterModeText(0), "OFF");
    EXPECT_EQ(Rows::getLimiterModeText(1), "True Peak");
    EXPECT_EQ(Rows::getLimiterModeText(2), "Peak");
    // An unknown mode reads as "OFF", in keeping with the stepping rule that treats it as 0.
    EXPECT_EQ(Rows::getLimiterModeText(5), "OFF");
}

// The first argument of the availability check is the optimiser's state and the second is the
// loudness type. Both are ints, so swapping them would compile without complaint.
TEST(FeatureRowRules, ContourTextsAndAvailability)
{
    const char* texts[] = {"LUFS", "ECMA-418", "ITU-R 468", "A-Weighting", "C-Weighting"};
    for (int type = 0; type < 5; ++type)
        EXPECT_EQ(Rows::getContourModeText(type), texts[type]);
    // LUFS types only, optimiser below "stopped".
    EXPECT_TRUE(Rows::isContourModeAvailable(0, momentaryType));
    // State 2 is the last one that still allows the contour and 3 the first that does not, so this
    // line and the next hold the boundary from both sides.
    EXPECT_TRUE(Rows::isContourModeAvailable(2, momentaryType));
    EXPECT_FALSE(Rows::isContourModeAvailable(3, momentaryType));
    EXPECT_FALSE(Rows::isContourModeAvailable(0, rmsType));
    EXPECT_FALSE(Rows::isContourModeAvailable(0, truePeakType));
}

// The action text depends on two inputs, and learning outranks the stored value: while learning,
// the text is "Lock" even with 3 dB stored. Otherwise the size of the stored value decides between
// "Learn" and "Reset".
TEST(FeatureRowRules, CompensationTexts)
{
    struct Case
    {
        bool learning;
        float stored;
        const char* text;
    };
    // A stored value counts as zero while its magnitude is below 0.01. So -0.009 still offers
    // "Learn", while -0.01 itself already offers "Reset".
    const Case cases[] = {{false, 0.0f, "Learn"},   {false, 0.004f, "Learn"}, {false, -0.009f, "Learn"},
                          {false, -0.01f, "Reset"}, {false, -1.5f, "Reset"},  {true, 0.0f, "Lock"},
                          {true, 3.0f, "Lock"}};
    for (const auto& c : cases)
        EXPECT_EQ(Rows::getCompensationActionText(c.learning, c.stored), c.text) << c.stored;
    EXPECT_EQ(Rows::getCompensationActionTooltip(false, -1.5f), "Reset stored compensation to 0.00 dB");
}

// Follows one button through builds and clicks. The same pointer is used after later builds, so a
// rebuild must refresh the existing button and not replace it.
TEST_F(FeatureRowsTest, ContourButtonStepsTheTypeOnlyForLufsTypes)
{
    store.setInt(I::loudnessTypeV2, momentaryType, false);
    store.setInt(I::IIRContourTypeV2, 0, false);
    // The returned row is not needed here. The call matters for its side effect: it puts the
    // button on the page and sets its text, enabled state and handler.
    rows->getRowContourMode();
    // "LUFS" is looked up as the component name. The name stays when the text turns into
    // "ECMA-418", which is why the tests search by name.
    auto* button = findButton(standard(), "LUFS");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(static_cast<bool>(button->getProperties()["levelerContourMode"]));
    clickWithButton(*button, "levelerContourPopupPress", false);
    EXPECT_EQ(store.getInt(I::IIRContourTypeV2), 1);
    EXPECT_FALSE(static_cast<bool>(button->getProperties()["levelerContourPopupPress"]));
    // The click leaves the text; the next build shows the new type.
    rows->getRowContourMode();
    EXPECT_EQ(button->getButtonText(), "ECMA-418");
    // The store goes back to 0 without a rebuild, so the button still shows "ECMA-418". The
    // reverse click then gives 4, which proves that the step starts from the stored type: starting
    // from the shown type 1 would give 0.
    store.setInt(I::IIRContourTypeV2, 0, false);
    clickWithButton(*button, "levelerContourPopupPress", true);
    EXPECT_EQ(store.getInt(I::IIRContourTypeV2), 4);

    store.setInt(I::loudnessTypeV2, rmsType, false);
    rows->getRowContourMode();
    EXPECT_FALSE(button->isEnabled());
    // The button is disabled, yet its handler runs here because it is called directly. The stored
    // type must stay 4, whereas a forward step would have wrapped it to 0.
    clickWithButton(*button, "levelerContourPopupPress", false);
    EXPECT_EQ(store.getInt(I::IIRContourTypeV2), 4);

    store.setInt(I::loudnessTypeV2, momentaryType, false);
    // The loudness type is a LUFS type again, so the state alone is what blocks the button now.
    // The qualified name selects the setState that belongs to the LoudnessOptimizationState base
    // of the store.
    store.LoudnessOptimizationState::setState(3);
    rows->getRowContourMode();
    EXPECT_FALSE(button->isEnabled());
    clickWithButton(*button, "levelerContourPopupPress", false);
    EXPECT_EQ(store.getInt(I::IIRContourTypeV2), 4);
    store.LoudnessOptimizationState::setState(0);
}

// The mode drives two controls at once: the text and active flag of the mode button, and the unit
// and enabled state of the threshold slider.
TEST_F(FeatureRowsTest, LimiterButtonAndThresholdFollowTheMode)
{
    struct Case
    {
        int mode;
        const char* text;
        bool active;
        const char* suffix;
    };
    // "OFF" keeps the " dBTP" unit, the same as True Peak. Only mode 2 changes the suffix to "
    // dBFS".
    const Case cases[] = {{0, "OFF", false, " dBTP"}, {1, "True Peak", true, " dBTP"}, {2, "Peak", true, " dBFS"}};
    for (const auto& c : cases)
    {
        store.setInt(I::limiterMode, c.mode, false);
        rows->getRowLimiterMode();
        // "OFF" is the button's name and not its text, so the lookup works in all three modes even
        // though the text reads "True Peak" or "Peak" in two of them.
        auto* button = findButton(standard(), "OFF");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->getButtonText(), c.text);
        EXPECT_EQ(static_cast<bool>(button->getProperties()["levelerLimiterActive"]), c.active) << c.mode;
        rows->getRowLimiterThreshold();
        auto* threshold = controls().getSlider(F::limiterThreshold);
        EXPECT_EQ(threshold->getTextValueSuffix(), c.suffix) << c.mode;
        EXPECT_EQ(threshold->isEnabled(), c.mode != 0) << c.mode;
    }
    store.setInt(I::limiterMode, 0, false);
    rows->getRowLimiterMode();
    auto* button = findButton(standard(), "OFF");
    // From 0 a left click goes to 2 and a right click to 1, which is the stepping order of
    // stepLimiterMode seen through the button.
    clickWithButton(*button, "levelerLimiterPopupPress", false);
    EXPECT_EQ(store.getInt(I::limiterMode), 2);
    // The first click left 2 in the store. Without going back to 0, the right click would step
    // from 2 to 0 and not reach 1.
    store.setInt(I::limiterMode, 0, false);
    clickWithButton(*button, "levelerLimiterPopupPress", true);
    EXPECT_EQ(store.getInt(I::limiterMode), 1);
}

// Walks the whole cycle on one local button. After the first sync no further sync call is made, so
// each handler must update both the store and the button's own text and flag.
TEST_F(FeatureRowsTest, CompensationButtonCyclesLearnLockReset)
{
    juce::TextButton button;
    store.setBool(B::compensationLearn, false, false);
    store.setFloat(F::compensationGainDeltaDb, -1.5f, false);
    rows->syncCompensationActionButton(button);
    EXPECT_EQ(button.getButtonText(), "Reset");
    EXPECT_TRUE(static_cast<bool>(button.getProperties()["levelerCompensationActionActive"]));
    // "Reset" clears the stored value to exactly 0. With nothing stored and no learning under way,
    // the text then falls back to "Learn".
    button.onClick();
    EXPECT_EQ(store.getFloat(F::compensationGainDeltaDb), 0.0f);
    EXPECT_EQ(button.getButtonText(), "Learn");
    EXPECT_FALSE(static_cast<bool>(button.getProperties()["levelerCompensationActionActive"]));
    button.onClick();
    EXPECT_TRUE(store.getBool(B::compensationLearn));
    EXPECT_EQ(button.getButtonText(), "Lock");
    // A value learned meanwhile stays stored when locked.
    store.setFloat(F::compensationGainDeltaDb, 2.0f, false);
    // Locking ends the learning and leaves the stored value alone. As 2.0 lies beyond the 0.01
    // limit, the next action offered is "Reset", which closes the cycle.
    button.onClick();
    EXPECT_FALSE(store.getBool(B::compensationLearn));
    EXPECT_EQ(store.getFloat(F::compensationGainDeltaDb), 2.0f);
    EXPECT_EQ(button.getButtonText(), "Reset");
}

// setupWindowDuration appends to the box it is given and does not clear it. The last argument
// decides whether a kind without a duration button still reserves the button's place.
TEST_F(FeatureRowsTest, WindowDurationButtons)
{
    // Kinds 3, 4 and 5 have no window button. With the place reserved they add a 5 px gap and an
    // empty 60 px item, so the row keeps the width it has for the other kinds; without it they add
    // nothing.
    for (int type : {3, 4, 5})
    {
        juce::FlexBox spaced, bare;
        rows->setupWindowDuration(spaced, type, true, true);
        rows->setupWindowDuration(bare, type, true, false);
        // The size is asserted and not just expected, because the lines below index into the items
        // and must not run on a shorter array.
        ASSERT_EQ(spaced.items.size(), 2) << type;
        EXPECT_EQ(spaced.items[0].width, 5.0f);
        EXPECT_EQ(spaced.items[1].width, 60.0f);
        EXPECT_EQ(spaced.items[1].associatedComponent, nullptr);
        EXPECT_EQ(bare.items.size(), 0) << type;
    }

    juce::FlexBox momentary;
    rows->setupWindowDuration(momentary, 0, true, false);
    ASSERT_EQ(momentary.items.size(), 2);
    auto* timer = dynamic_cast<juce::TextButton*>(momentary.items[1].associatedComponent);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getTooltip(), "Set momentary window duration");
    EXPECT_EQ(momentary.items[1].width, 60.0f);

    // Short term and RMS share one button; the later build wins.
    juce::FlexBox shortTerm, rms;
    // Builds kind 1 and then kind 2 on purpose: both boxes end up pointing at the same button, and
    // its tooltip and handler belong to the build that came last.
    rows->setupWindowDuration(shortTerm, 1, true, false);
    rows->setupWindowDuration(rms, 2, true, false);
    auto* shared = dynamic_cast<juce::TextButton*>(rms.items[1].associatedComponent);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, shortTerm.items[1].associatedComponent);
    EXPECT_NE(shared, timer);
    EXPECT_EQ(shared->getTooltip(), "Set RMS window duration");
    // The click lands in the recorder installed by the fixture. The popup is anchored to the
    // button itself and edits the RMS window, because the RMS build was the later one.
    shared->onClick();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].slider, controls().getSlider(F::rmsWindowMs));
    EXPECT_EQ(popups[0].caption, PluginParams::getFloatLabel(F::rmsWindowMs));
    EXPECT_EQ(popups[0].suffix, " ms");
    EXPECT_EQ(popups[0].target, shared);

    // Only while the optimiser is idle, whatever the caller asks.
    store.LoudnessOptimizationState::setState(1);
    juce::FlexBox busy;
    // The caller passes true here and the button is still disabled, while the call further down
    // passes false and the button is enabled. Together they show that the optimiser's state
    // decides and the argument does not.
    rows->setupWindowDuration(busy, 0, true, false);
    EXPECT_FALSE(busy.items[1].associatedComponent->isEnabled());
    store.LoudnessOptimizationState::setState(0);
    rows->setupWindowDuration(busy, 0, false, false);
    // The box was not cleared between the two calls, so items 0 and 1 come from the first build
    // and items 2 and 3 from the second. Index 3 is therefore the button of the later build.
    EXPECT_TRUE(busy.items[3].associatedComponent->isEnabled());
}

// Taking a strip does two things: it shrinks the passed area in place by up to 108 px and returns
// the rectangle in which the column is laid out.
TEST(FeatureRowGeometry, SideStrips)
{
    struct Case
    {
        juce::Rectangle<float> area;
        bool left;
        juce::Rectangle<float> layout, rest;
    };
    // On the left, the layout starts 16 px before the area, at 10 - 16 = -6, while the rest starts
    // at 10 + 108 = 118. On the right it starts at 10 + 192 = 202 and ends flush with the area at
    // 310. An area of 100 px gives all it has, leaving a rest of width 0.
    const Case cases[] = {
        {{10, 20, 300, 200}, true, {-6, 20, 108, 200}, {118, 20, 192, 200}},
        {{10, 20, 300, 200}, false, {202, 20, 108, 200}, {10, 20, 192, 200}},
        {{10, 20, 100, 200}, true, {-6, 20, 100, 200}, {110, 20, 0, 200}},
        {{10, 20, 100, 200}, false, {10, 20, 100, 200}, {10, 20, 0, 200}},
    };
    for (const auto& c : cases)
    {
        // Works on a copy, because the strip functions change their argument and the original area
        // is still needed for the failure message.
        auto area = c.area;
        const auto layout = c.left ? Rows::takeLeftStrip(area) : Rows::takeRightStrip(area);
        EXPECT_EQ(layout, c.layout) << c.area.toString() << " left " << c.left;
        EXPECT_EQ(area, c.rest) << c.area.toString() << " left " << c.left;
    }
}

// The area is handed from call to call and loses 108 px each time, from 600 to 492, 384 and 276.
// The order of the calls therefore fixes where each column stands.
TEST_F(FeatureRowsTest, SideColumnsFollowTheirParameters)
{
    juce::Rectangle<float> area(0, 40, 600, 300);
    store.setInt(I::dynamicsType, 0, false);
    // Dynamics type 0 has no ratio column, so the box comes back empty. The strip is still cut
    // off, which keeps the remaining width the same whichever type is chosen.
    auto& none = rows->getColumnRatio(area);
    EXPECT_EQ(none.items.size(), 0);
    EXPECT_EQ(area.getWidth(), 492.0f); // the strip is taken all the same

    store.setInt(I::loudnessTypeV2, momentaryType, false);
    store.setInt(I::dynamicsType, 1, false);
    auto& compress = rows->getColumnRatio(area);
    auto* ratio = controls().getSlider(F::ratioCompress);
    EXPECT_EQ(compress.items.size(), 5);
    // The prefix is compared because JUCE appends the slider's text suffix to the formatted value.
    // Compression reads as "4.00:1", while the expander below turns the ratio round to "1:2.50".
    EXPECT_TRUE(ratio->getTextFromValue(4.0).startsWith("4.00:1"));
    // The text parser has to accept its own format, so the ":1" after the number must not spoil
    // the value.
    EXPECT_NEAR(ratio->getValueFromText("2.5:1"), 2.5, 1e-9);
    EXPECT_EQ(controls().getSlider(F::maxRangeNegative)->getTextValueSuffix(), " LUFS");
    EXPECT_TRUE(controls().getSlider(F::maxRangeNegative)->isVisible());
    // Laid out inside the strip, 90 px wide with its 2-px margin at the strip's right edge.
    EXPECT_EQ(ratio->getWidth(), 90);
    // This is the second strip taken. The empty first one covered 492 to 600, so this one ends at
    // 600 - 108 = 492, and the 2 px margin puts the slider's edge at 490.
    EXPECT_EQ(ratio->getRight(), 600 - 108 - 2);

    store.setInt(I::dynamicsType, 4, false);
    store.setInt(I::loudnessTypeV2, peakType, false);
    rows->getColumnRatio(area);
    auto* expand = controls().getSlider(F::ratioExpand);
    EXPECT_TRUE(expand->getTextFromValue(2.5).startsWith("1:2.50"));
    EXPECT_EQ(controls().getSlider(F::maxRangePositive)->getTextValueSuffix(), " dBFS");

    store.setInt(I::loudnessTypeV2, truePeakType, false);
    juce::Rectangle<float> left(0, 0, 400, 300);
    rows->getColumnThreshold(left);
    // The unit comes from the loudness type and not from the slider's name: the dBFS threshold
    // slider shows " dBTP" while the true peak type is set.
    EXPECT_EQ(controls().getSlider(F::thresholdDBFS)->getTextValueSuffix(), " dBTP");
    EXPECT_TRUE(controls().getSlider(F::thresholdDBFS)->isVisible());

    store.setInt(I::distributionRangeType, 1, false);
    juce::Rectangle<float> right(0, 0, 400, 300);
    auto& distribution = rows->getColumnDistribution(right);
    EXPECT_EQ(distribution.items.size(), 4);
    EXPECT_LE(controls().getSlider(F::distributionLoudness)->getHeight(), 117);
    store.setInt(I::distributionRangeType, 0, false);
    // With range type 0 the column has one item fewer. The call also cuts a second strip from the
    // same area, which is wide enough at 400 px to give both.
    EXPECT_EQ(rows->getColumnDistribution(right).items.size(), 3);
}

// The source row depends on the dynamics type and is empty for type 2. In both rows the loudness
// type picks the sliders: the LUFS pair for momentary, the dBFS pair for peak.
TEST_F(FeatureRowsTest, RangeRowsByDynamicsAndLoudnessType)
{
    store.setInt(I::dynamicsType, 2, false);
    EXPECT_EQ(rows->getRowSourceRange().items.size(), 0);
    // The target row is built whatever the dynamics type.
    store.setInt(I::loudnessTypeV2, momentaryType, false);
    auto& target = rows->getRowTargetRange();
    ASSERT_EQ(target.items.size(), 7); // caption, gap, min, range, max, toggle, gap (no combo box given)
    EXPECT_EQ(target.items[2].associatedComponent, controls().getSlider(F::targetMinLUFS));
    EXPECT_EQ(target.items[0].width, 110.0f);
    EXPECT_EQ(target.items[5].width, 70.0f);
    EXPECT_EQ(controls().getSlider(F::targetMaxLUFS)->getTextValueSuffix(), " LUFS");

    store.setInt(I::dynamicsType, 0, false);
    store.setInt(I::loudnessTypeV2, peakType, false);
    auto& source = rows->getRowSourceRange();
    EXPECT_EQ(source.items[2].associatedComponent, controls().getSlider(F::sourceMinDBFS));
    EXPECT_EQ(controls().getSlider(F::sourceMaxDBFS)->getTextValueSuffix(), " dBFS");
}

// The argument is a position in the tab order and not a loudness kind. limiterTypeAt translates
// it, so position 2 must lead to the parameters of kind 0.
TEST_F(FeatureRowsTest, LimiterTypeSectionUsesTheSelectedTypesKeys)
{
    // Position 2 of the order (5, 1, 0, 2, 4, 3) is momentary.
    EXPECT_EQ(Rows::limiterTypeAt(0), 5);
    EXPECT_EQ(Rows::limiterTypeAt(2), 0);
    EXPECT_EQ(Rows::limiterTypeAt(5), 3);
    store.setBool(B::enableMomentary, false, false);
    store.setBool(B::thresholdLinkMomentary, true, false);
    auto& column = rows->getSectionLimiterType(2);
    // The six items are three pairs, each a 6 px gap followed by a row. Row r therefore sits at
    // index 2 * r + 1, giving 1, 3 and 5 for threshold, ceiling and attack.
    ASSERT_EQ(column.items.size(), 6);
    const int expected[] = {F::limiterThresholdMomentary, F::limiterCeilingMomentary, F::limiterAttackMomentary};
    for (int row = 0; row < 3; ++row)
    {
        EXPECT_EQ(column.items[2 * row].height, 6.0f);
        auto* box = column.items[2 * row + 1].associatedFlexBox;
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->items[2].associatedComponent, controls().getSlider(expected[row])) << row;
        EXPECT_EQ(box->items[0].width, 90.0f);
        // One step of an 8-bit alpha is 1/255, about 0.004, so the tolerance of 0.01 covers the
        // rounding of 0.25 while still telling it from full opacity.
        EXPECT_NEAR(controls().getSlider(expected[row])->getAlpha(), 0.25f, 0.01f); // stored as 8 bits
    }
    EXPECT_FALSE(controls().getSlider(F::limiterCeilingMomentary)->isEnabled());
    store.setBool(B::enableMomentary, true, false);
    store.setBool(B::thresholdLinkMomentary, false, false);
    // The section is built again after the store changes, and the same sliders are then expected
    // enabled and opaque. This shows that a build also undoes the dimming and does not merely
    // apply it.
    rows->getSectionLimiterType(2);
    EXPECT_TRUE(controls().getSlider(F::limiterCeilingMomentary)->isEnabled());
    EXPECT_NEAR(controls().getSlider(F::limiterThresholdMomentary)->getAlpha(), 1.0f, 0.01f);
}

// The stored mode selects which pair of sliders fills the row. Each unit has parameters of its
// own, so changing the unit swaps the sliders and does not convert one value.
TEST_F(FeatureRowsTest, AttackReleaseUnitRows)
{
    struct Case
    {
        bool attack, gate;
        int mode;
        int first, second;
        const char* suffix;
        bool enabled;
    };
    // Mode 0 differs between the two families. Outside the gate it picks the sample sliders and
    // leaves them enabled; for the gate release it picks the millisecond sliders and disables
    // them.
    const Case cases[] = {
        {true, false, 0, F::attack, F::attackHold, " smp", true},
        {true, false, 1, F::attackMs, F::attackHoldMs, " ms", true},
        {false, false, 1, F::releaseMs, F::releaseHoldMs, " ms", true},
        {false, false, 3, F::releaseLookaheadPercent, F::releaseHoldLookaheadPercent, "%", true},
        {true, true, 1, F::gateAttackMs, F::gateAttackHoldMs, " ms", true},
        {false, true, 0, F::gateReleaseMs, F::gateReleaseHoldMs, " ms", false},
    };
    for (const auto& c : cases)
    {
        // Four separate parameters hold the modes. The index is needed twice: to store the mode
        // and to check that the column's first item is the combo box of that same parameter.
        const int modeIndex = c.gate ? (c.attack ? I::gateAttackMode : I::gateReleaseMode)
                                     : (c.attack ? I::attackUnits : I::releaseUnits);
        store.setInt(modeIndex, c.mode, false);
        auto& column = rows->getSectionAttackReleaseUnits(c.attack, c.gate);
        ASSERT_EQ(column.items.size(), 2);
        EXPECT_EQ(column.items[0].associatedComponent, controls().getComboBox(modeIndex));
        auto* row = column.items[1].associatedFlexBox;
        ASSERT_EQ(row->items.size(), 3);
        EXPECT_EQ(row->items[0].associatedComponent, controls().getSlider(c.first)) << c.mode;
        EXPECT_EQ(row->items[2].associatedComponent, controls().getSlider(c.second)) << c.mode;
        EXPECT_EQ(controls().getSlider(c.first)->getTextValueSuffix(), c.suffix);
        EXPECT_EQ(controls().getSlider(c.first)->isEnabled(), c.enabled);
    }
    store.setInt(I::attackUnits, 7, false);
    // With an unknown unit the column keeps its shape of combo box and row, but the row is empty.
    // Code that indexes into the row's items has to allow for that.
    EXPECT_EQ(rows->getSectionAttackReleaseUnits(true, false).items[1].associatedFlexBox->items.size(), 0);
}

// The row has three items in each case and hides controls instead of leaving them out. A hidden
// component still takes its space in a JUCE flex box, so the row does not shift when the mode
// changes.
TEST_F(FeatureRowsTest, LimiterCeilingRowShowsByModeAndLink)
{
    struct Case
    {
        int mode;
        bool link;
        bool sliderShown, linkShown;
    };
    // The slider needs an active mode and no link, whereas the link toggle needs just an active
    // mode. With mode 2 linked, the toggle stays visible so that the link can be undone.
    const Case cases[] = {{0, false, false, false}, {1, false, true, true}, {2, true, false, true}};
    for (const auto& c : cases)
    {
        store.setInt(I::limiterMode, c.mode, false);
        store.setBool(B::thresholdLink, c.link, false);
        auto& row = rows->getRowLimiterCeiling();
        ASSERT_EQ(row.items.size(), 3);
        EXPECT_EQ(row.items[1].associatedComponent->isVisible(), c.sliderShown) << c.mode;
        EXPECT_EQ(row.items[2].associatedComponent->isVisible(), c.linkShown) << c.mode;
        EXPECT_EQ(row.items[2].width, 250.0f);
    }
    EXPECT_EQ(rows->getSectionLimiter().items.size(), 3);
}

// The slider's range comes from two other parameters, so each build has to set range, skew and
// value together. The rows differ in how the value lies to the limits and the limits to 0.
TEST_F(FeatureRowsTest, TrueGainSliderFollowsItsLimits)
{
    struct Case
    {
        const char* what;
        float value, lo, hi;
        double start, end, shown;
        bool enabled, midpointSkew;
    };
    // If the limits meet, the range opens by 0.01 to each side, since a slider needs a range of
    // some width, and the slider is disabled. In the last row 0.004 first snaps to 0 and is then
    // clamped to the minimum of 1, so the snapping comes before the clamping.
    const Case cases[] = {
        {"limits meet", 3.0f, 0.0f, 0.0f, -0.01, 0.01, 0.0, false, true},
        {"below the minimum", -20.0f, -6.0f, 18.0f, -6.0, 18.0, -6.0, true, true},
        {"above the maximum", 20.0f, -6.0f, 18.0f, -6.0, 18.0, 18.0, true, true},
        {"near 0 shows 0", 0.004f, -6.0f, 18.0f, -6.0, 18.0, 0.0, true, true},
        {"same sign: no skew, 0 clamped", 0.004f, 1.0f, 12.0f, 1.0, 12.0, 1.0, true, false},
    };
    auto* slider = controls().getSlider(F::trueGainV3);
    for (const auto& c : cases)
    {
        store.setFloat(F::trueGainMin, c.lo, false);
        store.setFloat(F::trueGainMax, c.hi, false);
        store.setFloat(F::trueGainV3, c.value, false);
        auto& column = rows->getColumnTrueGain();
        ASSERT_EQ(column.items.size(), 2) << c.what;
        EXPECT_EQ(column.items[0].height, 22.0f);
        EXPECT_NEAR(slider->getMinimum(), c.start, 1e-6) << c.what;
        EXPECT_NEAR(slider->getMaximum(), c.end, 1e-6) << c.what;
        EXPECT_NEAR(slider->getValue(), c.shown, 1e-6) << c.what;
        EXPECT_EQ(slider->isEnabled(), c.enabled) << c.what;
        // For -6 to 18, 0 lies at 6 / 24 = 0.25 of a linear track and the skew moves it to 0.5.
        // From 1 to 12 the range has no 0 to centre, so the factor must return to 1 and not keep
        // the one set by the case before.
        if (c.midpointSkew)
            EXPECT_NEAR(slider->valueToProportionOfLength(0.0), 0.5, 1e-6) << c.what; // 0 in the middle
        else
            EXPECT_EQ(slider->getSkewFactor(), 1.0) << c.what;
        EXPECT_EQ(slider->getTextValueSuffix(), " dB");
    }
}

// Goes through all ten pairs of signal type and play state. The lock applies to the slider and to
// the preset box alike, since either one could change the reference level.
TEST_F(FeatureRowsTest, ReferenceSplRowIsLockedWhileAHeadphoneDialogPlays)
{
    juce::ComboBox presets;
    LoudnessFeatureControls owned;
    owned.referenceSplComboBox = &presets;
    rows->setControls(owned);
    for (int signal = 0; signal < 5; ++signal)
        for (bool playing : {false, true})
        {
            store.setInt(I::calibrationSignalTypeV2, signal, false);
            store.setBool(B::playCalibrationSignal, playing, false);
            auto& row = rows->getRowReferenceSpl();
            // Signals 0 to 2 never lock the row, and signals 3 and 4 lock it just while they play.
            // For example, signal 3 gives false when playing and true when stopped.
            const bool expected = signal < 3 || !playing;
            EXPECT_EQ(controls().getSlider(F::referenceSPL)->isEnabled(), expected) << signal << playing;
            EXPECT_EQ(presets.isEnabled(), expected) << signal << playing;
            ASSERT_EQ(row.items.size(), 3);
            EXPECT_EQ(row.items[2].width, 250.0f);
        }
    // The two flags together account for two further items; with both off, two items remain.
    EXPECT_EQ(rows->getSectionGainRows(true, true).items.size(), 4);
    EXPECT_EQ(rows->getSectionGainRows(false, false).items.size(), 2);
}

// Modes 1 and 2 use the limits, so they show two more items in the groups and one more in the
// range section than modes 0 and 3. The unknown mode 7 still yields the five items that do not
// depend on the mode.
TEST_F(FeatureRowsTest, TrueGainGroupsByMode)
{
    const struct
    {
        int mode;
        int items;
    } modes[] = {{0, 7}, {3, 7}, {1, 9}, {2, 9}, {7, 5}};
    for (const auto& m : modes)
    {
        store.setInt(I::trueGainModeV2, m.mode, false);
        EXPECT_EQ(rows->getSectionTrueGainGroups().items.size(), m.items) << m.mode;
        EXPECT_EQ(rows->getSectionTrueGainRange().items.size(), (m.mode == 1 || m.mode == 2) ? 3 : 2) << m.mode;
    }
    store.setInt(I::lookaheadBudgetUnits, 0, false);
    store.setFloat(F::lookaheadBudget, 0.0f, false);
    // The item asks for 52 px without a look-ahead budget and 26 px more with one. Its minimum
    // height is thus settled at build time from the stored budget.
    EXPECT_EQ(rows->getItemAdaptiveSpl().minHeight, 52.0f);
    store.setFloat(F::lookaheadBudget, 0.25f, false); // a fraction of a sample counts as one
    EXPECT_EQ(rows->getItemAdaptiveSpl().minHeight, 78.0f);
}

// The loudness-window page's own controls, which the product never makes.
struct WindowPageControls
{
    juce::ComboBox meterKind;
    juce::ToggleButton link;
    juce::TextButton lowLatency, normal, bypass, delta;
    int resets = 0;

    WindowPageControls()
    {
        const char* kinds[] = {"Momentary", "Short term", "RMS", "True Peak", "Peak", "Integrated"};
        // Item ids start at 1 because JUCE uses 0 for "nothing selected". A kind is therefore its
        // id minus 1, and kind 5 shows up as selected id 6.
        for (int kind = 0; kind < 6; ++kind)
            meterKind.addItem(kinds[kind], kind + 1);
    }
    // Hands out pointers to the members and a callback that captures this, so the result can be
    // used just as long as the struct lives. The buttons are listed in the order of the output
    // type values 0, 1 and 2.
    LoudnessFeatureControls owned()
    {
        LoudnessFeatureControls controls;
        controls.meterKindComboBox = &meterKind;
        controls.linkToggle = &link;
        controls.lowLatencyButton = &lowLatency;
        controls.outputTypeButtons = {&normal, &bypass, &delta};
        controls.resetMeters = [this] { ++resets; };
        return controls;
    }
};

// The stored type packs the kind and the link flag together. The row has to split it again to
// select the kind and set the toggle, and both then decide which items follow.
TEST_F(FeatureRowsTest, LoudnessTypeRowFollowsTheType)
{
    WindowPageControls page;
    rows->setControls(page.owned());
    store.setInt(I::loudnessTypeV2, PluginParams::toLoudnessType(5, true), false);
    auto& integrated = rows->getRowLoudnessType(true);
    EXPECT_EQ(page.meterKind.getSelectedId(), 6);
    EXPECT_TRUE(page.link.getToggleState());
    EXPECT_EQ(page.link.getButtonText(), getIconGlyph("<link>"));
    // Kind box, contour gap and box (130 px), link gap and toggle, reset gap and button.
    ASSERT_EQ(integrated.items.size(), 7);
    EXPECT_EQ(integrated.items[2].associatedComponent, controls().getComboBox(I::IIRContourTypeV2));
    EXPECT_EQ(integrated.items[2].width, 130.0f);
    auto* reset = integrated.items[6].associatedComponent;
    ASSERT_NE(reset, nullptr);
    EXPECT_TRUE(reset->isEnabled());
    // The reset button is one the rows make themselves, so it is reached through the item. Its
    // handler must end in the callback supplied by the page, which counts the calls.
    dynamic_cast<juce::Button*>(reset)->onClick();
    EXPECT_EQ(page.resets, 1);

    // RMS: no contour box even when asked, the window button of its kind, no reset.
    store.setInt(I::loudnessTypeV2, PluginParams::toLoudnessType(2, false), false);
    auto& rms = rows->getRowLoudnessType(true);
    EXPECT_EQ(page.meterKind.getSelectedId(), 3);
    EXPECT_FALSE(page.link.getToggleState());
    EXPECT_EQ(page.link.getButtonText(), getIconGlyph("<link_off>"));
    // The five items are the kind box, the link gap and toggle, and the window gap and button. The
    // contour pair is dropped although the caller asked for it.
    ASSERT_EQ(rms.items.size(), 5);
    EXPECT_EQ(dynamic_cast<juce::TextButton*>(rms.items[4].associatedComponent)->getTooltip(),
              "Set RMS window duration");

    // The reset button works only while the optimiser is idle.
    store.setInt(I::loudnessTypeV2, PluginParams::toLoudnessType(5, false), false);
    store.LoudnessOptimizationState::setState(1);
    juce::FlexBox end;
    rows->addWindowRowEnd(end, 5, true, false);
    EXPECT_FALSE(end.items[1].associatedComponent->isEnabled());
    store.LoudnessOptimizationState::setState(0);
    juce::FlexBox spaced, bare;
    // Kind 2 has no reset button. As with the window button, the last argument chooses between
    // keeping the 60 px place empty and adding nothing at all.
    rows->addWindowRowEnd(spaced, 2, true, true);
    rows->addWindowRowEnd(bare, 2, true, false);
    EXPECT_EQ(spaced.items.size(), 2);
    EXPECT_EQ(spaced.items[1].width, 60.0f);
    EXPECT_EQ(bare.items.size(), 0);
    // Without the page's controls the row holds only what exists.
    rows->setControls({});
    // The stored type is still the unlinked kind 5 set further up, which is why the reset pair
    // remains when the page's own controls are gone.
    EXPECT_EQ(rows->getRowLoudnessType(false).items.size(), 2); // the reset gap and button
}

TEST_F(FeatureRowsTest, OutputTypeLowLatencyAndAdaptiveRows)
{
    WindowPageControls page;
    rows->setControls(page.owned());
    // setOutputType writes the store and then shows the choice on the buttons. syncModeButtons
    // below does just the second half, so the store keeps 2 while the buttons show 0.
    rows->setOutputType(2);
    EXPECT_EQ(store.getInt(I::outputType), 2);
    EXPECT_FALSE(page.normal.getToggleState());
    EXPECT_FALSE(page.bypass.getToggleState());
    EXPECT_TRUE(page.delta.getToggleState());
    rows->syncModeButtons(0);
    EXPECT_TRUE(page.normal.getToggleState());
    EXPECT_EQ(store.getInt(I::outputType), 2);

    rows->syncLowLatencyButton(page.lowLatency, true);
    EXPECT_EQ(page.lowLatency.getButtonText(), "LL");
    EXPECT_TRUE(page.lowLatency.getToggleState());
    EXPECT_TRUE(static_cast<bool>(page.lowLatency.getProperties()["levelerLimiterActive"]));
    // A click must not flip the button by itself, because its toggle state mirrors the value
    // passed to the sync call and would otherwise drift away from it.
    EXPECT_FALSE(page.lowLatency.getClickingTogglesState());

    for (int type : {0, 1})
    {
        store.setInt(I::adaptiveType, type, false);
        auto& threshold = rows->getRowAdaptiveThreshold();
        ASSERT_EQ(threshold.items.size(), 2);
        EXPECT_EQ(controls().getSlider(F::adaptiveThreshold)->isEnabled(), type != 0);
        EXPECT_EQ(controls().getSlider(F::adaptiveThreshold)->getTextValueSuffix(), " dB");
    }
    auto& general = rows->getRowAdaptiveGeneral();
    ASSERT_EQ(general.items.size(), 5);
    EXPECT_EQ(general.items[4].width, 160.0f);
    EXPECT_EQ(rows->getSectionAdaptive().items.size(), 2);

    // "lookaheadMsV2" has no host parameter in this product: the slider is left as it is.
    auto* lookahead = controls().getSlider(F::lookaheadMsV2);
    // Sets a state and a suffix that a refresh would not choose, so that leaving them untouched
    // can be told apart from setting them again.
    lookahead->setEnabled(true);
    lookahead->setTextValueSuffix("x");
    rows->refreshLookaheadSlider();
    EXPECT_TRUE(lookahead->isEnabled());
    EXPECT_EQ(lookahead->getTextValueSuffix(), "x");
}

// Builds many rows onto one page, lays them out in a single pass and compares the resulting bounds
// pairwise, which catches a control that is placed twice or spills over its neighbour.
TEST_F(FeatureRowsTest, CaptionedRowsAndSectionsLayOutWithoutOverlap)
{
    editor->setSize(1024, 576);
    dispatchMessages(10);
    store.setInt(I::limiterMode, 1, false);
    auto& page = standard();
    // Hides what the page already shows. The check below picks out the visible children, so they
    // are the ones that the following builds have made visible again.
    for (auto* child : page.getChildren())
        child->setVisible(false);

    auto& column = rows->getSectionGainRows(true, false);
    auto& more = rows->getSectionLookaheadBudget();
    column.items.add(juce::FlexItem(more).withHeight(44.0f));
    column.items.add(juce::FlexItem(rows->getRowDither()).withHeight(22.0f).withMargin(2.0f));
    column.items.add(juce::FlexItem(rows->getSectionLimiter()).withHeight(78.0f));
    // A JUCE flex item refers to a nested box and does not copy it. The box therefore has to
    // outlive the layout call, which is why it comes from the page and is not a local.
    auto& sections = page.pushRow();
    // Sections with controls of their own (each control is placed once).
    for (auto* section : {&rows->getSectionRates(), &rows->getSectionKnee(), &rows->getSectionSkew(),
                          &rows->getSectionDryWet(), &rows->getSectionGainSlider(F::inputGainV2)})
        sections.items.add(juce::FlexItem(*section).withFlex(1.0f).withMargin(4.0f));
    auto& modes = page.pushRow();
    modes.items.add(juce::FlexItem(rows->getRowContourMode()).withFlex(1.0f).withMargin(4.0f));
    modes.items.add(juce::FlexItem(rows->getRowLimiterMode()).withFlex(1.0f).withMargin(4.0f));
    column.items.add(juce::FlexItem(modes).withHeight(30.0f));
    column.items.add(juce::FlexItem(sections).withHeight(90.0f));
    // Mode 1 gives the range section its third item, so the 78 px reserved below come to 26 px for
    // each of the three.
    store.setInt(I::trueGainModeV2, 1, false);
    store.setFloat(F::trueGainMin, -6.0f, false);
    store.setFloat(F::trueGainMax, 18.0f, false);
    column.items.add(juce::FlexItem(rows->getSectionTrueGainRange()).withHeight(78.0f));
    auto& trueGain = page.pushRow();
    trueGain.items.add(juce::FlexItem(rows->getColumnTrueGain()).withWidth(120.0f));
    column.items.add(juce::FlexItem(trueGain).withHeight(110.0f));
    // One call on the outer box lays out the nested boxes too. The area ends at 1010 by 566,
    // inside the editor's 1024 by 576, so a control outside the page points to an overflow within
    // the rows.
    column.performLayout(juce::Rectangle<float>(10, 10, 1000, 556));

    std::vector<juce::Component*> placed;
    for (auto* child : page.getChildren())
        if (child->isVisible() && !child->getBounds().isEmpty())
            placed.push_back(child);
    // Guards the loops below against passing on an empty or nearly empty list, where there would
    // be hardly a pair to compare.
    EXPECT_GE(placed.size(), 20u);
    for (size_t a = 0; a < placed.size(); ++a)
    {
        EXPECT_TRUE(page.getLocalBounds().contains(placed[a]->getBounds())) << placed[a]->getName();
        // Starting at a + 1 visits each pair once and never compares a control with itself.
        // Rectangles that merely share an edge do not intersect in JUCE, so adjoining controls
        // pass.
        for (size_t b = a + 1; b < placed.size(); ++b)
            EXPECT_FALSE(placed[a]->getBounds().intersects(placed[b]->getBounds()))
                << placed[a]->getName() << " / " << placed[b]->getName() << " " << placed[a]->getBounds().toString()
                << " " << placed[b]->getBounds().toString();
    }
    const auto folder = juce::File(QEL_TEST_OUTPUT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile("feature-rows.png");
    // A JUCE file stream appends to an existing file, so the old image has to go first or the new
    // one would be written behind it.
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    juce::PNGImageFormat().writeImageToStream(page.createComponentSnapshot(page.getLocalBounds(), true, 1.0f), out);
}
//==============================================================================
// The feature layouts and their set-up, built through the main GUI as a chosen feature layout
// and measured by their group boxes and rows.

// The bounds of a group box of the main content, by title.
juce::Rectangle<int> groupBoundsOf(LoudnessGuiStandard& gui, const char* title)
{
    // The bounds are relative to the group's parent. Comparing them with each other or with the
    // page's local bounds thus relies on the groups being direct children of the page.
    return gui.getGroup(title, {})->getBounds();
}

// Listed by kind, 0 to 5, which differs from the tab order that setupPageLimiting uses for its
// result.
constexpr int enableKinds[] = {B::enableMomentary, B::enableShortTerm, B::enableRMS,
                               B::enableTruePeak,  B::enablePeak,      B::enableIntegrated};

// The result is a tab position, not a kind, and it is -1 when no kind is enabled. Short term and
// RMS stand at positions 1 and 3, so 3 wins even though the case lists RMS first.
TEST_F(FeatureRowsTest, LimitingSetupSelectsTheLastEnabledKindInTabOrder)
{
    // Tab order: Integrated, Short term, Momentary, RMS, Peak, True Peak.
    const struct
    {
        const char* name;
        std::vector<int> enabled;
        int position;
    } cases[] = {{"none", {}, -1},
                 {"Momentary", {B::enableMomentary}, 2},
                 {"Integrated and Peak", {B::enableIntegrated, B::enablePeak}, 4},
                 {"Short term and RMS", {B::enableRMS, B::enableShortTerm}, 3},
                 {"all six", {std::begin(enableKinds), std::end(enableKinds)}, 5}};
    for (const auto& c : cases)
    {
        // Each case starts with all six kinds off, otherwise a kind enabled by the case before
        // could be the last in the order and decide the result.
        for (const int kind : enableKinds)
            store.setBool(kind, false, true);
        for (const int kind : c.enabled)
            store.setBool(kind, true, true);
        EXPECT_EQ(rows->setupPageLimiting(), c.position) << c.name;
    }
}

TEST_F(FeatureRowsTest, LimitingSetupLabelsTheSlidersAndLinksTheButtons)
{
    store.setBool(B::channelLinkShortTerm, false, true);
    store.setBool(B::thresholdLinkTruePeak, true, true);
    rows->setupPageLimiting();
    auto& gui = standard();
    auto* channel = gui.getBoolParamIconButton(B::channelLinkShortTerm, "<link_off>", "channel");
    // The glyph passed in is the one for the unlinked state, yet the text must read "<sync>"
    // because the parameter was stored as true. The set-up has already chosen the glyph, and
    // fetching the button must not overwrite it.
    auto* threshold = gui.getBoolParamIconButton(B::thresholdLinkTruePeak, "<sync_disabled>", "threshold");
    ASSERT_NE(channel, nullptr);
    ASSERT_NE(threshold, nullptr);
    EXPECT_EQ(channel->getButtonText(), getIconGlyph("<link_off>"));
    EXPECT_EQ(threshold->getButtonText(), getIconGlyph("<sync>"));
    EXPECT_EQ(channel->getTooltip(), juce::String::fromUTF8(PluginParams::getBoolDescription(B::channelLinkShortTerm)));
    // Two clicks take the value to true and back to false, so the handler inverts the stored value
    // and does not just switch it on.
    channel->onClick();
    EXPECT_TRUE(store.getBool(B::channelLinkShortTerm));
    channel->onClick();
    EXPECT_FALSE(store.getBool(B::channelLinkShortTerm));
    threshold->onClick();
    EXPECT_FALSE(store.getBool(B::thresholdLinkTruePeak));

    // Units of the kind's own loudness type; the attack in milliseconds.
    const struct
    {
        int floatIndex;
        const char* suffix;
    } sliders[] = {{F::limiterThresholdTruePeak, " dBTP"},
                   {F::limiterCeilingPeak, " dBFS"},
                   {F::limiterCeilingIntegrated, " LUFS"},
                   {F::limiterAttackRMS, " ms"}};
    for (const auto& s : sliders)
    {
        auto* slider = controls().getSlider(s.floatIndex);
        ASSERT_NE(slider, nullptr) << PluginParams::getFloatKey(s.floatIndex);
        EXPECT_EQ(slider->getTextValueSuffix(), s.suffix) << PluginParams::getFloatKey(s.floatIndex);
    }

    store.setBool(B::thresholdLink, false, true);
    rows->setupPageLimiter();
    auto* single = gui.getBoolParamIconButton(B::thresholdLink, "<sync_disabled>", "");
    EXPECT_EQ(single->getButtonText(), getIconGlyph("<sync_disabled>"));
    single->onClick();
    EXPECT_TRUE(store.getBool(B::thresholdLink));
}

TEST_F(FeatureRowsTest, TimingRowKeepsTheRoomOfTheAbsentToggles)
{
    // This product has neither toggle: the box takes what their two 60-px places and the two
    // 5-px gaps leave.
    auto& row = rows->getRowTiming();
    ASSERT_EQ(row.items.size(), 5);
    // The box receives 400 - 2 * 60 - 2 * 5 = 270 px. If the absent toggles gave up their places,
    // it would stretch to the full 400.
    row.performLayout(juce::Rectangle<float>(10.0f, 0.0f, 400.0f, 22.0f));
    auto* box = controls().getComboBox(I::timingModeV3);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->getBounds(), juce::Rectangle<int>(10, 0, 270, 22));
    auto& section = rows->getSectionTiming();
    EXPECT_EQ(section.flexDirection, juce::FlexBox::Direction::column);
    ASSERT_EQ(section.items.size(), 1);
    EXPECT_EQ(section.items[0].height, 22.0f);
}

// Goes through the layouts in sequence on one GUI, so each layout is also entered from the one
// before it and has to set its groups up again.
TEST_F(FeatureRowsTest, EveryFeatureLayoutPlacesItsGroups)
{
    // The editor's main GUI is 1024 x 576; each row names a group the layout places and its
    // height (0: only that it is placed), or its width share for the three side-by-side groups.
    struct Group
    {
        const char* title;
        int height;
    };
    const struct
    {
        int layoutId;
        std::vector<Group> groups;
    } cases[] = {{LoudnessGuiStandard::dynamicsLayout, {{"Presets", 52}, {"Channel mode", 52}, {"Dynamics", 147}}},
                 {LoudnessGuiStandard::targetsLayout, {{"Presets", 52}, {"Targets", 52}}},
                 {LoudnessGuiStandard::visualizationOnlyLayout, {}},
                 {LoudnessGuiStandard::statisticsLayout, {{"Presets", 52}, {"Dynamics", 50}, {"Statistics", 0}}},
                 {LoudnessGuiStandard::contourLayout, {{"Presets", 52}, {"Channel mode", 52}, {"Contour", 74}}},
                 {LoudnessGuiStandard::contourDynamicsLayout, {{"Contour", 0}, {"Dynamics", 0}}},
                 {LoudnessGuiStandard::loudnessWindowLayout, {{"Loudness window", 52}, {"Adaptive window", 78}}},
                 {LoudnessGuiStandard::limiterLayout, {{"Limiter", 117}}},
                 {LoudnessGuiStandard::contourChannelLayout, {{"Presets", 52}, {"Channel mode", 52}, {"Contour", 22}}}};
    auto& gui = standard();
    const auto area = gui.getLocalBounds();
    for (const auto& c : cases)
    {
        SCOPED_TRACE("layout " + std::to_string(c.layoutId));
        // The same title can have another height in another layout, such as "Dynamics" with 147
        // and 50 or "Contour" with 74 and 22. The layout must be shown before its groups are
        // measured.
        gui.showFeatureLayout(c.layoutId);
        EXPECT_EQ(gui.getLayoutId(), c.layoutId);
        EXPECT_EQ(gui.getFeatureLayout(), c.layoutId);
        // The view lies in the "Visualization" group, below the tab bar.
        const auto view = groupBoundsOf(standard(), "Visualization");
        EXPECT_GE(view.getY(), 27);
        EXPECT_GT(view.getHeight(), 100);
        for (const auto& group : c.groups)
        {
            const auto bounds = groupBoundsOf(standard(), group.title);
            // Visibility is checked apart from the bounds, because a hidden JUCE component keeps
            // the bounds it was last given and would still pass a check of its size.
            EXPECT_TRUE(standard().getGroup(group.title, {})->isVisible()) << group.title;
            EXPECT_TRUE(area.contains(bounds)) << group.title << " " << bounds.toString();
            if (group.height > 0)
            {
                // One pixel of tolerance allows for the rounding of the flex layout's float sizes
                // to whole pixels.
                EXPECT_NEAR(bounds.getHeight(), group.height, 1) << group.title;
            }
        }
    }
    // Side by side, the three groups share the width below the preset row equally.
    gui.showFeatureLayout(LoudnessGuiStandard::contourDynamicsLayout);
    EXPECT_NEAR(groupBoundsOf(standard(), "Contour").getWidth(), groupBoundsOf(standard(), "Dynamics").getWidth(), 1);
    EXPECT_NEAR(groupBoundsOf(standard(), "Contour").getWidth(), groupBoundsOf(standard(), "Visualization").getWidth(),
                1);
    EXPECT_EQ(groupBoundsOf(standard(), "Contour").getY(), groupBoundsOf(standard(), "Dynamics").getY());

    // The limiter's rows stand inside its group.
    gui.showFeatureLayout(LoudnessGuiStandard::limiterLayout);
    auto* ceiling = controls().getSlider(F::limiterCeiling);
    ASSERT_NE(ceiling, nullptr);
    // The centre is tested, so that a rounding difference at the edge of the group does not decide
    // the result.
    EXPECT_TRUE(groupBoundsOf(standard(), "Limiter").contains(ceiling->getBounds().getCentre()))
        << ceiling->getBounds().toString();

    // No feature layout: the tab's page again.
    gui.showFeatureLayout(0);
    EXPECT_EQ(gui.getFeatureLayout(), 0);
    EXPECT_EQ(gui.getLayoutId(), 7);
    // Follows the reset to 0, so the unchanged 0 shows that an id which is no feature layout is
    // not taken over as the current one.
    gui.showFeatureLayout(3);
    EXPECT_EQ(gui.getFeatureLayout(), 0) << "3 is no feature layout";
}

TEST_F(FeatureRowsTest, DynamicsLayoutGrowsByTheLookAheadSectionWithABudget)
{
    auto& gui = standard();
    const struct
    {
        float budget;
        int height;
    } cases[] = {{0.0f, 147}, {512.0f, 199}};
    // Both cases show the same layout id in turn. The second one must therefore lay the page out
    // again although the id has not changed, and grows by 199 - 147 = 52 px.
    for (const auto& c : cases)
    {
        store.setInt(I::lookaheadBudgetUnits, 0, true);
        store.setFloat(F::lookaheadBudget, c.budget, true);
        // Confirms that the store really reports a budget, or none, before the height is judged;
        // otherwise a wrong height could stem from the parameters and not from the layout.
        ASSERT_EQ(store.getLookaheadBudget() > 0, c.budget > 0.0f) << c.budget;
        gui.showFeatureLayout(LoudnessGuiStandard::dynamicsLayout);
        EXPECT_NEAR(groupBoundsOf(standard(), "Dynamics").getHeight(), c.height, 1) << c.budget;
    }
}
} // namespace
