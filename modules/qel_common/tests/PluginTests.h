#pragma once

#include "qel_common/tests/PluginTestOptions.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <signal.h>
#include <string>
#include <vector>

namespace boost::asio
{
class thread_pool;
}

// Output paths, log mutex and crash flags of one runner. The path buffers are fixed-size so that
// the crash signal handler can read them without allocating.
struct PluginTestsLogContext
{
    static constexpr std::size_t pathCapacity = 4096;

    // Copies of the runner's JUnit and log paths for the signal handler; both stay empty when
    // either path does not fit, which switches the crash records off rather than letting the
    // handler write to a cut (wrong) path.
    char junitPath[pathCapacity]{};
    char logPath[pathCapacity]{};
    std::atomic<std::uint8_t> handlersInstalled{0};
    // Serialises every console or log line. The signal handler never takes it.
    std::mutex logMutex;
    // Set once by the first crash report; a second crash signal writes nothing.
    std::atomic<int> crashing{0};

    // Where ordinary lines go (full length, no cut); empty means standard output.
    std::string logFilePath;
};

// Per-thread record of the test running on that thread, prepared when the test starts so that
// the signal handler only has to write it.
struct PluginTestCrashContext
{
    bool armed;
    char line[1024];
    std::uint64_t lineLength; // at most 1023
    char xml[8192];
    std::uint64_t xmlLength; // at most 8191; 0 without a JUnit path
};

// Context of the most recently constructed runner, read by the signal handler.
extern std::atomic<PluginTestsLogContext*> pluginTestsActiveLogContext;

// Copy of the text with & < > " ' replaced by their XML entities. Bytes that XML 1.0 cannot carry
// are replaced too, so a report stays well-formed whatever a test prints: control characters
// other than tab, line feed and carriage return become their visible Unicode control pictures
// (U+2400 + code, e.g. ESC -> U+241B), and bytes that are not valid UTF-8 become U+FFFD.
std::string escapeXml(const std::string& text);

// The built-in test runner: named test jobs, filtered by name, run on a fixed pool of worker
// threads; each result is logged as it arrives, and when the last queued job has finished the
// runner writes the JUnit report and summary and, when asked to, quits the application.
//
// Lines (every one ends with a line feed; thread label "[thread=0x<hash of std::thread::id>]",
// test label "<group> :: <name>", seconds with three decimals):
//   "TEST START   <thread> <test>"
//   "TEST PASS    <thread> <test> (<seconds>s)"  or  "TEST FAIL    ..."
//   "TEST CRASH   <thread> <test>"                (from the crash handler)
//   "TEST JUNIT   <path>"
//   "TEST SUMMARY tests=<n> failures=<f> time=<seconds>s"
// They go to the JUnit path + ".log" when a JUnit path is set, else to standard output.
//
// A window that shows the run derives from this class and overrides addTest, testStarted and
// testFinished (calling the base versions for the log); its destructor must first call
// waitForAllJobs() (or stopJobs()), because the jobs call its overrides.
//
// Lock order: mutex, then the log context's logMutex. The application quit after the report is
// posted to the message thread, never waited for, so destroying a runner on the message thread
// (which waits for the workers) cannot deadlock with the last job.
class PluginTests
{
public:
    struct TestResult
    {
        bool passed = false;
        std::int64_t elapsedMs = 0;
        std::string message; // empty for a pass
    };

    // Group -> test name -> result, in byte-wise order of both names.
    using Results = std::map<std::string, std::map<std::string, TestResult>>;

    struct Summary
    {
        int tests = 0;
        int failures = 0;
        std::int64_t elapsedMs = 0;
    };

    // [message thread] Options from the process arguments.
    PluginTests();
    // [message thread] Explicit options (a thread count below 1 is taken as 1).
    explicit PluginTests(const PluginTestOptions& options);
    // Calls stopJobs(). A subclass whose overrides the jobs call must itself call stopJobs() or
    // waitForAllJobs() first in its destructor: a job must not make a virtual call into an
    // object that is being torn down.
    virtual ~PluginTests();

    // [message thread] Discards the jobs that have not started (they are never reported) and
    // waits until the running ones have finished and the workers have exited.
    void stopJobs();
    // [message thread] Waits until every posted job has run to its end and the workers have
    // exited (a results window, whose rows the jobs update, waits for all of them).
    void waitForAllJobs();

