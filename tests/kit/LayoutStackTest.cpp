/*
 * Checks the flex-box pool, the right-aligned button row and the divider rule for neighbouring
 * groups. Pool tests build boxes through one LayoutStack, fill it to its last box and then go past
 * it, because from there on parent and child can be the same object. Row and divider tests run
 * tables of hand-computed geometry through the real components or through a plain function. One
 * test then repeats the divider rule on a manager's own groups, where the result is stored as a
 * component property.
 */
#include "qel_common/kit/GuiComponentManager.h"
#include "qel_common/kit/LayoutStack.h"
#include "qel_common/kit/PluginComponentProperties.h"

#include <gtest/gtest.h>

namespace
{
using Direction = juce::FlexBox::Direction;

// Box addresses are compared rather than contents, because callers keep the returned references
// while they go on adding boxes. After reset() the same object must come back, so a reference from
// an earlier build then points into the new one.
TEST(LayoutStack, boxesComeFromThePoolInOrder)
{
    LayoutStack stack;
    juce::Component a, b;
    auto& first = stack.pushGroup((int) Direction::column);
    auto& second = stack.addItem(&a);
    EXPECT_EQ(&first, &stack.getBox(0));
    EXPECT_EQ(&second, &stack.getBox(1));
    EXPECT_EQ(first.flexDirection, Direction::column);
    EXPECT_EQ(second.flexDirection, Direction::row);
    ASSERT_EQ(second.items.size(), 1);
    EXPECT_EQ(second.items[0].associatedComponent, &a);
    EXPECT_FLOAT_EQ(second.items[0].flexGrow, 1.0f);
    EXPECT_EQ(stack.getUsed(), 2u);

    // The next build starts at the front again with clean boxes.
    first.items.add(juce::FlexItem(b));
    // Both values differ from the FlexBox defaults, so the checks after reset() fail if a reused
    // box carries over settings from the previous build.
    first.justifyContent = juce::FlexBox::JustifyContent::center;
    first.flexWrap = juce::FlexBox::Wrap::wrap;
    stack.reset();
    auto& again = stack.pushGroup((int) Direction::row);
    EXPECT_EQ(&again, &first);
    EXPECT_TRUE(again.items.isEmpty());
    EXPECT_EQ(again.justifyContent, juce::FlexBox::JustifyContent::flexStart);
    EXPECT_EQ(again.flexWrap, juce::FlexBox::Wrap::noWrap);
    EXPECT_EQ(again.alignItems, juce::FlexBox::AlignItems::stretch);
    EXPECT_EQ(again.alignContent, juce::FlexBox::AlignContent::stretch);
}

TEST(LayoutStack, anExhaustedPoolKeepsHandingOutTheLastBoxUnchanged)
{
    LayoutStack stack;
    juce::Component c;
    // Stops one short of the pool size, so that the next push takes the last free box.
    for (std::size_t i = 0; i + 1 < LayoutStack::poolSize; ++i)
        stack.pushGroup((int) Direction::row);
    auto& last = stack.pushGroup((int) Direction::column); // the 1024th
    last.items.add(juce::FlexItem(c));
    EXPECT_TRUE(stack.isExhausted());

    // Exhaustion neither throws nor returns null. The caller gets the last box back as it was, so
    // the requested row direction is dropped and the earlier item stays.
    auto& beyond = stack.pushGroup((int) Direction::row); // the 1025th
    EXPECT_EQ(&beyond, &last);
    EXPECT_EQ(beyond.flexDirection, Direction::column) << "direction not applied";
    EXPECT_EQ(beyond.items.size(), 1) << "items kept";

    // Each call adds its component to that same last box: 1 item before, 3 after two calls, while
    // the used count stays at the pool size.
    stack.addItem(&c);
    stack.addItem(&c);
    EXPECT_EQ(last.items.size(), 3) << "further items pile up in the last box";
    EXPECT_EQ(stack.getUsed(), LayoutStack::poolSize);
}

TEST(LayoutStack, aBoxIsNeverNestedInsideItself)
{
    LayoutStack stack;
    juce::Component c;
    for (std::size_t i = 0; i + 1 < LayoutStack::poolSize; ++i)
        stack.pushGroup((int) Direction::row);
    // The usual pattern, past the end of the pool: parent and child are the same box.
    auto& parent = stack.pushGroup((int) Direction::column);
    // The pool is used up by the parent, so addItem puts the component into the parent box itself
    // and returns that box.
    auto& child = stack.addItem(&c);
    ASSERT_EQ(&parent, &child);
    // Accepting this would make the box an item of itself, and performLayout, which walks into
    // nested boxes, would never come back.
    EXPECT_FALSE(LayoutStack::addBoxItem(parent, child));
    EXPECT_EQ(parent.items.size(), 1) << "only the component item";

    // Deeper cycles are refused too; a real nesting is accepted.
    juce::FlexBox outer, inner;
    EXPECT_TRUE(LayoutStack::addBoxItem(outer, inner, juce::FlexItem().withFlex(2.0f)));
    EXPECT_EQ(outer.items[0].associatedFlexBox, &inner);
    EXPECT_FLOAT_EQ(outer.items[0].flexGrow, 2.0f);
    // outer already holds inner, so the reverse link would close a cycle of two boxes. The refusal
    // must also leave inner without a half-added item.
    EXPECT_FALSE(LayoutStack::addBoxItem(inner, outer));
    EXPECT_TRUE(inner.items.isEmpty());

    // The refused layout still lays out (no endless recursion).
    parent.performLayout(juce::Rectangle<float>(0, 0, 100, 20));
    // The parent is a column, so its one item is stretched across the full width of 100.
    EXPECT_EQ(c.getWidth(), 100);
}

TEST(LayoutStack, groupComponentsComeFromTheManager)
{
    GuiComponentManager m;
    LayoutStack stack;
    auto& box = stack.addGroupComponent(m, "Levels", "page");
    ASSERT_EQ(box.items.size(), 1);
    // Asking the manager again with the same two strings has to give the same component, so the
    // box refers to the manager's group and not to a separate copy.
    EXPECT_EQ(box.items[0].associatedComponent, m.getGroup("Levels", "page"));
}

//==============================================================================
struct Sized : juce::Component
{
    Sized(int w, int h) { setSize(w, h); }
};

// Each entry takes its width plus 4 px, an empty slot takes 4 px alone, and the row ends at the
// parent's right edge. For widths 30 and 40 in a parent of 500 the row is 34 + 44 = 78 wide, so x
// starts at 422 and the second button sits at 422 + 34 = 456. A row wider than its parent is not
// clamped: 40 - 68 gives -28.
TEST(ButtonRow, rowsAreRightAlignedFourPixelsApart)
{
    struct Case
    {
        const char* name;
        int parentWidth;
        std::vector<int> widths; // 0: an empty slot
        std::vector<int> xs;     // expected x of each non-empty entry
    };
    const Case cases[] = {
        {"two buttons", 500, {30, 40}, {422, 456}},
        {"a gap of 8 px between neighbours", 200, {20, 0, 20}, {148, 176}},
        {"one button", 100, {50}, {46}},
        {"wider than the parent", 40, {30, 30}, {-28, 6}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::Component parent;
        parent.setSize(c.parentWidth, 40);
        // Holds the components by pointer, so their addresses in entries stay valid when this
        // vector grows.
        std::vector<std::unique_ptr<Sized>> owned;
        std::vector<juce::Component*> entries;
        for (int w : c.widths)
        {
            if (w == 0)
            {
                entries.push_back(nullptr);
                continue;
            }
            owned.push_back(std::make_unique<Sized>(w, 22));
            entries.push_back(owned.back().get());
        }
        ButtonRow row(&parent, entries);
        row.addAll();
        // Empty slots have no expected x, so the sizes must match before both lists are indexed
        // together.
        ASSERT_EQ(owned.size(), c.xs.size());
        for (std::size_t i = 0; i < owned.size(); ++i)
        {
            EXPECT_EQ(owned[i]->getX(), c.xs[i]) << i;
            EXPECT_EQ(owned[i]->getY(), 5);
            EXPECT_EQ(owned[i]->getHeight(), 22);
            EXPECT_TRUE(owned[i]->isVisible());
            EXPECT_EQ(owned[i]->getParentComponent(), &parent);
        }
        if (!owned.empty())
        {
            EXPECT_EQ(owned.back()->getRight(), c.parentWidth - 4) << "4 px after the last one";
        }
    }
}

TEST(ButtonRow, visibilityChangesRelayoutOnlyWhenSomethingChanged)
{
    juce::Component parent;
    parent.setSize(300, 40);
    Sized a(30, 20), b(40, 20);
    ButtonRow row(&parent, {&a, nullptr, &b});
    EXPECT_EQ(row.getWidth(), 34 + 4 + 44);
    row.addAll();
    // Moves the button off its place on purpose: if it is still at 0, 0 after the next call, no
    // layout has run.
    a.setTopLeftPosition(0, 0);
    row.setVisible(true); // nothing changes: no layout
    EXPECT_EQ(a.getPosition(), juce::Point<int>(0, 0));
    row.setVisible(false);
    EXPECT_FALSE(a.isVisible());
    EXPECT_FALSE(b.isVisible());
    // The row is 82 wide, so a is put back at 300 - 82 = 218 even though it has just been hidden.
    EXPECT_EQ(a.getX(), 300 - row.getWidth()) << "a change lays the row out";
    row.setVisible(true);
    EXPECT_TRUE(a.isVisible() && b.isVisible());

    ButtonRow empty(&parent, {});
    empty.layout();
    EXPECT_EQ(empty.getWidth(), 0);
}

//==============================================================================
TEST(GroupDividers, neighboursWithinTwelvePixelsGetADivider)
{
    // A candidate is visible, titled and bounds, in that order. The flag belongs to the right-hand
    // group of a pair, so the first group in each case expects false.
    struct Case
    {
        const char* name;
        std::vector<GroupDividerCandidate> groups;
        std::vector<bool> expected;
    };
    // The gap must be 0 to 12 px, and the vertical overlap must be more than half: 20 of 40 fails,
    // 21 of 40 passes. With heights 100 and 50 an overlap of 50 is enough, so the taller group is
    // not the measure.
    const Case cases[] = {
        {"12 px apart, equal heights", {{true, true, {0, 0, 100, 50}}, {true, true, {112, 0, 100, 50}}}, {false, true}},
        {"13 px apart", {{true, true, {0, 0, 100, 50}}, {true, true, {113, 0, 100, 50}}}, {false, false}},
        {"touching", {{true, true, {0, 0, 100, 50}}, {true, true, {100, 0, 100, 50}}}, {false, true}},
        {"overlapping horizontally", {{true, true, {0, 0, 100, 50}}, {true, true, {99, 0, 100, 50}}}, {false, false}},
        {"untitled neighbour", {{true, false, {0, 0, 100, 50}}, {true, true, {105, 0, 100, 50}}}, {false, false}},
        {"untitled group itself", {{true, true, {0, 0, 100, 50}}, {true, false, {105, 0, 100, 50}}}, {false, false}},
        {"hidden neighbour", {{false, true, {0, 0, 100, 50}}, {true, true, {105, 0, 100, 50}}}, {false, false}},
        {"overlap exactly half of the lower",
         {{true, true, {0, 0, 100, 100}}, {true, true, {100, 25, 100, 50}}},
         {false, true}},
        {"overlap exactly half", {{true, true, {0, 0, 100, 40}}, {true, true, {100, 20, 100, 40}}}, {false, false}},
        {"overlap more than half", {{true, true, {0, 0, 100, 40}}, {true, true, {100, 19, 100, 40}}}, {false, true}},
        {"three in a row",
         {{true, true, {0, 0, 50, 30}}, {true, true, {60, 0, 50, 30}}, {true, true, {120, 0, 50, 30}}},
         {false, true, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(computeGroupDividers(c.groups), c.expected) << c.name;
}

// right starts 8 px after left ends and gets the divider. untitled is only 2 px from right but has
// no title, so it gets none. Moving right to x 130 widens the gap to 30 px, and the next pass has
// to clear the flag it set before.
TEST(GroupDividers, theManagerMarksItsGroupsAndRepaintsOnlyChanges)
{
    GuiComponentManager m;
    auto* left = m.getGroup("Left", "");
    auto* right = m.getGroup("Right", "");
    auto* untitled = m.getGroup("", "spacer");
    left->setBounds(0, 0, 100, 60);
    right->setBounds(108, 0, 100, 60);
    untitled->setBounds(210, 0, 100, 60);
    m.layoutGroupDividers();
    EXPECT_FALSE(PluginProps::get(*left, PluginProps::groupDivider));
    EXPECT_TRUE(PluginProps::get(*right, PluginProps::groupDivider));
    EXPECT_FALSE(PluginProps::get(*untitled, PluginProps::groupDivider));
    // Reading a property that was never set also gives false, so only contains() shows that
    // nothing was written.
    EXPECT_FALSE(untitled->getProperties().contains(PluginProps::groupDivider)) << "unchanged groups untouched";

    right->setTopLeftPosition(130, 0);
    m.layoutGroupDividers();
    EXPECT_FALSE(PluginProps::get(*right, PluginProps::groupDivider));
}
} // namespace
