/*
 * Checks the equaliser editor by sending it synthetic mouse events and direct calls, then reading
 * back the engine's parameters, the selection and the change count. The fixture sets known
 * frequencies, gains, Q values and a fixed geometry, so expected pixels can be worked out by hand.
 * Handle positions follow the parameters, so a test takes a handle's position again once a change
 * has moved it. Items are numbered 0 for the high-pass, 1 to 8 for the bands and 9 for the
 * low-pass, so band n uses parameter offset n - 1. The last test compares the drawn curve with the
 * equaliser's response, and there a parameter change needs a refresh before the points are read.
 */
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/featuremeters/LoudnessEQComponent.h"
#include "qel_loudness/featuremeters/LoudnessEQCurveView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;
using P = juce::Point<float>;

// Builds an event that is both targeted at and originated by the component, so positions are in
// its own coordinates. The last constructor argument marks the event as dragged when the position
// differs from the press point; a drag back to the start therefore arrives as not dragged.
juce::MouseEvent mouseEventAt(juce::Component& component, P position, P down, juce::ModifierKeys mods, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, &component, &component, now, down, now, clicks, position != down);
}

const auto leftButton = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
const auto leftCtrl = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
const auto leftShift = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
const auto leftAlt = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);

// The component with host parameters of its own for the resets: the product registers none of
// the equaliser's parameters with the host.
struct HostedEQ : LoudnessEQComponent
{
    using LoudnessEQComponent::LoudnessEQComponent;
    // Owns the parameters, keyed by float parameter index. An index without an entry has no host
    // default.
    std::map<int, std::unique_ptr<juce::AudioParameterFloat>> hosted;
    void host(int index, float min, float max, float defaultValue)
    {
        hosted[index] = std::make_unique<juce::AudioParameterFloat>(
            PluginParams::getFloatKey(index), "p", juce::NormalisableRange<float>(min, max), defaultValue);
    }
    // Returns null for an index that was not hosted; a reset then keeps the current value, which
    // the double-click test relies on.
    const juce::AudioParameterFloat* findHostFloat(int index) const override
    {
        const auto it = hosted.find(index);
        return it != hosted.end() ? it->second.get() : nullptr;
    }
};

// The members are declared in dependency order: the observer holds the engine's address and the
// component the observer's, so construction runs engine, owner, eq, and destruction runs in
// reverse.
struct EQComponent : ::testing::Test
{
    EQComponent()
    {
        // Sets the top of the frequency axis: the scale test expects the right edge at 23520 Hz,
        // which is 0.49 x 48000.
        engine.setSampleRate(48000.0f);
        // The curve test passes the same scale type, 1, to frequencyToPosition, so both have to
        // change together.
        engine.setInt(I::fftScaleTypeV2, 1, false);
        eq.setSize(640, 360);
        eq.setArea({20, 40}, {600, 300}); // y 40 .. 340, 0 dB at 190
        // Both chip rows end at y 28, above the curve area that begins at y 40, so a click on a
        // chip cannot also hit a handle.
        eq.setSectionRects({10, 4}, {500, 24}, {520, 4}, {110, 24});
        eq.onSelectionChanged = [this](int item) { selections.push_back(item); };
        eq.onChange = [this] { ++changes; };
        // Bands 1 to 8 sit at 100 to 800 Hz with 0 dB, all switched off. The distinct frequencies
        // keep the handles apart; on the log axis the closest pair, 700 and 800 Hz, is about 10 px
        // apart.
        for (int band = 0; band < 8; ++band)
        {
            engine.setFloat(F::eqBand1Freq + band, 100.0f * float(band + 1), false);
            engine.setFloat(F::eqBand1Gain + band, 0.0f, false);
            engine.setFloat(F::eqBand1Q + band, 1.0f, false);
            engine.setBool(B::eqBand1Enabled + band, false, false);
        }
        engine.setFloat(F::eqUtilHpFreq, 30.0f, false);
        engine.setFloat(F::eqUtilLpFreq, 18000.0f, false);
        engine.setFloat(F::eqUtilHpQ, 0.707f, false);
        engine.setFloat(F::eqUtilLpQ, 0.707f, false);
    }

    // Computed from the parameters at the time of the call; a stored result does not follow later
    // changes.
    P handleOf(int item) const { return eq.itemHandlePosition(item); }

