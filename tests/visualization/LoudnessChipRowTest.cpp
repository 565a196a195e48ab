/*
 * Checks the geometry and drawing of a row of chips, then the limiter strip built on it and bound
 * to an engine. A click is resolved to a section, a chip and a part: the switch box flips that
 * meter in the engine and requests a rebuild, while the body changes the selection and reports it
 * through a callback. The fixture records both, so a test can show that a switch click leaves the
 * selection alone. Chip numbers run in display order and are mapped to item numbers, so the two
 * must not be mixed up.
 */
#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/engine/LoudnessListener.h"
#include "qel_loudness/featuremeters/LoudnessChipRow.h"
#include "qel_loudness/featuremeters/LoudnessLimiterChipComponent.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<float>;
using P = juce::Point<float>;
using B = PluginParamBool;
using F = PluginParamFloat;

// Reliable only for ARGB images created cleared, as the tests do, where an untouched pixel has
// alpha 0.
bool anyPixelDrawn(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return true;
    return false;
}

struct RebuildCounter : LoudnessListener
{
    int rebuilds = 0;
    void rebuildRequested() override { ++rebuilds; }
};

// The limiter strip on an engine: section 0 400 x 24 (six chips of 66.7 px), section 1 200 x 24.
struct LimiterChips : ::testing::Test
{
    LimiterChips()
    {
        engine.addLoudnessListener(&counter);
        chips.setArea({0, 0}, {620, 40});
        chips.setSectionRects(R(10, 8, 400, 24), R(410, 8, 200, 24));
        chips.setSize(620, 40);
        chips.onSelectionChanged = [this](int item) { selections.push_back(item); };
    }

    // Centre of chip `chip` of a section, or of its switch box.
    P chipPoint(int section, int chip, bool onSwitch) const
    {
        const int n = section == 0 ? 6 : 2;
        const auto r = ChipGeometry::chipRect(chips.getSectionRect(section), chip, n);
        // The body point lies three quarters across the chip, to the right of the switch box at
        // its left edge.
        return onSwitch ? ChipGeometry::chipSwitchRect(r).getCentre() : r.getCentre().translated(r.getWidth() / 4, 0);
    }

    // Declaration order matters: owner takes the engine's address and chips that of owner, so the
    // engine is built first and destroyed after them.
    Loudness engine;
    LoudnessInterfaceObserver owner{&engine, "LimiterChipsTest"};
    LoudnessLimiterChipComponent chips{&owner};
    RebuildCounter counter;
    std::vector<int> selections;
};
} // namespace

