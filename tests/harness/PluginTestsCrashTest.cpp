// The crash records are written here by calling writeCrashReport directly, on the thread whose
// record is armed; the signal path itself (a real fault in a worker, the re-raised signal) is
// checked end to end by the harness_driver tests.

#include "HarnessTestSupport.h"

#include <signal.h>

namespace
{
// The crash record belongs to the thread, not to the fixture, and the tests share one thread.
// Clearing it after each test keeps a record armed by one from being seen by the next.
class PluginTestsCrash : public ::testing::Test
{
protected:
    void TearDown() override { PluginTests::clearCrashContext(); }

    ScopedTempFolder temp;
};

// Fills both forms of the paths: the fixed character buffers that the crash report works from, and
// the string that ordinary log lines use. snprintf cuts a path to its buffer and still ends it
// with a zero byte.
void setPaths(PluginTestsLogContext& context, const std::string& junit, const std::string& log)
{
    std::snprintf(context.junitPath, sizeof(context.junitPath), "%s", junit.c_str());
    std::snprintf(context.logPath, sizeof(context.logPath), "%s", log.c_str());
    context.logFilePath = log;
}
} // namespace

// The two files are treated differently: the log keeps its earlier lines and gains the crash line,
// while the JUnit file is emptied first. The old report is longer than "<one-case/>" on purpose,
// as overwriting without emptying would leave its end behind.
TEST_F(PluginTestsCrash, ArmedRecordAppendsItsLineAndReplacesTheJUnitFile)
{
    PluginTestsLogContext context;
    setPaths(context, temp.path("report.xml"), temp.path("report.xml.log"));
    writeText(temp.path("report.xml"), "a longer previous report that must not leave a tail\n");
    writeText(temp.path("report.xml.log"), "TEST START   [thread=0x1] G :: t\n");

    PluginTests::armCrashContext("TEST CRASH   [thread=0x1] G :: t\n", "<one-case/>\n");
    PluginTests::writeCrashReport(context);

    EXPECT_EQ(readText(temp.path("report.xml.log")),
              "TEST START   [thread=0x1] G :: t\nTEST CRASH   [thread=0x1] G :: t\n");
    EXPECT_EQ(readText(temp.path("report.xml")), "<one-case/>\n");
}

TEST_F(PluginTestsCrash, UnarmedThreadWritesTheUnattributedLineAndLeavesTheJUnitFile)
{
    PluginTestsLogContext context;
    setPaths(context, temp.path("report.xml"), temp.path("report.xml.log"));
    writeText(temp.path("report.xml"), "previous\n");

    // Arming with real texts and then clearing shows that neither of them survives; a record that
    // was never armed would not prove that.
    PluginTests::armCrashContext("TEST CRASH   line\n", "<xml/>\n");
    PluginTests::clearCrashContext();
    PluginTests::writeCrashReport(context);

    EXPECT_EQ(readText(temp.path("report.xml.log")), "TEST CRASH   [unattributed]\n");
    EXPECT_EQ(readText(temp.path("report.xml")), "previous\n");
}

TEST_F(PluginTestsCrash, WithoutPathsTheLineGoesToStandardOutputAndNoFileIsWritten)
{
    PluginTestsLogContext context;
    PluginTests::armCrashContext("TEST CRASH   [thread=0x2] G :: t\n", "");
    testing::internal::CaptureStdout();
    PluginTests::writeCrashReport(context);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TEST CRASH   [thread=0x2] G :: t\n");
    EXPECT_EQ(temp.get().getNumberOfChildFiles(juce::File::findFiles), 0);
}

// Each buffer gives its last byte to the closing zero: 2000 characters become 1023 in the line,
// and 10000 become 8191 in the XML. The stored lengths must be those of the cut texts, not of the
// texts passed in.
TEST_F(PluginTestsCrash, PreparedTextsAreCutToTheirBuffers)
{
    const std::string line(2000, 'l');
    const std::string xml(10000, 'x');
    PluginTests::armCrashContext(line.c_str(), xml.c_str());
    // This is a reference to the calling thread's live record, so the checks after
    // clearCrashContext see the cleared state without asking for it again.
    const auto& context = PluginTests::currentCrashContext();
    EXPECT_TRUE(context.armed);
    EXPECT_EQ(context.lineLength, 1023u);
    EXPECT_EQ(std::string(context.line), line.substr(0, 1023));
    EXPECT_EQ(context.xmlLength, 8191u);
    EXPECT_EQ(std::string(context.xml), xml.substr(0, 8191));

    PluginTests::clearCrashContext();
    EXPECT_FALSE(context.armed);
    EXPECT_EQ(context.lineLength, 0u);
    EXPECT_EQ(context.xmlLength, 0u);
    EXPECT_STREQ(context.line, "");
}