    Loudness engine;
    LoudnessInterfaceObserver owner{&engine, "EQComponentTest"};
    HostedEQ eq{&owner};
    std::vector<int> selections;
    int changes = 0;
};
} // namespace

TEST_F(EQComponent, GainAndQScales)
{
    // 300 px cover 60 dB, so 1 dB is 5 px: 15 dB gives 190 - 75 = 115. Drawing clamps at +-30 dB,
    // hence 45 dB lands on the top edge like 30 dB.
    const struct
    {
        float gain, y;
    } gains[] = {{0, 190}, {15, 115}, {-15, 265}, {30, 40}, {-30, 340}, {45, 40}};
    for (const auto& row : gains)
        EXPECT_FLOAT_EQ(eq.gainToY(row.gain), row.y) << row.gain;
    // The way back clamps at +-15 dB, tighter than the drawing scale: y 40 would be 30 dB but
    // reads as 15. Within the limits the two are inverse, as y 160 is 30 px above the middle and
    // gives 6 dB.
    const struct
    {
        float y, gain;
    } ys[] = {{190, 0}, {115, 15}, {40, 15}, {0, 15}, {400, -15}, {160, 6}};
    for (const auto& row : ys)
        EXPECT_NEAR(eq.yToGain(row.y), row.gain, 1e-4) << row.y;
    // Q 0.707 lies in the middle although the geometric mean of the ends 0.2 and 20 is 2, so one
    // plain log scale would not fit all three points. Values beyond the ends stay on the edges.
    const struct
    {
        float q, y;
    } qs[] = {{0.707f, 190}, {20, 40}, {0.2f, 340}, {30, 40}, {0.1f, 340}};
    for (const auto& row : qs)
        EXPECT_NEAR(eq.qToY(row.q), row.y, 0.01) << row.q;
    // The round trip covers both sides of 0.707 and allows a relative error of 0.1 %.
    for (float q : {0.25f, 0.5f, 0.707f, 1.0f, 4.0f, 12.0f})
        EXPECT_NEAR(eq.yToQ(eq.qToY(q)), q, q * 1e-3) << q;
    // Frequencies: the range's ends at the area's edges, a log scale between.
    EXPECT_FLOAT_EQ(eq.frequencyToX(10.0f), 20.0f);
    EXPECT_FLOAT_EQ(eq.frequencyToX(23520.0f), 620.0f);
    EXPECT_FLOAT_EQ(eq.frequencyToX(5.0f), 20.0f);
    EXPECT_NEAR(eq.xToFrequency(eq.frequencyToX(1000.0f)), 1000.0f, 0.5f);
}

TEST_F(EQComponent, HandleUnderThePointer)
{
    EXPECT_EQ(eq.handleAt(handleOf(3)), 3);
    // The distance is Euclidean: (7, 7) is 9.9 px away and hits, (8, 7) is 10.6 px away and
    // misses.
    EXPECT_EQ(eq.handleAt(handleOf(3).translated(7, 7)), 3);  // within 10 px
    EXPECT_EQ(eq.handleAt(handleOf(3).translated(8, 7)), -1); // beyond
    EXPECT_EQ(eq.handleAt(handleOf(0).translated(11, 0)), 0); // filters within 12 px
    EXPECT_EQ(eq.handleAt({5, 5}), -1);                       // outside the area
    // Bands 2 and 5 on one spot: the lower band wins the tie, the nearer one otherwise.
    engine.setFloat(F::eqBand1Freq + 4, 200.0f, false);
    EXPECT_EQ(eq.handleAt(handleOf(2)), 2);
    // 1 dB lifts band 5 by 5 px. The point tested next is 1 px from band 5 and 6 px from band 2,
    // so both are in reach and the distance decides, not the number.
    engine.setFloat(F::eqBand1Gain + 4, 1.0f, false); // band 5 a little higher up
    const auto between = handleOf(5).translated(0, -1.0f);
    EXPECT_EQ(eq.handleAt(between), 5);
}

