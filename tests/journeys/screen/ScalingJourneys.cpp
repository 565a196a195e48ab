#include "journeys/screen/ScreenChecks.h"

#include <algorithm>

// The UI scaling setting as a user on a smaller screen meets it: the standalone window grows
// with the scale and stays on the screen, its close button and the scaling box within reach.

namespace
{
using screen::Session;

struct StandaloneOnASmallScreen
{
    static constexpr auto kind = Session::Kind::standalone;
    static constexpr const char* name = "scaling-standalone";
    static Session::Options options() { return {}; }
};

using ScalingInTheStandalone = screen::Group<StandaloneOnASmallScreen>;

// Picks the entry of the UI scaling box whose text begins with `percent` ("150%") and waits until
// the editor is drawn at that scale; the layout then, or an empty one.
screen::Layout chooseUiScale(Session& app, const std::string& percent, double scale)
{
    auto layout = app.showTab("Settings");
    const auto* found = layout.find("combo", "Scale factor combo box");
    if (found == nullptr)
    {
        ADD_FAILURE() << "no UI scaling box on the Settings page";
        return {};
    }
    const auto box = *found;
    app.settleAll();
    if (!screen::openList(app, box))
        return {};
    const auto* list = app.layout().find("menu");
    if (list == nullptr)
        return {};
    app.settle(list->area);
    const auto open = app.layout();
    const screen::Widget* entry = nullptr;
    for (const auto* candidate : screen::listEntries(open, *open.find("menu")))
        if (candidate->text.rfind(percent, 0) == 0)
            entry = candidate;
    if (entry == nullptr)
    {
        ADD_FAILURE() << "the UI scaling list shows no entry " << percent;
        app.screen().key("Escape");
        return {};
    }
    if (app.clickUntil(*entry, [](const screen::Layout& l) { return l.find("menu") == nullptr; }).empty())
        return {};
    return app.waitFor([&](const screen::Layout& l) { return std::abs(l.pixelsPerUnit() - scale) < 0.02; });
}

// The window sits where a user left it, clear of the screen's edges at 100 %; at 150 % it would
// reach past the right and bottom edges if it grew from its top-left corner. It is moved back
// onto the screen instead: the whole window, its close button and the scaling box are on the
// screen. Back at 100 % it is whole as well.
TEST_F(ScalingInTheStandalone, AWindowThatGrowsWithTheScaleStaysOnTheScreen)
{
    auto& app = session();
    auto& x = app.screen();
    const auto windows = x.findWindows(app.title());
    ASSERT_FALSE(windows.empty());
    const auto window = windows.front();
    x.moveWindow(window, 284, 180);
    const auto moved = app.waitFor([&](const screen::Layout&) { return x.windowArea(window).x == 284; });
    ASSERT_FALSE(moved.empty()) << "the window did not move";
    const auto atHome = x.windowArea(window);
    ASSERT_TRUE(x.bounds().contains(atHome))
        << "at 100 % the window at " << screen::toString(atHome) << " already reaches out of the screen";
    ASSERT_GT(atHome.x + atHome.w * 3 / 2, x.width()) << "grown from its corner, the window would still fit";

    for (const auto& [percent, scale] : {std::pair{"150%", 1.5}, std::pair{"100%", 1.0}})
    {
        SCOPED_TRACE(percent);
        const auto atScale = chooseUiScale(app, percent, scale);
        ASSERT_FALSE(atScale.empty()) << "the editor did not take the scale " << percent;
        // The window follows the editor's new size.
        const auto inside = app.waitFor([&](const screen::Layout& l) {
            const auto* close = l.find("button", "close");
            return close != nullptr && x.bounds().contains(x.windowArea(window));
        });
        app.settleAll();
        app.saveScreen(std::string("ui-scale-") + percent);
        const auto area = x.windowArea(window);
        EXPECT_FALSE(inside.empty()) << "the window at " << screen::toString(area) << " reaches out of the screen "
                                     << screen::toString(x.bounds());
        const auto now = app.layout();
        for (const auto& [kind, id] : {std::pair{"button", "close"}, std::pair{"combo", "Scale factor combo box"}})
        {
            const auto* widget = now.find(kind, id);
            ASSERT_NE(widget, nullptr) << id;
            EXPECT_TRUE(x.bounds().contains(widget->area))
                << id << " at " << screen::toString(widget->area) << " is not on the screen";
        }
        if (scale > 1.0)
        {
            EXPECT_GT(area.w, atHome.w * 14 / 10) << "the window did not grow with the scale";
        }
    }
}
} // namespace
