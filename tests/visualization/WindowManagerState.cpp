#include "WindowManagerState.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

namespace
{
// A connection of its own, open for the whole run: the X server forgets the atoms its clients
// created once the last client has gone (the private server of the checks resets then), and
// properties live in the server, where JUCE reads them on its own connection.
Display* connection()
{
    static Display* const display = [] {
        Display* opened = XOpenDisplay(nullptr);
        if (opened != nullptr)
        {
            XInternAtom(opened, "WM_STATE", False);
            XSync(opened, False);
        }
        return opened;
    }();
    return display;
}

// Before main: the test runner initialises JUCE, which connects to the display, before any test.
Display* const atomsCreated = connection();
} // namespace

bool setWindowMinimised(void* nativeHandle, bool minimised)
{
    Display* display = connection();
    if (display == nullptr)
        return false;
    const auto window = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(nativeHandle));
    const Atom state = XInternAtom(display, "WM_STATE", False);
    // ICCCM 4.1.3.1: the state and the icon window (none).
    const long data[2] = {minimised ? IconicState : NormalState, 0};
    XChangeProperty(display, window, state, state, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(data),
                    2);
    XSync(display, False);
    return true;
}
