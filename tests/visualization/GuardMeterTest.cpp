/*
 * Checks the guard meter from three sides: its layout and percent scale, the ribbon bins made from
 * a history of percentiles, and the threshold handles the mouse drags. Layout of the ribbon,
 * binning and comparison are static functions tested on plain values. The other tests share a
 * fixture that joins a processor, its engine and a meter of fixed size, write settings into the
 * engine and then ask the meter what it makes of them. Mouse events are built by hand and passed
 * straight to the meter's handlers. Handles can be grabbed only after a test has called
 * hostThresholds.
 */
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/engine/LoudnessInterfaceManager.h"
#include "qel_loudness/featuremeters/GuardMeter.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using P = juce::Point<float>;
using testsupport::notANumber;

// The given position also serves as the mouse-down position, so an event's own drag offset is
// zero. A drag therefore shows only in the difference between the positions of successive events.
juce::MouseEvent makeEvent(juce::Component& component, P position, juce::ModifierKeys mods, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, &component, &component, now, position, now, clicks, false);
}

const auto primaryButton = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);

// The meter with host parameters of its own for the two thresholds (0 .. 100 % in 0.5 % steps,
// defaults 10 and 90): the product registers neither with the host.
struct HostedGuardMeter : GuardMeter
{
    using GuardMeter::GuardMeter;
    // Owns the parameters by float parameter index. The pointers findHostFloat returns last until
    // the map goes or hostThresholds is called again, which replaces them.
    std::map<int, std::unique_ptr<juce::AudioParameterFloat>> hosted;
    void hostThresholds()
    {
        for (const auto& [index, defaultValue] :
             {std::pair{int(F::tailPercentile), 10.0f}, std::pair{int(F::transientPercentile), 90.0f}})
            hosted[index] = std::make_unique<juce::AudioParameterFloat>(
                PluginParams::getFloatKey(index), "p", juce::NormalisableRange<float>(0.0f, 100.0f, 0.5f),
                defaultValue);
    }
    // Until hostThresholds has run this returns null for both thresholds, which is how a test gets
    // a meter with nothing to edit.
    const juce::AudioParameterFloat* findHostFloat(int index) const override
    {
        const auto it = hosted.find(index);
        return it != hosted.end() ? it->second.get() : nullptr;
    }
};

struct GuardMeterFixture : ::testing::Test
{
    // 20 and 80 differ from the hosted defaults of 10 and 90, so a reset to the default shows as a
    // change. Mode 3 makes both thresholds editable once they are hosted.
    GuardMeterFixture()
    {
        engine.setFloat(F::tailPercentile, 20.0f, false);
        engine.setFloat(F::transientPercentile, 80.0f, false);
        engine.setInt(I::guardMode, 3, false);
        meter.setSize(60, 300);
    }

    int rowOf(float percent) const { return meter.percentToY(percent); }

    // The order of these members matters: each is built from those above it and destroyed before
    // them, so the meter goes first and the processor last.
    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    Loudness& engine = processor.getEngine();
    LoudnessInterfaceManager manager{&engine, &processor, nullptr, nullptr};
    HostedGuardMeter meter{manager};
};

GuardMeterState activeState()
{
    GuardMeterState state;
    state.active = true;
    state.tailEnabled = state.transientEnabled = true;
    state.beadVisible = true;
    state.currentPercentile = 40.0f;
    state.history = {10.0f, 20.0f, 30.0f};
    return state;
}
} // namespace

