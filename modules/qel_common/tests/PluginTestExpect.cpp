/*
 * Turns a failed check into a std::runtime_error, which one of the two functions precedes with a
 * detailed report in a string that each thread has for itself.
 */
#include "qel_common/tests/PluginTestExpect.h"

#include <sstream>
#include <stdexcept>

thread_local std::string pluginTestFailureText;

void testExpect(bool ok, const std::string& expression, const std::string& file, int line, const std::string& function)
{
    if (ok)
        return;

    std::ostringstream text;
    text << "Test failure: " << expression << "\n"
         << "  File: " << file << "\n"
         << "  Line: " << line << "\n"
         << "  Func: " << function << "\n";
    // Stored before the throw, as nothing after it would run.
    pluginTestFailureText = std::move(text).str();
    throw std::runtime_error(expression);
}

void expectCondition(bool condition, const std::string& message)
{
    if (!condition)
        throw std::runtime_error(message);
}
