/*
 * Hands the framework's own cases to a test runner. A single entry point calls one function per
 * subject, and each of those gives the runner a group label, a case name and the address of a
 * static test body. Nothing is checked here and no state is shared; the order of the calls fixes
 * the order in which the runner receives the cases.
 */
#include "qel_common/tests/PluginTest.h"

#include "qel_common/tests/PluginTests.h"

void PluginTest::queueCommonTests(PluginTests* tests)
{
    queueSQLiteTests(tests);
    queueParameterTests(tests);
    queueAudioProcessorStateTests(tests);
    queueDSPTests(tests);
    queueUpdateTests(tests);
}

void PluginTest::queueSQLiteTests(PluginTests* tests)
{
    // The fourth argument is passed for this case alone; without it the SQLite test would be
    // queued on the same terms as the others.
    tests->queueTest("SQLite test", "SQLite", &PluginTest::runSqliteTest, true);
}

void PluginTest::queueParameterTests(PluginTests* tests)
{
    tests->queueTest("QEL Common", "Common parameter reset exclusions", &PluginTest::runParameterResetExclusionsTest);
    tests->queueTest("QEL Common", "Common registered parameter reset coverage",
                     &PluginTest::runParameterResetCoverageTest);
}

void PluginTest::queueAudioProcessorStateTests(PluginTests* tests)
{
    tests->queueTest("QEL Common", "Common audio processor state", &PluginTest::runProcessorStateTest);
}

void PluginTest::queueDSPTests(PluginTests* tests)
{
    tests->queueTest("QEL Common", "Common running statistics", &PluginTest::runRunningStatisticsTest);
    tests->queueTest("QEL Common", "Common plugin window pool", &PluginTest::runWindowPoolTest);
    tests->queueTest("QEL Common", "Common ramp crossfade", &PluginTest::runRampCrossfadeTest);
}

void PluginTest::queueUpdateTests(PluginTests* tests)
{
    tests->queueTest("QEL Common", "Common update feed parsing", &PluginTest::runUpdateFeedTest);
}