TEST(GuardMeterLayout, RibbonRectangle)
{
    // Wide enough: a column between the handle margins.
    const auto wide = GuardMeter::computeRibbonRect({5.5f, 6.5f, 49.0f, 287.0f});
    // The margin on each side is 2.5 + 10.82 = 13.32 px, the second term being the handle size.
    // That leaves 49 - 26.64 = 22.36 px for the column.
    EXPECT_NEAR(wide.getX(), 5.5f + 2.5f + 10.82f, 1e-3);
    EXPECT_NEAR(wide.getWidth(), 49.0f - 2.0f * 13.32f, 1e-3);
    EXPECT_FLOAT_EQ(wide.getY(), 7.5f);
    EXPECT_FLOAT_EQ(wide.getHeight(), 285.0f);
    // Too narrow for the column: 0.34 W centred.
    const auto narrow = GuardMeter::computeRibbonRect({5.5f, 6.5f, 19.0f, 187.0f});
    // Two margins of 13.32 px would not fit into 19 px, so the width is 0.34 * 19 = 6.46 px around
    // the centre at 5.5 + 9.5 = 15.
    EXPECT_NEAR(narrow.getWidth(), 6.46f, 1e-3);
    EXPECT_NEAR(narrow.getCentreX(), 15.0f, 1e-3);
    // Tiny: at least 4 px wide.
    EXPECT_FLOAT_EQ(GuardMeter::computeRibbonRect({0, 0, 6, 40}).getWidth(), 4.0f);
}

TEST_F(GuardMeterFixture, LayoutAndScale)
{
    // The component is 60 x 300: the body leaves 4 px at the sides and 5 px above and below, and
    // the inner rectangle lies 1.5 px further in.
    EXPECT_EQ(meter.getBodyRect(), juce::Rectangle<float>(4, 5, 52, 290));
    EXPECT_EQ(meter.getInnerRect(), juce::Rectangle<float>(5.5f, 6.5f, 49, 287));
    EXPECT_NEAR(meter.getHandleSize(), 10.82f, 1e-3);
    EXPECT_EQ(meter.getBinCount(), meter.getRibbonRectInt().getHeight());
    const auto inner = meter.getInnerRectInt();
    const int bottom = inner.getBottom() - 1;
    // One row less than the height, so that 0 % falls on the bottom row and 100 % on the top row,
    // both inside the rectangle.
    const float perPercent = float(inner.getHeight() - 1) * 0.01f;
    for (float p : {0.0f, 12.5f, 50.0f, 99.0f, 100.0f})
        EXPECT_EQ(rowOf(p), bottom - int(p * perPercent + 0.5f)) << p;
    EXPECT_EQ(rowOf(-20.0f), bottom);
    EXPECT_EQ(rowOf(250.0f), inner.getY());

    // Below 8 x 16 px of body: only the body, no handle to grab.
    meter.setSize(14, 24);
    // The same margins leave a body of 6 x 14 px here, and nothing at all of the 4 x 4 component
    // below.
    EXPECT_FALSE(meter.getBodyRect().isEmpty());
    EXPECT_TRUE(meter.getInnerRect().isEmpty());
    EXPECT_EQ(meter.hitTestHandle({6, 12}), 0);
    meter.setSize(4, 4);
    EXPECT_TRUE(meter.getBodyRect().isEmpty());
}

TEST(GuardMeterBins, HistoryBecomesAConnectedTrace)
{
    GuardMeterState state;
    state.active = true;
    std::vector<GuardMeterBin> bins;
    state.history = {0.0f, 100.0f};
    // With 11 rows each row stands for 10 %, so the samples fall on rows 0 and 10. The line
    // joining them carries the newer sample's weight over every row, row 0 included, where the
    // oldest alone would weigh 0.
    GuardMeter::computeRibbonBins(state, 11, bins);
    ASSERT_EQ(bins.size(), 11u);
    for (const auto& bin : bins)
    {
        EXPECT_TRUE(bin.valid);
        EXPECT_FLOAT_EQ(bin.weight, 1.0f);
    }
    // A non-finite sample breaks the trace.
    state.history = {0.0f, notANumber, 100.0f};
    GuardMeter::computeRibbonBins(state, 11, bins);
    EXPECT_TRUE(bins[0].valid);
    EXPECT_FLOAT_EQ(bins[0].weight, 0.0f);
    EXPECT_TRUE(bins[10].valid);
    EXPECT_FLOAT_EQ(bins[10].weight, 1.0f);
    for (int row = 1; row < 10; ++row)
        EXPECT_FALSE(bins[(size_t) row].valid) << row;
    // Oldest weighs 0, newest 1, values clamped to 0..100.
    state.history = {50.0f, 50.0f, 150.0f};
    GuardMeter::computeRibbonBins(state, 11, bins);
    EXPECT_FLOAT_EQ(bins[5].weight, 1.0f); // raised by the connection to the newest
    EXPECT_TRUE(bins[10].valid);
    // The history still holds its samples, so the flag alone must blank the trace.
    state.active = false;
    GuardMeter::computeRibbonBins(state, 11, bins);
    for (const auto& bin : bins)
        EXPECT_FALSE(bin.valid);
    GuardMeter::computeRibbonBins(state, 0, bins);
    EXPECT_TRUE(bins.empty());
}

