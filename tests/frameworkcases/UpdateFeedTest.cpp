/*
 * Checks how the text of an update feed becomes either a list of entries or one of two errors.
 * Small helpers assemble feeds from raw JSON pieces, and the tests pass them to parseUpdateFeed
 * and look at its error and entries together: success leaves the error empty, even when no entry
 * was usable. The tests move from single elements to the shape of the whole document, then to the
 * limits on nesting and size, and end with escaped and non-ASCII text.
 */
#include "qel_common/update/PluginUpdateFeed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const juce::String download = "https://qel-software.example/download/";

// The arguments are raw JSON, pasted in as they stand, so a string must bring its own quotes. That
// lets a test put 42, null or true where a string belongs.
juce::String project(const juce::String& name, const juce::String& version, const juce::String& link)
{
    return "{\"name\":" + name + ",\"version\":" + version + ",\"download\":" + link + "}";
}

juce::String feedOf(const juce::StringArray& projects)
{
    return "{\"projects\":[" + projects.joinIntoString(",") + "]}";
}

// An unusable element is dropped without failing the feed, and the rest keep their order. Of the
// ten elements here the first, the ninth (three empty strings) and the last remain.
TEST(UpdateFeed, KeepsOnlyElementsWhoseThreeMembersAreStrings)
{
    const juce::String link = "\"" + download + "\"";
    const auto result = parseUpdateFeed(feedOf({
        project("\"Orvane Mix\"", "\"1.2.3\"", link),
        project("42", "\"ignored\"", link),
        project("\"Null version\"", "null", link),
        project("\"Bool link\"", "\"1.0\"", "true"),
        "{\"name\":\"No link\",\"version\":\"1.0\"}",
        "\"a string element\"",
        "[\"an\",\"array\",\"element\"]",
        "17",
        project("\"\"", "\"\"", "\"\"") + "",
        "{\"name\":\"Prismeter\",\"version\":\" 6.1.0 \",\"download\":\"x\",\"extra\":[1,2]}",
    }));
    ASSERT_TRUE(result.error.isEmpty()) << result.error;
    // Stops the test on a wrong count, since the lines below index the entries.
    ASSERT_EQ(result.entries.size(), 3u);
    EXPECT_EQ(result.entries[0].name, "Orvane Mix");
    EXPECT_EQ(result.entries[0].version, "1.2.3");
    EXPECT_EQ(result.entries[0].download, download);
    // Empty strings are strings; texts are kept untrimmed; other members are ignored.
    EXPECT_EQ(result.entries[1].name, "");
    EXPECT_EQ(result.entries[2].name, "Prismeter");
    EXPECT_EQ(result.entries[2].version, " 6.1.0 ");
}

// Whitespace and line breaks around the feed are accepted, unlike other text after it.
TEST(UpdateFeed, EmptyOrWhollyMalformedListIsASuccessWithoutRows)
{
    for (const char* text : {"{\"projects\":[]}", "{\"projects\":[1,2,{\"name\":3}]}", " \n{ \"projects\" : [ ] }\r\n"})
    {
        const auto result = parseUpdateFeed(text);
        EXPECT_TRUE(result.error.isEmpty()) << text;
        EXPECT_TRUE(result.entries.empty()) << text;
    }
}

// The two errors split by how far the text gets. Text that is not exactly one JSON object gives
// the invalid data error; an object whose "projects" member is absent or not an array gives the
// missing list error. The member's name is case-sensitive, so "Projects" counts as absent.
TEST(UpdateFeed, RejectsWhatIsNotTheFeedWithItsOwnError)
{
    struct Row
    {
        std::string text;
        const char* error;
    };
    const std::vector<Row> rows{
        {"not json", updateFeedInvalidDataError},
        {"", updateFeedInvalidDataError},
        {"   ", updateFeedInvalidDataError},
        {"[]", updateFeedInvalidDataError},
        {"[{\"projects\":[]}]", updateFeedInvalidDataError},
        {"42", updateFeedInvalidDataError},
        {"\"projects\"", updateFeedInvalidDataError},
        {"null", updateFeedInvalidDataError},
        {"{\"projects\":[", updateFeedInvalidDataError},
        {"{\"projects\":[]", updateFeedInvalidDataError},
        {"]{\"projects\":[]}", updateFeedInvalidDataError},
        // juce::JSON stops after the first value; the feed must be that value and nothing more.
        {"{\"projects\":[]} trailing", updateFeedInvalidDataError},
        {"{\"projects\":[]}{\"projects\":[]}", updateFeedInvalidDataError},
        {"{\"projects\":[]}]", updateFeedInvalidDataError},
        {"{}", updateFeedNoProductListError},
        {"{\"projects\":null}", updateFeedNoProductListError},
        {"{\"projects\":{}}", updateFeedNoProductListError},
        {"{\"projects\":\"[]\"}", updateFeedNoProductListError},
        {"{\"Projects\":[]}", updateFeedNoProductListError},
    };
    for (const auto& row : rows)
    {
        const auto result = parseUpdateFeed(juce::String::fromUTF8(row.text.c_str()));
        EXPECT_EQ(result.error, row.error) << "text: " << row.text;
        EXPECT_TRUE(result.entries.empty()) << "text: " << row.text;
    }
}