TEST_F(EQComponent, BandDragsToFifteenDecibelsAtThreeQuarters)
{
    const auto start = handleOf(4);
    eq.mouseDown(mouseEventAt(eq, start, start, leftButton));
    EXPECT_EQ(eq.getDragMode(), 2);
    EXPECT_EQ(eq.getSelectedItem(), 4);
    EXPECT_TRUE(engine.getBool(B::eqBand1Enabled + 3)); // a press switches the band on
    // The top edge stands for 30 dB, but the gain stops at 15, so the handle stays at y 115 while
    // the pointer is at y 40.
    eq.mouseDrag(mouseEventAt(eq, {start.x, 40}, start, leftButton));
    EXPECT_FLOAT_EQ(engine.getFloat(F::eqBand1Gain + 3), 15.0f);
    EXPECT_NEAR(handleOf(4).y, 40.0f + 0.25f * 300.0f, 1e-3);
    EXPECT_NEAR(engine.getFloat(F::eqBand1Freq + 3), 400.0f, 0.5f); // x did not move
    // The press and the first drag together make one change call, although the press has already
    // written the band's switch.
    EXPECT_EQ(changes, 1);
    // Back where it began: a write; then the same spot again: nothing written, no change call.
    eq.mouseDrag(mouseEventAt(eq, start, start, leftButton));
    EXPECT_EQ(changes, 2);
    eq.mouseDrag(mouseEventAt(eq, start, start, leftButton));
    EXPECT_EQ(changes, 2);
    eq.mouseUp(mouseEventAt(eq, start, start, leftButton));
    EXPECT_EQ(eq.getDragMode(), 0);
    EXPECT_EQ(eq.getDragItem(), -1);
}

TEST_F(EQComponent, ModifiersChooseWhatADragChanges)
{
    const auto start = handleOf(2);
    // Ctrl at the press: Q only, doubling per 120 px upwards.
    eq.mouseDown(mouseEventAt(eq, start, start, leftCtrl));
    EXPECT_EQ(eq.getDragMode(), 3);
    // 120 px up doubles Q from 1 to 2. The 80 px sideways must have no effect in this mode.
    eq.mouseDrag(mouseEventAt(eq, start.translated(80, -120), start, leftCtrl));
    EXPECT_NEAR(engine.getFloat(F::eqBand1Q + 1), 2.0f, 1e-3);
    EXPECT_NEAR(engine.getFloat(F::eqBand1Freq + 1), 200.0f, 1e-3);
    EXPECT_FLOAT_EQ(engine.getFloat(F::eqBand1Gain + 1), 0.0f);
    eq.mouseUp(mouseEventAt(eq, start, start, leftButton));

    // Shift during the drag: frequency follows x, Q follows y, the gain stays.
    engine.setFloat(F::eqBand1Q + 1, 1.0f, false);
    // Frequency and gain are still 200 Hz and 0 dB after the Ctrl drag, so the stored start
    // position is still on the handle.
    eq.mouseDown(mouseEventAt(eq, start, start, leftButton));
    const float targetX = eq.frequencyToX(800.0f);
    eq.mouseDrag(mouseEventAt(eq, {targetX, start.y - 120}, start, leftShift));
    EXPECT_NEAR(engine.getFloat(F::eqBand1Freq + 1), 800.0f, 1.0f);
    EXPECT_NEAR(engine.getFloat(F::eqBand1Q + 1), 2.0f, 1e-3);
    EXPECT_FLOAT_EQ(engine.getFloat(F::eqBand1Gain + 1), 0.0f);
    eq.mouseUp(mouseEventAt(eq, start, start, leftButton));

    // Alt in mid-drag re-anchors at that point and then moves at a quarter of the speed.
    engine.setFloat(F::eqBand1Freq + 1, 200.0f, false);
    // The Shift drag left the band at 800 Hz; without this line the press at the old start would
    // miss its handle.
    eq.mouseDown(mouseEventAt(eq, start, start, leftButton));
    const auto anchor = P(start.x, eq.gainToY(4.0f));
    eq.mouseDrag(mouseEventAt(eq, anchor, start, leftButton));
    EXPECT_NEAR(engine.getFloat(F::eqBand1Gain + 1), 4.0f, 1e-3);
    // Only the modifier changes here. Measured from the press at a quarter of the speed, the gain
    // would drop to 1 dB instead of staying at 4.
    eq.mouseDrag(mouseEventAt(eq, anchor, start, leftAlt)); // re-anchored here: no change
    EXPECT_NEAR(engine.getFloat(F::eqBand1Gain + 1), 4.0f, 1e-3);
    // From 4 to 12 dB the pointer travels 40 px, which counts as 10 px or 2 dB, so the gain ends
    // at 6 dB.
    eq.mouseDrag(mouseEventAt(eq, {anchor.x, eq.gainToY(12.0f)}, start, leftAlt));
    EXPECT_NEAR(engine.getFloat(F::eqBand1Gain + 1), 4.0f + 8.0f * 0.25f, 1e-3);
    eq.mouseUp(mouseEventAt(eq, start, start, leftButton));
}

