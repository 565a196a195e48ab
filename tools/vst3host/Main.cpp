#include "HostOptions.h"
#include "HostSession.h"
#include "XErrorHandling.h"

#include <iostream>

// qel-vst3host: loads a .vst3 bundle as a host would and reports what it finds. The main thread
// is the message thread: VST3 requires creation, set-up and state calls there.
int main(int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));

    if (arguments.contains("--help") || arguments.contains("-h"))
    {
        std::cout << getHostUsage();
        return HostSession::success;
    }

    HostOptions options;
    if (const auto error = parseHostOptions(arguments, options); error.isNotEmpty())
    {
        std::cerr << "error: " << error << "\n\n" << getHostUsage();
        return HostSession::unusable;
    }

    installXErrorHandling();
    juce::ScopedJuceInitialiser_GUI juce;
    HostSession session(options);
    return session.run();
}
