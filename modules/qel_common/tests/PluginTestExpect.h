#pragma once

#include <string>

// The assertion of the product's built-in test cases. A test case fails only by throwing: a
// failed testExpect first records a multi-line failure text in this thread's
// pluginTestFailureText, then throws std::runtime_error whose what() is the expression alone.
// The runner reports the recorded text (or the message of any other std::exception).

// [worker] Failure text of the test running on this thread; empty while it has not failed.
extern thread_local std::string pluginTestFailureText;

// Nothing when ok; otherwise stores
//   "Test failure: <expression>\n  File: <file>\n  Line: <line>\n  Func: <function>\n"
// and throws std::runtime_error(expression).
void testExpect(bool ok, const std::string& expression, const std::string& file, int line, const std::string& function);

// The framework cases' plain check: throws std::runtime_error(message) when the condition fails;
// pluginTestFailureText is left alone.
void expectCondition(bool condition, const std::string& message);

// Passes a failure text, a source label, the line and the function as the compiler spells them
// (inside a lambda the function is "operator()"). The strings are only built when the check fails.
#define QEL_TEST_EXPECT_AT(condition, text, source)                                                                    \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!static_cast<bool>(condition))                                                                             \
            ::testExpect(false, (text), (source), __LINE__, __func__);                                                 \
    } while (false)

// The expression as written and the file it is written in.
#define QEL_TEST_EXPECT(condition) QEL_TEST_EXPECT_AT(condition, #condition, __FILE__)
