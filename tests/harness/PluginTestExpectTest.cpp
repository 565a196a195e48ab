/*
 * Pins down the two ways a plug-in test check can fail. testExpect and its macro throw the bare
 * expression as a std::runtime_error and leave a four-line description in pluginTestFailureText,
 * which each thread has for itself; expectCondition throws its own message and does not touch that
 * text. Several tests put a known text there first, so that a missing write and an unwanted one
 * both show.
 */
#include "qel_common/tests/PluginTestExpect.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace
{
// Only a std::runtime_error counts as the expected failure: another exception type passes through
// to the caller, and a body that returns normally is reported here and gives an empty string.
std::string failureOf(const std::function<void()>& body)
{
    try
    {
        body();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    ADD_FAILURE() << "no std::runtime_error thrown";
    return {};
}
} // namespace

TEST(PluginTestExpect, PassingCheckNeitherThrowsNorTouchesTheFailureText)
{
    pluginTestFailureText = "earlier text";
    EXPECT_NO_THROW(testExpect(true, "x > 0", "a.cpp", 7, "run"));
    EXPECT_NO_THROW(QEL_TEST_EXPECT(1 + 1 == 2));
    EXPECT_EQ(pluginTestFailureText, "earlier text");
}

TEST(PluginTestExpect, FailureStoresFourLinesAndThrowsTheExpressionAlone)
{
    pluginTestFailureText = "earlier text";
    EXPECT_EQ(failureOf([] { testExpect(false, "x > 0", "a.cpp", 7, "run"); }), "x > 0");
    EXPECT_EQ(pluginTestFailureText, "Test failure: x > 0\n  File: a.cpp\n  Line: 7\n  Func: run\n");
}

TEST(PluginTestExpect, MacroPassesExpressionFileLineAndLambdaFunctionName)
{
    const int value = 3;
    // The macro records the line it stands on, so its call must stay directly below this line.
    const int line = __LINE__ + 1;
    const auto what = failureOf([&] { QEL_TEST_EXPECT(value < 0); });
    EXPECT_EQ(what, "value < 0");
    EXPECT_EQ(pluginTestFailureText, "Test failure: value < 0\n  File: " + std::string(__FILE__)
                                         + "\n  Line: " + std::to_string(line) + "\n  Func: operator()\n");
}

TEST(PluginTestExpect, ThreadsKeepTheirOwnFailureText)
{
    pluginTestFailureText.clear();
    // Each thread copies its text out before it ends, because its own pluginTestFailureText ends
    // with it.
    std::string textA, textB;
    std::thread a([&] {
        failureOf([] { testExpect(false, "a", "a.cpp", 1, "fa"); });
        textA = pluginTestFailureText;
    });
    std::thread b([&] {
        failureOf([] { testExpect(false, "b", "b.cpp", 2, "fb"); });
        textB = pluginTestFailureText;
    });
    a.join();
    b.join();
    EXPECT_EQ(textA, "Test failure: a\n  File: a.cpp\n  Line: 1\n  Func: fa\n");
    EXPECT_EQ(textB, "Test failure: b\n  File: b.cpp\n  Line: 2\n  Func: fb\n");
    EXPECT_TRUE(pluginTestFailureText.empty());
}

TEST(PluginTestExpect, ExpectConditionThrowsItsMessageAndLeavesTheFailureTextAlone)
{
    pluginTestFailureText = "kept";
    EXPECT_NO_THROW(expectCondition(true, "expected nothing"));
    EXPECT_EQ(failureOf([] { expectCondition(false, "expected 3 rows, got 2"); }), "expected 3 rows, got 2");
    EXPECT_EQ(pluginTestFailureText, "kept");
}
