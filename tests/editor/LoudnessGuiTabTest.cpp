/*
 * Checks the base class of the editor's pages without opening an editor: the pool of flex boxes a
 * page build draws from, the areas inside group frames, the widgets made on demand by name, where
 * popups open, who owns the update table, and the statistics overlay. Small subclasses open up the
 * steps a page would run itself, so a test can start a build or a timer tick directly. Builds take
 * boxes from the pool in order and a reset starts again at the first. The last tests depend on
 * lifetimes, so the order of declarations matters there.
 */
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/params/PluginParams.h"
#include "qel_common/params/PluginValueNames.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/pages/LoudnessGuiTab.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/stats/LoudnessMeterStatistics.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace
{
// A tab with its build start exposed.
struct TestTab : LoudnessGuiTab
{
    // Begins a build as a page does: the boxes go back to the pool and the next push hands out the
    // first one again.
    void startBuild() { resetLayout(); }
};

// Compares exactly, without a tolerance. The tests use small whole numbers, which a float holds
// without rounding.
bool sameRect(juce::Rectangle<float> a, juce::Rectangle<float> b)
{
    return a.getX() == b.getX() && a.getY() == b.getY() && a.getWidth() == b.getWidth()
           && a.getHeight() == b.getHeight();
}

TEST(LoudnessGuiTab, FreshTab)
{
    TestTab tab;
    EXPECT_EQ(tab.getLayoutId(), 0);
    EXPECT_EQ(tab.getLayoutStack().getUsed(), 0u);
    EXPECT_EQ(LayoutStack::poolSize, 1024u);
    EXPECT_EQ(tab.getNumChildComponents(), 0) << "no widget before a page asks for one";
    struct Margin
    {
        float top, right, bottom, left;
    };
    // Each row is top, right, bottom, left. The loop runs to numMarginPresets, so this table needs
    // a row for each preset, in preset order.
    const Margin expected[] = {{2, 2, 2, 2}, {0, 2, 0, 2}, {2, 2, 0, 2}, {2, 0, 0, 2}, {2, 3, 0, 0},
                               {2, 0, 0, 0}, {0, 2, 0, 2}, {3, 2, 0, 2}, {0, 2, 0, 2}};
    for (int i = 0; i < LoudnessGuiTab::numMarginPresets; ++i)
    {
        const auto& m = tab.marginPreset(i);
        EXPECT_EQ(m.top, expected[i].top) << i;
        EXPECT_EQ(m.right, expected[i].right) << i;
        EXPECT_EQ(m.bottom, expected[i].bottom) << i;
        EXPECT_EQ(m.left, expected[i].left) << i;
    }
}

TEST(LoudnessGuiTab, BuildsReuseTheSameBoxes)
{
    TestTab tab;
    juce::Component widget;
    // Keeps the addresses of the first build's boxes to compare with the second. The pool keeps
    // its boxes across a reset, so the pointers stay valid.
    std::vector<juce::FlexBox*> first;
    for (int i = 0; i < 5; ++i)
    {
        // The first build alternates, so boxes 0, 2 and 4 were rows. The second build asks for
        // columns only, which shows that the direction is set anew and not left over.
        auto& box = i % 2 == 0 ? tab.pushRow() : tab.pushColumn();
        box.items.add(juce::FlexItem(widget).withWidth(10.0f));
        first.push_back(&box);
    }
    tab.startBuild();
    EXPECT_EQ(tab.getLayoutStack().getUsed(), 0u);
    for (int i = 0; i < 5; ++i)
    {
        auto& box = tab.pushColumn();
        EXPECT_EQ(&box, first[static_cast<size_t>(i)]) << i;
        EXPECT_TRUE(box.items.isEmpty()) << "a box starts every build empty";
        EXPECT_EQ(box.flexDirection, juce::FlexBox::Direction::column);
        EXPECT_EQ(box.flexWrap, juce::FlexBox::Wrap::noWrap);
        EXPECT_EQ(box.justifyContent, juce::FlexBox::JustifyContent::flexStart);
    }
}

TEST(LoudnessGuiTab, ExhaustedPoolHandsOutTheLastBoxAgain)
{
    TestTab tab;
    juce::FlexBox* last = nullptr;
    // Takes all 1024 boxes, so last is the final one in the pool and the next push has none left
    // to give.
    for (size_t i = 0; i < LayoutStack::poolSize; ++i)
        last = &tab.pushRow();
    last->items.add(juce::FlexItem().withWidth(3.0f));
    // A push beyond the pool still returns a valid reference, but to a box in use. Its one item
    // stays, and the used count stays at the pool size.
    auto& extra = tab.pushColumn();
    EXPECT_EQ(&extra, last);
    EXPECT_EQ(extra.items.size(), 1) << "returned unchanged, not reset";
    EXPECT_EQ(tab.getLayoutStack().getUsed(), LayoutStack::poolSize);
}

TEST(LoudnessGuiTab, GroupContentAreas)
{
    struct Case
    {
        juce::Rectangle<float> group;
        juce::Rectangle<float> shortArea, tallArea;
    };
    // The content starts 8 px in and 16 px down and is 16 px narrower: 300 wide gives 284. The
    // height loses 16 px and then gains 8, or 16 for the tall form: 120 gives 112 or 120. The loss
    // is clamped at 0 before the gain, so a group 10 px high gives 8 and not 2.
    const Case cases[] = {
        {{100, 50, 300, 120}, {108, 66, 284, 112}, {108, 66, 284, 120}},
        {{100, 50, 10, 10}, {108, 66, 0, 8}, {108, 66, 0, 16}},
        {{0, 0, 0, 0}, {8, 16, 0, 8}, {8, 16, 0, 16}},
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE(sameRect(LoudnessGuiTab::groupContentBounds(c.group, false), c.shortArea)) << c.group.toString();
        EXPECT_TRUE(sameRect(LoudnessGuiTab::groupContentBounds(c.group, true), c.tallArea)) << c.group.toString();
    }

    // Through a named group of the tab's own manager (no main content attached).
    TestTab tab;
    // The group is made by the first request for its name, and the area functions below find the
    // same one by that name.
    tab.getGroup("Visualization", {})->setBounds(100, 50, 300, 120);
    EXPECT_TRUE(sameRect(tab.getGroupContentBounds("Visualization"), {108, 66, 284, 112}));
    EXPECT_TRUE(sameRect(tab.getGroupContentBoundsTall("Visualization"), {108, 66, 284, 120}));
    // A group asked for before it exists is made empty: x 8, y 16, width 0.
    EXPECT_TRUE(sameRect(tab.getGroupContentBounds("Unknown"), {8, 16, 0, 8}));
}

TEST(LoudnessGuiTab, InsetKinds)
{
    struct Case
    {
        int kind;
        juce::Rectangle<float> group, area;
    };
    // For a group 60 px high, kind 0 gives 60 - 16 + 8 = 52 and kind 1 gives 60 - 16 + 16 = 60.
    // Kind 2 starts 20 px down and gives 60 - 20 + 12 = 52. Kinds 3 and 4 extend nothing and give
    // 60 - 16 = 44 and 60 - 24 = 36. An unknown kind such as 99 is treated as kind 0.
    const Case cases[] = {
        {0, {10, 20, 100, 60}, {18, 36, 84, 52}},
        {1, {10, 20, 100, 60}, {18, 36, 84, 60}},
        {2, {10, 20, 100, 60}, {18, 40, 84, 52}},
        {3, {10, 20, 100, 60}, {18, 36, 84, 44}},
        {4, {10, 20, 100, 60}, {18, 36, 84, 36}},
        {99, {10, 20, 100, 60}, {18, 36, 84, 52}},
        // Smaller than its insets: kinds 3 and 4 give nothing, the others the bottom extension.
        {3, {0, 0, 10, 10}, {8, 16, 0, 0}},
        {4, {0, 0, 10, 10}, {8, 16, 0, 0}},
        {1, {0, 0, 10, 10}, {8, 16, 0, 16}},
        {2, {0, 0, 10, 10}, {8, 20, 0, 12}},
        {0, {0, 0, 10, 10}, {8, 16, 0, 8}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(sameRect(LoudnessGuiTab::insetContentBounds(c.group, c.kind), c.area))
            << "kind " << c.kind << " of " << c.group.toString() << " gives "
            << LoudnessGuiTab::insetContentBounds(c.group, c.kind).toString();

    // Only y moves, up for a negative offset and down for a positive one. The size is kept.
    EXPECT_TRUE(sameRect(LoudnessGuiTab::offsetGroupBounds({5, 100, 50, 40}, -6.0f), {5, 94, 50, 40}));
    EXPECT_TRUE(sameRect(LoudnessGuiTab::offsetGroupBounds({5, 100, 50, 40}, 7.0f), {5, 107, 50, 40}));
}

TEST(LoudnessGuiTab, TitledSectionHoldsExactlyItsItem)
{
    TestTab tab;
    juce::Component a, b;
    // The box starts as a row with two items, so the checks below show that the call empties it
    // and turns it into a column before adding its own item.
    auto& box = tab.pushRow();
    box.items.add(juce::FlexItem(a));
    box.items.add(juce::FlexItem(b));
    // The group needs its bounds before the call, which lays the item out at once: the widget's
    // position is checked with no further layout step.
    tab.getGroup("Section", {})->setBounds(0, 0, 200, 100);
    tab.addTitledSection(box, "Section", juce::FlexItem(a), true);
    ASSERT_EQ(box.items.size(), 1);
    EXPECT_EQ(box.flexDirection, juce::FlexBox::Direction::column);
    EXPECT_EQ(box.items[0].associatedComponent, &a);
    EXPECT_EQ(box.items[0].height, 22.0f);
    // Laid out in the default inset area (8, 16, 184, 92) with the 2-px margin.
    EXPECT_EQ(a.getBounds(), juce::Rectangle<int>(10, 18, 180, 22));
}

TEST(LoudnessGuiTab, ButtonPlaceholderKeepsColumnsAligned)
{
    juce::FlexBox row;
    LoudnessGuiTab::addButtonPlaceholder(row);
    ASSERT_EQ(row.items.size(), 2);
    EXPECT_EQ(row.items[0].width, 5.0f);
    EXPECT_EQ(row.items[1].width, 60.0f);
    EXPECT_EQ(row.items[0].height, 22.0f);
    EXPECT_EQ(row.items[1].height, 22.0f);
}

TEST(LoudnessGuiTab, ListBoxesTakeTheOutputAndNormalColours)
{
    // Declared before the tab so that it is destroyed after it: the list box uses a look and feel
    // that belongs to this manager, and JUCE needs that to outlive the component.
    PluginLookAndFeelManager manager;
    TestTab tab;
    tab.lookAndFeelManager = &manager;
    auto* list = tab.getListBox("presets", nullptr);
    ASSERT_NE(list, nullptr);
    const auto output = manager.getColour(PluginLookAndFeelManager::outputKey);
    EXPECT_EQ(list->findColour(juce::ListBox::textColourId), output);
    EXPECT_EQ(list->findColour(juce::ListBox::outlineColourId), output);
    // The background is the normal colour at 60 percent opacity, while text and outline use the
    // output colour unchanged.
    EXPECT_EQ(list->findColour(juce::ListBox::backgroundColourId),
              manager.getColour(PluginLookAndFeelManager::normalKey).withAlpha(0.6f));
    EXPECT_EQ(&list->getLookAndFeel(), &manager.getLookAndFeel(PluginLookAndFeelManager::outputKey));
    tab.detachListModels();
}

// A popup opens in the component manager nearest above its target, however deep the target sits
// in it (a manager nested in a page, here a second tab inside a plain holder, wins over the outer
// one); without a manager above it, in the target's own parent; for a target without a parent,
// or without a target (the menu at the mouse), in the main content (here the outer tab).
TEST(LoudnessGuiTab, PopupsOpenInTheNearestComponentManager)
{
    TestTab outer;
    TestTab nested;
    juce::Component holder, row, deep, direct, plainParent, loose, orphan;
    // Builds outer > holder > nested > row > deep, with direct also inside nested. The loose
    // component sits in a plain parent outside this tree, and orphan has no parent.
    outer.addAndMakeVisible(holder);
    holder.addAndMakeVisible(nested);
    nested.addAndMakeVisible(row);
    row.addAndMakeVisible(deep);
    nested.addAndMakeVisible(direct);
    plainParent.addAndMakeVisible(loose);
    struct Case
    {
        const char* what;
        juce::Component* target;
        juce::Component* parent;
    };
    // The search starts above the target, not at it. That is why the nested manager, as a target,
    // opens its popup in the outer one.
    const Case cases[] = {
        {"deep inside the nested manager", &deep, &nested},
        {"a direct child of the nested manager", &direct, &nested},
        {"the nested manager itself", &nested, &outer},
        {"without a manager above it", &loose, &plainParent},
        {"without a parent", &orphan, &outer},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(outer.findPopupParent(c.target), c.parent) << c.what;
        // The menu options must carry the same parent as the lookup and keep the target itself, so
        // both are checked for each case.
        const auto options = outer.makePopupMenuOptions(c.target);
        EXPECT_EQ(options.getParentComponent(), c.parent) << c.what;
        EXPECT_EQ(options.getTargetComponent(), c.target) << c.what;
    }
    // Without a target the options still get a parent, but their target stays null.
    EXPECT_EQ(outer.findPopupParent(nullptr), &outer);
    const auto atMouse = outer.makePopupMenuOptions(nullptr);
    EXPECT_EQ(atMouse.getParentComponent(), &outer);
    EXPECT_EQ(atMouse.getTargetComponent(), nullptr);
}
} // namespace

namespace
{
TEST(LoudnessGuiTab, WidgetsNamedAfterParameters)
{
    TestTab tab;
    // The text comes from the parameter, and the second argument is only a context. Parameter and
    // context together identify the label, so one parameter can have several labels.
    auto* label = tab.getFloatParamLabel(PluginParamFloat::bpm, "");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getText(), "BPM");
    EXPECT_EQ(tab.getFloatParamLabel(PluginParamFloat::bpm, ""), label) << "made once, found again";
    EXPECT_NE(tab.getFloatParamLabel(PluginParamFloat::bpm, "other"), label) << "another context, another label";
    EXPECT_EQ(tab.getFloatParamLabelItem(PluginParamFloat::bpm, "", 130.0f).width, 130.0f);

    auto* text = tab.getBoolParamTextButton(PluginParamBool::showAxis, "row");
    EXPECT_EQ(text->getButtonText(), juce::String::fromUTF8(PluginParams::getBoolLabel(PluginParamBool::showAxis)));
    // The icon name in angle brackets is turned into a single character of the symbol font, and
    // the "symbolic" property marks the button as showing one.
    auto* icon = tab.getBoolParamIconButton(PluginParamBool::analyzeAll, "<layers_clear>", "toolbar");
    EXPECT_EQ(icon->getButtonText(), juce::String::charToString(0xE53C));
    EXPECT_TRUE((bool) icon->getProperties()["symbolic"]);

    // A row item is as wide as the text it shows; an icon is measured in the symbol font.
    juce::TextButton wide("A much longer caption than this");
    juce::TextButton narrow("OK");
    // Only the order of the widths is checked, since the pixel values depend on the fonts of the
    // machine.
    EXPECT_GT(LoudnessGuiTab::makeTextWidthItem(wide, LoudnessGuiTab::TextMeasure::button).width,
              LoudnessGuiTab::makeTextWidthItem(narrow, LoudnessGuiTab::TextMeasure::button).width);
    EXPECT_EQ(LoudnessGuiTab::makeTextWidthItem(*icon, LoudnessGuiTab::TextMeasure::symbolicButton).associatedComponent,
              icon);
}
} // namespace

namespace
{
// A tab whose update table has rows of cell components; each cell notes, when it is deleted,
// whether its table had already let go of its model (the row and cell components must go while
// the list box is whole, not from inside its destructor).
struct RowsTab : LoudnessGuiTab
{
    // Kept outside the tab because the cells write to it while the tab is being destroyed, and the
    // test reads it afterwards.
    struct Counts
    {
        int deleted = 0;
        int deletedWithModelAttached = 0;
    };
    struct Cell : juce::Component
    {
        Counts& counts;
        juce::TableListBox& table;
        Cell(Counts& c, juce::TableListBox& t) : counts(c), table(t) {}
        ~Cell() override
        {
            ++counts.deleted;
            if (table.getModel() != nullptr)
                ++counts.deletedWithModelAttached;
        }
    };

    explicit RowsTab(Counts& c) : counts(c) {}
    // Removes the table while this class is still whole. Once this destructor has finished, calls
    // to the model's virtual functions would no longer reach the overrides below.
    ~RowsTab() override { setUpdateTable(nullptr); }

    // The order matters: the tab owns the table first, because making a cell looks it up through
    // getUpdateTable(). Then come the model, the column and a size, since without them
    // updateContent() would have no cells to make.
    UpdateTable* install()
    {
        auto* table = setUpdateTable(std::make_unique<UpdateTable>());
        table->setModel(this);
        table->getHeader().addColumn("Download", 1, 120);
        table->setBounds(0, 0, 200, 200);
        table->updateContent();
        return table;
    }
    int getNumRows() override { return 3; }
    juce::Component* refreshComponentForCell(int, int, bool, juce::Component* existing) override
    {
        // An existing cell is handed back for reuse. A new one belongs to the table from here on,
        // which deletes it.
        return existing != nullptr ? existing : new Cell(counts, *getUpdateTable());
    }

    Counts& counts;
};

TEST(LoudnessGuiTab, UpdateTableIsReplacedAndDeletedWithItsModelDetachedFirst)
{
    enum class Ending
    {
        replaced,
        tabDeleted,
        subclassDeleted
    };
    for (const auto ending : {Ending::replaced, Ending::tabDeleted, Ending::subclassDeleted})
    {
        SCOPED_TRACE(static_cast<int>(ending));
        // Declared before the tab so that it outlives the cells, which hold a reference to it.
        RowsTab::Counts counts;
        auto tab = std::make_unique<RowsTab>(counts);
        // A SafePointer turns null when its component is deleted, so the deletion can be checked
        // without touching the dead object.
        juce::Component::SafePointer<juce::Component> first(tab->install());
        ASSERT_NE(first.getComponent(), nullptr);
        EXPECT_EQ(tab->getUpdateTable()->getModel(), static_cast<juce::TableListBoxModel*>(tab.get()));
        // The arguments are column id 1 and row 2, the last of the three rows. Without cells the
        // counts at the end would prove nothing.
        ASSERT_NE(tab->getUpdateTable()->getCellComponent(1, 2), nullptr) << "cells made for the three rows";
        switch (ending)
        {
            case Ending::replaced:
            {
                // Installing again deletes the first table at once. The second one is still alive
                // at the final check, so the count there comes from the first table's cells.
                auto* second = tab->install();
                EXPECT_EQ(first.getComponent(), nullptr) << "the old table is deleted";
                EXPECT_EQ(tab->getUpdateTable(), second);
                EXPECT_NE(second->getCellComponent(1, 0), nullptr);
                break;
            }
            case Ending::tabDeleted: tab.reset(); break;
            case Ending::subclassDeleted:
            {
                // The plain tab's destructor deletes a table the subclass left behind.
                struct Leaves : LoudnessGuiTab
                {};
                // This subclass has no cleanup of its own, so deleting the table falls to the base
                // class destructor.
                auto plain = std::make_unique<Leaves>();
                juce::Component::SafePointer<juce::Component> left(
                    plain->setUpdateTable(std::make_unique<LoudnessGuiTab::UpdateTable>()));
                plain.reset();
                EXPECT_EQ(left.getComponent(), nullptr);
                tab.reset();
                break;
            }
        }
        // Holds for each ending: the three cells are gone, and none of them saw a model still
        // attached to its table.
        EXPECT_GE(counts.deleted, 3);
        EXPECT_EQ(counts.deletedWithModelAttached, 0);
    }
}
} // namespace

namespace
{
// Fixed values; remembers which loudness type was asked for.
struct FixedStatistics : LoudnessStatisticsSource
{
    Values values{};
    float range = 6.5f;
    // Mutable because the query is const but has to record its argument.
    mutable int askedType = -1;
    Values getStatistics(int loudnessType) const override
    {
        askedType = loudnessType;
        return values;
    }
    float getLoudnessRange(int) const override { return range; }
};

// Makes the layout id and the timer callback reachable, so the test runs each tick itself instead
// of waiting for the timer.
struct OverlayTab : LoudnessGuiTab
{
    void setLayout(int id) { setLayoutId(id); }
    using LoudnessGuiTab::timerCallback;
};

// The overlay shows the current loudness type's statistics with the peak ratio that
// "meterTypeV2" selects (none for the other meter types), only on the statistics page, and only
// with an engine and a source.
TEST(LoudnessGuiTab, StatisticsOverlayFollowsTheLoudnessAndMeterTypes)
{
    LoudnessAudioProcessor processor{QEL_PRODUCT_IDENTIFIER};
    Loudness& engine = processor.getEngine();
    // Declared before the tab, which keeps only a pointer to it.
    FixedStatistics statistics;
    // Each value tells its index: entry 0 is -10, entry 8 is -18. A line that shows the wrong
    // entry is noticed at once.
    for (int i = 0; i < LoudnessStatisticsSource::valueCount; ++i)
        statistics.values[(size_t) i] = -10.0f - (float) i;
    statistics.values[4] = std::numeric_limits<float>::quiet_NaN();

    OverlayTab tab;
    // Adds one condition at a time: first nothing, then the statistics page, then the engine. A
    // tick must create no label while the source is still absent.
    tab.timerCallback();
    tab.setLayout(LoudnessGuiTab::statisticsLayoutId);
    tab.timerCallback();
    tab.engine = &engine;
    tab.timerCallback();
    EXPECT_EQ(tab.getNumLabels(), 0u) << "no source yet";
    tab.setStatisticsSource(&statistics);
    EXPECT_TRUE(tab.isTimerRunning());
    // Engine and source are now set, so the page alone keeps the overlay away.
    tab.setLayout(2);
    tab.timerCallback();
    EXPECT_EQ(tab.getNumLabels(), 0u) << "another page";
    tab.setLayout(LoudnessGuiTab::statisticsLayoutId);

    struct Case
    {
        int meterType;
        const char* ratioLine; // nullptr: none
    };
    // For types 8, 9 and 10 the ratio shown is the statistics entry with the same index, so the
    // expected texts are -18.00, -19.00 and -20.00.
    const Case cases[] = {{0, nullptr}, {7, nullptr}, {8, "PSR:"}, {9, "PLR:"}, {10, "Crest:"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.meterType);
        engine.setInt(PluginParamInt::loudnessTypeV2, LOUDNESS_TYPE_RMS_LINKED, false);
        engine.setInt(PluginParamInt::meterTypeV2, c.meterType, false);
        tab.timerCallback();
        // Still one label after several ticks: the overlay changes the text of its label instead
        // of adding another.
        ASSERT_EQ(tab.getNumLabels(), 1u);
        EXPECT_EQ(statistics.askedType, LOUDNESS_TYPE_RMS_LINKED);
        auto* label = tab.getLabel("StatisticsOverlay", "");
        juce::StringArray lines;
        lines.addLines(label->getText());
        ASSERT_EQ(lines.size(), c.ratioLine != nullptr ? 10 : 9) << label->getText();
        EXPECT_TRUE(lines[0].startsWith("Integrated (LUFS):")) << lines[0];
        EXPECT_TRUE(lines[0].contains("-10.00")) << lines[0];
        EXPECT_TRUE(lines[4].contains("    -   ")) << "a value that is not a number: " << lines[4];
        EXPECT_TRUE(lines[7].startsWith("Source:")) << lines[7];
        if (c.ratioLine != nullptr)
        {
            EXPECT_TRUE(lines[8].startsWith(c.ratioLine)) << lines[8];
            EXPECT_TRUE(lines[8].contains(juce::String(-10.0f - (float) c.meterType, 2))) << lines[8];
        }
        // Compared in full, spaces included, because the padding lines the values up in a column.
        // The 6.5 of the source is shown with two decimals.
        EXPECT_EQ(lines[lines.size() - 1], "LRA:                 6.50  LU");
        EXPECT_TRUE((bool) label->getProperties()["multiline"]);
        EXPECT_EQ(label->getJustificationType(), juce::Justification::centredLeft);
    }
    // Taking the source away also stops the timer, so no later tick can reach the statistics
    // object.
    tab.setStatisticsSource(nullptr);
    EXPECT_FALSE(tab.isTimerRunning());
}
} // namespace
