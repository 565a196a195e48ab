#include "qel_common/tests/PluginUnitTestRegistry.h"

#include "qel_common/tests/PluginTests.h"

#include <algorithm>

void PluginUnitTestRegistry::add(RegistrationFunction function)
{
    if (function == nullptr || std::find(functions.begin(), functions.end(), function) != functions.end())
        return;
    functions.push_back(function);
}

void PluginUnitTestRegistry::startAllTests(PluginTests* runner) const
{
    jassert(runner != nullptr);
    if (runner == nullptr)
        return;

    if (functions.empty())
        runner->queueTest(
            placeholderGroup(), placeholderTestName, [] {}, true);
    else
        for (const auto function : functions)
            function(runner);

    runner->setTestsQueued();
}

std::string PluginUnitTestRegistry::placeholderGroup()
{
    const std::string productName = JucePlugin_Name;
    const auto blank = productName.rfind(' ');
    return blank == std::string::npos ? productName : productName.substr(blank + 1);
}
