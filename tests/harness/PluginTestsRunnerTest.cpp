/*
 * Exercises the test runner from outside: a typical case builds one with a thread count and a
 * report path, queues small lambdas, calls setTestsQueued and waits for the report. It then checks
 * the results, the summary and the log, which lies beside the report under the same path plus
 * ".log". The order matters, because no report may appear until the queue has been declared
 * complete and nothing is pending. Lambdas run on worker threads unless queueTest is told to use
 * the calling thread, so state they share with the test is locked, atomic or read only after a
 * wait.
 */
#include "HarnessTestSupport.h"

#include "qel_common/tests/PluginTestExpect.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>

namespace
{
class PluginTestsRunner : public ::testing::Test
{
protected:
    // Must stay above junit: members are initialised in declaration order, and junit is built from
    // this folder's path.
    ScopedTempFolder temp;
    std::string junit = temp.path("report.xml");
};

// Leaves empty lines out, so positions counted from the end of the result refer to lines with
// text.
std::vector<std::string> logLines(const std::string& path)
{
    std::vector<std::string> lines;
    juce::StringArray text;
    text.addLines(juce::String::fromUTF8(readText(path).c_str()));
    for (const auto& line : text)
        if (line.isNotEmpty())
            lines.push_back(line.toStdString());
    return lines;
}
} // namespace

TEST_F(PluginTestsRunner, RunsPostedTestsOnWorkersAndReportsOnceAfterTheQueueIsComplete)
{
    RecordingRunner runner(runnerOptions(2, junit));
    std::mutex threadsMutex;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 6; ++i)
    {
        runner.queueTest("Group", "case " + std::to_string(i), [&] {
            // Two workers can reach the insert at the same moment, and std::set does not allow
            // concurrent writes.
            std::lock_guard lock(threadsMutex);
            threads.insert(std::this_thread::get_id());
        });
    }
    runner.setTestsQueued();
    ASSERT_TRUE(runner.waitForReport(10000));

    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << "a posted test ran on the queueing thread";
    // An upper bound, not an equality: one worker may take all six jobs before the other wakes.
    EXPECT_LE(threads.size(), 2u);
    const auto summary = runner.getSummary();
    EXPECT_EQ(summary.tests, 6);
    EXPECT_EQ(summary.failures, 0);
    EXPECT_EQ(runner.getCompletedReports(), 1);
    EXPECT_EQ(runner.quitRequests, 0) << "no auto-close asked for";

    const auto lines = logLines(junit + ".log");
    // Stops here on a short log, since size() - 2 is unsigned and would wrap to a huge index.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "TEST JUNIT   " + junit);
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(TEST SUMMARY tests=6 failures=0 time=\d+\.\d{3}s)")))
        << lines.back();
    // The status word is padded to eight characters, and the time is optional because a START line
    // has none yet. "TEST PASS    [thread=0x1f] Group :: case 3 (0.001s)" matches.
    const std::regex resultLine(
        R"(TEST (START   |PASS    )\[thread=0x[0-9a-f]+\] Group :: case \d( \(\d+\.\d{3}s\))?)");
    // Writing i + 2 < size() leaves out the two closing lines without a subtraction that could
    // wrap.
    for (std::size_t i = 0; i + 2 < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], resultLine)) << lines[i];
}

TEST_F(PluginTestsRunner, TestsThatFinishWhileQueueingGoOnDoNotTriggerTheReport)
{
    RecordingRunner runner(runnerOptions(1, junit));
    runner.queueTest("Group", "early", [] {});
    // The job must have finished and been counted first; otherwise the missing report below would
    // prove nothing.
    ASSERT_TRUE(eventually([&] { return runner.getSummary().tests == 1; }));
    EXPECT_EQ(runner.getCompletedReports(), 0);
    EXPECT_FALSE(juce::File(junit).exists());

    // Nothing pending: the report follows at once.
    runner.setTestsQueued();
    EXPECT_EQ(runner.getCompletedReports(), 1);
    EXPECT_TRUE(juce::File(junit).existsAsFile());
}

TEST_F(PluginTestsRunner, ReportIsWrittenExactlyOnceWhenTheLastJobRacesTheEndOfQueueing)
{
    // The order in which the last worker and setTestsQueued finish cannot be forced, so many short
    // rounds give both orders a chance.
    for (int round = 0; round < 50; ++round)
    {
        RecordingRunner runner(runnerOptions(4, junit));
        for (int i = 0; i < 4; ++i)
            runner.queueTest("Race", "case " + std::to_string(i), [] {});
        runner.setTestsQueued();
        // Waits for the jobs rather than the report, so that a second report from a late worker is
        // counted too.
        runner.waitForAllJobs();
        ASSERT_EQ(runner.getCompletedReports(), 1) << "round " << round;
    }
}

