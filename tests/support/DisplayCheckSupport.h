#pragma once

// Shared by display checks: screenshots into build/screenshots, and the process
// set up as the standalone application is (JUCE then installs its X error handlers).

#include "support/Screenshots.h"
#include "support/StandaloneProcess.h"

namespace displaycheck
{
// Not a "--test" run: progress windows are shown, as a user sees them.
inline const bool processRecorded = [] {
    static const char* const arguments[] = {"update_display_checks", nullptr};
    return testsupport::runAsStandaloneProcess(1, arguments);
}();
} // namespace displaycheck
