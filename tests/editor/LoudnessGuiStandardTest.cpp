/*
 * Checks the loudness editor's standard page against a hosted editor, following a value from the
 * store or a sync call to the widget and, for staged latency edits, back again. Sync calls act on
 * the widgets at once, while page rebuilds, button clicks and header sorts arrive as messages, so
 * the tests drain the queue before they look at those results. Layouts are measured as differences
 * in the editor's count of handled rebuild commands. The slider range test stands apart and needs
 * no editor.
 */
#include "qel_loudness/editor/LoudnessGuiGeometry.h"
#include "qel_loudness/editor/LoudnessSliderRange.h"
#include "qel_loudness/editor/LoudnessUpdateTable.h"
#include "support/EditorFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;
using Editor = LoudnessAudioProcessorEditor;

using testsupport::dispatchMessages;

// Inheriting the hosted editor gives each TEST_F its own editor object, so tabs and staged edits
// of one test do not reach the next.
struct GuiStandardTest : ::testing::Test, testsupport::HostedEditor
{
    // A running total over the editor's life, so tests take it before and after a step and compare
    // the difference.
    int layouts() const { return editor->getHandledCount(Editor::rebuildCommand); }
    int syncs() const { return editor->getHandledCount(Editor::syncCommand); }
};

TEST(LoudnessSliderRange, EveryRangeHasAPositiveSpan)
{
    struct Case
    {
        double start, end, interval;
        double expectedStart, expectedEnd;
        bool fixed;
    };
    // Where the limits give no usable span, the end becomes start plus step: 0.0 with step 0.5
    // ends at 0.5, and 5.0 with step 0.1 ends at 5.1. Without a step 1.0 is added, so 3.0 ends at
    // 4.0. The reversed row is the one repaired range that is not marked fixed.
    const Case cases[] = {
        {-160.0, 40.0, 0.01, -160.0, 40.0, false}, {0.0, 0.0, 0.5, 0.0, 0.5, true}, // no span: one step, disabled
        {0.0, 0.0, 0.0, 0.0, 1.0, true},                                            // and no step either: still a span
        {3.0, 3.005, 0.0, 3.0, 4.0, true},                                          // narrower than 0.01
        {5.0, 1.0, 0.1, 5.0, 5.1, false},                                           // reversed limits
        {-1.0, 1.0, -2.0, -1.0, 1.0, false},                                        // a negative step means none
    };
    for (const auto& c : cases)
    {
        const auto range = LoudnessSliderRange::fromHostRange(c.start, c.end, c.interval);
        // Must be an ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(range.has_value()) << c.start << ".." << c.end;
        EXPECT_DOUBLE_EQ(range->start, c.expectedStart);
        EXPECT_DOUBLE_EQ(range->end, c.expectedEnd) << c.start << ".." << c.end << " step " << c.interval;
        EXPECT_EQ(range->fixed, c.fixed);
        EXPECT_LT(range->start, range->end);
        EXPECT_GE(range->interval, 0.0);
    }
    // At 1e300 adding a step of 1.0 is lost to rounding in a double, so start plus step would
    // equal start. The range must still have a span.
    EXPECT_LT(LoudnessSliderRange::fromHostRange(1e300, 1e300, 1.0)->start,
              LoudnessSliderRange::fromHostRange(1e300, 1e300, 1.0)->end);
    // Limits that are not finite give no range at all, so a caller has to test the result before
    // using it.
    EXPECT_FALSE(LoudnessSliderRange::fromHostRange(std::nan(""), 1.0, 0.1).has_value());
    EXPECT_FALSE(LoudnessSliderRange::fromHostRange(0.0, HUGE_VAL, 0.1).has_value());
}

