// The framework's built-in cases as a unit-test run runs them: registered with the registry,
// queued on a real runner with worker threads, reported by group and name.

#include "qel_common/tests/PluginTest.h"
#include "qel_common/tests/PluginTestExpect.h"
#include "qel_common/tests/PluginTests.h"
#include "qel_common/tests/PluginUnitTestRegistry.h"
#include "qel_common/update/PluginUpdateFeed.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Compared as a whole set with the reported names, so a case added, renamed or dropped in the
// framework needs the same change here.
const std::set<std::string> commonCases{
    "Common parameter reset exclusions", "Common registered parameter reset coverage",
    "Common audio processor state",      "Common running statistics",
    "Common plugin window pool",         "Common ramp crossfade",
    "Common update feed parsing",
};

// A runner that never quits the application, so a test process can own several.
class QuietRunner : public PluginTests
{
public:
    using PluginTests::PluginTests;
    // Stops the jobs while the override below is still in force. Once this destructor has
    // finished, a virtual call from a worker would reach the base class's requestApplicationQuit.
    ~QuietRunner() override { stopJobs(); }

protected:
    void requestApplicationQuit() override {}
};

// Runs the common cases on four threads and returns the results by value, so they outlive the
// runner. A report that does not arrive in time fails the calling test but does not stop it:
// whatever results exist are still returned.
PluginTests::Results runCommonTests(const std::string& filter)
{
    PluginTestOptions options;
    options.threadCount = 4;
    options.testNameFilter = filter;
    QuietRunner runner(options);
    PluginUnitTestRegistry registry;
    registry.add(&PluginTest::queueCommonTests);
    registry.startAllTests(&runner);
    EXPECT_TRUE(runner.waitForReport(120000));
    return runner.getResults();
}

// A group that is absent gives an empty set, the same as a group without cases, so callers can
// compare without checking first.
std::set<std::string> namesIn(const PluginTests::Results& results, const std::string& group)
{
    std::set<std::string> names;
    const auto found = results.find(group);
    if (found != results.end())
        for (const auto& [name, result] : found->second)
            names.insert(name);
    return names;
}

TEST(FrameworkCases, AllPassInTheRunner)
{
    const auto results = runCommonTests({});
    // The ASSERT lines end the test on a mismatch, so the at() calls after them cannot throw for a
    // missing group or name.
    ASSERT_EQ(results.size(), 2u);
    ASSERT_EQ(namesIn(results, "SQLite test"), std::set<std::string>{"SQLite"});
    EXPECT_TRUE(results.at("SQLite test").at("SQLite").passed) << results.at("SQLite test").at("SQLite").message;
    ASSERT_EQ(namesIn(results, "QEL Common"), commonCases);
    for (const auto& [name, result] : results.at("QEL Common"))
        EXPECT_TRUE(result.passed) << name << ": " << result.message;
}

TEST(FrameworkCases, NameFilterSkipsPostedCasesButNeverTheSQLiteTest)
{
    auto results = runCommonTests("update");
    EXPECT_EQ(namesIn(results, "SQLite test"), std::set<std::string>{"SQLite"});
    EXPECT_EQ(namesIn(results, "QEL Common"), std::set<std::string>{"Common update feed parsing"});

    // No common case has this text in its name, so that group stays empty, while the SQLite test
    // runs under either filter.
    results = runCommonTests("SQLite");
    EXPECT_EQ(namesIn(results, "SQLite test"), std::set<std::string>{"SQLite"});
    EXPECT_TRUE(namesIn(results, "QEL Common").empty());
}

// The message the update-feed checks fail with for a parser broken in one way; empty for none.
std::string updateFeedFailure(const PluginTest::UpdateFeedParser& parser)
{
    // Only std::runtime_error counts as a failed check; an exception of another type passes
    // through and fails the test that called.
    try
    {
        PluginTest::runUpdateFeedChecks(parser);
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return {};
}

// Feeds the checks one parser per row and compares the message they throw with. Apart from the
// correct parser and the one that always fails, each row wraps parseUpdateFeed and spoils one
// aspect, which ties each check to the fault it has to catch.
TEST(FrameworkCases, UpdateFeedChecksNameTheFaultOfABrokenParser)
{
    struct Row
    {
        const char* fault;
        PluginTest::UpdateFeedParser parser;
        const char* message;
    };
    // Makes a parser that runs the real one and then edits its first entry. The edit is captured
    // by value because the returned lambda outlives this call. A result without entries passes
    // unchanged, since front() on an empty list is undefined.
    const auto editFirst = [](auto edit) {
        return [edit](const juce::String& text) {
            auto result = parseUpdateFeed(text);
            if (!result.entries.empty())
                edit(result.entries.front());
            return result;
        };
    };
    const std::vector<Row> rows{
        {"correct parser", &parseUpdateFeed, ""},
        {"fails everything",
         [](const juce::String&) {
             return UpdateFeedResult{{}, "down"};
         },
         "expected a valid update feed to parse"},
        {"keeps a numeric name as text",
         [](const juce::String& text) {
             // Adds a second entry only where the real parser found exactly one, as if an entry
             // with the number 42 for a name had been kept.
             auto result = parseUpdateFeed(text);
             if (result.entries.size() == 1)
                 result.entries.push_back({"42", "ignored", PluginTest::updateFeedDownloadAddress});
             return result;
         },
         "expected malformed update entries to be ignored"},
        {"trims the name", editFirst([](UpdateFeedEntry& e) { e.name = e.name.substring(1); }),
         "expected the update product name to be retained"},
        {"loses the version", editFirst([](UpdateFeedEntry& e) { e.version = {}; }),
         "expected the update version to be retained"},
        {"loses the link's slash", editFirst([](UpdateFeedEntry& e) { e.download = e.download.dropLastCharacters(1); }),
         "expected the update download URL to be retained"},
        {"accepts text that is not JSON",
         [](const juce::String& text) { return text == "not json" ? UpdateFeedResult{} : parseUpdateFeed(text); },
         "expected invalid update JSON to fail"},
        {"accepts an object without a list",
         [](const juce::String& text) { return text == "{}" ? UpdateFeedResult{} : parseUpdateFeed(text); },
         "expected an update feed without a product list to fail"},
    };
    // The row's fault is printed on a mismatch, because the messages alone do not tell which
    // parser was running.
    for (const auto& row : rows)
        EXPECT_EQ(updateFeedFailure(row.parser), row.message) << row.fault;
}

TEST(FrameworkCases, ChecksThrowWithoutTouchingTheFailureText)
{
    // A marker in the shared text: the checks must report through the exception alone, so it has
    // to survive a failing run. It is cleared at the end so that later tests do not see it.
    pluginTestFailureText = "earlier";
    EXPECT_EQ(updateFeedFailure([](const juce::String&) {
                  return UpdateFeedResult{{}, "x"};
              }),
              "expected a valid update feed to parse");
    EXPECT_EQ(pluginTestFailureText, "earlier");
    pluginTestFailureText.clear();
}

// The exclusion depends on kind and number together: Float 50 is excluded, but neither its
// neighbour Float 51 nor number 50 of the Int and Bool kinds.
TEST(FrameworkCases, ResetHookExcludesSourceRedAlone)
{
    EXPECT_TRUE(isResetExcludedForTest(PluginHostParamKind::Float, 50));
    EXPECT_FALSE(isResetExcludedForTest(PluginHostParamKind::Float, 51));
    EXPECT_FALSE(isResetExcludedForTest(PluginHostParamKind::Int, 50));
    EXPECT_FALSE(isResetExcludedForTest(PluginHostParamKind::Bool, 50));
}
} // namespace