TEST_F(EQComponent, FilterDragMovesFrequencyAndQ)
{
    const auto start = handleOf(9);
    eq.mouseDown(mouseEventAt(eq, start, start, leftButton));
    EXPECT_EQ(eq.getDragMode(), 1);
    EXPECT_TRUE(engine.getBool(B::eqUtilLpEnabled));
    // For a filter the vertical axis is Q, so the target y comes from qToY and not from gainToY.
    eq.mouseDrag(mouseEventAt(eq, {eq.frequencyToX(9000.0f), eq.qToY(4.0f)}, start, leftButton));
    EXPECT_NEAR(engine.getFloat(F::eqUtilLpFreq), 9000.0f, 2.0f);
    EXPECT_NEAR(engine.getFloat(F::eqUtilLpQ), 4.0f, 0.01f);
}

TEST_F(EQComponent, DoubleClickResetsToHostDefaultsAndSwitchesOff)
{
    eq.host(F::eqBand1Freq + 5, 10.0f, 20000.0f, 1000.0f);
    eq.host(F::eqBand1Gain + 5, -15.0f, 15.0f, 0.0f);
    eq.host(F::eqBand1Q + 5, 0.2f, 20.0f, 0.707f);
    engine.setBool(B::eqBand1Enabled + 5, true, false);
    engine.setFloat(F::eqBand1Gain + 5, 9.0f, false);
    engine.setFloat(F::eqBand1Q + 5, 3.0f, false);
    eq.selectItem(6);
    // Taken after the gain was set, because 9 dB moves the handle 45 px up, out of reach of its
    // old position.
    const auto at = handleOf(6);
    eq.mouseDoubleClick(mouseEventAt(eq, at, at, leftButton, 2));
    EXPECT_NEAR(engine.getFloat(F::eqBand1Freq + 5), 1000.0f, 0.01f);
    EXPECT_FLOAT_EQ(engine.getFloat(F::eqBand1Gain + 5), 0.0f);
    EXPECT_NEAR(engine.getFloat(F::eqBand1Q + 5), 0.707f, 1e-4);
    EXPECT_FALSE(engine.getBool(B::eqBand1Enabled + 5));
    EXPECT_EQ(eq.getSelectedItem(), -1);
    EXPECT_EQ(selections.back(), -1);
    // Without host parameters a reset keeps the values (and still switches off).
    engine.setBool(B::eqBand1Enabled + 6, true, false);
    engine.setFloat(F::eqBand1Gain + 6, 5.0f, false);
    const auto other = handleOf(7);
    eq.mouseDoubleClick(mouseEventAt(eq, other, other, leftButton, 2));
    EXPECT_FLOAT_EQ(engine.getFloat(F::eqBand1Gain + 6), 5.0f);
    EXPECT_FALSE(engine.getBool(B::eqBand1Enabled + 6));
}

TEST_F(EQComponent, WheelSteps)
{
    // The empty braces zero the other fields, such as the reversed and inertial flags, which have
    // no initialisers of their own.
    juce::MouseWheelDetails up{};
    up.deltaY = 0.5f;
    juce::MouseWheelDetails down{};
    down.deltaY = -0.5f;
    // The low-pass slope moves one step within 0..4 and calls no onChange.
    engine.setInt(I::eqUtilLpSlope, 3, false);
    const auto lp = handleOf(9);
    eq.mouseWheelMove(mouseEventAt(eq, lp, lp, {}), up);
    EXPECT_EQ(engine.getInt(I::eqUtilLpSlope), 4);
    // The slope is already at its upper limit of 4, so a further step up must leave it there.
    eq.mouseWheelMove(mouseEventAt(eq, lp, lp, {}), up);
    EXPECT_EQ(engine.getInt(I::eqUtilLpSlope), 4);
    EXPECT_EQ(changes, 0);
    engine.setFloat(F::eqUtilLpQ, 2.0f, false);
    // The new Q has moved the low-pass handle vertically, so the old position cannot be reused.
    const auto lpQ = handleOf(9);
    eq.mouseWheelMove(mouseEventAt(eq, lpQ, lpQ, juce::ModifierKeys(juce::ModifierKeys::ctrlModifier)), down);
    EXPECT_NEAR(engine.getFloat(F::eqUtilLpQ), 2.0f / 1.08f, 1e-4);
    EXPECT_EQ(engine.getInt(I::eqUtilLpSlope), 4);
    // A band: Q x 1.08, shift: gain +- 0.5 dB, ctrl: frequency x 1.015.
    const auto band = handleOf(1);
    eq.mouseWheelMove(mouseEventAt(eq, band, band, {}), up);
    EXPECT_NEAR(engine.getFloat(F::eqBand1Q), 1.08f, 1e-4);
    EXPECT_EQ(eq.getSelectedItem(), 1);
    eq.mouseWheelMove(mouseEventAt(eq, band, band, juce::ModifierKeys(juce::ModifierKeys::shiftModifier)), down);
    EXPECT_FLOAT_EQ(engine.getFloat(F::eqBand1Gain), -0.5f);
    const auto moved = handleOf(1);
    eq.mouseWheelMove(mouseEventAt(eq, moved, moved, juce::ModifierKeys(juce::ModifierKeys::ctrlModifier)), up);
    EXPECT_NEAR(engine.getFloat(F::eqBand1Freq), 101.5f, 0.01f);
    // The count matches the three wheel steps on the band: Q, gain and frequency.
    EXPECT_EQ(changes, 3);
}

