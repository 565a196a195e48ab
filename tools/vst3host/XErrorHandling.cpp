#include "XErrorHandling.h"

// Xlib's macros (None, Bool, Status, ...) stay inside this file.
#include <X11/Xlib.h>

namespace
{
int ignoreProtocolError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void installXErrorHandling()
{
    XInitThreads();
    XSetErrorHandler(ignoreProtocolError);
}
