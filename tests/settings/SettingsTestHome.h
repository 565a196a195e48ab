#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// Points HOME at a fresh temporary folder for the life of the object, so that every test sees
// its own ~/.config. JUCE reads HOME each time it resolves "~".
class ScopedTestHome
{
public:
    ScopedTestHome()
        : previous(std::getenv("HOME") != nullptr ? std::getenv("HOME") : ""),
          folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("qel-home-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTestHome()
    {
        setenv("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File getFolder() const { return folder; }
    juce::File settingsFile() const { return folder.getChildFile(".config/QEL Prismeter.global.settings"); }

private:
    juce::String previous;
    juce::File folder;
};
