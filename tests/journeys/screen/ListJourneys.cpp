#include "journeys/screen/ScreenChecks.h"

// Drop-down lists as a user meets them: in the standalone application and in the host tool's
// editor window, at scale 1 and 2, checked on the X screen.

namespace
{
using screen::Session;

struct StandaloneAtScale1
{
    static constexpr auto kind = Session::Kind::standalone;
    static constexpr const char* name = "lists-standalone";
    static std::string settings() { return {}; }
    static std::vector<std::string> arguments() { return {}; }
};

using ListsInTheStandalone = screen::Group<StandaloneAtScale1>;

// The harness finds the tabs where the application says they are, and a click there brings each
// page to the front: the page's area on the screen changes.
TEST_F(ListsInTheStandalone, TheTabsBringTheirPagesToTheFront)
{
    auto& app = session();
    for (const char* tab : {"Visualization", "Theme", "Settings", "Spectrum"})
    {
        SCOPED_TRACE(tab);
        const auto before = app.layout();
        const auto* window = before.find("window");
        ASSERT_NE(window, nullptr);
        const auto* header = before.findText("tab", tab);
        ASSERT_NE(header, nullptr);
        const screen::Rect page{window->area.x, header->area.bottom() + 4, window->area.w,
                                window->area.bottom() - header->area.bottom() - 4};
        const auto shown = app.settle(page);
        const auto after = app.showTab(tab);
        const auto* front = after.findText("tab", tab);
        ASSERT_NE(front, nullptr);
        EXPECT_TRUE(front->flag("front"));
        EXPECT_GT(screen::countDiffering(shown, app.settle(page), page, 16), page.w * page.h / 50);
    }
}
} // namespace
