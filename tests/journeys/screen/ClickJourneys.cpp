#include "journeys/screen/ScreenChecks.h"

// Clicks as a busy application reads them: the press and the release of a click arrive together
// when they are sent at once (as xdotool's click sends them) or when the application is held up
// for a moment during the click. An open list or menu takes such a click on an entry as any
// other; the click that opened it, read late, picks nothing.

namespace
{
using screen::Session;

struct StandaloneForClicks
{
    static constexpr auto kind = Session::Kind::standalone;
    static constexpr const char* name = "clicks-standalone";
    static Session::Options options() { return {}; }
};

using QuickClicksInTheStandalone = screen::Group<StandaloneForClicks>;

// How a click reaches the application.
enum class Click
{
    atOnce,   // press and release sent together
    whileHeld // an 80 ms click sent while the application is stopped; it goes on 0.2 s later
};

const char* describe(Click click)
{
    return click == Click::atOnce ? "a click sent at once" : "a click while the application was stopped";
}

void send(Session& app, Click click, int px, int py, int button = 1)
{
    auto& x = app.screen();
    if (click == Click::atOnce)
    {
        x.clickAtOnce(px, py, button);
        return;
    }
    x.moveTo(px, py);
    app.whileHeld([&] {
        x.press(button); // held 40 ms
        screen::sleepMs(40);
        x.release(button);
        screen::sleepMs(160);
    });
}

// Sends the click up to twice until `done` takes the layout (Xvfb drops about one click in
// twenty, see Session::clickUntil); a click that the application ignores fails both times.
screen::Layout clickUntil(Session& app, Click click, int px, int py,
                          const std::function<bool(const screen::Layout&)>& done, int button = 1)
{
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        app.waitForMenuAt(px, py);
        send(app, click, px, py, button);
        auto now = app.waitFor(done, 6000);
        if (!now.empty())
            return now;
    }
    return {};
}

// The list of a box of the page `tab` opens with a normal click; `click` on an entry other than
// the ticked one picks it: the list closes, the box and its parameter show the entry.
void aClickOnAListEntryPicksIt(Session& app, const char* tab, const char* boxId, Click click)
{
    SCOPED_TRACE(std::string(boxId) + ", " + describe(click));
    auto layout = app.showTab(tab);
    const auto* found = layout.find("combo", boxId);
    ASSERT_NE(found, nullptr);
    const auto box = *found;
    app.settleAll();
    ASSERT_TRUE(screen::openList(app, box));
    const auto* list = app.layout().find("menu");
    ASSERT_NE(list, nullptr);
    app.settle(list->area);
    const auto open = app.layout();
    list = open.find("menu");
    ASSERT_NE(list, nullptr);
    const auto entries = screen::listEntries(open, *list);
    ASSERT_GE(entries.size(), 2u);
    size_t ticked = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i]->flag("ticked"))
            ticked = i;
    const auto entry = *entries[ticked + 1 < entries.size() ? ticked + 1 : ticked - 1];

    const auto picked = clickUntil(app, click, entry.area.centreX(), entry.area.centreY(),
                                   [&](const screen::Layout& l) {
                                       const auto* b = l.find("combo", boxId);
                                       return l.find("menu") == nullptr && b != nullptr && b->text == entry.text;
                                   });
    if (picked.empty())
    {
        app.saveScreen(std::string(boxId) + "-quick-click");
        const auto now = app.layout();
        const auto* b = now.find("combo", boxId);
        FAIL() << describe(click) << " on \"" << entry.text << "\" left the list "
               << (now.find("menu") != nullptr ? "open" : "closed") << " and the box showing \""
               << (b != nullptr ? b->text : std::string("(gone)")) << "\"";
    }
    EXPECT_FALSE(app.waitFor([&](const screen::Layout& l) { return l.paramText(boxId) == entry.text; }).empty())
        << "the parameter shows \"" << app.layout().paramText(boxId) << "\"";
}