TEST_F(GuiStandardTest, FloatWithoutHostParameterKeepsItsSlider)
{
    // The precondition of the first half: this float has a slider on the page but no parameter
    // registered with the host.
    ASSERT_EQ(processor.getFloatParameter(F::ditherStrength), nullptr);
    auto* slider = controls().getSlider(F::ditherStrength);
    // A hand-made range and value serve as markers. The sync with 5.0 must leave both alone, so
    // the maximum stays 7.0 and the value 2.0.
    slider->setRange(0.0, 7.0, 0.0);
    slider->setValue(2.0, juce::dontSendNotification);
    standard().syncFloatControl(F::ditherStrength, 5.0f);
    EXPECT_DOUBLE_EQ(slider->getMaximum(), 7.0);
    EXPECT_DOUBLE_EQ(slider->getValue(), 2.0);

    // A registered one takes its host range and the value, without notification.
    standard().syncFloatControl(F::bpm, 123.0f);
    auto* bpm = controls().getSlider(F::bpm);
    EXPECT_DOUBLE_EQ(bpm->getValue(), 123.0);
    EXPECT_DOUBLE_EQ(bpm->getMaximum(), processor.getFloatParameter(F::bpm)->getNormalisableRange().end);
    // Meaningful only while the stored tempo differs from 123, the value shown above.
    EXPECT_NE(store.getFloat(F::bpm), 123.0f) << "showing a value never writes it";
}

TEST_F(GuiStandardTest, ThemeColourRefreshesOnceAtMost)
{
    // Opening the editor can leave rebuilds queued. They are drained before the baseline is taken,
    // or they would be counted as results of the loop.
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor));
    const int layoutsBefore = layouts();
    // Five syncs of the same colour value must end in one layout, not five.
    for (int i = 0; i < 5; ++i)
        standard().syncFloatControl(F::sourceR, 200.0f);
    // Settled: a second rebuild the first one asked for would have come by now.
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor));
    EXPECT_EQ(layouts() - layoutsBefore, 1);
}

TEST_F(GuiStandardTest, RangeAutoSwitchesTheRangeControls)
{
    // Going back to true at the end checks the switch in both directions, not just from the
    // opening state.
    for (const bool automatic : {true, false, true})
    {
        standard().syncBoolControl(B::rangeAuto, automatic);
        for (const int slot : {LoudnessGuiRanges::loudness, LoudnessGuiRanges::delta, LoudnessGuiRanges::sample})
            EXPECT_EQ(standard().getRanges().getSlider(slot)->isEnabled(), !automatic) << slot;
        // Walks the parameter indices themselves, so the range parameters have to stay consecutive
        // from loudnessMin to sampleMax.
        for (int i = F::loudnessMin; i <= F::sampleMax; ++i)
            EXPECT_EQ(controls().getSlider(i)->isEnabled(), !automatic) << PluginParams::getFloatKey(i);
        EXPECT_EQ(controls().getButton(B::rangeAuto)->getToggleState(), automatic);
    }
    // The same kind of lock as above: while learning is on, the gain delta slider cannot be moved
    // by hand, and turning it off gives the slider back.
    standard().syncBoolControl(B::compensationLearn, true);
    EXPECT_FALSE(controls().getSlider(F::compensationGainDeltaDb)->isEnabled());
    standard().syncBoolControl(B::compensationLearn, false);
    EXPECT_TRUE(controls().getSlider(F::compensationGainDeltaDb)->isEnabled());
}

