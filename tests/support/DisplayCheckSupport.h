#pragma once

// Shared by display checks: screenshots into build/screenshots, and the process
// set up as the standalone application is (JUCE then installs its X error handlers).

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
extern int juce_argc;
extern const char* const* juce_argv;
} // namespace juce

namespace displaycheck
{
inline void writeScreenshot(juce::Component& component, const juce::String& name)
{
    const juce::File folder(QEL_SCREENSHOT_DIR);
    folder.createDirectory();
    const juce::File file = folder.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream(
            component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f), out);
}

inline juce::JUCEApplicationBase* noApplicationFactory()
{
    return nullptr;
}

// Not a "--test" run: progress windows are shown, as a user sees them.
inline const bool processRecorded = [] {
    static const char* const arguments[] = {"update_display_checks", nullptr};
    juce::JUCEApplicationBase::createInstance = &noApplicationFactory;
    juce::juce_argc = 1;
    juce::juce_argv = arguments;
    return true;
}();
} // namespace displaycheck
