#include "journeys/screen/ScreenChecks.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The settings lock as another instance holds it while it saves: an flock on the lock file
// beside the global settings file, for the life of the object.
class HeldSettingsLock
{
public:
    explicit HeldSettingsLock(const std::string& home)
    {
        const auto config = home + "/.config";
        ::mkdir(config.c_str(), 0700);
        descriptor = ::open((config + "/QEL Prismeter.global.settings.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                            0600);
        held = descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldSettingsLock() { letGo(); }
    bool isHeld() const { return held; }
    void letGo()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
        held = false;
    }

private:
    int descriptor = -1;
    bool held = false;
};

std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Saves the current settings as a preset from the open preset manager: its Save button, a click
// into the name field of the box that asks for it, the name typed, Return. The layout once the
// name box closed (empty when a step did not happen).
screen::Layout saveAPresetFromTheManager(Session& app, const screen::Rect& manager, const std::string& name)
{
    auto& x = app.screen();
    const screen::Widget* save = nullptr;
    const auto layout = app.layout();
    for (const auto* button : layout.inside("button", manager))
        if (button->text == "Save")
            save = button;
    if (save == nullptr)
    {
        ADD_FAILURE() << "the preset manager shows no Save button";
        return {};
    }
    const auto asked = app.clickUntil(
        *save, [](const screen::Layout& l) { return l.findText("alert", "Enter preset name") != nullptr; });
    const auto* box = asked.findText("alert", "Enter preset name");
    const auto fields = box != nullptr ? asked.inside("text", box->area) : std::vector<const screen::Widget*>();
    if (fields.empty())
    {
        ADD_FAILURE() << "Save did not ask for a name";
        return {};
    }
    x.click(fields.front()->area.centreX(), fields.front()->area.centreY());
    x.type(name);
    x.key("Return");
    return app.waitFor([](const screen::Layout& l) { return l.findText("alert", "Enter preset name") == nullptr; });
}

// Another instance holds the settings lock (here the harness, as an instance that hangs while it
// saves) when the user saves a preset in the preset manager. The save gives up at once instead of
// holding the window still, and a box over the manager says what becomes of the preset (kept
// here, saved with the next save or at closing) and why it was not saved (the lock another
// instance holds), its text whole on the screen. Closing the application then asks first, with the
// reason. With the lock let go, the next save takes the kept preset into the file with its own.
void aSaveTheLockKeepsOutIsToldInABox(Session& app)
{
    auto& x = app.screen();
    HeldSettingsLock otherInstance(app.home());
    ASSERT_TRUE(otherInstance.isHeld());

    const auto layout = app.layout();
    const screen::Widget* open = nullptr;
    for (const auto* button : layout.all("button"))
        if (button->get("tip") == "Open Preset Manager")
            open = button;
    ASSERT_NE(open, nullptr) << "the editor shows no preset manager button";
    const auto opened = app.clickUntil(
        *open, [](const screen::Layout& l) { return l.findText("window", "Preset Manager") != nullptr; });
    ASSERT_FALSE(opened.empty()) << "the preset manager did not open";
    const auto manager = opened.findText("window", "Preset Manager")->area;
    app.settle(manager);

    ASSERT_FALSE(saveAPresetFromTheManager(app, manager, "Held lock").empty());
    const auto told = app.waitFor(
        [](const screen::Layout& l) { return l.findText("alert", "Save failed") != nullptr; });
    ASSERT_FALSE(told.empty()) << "no box told that the preset was not saved";
    const auto box = *told.findText("alert", "Save failed");
    const auto message = box.get("message");
    EXPECT_EQ(message.find("The preset \"Held lock\" is kept in this session only for now, since the settings file "),
              0u)
        << message;
    EXPECT_NE(message.find("could not be saved: the lock file "), std::string::npos) << message;
    EXPECT_NE(message.find("(another instance has held it for "), std::string::npos) << message;
    EXPECT_NE(message.find("It is saved with the next change saved here or when this instance closes"),
              std::string::npos)
        << message;
    EXPECT_TRUE(x.bounds().contains(box.area)) << "the box at " << screen::toString(box.area) << " leaves the screen";
    app.settle(box.area);
    app.saveScreen("save-failed-held-lock");

    const screen::Widget* ok = nullptr;
    for (const auto* button : told.inside("button", box.area))
        if (button->text == "OK")
            ok = button;
    ASSERT_NE(ok, nullptr) << "the box has no OK button";
    ASSERT_FALSE(
        app.clickUntil(*ok, [](const screen::Layout& l) { return l.findText("alert", "Save failed") == nullptr; })
            .empty())
        << "OK did not close the box";

    // Closing the application while the preset is not in the file: a box says so and why, and
    // Cancel keeps the application open.
    const auto beforeClose = app.layout();
    const auto* mainWindow = beforeClose.findText("window", "QEL Prismeter");
    ASSERT_NE(mainWindow, nullptr);
    const screen::Widget* closeMain = nullptr;
    for (const auto* button : beforeClose.all("button"))
        if (button->id == "close" && button->get("xwindow") == mainWindow->get("xwindow"))
            closeMain = button;
    ASSERT_NE(closeMain, nullptr) << "the application's window has no close button";
    const auto asked = app.clickUntil(
        *closeMain, [](const screen::Layout& l) { return l.findText("alert", "Settings not saved") != nullptr; });
    ASSERT_FALSE(asked.empty()) << "closing with the preset unsaved was not told";
    const auto question = *asked.findText("alert", "Settings not saved");
    EXPECT_NE(question.get("message").find("(another instance has held it for "), std::string::npos)
        << question.get("message");
    EXPECT_NE(question.get("message").find(" s). Quitting now loses it"), std::string::npos) << question.get("message");
    EXPECT_TRUE(x.bounds().contains(question.area)) << screen::toString(question.area);
    app.settle(question.area);
    app.saveScreen("settings-not-saved-at-close");
    const screen::Widget* cancel = nullptr;
    for (const auto* button : asked.inside("button", question.area))
        if (button->text == "Cancel")
            cancel = button;
    ASSERT_NE(cancel, nullptr);
    ASSERT_FALSE(
        app.clickUntil(*cancel,
                       [](const screen::Layout& l) { return l.findText("alert", "Settings not saved") == nullptr; })
            .empty())
        << "Cancel did not close the box";

    otherInstance.letGo();
    ASSERT_FALSE(saveAPresetFromTheManager(app, manager, "Lock let go").empty());
    const auto settingsPath = app.home() + "/.config/QEL Prismeter.global.settings";
    std::string settings;
    for (int waited = 0; waited < screen::scaled(10000); waited += 50)
    {
        settings = readWholeFile(settingsPath);
        if (settings.find("Lock let go") != std::string::npos)
            break;
        screen::sleepMs(50);
    }
    EXPECT_NE(settings.find("Lock let go"), std::string::npos) << "the second preset was not saved";
    EXPECT_NE(settings.find("Held lock"), std::string::npos) << "the kept preset did not go with the next save";
    EXPECT_TRUE(app.layout().findText("alert", "Save failed") == nullptr) << "the second save was told as failed";

    const auto now = app.layout();
    const screen::Widget* close = nullptr;
    for (const auto* button : now.inside("button", manager))
        if (button->id == "close")
            close = button;
    ASSERT_NE(close, nullptr) << "the preset manager has no close button";
    EXPECT_FALSE(
        app.clickUntil(*close,
                       [](const screen::Layout& l) { return l.findText("window", "Preset Manager") == nullptr; })
            .empty())
        << "the preset manager did not close";
}

TEST_F(DialogsInTheStandalone, ASaveTheLockKeepsOutIsToldInABox)
{
    aSaveTheLockKeepsOutIsToldInABox(session());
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