    // Returns the test's id; the base returns -1 (a results table returns its row index).
    virtual int addTest(std::string group, std::string name);
    // [worker] Writes the start line and arms the thread's crash record.
    virtual void testStarted(std::string group, std::string name, int id);
    // [worker] Under mutex: stores the result (a later result for the same group and name
    // replaces it) and writes the pass or fail line.
    virtual void testFinished(std::string group, std::string name, int id, bool passed, std::int64_t elapsedMs,
                              std::string message);
    // Called with mutex held: JUnit report, "TEST JUNIT" line, summary line, application return
    // value (1 when any test failed, else 0).
    virtual void allTestsFinished();

    // [message thread] Queues one test. The body is any callable without arguments that fails by
    // throwing a std::exception. Posted jobs are filtered by name and run on the pool, never
    // inline; with runOnCallingThread the test is not filtered and runs before this returns.
    template <typename F>
    void queueTest(std::string group, std::string name, F body, bool runOnCallingThread = false)
    {
        queueJob(std::move(group), std::move(name), std::function<void()>(std::move(body)), runOnCallingThread);
    }

    // [message thread] Declares the queue complete; the report follows at once when nothing is
    // pending, else after the last job.
    void setTestsQueued();

    // Copies taken under mutex.
    Results getResults() const;
    Summary getSummary() const;
    // Number of times the report has been written (0 until the run is complete).
    int getCompletedReports() const;
    // Blocks until the report has been written at least once; false on time-out.
    bool waitForReport(int timeoutMs) const;

    const std::string& getTestNameFilter() const noexcept { return testNameFilter; }
    // The developer's group selection ("--test-groups"); a registration that honours it queues
    // exactly these groups. Empty by default.
    const std::vector<std::string>& getGroupSelection() const noexcept { return groupSelection; }
    int getThreadCount() const noexcept { return threadCount; }
    bool getAutoClose() const noexcept { return autoClose; }
    const std::string& getJunitPath() const noexcept { return junitPath; }
    const std::string& getLogPath() const noexcept { return logPath; }
    PluginTestsLogContext& getLogContext() noexcept { return *logContext; }

    // "QEL Prismeter v6.0.3": the product's display name and version, naming the report.
    static const std::string& productLabel();
    static std::string threadLabel();
    static std::string testLabel(const std::string& group, const std::string& name);
    // Milliseconds as seconds with exactly three decimals ("1.234", "0.005").
    static std::string formatSeconds(std::int64_t milliseconds);
    // Counts and total time of a result set.
    static Summary summarise(const Results& results);
    // The complete JUnit XML document of a result set.
    static std::string junitDocument(const Results& results);
    // The one-case report that replaces the JUnit file when a test crashes.
    static std::string crashReportDocument(const std::string& group, const std::string& name);

    // Writes a complete line (it carries its line break) under the context's log mutex: appended
    // to the log file, or to standard output when there is none or it will not open.
    static void writeLogLine(PluginTestsLogContext& context, const std::string& line);

    // Crash records of the calling thread.
    static void armCrashContext(const char* crashLine, const char* crashXml);
    static void clearCrashContext();
    static const PluginTestCrashContext& currentCrashContext();
    // Installs onCrashSignal for SIGABRT, SIGBUS, SIGFPE, SIGILL and SIGSEGV, once per context.
    static void installCrashHandlers(PluginTestsLogContext& context);
    static void onCrashSignal(int signalNumber, siginfo_t* info, void* userContext);
    // Async-signal-safe: writes the calling thread's crash line to the log (or standard output)
    // and, when armed and a JUnit path is set, replaces the JUnit file with the one-case report.
    static void writeCrashReport(PluginTestsLogContext& context);

protected:
    // Called after the report when auto-close is on, without mutex held. The default posts
    // JUCE's application quit to the message thread and returns at once.
    virtual void requestApplicationQuit();

    // The runner mutex: guards pendingTests, testsQueued, results and a subclass's rows.
    mutable std::mutex mutex;

private:
    void queueJob(std::string group, std::string name, std::function<void()> body, bool runOnCallingThread);
    void runJob(const std::string& group, const std::string& name, int id, const std::function<void()>& body);
    void finishJob(int id);
    void reportIfComplete(std::unique_lock<std::mutex>& lock);

    std::unique_ptr<PluginTestsLogContext> logContext;
    std::unique_ptr<boost::asio::thread_pool> pool;
    // Ids of queued, unfinished jobs. A multiset, so a subclass that hands out the same id twice
    // cannot make the report fire while a job is still running.
    std::multiset<int> pendingTests;
    bool testsQueued = false;
    Results results;
    std::string testNameFilter;
    std::vector<std::string> groupSelection;
    int threadCount = 1;
    bool autoClose = false;
    std::string junitPath;
    std::string logPath;

    int completedReports = 0;
    mutable std::condition_variable reportWritten;
};
