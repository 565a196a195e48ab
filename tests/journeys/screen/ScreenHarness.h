#pragma once

// The screen journeys' harness: the real application (the standalone app, or the host tool with
// the plug-in's editor in its window) runs as a process of its own on the private X server the
// journey runs on; the harness moves and clicks with the X server's test extension (XTest), as a
// user's mouse would, and reads the X server's own pixels (XGetImage of the root window), which
// is what a user sees: what the OpenGL surface covers, it covers here too. Where a widget is
// comes from the application's own layout record (QEL_SCREEN_LAYOUT, written only when a test
// asks), never from pixels written into a test.
//
// One thread, no JUCE: the harness only launches, clicks, reads and compares, so a run under a
// sanitizer checks the application, not the harness (a sanitizer's tree builds the harness
// without it).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay; // Xlib's display; Xlib's macros stay out of the journeys

namespace screen
{
// An X window's id.
using WindowId = unsigned long;

struct Rect
{
    int x = 0, y = 0, w = 0, h = 0;

    bool empty() const { return w <= 0 || h <= 0; }
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    int centreX() const { return x + w / 2; }
    int centreY() const { return y + h / 2; }
    bool contains(int px, int py) const { return px >= x && py >= y && px < right() && py < bottom(); }
    bool contains(const Rect& r) const
    {
        return r.x >= x && r.y >= y && r.right() <= right() && r.bottom() <= bottom();
    }
    Rect intersection(const Rect& r) const;
    Rect reduced(int by) const { return {x + by, y + by, w - 2 * by, h - 2 * by}; }
    bool operator==(const Rect&) const = default;
};
std::string toString(const Rect& r);

struct Rgb
{
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
// The largest difference of one channel.
int distance(Rgb a, Rgb b);
// "#rrggbb"; black when the text is no colour.
Rgb parseColour(const std::string& text);
std::string toString(Rgb c);

// Part of the screen as it was when grabbed, addressed in screen coordinates.
class Picture
{
public:
    Picture() = default;
    Picture(Rect area, std::vector<Rgb> pixels);

    const Rect& area() const { return region; }
    bool valid() const { return !region.empty(); }
    Rgb at(int x, int y) const;
    // Writes an RGB PNG; false when it could not be written.
    bool savePng(const std::string& path) const;

private:
    Rect region;
    std::vector<Rgb> data;
};

// Pixels of `r` (inside both pictures) whose colours differ by more than `tolerance`.
int countDiffering(const Picture& a, const Picture& b, const Rect& r, int tolerance);
// Pixels of `r` within `tolerance` of `colour`.
int countNear(const Picture& p, const Rect& r, Rgb colour, int tolerance);
// Pixels of `r` that are near `colour` in `after` and were not near it in `before`.
int countBecameNear(const Picture& before, const Picture& after, const Rect& r, Rgb colour, int tolerance);

// One widget of the application's layout record.
struct Widget
{
    std::string kind, id;
    Rect area;
    std::string text;
    std::map<std::string, std::string> extra;

    std::string get(const std::string& key) const;
    bool flag(const std::string& key) const { return get(key) == "1"; }
};

// The application's frames as its layout record gives them: how many frames its OpenGL context
// was asked for and how many of those requests the window shows (a frame swapped to the window
// holds every request made before it began), whether the display owes a frame it has not asked
// for yet, and how often the display heard that a window closed over it.
struct Frames
{
    bool known = false; // the record has them
    std::uint64_t asked = 0, shown = 0;
    bool owed = false;
    std::uint64_t uncovered = 0;
};

// The application's layout record as read once.
class Layout
{
public:
    static Layout parse(const std::string& text);
    bool empty() const { return widgets.empty(); }

    // The first widget of a kind (and id, and text, when given), or null.
    const Widget* find(const std::string& kind, const std::string& id = {}) const;
    const Widget* findText(const std::string& kind, const std::string& text) const;
    std::vector<const Widget*> all(const std::string& kind) const;
    // The widgets of a kind whose area lies inside `r`.
    std::vector<const Widget*> inside(const std::string& kind, const Rect& r) const;
    // A parameter's value and the text of that value ("" when the application has none).
    std::string param(const std::string& key) const;
    std::string paramText(const std::string& key) const;
    // The UI scaling setting (1 at 100 %), and the X screen's pixels per unit of the editor.
    double scale() const { return uiScale; }
    double pixelsPerUnit() const { return editorPixels; }
    const Frames& frames() const { return frameCounts; }
    // Where the last mouse event the application read left the pointer (nothing when the record
    // does not say).
    std::optional<std::pair<int, int>> pointer() const { return pointerAt; }
    const std::string& raw() const { return source; }

