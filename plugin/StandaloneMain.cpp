#include "qel_common/cli/PluginProcessArguments.h"
#include "qel_loudness/standalone/LoudnessStandaloneFilterApp.h"

// The standalone executable's application and entry point (the build switches JUCE's own
// standalone application and its main function off for this target).
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new LoudnessStandaloneFilterApp();
}

// JUCE's main, after the arguments passed the UTF-8 check: JUCE makes strings of them at once.
int main(int argc, char* argv[])
{
    if (const int refused = refuseMalformedArguments(argc, argv); refused != 0)
        return refused;
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
