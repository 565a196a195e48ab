#include "journeys/screen/ScreenChecks.h"

#include <chrono>
#include <optional>
#include <thread>

// Windows that open over the editor (an alert, the colour picker, the file chooser, another
// application's window) and close again, as a user meets them, checked on the X screen. The
// editor is drawn by an OpenGL context into a native window of its own, which draws only when
// asked: where a closed window uncovers it, the X server tells that window alone (an expose), and
// nothing but a new frame paints the area again.

namespace
{
using screen::Session;

struct Standalone
{
    static constexpr auto kind = Session::Kind::standalone;
    static constexpr const char* name = "dialogs-standalone";
    static Session::Options options() { return {}; }
};

struct Host
{
    static constexpr auto kind = Session::Kind::host;
    static constexpr const char* name = "dialogs-host";
    static Session::Options options() { return {}; }
};

using DialogsInTheStandalone = screen::Group<Standalone>;
using DialogsInTheHost = screen::Group<Host>;

// The kinds of record of a window that opens over the editor.
constexpr const char* dialogKinds[] = {"alert", "callout", "window"};

// A window in `now` that `before` did not have.
std::optional<screen::Widget> findNewWindow(const screen::Layout& before, const screen::Layout& now)
{
    for (const char* kind : dialogKinds)
        for (const auto* w : now.all(kind))
        {
            bool known = false;
            for (const auto* old : before.all(kind))
                known = known || (old->area == w->area && old->text == w->text);
            if (!known)
                return *w;
        }
    return std::nullopt;
}

// Opens a window with a click on `button`, closes it as a user does (its Cancel button, or Escape
// where it has none) and checks that the editor's area the window covered shows again what it
// showed before, with the pointer off the editor so that no hover asks for a frame. Returns the
// kind of window that opened ("" when none did).
std::string openAndCloseOverTheEditor(Session& app, const screen::Widget& button, const std::string& name)
{
    SCOPED_TRACE("the window of " + name);
    auto& x = app.screen();
    const auto* found = app.layout().find("component", "LoudnessVisualizationComponent");
    if (found == nullptr)
    {
        ADD_FAILURE() << "the layout names no editor area";
        return {};
    }
    const auto editor = found->area;
    // The pointer off the editor before as after, so that no hover differs.
    x.moveTo(x.width() - 2, x.height() - 2);
    const auto before = app.settleAll();
    const auto windowsBefore = app.layout();
    const auto opened = app.clickUntil(
        button, [&](const screen::Layout& l) { return findNewWindow(windowsBefore, l).has_value(); });
    if (opened.empty())
    {
        ADD_FAILURE() << "a click on " << name << " opened no window";
        return {};
    }
    const auto dialog = *findNewWindow(windowsBefore, opened);
    app.settle(dialog.area);
    app.saveScreen(name + "-open");
    const auto covered = dialog.area.intersection(editor);
    EXPECT_FALSE(covered.empty()) << "the " << dialog.kind << " at " << screen::toString(dialog.area)
                                  << " does not cover the editor at " << screen::toString(editor);

    // Its Cancel button; a window without one by its close button (as a window manager's close
    // button asks it); anything else with Escape.
    const screen::Widget* cancel = nullptr;
    for (const auto* b : opened.inside("button", dialog.area))
        if (b->text == "Cancel")
            cancel = b;
    const auto windows = dialog.kind == "window" && !dialog.text.empty() ? x.findWindows(dialog.text)
                                                                         : std::vector<screen::WindowId>{};
    const auto closed = [&](const screen::Layout& l) { return !findNewWindow(windowsBefore, l).has_value(); };
    if (cancel != nullptr)
        x.click(cancel->area.centreX(), cancel->area.centreY());
    else if (!windows.empty())
        x.closeWindow(windows.front());
    else
    {
        // Escape: a text box of the window that has the keyboard takes the first one for itself
        // (the colour picker's), as it does for a user, who presses it again.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            x.key("Escape");
            if (!app.waitFor(closed, 5000).empty())
                break;
        }
    }
    x.moveTo(x.width() - 2, x.height() - 2);
    if (app.waitFor(closed).empty())
    {
        ADD_FAILURE() << "the " << dialog.kind << " over " << name << " did not close";
        return dialog.kind;
    }
    if (covered.empty())
        return dialog.kind;
    // The record that says the window is gone says too whether the display owes the screen a
    // frame for it: settled, the frame is on the window.
    const auto after = app.settle(covered);
    app.saveScreen(name + "-closed");
    EXPECT_TRUE(screen::redrawnAsBefore(before, after, covered, 0.02))
        << "where the " << dialog.kind << " over " << name << " was"
        << app.keep(name, {{"before", &before}, {"closed", &after}});
    return dialog.kind;
}