// testStarted is called directly, without queueing a job, so it arms the record of this thread,
// where it can be read. The names stay as they are in the log line and are escaped only in the XML
// document.
TEST_F(PluginTestsCrash, StartingATestArmsItsCrashLineAndOneCaseReport)
{
    RecordingRunner runner(runnerOptions(1, temp.path("report.xml")));
    runner.testStarted("A&B", "x<y", 0);
    const auto& context = PluginTests::currentCrashContext();
    EXPECT_TRUE(context.armed);
    EXPECT_EQ(std::string(context.line), "TEST CRASH   " + PluginTests::threadLabel() + " A&B :: x<y\n");
    EXPECT_EQ(std::string(context.xml), PluginTests::crashReportDocument("A&B", "x<y"));
    EXPECT_EQ(context.xmlLength, PluginTests::crashReportDocument("A&B", "x<y").size());
}

TEST_F(PluginTestsCrash, WithoutAJUnitPathNoReportIsPrepared)
{
    // Capturing starts before the runner exists because without a log path its start line goes to
    // standard output.
    testing::internal::CaptureStdout();
    RecordingRunner runner(runnerOptions(1));
    runner.testStarted("Group", "name", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "TEST START   " + PluginTests::threadLabel() + " Group :: name\n");
    EXPECT_TRUE(PluginTests::currentCrashContext().armed);
    EXPECT_EQ(PluginTests::currentCrashContext().xmlLength, 0u);
}

// The handler's path buffers hold 4095 bytes. A longer JUnit path must not be cut into a
// different file name that the handler would then truncate.
TEST_F(PluginTestsCrash, JUnitPathTooLongForTheHandlerSwitchesTheCrashFilesOff)
{
    // The 4200 characters of the name alone exceed what the handler's buffer holds, wherever the
    // temporary folder lies.
    const std::string longName(4200, 'n');
    const auto junit = temp.path("report.xml") + "/../" + longName;
    testing::internal::CaptureStderr();
    RecordingRunner runner(runnerOptions(1, junit));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("too long for crash records"), std::string::npos);

    auto& context = runner.getLogContext();
    // Both buffers are emptied, so a crash then writes its line to standard output. The string
    // path is not bound by the buffer size and stays whole.
    EXPECT_STREQ(context.junitPath, "");
    EXPECT_STREQ(context.logPath, "");
    EXPECT_EQ(context.logFilePath, junit + ".log") << "ordinary lines still name the full path";

    testing::internal::CaptureStdout();
    runner.testStarted("Group", "name", 0);
    EXPECT_EQ(PluginTests::currentCrashContext().xmlLength, 0u);
    PluginTests::writeCrashReport(context);
    const auto out = testing::internal::GetCapturedStdout();
    // The output is searched rather than compared whole, because the start line lands there too: a
    // log with so long a name cannot be opened.
    EXPECT_NE(out.find("TEST CRASH   " + PluginTests::threadLabel() + " Group :: name\n"), std::string::npos) << out;
    EXPECT_EQ(temp.get().getNumberOfChildFiles(juce::File::findFiles), 0);
}

TEST_F(PluginTestsCrash, HandlersAreInstalledOncePerContextForTheFiveFaultSignals)
{
    PluginTestsLogContext context;
    PluginTests::installCrashHandlers(context);
    EXPECT_EQ(context.handlersInstalled.load(), 1u);

    for (const int signalNumber : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV})
    {
        // The word struct is required here, since the function of the same name hides the type.
        struct sigaction installed
        {};
        ASSERT_EQ(::sigaction(signalNumber, nullptr, &installed), 0);
        EXPECT_EQ(installed.sa_sigaction, &PluginTests::onCrashSignal) << "signal " << signalNumber;
        EXPECT_TRUE((installed.sa_flags & SA_SIGINFO) != 0) << "signal " << signalNumber;
        // SA_RESETHAND puts the default action back as the handler is entered, so a signal raised
        // again ends the process instead of entering the handler a second time.
        EXPECT_TRUE((installed.sa_flags & static_cast<int>(SA_RESETHAND)) != 0) << "signal " << signalNumber;
    }

    // A second installation for the same context changes nothing.
    struct sigaction other
    {};
    // Putting the default action in place of the handler serves as a marker: a second installation
    // that did any work would replace it, and the last check would fail.
    other.sa_handler = SIG_DFL;
    ::sigaction(SIGFPE, &other, nullptr);
    PluginTests::installCrashHandlers(context);
    struct sigaction now
    {};
    ::sigaction(SIGFPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// Constructing a runner makes its context the active one, and destroying a runner clears the
// pointer only if it still refers to that runner's context. Destroying the older runner first
// tests this: clearing without the comparison would leave the second runner with no active
// context.
TEST_F(PluginTestsCrash, NewestRunnerOwnsTheActiveContextUntilItIsDestroyed)
{
    auto first = std::make_unique<RecordingRunner>(runnerOptions(1));
    EXPECT_EQ(pluginTestsActiveLogContext.load(), &first->getLogContext());
    auto second = std::make_unique<RecordingRunner>(runnerOptions(1));
    EXPECT_EQ(pluginTestsActiveLogContext.load(), &second->getLogContext());
    first.reset();
    EXPECT_EQ(pluginTestsActiveLogContext.load(), &second->getLogContext()) << "an older runner leaves it alone";
    second.reset();
    EXPECT_EQ(pluginTestsActiveLogContext.load(), nullptr);
}