TEST_F(EQComponent, ChipsToggleAndSelect)
{
    // The arguments are section and chip. Item numbers in the second section are not consecutive,
    // and a chip index past the end of its section gives -1.
    EXPECT_EQ(LoudnessEQComponent::getItemId(1, 0), 10);
    EXPECT_EQ(LoudnessEQComponent::getItemId(1, 2), 14);
    EXPECT_EQ(LoudnessEQComponent::getItemId(1, 3), -1);
    EXPECT_EQ(LoudnessEQComponent::getItemId(0, 10), -1);
    // 11 is not the number of a chip, so the selection stays empty.
    eq.setSelectedItem(11);
    EXPECT_EQ(eq.getSelectedItem(), -1);
    // Section 0: ten chips of 50 px; chip 3 is band 3.
    const auto chip = ChipGeometry::chipRect(eq.getSectionRect(0), 3, 10);
    const auto box = ChipGeometry::chipSwitchRect(chip);
    // A click on the switch toggles the band without selecting it; a click beside it, 10 px right
    // of the chip's centre, selects, and a second one there deselects.
    EXPECT_TRUE(eq.handleClick(box.getCentre()));
    EXPECT_TRUE(engine.getBool(B::eqBand1Enabled + 2));
    EXPECT_EQ(eq.getSelectedItem(), -1);
    EXPECT_TRUE(eq.handleClick(chip.getCentre().translated(10, 0)));
    EXPECT_EQ(eq.getSelectedItem(), 3);
    EXPECT_TRUE(eq.handleClick(chip.getCentre().translated(10, 0)));
    EXPECT_EQ(eq.getSelectedItem(), -1);
    // The chip records: band 3 drawn disabled while HP and LP follow their own switches.
    engine.setBool(B::eqBand1Enabled + 2, false, false);
    engine.setBool(B::eqUtilHpEnabled, true, false);
    engine.setBool(B::eqUtilLpEnabled, false, false);
    const auto chips = eq.buildChips(0);
    ASSERT_EQ(chips.size(), 10u);
    EXPECT_EQ(chips[0].label, "HP");
    EXPECT_TRUE(chips[0].active);
    EXPECT_EQ(chips[3].label, "3");
    EXPECT_FALSE(chips[3].active);
    EXPECT_EQ(chips[9].label, "LP");
    EXPECT_FALSE(chips[9].active);
    const auto second = eq.buildChips(1);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[1].label, "A/R");
    EXPECT_FALSE(second[1].hasSwitch);
    // Leaving the component forgets the hovered handle.
    eq.mouseMove(mouseEventAt(eq, handleOf(2), handleOf(2), {}));
    EXPECT_EQ(eq.getHoveredItem(), 2);
    eq.mouseExit(mouseEventAt(eq, {0, 0}, {0, 0}, {}));
    EXPECT_EQ(eq.getHoveredItem(), -1);
}