TEST_F(GuiStandardTest, WhichChangesRebuildThePage)
{
    struct Case
    {
        const char* what;
        // Takes the page as an argument so that each row can choose the bool or the int sync call.
        std::function<void(LoudnessGuiStandard&)> show;
        bool rebuild;
    };
    const Case cases[] = {
        {"bypass", [](LoudnessGuiStandard& s) { s.syncBoolControl(B::bypass, true); }, false},
        {"analyzeAll", [](LoudnessGuiStandard& s) { s.syncBoolControl(B::analyzeAll, true); }, false},
        {"showAxis", [](LoudnessGuiStandard& s) { s.syncBoolControl(B::showAxis, false); }, true},
        {"enableMomentary", [](LoudnessGuiStandard& s) { s.syncBoolControl(B::enableMomentary, true); }, true},
        {"eqBand3Enabled", [](LoudnessGuiStandard& s) { s.syncBoolControl(B::eqBand3Enabled, true); }, true},
        {"fftWindowSize", [](LoudnessGuiStandard& s) { s.syncIntControl(I::fftWindowSize, 3); }, true},
        {"loudnessTypeV2", [](LoudnessGuiStandard& s) { s.syncIntControl(I::loudnessTypeV2, 3); }, true},
        {"rateMode", [](LoudnessGuiStandard& s) { s.syncIntControl(I::rateMode, 2); }, true},
    };
    // The queue is drained before and after each change, so a rebuild caused by one row cannot be
    // counted for the next. The difference must be exactly 1 or 0, which also catches a change
    // that lays the page out twice.
    for (const auto& c : cases)
    {
        ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor)) << c.what;
        const int before = layouts();
        c.show(standard());
        ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor)) << c.what;
        EXPECT_EQ(layouts() - before, c.rebuild ? 1 : 0) << c.what;
    }
    // rateMode 2 disables the timed attack and release controls, 0 the rate sliders.
    standard().syncIntControl(I::rateMode, 2);
    EXPECT_FALSE(controls().getSlider(F::attackMs)->isEnabled());
    EXPECT_TRUE(controls().getSlider(F::attackRate)->isEnabled());
    standard().syncIntControl(I::rateMode, 0);
    EXPECT_TRUE(controls().getSlider(F::attackMs)->isEnabled());
    EXPECT_FALSE(controls().getSlider(F::releaseRate)->isEnabled());
    // A band's controls follow its enable switch.
    store.setBool(B::eqBand3Enabled, false, true);
    standard().updateEqControlStates();
    EXPECT_FALSE(controls().getSlider(F::eqBand3Gain)->isEnabled());
}

// A moved latency slider is only a pending edit: the store keeps its value until Apply, and
// Discard puts the slider back. Both buttons are enabled just while such an edit is pending.
TEST_F(GuiStandardTest, StagedLatencySettings)
{
    auto* apply = standard().getApplyButton();
    auto* discard = standard().getDiscardButton();
    ASSERT_NE(apply, nullptr);
    ASSERT_NE(discard, nullptr);
    EXPECT_FALSE(apply->isEnabled()) << "disabled after opening";
    EXPECT_FALSE(discard->isEnabled());

    auto* slider = controls().getSlider(F::blockSizeMs);
    ASSERT_NE(processor.getFloatParameter(F::blockSizeMs), nullptr);
    const float stored = store.getFloat(F::blockSizeMs);
    // Less than 0.001 away is no staged change.
    slider->setRange(stored - 10.0, stored + 10.0, 0.0);
    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // button states can be read on the next line without dispatching.
    slider->setValue(stored + 0.0005, juce::sendNotificationSync);
    EXPECT_FALSE(apply->isEnabled());
    slider->setValue(stored + 2.0, juce::sendNotificationSync);
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_TRUE(discard->isEnabled());
    EXPECT_EQ(store.getFloat(F::blockSizeMs), stored) << "staged only";

    // triggerClick only posts the click, so nothing has happened until the messages are
    // dispatched.
    discard->triggerClick();
    dispatchMessages();
    EXPECT_FLOAT_EQ(static_cast<float>(slider->getValue()), stored);
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_FALSE(discard->isEnabled());

    slider->setValue(stored + 2.0, juce::sendNotificationSync);
    ASSERT_TRUE(apply->isEnabled());
    apply->triggerClick();
    dispatchMessages();
    // Compares store and slider with each other rather than with stored + 2.0: after Apply the two
    // have to agree.
    EXPECT_FLOAT_EQ(store.getFloat(F::blockSizeMs), static_cast<float>(slider->getValue()));
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_FALSE(discard->isEnabled());
}

