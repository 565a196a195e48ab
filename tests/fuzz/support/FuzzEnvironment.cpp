#include "fuzz/support/FuzzTarget.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace
{
std::string privateHome;

void removePrivateHome()
{
    std::error_code ignored;
    std::filesystem::remove_all(privateHome, ignored);
}

// Never freed: the process may end through exit() from anywhere, and the counts are written then.
std::map<std::string, long>* counts = nullptr;

void writeCounts()
{
    const char* path = std::getenv("QEL_FUZZ_COUNTS");
    if (path == nullptr || counts == nullptr || counts->empty())
        return;
    std::string lines;
    for (const auto& [event, number] : *counts)
        lines += event + " " + std::to_string(number) + "\n";
    // One write in append mode: the fork mode's processes end side by side.
    if (std::FILE* out = std::fopen(path, "a"))
    {
        std::fwrite(lines.data(), 1, lines.size(), out);
        std::fclose(out);
    }
}
} // namespace

void qelFuzz::count(const char* event)
{
    static const bool wanted = std::getenv("QEL_FUZZ_COUNTS") != nullptr;
    if (!wanted)
        return;
    if (counts == nullptr)
    {
        counts = new std::map<std::string, long>();
        std::atexit(writeCounts);
    }
    ++(*counts)[event];
}

void qelFuzz::initialise()
{
    // JUCE stays initialised to the end of the process and is never shut down: libFuzzer ends the
    // process with exit(), when JUCE's own statics may already be gone. The initialiser stays
    // reachable, so the leak checker does not count it.
    static juce::ScopedJuceInitialiser_GUI* juce = nullptr;
    if (juce != nullptr)
        return;
    std::string pattern = "/tmp/qel-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr)
    {
        privateHome = pattern;
        ::setenv("HOME", pattern.c_str(), 1);
        std::atexit(removePrivateHome);
    }
    juce = new juce::ScopedJuceInitialiser_GUI();
}

// libFuzzer calls this once before the first input; the replay main calls it too.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qelFuzz::initialise();
    return 0;
}