TEST(EQBandWidth, OctaveSpanOfTheShade)
{
    // The span is 0.5 / Q, limited to 0.06 .. 2 octaves: Q 0.24 would give 2.08 and is cut to 2, Q
    // 10 would give 0.05 and is raised to 0.06.
    const struct
    {
        float q, octaves;
    } rows[] = {{0.1f, 2.0f}, {0.2f, 2.0f}, {0.24f, 2.0f}, {1.0f, 0.5f}, {2.0f, 0.25f}, {10.0f, 0.06f}};
    for (const auto& row : rows)
        EXPECT_NEAR(LoudnessEQComponent::bandWidthOctaves(row.q), row.octaves, 1e-6) << row.q;
}

// The curve drawn is the equaliser's own response: at every grid frequency in range a point at
// the frequency's x and the response's gain in dB, following parameter changes.
TEST_F(EQComponent, CurvePointsMatchTheResponseGrid)
{
    // With both filters off, and the bands off from the fixture, the first curve must be a flat
    // line at 0 dB.
    engine.setBool(B::eqUtilHpEnabled, false, false);
    engine.setBool(B::eqUtilLpEnabled, false, false);
    LoudnessEQCurveView view(&owner, 48000.0);
    view.setSize(640, 360);
    auto& editor = view.getEditor();
    const auto& equaliser = view.getEqualiser();
    const auto& grid = equaliser.getGridFrequencies();
    ASSERT_GE(grid.size(), 1000u);

    // Walks the grid with i and the drawn points with p. p advances only for frequencies in range,
    // so the two stay paired when the grid reaches beyond the visible range.
    const auto check = [&](const char* what) -> std::vector<P> {
        const auto points = view.getCurvePoints(0);
        const float* response = const_cast<LoudnessEQ&>(equaliser).getResponse(0, 0);
        const auto range = editor.getFrequencyRange();
        size_t p = 0;
        for (size_t i = 0; i < grid.size(); ++i)
        {
            if (grid[i] < range.low || grid[i] > range.high)
                continue;
            // Guards the access to points[p]. A fatal ASSERT cannot be used in a lambda that
            // returns a value, so the failure is added by hand and the loop left.
            if (p >= points.size())
            {
                ADD_FAILURE() << what << ": fewer points than grid frequencies in range";
                break;
            }
            const float x = editor.getArea().getX()
                            + frequencyToPosition(range, 1, grid[i]) * editor.getArea().getWidth();
            // The response is a linear amplitude. In decibels it is mapped from -30 .. 30 to the
            // area's height: 0 dB lies at 0.5 and 9 dB at 0.65 from the bottom.
            const float db = 20.0f * std::log10(response[i]);
            const float y = editor.getArea().getBottom()
                            - juce::jlimit(0.0f, 1.0f, (db + 30.0f) / 60.0f) * editor.getArea().getHeight();
            EXPECT_NEAR(points[p].x, x, 1e-3) << what << " at " << grid[i] << " Hz";
            EXPECT_NEAR(points[p].y, y, 1e-3) << what << " at " << grid[i] << " Hz";
            ++p;
        }
        // Catches surplus points, which the loop alone would not notice.
        EXPECT_EQ(p, points.size()) << what;
        return points;
    };
    const auto flat = check("flat");
    for (const auto& point : flat)
        EXPECT_NEAR(point.y, editor.gainToY(0.0f), 0.05f);

    // A bell of +9 dB at 1 kHz: after the change the curve peaks there.
    engine.setBool(B::eqBand1Enabled, true, false);
    engine.setFloat(F::eqBand1Freq, 1000.0f, false);
    engine.setFloat(F::eqBand1Gain, 9.0f, false);
    engine.setFloat(F::eqBand1Q, 1.0f, false);
    engine.setInt(I::eqBand1Type, 0, false);
    engine.setFloat(F::EQWeight, 100.0f, false);
    // The first call picks up the changed parameters and reports it; the second must return false,
    // so an unchanged curve is not reported as new.
    EXPECT_TRUE(view.refresh());
    EXPECT_FALSE(view.refresh()); // nothing changed since
    const auto bell = check("bell");
    // y grows downwards, so the smallest y is the highest gain.
    const auto top = std::min_element(bell.begin(), bell.end(), [](P a, P b) { return a.y < b.y; });
    EXPECT_NEAR(editor.xToFrequency(top->x), 1000.0f, 60.0f);
    EXPECT_NEAR(editor.yToGain(top->y), 9.0f, 0.6f);
    // The envelopes are curves of the same grid.
    EXPECT_EQ(view.getCurvePoints(2).size(), bell.size());
    EXPECT_EQ(view.getCurvePoints(3).size(), bell.size());
}