TEST_F(GuiStandardTest, LatencyChangeOnAnotherThreadThrowsStagedEditsAway)
{
    auto* slider = controls().getSlider(F::blockSizeMs);
    const float stored = store.getFloat(F::blockSizeMs);
    slider->setRange(stored - 10.0, stored + 10.0, 0.0);
    // Stages an edit 3.0 above the stored value. The worker writes 1.0 above it, so the two
    // outcomes can be told apart at the end.
    slider->setValue(stored + 3.0, juce::sendNotificationSync);
    ASSERT_TRUE(standard().getDiscardButton()->isEnabled());

    // The engine writes a latency parameter itself (not a host change, which is not written).
    std::thread worker([this, stored] { store.setFloat(F::blockSizeMs, stored + 1.0f, true); });
    // After the join the write is complete, but no message has been dispatched yet, so the page
    // must still show the staged state.
    worker.join();
    EXPECT_TRUE(standard().getDiscardButton()->isEnabled()) << "nothing touched off the message thread";
    // The change reaches the page with the editor's next refresh, which its timer posts.
    ASSERT_TRUE(testsupport::dispatchUntilSettled(*editor));
    EXPECT_FALSE(standard().getDiscardButton()->isEnabled());
    // The slider follows the store again, so the staged value is gone rather than merged with the
    // new one.
    EXPECT_FLOAT_EQ(static_cast<float>(slider->getValue()), store.getFloat(F::blockSizeMs));
}

TEST_F(GuiStandardTest, UnplacedWidgetsAreParkedOnce)
{
    auto* unplaced = controls().getSlider(F::kaiserBeta); // no page of this frame places it
    standard().refreshLayout();
    const auto parked = unplaced->getPosition();
    EXPECT_TRUE(LoudnessGuiGeometry::isParked(parked));
    for (int i = 0; i < 50; ++i)
        standard().refreshLayout();
    EXPECT_EQ(unplaced->getPosition(), parked) << "not a further 10000 px at every refresh";

    struct Case
    {
        juce::Point<int> from, to;
    };
    // Parking moves both coordinates by -10000, so (300, 20) goes to (-9700, -9980). A point
    // already that far out stays put, as (-9995, -9980) does. A slightly negative position is not
    // taken for parked: (-20, 5) still moves to (-10020, -9995).
    const Case cases[] = {{{0, 0}, {-10000, -10000}},
                          {{300, 20}, {-9700, -9980}},
                          {{-10000, -10000}, {-10000, -10000}},
                          {{-20, 5}, {-10020, -9995}},
                          {{-9995, -9980}, {-9995, -9980}}};
    for (const auto& c : cases)
        EXPECT_EQ(LoudnessGuiGeometry::parkedPosition(c.from), c.to) << c.from.toString();
}

TEST_F(GuiStandardTest, MiniModeBuildsNoPage)
{
    standard().refreshLayout();
    // A nonzero id first shows that a page was built, so the 0 below is the effect of mini mode
    // and not the initial state.
    EXPECT_NE(standard().getLayoutId(), 0);
    store.setBool(B::miniMode, true, true);
    standard().refreshLayout();
    EXPECT_EQ(standard().getLayoutId(), 0);
    store.setBool(B::miniMode, false, true);
}

TEST_F(GuiStandardTest, TabSettersStoreAndIgnoreMinusOne)
{
    standard().setMainTab(3);
    EXPECT_EQ(standard().getMainTab(), 3);
    standard().setMainTab(-1);
    EXPECT_EQ(standard().getMainTab(), 3);
    // Both tabs are moved off 0 first, otherwise the reset to 0 could not be seen. The reset does
    // not clear everything to 0: the limiter returns to tab 5 and the gate to tab 1.
    standard().setLevelerTab(2);
    standard().setBallisticsTab(1);
    standard().resetDynamicsTabs();
    EXPECT_EQ(standard().getLimiterTab(), 5);
    EXPECT_EQ(standard().getGateTab(), 1);
    EXPECT_EQ(standard().getLevelerTab(), 0);
    EXPECT_EQ(standard().getBallisticsTab(), 0);
}

