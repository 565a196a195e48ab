#pragma once

#include <juce_events/juce_events.h>

#include <vector>

#include "qel_common/params/PluginParamIndices.h"

// Makes the process look like the standalone application for the lifetime of the object, the
// way JUCE tells the two apart: an application-instance factory is installed.
class ScopedStandaloneApplication
{
public:
    ScopedStandaloneApplication() : previous(juce::JUCEApplicationBase::createInstance)
    {
        juce::JUCEApplicationBase::createInstance = &createNothing;
    }
    ~ScopedStandaloneApplication() { juce::JUCEApplicationBase::createInstance = previous; }

private:
    static juce::JUCEApplicationBase* createNothing() { return nullptr; }
    juce::JUCEApplicationBase::CreateInstanceFunction previous;
};

// One registered host parameter as the host must see it, in host order.
struct ExpectedHostParameter
{
    PluginHostParamKind kind;
    int index;
    const char* key;
    const char* name;
    float min, max, step;
    float defaultValue; // plain units; bools 0 or 1
    bool automatable;
    bool meta;
    bool pluginHostOnly; // absent in the standalone application
};

// The 79 host parameters of a plug-in host; "hostBPM" defaults to false in the standalone app.
const std::vector<ExpectedHostParameter>& getExpectedHostParameters();
