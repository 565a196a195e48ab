#include "qel_common/base/PluginJsonText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
// {"k0": 1, "k1": 1, ...} with `members` members named from `first` on. Built as a std::string:
// a juce::String grows by exactly each piece appended.
std::string objectOf(int members, int first = 0)
{
    std::string text = "{";
    for (int i = 0; i < members; ++i)
        text += (i == 0 ? "\"k" : ", \"k") + std::to_string(first + i) + "\": 1";
    return text + "}";
}

// [objectOf(perObject), ...] holding `total` members in all.
juce::String objectsOf(int total, int perObject)
{
    std::string text = "[";
    for (int first = 0; first < total; first += perObject)
        text += (first == 0 ? "" : ", ") + objectOf(std::min(perObject, total - first), first);
    return text + "]";
}

// Outside JSON reaches the recursive parser only within the depth limit and as valid UTF-8.
TEST(PluginJsonText, ParsesOnlyWithinTheLimits)
{
    const char truncated[] = {'[', '"', '\xf0', 0};
    const struct
    {
        const char* name;
        juce::String text;
        bool parsed;
    } rows[] = {
        {"empty text is void", "", true},
        {"at the limit", juce::String::repeatedString("[", 8) + juce::String::repeatedString("]", 8), true},
        {"one beyond the limit", juce::String::repeatedString("[", 9) + juce::String::repeatedString("]", 9), false},
        {"100,000 levels", juce::String::repeatedString("[", 100000), false},
        {"brackets inside strings are text", "[\"[[[[[[[[[[[[\\\"\"]", true},
        {"a single-quoted string hides no brackets",
         "['\"', " + juce::String::repeatedString("[", 9) + juce::String::repeatedString("]", 9) + ", '\"']", false},
        {"brackets inside single quotes are text", "['[[[[[[[[[[\\'\"']", true},
        {"objects count like arrays",
         juce::String::repeatedString("{\"a\":", 9) + "1" + juce::String::repeatedString("}", 9), false},
        {"a closing bracket first", "][", false},
        {"trailing text is the parser's to ignore", "[1] x", true},
        {"truncated UTF-8", juce::String::fromUTF8(truncated, 3), false},
        {"a scalar is the parser's failure", "42", false},
        // The parser adds each member of an object with a linear search for its name, and each new
        // name to a sorted pool of names: quadratic in members per object and in distinct names.
        {"4,096 members in one object", juce::String(objectOf(4096)), true},
        {"4,097 members in one object", juce::String(objectOf(4097)), false},
        {"50,000 members in one object", juce::String(objectOf(50000)), false},
        {"members inside strings are text", "[\"" + juce::String::repeatedString("\\\"k\\\": 1, ", 5000) + "\"]", true},
        {"members of nested objects count apart",
         juce::String("{\"a\": " + objectOf(4000) + ", \"b\": " + objectOf(4000, 4000) + "}"), true},
        {"65,536 members in all", objectsOf(65536, 100), true},
        {"65,537 members in all", objectsOf(65537, 100), false},
    };
    for (const auto& row : rows)
    {
        juce::var result = 7;
        const auto parsed = parseJsonWithinLimits(row.text, 8, result);
        EXPECT_EQ(parsed.wasOk(), row.parsed) << row.name << ": " << parsed.getErrorMessage();
        if (!parsed.wasOk())
        {
            EXPECT_TRUE(result.isVoid()) << row.name;
        }
    }
}
} // namespace
