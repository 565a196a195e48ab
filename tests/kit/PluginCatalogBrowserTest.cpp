/*
 * Drives the catalog browser without a real window: a test shows it with a few entries, acts
 * through its search field, lists, keys or methods, and then reads back rows, selection and button
 * states. Callbacks write into a shared log, which makes their order testable, above all that
 * closing is reported before an entry is opened or an action is run. The layout tests mostly call
 * the static computeLayout with fixed rectangles, and a last one checks that the component applies
 * the result when its size or popup area changes.
 */
#include "qel_common/kit/PluginCatalogBrowser.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

namespace
{
using B = PluginCatalogBrowser;

// The defaults let a test name only the fields it is about; an entry without an order gets 0, so
// such categories are sorted by name alone.
B::Item item(const char* id, const char* title, const char* category, int order = 0, const char* subtitle = "",
             const char* tags = "", const char* description = "")
{
    B::Item i;
    i.id = id;
    i.title = title;
    i.category = category;
    i.order = order;
    i.subtitle = subtitle;
    i.tags = tags;
    i.description = description;
    return i;
}

std::vector<juce::String> categoryNames(const B& b)
{
    std::vector<juce::String> names;
    for (const auto& c : b.getCategories())
        names.push_back(c.name);
    return names;
}

// Goes through itemForRow and not through the full item list, so the result shows filter and order
// as the user sees them.
std::vector<juce::String> rowIds(const B& b)
{
    std::vector<juce::String> ids;
    for (int r = 0; r < (int) b.getFilteredRows().size(); ++r)
        ids.push_back(b.itemForRow(r)->id);
    return ids;
}

// All three callbacks append to one log, so a test can check their order as well as their number.
// They capture this, so a recorder must stay alive for as long as the browser may call them.
struct Recorder
{
    std::vector<juce::String> log;
    B::OpenItem open()
    {
        return [this](const juce::String& id) { log.push_back("open " + id); };
    }
    B::ItemAction action()
    {
        return [this](const B::Action& a, const juce::String& id) { log.push_back(a.id + " " + id); };
    }
    B::Closed closed()
    {
        return [this] { log.push_back("closed"); };
    }
};

// Sets a size first, so that the showing has real bounds to lay out in. The actions callback is
// null here, which is why the Manage button stays hidden in tests that use this helper.
void showWith(B& browser, std::vector<B::Item> items, juce::String selected, B::Options options = {},
              Recorder* recorder = nullptr)
{
    browser.setSize(1024, 576);
    // Static because the callbacks point to it and can be called after this function has returned.
    // Its log is shared by the tests that pass no recorder and is not checked.
    static Recorder none;
    auto& r = recorder != nullptr ? *recorder : none;
    browser.show(options, std::move(items), selected, r.open(), nullptr, r.action(), r.closed());
}

// A category sorts by the smallest order among its entries: Late has 3 and -2, so -2 puts it
// before Early with 0. Equal orders fall back to the name without regard to case, and names that
// are equal even then keep the order in which they were met. All is not part of this sorting,
// which the INT_MIN case proves.
TEST(PluginCatalogBrowserModel, categoriesComeAllFirstThenByOrderThenByName)
{
    struct Case
    {
        const char* name;
        std::vector<B::Item> items;
        std::vector<juce::String> expected;
    };
    const Case cases[] = {
        {"order, then names ignoring case",
         {item("1", "a", "Mid", 5), item("2", "b", "alpha", 5), item("3", "c", "Top", 1)},
         {"All", "Top", "alpha", "Mid"}},
        {"a category takes its smallest order",
         {item("1", "a", "Late", 3), item("2", "b", "Early", 0), item("3", "c", "Late", -2)},
         {"All", "Late", "Early"}},
        {"names differing in case stay apart, first met first",
         {item("1", "a", "drums", 0), item("2", "b", "Drums", 0), item("3", "c", "bass", 0)},
         {"All", "bass", "drums", "Drums"}},
        {"the subtitle stands in for an empty category",
         {item("1", "a", "", 0, "Mastering"), item("2", "b", "  ", 0, "Mastering"), item("3", "c", "", 0, "")},
         {"All", "Mastering", "Uncategorized"}},
        {"orders below everything stay after All", {item("1", "a", "Low", INT_MIN)}, {"All", "Low"}},
        {"an empty catalog", {}, {"All"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        B browser;
        showWith(browser, c.items, {});
        EXPECT_EQ(categoryNames(browser), c.expected);
    }
    EXPECT_EQ(B::getCategoryName(item("x", "t", "  Keys  ")), "Keys") << "trimmed";
}

// The query is trimmed and compared without case, as one piece and not word by word. "r128
// podcast" finds nothing because its words are in the subtitle and the tags, while "broadcast ebu"
// matches across the joined title and subtitle. "lufs" finds one entry by its description and
// another by its subtitle.
TEST(PluginCatalogBrowserModel, searchFiltersOnEveryTextButTheId)
{
    B browser;
    showWith(browser,
             {item("loud-id", "Broadcast", "Speech", 0, "EBU R128", "podcast voice", "Integrated -23 LUFS"),
              item("music", "Streaming", "Music", 0, "-14 LUFS", "", "For streaming services"),
              item("other", "Cinema", "Film", 0)},
             {});
    struct Case
    {
        const char* query;
        std::vector<juce::String> rows;
    };
    const Case cases[] = {
        {"", {"loud-id", "music", "other"}},
        {"  PODCAST ", {"loud-id"}},
        {"lufs", {"loud-id", "music"}},
        {"loud-id", {}},
        {"film", {"other"}},
        {"r128 podcast", {}},
        {"broadcast ebu", {"loud-id"}}, // title + " " + subtitle
    };
    for (const auto& c : cases)
    {
        // The text is set without a notification, so refreshItems() has to be called to apply the
        // filter; this keeps the test free of the message loop.
        browser.getSearchField().setText(c.query, false);
        browser.refreshItems();
        EXPECT_EQ(rowIds(browser), c.rows) << "'" << c.query << "'";
    }
}

// Two things are kept apart here: the selected row, which a search may move, and the current mark,
// which shows the entry in use.
TEST(PluginCatalogBrowserModel, selectionFallsBackToTheFirstRowButTheCurrentEntryStays)
{
    B browser;
    auto items = std::vector<B::Item>{item("a", "Alpha", "X"), item("b", "Beta", "X"), item("c", "Gamma", "Y")};
    showWith(browser, items, "b");
    browser.selectItem("b");
    EXPECT_EQ(browser.getSelectedItemId(), "b");
    EXPECT_TRUE(browser.getItems()[1].current);

    browser.getSearchField().setText("a", false); // Alpha, Beta, Gamma all hold an "a"
    browser.refreshItems();
    EXPECT_EQ(browser.getSelectedItemId(), "b") << "the selected id survives a search that keeps it";
    browser.getSearchField().setText("gamma", false);
    browser.refreshItems();
    // Only Gamma is left, so Beta can't stay selected and the first remaining row takes over.
    EXPECT_EQ(browser.getSelectedRow(), 0);
    EXPECT_EQ(browser.getSelectedItemId(), "c");
    EXPECT_TRUE(browser.getItems()[1].current) << "the current entry does not follow the selection";

    browser.getSearchField().setText("nothing", false);
    browser.refreshItems();
    // With no rows left there is nothing to fall back to, so callers of getSelectedItem() must
    // expect null.
    EXPECT_EQ(browser.getSelectedRow(), -1);
    EXPECT_EQ(browser.getSelectedItem(), nullptr);

    browser.getSearchField().setText({}, false);
    browser.refreshItems();
    // Unlike a search, an explicit selection of an unknown id does not fall back to the first row,
    // and Beta is no longer marked as current.
    browser.selectItem("none");
    EXPECT_EQ(browser.getSelectedRow(), -1) << "an id that matches no row leaves none selected";
    EXPECT_FALSE(browser.getItems()[1].current);
}

TEST(PluginCatalogBrowserModel, categorySelectionFiltersAndSurvivesNewItems)
{
    B browser;
    showWith(browser, {item("a", "Alpha", "X"), item("b", "Beta", "Y"), item("c", "Gamma", "Y")}, {});
    // Row 0 is All, row 1 is X and row 2 is Y.
    browser.getCategoryList().selectRow(2); // "Y"
    EXPECT_EQ(browser.getSelectedCategoryName(), "Y");
    EXPECT_EQ(rowIds(browser), (std::vector<juce::String>{"b", "c"}));
    // Y is now row 1 instead of row 2 (All, Y, Z), so the category has to be found again by name;
    // keeping the index would have switched to Z.
    browser.setItems({item("d", "Delta", "Y"), item("e", "Eps", "Z")}, {});
    EXPECT_EQ(browser.getSelectedCategoryName(), "Y");
    EXPECT_EQ(rowIds(browser), (std::vector<juce::String>{"d"}));
    browser.setItems({item("e", "Eps", "Z")}, {});
    EXPECT_EQ(browser.getSelectedCategory(), 0) << "a category that is gone falls back to All";
}

// Without a selection the move counts from row 0: down gives 0 + 1 = 1, and up gives -1, which
// becomes 4 of 5 rows when wrapping and 0 when clamped.
TEST(PluginCatalogBrowserModel, movingTheSelectionWrapsOrStops)
{
    struct Case
    {
        const char* name;
        bool wrap;
        int start; // -1: nothing selected
        int delta;
        int expected;
    };
    const Case cases[] = {
        {"wrap up from row 0 of 5", true, 0, -1, 4},          {"wrap down from row 4", true, 4, 1, 0},
        {"clamped up from row 0", false, 0, -1, 0},           {"clamped down from row 4", false, 4, 1, 4},
        {"down from nothing selects row 1", false, -1, 1, 1}, {"up from nothing, clamped", false, -1, -1, 0},
        {"up from nothing, wrapped", true, -1, -1, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        B browser;
        B::Options options;
        options.wrapSelection = c.wrap;
        showWith(
            browser,
            {item("1", "a", "C"), item("2", "b", "C"), item("3", "c", "C"), item("4", "d", "C"), item("5", "e", "C")},
            {}, options);
        // Clears whatever selection the showing made, since the case needs none at all.
        if (c.start < 0)
            browser.getItemList().deselectAllRows();
        else
            browser.getItemList().selectRow(c.start);
        browser.moveSelection(c.delta);
        EXPECT_EQ(browser.getSelectedRow(), c.expected);
    }
}

// Covers the life of the callbacks: they belong to one showing and are gone once it has been
// closed or replaced.
TEST(PluginCatalogBrowserModel, closingCallsOnClosedOnceAndDropsTheCallbacks)
{
    B browser;
    Recorder r;
    showWith(browser, {item("a", "Alpha", "X")}, "a", {}, &r);
    ASSERT_TRUE(browser.isVisible());
    browser.close();
    // The second call has to do nothing, or the owner would be told twice about one closing.
    browser.close();
    EXPECT_EQ(r.log, std::vector<juce::String>{"closed"});
    EXPECT_FALSE(browser.isVisible());
    browser.openSelectedItem(false);
    EXPECT_EQ(r.log.size(), 1u) << "no callback outlives its showing";

    // Opening with close: onClosed first, then the entry.
    Recorder second;
    showWith(browser, {item("a", "Alpha", "X"), item("b", "Beta", "X")}, "b", {}, &second);
    // Closing drops the callbacks, yet the entry is still opened afterwards, so the open callback
    // and the id have to be kept past the close. An owner can therefore show something new from
    // the open callback.
    browser.openSelectedItem(true);
    EXPECT_EQ(second.log, (std::vector<juce::String>{"closed", "open b"}));

    // A new show drops the old callbacks without calling them.
    Recorder first, third;
    showWith(browser, {item("a", "Alpha", "X")}, {}, {}, &first);
    // Replacing a showing is not a close: the first owner hears nothing, and the later close()
    // reports to the third recorder alone.
    showWith(browser, {item("a", "Alpha", "X")}, {}, {}, &third);
    browser.close();
    EXPECT_TRUE(first.log.empty());
    EXPECT_EQ(third.log, std::vector<juce::String>{"closed"});
}

TEST(PluginCatalogBrowserModel, actionsCloseFirstAndDriveTheFooter)
{
    B browser;
    Recorder r;
    B::Options options;
    options.footerActionId = "save";
    browser.setSize(1024, 576);
    // After id and text come two flags that matter below: whether the action is enabled, and
    // whether it needs a selected entry. The last value is the tooltip. Import is the one that
    // works without an entry.
    std::vector<B::Action> actions{{"save", "Save", true, true, false, "Save the preset"},
                                   {"rename", "Rename...", true, true, true, {}},
                                   {"import", "Import...", true, false, false, {}}};
    // The actions are captured by reference, so the vector must outlive the showing.
    browser.show(
        options, {item("a", "Alpha", "X")}, "a", r.open(), [&](const juce::String&) { return actions; }, r.action(),
        r.closed());
    EXPECT_TRUE(browser.getFooterButton().isVisible());
    EXPECT_EQ(browser.getFooterButton().getButtonText(), "Save");
    EXPECT_EQ(browser.getFooterButton().getTooltip(), "Save the preset");
    EXPECT_TRUE(browser.getFooterButton().isEnabled());
    EXPECT_TRUE(browser.getManageButton().isVisible());
    EXPECT_TRUE(browser.getManageButton().isEnabled());

    // Runs the action named by footerActionId on the selected entry.
    browser.runFooterAction();
    EXPECT_EQ(r.log, (std::vector<juce::String>{"closed", "save a"}));

    // A footer id that matches nothing hides the footer button; Manage then lists everything.
    Recorder second;
    options.footerActionId = "missing";
    browser.show(
        options, {item("a", "Alpha", "X")}, "a", second.open(), [&](const juce::String&) { return actions; },
        second.action(), second.closed());
    EXPECT_FALSE(browser.getFooterButton().isVisible());
    EXPECT_TRUE(browser.getManageButton().isVisible());

    // Actions that need an entry are refused without one; disabled ones always.
    browser.getSearchField().setText("nothing", false);
    browser.refreshItems();
    // Save is enabled but needs an entry, and the search has left none. The next action needs no
    // entry but is disabled. The log stays empty, without even a "closed", so a refused action
    // leaves the browser open.
    browser.performAction(actions[0]);
    browser.performAction({"off", "Off", false, false, false, {}});
    EXPECT_TRUE(second.log.empty());
    EXPECT_FALSE(browser.getOpenButton().isEnabled());
    browser.performAction(actions[2]);
    // An action without an entry gets an empty id, hence the trailing space in the log.
    EXPECT_EQ(second.log, (std::vector<juce::String>{"closed", "import "}));
}

// With a single click opening an entry, the open button is left out. The second showing also has
// to replace the title and button state left by the first.
TEST(PluginCatalogBrowserModel, theOpenButtonFollowsTheOptions)
{
    B browser;
    B::Options options;
    options.openText = "Load Preset";
    showWith(browser, {item("a", "Alpha", "X")}, {}, options);
    EXPECT_TRUE(browser.getOpenButton().isVisible());
    EXPECT_EQ(browser.getOpenButton().getButtonText(), "Load Preset");
    EXPECT_FALSE(browser.getManageButton().isVisible()) << "no actions callback";
    EXPECT_EQ(browser.getName(), "Catalog browser");
    options.openOnSingleClick = true;
    options.title = "Presets";
    showWith(browser, {item("a", "Alpha", "X")}, {}, options);
    EXPECT_FALSE(browser.getOpenButton().isVisible());
    EXPECT_EQ(browser.getName(), "Presets");
}

// Without the option a hover is ignored, and the preview stays with the selected entry. With it
// the hovered row wins, and a row out of range such as 7 of 2 resets the hover to -1, so the
// preview returns to the selection.
TEST(PluginCatalogBrowserModel, hoverOnlyWithHoverHighlight)
{
    B browser;
    B::Options options;
    showWith(browser, {item("a", "Alpha", "X"), item("b", "Beta", "X")}, "a", options);
    browser.setHoverRow(1);
    EXPECT_EQ(browser.getHoverRow(), -1);
    EXPECT_EQ(browser.getPreviewItem()->id, "a");
    options.hoverHighlight = true;
    showWith(browser, {item("a", "Alpha", "X"), item("b", "Beta", "X")}, "a", options);
    browser.setHoverRow(1);
    EXPECT_EQ(browser.getPreviewItem()->id, "b") << "the details band shows the hovered entry";
    browser.setHoverRow(7);
    EXPECT_EQ(browser.getHoverRow(), -1);
    EXPECT_EQ(browser.getPreviewItem()->id, "a");
}

// The search field passes up, down, Return and Escape on to the browser, so the user can type and
// move through the list without changing focus.
TEST(PluginCatalogBrowserModel, keysThroughTheSearchField)
{
    B browser;
    Recorder r;
    showWith(browser, {item("a", "Alpha", "X"), item("b", "Beta", "X"), item("c", "Gamma", "X")}, "a", {}, &r);
    auto& field = browser.getSearchField();
    EXPECT_TRUE(field.keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
    EXPECT_EQ(browser.getSelectedItemId(), "b");
    EXPECT_TRUE(field.keyPressed(juce::KeyPress(juce::KeyPress::upKey)));
    EXPECT_EQ(browser.getSelectedItemId(), "a");

    // Typing filters (the change arrives through the message loop).
    field.insertTextAtCaret("gam");
    // The text editor reports its change asynchronously, so the rows are still unfiltered until
    // the loop has run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(rowIds(browser), std::vector<juce::String>{"c"});
    EXPECT_EQ(field.getText(), "gam");

    EXPECT_TRUE(field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    // Return may also be delivered through the message loop, so the log is read only after another
    // turn. The filter left Gamma as the only row, which makes it the entry that is opened.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(r.log, (std::vector<juce::String>{"closed", "open c"}));

    Recorder second;
    showWith(browser, {item("a", "Alpha", "X")}, "a", {}, &second);
    EXPECT_TRUE(field.getText().isEmpty()) << "every show starts with an empty search";
    EXPECT_TRUE(field.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(second.log, std::vector<juce::String>{"closed"});

    // The browser itself answers Escape and Return; other keys pass.
    Recorder third;
    showWith(browser, {item("a", "Alpha", "X")}, "a", {}, &third);
    // An unused key must return false, so that a parent component or the host can still handle it.
    EXPECT_FALSE(browser.keyPressed(juce::KeyPress('x')));
    EXPECT_TRUE(browser.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(third.log, (std::vector<juce::String>{"closed", "open a"}));
}

//==============================================================================
TEST(PluginCatalogBrowserLayout, panelPlacement)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<int> bounds, popup, panel;
    };
    const Case cases[] = {
        {"1024 x 576", {0, 0, 1024, 576}, {}, {202, 93, 620, 390}},
        {"600 x 400", {0, 0, 600, 400}, {}, {24, 24, 552, 352}},
        {"668 x 438 exactly", {0, 0, 668, 438}, {}, {24, 24, 620, 390}},
        {"tiny", {0, 0, 30, 20}, {}, {24, 24, 0, 0}},
        {"zero-width popup area is ignored", {0, 0, 1024, 576}, {10, 10, 0, 100}, {202, 93, 620, 390}},
        {"a 1 x 1 area is used as it is", {0, 0, 1024, 576}, {5, 6, 1, 1}, {5, 6, 1, 1}},
        {"an area outside the browser too", {0, 0, 400, 300}, {350, 250, 500, 400}, {350, 250, 500, 400}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(B::computeLayout(c.bounds, c.popup, {}, {60, 0, 80}).panel, c.panel) << c.name;
}

TEST(PluginCatalogBrowserLayout, defaultOptionsInALargeBrowser)
{
    // The last argument holds the widths of the open, footer and manage buttons; 0 means the
    // button is not there. The panel has 8 px of padding, so its contents span x 210 to 814 and y
    // 101 to 475. The header is 26 high with 8 px below it, which puts the lists at 135. Upwards
    // from the bottom come the 26 px buttons, a 6 px gap, the details of 56 px and another 6 px
    // gap, so the lists end at 381.
    const auto l = B::computeLayout({0, 0, 1024, 576}, {}, {}, {60, 0, 90});
    EXPECT_EQ(l.search, juce::Rectangle<int>(210, 101, 570, 26));
    EXPECT_EQ(l.close, juce::Rectangle<int>(786, 101, 28, 26));
    EXPECT_EQ(l.categories, juce::Rectangle<int>(210, 135, 154, 246));
    EXPECT_EQ(l.items, juce::Rectangle<int>(372, 135, 442, 246));
    EXPECT_EQ(l.details, juce::Rectangle<int>(210, 387, 604, 56));
    EXPECT_EQ(l.open, juce::Rectangle<int>(754, 449, 60, 26)) << "the open button at the right";
    EXPECT_TRUE(l.footer.isEmpty());
    EXPECT_EQ(l.manage, juce::Rectangle<int>(656, 449, 90, 26)) << "8 px left of the open button";
    EXPECT_TRUE(l.headerExtra.isEmpty());
    EXPECT_TRUE(l.bottomBand.isEmpty());
}

TEST(PluginCatalogBrowserLayout, withoutFooterButtonsTheListsReachDown)
{
    const auto with = B::computeLayout({0, 0, 1024, 576}, {}, {}, {60, 0, 0});
    const auto without = B::computeLayout({0, 0, 1024, 576}, {}, {}, {0, 0, 0});
    EXPECT_EQ(without.details.getBottom(), with.open.getBottom());
    // The 32 px are the button row of 26 and its gap of 6. They go to the lists, while the details
    // band only moves down.
    EXPECT_EQ(without.categories.getHeight(), with.categories.getHeight() + 32);
}

// The extra header area goes between search and close with 6 px on both sides: 786 - 6 - 92 = 688,
// and the search field shrinks to end at 682. The bottom band takes the lowest 26 px and pushes
// the buttons up, so they end at 449 - 6 = 443.
TEST(PluginCatalogBrowserLayout, spareAreasForTheOwner)
{
    B::Options o;
    o.headerExtraWidth = 92;
    o.bottomBandHeight = 26;
    o.categoryListWidth = 0; // automatic: 604 / 4
    const auto l = B::computeLayout({0, 0, 1024, 576}, {}, o, {80, 40, 0});
    EXPECT_EQ(l.headerExtra, juce::Rectangle<int>(688, 101, 92, 26));
    EXPECT_EQ(l.search, juce::Rectangle<int>(210, 101, 472, 26));
    EXPECT_EQ(l.bottomBand, juce::Rectangle<int>(210, 449, 604, 26));
    EXPECT_EQ(l.open.getBottom(), 443) << "6 px above the bottom band";
    EXPECT_EQ(l.footer.getRight(), l.open.getX() - 8);
    EXPECT_EQ(l.categories.getWidth(), 151);
    // The panel is 400 - 48 = 352 wide and 336 inside its padding. A quarter of that would be 84,
    // but the automatic width does not get that small and stays at 120.
    const auto narrow = B::computeLayout({0, 0, 400, 400}, {}, o, {80, 0, 0});
    EXPECT_EQ(narrow.categories.getWidth(), 120) << "below 484 px of panel width";
}

TEST(PluginCatalogBrowserLayout, theComponentAppliesTheLayout)
{
    B browser;
    B::Options options;
    showWith(browser, {item("a", "Alpha", "X")}, "a", options);
    EXPECT_EQ(browser.getPanelBounds(), juce::Rectangle<int>(202, 93, 620, 390));
    // No new show() is needed: a resize and a new popup area each have to lay out the panel again
    // by themselves.
    browser.setSize(600, 400);
    EXPECT_EQ(browser.getPanelBounds(), juce::Rectangle<int>(24, 24, 552, 352));
    browser.setPopupArea({10, 20, 300, 200});
    EXPECT_EQ(browser.getPanelBounds(), juce::Rectangle<int>(10, 20, 300, 200));
    // The children follow the panel as well: 10 plus 8 px of padding.
    EXPECT_EQ(browser.getSearchField().getX(), 18);
}
} // namespace
