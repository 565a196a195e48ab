#pragma once

#include "qel_loudness/engine/Loudness.h"

class PluginTests;

// The fixture of the product's built-in cases: a complete engine, built on the stack of one test
// job and destroyed when its case ends, so no two cases share an engine. Also the product's test
// registration.
class LoudnessTest : public Loudness
{
public:
    explicit LoudnessTest(int groupIndex);
    ~LoudnessTest() override;

    // The product's registration for PluginUnitTestRegistry [message thread]: queues the null
    // case; with "--null-unit-tests" on the command line (read once) nothing else, otherwise the
    // framework's own cases (PluginTest::queueCommonTests) follow. Only queues:
    // it neither waits for results nor declares the queue complete.
    static void startAllTests(PluginTests* runner);

    // "Null" in "Null test": builds a fixture and destroys it.
    static void startNullTests(PluginTests* runner);

    int getGroupIndex() const noexcept { return groupIndex; }

private:
    int groupIndex;
};
