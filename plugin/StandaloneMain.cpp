#include "qel_loudness/standalone/LoudnessStandaloneFilterApp.h"

// The standalone executable's application: JUCE's entry point calls this factory (the build
// switches JUCE's own standalone application off for this target).
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new LoudnessStandaloneFilterApp();
}