    std::vector<Widget> widgets;

private:
    std::map<std::string, std::pair<std::string, std::string>> params;
    double uiScale = 0.0;
    double editorPixels = 0.0;
    Frames frameCounts;
    std::optional<std::pair<int, int>> pointerAt;
    std::string source;
};

// The X server's screen, its test extension for input and its root window for pixels.
class XScreen
{
public:
    XScreen(); // DISPLAY; throws std::runtime_error without a server or without XTest
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    int width() const { return screenWidth; }
    int height() const { return screenHeight; }
    Rect bounds() const { return {0, 0, screenWidth, screenHeight}; }

    void moveTo(int x, int y);
    // Where the last move put the pointer (nothing before the first).
    std::optional<std::pair<int, int>> pointer() const { return pointerAt; }
    void press(int button = 1);
    void release(int button = 1);
    // Moves there, then presses and releases: a user's click.
    void click(int x, int y, int button = 1);
    // Moves there, then sends the press and the release at once, without a pause between them
    // (as xdotool's click does): the application reads both together.
    void clickAtOnce(int x, int y, int button = 1);
    // Presses at one point, moves to the other in steps, releases there.
    void drag(int fromX, int fromY, int toX, int toY, int button = 1);
    // Types a text on the keyboard (letters, digits and the punctuation of a path), once a
    // window has the keyboard (waitForKeyboard).
    void type(const std::string& text);
    // A key by its X name ("Return", "Escape", "a"), once a window has the keyboard.
    void key(const std::string& name);
    // Waits until some window has the keyboard's focus: while none has (the one that had it
    // closed), the X server drops what is typed.
    void waitForKeyboard();
    // A key pressed while a modifier key is held, both by their X names ("Control_L", "a").
    void chord(const std::string& modifier, const std::string& name);

    Picture grab(const Rect& r);
    Picture grabAll() { return grab(bounds()); }

    // The top-level windows whose title contains `title`, the largest first.
    std::vector<WindowId> findWindows(const std::string& title);
    Rect windowArea(WindowId window);
    void moveWindow(WindowId window, int x, int y);
    // Asks the window to close, as a window manager's close button does.
    void closeWindow(WindowId window);
    // Lays a plain window of another client over `r`, filled with `colour` (as another
    // application's window over the editor); uncover() closes it.
    WindowId cover(const Rect& r, Rgb colour);
    void uncover(WindowId window);
    // Tells applications started from now on that the desktop scales windows by `factor`, as a
    // desktop session on a high-density screen does (the XSETTINGS value Gdk/WindowScalingFactor,
    // and the work area a window manager names).
    void announceWindowScale(int factor);

private:
    void pause(int milliseconds);

    _XDisplay* display = nullptr;
    std::optional<std::pair<int, int>> pointerAt;
    WindowId root = 0;
    WindowId settingsOwner = 0;
    int screenWidth = 0, screenHeight = 0;
};

// A child process with its own HOME, its output in a log file.
class Process
{
public:
    Process(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
            const std::string& logPath);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool running();
    // Waits up to `milliseconds` for the process to end; its exit status, or nothing.
    std::optional<int> wait(int milliseconds);
    // Ends it (terminate, then kill) unless it has ended; its exit status (128 + signal when killed).
    int end();
    // Stops it (SIGSTOP), or lets it go on (SIGCONT): what the X server sends it meanwhile waits
    // in its connection, as for an application that is busy.
    void hold(bool stopped);
    std::string log() const;
    // Writes the call stacks of its threads to `path` with gdb, where there is one: what a process
    // that stopped answering waits for. False when nothing was written.
    bool writeThreadStacks(const std::string& path);

private:
    int pid = -1;
    std::optional<int> status;
    std::string logFile;
};

// Where the programs under test are: the command line's --app=, --host= and --bundle= (else the
// environment's QEL_SCREEN_APP, QEL_SCREEN_HOST, QEL_SCREEN_BUNDLE), and --shots= for pictures.
// --time-scale= (else the environment's QEL_TEST_TIME_SCALE, as the other tests read it; 1 when
// neither, or when it is no number from 1 to 100) says how many times slower than the normal
// build the programs run: a tree that instruments them (ThreadSanitizer) passes its own.
struct Programs
{
    std::string app, host, bundle, shots;
    double timeScale = 1.0;
    static Programs& get();
    // Takes the harness's own options out of argv (before GoogleTest reads it).
    static void parse(int& argc, char** argv);
};

// How a session starts the application.
struct SessionOptions
{
    std::string settings;               // the global settings file to start with (empty: none)
    std::vector<std::string> arguments; // after the program's own
    int windowScale = 1;                // the desktop's window scale (XScreen::announceWindowScale)
    // Added to (or overriding) the application's environment: ALSA told to offer no device, a
    // driver told to offer an older OpenGL.
    std::map<std::string, std::string> environment;
};

// One run of the application under test, with the screen it draws on.
class Session
{
public:
    enum class Kind
    {
        standalone, // the standalone application
        host        // the host tool with the plug-in's editor in its window
    };
    using Options = SessionOptions;
    Session(Kind kind, const std::string& name, const Options& options = {});
    ~Session();