// The colour picker's button on the Theme page: with dark mode on it asks first whether to leave
// dark mode (an alert, cancelled here); with dark mode off it opens the colour picker (a call-out
// box on the desktop, closed with Escape). Each, closed, leaves the editor as it was.
void aClosedWindowLeavesTheEditorAsItWas(Session& app)
{
    auto layout = app.showTab("Theme");
    const auto colourButton = [&]() -> std::optional<screen::Widget> {
        const auto now = app.layout();
        for (const auto* b : now.all("button"))
            if (b->get("tip") == "Source color picker")
                return *b;
        return std::nullopt;
    };
    const auto* dark = layout.find("button", "preferDark");
    ASSERT_NE(dark, nullptr);
    if (!dark->flag("on"))
    {
        ASSERT_FALSE(
            app.clickUntil(*dark, [](const screen::Layout& l) { return l.param("preferDark") == "1"; }).empty())
            << "the dark-mode switch did not switch dark mode on";
        app.settleAll();
    }
    auto picker = colourButton();
    ASSERT_TRUE(picker.has_value()) << "the Theme page shows no colour picker button";
    EXPECT_EQ(openAndCloseOverTheEditor(app, *picker, "dark-mode-warning"), "alert");

    layout = app.layout();
    dark = layout.find("button", "preferDark");
    ASSERT_NE(dark, nullptr);
    ASSERT_FALSE(app.clickUntil(*dark, [](const screen::Layout& l) { return l.param("preferDark") == "0"; }).empty())
        << "the dark-mode switch did not switch dark mode off";
    app.settleAll();
    picker = colourButton();
    ASSERT_TRUE(picker.has_value());
    EXPECT_EQ(openAndCloseOverTheEditor(app, *picker, "colour-picker"), "callout");
}

// The Theme page's Browse buttons open a file chooser: cancelled, it leaves the editor as it was.
void theFileChooserLeavesTheEditorAsItWas(Session& app)
{
    const auto layout = app.showTab("Theme");
    const auto* browse = layout.findText("button", "Browse ...");
    ASSERT_NE(browse, nullptr) << "the Theme page shows no Browse button";
    const auto browseButton = *browse;
    EXPECT_EQ(openAndCloseOverTheEditor(app, browseButton, "file-chooser"), "window");
}

// Another application's window that closes over the display: the display draws the area again at
// once, with nothing else changed (no pointer, no focus, no setting), so only the X server's
// expose can ask for the frame.
void aWindowClosedOverTheDisplayIsDrawnAgain(Session& app)
{
    auto& x = app.screen();
    const auto layout = app.showTab("Spectrum");
    const auto* view = layout.find("view");
    ASSERT_NE(view, nullptr) << "the Spectrum page shows no display";
    const auto area = view->area;
    const screen::Rect covered{area.x + area.w / 4, area.y + area.h / 4, area.w / 2, area.h / 2};
    x.moveTo(x.width() - 2, x.height() - 2);
    // A window closed while the display draws is drawn over by the next frame anyway; one closed
    // between frames is not. Which of the two happens depends on the moment: several closings,
    // after pauses of different lengths, each drawn again.
    for (const int pause : {0, 150, 400, 0, 250, 700})
    {
        SCOPED_TRACE("closed after a pause of " + std::to_string(pause) + " ms");
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        const auto before = app.settle(area);
        const auto heard = app.layout().frames().uncovered;
        const auto window = x.cover(covered, {255, 0, 255});
        const auto shown = x.grab(covered);
        EXPECT_GT(screen::countNear(shown, covered, {255, 0, 255}, 8), covered.w * covered.h / 2)
            << "the covering window did not show" << app.keep("covered", {{"covered", &shown}});
        x.uncover(window);
        // The X server tells the application with an expose: once it has heard of it, whatever
        // it owes the screen is in its record.
        const auto told = app.waitFor([&](const screen::Layout& l) { return l.frames().uncovered > heard; });
        EXPECT_FALSE(told.empty()) << "the display did not hear that the window closed over it";
        const auto after = app.settle(covered);
        const auto redrawn = screen::redrawnAsBefore(before, after, covered, 0.02);
        EXPECT_TRUE(redrawn) << "where the other window was"
                             << app.keep("window-closed-over-display", {{"before", &before}, {"closed", &after}});
        if (!redrawn || told.empty())
            break;
    }
}

TEST_F(DialogsInTheStandalone, AWindowClosedOverTheDisplayIsDrawnAgain)
{
    aWindowClosedOverTheDisplayIsDrawnAgain(session());
}

TEST_F(DialogsInTheHost, AWindowClosedOverTheDisplayIsDrawnAgain)
{
    aWindowClosedOverTheDisplayIsDrawnAgain(session());
}

TEST_F(DialogsInTheStandalone, AClosedWindowLeavesTheEditorAsItWas)
{
    aClosedWindowLeavesTheEditorAsItWas(session());
}

TEST_F(DialogsInTheHost, AClosedWindowLeavesTheEditorAsItWas)
{
    aClosedWindowLeavesTheEditorAsItWas(session());
}

TEST_F(DialogsInTheStandalone, TheFileChooserLeavesTheEditorAsItWas)
{
    theFileChooserLeavesTheEditorAsItWas(session());
}

TEST_F(DialogsInTheHost, TheFileChooserLeavesTheEditorAsItWas)
{
    theFileChooserLeavesTheEditorAsItWas(session());
}
} // namespace
