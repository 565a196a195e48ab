#include "qel_common/tests/PluginTests.h"

#include "qel_common/tests/PluginTestExpect.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstring>

std::atomic<PluginTestsLogContext*> pluginTestsActiveLogContext{nullptr};

namespace
{
std::int64_t monotonicMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void printProblem(const std::string& text)
{
    const std::string line = "[PluginTests] " + text + "\n";
    std::fputs(line.c_str(), stderr);
}

// Copies a path into a crash-handler buffer; false (buffer left empty) when it does not fit.
bool copyPath(char (&buffer)[PluginTestsLogContext::pathCapacity], const std::string& path)
{
    buffer[0] = '\0';
    if (path.size() >= PluginTestsLogContext::pathCapacity || path.find('\0') != std::string::npos)
        return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}
} // namespace

PluginTests::PluginTests() : PluginTests(readPluginTestOptions()) {}

PluginTests::PluginTests(const PluginTestOptions& options)
    : testNameFilter(options.testNameFilter), groupSelection(options.groups),
      threadCount(std::max(1, options.threadCount)), autoClose(options.autoClose), junitPath(options.junitPath),
      logPath(options.logPath)
{
    for (const auto& problem : options.problems)
        printProblem(problem);

    logContext = std::make_unique<PluginTestsLogContext>();
    logContext->logFilePath = logPath;

    // Published only once the pool exists: a pool that fails to start throws, and the signal
    // handler must not be left pointing at the context released during that unwinding.
    pool = std::make_unique<boost::asio::thread_pool>(static_cast<std::size_t>(threadCount));
    pluginTestsActiveLogContext.store(logContext.get());

    if (!copyPath(logContext->junitPath, junitPath) || !copyPath(logContext->logPath, logPath))
    {
        logContext->junitPath[0] = '\0';
        logContext->logPath[0] = '\0';
        printProblem("the JUnit path is too long for crash records (" + std::to_string(junitPath.size())
                     + " bytes); a crash is reported on standard output only");
    }

    clearCrashContext();

    // Every run starts a fresh log; lines are appended to it afterwards.
    if (!logPath.empty())
    {
        if (auto* file = std::fopen(logPath.c_str(), "wb"))
            std::fclose(file);
    }

    installCrashHandlers(*logContext);
}

PluginTests::~PluginTests()
{
    stopJobs();

    auto* expected = logContext.get();
    pluginTestsActiveLogContext.compare_exchange_strong(expected, nullptr);
}

void PluginTests::stopJobs()
{
    pool->stop();
    pool->join();
}

void PluginTests::waitForAllJobs()
{
    pool->join();
}

int PluginTests::addTest(std::string, std::string)
{
    return -1;
}

void PluginTests::queueJob(std::string group, std::string name, std::function<void()> body, bool runOnCallingThread)
{
    if (!runOnCallingThread && name.find(testNameFilter) == std::string::npos)
        return;

    const int id = addTest(group, name);

    std::unique_lock lock(mutex);
    pendingTests.insert(id);

    if (!runOnCallingThread)
    {
        // Boost's post() has a literal 0 as a null-pointer default argument.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"
        boost::asio::post(*pool, [this, group = std::move(group), name = std::move(name), id, body = std::move(body)] {
            runJob(group, name, id, body);
        });
#pragma GCC diagnostic pop
        return;
    }

    lock.unlock();
    runJob(group, name, id, body);
}

void PluginTests::runJob(const std::string& group, const std::string& name, int id, const std::function<void()>& body)
{
    // The failure text belongs to the test now running on this thread.
    pluginTestFailureText.clear();

    testStarted(group, name, id);
    const auto t0 = monotonicMilliseconds();

    try
    {
        body();
        testFinished(group, name, id, true, monotonicMilliseconds() - t0, {});
    }
    catch (const std::exception& e)
    {
        std::string message = pluginTestFailureText.empty() ? std::string(e.what()) : pluginTestFailureText;
        testFinished(group, name, id, false, monotonicMilliseconds() - t0, std::move(message));
    }
    // Other exception types pass on: on a worker they end the process, and the still armed crash
    // record names this test.

    clearCrashContext();
    pluginTestFailureText.clear();
    finishJob(id);
}

void PluginTests::finishJob(int id)
{
    std::unique_lock lock(mutex);
    if (const auto it = pendingTests.find(id); it != pendingTests.end())
        pendingTests.erase(it);
    reportIfComplete(lock);
}

void PluginTests::setTestsQueued()
{
    std::unique_lock lock(mutex);
    testsQueued = true;
    reportIfComplete(lock);
}

void PluginTests::reportIfComplete(std::unique_lock<std::mutex>& lock)
{
    if (!testsQueued || !pendingTests.empty())
        return;

    allTestsFinished();
    ++completedReports;
    reportWritten.notify_all();

    if (autoClose)
    {
        lock.unlock();
        requestApplicationQuit();
    }
}

void PluginTests::requestApplicationQuit()
{
    // Posted, not waited for: the message thread may at this moment be joining the pool.
    juce::MessageManager::callAsync([] { juce::JUCEApplicationBase::quit(); });
}

PluginTests::Results PluginTests::getResults() const
{
    std::lock_guard lock(mutex);
    return results;
}

PluginTests::Summary PluginTests::getSummary() const
{
    std::lock_guard lock(mutex);
    return summarise(results);
}

int PluginTests::getCompletedReports() const
{
    std::lock_guard lock(mutex);
    return completedReports;
}

bool PluginTests::waitForReport(int timeoutMs) const
{
    std::unique_lock lock(mutex);
    return reportWritten.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return completedReports > 0; });
}