TEST_F(GuiStandardTest, ResetMetersClearsTheReadouts)
{
    // A nonzero reading is stored first so that clearing it is visible.
    store.setFloat(F::gainReduction, -4.0f, true);
    standard().resetMetersAndPeaks();
    EXPECT_EQ(store.getFloat(F::gainReduction), 0.0f);
    // Without a loaded file closing changes nothing and still lays the page out.
    standard().closeAudioFile();
    EXPECT_NE(standard().getLayoutId(), 0);
}

TEST_F(GuiStandardTest, AnalyzeAllToggleFlipsAndLaysOut)
{
    // Two rounds check the toggle from both states and leave the store as it was found.
    for (int i = 0; i < 2; ++i)
    {
        const bool before = store.getAnalyzeAll();
        standard().setMainTab(LoudnessGuiStandard::spectrumTab);
        standard().toggleAnalyzeAll();
        EXPECT_NE(store.getAnalyzeAll(), before);
        EXPECT_NE(standard().getLayoutId(), 0);
    }
}
} // namespace

namespace
{
// The Update page's table is the main tab's update table and the tab is its model: the rows of
// the last check show through it, with a link only for a safe address, and a sort through the
// header rebinds each link to the row now under it.
TEST_F(GuiStandardTest, UpdateTableShowsTheRowsThroughTheTab)
{
    auto* table = standard().getUpdateTable();
    ASSERT_NE(table, nullptr);
    // The qualified call reaches the base class getter past the page's own one of the same name.
    // Both pointers are cast to Component so that they can be compared.
    EXPECT_EQ(static_cast<juce::Component*>(table),
              static_cast<juce::Component*>(standard().LoudnessGuiTab::getUpdateTable()));
    EXPECT_EQ(table->getModel(), static_cast<juce::TableListBoxModel*>(&standard()));
    // A list box makes components for the rows in view, so the table needs a size before its cells
    // can be asked for.
    table->setBounds(0, 0, 900, 200);
    table->setVisible(true); // as the Update page shows it
    // The version numbers are chosen for the sort below, and the third address carries "$(id)" to
    // be refused as a link.
    standard().getUpdateTableModel().setRows({{"Prismeter", "6.10.0", "https://www.qel-software.example/prismeter"},
                                              {"Atlas", "6.9.2", "https://www.qel-software.example/atlas"},
                                              {"Shell", "1.0", "https://www.qel-software.example/$(id)"}});
    EXPECT_EQ(table->getNumRows(), 3);
    // Column 4 holds the links. The cast gives null both for an empty cell and for a component of
    // another kind, and both read as "(none)".
    const auto linkOf = [table](int row) {
        auto* link = dynamic_cast<juce::HyperlinkButton*>(table->getCellComponent(4, row));
        return link != nullptr ? link->getButtonText() : juce::String("(none)");
    };
    EXPECT_EQ(linkOf(0), "https://www.qel-software.example/prismeter");
    EXPECT_EQ(linkOf(2), "(none)") << "an address that is not safe is text, not a link";
    EXPECT_EQ(standard().getColumnAutoSizeWidth(3), 58) << "short versions: the minimum";

    // Natural order compares the numbers in a version, giving 1.0, 6.9.2, 6.10.0. Comparing plain
    // text would put 6.10.0 before 6.9.2.
    table->getHeader().setSortColumnId(3, true); // "Latest Version", natural order
    // The header reports a new sort order asynchronously, so the rows are still in the old order
    // until this runs.
    dispatchMessages();
    EXPECT_EQ(standard().getUpdateTableModel().getRows()[0].name, "Shell");
    EXPECT_EQ(linkOf(1), "https://www.qel-software.example/atlas");
    // This row showed no link before the sort, so its cell must be rebuilt for the new row and not
    // just keep its old content.
    EXPECT_EQ(linkOf(2), "https://www.qel-software.example/prismeter");
}
} // namespace