// The display's menu opens at a right click; `click` on "Show axis lines" switches the axis lines
// and closes the menu.
void aClickOnADisplayMenuEntryActs(Session& app, Click click)
{
    SCOPED_TRACE(describe(click));
    auto& x = app.screen();
    auto layout = app.showTab("Spectrum");
    const auto* view = layout.find("view");
    ASSERT_NE(view, nullptr);
    const int px = view->area.x + view->area.w / 3, py = view->area.y + view->area.h / 3;
    app.settleAll();
    for (int attempt = 0; attempt < 2 && layout.find("menu") == nullptr; ++attempt)
    {
        x.click(px, py, 3);
        layout = app.waitFor([](const screen::Layout& l) { return l.find("menu") != nullptr; }, 4000);
    }
    ASSERT_FALSE(layout.empty()) << "a right click on the display opened no menu";
    const auto* found = layout.findText("item", "Show axis lines");
    ASSERT_NE(found, nullptr);
    const auto entry = *found;
    const auto before = layout.param("showAxisLines");
    // Away from the entries that open sub-menus, onto the entry, and the menu drawn as it is then.
    x.moveTo(entry.area.centreX(), entry.area.centreY());
    app.settleAll();
    const auto switched = clickUntil(
        app, click, entry.area.centreX(), entry.area.centreY(),
        [&](const screen::Layout& l) { return l.find("menu") == nullptr && l.param("showAxisLines") != before; });
    if (switched.empty())
    {
        app.saveScreen("display-menu-quick-click");
        FAIL() << describe(click) << " on \"Show axis lines\" left the menu "
               << (app.layout().find("menu") != nullptr ? "open" : "closed") << " and the axis lines at " << before;
    }
}

// A click on a box that the application reads late (press and release together) opens the list;
// the click's own release picks nothing, whatever entry then lies under the pointer, and the list
// stays open for the user's next click.
void aClickThatOpensAListReadLatePicksNothing(Session& app)
{
    auto& x = app.screen();
    auto layout = app.showTab("Spectrum");
    const auto* found = layout.find("combo", "fftScaleTypeV2");
    ASSERT_NE(found, nullptr);
    const auto box = *found;
    app.settleAll();
    const auto opened = clickUntil(app, Click::whileHeld, box.area.centreX(), box.area.centreY(),
                                   [&](const screen::Layout& l) {
                                       const auto* b = l.find("combo", box.id);
                                       return l.find("menu") != nullptr || (b != nullptr && b->text != box.text);
                                   });
    ASSERT_FALSE(opened.empty()) << "the click read late did nothing";
    // What the next moments bring: the list is still open, its box unchanged.
    app.settleAll();
    const auto now = app.layout();
    EXPECT_NE(now.find("menu"), nullptr) << "the list closed by itself";
    const auto* b = now.find("combo", box.id);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text, box.text) << "the click that opened the list picked an entry";
    x.key("Escape");
    EXPECT_TRUE(screen::waitUntilGone(app, "menu"));
}

TEST_F(QuickClicksInTheStandalone, AClickSentAtOnceOnAListEntryPicksIt)
{
    aClickOnAListEntryPicksIt(session(), "Spectrum", "fftScaleTypeV2", Click::atOnce);
}

TEST_F(QuickClicksInTheStandalone, AClickWhileTheApplicationIsStoppedPicksTheListEntry)
{
    aClickOnAListEntryPicksIt(session(), "Visualization", "historyLengthUnitsV2", Click::whileHeld);
}

TEST_F(QuickClicksInTheStandalone, AClickSentAtOnceOnADisplayMenuEntryActs)
{
    aClickOnADisplayMenuEntryActs(session(), Click::atOnce);
}

TEST_F(QuickClicksInTheStandalone, AClickWhileTheApplicationIsStoppedActsInTheDisplayMenu)
{
    aClickOnADisplayMenuEntryActs(session(), Click::whileHeld);
}

TEST_F(QuickClicksInTheStandalone, AClickThatOpensAListReadLatePicksNothing)
{
    aClickThatOpensAListReadLatePicksNothing(session());
}
} // namespace