TEST_F(PluginTestsRunner, FilterSelectsByTestNameOnlyAndSparesTestsRunOnTheCallingThread)
{
    RecordingRunner runner(runnerOptions(2, junit, "reset"));
    bool ranInline = false;
    std::thread::id inlineThread;
    // Only the group contains the filter text, so this test must be dropped.
    runner.queueTest("reset group", "other", [] {});
    runner.queueTest("Params", "parameter reset", [] {});
    // Differs from the filter only in case, which is enough to drop it.
    runner.queueTest("Params", "Reset", [] {});
    // The final true asks for the calling thread. The name does not contain "reset", so the test
    // runs only because such tests bypass the filter.
    runner.queueTest(
        "SQLite test", "SQLite",
        [&] {
            ranInline = true;
            inlineThread = std::this_thread::get_id();
        },
        true);
    EXPECT_TRUE(ranInline) << "a test run on the calling thread must finish before queueTest returns";
    EXPECT_EQ(inlineThread, std::this_thread::get_id());
    runner.setTestsQueued();
    ASSERT_TRUE(runner.waitForReport(10000));

    const auto results = runner.getResults();
    // Counts groups, not tests: the outer key is the group, and "reset group" must not leave even
    // an empty entry.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results.count("Params"), 1u);
    EXPECT_EQ(results.at("Params").size(), 1u);
    EXPECT_EQ(results.at("Params").count("parameter reset"), 1u);
    EXPECT_EQ(results.count("SQLite test"), 1u);
    for (const auto& line : logLines(junit + ".log"))
        EXPECT_EQ(line.find("other"), std::string::npos) << "a filtered test left a line: " << line;
}

TEST_F(PluginTestsRunner, FailureMessageIsTheRecordedFailureTextOrTheExceptionsOwnMessage)
{
    // One worker: the second test runs on the thread whose previous test failed an assertion.
    RecordingRunner runner(runnerOptions(1, junit));
    runner.queueTest("Group", "a assertion", [] { testExpect(false, "x > 0", "a.cpp", 7, "run"); });
    // The failure text recorded by the previous test must not leak into this one and replace the
    // exception's own message.
    runner.queueTest("Group", "b exception", [] { throw std::runtime_error("own message"); });
    runner.queueTest("Group", "c check", [] { expectCondition(false, "expected 2, got 3"); });
    runner.queueTest("Group", "d pass", [] {});
    runner.setTestsQueued();
    ASSERT_TRUE(runner.waitForReport(10000));

    const auto group = runner.getResults().at("Group");
    EXPECT_FALSE(group.at("a assertion").passed);
    EXPECT_EQ(group.at("a assertion").message, "Test failure: x > 0\n  File: a.cpp\n  Line: 7\n  Func: run\n");
    EXPECT_EQ(group.at("b exception").message, "own message");
    EXPECT_EQ(group.at("c check").message, "expected 2, got 3");
    EXPECT_TRUE(group.at("d pass").passed);
    EXPECT_EQ(group.at("d pass").message, "");
    EXPECT_EQ(runner.getSummary().failures, 3);
}

TEST_F(PluginTestsRunner, SameGroupAndNameRunTwiceLogTwiceAndKeepTheLaterResult)
{
    // With one worker the jobs finish in queue order, so the throwing one is certain to be the
    // later result.
    RecordingRunner runner(runnerOptions(1, junit));
    runner.queueTest("Group", "same", [] {});
    runner.queueTest("Group", "same", [] { throw std::runtime_error("second"); });
    runner.setTestsQueued();
    ASSERT_TRUE(runner.waitForReport(10000));

    const auto results = runner.getResults();
    ASSERT_EQ(results.at("Group").size(), 1u);
    EXPECT_EQ(results.at("Group").at("same").message, "second");
    int resultLines = 0;
    // rfind with position 0 is a prefix test. START lines are not counted, so each run adds one.
    for (const auto& line : logLines(junit + ".log"))
        resultLines += (line.rfind("TEST PASS", 0) == 0 || line.rfind("TEST FAIL", 0) == 0) ? 1 : 0;
    EXPECT_EQ(resultLines, 2);
}