TEST(GuardMeterBins, EqualityTolerances)
{
    std::vector<GuardMeterBin> a{{0.5f, true}, {0.0f, false}}, b = a;
    // A difference of 0.015 still counts as equal and 0.03 does not; the tolerance lies between
    // the two.
    b[0].weight = 0.515f;
    b[1].weight = 0.9f; // invalid bins' weights do not count
    EXPECT_TRUE(GuardMeter::binsEqual(a, b));
    b[0].weight = 0.53f;
    EXPECT_FALSE(GuardMeter::binsEqual(a, b));
    EXPECT_FALSE(GuardMeter::binsEqual(a, {a[0]}));

    const auto base = activeState();
    // Each row changes one thing in a fresh copy of the base state. The NaN rows matter because a
    // difference with NaN compares false against any tolerance, so a plain "greater than" test
    // would miss the change.
    const struct
    {
        const char* what;
        void (*change)(GuardMeterState&);
        bool equal;
    } rows[] = {
        {"bead +0.2", [](GuardMeterState& s) { s.currentPercentile += 0.2f; }, true},
        {"bead +0.3", [](GuardMeterState& s) { s.currentPercentile += 0.3f; }, false},
        {"bead NaN", [](GuardMeterState& s) { s.currentPercentile = notANumber; }, false},
        {"hidden bead moves", [](GuardMeterState& s) { s.beadVisible = false; }, false},
        {"threshold +0.0005", [](GuardMeterState& s) { s.tailThreshold += 0.0005f; }, true},
        {"threshold +0.01", [](GuardMeterState& s) { s.tailThreshold += 0.01f; }, false},
        {"spread NaN", [](GuardMeterState& s) { s.spreadA = notANumber; }, false},
        {"state index", [](GuardMeterState& s) { s.stateIndex = 4; }, false},
        {"third flag", [](GuardMeterState& s) { s.thirdFlag = true; }, false},
        {"reserved", [](GuardMeterState& s) { s.reserved = 7.0f; }, true},
    };
    for (const auto& row : rows)
    {
        auto changed = base;
        row.change(changed);
        EXPECT_EQ(GuardMeter::stateEquals(base, changed), row.equal) << row.what;
    }
}

TEST_F(GuardMeterFixture, PendingStateRepaintsOnlyForVisibleChanges)
{
    EXPECT_FALSE(meter.applyPendingState()); // nothing pending
    meter.setState(activeState());
    EXPECT_TRUE(meter.applyPendingState());
    EXPECT_EQ(meter.getState().history.size(), 3u);
    auto nudged = activeState();
    nudged.currentPercentile += 0.2f;
    meter.setState(nudged);
    EXPECT_FALSE(meter.applyPendingState());
    // The refused state must not replace the shown one. If it did, a slow drift in steps below the
    // tolerance would never cause a repaint.
    EXPECT_FLOAT_EQ(meter.getState().currentPercentile, 40.0f);
    auto moved = activeState();
    moved.history.push_back(90.0f);
    meter.setState(moved);
    EXPECT_TRUE(meter.applyPendingState());
}