TEST(UpdateFeed, BracketsInsideStringsAreText)
{
    // After C++ unescaping, the name holds an escaped quote between brackets and the version is
    // "]}". A depth count that ignored strings, or ended the string at the escaped quote, would
    // see closing brackets that match nothing.
    const auto result = parseUpdateFeed(feedOf({project("\"[[{{\\\"}}]]\"", "\"]}\"", "\"" + download + "\"")}));
    ASSERT_TRUE(result.error.isEmpty()) << result.error;
    ASSERT_EQ(result.entries.size(), 1u);
    EXPECT_EQ(result.entries[0].name, "[[{{\"}}]]");
    EXPECT_EQ(result.entries[0].version, "]}");
}

TEST(UpdateFeed, DeepNestingIsRefusedBeforeTheRecursiveParserSeesIt)
{
    // A million open brackets would exhaust a worker's stack inside juce::JSON.
    const juce::String deep = "{\"projects\":" + juce::String::repeatedString("[", 1000000) + "]}";
    EXPECT_EQ(parseUpdateFeed(deep).error, updateFeedInvalidDataError);

    // The object and maxUpdateFeedDepth - 1 arrays nest exactly to the limit: a success with no
    // rows (the only element is an array); one level more is refused.
    const auto nested = [](int depth) {
        // The object is one level and the arrays are depth - 1, so a depth of 3 gives
        // {"projects":[[]]}.
        return "{\"projects\":" + juce::String::repeatedString("[", depth - 1)
               + juce::String::repeatedString("]", depth - 1) + "}";
    };
    const auto accepted = parseUpdateFeed(nested(maxUpdateFeedDepth));
    EXPECT_TRUE(accepted.error.isEmpty()) << accepted.error;
    EXPECT_TRUE(accepted.entries.empty());
    EXPECT_EQ(parseUpdateFeed(nested(maxUpdateFeedDepth + 1)).error, updateFeedInvalidDataError);
}

TEST(UpdateFeed, TextAboveTheSizeCapIsRefused)
{
    // A valid feed padded with whitespace to exactly the cap passes; one byte more does not.
    const juce::String feed = feedOf({project("\"Orvane Mix\"", "\"1.2.3\"", "\"" + download + "\"")});
    // Measured in UTF-8 bytes, as the cap is; each space added adds exactly one.
    const int padding = maxUpdateFeedBytes - static_cast<int>(feed.getNumBytesAsUTF8());
    const juce::String atCap = feed + juce::String::repeatedString(" ", padding);
    ASSERT_EQ(atCap.getNumBytesAsUTF8(), static_cast<size_t>(maxUpdateFeedBytes));
    const auto accepted = parseUpdateFeed(atCap);
    EXPECT_TRUE(accepted.error.isEmpty()) << accepted.error;
    EXPECT_EQ(accepted.entries.size(), 1u);

    // The added byte is a space, which is harmless to the JSON, so only the size can explain the
    // refusal.
    const auto refused = parseUpdateFeed(atCap + " ");
    EXPECT_EQ(refused.error, updateFeedInvalidDataError);
    EXPECT_TRUE(refused.entries.empty());

    // The cap counts UTF-8 bytes, not characters.
    const juce::String wide = juce::String::repeatedString(juce::String::fromUTF8("\xc3\xa9"),
                                                           maxUpdateFeedBytes / 2 + 1);
    EXPECT_EQ(parseUpdateFeed(feedOf({project("\"" + wide + "\"", "\"1\"", "\"x\"")})).error,
              updateFeedInvalidDataError);
}

TEST(UpdateFeed, NonAsciiAndEscapedTextSurvives)
{
    const auto result = parseUpdateFeed(juce::String::fromUTF8(
        "{\"projects\":[{\"name\":\"Orvane \\u00c9dition\",\"version\":\"2.0\\n\",\"download\":\"caf\xc3\xa9\"}]}"));
    ASSERT_TRUE(result.error.isEmpty()) << result.error;
    ASSERT_EQ(result.entries.size(), 1u);
    // The literal is split because a C++ hex escape takes every hex digit that follows, and the
    // "d" of "dition" would be read as part of \x89.
    EXPECT_EQ(result.entries[0].name, juce::String::fromUTF8("Orvane \xc3\x89"
                                                             "dition"));
    // The escaped line break is decoded and kept, as texts are not trimmed.
    EXPECT_EQ(result.entries[0].version, "2.0\n");
    EXPECT_EQ(result.entries[0].download, juce::String::fromUTF8("caf\xc3\xa9"));
}
} // namespace
