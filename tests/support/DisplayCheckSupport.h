#pragma once

// Shared by display checks: screenshots into build/screenshots, and the process
// set up as the standalone application is (JUCE then installs its X error handlers).

#include "support/Screenshots.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
extern int juce_argc;
extern const char* const* juce_argv;
} // namespace juce

namespace displaycheck
{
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
