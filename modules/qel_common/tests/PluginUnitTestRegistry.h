#pragma once

#include <string>
#include <vector>

class PluginTests;

// The registration functions of one unit-test start. Each function queues one product's or the
// framework's tests on the runner; the registry calls them in insertion order and then declares
// the queue complete. It lives on the stack of whoever starts the run (the editor in unit-test
// mode, the test window) for that one call.
class PluginUnitTestRegistry
{
public:
    using RegistrationFunction = void (*)(PluginTests*);

    // Ignores a null function and one already added.
    void add(RegistrationFunction function);

    // [message thread] Calls every registration function with the runner, then
    // PluginTests::setTestsQueued. With no functions it runs the placeholder test (group: the
    // product name, "No unit test suites registered") so the run reports one passing test. A
    // registration function that throws stops the start before the queue is declared complete,
    // so no report is written for it.
    void startAllTests(PluginTests* runner) const;

    std::size_t size() const noexcept { return functions.size(); }

    // The product name without its maker's prefix ("QEL Prismeter" -> "Prismeter").
    static std::string placeholderGroup();
    static constexpr const char* placeholderTestName = "No unit test suites registered";

private:
    std::vector<RegistrationFunction> functions;
};