TEST_F(GuardMeterFixture, HandlesFollowTheGuardMode)
{
    // Without registered host parameters nothing is editable.
    EXPECT_FALSE(meter.isThresholdEditable(1));
    // Mode 3 would allow both handles, so only the absent host parameter makes this miss.
    EXPECT_EQ(meter.hitTestHandle({10, float(rowOf(20))}), 0);
    EXPECT_FALSE(meter.setThreshold(1, 30.0f));
    meter.hostThresholds();
    // Mode 7 has both low bits set and still allows neither handle, so the mode cannot be treated
    // as a plain bit mask.
    const struct
    {
        int mode;
        bool tail, transient;
    } modes[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}, {7, false, false}};
    for (const auto& row : modes)
    {
        engine.setInt(I::guardMode, row.mode, false);
        EXPECT_EQ(meter.isThresholdEditable(1), row.tail) << row.mode;
        EXPECT_EQ(meter.isThresholdEditable(2), row.transient) << row.mode;
        EXPECT_EQ(meter.hitTestHandle({10, float(rowOf(20))}), row.tail ? 1 : 0) << row.mode;
        EXPECT_EQ(meter.hitTestHandle({50, float(rowOf(80))}), row.transient ? 2 : 0) << row.mode;
    }
    // Both handles on one row: the zones decide, between them the inner rectangle's halves.
    engine.setInt(I::guardMode, 3, false);
    engine.setFloat(F::tailPercentile, 50.0f, false);
    engine.setFloat(F::transientPercentile, 50.0f, false);
    const float y = float(rowOf(50));
    // The inner rectangle runs from 5.5 to 54.5, so its halves meet at x = 30: 25 goes to the tail
    // handle and 35 to the transient one. 70 lies outside the component.
    const struct
    {
        float x;
        int handle;
    } points[] = {{10, 1}, {25, 1}, {35, 2}, {50, 2}, {70, 0}};
    for (const auto& point : points)
        EXPECT_EQ(meter.hitTestHandle({point.x, y}), point.handle) << point.x;
    EXPECT_EQ(meter.hitTestHandle({25, y + 9}), 0); // more than 8 px off the rows
}

TEST_F(GuardMeterFixture, DragAndDoubleClickWriteThresholds)
{
    meter.hostThresholds();
    // The inner height is 287 px, so the first drag of 0.151 of it moves about 43.3 px, or 15.1
    // points: 20 becomes 35.1 and snaps to 35.
    const float height = meter.getInnerRect().getHeight();
    const P tail(10, float(rowOf(20)));
    meter.mouseDown(makeEvent(meter, tail, primaryButton));
    EXPECT_EQ(meter.getDraggedHandle(), 1);
    // 15 percentage points up, snapped to the 0.5 % step.
    meter.mouseDrag(makeEvent(meter, tail.translated(0, -height * 0.151f), primaryButton));
    EXPECT_FLOAT_EQ(engine.getFloat(F::tailPercentile), 35.0f);
    // The whole height is 100 points: clamped at the top.
    meter.mouseDrag(makeEvent(meter, tail.translated(0, -height), primaryButton));
    // 20 + 100 would be 120, beyond the parameter's range.
    EXPECT_FLOAT_EQ(engine.getFloat(F::tailPercentile), 100.0f);
    meter.mouseUp(makeEvent(meter, tail.translated(0, -height), primaryButton));
    EXPECT_EQ(meter.getDraggedHandle(), 0);
    EXPECT_EQ(meter.getHoverText(1), "tail threshold: 100.00%");

    const P transient(50, float(rowOf(80)));
    // No press comes first: the double click finds the handle by itself and takes the threshold
    // from 80 to its default of 90.
    meter.mouseDoubleClick(makeEvent(meter, transient, primaryButton, 2));
    EXPECT_FLOAT_EQ(engine.getFloat(F::transientPercentile), 90.0f);
    EXPECT_EQ(meter.getHoverText(2), "transient threshold: 90.00%");
    EXPECT_EQ(meter.getHoverText(0), "");
}
