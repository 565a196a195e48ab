#pragma once

// JUCE installs an X error handler only in its own applications (JUCEApplication): in this
// tool Xlib's default handler would end the process at the first protocol error, such as the
// BadAtom an X server without a window manager answers when a window's manager properties are
// read. Called first in main, before any other X call, it does what JUCE applications do:
// Xlib's thread support (the plug-in's render thread shares the display) and a handler that
// ignores protocol errors. Harmless without a display.
void installXErrorHandling();
