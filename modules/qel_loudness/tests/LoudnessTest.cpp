#include "qel_loudness/tests/LoudnessTest.h"

#include "qel_common/tests/PluginRunMode.h"
#include "qel_common/tests/PluginTest.h"
#include "qel_common/tests/PluginTests.h"

LoudnessTest::LoudnessTest(int group)
    : groupIndex(group)
{
}

LoudnessTest::~LoudnessTest() = default;

void LoudnessTest::startAllTests(PluginTests* runner)
{
    startNullTests(runner);

    static const bool nullTestsOnly = hasCommandLineOption("--null-unit-tests");
    if (nullTestsOnly)
        return;

    PluginTest::queueCommonTests(runner);
}

void LoudnessTest::startNullTests(PluginTests* runner)
{
    runner->queueTest("Null test", "Null", [] { LoudnessTest fixture(0); });
}
