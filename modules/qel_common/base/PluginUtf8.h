#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <limits>

// True when a string's bytes are valid UTF-8 of a length an int counts. juce::String keeps the
// bytes it was made from: after a truncated or malformed sequence a character walk (and the
// toolkit's parsers) steps over the terminating zero, so outside text is checked with this first.
// [any thread]
inline bool isValidUtf8Text(const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    const auto rawBytes = std::strlen(raw);
    return rawBytes <= static_cast<size_t>(std::numeric_limits<int>::max())
           && juce::CharPointer_UTF8::isValidString(raw, static_cast<int>(rawBytes));
}
