#include "fuzz/support/FuzzTarget.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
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
} // namespace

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