TEST_F(PluginTestsRunner, OneWorkerRunsTheJobsOneAfterAnother)
{
    RecordingRunner runner(runnerOptions(1, junit));
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    for (int i = 0; i < 8; ++i)
    {
        runner.queueTest("Serial", "case " + std::to_string(i), [&] {
            const int now = ++running;
            mostAtOnce = std::max(mostAtOnce.load(), now);
            // Keeps each job open long enough for a second worker, if there were one, to overlap
            // it and raise the count to 2.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            --running;
        });
    }
    runner.setTestsQueued();
    ASSERT_TRUE(runner.waitForReport(10000));
    EXPECT_EQ(mostAtOnce, 1);
}

TEST_F(PluginTestsRunner, AutoCloseAsksForTheQuitOnceAfterTheReportWithoutHoldingTheRunnerMutex)
{
    RecordingRunner runner(runnerOptions(3, junit, {}, true));
    for (int i = 0; i < 5; ++i)
        runner.queueTest("Close", "case " + std::to_string(i), [] {});
    runner.setTestsQueued();
    ASSERT_TRUE(runner.waitForReport(10000));
    // Polled because the quit request may come shortly after the wait for the report has returned.
    ASSERT_TRUE(eventually([&] { return runner.quitRequests == 1; }));
    EXPECT_FALSE(runner.quitRequestedWithMutexHeld);
}

// The message thread (this test's thread) waits for the report and then destroys the runner,
// which joins the workers, without dispatching messages in between. A last job that waited for
// the message thread to run the quit would never finish, and the destruction would hang.
TEST_F(PluginTestsRunner, DefaultAutoCloseNeverBlocksAWorkerOnTheMessageThread)
{
    ASSERT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());

    // A deadlock would hang the test; end the process with a message instead.
    std::atomic<bool> finished{false};
    // Polls 3000 times at 10 ms, hence the 30 s limit, and ends soon after finished is set.
    std::thread watchdog([&finished] {
        for (int i = 0; i < 3000 && !finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!finished)
        {
            std::fputs("deadlock: the runner's destruction waited 30 s for a worker blocked on the message thread\n",
                       stderr);
            // Skips static destructors and exit handlers, which might themselves block while the
            // main thread is stuck.
            std::_Exit(1);
        }
    });

    // Uses PluginTests itself, because RecordingRunner records quit requests and this case needs
    // the default quit. Holding it by pointer lets the destruction happen before finished is set.
    auto runner = std::make_unique<PluginTests>(runnerOptions(2, junit, {}, true));
    for (int i = 0; i < 4; ++i)
        runner->queueTest("Close", "case " + std::to_string(i), [] {});
    runner->setTestsQueued();
    // Not an ASSERT: returning early would destroy the joinable watchdog thread, which calls
    // std::terminate.
    EXPECT_TRUE(runner->waitForReport(10000));
    runner->stopJobs();
    runner.reset();

    finished = true;
    watchdog.join();
}

TEST_F(PluginTestsRunner, DestructionDiscardsJobsThatHaveNotStarted)
{
    std::promise<void> release;
    // Shared so that each queued lambda can hold its own copy and wait on the same release.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started{0};
    std::thread releaser;
    {
        RecordingRunner runner(runnerOptions(1, junit));
        for (int i = 0; i < 4; ++i)
            runner.queueTest("Discard", "case " + std::to_string(i), [&started, released] {
                ++started;
                released.wait();
            });
        // Not an ASSERT: leaving here would skip the releaser, and the runner's destructor would
        // wait forever for the blocked job.
        EXPECT_TRUE(eventually([&] { return started == 1; }));
        // Lets the running job end while the destructor below is waiting for it.
        releaser = std::thread([&release] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release.set_value();
        });
    }
    releaser.join();
    // The first job holds the only worker until destruction has begun, so the other three must be
    // dropped. If they ran after the release, this would be 4.
    EXPECT_EQ(started, 1);
}

TEST_F(PluginTestsRunner, ThreadCountBelowOneStillGivesAWorker)
{
    RecordingRunner runner(runnerOptions(0, junit));
    EXPECT_EQ(runner.getThreadCount(), 1);
    runner.queueTest("Pool", "runs", [] {});
    runner.setTestsQueued();
    EXPECT_TRUE(runner.waitForReport(10000));
}

TEST_F(PluginTestsRunner, EveryRunStartsWithAFreshLog)
{
    {
        // Has to be written before the runner exists, because construction alone must empty the
        // log.
        writeText(junit + ".log", "old run\n");
        RecordingRunner runner(runnerOptions(1, junit));
        EXPECT_EQ(readText(junit + ".log"), "");
        // With no test queued nothing is pending, so the report follows at once with zero counts.
        runner.setTestsQueued();
    }
    const auto lines = logLines(junit + ".log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "TEST JUNIT   " + junit);
    EXPECT_EQ(lines[1], "TEST SUMMARY tests=0 failures=0 time=0.000s");
}
