// Crash records: a test that kills the process (segmentation fault, bus error, arithmetic fault,
// illegal instruction, abort) still leaves a "TEST CRASH" line and a one-case JUnit report that
// names it. Every text is prepared when the test starts; the signal handler only opens, writes
// and closes files and re-raises the signal.

#include "qel_common/tests/PluginTests.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static_assert(std::atomic<PluginTestsLogContext*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);

namespace
{
// constinit: zero-initialised without a dynamic-initialisation guard, so the handler's access is
// a plain thread-local read.
constinit thread_local PluginTestCrashContext pluginTestCrashContext{};

constexpr char unattributedLine[] = "TEST CRASH   [unattributed]\n";

// Copies at most capacity - 1 bytes and terminates; returns the copied length.
std::uint64_t copyCut(char* destination, std::size_t capacity, const char* source)
{
    if (source == nullptr)
    {
        destination[0] = '\0';
        return 0;
    }
    const std::size_t length = ::strnlen(source, capacity - 1);
    std::memcpy(destination, source, length);
    destination[length] = '\0';
    return length;
}

// Async-signal-safe: write(2) until everything is out or it fails.
bool writeAll(int fd, const char* data, std::size_t length)
{
    while (length > 0)
    {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

void writeFile(const char* path, int extraFlags, const char* data, std::size_t length)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | extraFlags, 0644);
    if (fd < 0)
        return;
    writeAll(fd, data, length);
    ::close(fd);
}
} // namespace

void PluginTests::armCrashContext(const char* crashLine, const char* crashXml)
{
    auto& context = pluginTestCrashContext;
    context.armed = true;
    context.lineLength = copyCut(context.line, sizeof(context.line), crashLine);
    context.xmlLength = copyCut(context.xml, sizeof(context.xml), crashXml);
}

void PluginTests::clearCrashContext()
{
    auto& context = pluginTestCrashContext;
    context.armed = false;
    context.line[0] = '\0';
    context.lineLength = 0;
    context.xml[0] = '\0';
    context.xmlLength = 0;
}

const PluginTestCrashContext& PluginTests::currentCrashContext()
{
    return pluginTestCrashContext;
}

void PluginTests::installCrashHandlers(PluginTestsLogContext& context)
{
    std::uint8_t expected = 0;
    if (!context.handlersInstalled.compare_exchange_strong(expected, 1))
        return;

    struct sigaction action
    {};
    action.sa_sigaction = &PluginTests::onCrashSignal;
    action.sa_flags = static_cast<int>(SA_SIGINFO | SA_RESETHAND);
    sigemptyset(&action.sa_mask);

    for (const int signalNumber : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV})
        ::sigaction(signalNumber, &action, nullptr);
}

void PluginTests::onCrashSignal(int signalNumber, siginfo_t*, void*)
{
    if (auto* context = pluginTestsActiveLogContext.load())
    {
        int expected = 0;
        if (context->crashing.compare_exchange_strong(expected, 1))
            writeCrashReport(*context);
    }

    // SA_RESETHAND has already restored the default action; make sure of it and let the signal
    // take its course (a core dump where the system makes one).
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

void PluginTests::writeCrashReport(PluginTestsLogContext& context)
{
    const auto& crash = pluginTestCrashContext;

    const bool attributed = crash.armed && crash.lineLength != 0;
    const char* line = attributed ? crash.line : unattributedLine;
    const std::size_t lineLength = attributed ? static_cast<std::size_t>(crash.lineLength)
                                              : sizeof(unattributedLine) - 1;

    if (context.logPath[0] != '\0')
        writeFile(context.logPath, O_APPEND, line, lineLength);
    else if (!writeAll(STDOUT_FILENO, line, lineLength))
        writeAll(STDERR_FILENO, line, lineLength);

    // The one-case report replaces whatever the file held: no full report follows a crash.
    if (crash.armed && crash.xmlLength != 0 && context.junitPath[0] != '\0')
        writeFile(context.junitPath, O_TRUNC, crash.xml, static_cast<std::size_t>(crash.xmlLength));
}