TEST(ChipGeometry, ChipRectangles)
{
    // The area is cut into n equal slots and each chip is its slot less 1 px on every side: slot 1
    // of 3 in 30 px from x = 10 starts at 20, so its chip starts at 21 and is 8 wide. Sizes stop
    // at 0 rather than going negative, and no chips or no width gives an empty rectangle.
    const struct
    {
        R area;
        int i, n;
        R expected;
    } rows[] = {
        {{0, 0, 100, 20}, 0, 4, {1, 1, 23, 18}},
        {{0, 0, 100, 20}, 3, 4, {76, 1, 23, 18}},
        {{10, 5, 30, 10}, 1, 3, {21, 6, 8, 8}},
        {{0, 0, 2, 1}, 0, 1, {1, 1, 0, 0}},
        {{0, 0, 100, 20}, 0, 0, {}},
        {{0, 0, 0, 20}, 0, 2, {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ChipGeometry::chipRect(row.area, row.i, row.n), row.expected) << row.area.toString() << " " << row.i;
}

TEST(ChipGeometry, SwitchBoxAndLabel)
{
    // With a the smaller of 30 and 0.38 of the chip's width, the box is min(a, max(18, 0.92 h))
    // wide. For 60 x 22 that is min(22.8, max(18, 20.24)) = 20.24.
    const struct
    {
        R chip;
        float switchWidth;
    } rows[] = {
        {{0, 0, 40, 22}, 15.2f},  // a = 15.2 < 18
        {{0, 0, 60, 22}, 20.24f}, // a = 22.8, 0.92 h = 20.24
        {{0, 0, 100, 14}, 18.0f}, // a = 30, 0.92 h < 18
        {{0, 0, 100, 40}, 30.0f}, // a = 30 < 0.92 h
    };
    for (const auto& row : rows)
    {
        const auto box = ChipGeometry::chipSwitchRect(row.chip);
        EXPECT_NEAR(box.getWidth(), row.switchWidth, 1e-4) << row.chip.toString();
        EXPECT_EQ(box.getHeight(), row.chip.getHeight());
        const auto label = ChipGeometry::chipLabelRect(row.chip, true);
        EXPECT_NEAR(label.getX(), row.switchWidth, 1e-4);
        EXPECT_NEAR(label.getRight(), row.chip.getRight(), 1e-4);
    }
    EXPECT_TRUE(ChipGeometry::chipSwitchRect({0, 0, 0, 22}).isEmpty());
    // Below 40 px the label takes the whole chip; without a switch always.
    EXPECT_EQ(ChipGeometry::chipLabelRect({0, 0, 39, 22}, true), R(0, 0, 39, 22));
    EXPECT_EQ(ChipGeometry::chipLabelRect({0, 0, 80, 22}, false), R(0, 0, 80, 22));
}

TEST(ChipGeometry, HitTestFindsChipsPartsAndGaps)
{
    const R area(0, 0, 200, 20); // 4 chips of 50 px: chip i spans i*50 + 1 .. i*50 + 49
    // The chips are 48 x 18, so the switch box is 18 px wide and ends at x = 19 in chip 0: 5 hits
    // it and 30 hits the body.
    const struct
    {
        P point;
        bool hasSwitch;
        int chip, part;
    } rows[] = {
        {{5, 10}, true, 0, ChipGeometry::switchBox},
        {{30, 10}, true, 0, ChipGeometry::body},
        {{5, 10}, false, 0, ChipGeometry::body},
        {{148.5f, 10}, true, 2, ChipGeometry::body},
        {{150.5f, 10}, true, -1, ChipGeometry::none}, // the gap between chips 2 and 3
        {{199.9f, 10}, true, -1, ChipGeometry::none},
        {{100, 0.5f}, true, -1, ChipGeometry::none}, // above the chip's top inset
        {{250, 10}, true, -1, ChipGeometry::none},
    };
    for (const auto& row : rows)
    {
        // Starts at an odd value to prove that a miss writes the part as well.
        int part = -5;
        EXPECT_EQ(ChipGeometry::chipHitTest(area, 4, row.hasSwitch, row.point, &part), row.chip)
            << row.point.toString();
        EXPECT_EQ(part, row.part) << row.point.toString();
    }
    // Narrow chips (8 of 25 px) have no switch box.
    int part = 0;
    EXPECT_EQ(ChipGeometry::chipHitTest(area, 8, true, {3, 10}, &part), 0);
    EXPECT_EQ(part, ChipGeometry::body);
}

TEST(ChipGeometry, EmptyAreaOrListDrawsNothing)
{
    juce::Image image(juce::Image::ARGB, 120, 40, true);
    juce::Graphics g(image);
    std::vector<ChipItem> chips{{0, "HP", false, true, true, true}};
    drawChipRow(g, {}, chips, juce::Colours::darkgrey, juce::Colours::cyan);
    drawChipRow(g, {0, 0, 120, 40}, {}, juce::Colours::darkgrey, juce::Colours::cyan);
    EXPECT_FALSE(anyPixelDrawn(image));
    // The same chip in a real area does leave pixels, so the check above cannot pass just because
    // the helper finds nothing.
    drawChipRow(g, {0, 0, 120, 40}, chips, juce::Colours::darkgrey, juce::Colours::cyan);
    EXPECT_TRUE(anyPixelDrawn(image));
}

TEST_F(LimiterChips, ItemsAndLabels)
{
    // Indexed by chip and giving the item number, which does not follow the order in the row: chip
    // 0, Integrated, is item 5.
    const int section0[] = {5, 1, 0, 2, 4, 3};
    for (int chip = 0; chip < 6; ++chip)
        EXPECT_EQ(LoudnessLimiterChipComponent::getItemForChip(0, chip), section0[chip]);
    EXPECT_EQ(LoudnessLimiterChipComponent::getItemForChip(0, 6), -1);
    EXPECT_EQ(LoudnessLimiterChipComponent::getItemForChip(1, 1), 7);
    EXPECT_EQ(LoudnessLimiterChipComponent::getItemForChip(2, 0), -1);
    const auto chipsNow = chips.buildChips(0);
    const char* labels[] = {"Integrated", "Short term", "Momentary", "RMS", "Peak", "True Peak"};
    for (int chip = 0; chip < 6; ++chip)
    {
        EXPECT_EQ(chipsNow[(size_t) chip].label, labels[chip]);
        EXPECT_TRUE(chipsNow[(size_t) chip].hasSwitch);
    }
    EXPECT_EQ(LoudnessLimiterChipComponent::getItemLabel(6), "Gain & Response");
    EXPECT_EQ(LoudnessLimiterChipComponent::getItemLabel(7), "Compensation");
    EXPECT_EQ(LoudnessLimiterChipComponent::getItemLabel(8), "");
    chips.setSelectedItem(9);
    EXPECT_EQ(chips.getSelectedItem(), -1);
}

TEST_F(LimiterChips, SwitchTogglesOnlyItsKindAndKeepsTheSelection)
{
    chips.selectItem(6);
    selections.clear();
    const bool before[6] = {engine.getMeterEnabled(0), engine.getMeterEnabled(1), engine.getMeterEnabled(2),
                            engine.getMeterEnabled(3), engine.getMeterEnabled(4), engine.getMeterEnabled(5)};
    // Chip 1 is the short-term kind.
    ASSERT_TRUE(chips.handleClick(chipPoint(0, 1, true)));
    for (int kind = 0; kind < 6; ++kind)
        EXPECT_EQ(engine.getMeterEnabled(kind), kind == 1 ? !before[kind] : before[kind]) << kind;
    EXPECT_EQ(chips.getSelectedItem(), 6);
    EXPECT_TRUE(selections.empty());
    EXPECT_EQ(counter.rebuilds, 1);
    EXPECT_EQ(chips.isItemActive(1), !before[1]);
    // Writing the value it already has changes nothing and asks for nothing.
    EXPECT_FALSE(chips.setMeterEnabled(1, !before[1]));
    // Item 6 is not a meter and has nothing to switch, so the call is refused and the count stays
    // at 1.
    EXPECT_FALSE(chips.setMeterEnabled(6, true));
    EXPECT_EQ(counter.rebuilds, 1);
}

TEST_F(LimiterChips, BodySelectsAndASecondClickDeselects)
{
    ASSERT_TRUE(chips.handleClick(chipPoint(0, 3, false)));
    EXPECT_EQ(chips.getSelectedItem(), 2); // chip 3 is RMS
    ASSERT_TRUE(chips.handleClick(chipPoint(0, 3, false)));
    EXPECT_EQ(chips.getSelectedItem(), -1);
    ASSERT_TRUE(chips.handleClick(chipPoint(1, 1, false)));
    EXPECT_EQ(chips.getSelectedItem(), 7);
    EXPECT_EQ(selections, (std::vector<int>{2, -1, 7}));
    EXPECT_FALSE(chips.handleClick({615, 39})); // outside every chip
    // Chips below 40 px have no switch: a click at their left edge selects.
    chips.setSectionRects(R(0, 0, 180, 24), R(200, 0, 100, 24));
    // Six slots in 180 px leave chips of 28 px, so x = 3 hits the body of chip 0 and its item 5
    // replaces the selected 7.
    ASSERT_TRUE(chips.handleClick({3, 12}));
    EXPECT_EQ(chips.getSelectedItem(), 5);
}

TEST_F(LimiterChips, CompensationChipIsActiveWhileLearningOrWithAStoredDelta)
{
    // The size of the delta counts and not its sign: 0.009 is too small, while -0.01 is enough.
    // Learning makes the chip active even with a delta of 0.
    const struct
    {
        bool learning;
        float delta;
        bool active;
    } rows[] = {{false, 0.0f, false},
                {false, 0.009f, false},
                {false, -0.01f, true},
                {false, 3.0f, true},
                {true, 0.0f, true}};
    for (const auto& row : rows)
    {
        engine.setBool(B::compensationLearn, row.learning, false);
        engine.setFloat(F::compensationGainDeltaDb, row.delta, false);
        EXPECT_EQ(chips.isItemActive(7), row.active) << row.delta << " learning " << row.learning;
    }
    // The last row leaves learning on, so this also shows that item 6 does not follow it.
    EXPECT_FALSE(chips.isItemActive(6));
}

TEST_F(LimiterChips, DisabledComponentIgnoresClicksAndDrawsNothing)
{
    EXPECT_TRUE(chips.hitTest(20, 20));
    // Inside the component but outside both strips: a false result lets JUCE pass the mouse on to
    // what lies beneath.
    EXPECT_FALSE(chips.hitTest(615, 2));
    chips.setChipsEnabled(false);
    EXPECT_FALSE(chips.hitTest(20, 20));
    EXPECT_FALSE(chips.handleClick(chipPoint(0, 1, false)));
    EXPECT_EQ(chips.getItemCount(0), 0);
    juce::Image image(juce::Image::ARGB, 620, 40, true);
    juce::Graphics g(image);
    chips.paint(g);
    EXPECT_FALSE(anyPixelDrawn(image));
    chips.setChipsEnabled(true);
    chips.paint(g);
    EXPECT_TRUE(anyPixelDrawn(image));

    // An empty strip rectangle draws nothing for its section.
    juce::Image second(juce::Image::ARGB, 620, 40, true);
    juce::Graphics g2(second);
    chips.setArea({0, 0}, {0, 0});
    chips.paint(g2);
    EXPECT_FALSE(anyPixelDrawn(second));
    // The area is restored first so that only the empty strips can stop the drawing. One has no
    // width and the other no height, and either is enough.
    chips.setArea({0, 0}, {620, 40});
    chips.setSectionRects(R(10, 8, 0, 24), R(410, 8, 200, 0));
    juce::Graphics g3(second);
    chips.paintChipRow(g3, 0);
    chips.paintChipRow(g3, 1);
    EXPECT_FALSE(anyPixelDrawn(second));
}
