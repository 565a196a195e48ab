#include "qel_common/base/PluginJsonText.h"

#include <gtest/gtest.h>

namespace
{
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
        {"objects count like arrays", juce::String::repeatedString("{\"a\":", 9) + "1" + juce::String::repeatedString("}", 9), false},
        {"a closing bracket first", "][", false},
        {"trailing text is the parser's to ignore", "[1] x", true},
        {"truncated UTF-8", juce::String::fromUTF8(truncated, 3), false},
        {"a scalar is the parser's failure", "42", false},
    };
    for (const auto& row : rows)
    {
        juce::var result = 7;
        const auto parsed = parseJsonWithinLimits(row.text, 8, result);
        EXPECT_EQ(parsed.wasOk(), row.parsed) << row.name << ": " << parsed.getErrorMessage();
        if (! parsed.wasOk())
        {
            EXPECT_TRUE(result.isVoid()) << row.name;
        }
    }
}
} // namespace
