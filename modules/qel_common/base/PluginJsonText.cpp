#include "qel_common/base/PluginJsonText.h"

#include "qel_common/base/PluginUtf8.h"

#include <vector>

bool isJsonTextWithinLimits(const juce::String& text, int maxDepth, bool allowTrailingText)
{
    if (!isValidUtf8Text(text))
        return false;

    // Per open bracket: the members of an object so far, or -1 for an array. A member begins
    // where a quote opens right after the object's "{" or a "," of its own.
    std::vector<int> members;
    int allMembers = 0;
    bool atMemberStart = false;
    juce::juce_wchar quote = 0; // the quote of the string the scan is in, 0 outside strings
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
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (juce::CharacterFunctions::isWhitespace(c))
            continue;
        const bool memberStart = atMemberStart;
        atMemberStart = false;
        if (c == '\'')
            quote = c; // the parser takes a value in single quotes as a string too
        else if (c == '"')
        {
            quote = c;
            if (memberStart && (++members.back() > maxJsonMembersPerObject || ++allMembers > maxJsonMembers))
                return false;
        }
        else if (c == '[' || c == '{')
        {
            if (static_cast<int>(members.size()) >= maxDepth)
                return false;
            members.push_back(c == '{' ? 0 : -1);
            atMemberStart = c == '{';
        }
        else if (c == ']' || c == '}')
        {
            if (members.empty())
                return false; // a closing bracket before any opening one: never JSON
            members.pop_back();
            if (members.empty())
                closed = true;
        }
        else if (c == ',')
            atMemberStart = !members.empty() && members.back() >= 0;
    }
    return true;
}

juce::Result parseJsonWithinLimits(const juce::String& text, int maxDepth, juce::var& result)
{
    result = juce::var();
    if (!isJsonTextWithinLimits(text, maxDepth, true))
        return juce::Result::fail("The JSON text is damaged, nests deeper than " + juce::String(maxDepth)
                                  + " levels or holds too many members.");
    return juce::JSON::parse(text, result);
}
