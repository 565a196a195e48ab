#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// The command line of a built-in test run, read once by whoever starts the run (the standalone
// application, the test window, the developer driver) and handed to the runner.
//
//   --unit-tests              start the built-in tests
//   --null-unit-tests         queue only the product's null test
//   --test-substr=TEXT        run only tests whose name (not group) contains TEXT
//   --test-thread-count=N     worker threads; default one per two physical cores, at least one
//   --test-auto-close         quit the application after the report
//   --test-junit-path=PATH    write the JUnit report to PATH and the log lines to PATH.log
//   --test-groups=A,B         developers only (not in any help text): queue exactly the named
//                             groups, comma-separated, in place of the product's registration
struct PluginTestOptions
{
    bool unitTests = false;
    bool nullUnitTests = false;
    std::string testNameFilter;
    int threadCount = 1;
    bool autoClose = false;
    std::string junitPath;
    std::string logPath;
    // Group names from "--test-groups", in the given order, blanks around each name removed;
    // empty names are dropped. Empty: the product's own registration.
    std::vector<std::string> groups;

    // One line per option value that was not usable and what was done instead; the runner prints
    // them on standard error.
    std::vector<std::string> problems;
};

// Upper bound of the worker pool; larger requests are cut to it rather than exhausting threads.
inline constexpr int maxTestThreadCount = 256;

// One worker per two physical cores, at least one.
int defaultTestThreadCount(int physicalCores);

// Reads the options from an argument list without the program name. A thread count that is not
// a whole decimal number, or is below 1, gives the default; one above maxTestThreadCount is cut.
PluginTestOptions parsePluginTestOptions(const juce::StringArray& arguments, int physicalCores);

// The options of this process: its recorded arguments and JUCE's count of physical cores.
PluginTestOptions readPluginTestOptions();
