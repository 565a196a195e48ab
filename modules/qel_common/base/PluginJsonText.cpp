#include "qel_common/base/PluginJsonText.h"

#include <cstring>
#include <limits>

bool isJsonTextWithinLimits(const juce::String& text, int maxDepth, bool allowTrailingText)
{
    const char* raw = text.toRawUTF8();
    const auto rawBytes = std::strlen(raw);
    if (rawBytes > static_cast<size_t>(std::numeric_limits<int>::max())
        || !juce::CharPointer_UTF8::isValidString(raw, static_cast<int>(rawBytes)))
        return false;

    int depth = 0;
    bool inString = false;
    bool escaped = false;
    bool closed = false; // the outermost value has ended
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const juce::juce_wchar c = *p;
        if (closed)
        {
            if (allowTrailingText)
                return true;
            if (!juce::CharacterFunctions::isWhitespace(c))
                return false;
            continue;
        }
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            if (--depth < 0)
                return false; // a closing bracket before any opening one: never JSON
            if (depth == 0)
                closed = true;
        }
    }
    return true;
}

juce::Result parseJsonWithinLimits(const juce::String& text, int maxDepth, juce::var& result)
{
    result = juce::var();
    if (!isJsonTextWithinLimits(text, maxDepth, true))
        return juce::Result::fail("The JSON text is damaged or nests deeper than " + juce::String(maxDepth) + " levels.");
    return juce::JSON::parse(text, result);
}
