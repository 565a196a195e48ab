/*
 * Drives a graphical program on an X display as a user would, and judges it by its pixels and by
 * the layout record it writes. Session starts the program through Process in a temporary home,
 * reads the record with Layout::parse, sends input through XTest and takes screen areas as Picture
 * values for the counting functions. The program runs on its own, so an input is followed by a
 * poll until the record or the frame counts show its effect, and only then by a grab. Time limits
 * stretch with the time scale in Programs, whose command line values have to be parsed before the
 * first Session.
 */
#include "journeys/screen/ScreenHarness.h"
#include "support/TimeScale.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Process starts from it when it builds the
// environment of a child.
extern char** environ;

namespace screen
{
namespace
{
// Set once during static initialisation. The deadlines and the times in the messages count from
// here, on a clock that does not jump when the system time is changed.
const auto started = std::chrono::steady_clock::now();

// getline drops an empty field after a final separator, so that one is added by hand: "a,b," gives
// "a", "b" and "". An empty line gives no fields at all, which Layout::parse uses to skip it.
std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, separator))
        fields.push_back(field);
    if (!line.empty() && line.back() == separator)
        fields.emplace_back();
    return fields;
}

// Parses leniently: text that is not a number gives 0, and "12.7" gives 12, because strtol stops
// at the first character it cannot use.
int toInt(const std::string& text)
{
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

std::uint64_t toCount(const std::string& text)
{
    return std::strtoull(text.c_str(), nullptr, 10);
}

// A file that cannot be opened reads as empty text. Session::layout depends on that while the
// application has not written its record yet, and gets a layout without content instead of an
// error.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

long elapsedMs()
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
}

// Stretches a time limit for slow runs: 5000 with a scale of 2.5 becomes 12500. Process::wait
// takes its limit as given, so its callers scale it, while Session::waitFor scales its own and is
// handed plain milliseconds.
int scaled(int milliseconds)
{
    return static_cast<int>(milliseconds * Programs::get().timeScale);
}

