#include "fuzz/support/FuzzTarget.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
// Removes the private HOME at exit. JUCE is shut down first: objects it holds may still write
// settings there.
struct Environment
{
    juce::File home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;

    ~Environment()
    {
        juce.reset();
        if (home != juce::File())
            home.deleteRecursively();
    }
};
} // namespace

void qelFuzz::initialise()
{
    static Environment environment;
    if (environment.juce != nullptr)
        return;
    std::string pattern = "/tmp/qel-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr)
    {
        ::setenv("HOME", pattern.c_str(), 1);
        environment.home = juce::File(juce::String(pattern));
    }
    environment.juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
}

// libFuzzer calls this once before the first input; the replay main calls it too.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qelFuzz::initialise();
    return 0;
}
