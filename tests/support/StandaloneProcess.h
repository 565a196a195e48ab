#pragma once

// A test process that runs as the standalone application does: JUCE then installs its X error
// handlers (a bare X server without a window manager lacks atoms that windows set).

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
extern int juce_argc;
extern const char* const* juce_argv;
} // namespace juce

namespace testsupport
{
// The application factory of a process that has none.
inline juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}

// Poses as the standalone application and records the process's arguments (argc of them, then
// nullptr), which the product reads its run mode from ("--test"). Called from a namespace-scope
// initialiser: before main, so before anything reads the (cached) run mode; returns true.
inline bool runAsStandaloneProcess(int argc, const char* const* arguments)
{
    juce::JUCEApplicationBase::createInstance = &noApplication;
    juce::juce_argc = argc;
    juce::juce_argv = arguments;
    return true;
}
} // namespace testsupport