    XScreen& screen() { return x; }
    Kind kind() const { return which; }
    const std::string& home() const { return homeDir; }

    // The layout record now (empty when the application has not written one yet).
    Layout layout();
    // Waits until `accept` takes the layout record; the layout it took, or an empty one.
    Layout waitFor(const std::function<bool(const Layout&)>& accept, int milliseconds = 8000);
    // Waits until the application's window is on screen and its display has drawn (or, when
    // the display cannot use its OpenGL context, says so).
    Layout waitUntilReady();
    // Waits until what `state` (a layout record read earlier) shows is on the screen: the window
    // shows every frame asked for by then, and one asked for after it where the display owed one.
    // The record that says so, or an empty one when that did not happen in time (said on the
    // error output).
    Layout waitUntilDrawn(const Layout& state, int milliseconds = 30000);
    // Waits until `accept` takes the layout record and what that record shows is on the screen;
    // the record that says so, or an empty one.
    Layout waitForDrawn(const std::function<bool(const Layout&)>& accept, int milliseconds = 30000);
    // Waits until the application has read the last move of the pointer, where that move reaches
    // it (it starts or ends over one of its widgets: a move elsewhere is no event of its); the
    // record then.
    Layout waitForPointer(int milliseconds = 30000);
    // Waits until the application has read the last move of the pointer and everything it was
    // asked to show so far is on the screen (waitUntilDrawn of the record then), and grabs `r`.
    // On time-out the grab is taken anyway and the checks judge it.
    Picture settle(const Rect& r, int milliseconds = 30000);
    Picture settleAll(int milliseconds = 30000) { return settle(x.bounds(), milliseconds); }

    // A click in the middle of a widget.
    void click(const Widget& widget) { x.click(widget.area.centreX(), widget.area.centreY()); }
    // Clicks at a point until `done` takes the layout record, at most twice (each once a menu
    // there takes clicks: waitForMenuAt). Under Xvfb about one click in twenty reaches the
    // application and changes nothing at all (the button is not even pressed), busy or not; a
    // second click is what a user does then, and the harness says so on its error output. `done`
    // must tell the wanted effect from no effect, never from a wrong one, which the caller
    // checks. The layout `done` took, or an empty one.
    Layout clickUntil(int x, int y, const std::function<bool(const Layout&)>& done, const std::string& what,
                      int milliseconds = 10000);
    Layout clickUntil(const Widget& widget, const std::function<bool(const Layout&)>& done, int milliseconds = 10000)
    {
        return clickUntil(widget.area.centreX(), widget.area.centreY(), done, widget.kind + " " + widget.id,
                          milliseconds);
    }
    // Waits until a menu open at that point takes a click (JUCE's menus take a click's release only
    // from 250 ms after they opened, as the record's open= says: a sooner one is taken for the
    // release of the click that opened the menu). Nothing to wait for where no menu is.
    // clickUntil waits so before each click.
    void waitForMenuAt(int x, int y);
    // Brings a main tab to the front, by its text, and waits until its page is on the screen.
    // The record then, or an empty one.
    Layout showTab(const std::string& text);
    // Runs `input` while the application is stopped (Process::hold), and lets it go on after.
    void whileHeld(const std::function<void()>& input);

    // The whole screen (or a picture) into the pictures folder as screen-<session>-<name>.png;
    // the path.
    std::string saveScreen(const std::string& name);
    std::string savePicture(const std::string& name, const Picture& picture);
    // For a failure's message: the pictures a check read, saved, as "; pictures: <path>, ...".
    std::string keep(const std::string& step, const std::vector<std::pair<std::string, const Picture*>>& pictures);
    // Closes the application as a user does (the standalone window's close button; the host tool
    // closes the editor when told to end) and waits for it; its exit status.
    int close();
    // The first report of a sanitizer in the application's output (empty: none).
    std::string sanitizerReport() const;
    std::string log() const { return process ? process->log() : std::string(); }
    // The application's title bar text.
    std::string title() const;

private:
    Kind which;
    std::string label;
    std::string workDir, homeDir, layoutPath;
    XScreen x;
    std::unique_ptr<Process> process;
};

// The milliseconds since the harness started, for messages.
long elapsedMs();
// A time limit written for the normal build, stretched by the programs' time scale. Every limit
// of the harness and the journeys (how long a window may take to show, a click to act, a frame to
// reach the screen, the application to quit) goes through it; the pauses of the input itself do
// not. A limit is only how long to wait before failing: no wait ends on a quiet spell.
int scaled(int milliseconds);
void sleepMs(int milliseconds);
} // namespace screen
