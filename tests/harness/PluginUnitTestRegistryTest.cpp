/*
 * Checks how a registry turns registration functions into queued tests. startAllTests calls the
 * functions in insertion order on the calling thread, then declares the queue complete so that the
 * runner can report. An empty registry queues one passing placeholder instead. The functions below
 * note their calls in a shared vector, which lets the cases compare order and count separately
 * from the test results.
 */
#include "HarnessTestSupport.h"

#include "qel_common/tests/PluginUnitTestRegistry.h"

#include <stdexcept>
#include <vector>

namespace
{
std::vector<std::string> registrationCalls;

void registerFirst(PluginTests* runner)
{
    registrationCalls.push_back("first");
    runner->queueTest("First", "one", [] {});
}

void registerSecond(PluginTests* runner)
{
    registrationCalls.push_back("second");
    runner->queueTest("Second", "one", [] {});
    runner->queueTest("Second", "two", [] {});
}

// Queues a test before throwing, so a case can tell whether work queued earlier survives the
// failure.
void registerThrowing(PluginTests* runner)
{
    registrationCalls.push_back("throwing");
    runner->queueTest("Throwing", "queued before the throw", [] {});
    throw std::runtime_error("registration failed");
}

class PluginUnitTestRegistryTest : public ::testing::Test
{
protected:
    // The vector outlives each fixture, so calls from an earlier case would otherwise remain in
    // it.
    void SetUp() override { registrationCalls.clear(); }

    ScopedTempFolder temp;
    std::string junit = temp.path("report.xml");
};
} // namespace

TEST_F(PluginUnitTestRegistryTest, EmptyRegistryReportsOnePassingPlaceholderAtOnce)
{
    RecordingRunner runner(runnerOptions(1, junit));
    PluginUnitTestRegistry registry;
    registry.startAllTests(&runner);

    // The placeholder ran on this thread, so setTestsQueued found nothing pending.
    EXPECT_EQ(runner.getCompletedReports(), 1);
    const auto results = runner.getResults();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results.count("Prismeter"), 1u);
    ASSERT_EQ(results.at("Prismeter").count("No unit test suites registered"), 1u);
    EXPECT_TRUE(results.at("Prismeter").at("No unit test suites registered").passed);
}

TEST_F(PluginUnitTestRegistryTest, PlaceholderRunsEvenWhenTheFilterMatchesNothing)
{
    // The placeholder is spared by the filter because it runs on the calling thread.
    RecordingRunner runner(runnerOptions(1, junit, "matches no test"));
    PluginUnitTestRegistry().startAllTests(&runner);
    EXPECT_EQ(runner.getSummary().tests, 1);
}

TEST_F(PluginUnitTestRegistryTest, FunctionsRunOnceEachInInsertionOrderThenTheQueueIsDeclaredComplete)
{
    RecordingRunner runner(runnerOptions(2, junit));
    PluginUnitTestRegistry registry;
    registry.add(&registerSecond);
    registry.add(nullptr);
    registry.add(&registerFirst);
    registry.add(&registerSecond);
    // Four adds leave two entries: the null pointer and the repeated function are ignored.
    EXPECT_EQ(registry.size(), 2u);

    registry.startAllTests(&runner);
    EXPECT_EQ(registrationCalls, (std::vector<std::string>{"second", "first"}));
    ASSERT_TRUE(runner.waitForReport(10000));
    runner.waitForAllJobs();
    EXPECT_EQ(runner.getCompletedReports(), 1);
    const auto summary = runner.getSummary();
    // registerSecond queues two tests and registerFirst one, so a repeated call of registerSecond
    // would give 5.
    EXPECT_EQ(summary.tests, 3) << "no placeholder once a function is registered";
    EXPECT_EQ(summary.failures, 0);
}

TEST_F(PluginUnitTestRegistryTest, ThrowingRegistrationStopsTheStartBeforeAnyReport)
{
    RecordingRunner runner(runnerOptions(1, junit));
    PluginUnitTestRegistry registry;
    registry.add(&registerFirst);
    registry.add(&registerThrowing);
    registry.add(&registerSecond);

    EXPECT_THROW(registry.startAllTests(&runner), std::runtime_error);
    EXPECT_EQ(registrationCalls, (std::vector<std::string>{"first", "throwing"}));
    // Waiting for the report would only time out, since the throw came before the queue was
    // declared complete.
    runner.waitForAllJobs();
    // One test from registerFirst and one from registerThrowing; registerSecond was never reached.
    EXPECT_EQ(runner.getSummary().tests, 2) << "what was queued still ran";
    EXPECT_EQ(runner.getCompletedReports(), 0);
    EXPECT_FALSE(juce::File(junit).exists());
}
