#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
// A folder name under parent that no other test process is handed too. ctest starts the tests of
// one executable as processes side by side, and getNonexistentChildFile only looks whether a name
// is free: two processes started together took the same folder, and the first to finish removed
// it under the other. The caller creates the folder and removes it.
inline juce::File uniqueFolder(const juce::File& parent, const juce::String& prefix)
{
    return parent.getChildFile(prefix + "-" + juce::Uuid().toDashedString());
}

inline juce::File uniqueTempFolder(const juce::String& prefix)
{
    return uniqueFolder(juce::File::getSpecialLocation(juce::File::tempDirectory), prefix);
}
} // namespace testsupport
