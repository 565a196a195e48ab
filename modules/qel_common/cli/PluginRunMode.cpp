#include "qel_common/cli/PluginRunMode.h"

#include <juce_events/juce_events.h>

juce::StringArray recordedCommandLineArguments()
{
    return juce::JUCEApplicationBase::getCommandLineParameterArray();
}

bool hasCommandLineOption(const juce::StringArray& arguments, const char* option)
{
    return juce::ArgumentList(juce::String(), arguments).containsOption(option);
}

juce::String getCommandLineOptionValue(const juce::StringArray& arguments, const char* option)
{
    return juce::ArgumentList(juce::String(), arguments).getValueForOption(option);
}

bool hasCommandLineOption(const char* option)
{
    return hasCommandLineOption(recordedCommandLineArguments(), option);
}

bool hasCommandLineArgument(const char* option)
{
    return hasCommandLineOption(option);
}

// Function-local statics: thread-safe one-time initialisation; readers on the audio and render
// threads see a plain bool afterwards.
bool isCaptureMode()
{
    static const bool captureMode = hasCommandLineOption("--capture") || hasCommandLineOption("--captureName");
    return captureMode;
}

bool isUnitTestMode()
{
    static const bool unitTestMode = hasCommandLineOption("--unit-tests");
    return unitTestMode;
}

bool isTestMode()
{
    static const bool testMode = hasCommandLineOption("--test");
    return testMode;
}
