#include "journeys/screen/ScreenChecks.h"

// Drop-down lists as a user meets them: in the standalone application and in the host tool's
// editor window, at scale 1 and 2, checked on the X screen. The display's OpenGL surface is a
// window of its own over the editor: a list that opens under it is not seen, and a click on the
// place where the user sees the display picks an entry of the hidden list instead.

namespace
{
using screen::Session;

struct StandaloneAtScale1
{
    static constexpr auto kind = Session::Kind::standalone;
    static constexpr const char* name = "lists-standalone";
    static Session::Options options() { return {}; }
};

// The desktop of this group scales windows by 2, as one on a high-density screen does: the
// standalone application draws at twice the size.
struct StandaloneAtScale2 : StandaloneAtScale1
{
    static constexpr const char* name = "lists-standalone-2x";
    static Session::Options options()
    {
        Session::Options options;
        options.windowScale = 2;
        return options;
    }
};

struct HostAtScale1
{
    static constexpr auto kind = Session::Kind::host;
    static constexpr const char* name = "lists-host";
    static Session::Options options() { return {}; }
};

// The host tells the plug-in's editor its content scale, as a host on a high-density screen does.
struct HostAtScale2 : HostAtScale1
{
    static constexpr const char* name = "lists-host-2x";
    static Session::Options options()
    {
        Session::Options options;
        options.arguments = {"--editor-scale", "2"};
        return options;
    }
};

using ListsInTheStandalone = screen::Group<StandaloneAtScale1>;
using ListsInTheStandaloneAtScale2 = screen::Group<StandaloneAtScale2>;
using ListsInTheHost = screen::Group<HostAtScale1>;
using ListsInTheHostAtScale2 = screen::Group<HostAtScale2>;

// The harness finds the tabs where the application says they are, and a click there brings each
// page to the front: once the application says the page is in front and the frame that shows it
// is on the window, the page's area on the screen has changed.
void tabsBringTheirPagesToTheFront(Session& app)
{
    for (const char* tab : {"Visualization", "Theme", "Settings", "Spectrum"})
    {
        SCOPED_TRACE(std::string("the tab ") + tab);
        const auto before = app.layout();
        const auto* display = before.find("component", "LoudnessVisualizationComponent");
        const auto* header = before.findText("tab", tab);
        ASSERT_NE(display, nullptr);
        ASSERT_NE(header, nullptr);
        // The editor's area under the tabs.
        const screen::Rect page{display->area.x, header->area.bottom() + 4, display->area.w,
                                display->area.bottom() - header->area.bottom() - 4};
        const auto shown = app.settle(page);
        const auto after = app.showTab(tab);
        const auto drawn = app.screen().grab(page);
        ASSERT_FALSE(after.empty()) << "the page did not come to the front, or not onto the screen"
                                    << app.keep(std::string("tab-") + tab, {{"before", &shown}, {"after", &drawn}});
        const auto* front = after.findText("tab", tab);
        ASSERT_NE(front, nullptr);
        EXPECT_TRUE(front->flag("front"));
        EXPECT_GT(screen::countDiffering(shown, drawn, page, 16), page.w * page.h / 50)
            << "the page in front is not on the screen"
            << app.keep(std::string("tab-") + tab, {{"before", &shown}, {"after", &drawn}});
    }
}

// Every kind of drop-down list of the pages: the page, the box. The scale box goes last: the
// entry it picks changes the scale of what follows.
struct ListCase
{
    const char* tab;
    const char* box;
    screen::Pick pick;
};
constexpr ListCase everyList[] = {
    {"Spectrum", "fftScaleTypeV2", screen::Pick::plain},         // FFT scale
    {"Spectrum", "Visual range combo box", screen::Pick::plain}, // the range box
    {"Spectrum", "channelMode", screen::Pick::plain},
    {"Visualization", "historyLengthUnitsV2", screen::Pick::plain}, // a units box
    {"Settings", "blockSizeUnits", screen::Pick::staged},           // a units box of a latency parameter
    {"Theme", "Color scheme combo box", screen::Pick::plain},       // the theme list
    {"Settings", "Scale factor combo box", screen::Pick::plain},    // UI scaling
};

void everyListOpensWhereClickedAndPicksTheEntryUnderThePointer(Session& app, double scale)
{
    ASSERT_NEAR(app.layout().pixelsPerUnit(), scale, 0.02) << "the editor's scale on the screen";
    for (const auto& list : everyList)
    {
        SCOPED_TRACE(std::string(list.tab) + " / " + list.box);
        EXPECT_FALSE(screen::pickFromList(app, list.tab, list.box, list.pick).empty());
    }
    app.showTab("Spectrum");
}

// On the Theme page the list of themes is long and opens over the page's header (the dark-mode
// switch and the Source, Target and Output labels): where it covers a part of the header, the
// screen shows the list, and none of the header's own pixels (its texts, the switch) are left
// standing over it.
void theThemeListIsDrawnOverTheHeader(Session& app)
{
    auto& x = app.screen();
    auto layout = app.showTab("Theme");
    const auto* found = layout.find("combo", "Color scheme combo box");
    ASSERT_NE(found, nullptr);
    const auto box = *found;
    const auto closed = app.settleAll();
    ASSERT_TRUE(screen::openList(app, box)) << "the theme list did not open";
    const auto open = app.settleAll();
    layout = app.layout();
    app.saveScreen("theme-list-over-header");
    const auto* list = layout.find("menu");
    ASSERT_NE(list, nullptr);
    const auto pictures = [&] { return app.keep("theme-list", {{"closed", &closed}, {"open", &open}}); };
    EXPECT_TRUE(screen::listIsDrawn(layout, *list, closed, open, x.bounds())) << pictures();

    const auto panel = screen::parseColour(list->get("background"));
    int covered = 0;
    for (const auto* part : {layout.find("button", "preferDark"), layout.find("label", "Source label"),
                             layout.find("label", "Target label"), layout.find("label", "Output label")})
    {
        ASSERT_NE(part, nullptr);
        const auto shared = part->area.intersection(list->area);
        if (shared.empty())
            continue;
        ++covered;
        // The header's own pixels: those that look as before the list opened and unlike the list.
        int standing = 0;
        for (int py = shared.y; py < shared.bottom(); ++py)
            for (int px = shared.x; px < shared.right(); ++px)
                standing += screen::distance(open.at(px, py), closed.at(px, py)) <= 8
                                    && screen::distance(open.at(px, py), panel) > screen::panelTolerance
                                ? 1
                                : 0;
        const int header = shared.w * shared.h - screen::countNear(closed, shared, panel, screen::panelTolerance);
        EXPECT_LE(standing, std::max(4, header / 20))
            << part->id << " shows through the theme list at " << screen::toString(shared) << " (" << standing
            << " of its " << header << " pixels unlike the list)" << pictures();
    }
    EXPECT_GT(covered, 0) << "the theme list at " << screen::toString(list->area) << " covers no part of the header";
    x.key("Escape");
    EXPECT_TRUE(screen::waitUntilGone(app, "menu"));
}

// With the window moved so that a box sits near the bottom right corner of the screen, its list
// opens inside the screen, is drawn there and picks the entry under the pointer.
void aListNearTheScreenCornerOpensInsideTheScreen(Session& app)
{
    auto& x = app.screen();
    auto layout = app.showTab("Spectrum");
    const auto* box = layout.find("combo", "fftScaleTypeV2");
    ASSERT_NE(box, nullptr);
    const auto windows = x.findWindows(app.title());
    ASSERT_FALSE(windows.empty());
    const auto home = x.windowArea(windows.front());
    const int dx = x.width() - 30 - box->area.right();
    const int dy = x.height() - 20 - box->area.bottom();
    x.moveWindow(windows.front(), home.x + dx, home.y + dy);
    const auto moved = app.waitFor([&](const screen::Layout& l) {
        const auto* b = l.find("combo", "fftScaleTypeV2");
        return b != nullptr && b->area.bottom() == x.height() - 20;
    });
    ASSERT_FALSE(moved.empty()) << "the window did not move";
    app.settleAll();
    EXPECT_FALSE(screen::pickFromList(app, "", "fftScaleTypeV2", screen::Pick::nearScreenEdge).empty());
    x.moveWindow(windows.front(), home.x, home.y);
    const auto back = app.waitFor([&](const screen::Layout& l) {
        const auto* b = l.find("combo", "fftScaleTypeV2");
        return b != nullptr && b->area.bottom() == box->area.bottom();
    });
    ASSERT_FALSE(back.empty()) << "the window did not move back";
    app.settleAll();
}

// The display's menus open where the user asked for them, above the display, and act: a right
// click on the display opens its menu at the pointer, whose "Show axis lines" entry switches the
// axis lines; the visualization settings button opens the same menu.
void theDisplayMenusOpenAtThePointerAndAct(Session& app)
{
    auto& x = app.screen();
    auto layout = app.showTab("Spectrum");
    const auto* view = layout.find("view");
    ASSERT_NE(view, nullptr);
    const int px = view->area.x + view->area.w / 3, py = view->area.y + view->area.h / 3;
    const auto closed = app.settleAll();
    for (int attempt = 0; attempt < 2 && layout.find("menu") == nullptr; ++attempt)
    {
        x.click(px, py, 3);
        layout = app.waitFor([](const screen::Layout& l) { return l.find("menu") != nullptr; }, 10000);
    }
    ASSERT_FALSE(layout.empty()) << "a right click on the display opened no menu";
    const auto open = app.settleAll();
    layout = app.layout();
    app.saveScreen("display-menu");
    // The display's menu itself, not a sub-menu that the pointer opened over its first entry.
    const auto* entry = layout.findText("item", "Show axis lines");
    ASSERT_NE(entry, nullptr);
    const screen::Widget* menu = nullptr;
    for (const auto* candidate : layout.all("menu"))
        if (candidate->area.contains(entry->area))
            menu = candidate;
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(screen::listIsDrawn(layout, *menu, closed, open, x.bounds()))
        << "the display's menu" << app.keep("display-menu", {{"closed", &closed}, {"open", &open}});
    const screen::Rect nearPointer{menu->area.x - 8, menu->area.y - 8, menu->area.w + 16, menu->area.h + 16};
    EXPECT_TRUE(nearPointer.contains(px, py))
        << "the menu at " << screen::toString(menu->area) << " is not at the pointer " << px << "," << py;

    const auto before = layout.param("showAxisLines");
    x.moveTo(entry->area.centreX(), entry->area.centreY());
    app.settle(menu->area);
    const auto switched = app.clickUntil(*entry, [&](const screen::Layout& l) {
        return l.find("menu") == nullptr && l.param("showAxisLines") != before;
    });
    EXPECT_FALSE(switched.empty()) << "\"Show axis lines\" did not switch the axis lines (" << before << ")";

    const auto afterSwitch = app.layout();
    const screen::Widget* button = nullptr;
    for (const auto* b : afterSwitch.all("button"))
        if (b->get("tip") == "Visualization settings")
            button = b;
    ASSERT_NE(button, nullptr);
    const auto shown = app.settleAll();
    const auto withMenu = app.clickUntil(*button, [](const screen::Layout& l) { return l.find("menu") != nullptr; });
    ASSERT_FALSE(withMenu.empty()) << "the visualization settings button opened no menu";
    const auto buttonMenu = app.settleAll();
    const auto now = app.layout();
    ASSERT_NE(now.find("menu"), nullptr);
    EXPECT_TRUE(screen::listIsDrawn(now, *now.find("menu"), shown, buttonMenu, x.bounds()))
        << "the visualization settings menu" << app.keep("settings-menu", {{"closed", &shown}, {"open", &buttonMenu}});
    x.key("Escape");
    EXPECT_TRUE(screen::waitUntilGone(app, "menu"));
}

TEST_F(ListsInTheStandalone, TheTabsBringTheirPagesToTheFront)
{
    tabsBringTheirPagesToTheFront(session());
}

TEST_F(ListsInTheStandalone, TheDisplayMenusOpenAtThePointerAndAct)
{
    theDisplayMenusOpenAtThePointerAndAct(session());
}

TEST_F(ListsInTheStandalone, TheThemeListIsDrawnOverTheHeader)
{
    theThemeListIsDrawnOverTheHeader(session());
}

TEST_F(ListsInTheStandalone, AListNearTheScreenCornerOpensInsideTheScreen)
{
    aListNearTheScreenCornerOpensInsideTheScreen(session());
}

TEST_F(ListsInTheStandalone, EveryListOpensWhereClickedAndPicksTheEntryUnderThePointer)
{
    everyListOpensWhereClickedAndPicksTheEntryUnderThePointer(session(), 1.0);
}

TEST_F(ListsInTheStandaloneAtScale2, EveryListOpensWhereClickedAndPicksTheEntryUnderThePointer)
{
    everyListOpensWhereClickedAndPicksTheEntryUnderThePointer(session(), 2.0);
}

TEST_F(ListsInTheHost, TheDisplayMenusOpenAtThePointerAndAct)
{
    theDisplayMenusOpenAtThePointerAndAct(session());
}

TEST_F(ListsInTheHost, TheThemeListIsDrawnOverTheHeader)
{
    theThemeListIsDrawnOverTheHeader(session());
}

TEST_F(ListsInTheHost, AListNearTheScreenCornerOpensInsideTheScreen)
{
    aListNearTheScreenCornerOpensInsideTheScreen(session());
}

TEST_F(ListsInTheHost, EveryListOpensWhereClickedAndPicksTheEntryUnderThePointer)
{
    everyListOpensWhereClickedAndPicksTheEntryUnderThePointer(session(), 1.0);
}

TEST_F(ListsInTheHostAtScale2, EveryListOpensWhereClickedAndPicksTheEntryUnderThePointer)
{
    everyListOpensWhereClickedAndPicksTheEntryUnderThePointer(session(), 2.0);
}
} // namespace
