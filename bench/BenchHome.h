#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

// The engine reads and writes its global settings under ~/.config: a benchmark that builds an
// engine runs with HOME in a temporary folder, which goes away with the object.
struct TemporaryHome
{
    TemporaryHome()
    {
        char pattern[] = "/tmp/qel-bench-XXXXXX";
        if (const char* folder = mkdtemp(pattern))
        {
            path = folder;
            setenv("HOME", folder, 1);
        }
    }
    ~TemporaryHome()
    {
        if (!path.empty())
            juce::File(path).deleteRecursively();
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    std::string path;
};