void sleepMs(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

//==================================================================================================
Rect Rect::intersection(const Rect& r) const
{
    // Areas that merely touch share no pixel and give the empty result. For 0,0 10x10 and 6,4
    // 10x10 the edges are left 6, top 4, right 10 and bottom 10, so the result is 6,4 4x6.
    const int left = std::max(x, r.x), top = std::max(y, r.y);
    const int right = std::min(this->right(), r.right()), bottom = std::min(this->bottom(), r.bottom());
    if (right <= left || bottom <= top)
        return {};
    return {left, top, right - left, bottom - top};
}

std::string toString(const Rect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}

// The largest difference of one channel, not a sum, so a tolerance limits each channel by itself:
// (10,20,30) and (12,15,30) are 5 apart. The channels are widened to int before the subtraction,
// so it cannot wrap.
int distance(Rgb a, Rgb b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Takes the form #rrggbb; another length or first character gives the default colour, not an
// error. In #1a2b3c the shifts leave 0x1a, 0x1a2b and 0x1a2b3c, and each cast keeps the lowest
// byte: 1a, 2b, 3c.
Rgb parseColour(const std::string& text)
{
    if (text.size() != 7 || text[0] != '#')
        return {};
    const auto value = std::strtoul(text.c_str() + 1, nullptr, 16);
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

std::string toString(Rgb c)
{
    // Seven characters and the terminating null, exactly what the format below needs.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

//==================================================================================================
Picture::Picture(Rect area, std::vector<Rgb> pixels) : region(area), data(std::move(pixels)) {}

// Takes screen coordinates, not coordinates within the picture, and gives the default colour
// outside it. In a picture at 100,50 that is 20 wide, the point 103,52 is pixel 2 * 20 + 3 = 43.
Rgb Picture::at(int x, int y) const
{
    if (!region.contains(x, y))
        return {};
    return data[static_cast<size_t>((y - region.y) * region.w + (x - region.x))];
}

bool Picture::savePng(const std::string& path) const
{
    if (!valid())
        return false;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Opened before setjmp below, so the file is closed on each way out, also when libpng jumps
    // back after an error.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, which then returns non-zero and
    // leads into the clean-up. The test of info comes first, because without a write struct there
    // is no jump buffer to ask for.
    if (info == nullptr || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(region.w), static_cast<png_uint_32>(region.h), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Each row is handed over as raw bytes, which holds as long as Rgb is exactly three bytes in
    // the order red, green, blue.
    for (int row = 0; row < region.h; ++row)
        png_write_row(png, reinterpret_cast<png_const_bytep>(&data[static_cast<size_t>(row * region.w)]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

namespace
{
// The shared loop of the counting functions below. The wanted area is cut down to what the
// pictures cover, so a test never sees a point outside them, and an area that lies wholly outside
// counts 0 instead of failing.
template <typename Test>
int countPixels(const Picture& a, const Picture* b, const Rect& r, Test&& test)
{
    auto area = r.intersection(a.area());
    if (b != nullptr)
        area = area.intersection(b->area());
    int count = 0;
    for (int y = area.y; y < area.bottom(); ++y)
        for (int x = area.x; x < area.right(); ++x)
            count += test(x, y) ? 1 : 0;
    return count;
}
} // namespace

int countDiffering(const Picture& a, const Picture& b, const Rect& r, int tolerance)
{
    return countPixels(a, &b, r, [&](int x, int y) { return distance(a.at(x, y), b.at(x, y)) > tolerance; });
}

int countNear(const Picture& p, const Rect& r, Rgb colour, int tolerance)
{
    return countPixels(p, nullptr, r, [&](int x, int y) { return distance(p.at(x, y), colour) <= tolerance; });
}

// Counts pixels that have the colour now and did not have it before, so anything of that colour
// that was there all along does not count. Both pictures are read at the same screen position and
// need not cover the same area.
int countBecameNear(const Picture& before, const Picture& after, const Rect& r, Rgb colour, int tolerance)
{
    return countPixels(after, &before, r, [&](int x, int y) {
        return distance(after.at(x, y), colour) <= tolerance && distance(before.at(x, y), colour) > tolerance;
    });
}

//==================================================================================================
std::string Widget::get(const std::string& key) const
{
    // A key that is absent and a key with an empty value look the same to the caller.
    const auto found = extra.find(key);
    return found != extra.end() ? found->second : std::string();
}

// Reads one record per line, fields separated by tabs, the first naming the kind. Lines named
// param, scale, pointer or frames fill their own members; another line with at least six fields
// becomes a widget. A keyword line that is too short has fewer than six fields as well, so it is
// dropped and not taken for a widget.
Layout Layout::parse(const std::string& text)
{
    Layout layout;
    layout.source = text;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        // The application writes its lines ending in CR LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto fields = split(line, '\t');
        if (fields.empty())
            continue;
        if (fields[0] == "param" && fields.size() >= 3)
            layout.params[fields[1]] = {fields[2], fields.size() > 3 ? fields[3] : std::string()};
        else if (fields[0] == "scale" && fields.size() >= 4)
        {
            layout.uiScale = std::strtod(fields[2].c_str(), nullptr);
            layout.editorPixels = std::strtod(fields[3].c_str(), nullptr);
        }
        else if (fields[0] == "pointer" && fields.size() >= 3)
            layout.pointerAt = std::make_pair(toInt(fields[1]), toInt(fields[2]));
        else if (fields[0] == "frames" && fields.size() >= 5)
            layout.frameCounts = {true, toCount(fields[1]), toCount(fields[2]), fields[3] == "1", toCount(fields[4])};
        else if (fields.size() >= 6)
        {
            Widget widget;
            // A widget line holds kind, id, x, y, width, height, text and then key=value fields.
            // For example button, close, 10, 20, 80, 24, Close, open=300 gives an area of 80x24 at
            // 10,20, the text Close and an extra value open of 300.
            widget.kind = fields[0];
            widget.id = fields[1];
            widget.area = {toInt(fields[2]), toInt(fields[3]), toInt(fields[4]), toInt(fields[5])};
            widget.text = fields.size() > 6 ? fields[6] : std::string();
            // Cut at the first equals sign, so a value may contain more of them. A field without
            // one is ignored, and a repeated key keeps its last value.
            for (size_t i = 7; i < fields.size(); ++i)
                if (const auto equals = fields[i].find('='); equals != std::string::npos)
                    widget.extra[fields[i].substr(0, equals)] = fields[i].substr(equals + 1);
            layout.widgets.push_back(std::move(widget));
        }
    }
    return layout;
}

// An empty id matches the first widget of the kind, in the order of the record. The pointer leads
// into this layout's own list: keep the Layout alive while it is used, and do not call this on a
// temporary whose result is needed later.
const Widget* Layout::find(const std::string& kind, const std::string& id) const
{
    for (const auto& widget : widgets)
        if (widget.kind == kind && (id.empty() || widget.id == id))
            return &widget;
    return nullptr;
}

const Widget* Layout::findText(const std::string& kind, const std::string& text) const
{
    for (const auto& widget : widgets)
        if (widget.kind == kind && widget.text == text)
            return &widget;
    return nullptr;
}

// Keeps the order of the record. As with find, the pointers are good only as long as this Layout
// and its list of widgets stay as they are.
std::vector<const Widget*> Layout::all(const std::string& kind) const
{
    std::vector<const Widget*> found;
    for (const auto& widget : widgets)
        if (widget.kind == kind)
            found.push_back(&widget);
    return found;
}

std::vector<const Widget*> Layout::inside(const std::string& kind, const Rect& r) const
{
    std::vector<const Widget*> found;
    for (const auto& widget : widgets)
        if (widget.kind == kind && r.contains(widget.area))
            found.push_back(&widget);
    return found;
}

// Gives the first of the two values a param line carries, paramText the second. Both give empty
// text for an unknown key.
std::string Layout::param(const std::string& key) const
{
    const auto found = params.find(key);
    return found != params.end() ? found->second.first : std::string();
}

std::string Layout::paramText(const std::string& key) const
{
    const auto found = params.find(key);
    return found != params.end() ? found->second.second : std::string();
}

//==================================================================================================
namespace
{
// A window the application closes between writing its layout and the harness asking where the
// window is: the request fails, which is no reason to end the run (Xlib's default handler exits).
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

XScreen::XScreen()
{
    // The handler holds for the whole process, not for this connection alone. It is set first so
    // that no request goes out under the default one; a failed request then shows in the return
    // value of the call that made it.
    XSetErrorHandler(&ignoreXErrors);
    display = XOpenDisplay(nullptr);
    if (display == nullptr)
        throw std::runtime_error("no X server (DISPLAY is not set or not running)");
    int event = 0, error = 0, major = 0, minor = 0;
    // Pointer, buttons and keys are all sent through XTest, so a server without it is refused here
    // and not at the first click.
    if (!XTestQueryExtension(display, &event, &error, &major, &minor))
        throw std::runtime_error("the X server has no XTest extension");
    const int number = DefaultScreen(display);
    root = RootWindow(display, number);
    screenWidth = DisplayWidth(display, number);
    screenHeight = DisplayHeight(display, number);
}

XScreen::~XScreen()
{
    if (display != nullptr)
        XCloseDisplay(display);
}

// XSync sends what is queued and waits until the server has handled it; the sleep then leaves the
// application time to read it. Without the sync the sleep could pass with the events still in this
// program's buffer. The time is not scaled.
void XScreen::pause(int milliseconds)
{
    XSync(display, False);
    sleepMs(milliseconds);
}

// The position is remembered as well as sent, since the application may read the move much later.
// The -1 means the screen the pointer is on at the moment.
void XScreen::moveTo(int x, int y)
{
    pointerAt = std::make_pair(x, y);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    pause(60);
}

void XScreen::press(int button)
{
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), True, CurrentTime);
    pause(40);
}

void XScreen::release(int button)
{
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, CurrentTime);
    pause(40);
}

void XScreen::click(int x, int y, int button)
{
    moveTo(x, y);
    press(button);
    release(button);
}

// Unlike click, leaves no pause between press and release, so the application can find both
// waiting when it next reads its events.
void XScreen::clickAtOnce(int x, int y, int button)
{
    moveTo(x, y);
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, CurrentTime);
    pause(40);
}

void XScreen::drag(int fromX, int fromY, int toX, int toY, int button)
{
    moveTo(fromX, fromY);
    press(button);
    constexpr int steps = 8;
    // Moves in small steps, as a hand does, so the application sees a series of moves with the
    // button held. Multiplying before dividing makes the last step land exactly on the target:
    // from 100 to 150 the steps go to 106, 112, 118 and so on up to 150.
    for (int i = 1; i <= steps; ++i)
        moveTo(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    release(button);
}

void XScreen::waitForKeyboard()
{
    // No window has the keyboard for a moment when the one that had it closed (the X server
    // falls back to none), until the application gives it to another: a key pressed then is lost.
    const auto until = elapsedMs() + scaled(10000);
    for (;;)
    {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus != None)
            return;
        // Running out of time is reported but does not stop the run: the caller sends its keys all
        // the same.
        if (elapsedMs() >= until)
        {
            std::cerr << "no window takes the keyboard (" << elapsedMs() << " ms)\n";
            return;
        }
        sleepMs(20);
    }
}

// Types each character as a press and release of the key that carries it, with Shift where the
// keyboard layout needs it. A character without a key throws, and those before it have been typed
// by then.
void XScreen::type(const std::string& text)
{
    waitForKeyboard();
    // Characters whose X name is a word. Others, such as letters and digits, are looked up under
    // the character itself.
    static const std::map<char, const char*> names = {
        {'/', "slash"}, {'.', "period"},     {'-', "minus"}, {'_', "underscore"}, {' ', "space"},
        {':', "colon"}, {'~', "asciitilde"}, {'+', "plus"},  {',', "comma"},      {'=', "equal"}};
    const auto shift = XKeysymToKeycode(display, XK_Shift_L);
    for (const char c : text)
    {
        const auto named = names.find(c);
        const std::string name = named != names.end() ? named->second : std::string(1, c);
        const auto symbol = XStringToKeysym(name.c_str());
        const auto code = XKeysymToKeycode(display, symbol);
        if (symbol == NoSymbol || code == 0)
            throw std::runtime_error(std::string("no key types ") + c);
        // The key's first level without Shift, its second with it.
        const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
        if (shifted)
            XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(display, shift, False, CurrentTime);
        pause(15);
    }
    pause(60);
}

// Takes an X key name such as Return or Escape. No Shift is added as in type, so a name from a
// key's second level presses the bare key; chord adds a modifier.
void XScreen::key(const std::string& name)
{
    waitForKeyboard();
    const auto code = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
    if (code == 0)
        throw std::runtime_error("no key named " + name);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    pause(30);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    pause(60);
}

void XScreen::chord(const std::string& modifier, const std::string& name)
{
    const auto held = XKeysymToKeycode(display, XStringToKeysym(modifier.c_str()));
    if (held == 0)
        throw std::runtime_error("no key named " + modifier);
    XTestFakeKeyEvent(display, held, True, CurrentTime);
    pause(30);
    // Sent while the modifier is down, so the application sees the two together. The modifier goes
    // up only after key has paused.
    key(name);
    XTestFakeKeyEvent(display, held, False, CurrentTime);
    pause(60);
}

// Reads the root window, so the picture shows what is on the screen, with anything that covers the
// application. The returned picture has the area that was really read, which is smaller than the
// wanted one at the edge of the screen. Nothing visible or a failed read gives an empty picture.
Picture XScreen::grab(const Rect& wanted)
{
    // The X server refuses an image that reaches beyond the screen, so the area is cut to it
    // first.
    const auto r = wanted.intersection(bounds());
    if (r.empty())
        return {};
    XSync(display, False);
    const auto destroy = [](XImage* i) { XDestroyImage(i); };
    std::unique_ptr<XImage, decltype(destroy)> image(
        XGetImage(display, root, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), AllPlanes, ZPixmap),
        destroy);
    if (image == nullptr)
        return {};
    std::vector<Rgb> pixels(static_cast<size_t>(r.w) * static_cast<size_t>(r.h));
    // With the usual 32-bit layout the pixels can be read as whole words, much faster than a call
    // of XGetPixel for each. Rows start bytes_per_line apart, which may be more than the width
    // needs. The word 0x00ff8040 gives red ff, green 80 and blue 40.
    const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00
                        && image->blue_mask == 0xff;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x)
        {
            const unsigned long value = direct ? reinterpret_cast<const std::uint32_t*>(image->data
                                                                                        + y * image->bytes_per_line)[x]
                                               : XGetPixel(image.get(), x, y);
            pixels[static_cast<size_t>(y * r.w + x)] = {static_cast<std::uint8_t>(value >> 16),
                                                        static_cast<std::uint8_t>(value >> 8),
                                                        static_cast<std::uint8_t>(value)};
        }
    return {r, std::move(pixels)};
}

Rect XScreen::windowArea(WindowId window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return {};
    int x = 0, y = 0;
    Window child = 0;
    // The position in the attributes is relative to the parent, which may be a window manager's
    // frame. Translating the window's own corner gives its place on the screen.
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
        return {};
    return {x, y, attributes.width, attributes.height};
}

// Looks at the direct children of the root window that can be seen and whose name contains the
// title. The largest comes first, so an application's main window goes ahead of small ones with
// the same name.
std::vector<WindowId> XScreen::findWindows(const std::string& title)
{
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<std::pair<long, Window>> found;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count))
    {
        for (unsigned i = 0; i < count; ++i)
        {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            // JUCE names its windows in UTF-8, which XFetchName does not return: the raw bytes.
            XTextProperty name{};
            if (XGetWMName(display, children[i], &name) && name.value != nullptr)
            {
                const std::string text(reinterpret_cast<const char*>(name.value), name.nitems);
                if (text.find(title) != std::string::npos)
                    found.emplace_back(static_cast<long>(attributes.width) * attributes.height, children[i]);
                // Xlib allocated the name, and text has its own copy by now.
                XFree(name.value);
            }
        }
        XFree(children);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<WindowId> windows;
    for (const auto& [size, window] : found)
        windows.push_back(window);
    return windows;
}

void XScreen::moveWindow(WindowId window, int x, int y)
{
    XMoveWindow(display, window, x, y);
    pause(200);
}

// Sends the message a window manager sends for its close button. It asks the application to close
// and destroys nothing itself, so the window can stay open for a while or for good. XFlush sends
// it off without waiting for an answer.
void XScreen::closeWindow(WindowId window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// Returns a window that belongs to this connection and stays until uncover gets it back or the
// connection closes. The colour is packed as 0xrrggbb, the same layout grab unpacks. The sync
// makes sure the server has mapped it before the caller goes on.
WindowId XScreen::cover(const Rect& r, Rgb colour)
{
    // Override-redirect: placed as asked and mapped at once, as a menu or a tooltip of another
    // application is, whatever window manager there is.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = (static_cast<unsigned long>(colour.r) << 16)
                                  | (static_cast<unsigned long>(colour.g) << 8) | static_cast<unsigned long>(colour.b);
    const auto window = XCreateWindow(display, root, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h),
                                      0, CopyFromParent, InputOutput, nullptr, CWOverrideRedirect | CWBackPixel,
                                      &attributes);
    XMapRaised(display, window);
    XSync(display, False);
    return window;
}

void XScreen::uncover(WindowId window)
{
    XDestroyWindow(display, window);
    XSync(display, False);
}

// Publishes a window scale the way a desktop's settings service does. The window that holds the
// settings belongs to this connection, so the announcement lasts only while the connection is
// open, and it has to come before the start of an application that reads it then.
void XScreen::announceWindowScale(int factor)
{
    // The XSETTINGS form: byte order, serial, count, then per setting its type (0: integer), its
    // name's length and name (padded to four bytes), its serial and its value; little-endian.
    std::vector<unsigned char> data;
    const auto card16 = [&](unsigned value) {
        data.push_back(static_cast<unsigned char>(value));
        data.push_back(static_cast<unsigned char>(value >> 8));
    };
    const auto card32 = [&](unsigned value) {
        card16(value & 0xffffu);
        card16(value >> 16);
    };
    const std::string name = "Gdk/WindowScalingFactor";
    data = {LSBFirst, 0, 0, 0};
    card32(1); // serial
    card32(1); // one setting
    data.push_back(0);
    data.push_back(0);
    card16(static_cast<unsigned>(name.size()));
    data.insert(data.end(), name.begin(), name.end());
    // The header takes 12 bytes, type, filler and name length 4 more, and the name 23, which makes
    // 39. One zero brings it to 40; serial and value then end the data at 48 bytes.
    while (data.size() % 4 != 0)
        data.push_back(0);
    card32(1);
    card32(static_cast<unsigned>(factor));

    // JUCE reads a display's own scale only where a desktop names its work area (as a window
    // manager does), so the root window names the whole screen.
    const long workArea[] = {0, 0, screenWidth, screenHeight};
    XChangeProperty(display, root, XInternAtom(display, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(workArea), 4);
    // Made once, never mapped, and used again when the scale is announced another time.
    if (settingsOwner == 0)
        settingsOwner = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    const auto atom = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    XChangeProperty(display, settingsOwner, atom, atom, 8, PropModeReplace, data.data(), static_cast<int>(data.size()));
    // Claimed after the settings are in place, so a client that finds the owner also finds a
    // complete property.
    XSetSelectionOwner(display, XInternAtom(display, "_XSETTINGS_S0", False), settingsOwner, CurrentTime);
    XSync(display, False);
}

//==================================================================================================
Process::Process(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                 const std::string& logPath)
    : logFile(logPath)
{
    // Collected in a map so that a given variable replaces an inherited one of the same name and
    // no name is passed twice.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (const char* equals = std::strchr(*entry, '='))
            variables[std::string(*entry, static_cast<size_t>(equals - *entry))] = equals + 1;
    for (const auto& [name, value] : environment)
        variables[name] = value;
    std::vector<std::string> envText;
    for (const auto& [name, value] : variables)
        envText.push_back(name + "=" + value);
    // The pointers lead into envText and args, so they are taken once those lists are complete: a
    // list that still grows moves its strings. Both have to live until posix_spawn has returned.
    std::vector<char*> envp, argv;
    for (auto& text : envText)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    for (auto& text : args)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the opening of the log, because the actions run in order: error output then goes
    // to the same file as standard output.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // No search along PATH takes place, so the first argument has to be a path. The error comes
    // back as the return value and is not read from errno.
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(error));
}

Process::~Process()
{
    end();
}

bool Process::running()
{
    return !wait(0).has_value();
}

// Polls until the process ends or the time is up, and gives no value while it still runs. A limit
// of 0 asks once without sleeping.
std::optional<int> Process::wait(int milliseconds)
{
    const auto until = elapsedMs() + milliseconds;
    // A process can be collected only once, so its status is kept and later calls return it
    // without asking the system again.
    while (!status)
    {
        int raw = 0;
        const auto result = waitpid(pid, &raw, WNOHANG);
        // A process ended by a signal counts as 128 plus its number, as in a shell: SIGTERM, 15,
        // gives 143. If the system cannot tell, the status becomes -1, so that the waiting ends.
        if (result == pid)
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        else if (result < 0 && errno != EINTR)
            status = -1;
        else if (elapsedMs() >= until)
            break;
        else
            sleepMs(20);
    }
    return status;
}

// Asks with SIGTERM first and kills only when that had no effect within the limit. Calling it
// again is harmless, since the stored status is returned before a signal is sent; the destructor
// relies on that.
int Process::end()
{
    if (pid <= 0)
        return -1;
    if (wait(0))
        return *status;
    kill(pid, SIGTERM);
    if (wait(scaled(5000)))
        return *status;
    kill(pid, SIGKILL);
    return wait(5000).value_or(-1);
}

void Process::hold(bool stopped)
{
    if (pid <= 0 || status)
        return;
    if (!stopped)
    {
        kill(pid, SIGCONT);
        return;
    }
    // SIGSTOP cannot be caught or ignored, so the application needs no part in this.
    kill(pid, SIGSTOP);
    // A signal takes effect when the kernel next runs the process: wait until it has stopped, so
    // that nothing sent from now on is read before it goes on.
    for (;;)
    {
        int raw = 0;
        const auto result = waitpid(pid, &raw, WUNTRACED);
        if (result == pid && WIFSTOPPED(raw))
            return;
        if (result == pid)
        {
            // The process ended instead of stopping, and this call has collected it. Its status is
            // kept here, or wait would find no such child and report -1.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return;
        }
        if (result < 0 && errno != EINTR)
            return;
    }
}

std::string Process::log() const
{
    return readFile(logFile);
}

// Lets gdb attach to the running process and list the calls of each thread, with path as the log
// of the gdb process. Gives false when the process has ended, gdb is not installed or cannot be
// started, or nothing was written. It can take up to two minutes.
bool Process::writeThreadStacks(const std::string& path)
{
    if (pid <= 0 || wait(0) || access("/usr/bin/gdb", X_OK) != 0)
        return false;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    try
    {
        Process gdb({"/usr/bin/gdb", "-p", std::to_string(pid), "-batch", "-ex", "thread apply all bt 30"}, {}, path);
        if (!gdb.wait(120000))
            gdb.end();
    }
    catch (const std::exception&)
    {
        return false;
    }
    return std::filesystem::file_size(path) > 0;
}

//==================================================================================================
Programs& Programs::get()
{
    // Built at the first call from the environment and shared from then on. parse writes into the
    // same object, so an argument wins over its variable.
    static Programs programs = [] {
        Programs p;
        const auto env = [](const char* name) {
            const char* value = std::getenv(name);
            return value != nullptr ? std::string(value) : std::string();
        };
        p.app = env("QEL_SCREEN_APP");
        p.host = env("QEL_SCREEN_HOST");
        p.bundle = env("QEL_SCREEN_BUNDLE");
        p.shots = env("QEL_SCREEN_SHOTS");
        p.timeScale = testsupport::timeScale();
        return p;
    }();
    return programs;
}

// Takes out the arguments it knows and moves the others together, so that the next reader of the
// command line sees only its own. From prog, --app=/a, --list remain prog and --list, with argc 2
// and a null after them.
void Programs::parse(int& argc, char** argv)
{
    auto& programs = get();
    int kept = 1;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const auto take = [&](const char* prefix, std::string& target) {
            if (argument.rfind(prefix, 0) != 0)
                return false;
            target = argument.substr(std::strlen(prefix));
            return true;
        };
        std::string scale;
        if (take("--time-scale=", scale))
            programs.timeScale = testsupport::parseTimeScale(scale.c_str());
        else if (!take("--app=", programs.app) && !take("--host=", programs.host) && !take("--bundle=", programs.bundle)
                 && !take("--shots=", programs.shots))
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
}

//==================================================================================================
namespace
{
std::string makeWorkDir(const std::string& name)
{
    // mkdtemp replaces the six X in place, so the text returned is the real, unique path.
    std::string pattern = (std::filesystem::temp_directory_path() / ("qel-screen-" + name + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

// The global settings file the application reads at start (PluginGlobals: ~/.config).
const char* settingsFileName = ".config/QEL Prismeter.global.settings";
} // namespace

Session::Session(Kind kind, const std::string& name, const Options& options)
    : which(kind), label(name), workDir(makeWorkDir(name)), homeDir(workDir + "/home"),
      layoutPath(workDir + "/layout.txt")
{
    std::filesystem::create_directories(homeDir + "/.config");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the application starts.
    if (!options.settings.empty())
        std::ofstream(homeDir + "/" + settingsFileName) << options.settings;
    if (options.windowScale != 1)
        x.announceWindowScale(options.windowScale);
    const auto& programs = Programs::get();
    std::vector<std::string> arguments;
    if (kind == Kind::standalone)
    {
        if (programs.app.empty())
            throw std::runtime_error("no application to run (--app= or QEL_SCREEN_APP)");
        arguments = {programs.app};
    }
    else
    {
        if (programs.host.empty() || programs.bundle.empty())
            throw std::runtime_error("no host tool and bundle (--host= and --bundle=, or QEL_SCREEN_HOST and "
                                     "QEL_SCREEN_BUNDLE)");
        arguments = {programs.host, programs.bundle, "--editor-seconds", "600"};
    }
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    // Mesa's software rasterizer, as on a machine without a graphics card.
    std::map<std::string, std::string> variables{{"HOME", homeDir},
                                                 {"QEL_SCREEN_LAYOUT", layoutPath},
                                                 {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                                 {"GALLIUM_DRIVER", "llvmpipe"}};
    // Applied last, so a journey can replace any of the values above.
    for (const auto& [variable, value] : options.environment)
        variables[variable] = value;
    process = std::make_unique<Process>(arguments, variables, workDir + "/app.log");
}

// The process has to be gone before its folder is removed, as its log, layout and home lie in it.
// An error in the removal is ignored, since a destructor must not throw.
Session::~Session()
{
    if (process != nullptr && process->running())
        close();
    process.reset();
    std::error_code ignored;
    std::filesystem::remove_all(workDir, ignored);
}

// Reads the record afresh and turns widget positions into screen positions: a widget at 10,20 in a
// window at 300,100 is at 310,120. Widgets that name no window stay as recorded.
Layout Session::layout()
{
    // The record places each widget in its X window; the X server says where that window is.
    auto now = Layout::parse(readFile(layoutPath));
    // Keeps each window's place for this one call, so the server is asked once per window and not
    // once per widget.
    std::map<std::string, Rect> windows;
    for (auto& widget : now.widgets)
    {
        const auto id = widget.get("xwindow");
        if (id.empty() || id == "0")
            continue;
        auto found = windows.find(id);
        if (found == windows.end())
            found = windows.emplace(id, x.windowArea(std::strtoul(id.c_str(), nullptr, 10))).first;
        widget.area.x += found->second.x;
        widget.area.y += found->second.y;
    }
    return now;
}

// Polls until accept agrees, and returns the layout it agreed to. An empty layout means that the
// time ran out or the process ended; accept itself is never given an empty one. The record is read
// before the deadline is checked, so even a limit of 0 gets one look.
Layout Session::waitFor(const std::function<bool(const Layout&)>& accept, int milliseconds)
{
    const auto until = elapsedMs() + scaled(milliseconds);
    for (;;)
    {
        auto now = layout();
        if (!now.empty() && accept(now))
            return now;
        if (elapsedMs() >= until || (process != nullptr && !process->running()))
            return {};
        sleepMs(50);
    }
}

Layout Session::waitUntilReady()
{
    // Starting Mesa and building the display's programs takes seconds on a loaded machine: ready
    // once the display's view shows its grid (more than one colour) and everything asked for by
    // then is on the screen.
    const auto until = elapsedMs() + scaled(60000);
    auto ready = waitFor([](const Layout& l) { return l.find("view") != nullptr && l.find("tab") != nullptr; }, 60000);
    while (!ready.empty() && elapsedMs() < until)
    {
        // A display that cannot use the OpenGL context shows a message, never a grid.
        if (ready.find("view")->get("frame") == "unusable")
            break;
        const auto view = ready.find("view")->area;
        const auto picture = x.grab(view);
        const auto corner = picture.at(view.x + 1, view.y + 1);
        // The colour just inside the corner stands for the blank view. Of a 400x300 view with
        // 120000 pixels, fewer than 118800 may be near it, so a few stray pixels do not pass for a
        // grid.
        if (countNear(picture, view, corner, 8) < view.w * view.h * 99 / 100)
            break;
        sleepMs(200);
        ready = layout();
    }
    if (ready.empty())
        return ready;
    // Not drawn in time: the editor shows all the same, and the checks judge what is on the screen.
    auto drawn = waitUntilDrawn(ready, 60000);
    return drawn.empty() ? ready : drawn;
}

// Waits for the window to show what had been asked for in state, and returns the layout that
// proves it. An empty result means it did not happen in time. Without frame counts state comes
// back at once, unproven.
Layout Session::waitUntilDrawn(const Layout& state, int milliseconds)
{
    const auto& then = state.frames();
    if (!then.known)
    {
        std::cerr << "the layout record names no frames: nothing to wait for (" << elapsedMs() << " ms)\n";
        return state;
    }
    // Either a frame asked for after `state` is on the window (where the display owed one, it
    // draws what changed before), or the application has drawn everything it asked for since and
    // owes nothing (an owed change may turn out to need no frame). A context made anew counts
    // from 0 again: only the second then says so.
    const auto wanted = then.asked + (then.owed ? 1 : 0);
    auto drawn = waitFor(
        [&](const Layout& l) {
            const auto& now = l.frames();
            if (!now.known)
                return false;
            const bool idle = !now.owed && now.shown >= now.asked;
            return (now.asked >= then.asked && now.shown >= wanted) || idle;
        },
        milliseconds);
    if (drawn.empty())
    {
        const auto now = layout().frames();
        std::cerr << "the application did not put on the screen what it was asked to show: " << then.asked
                  << " frames asked for" << (then.owed ? " and one owed" : "") << ", the window shows " << now.shown
                  << " of " << now.asked << " (" << elapsedMs() << " ms)\n";
    }
    return drawn;
}

Layout Session::waitForDrawn(const std::function<bool(const Layout&)>& accept, int milliseconds)
{
    const auto state = waitFor(accept, milliseconds);
    // The limit counts for each of the two waits, so the whole can take twice as long.
    return state.empty() ? state : waitUntilDrawn(state, milliseconds);
}

// Waits until the application has read the last move of the pointer. Unlike waitFor it returns the
// current layout when the time runs out, so the caller goes on with what there is.
Layout Session::waitForPointer(int milliseconds)
{
    auto now = layout();
    const auto moved = x.pointer();
    const auto read = now.pointer();
    if (!moved || !read)
        return now;
    // Two pixels of difference in each direction are allowed: 201,148 counts as having arrived at
    // 200,150.
    const auto at = [&](const Layout& l) {
        const auto p = l.pointer();
        return p && std::abs(p->first - moved->first) <= 2 && std::abs(p->second - moved->second) <= 2;
    };
    const auto overWidget = [&](std::pair<int, int> p) {
        return std::any_of(now.widgets.begin(), now.widgets.end(),
                           [&](const Widget& w) { return w.area.contains(p.first, p.second); });
    };
    // Both ends of the move count: a widget can light up where the pointer arrives and go dark
    // where it left. If neither end is on a widget there is nothing to wait for.
    if (at(now) || (!overWidget(*moved) && !overWidget(*read)))
        return now;
    auto after = waitFor(at, milliseconds);
    if (after.empty())
    {
        std::cerr << "the application did not read the pointer's move to " << moved->first << "," << moved->second
                  << " (" << elapsedMs() << " ms)\n";
        return layout();
    }
    return after;
}

Picture Session::settle(const Rect& r, int milliseconds)
{
    // The pointer comes first, because reading its move can ask for a new frame, and the second
    // wait then covers that frame. The picture is taken even when a wait runs out.
    waitUntilDrawn(waitForPointer(milliseconds), milliseconds);
    return x.grab(r);
}

// Clicks, waits for done, and clicks a second time if nothing came of it. An empty layout means
// both clicks failed. The condition is tested only after a click, so one that already held says
// nothing about its effect.
Layout Session::clickUntil(int px, int py, const std::function<bool(const Layout&)>& done, const std::string& what,
                           int milliseconds)
{
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        waitForMenuAt(px, py);
        x.click(px, py);
        auto now = waitFor(done, milliseconds);
        if (!now.empty())
            return now;
        std::cerr << "a click on " << what << " at " << px << "," << py << " changed nothing (" << elapsedMs() << " ms)"
                  << (attempt == 0 ? "; once more" : "") << "\n";
    }
    return {};
}

// A menu that has just opened may not take clicks yet. A point outside the menus, or a menu that
// gives no value for open, counts as ready at once. A wait that runs out is only reported, and the
// click follows anyway.
void Session::waitForMenuAt(int px, int py)
{
    const auto ready = [&](const Layout& l) {
        for (const auto* menu : l.all("menu"))
            if (menu->area.contains(px, py))
            {
                const auto open = menu->get("open");
                return open.empty() || std::atoi(open.c_str()) >= 250;
            }
        return true;
    };
    if (waitFor(ready).empty())
        std::cerr << "the menu at " << px << "," << py << " did not take clicks (" << elapsedMs() << " ms)\n";
}

// Gives an empty layout if there is no such tab or it does not come to the front. A tab already in
// front is not clicked, but its drawing is still waited for.
Layout Session::showTab(const std::string& text)
{
    const auto now = layout();
    const auto* tab = now.findText("tab", text);
    if (tab == nullptr)
        return {};
    const auto front = [&](const Layout& l) {
        const auto* t = l.findText("tab", text);
        return t != nullptr && t->flag("front");
    };
    if (!tab->flag("front") && clickUntil(*tab, front).empty())
        return {};
    return waitForDrawn(front);
}

// What input sends piles up while the process is stopped, and the application meets it all at once
// when it goes on. So input must not wait for a reaction: the layout cannot change in the
// meantime.
void Session::whileHeld(const std::function<void()>& input)
{
    if (process == nullptr)
        return;
    process->hold(true);
    // Let go also when the input throws: a stopped application would outlive the journey.
    struct Release
    {
        Process& process;
        ~Release() { process.hold(false); }
    } release{*process};
    input();
}

std::string Session::saveScreen(const std::string& name)
{
    return savePicture(name, x.grabAll());
}

std::string Session::savePicture(const std::string& name, const Picture& picture)
{
    auto folder = Programs::get().shots;
    // Without a folder for pictures they go into the working folder, which is deleted with the
    // Session. To keep them, one has to be set.
    if (folder.empty())
        folder = workDir + "/shots";
    const auto path = folder + "/screen-" + label + "-" + name + ".png";
    picture.savePng(path);
    return path;
}

// Saves the pictures of one step and returns text to append to a message, such as "; pictures: "
// followed by the paths with a space between them. The pointers must not be null.
std::string Session::keep(const std::string& step, const std::vector<std::pair<std::string, const Picture*>>& pictures)
{
    std::string text = "; pictures:";
    for (const auto& [name, picture] : pictures)
    {
        text += ' ';
        text += savePicture(step + "-" + name, *picture);
    }
    return text;
}

std::string Session::title() const
{
    return which == Kind::standalone ? "QEL Prismeter" : "qel-vst3host";
}

// Ends the application the way a user would and returns its exit status, or -1 if there is no
// process. Force comes last, through Process::end, whose status then tells of the signal if that
// is what ended it.
int Session::close()
{
    if (process == nullptr)
        return -1;
    // The standalone window's own close button; the host tool ends its editor on a terminate.
    // The layout is kept while the button found in it is clicked. On a loaded machine a click can
    // reach the window before it takes input, and the save on quit can take a while: the button is
    // clicked again before the process is ended.
    if (which == Kind::standalone)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            // Read anew for each attempt, since the window may have moved. If the record shows no
            // close button, the attempt just waits.
            const auto shown = layout();
            if (const auto* button = shown.find("button", "close"))
                click(*button);
            if (auto status = process->wait(scaled(15000)))
                return *status;
        }
        // What it waits for, before it is ended.
        auto folder = Programs::get().shots;
        if (folder.empty())
            folder = workDir + "/shots";
        const auto stacks = folder + "/screen-" + label + "-threads.txt";
        // Has to happen before end below, as gdb needs the process alive.
        if (process->writeThreadStacks(stacks))
            std::cerr << "the application did not end when closed; its threads: " << stacks << "\n";
    }
    else if (auto status = process->wait(scaled(15000)))
        return *status;
    return process->end();
}

// Gives an excerpt of the log around a sanitizer's message, or empty text if there is none. The
// marks are tried in the order listed, so the excerpt need not be the first message in the log.
std::string Session::sanitizerReport() const
{
    const auto text = log();
    for (const char* mark :
         {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        if (const auto at = text.find(mark); at != std::string::npos)
            return text.substr(at > 200 ? at - 200 : 0, 3000);
    return {};
}

} // namespace screen
