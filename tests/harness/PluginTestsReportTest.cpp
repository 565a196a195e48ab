/*
 * Checks the texts a test run leaves behind: log lines, the JUnit document and the one-case
 * document prepared for a crash. The first tests call the static formatting functions with fixed
 * values and compare whole strings, so a change of spacing or attribute order shows as a failure.
 * The last two drive a real runner: a job is queued, setTestsQueued declares the queue complete,
 * and waitForReport must succeed before the results are compared with what was written.
 */
#include "HarnessTestSupport.h"

#include <thread>

// Control characters that XML forbids become the picture at U+2400 plus their value, so 0x1b gives
// U+241B. Bytes that do not form an allowed character are replaced one by one, each with its own
// U+FFFD: the two bytes of a cut sequence give two, the four bytes of a value above U+10FFFF give
// four.
TEST(PluginTestsReport, EscapeXmlReplacesMarkupAndEveryByteXmlCannotCarry)
{
    struct Row
    {
        // A std::string, because one row contains a zero byte, at which a plain C string would
        // end. That row therefore passes its length of 8: three letters, the zero and four
        // letters.
        std::string text;
        std::string expected;
        const char* why;
    };
    const Row rows[] = {
        {"plain text 123", "plain text 123", "plain ASCII is copied"},
        {"A&B", "A&amp;B", "ampersand"},
        {"<tag attr=\"v\" other='w'>", "&lt;tag attr=&quot;v&quot; other=&apos;w&apos;&gt;", "markup and quotes"},
        {"&amp;", "&amp;amp;", "an entity in the text is text"},
        {"line 1\n  line 2\r\n\tend", "line 1\n  line 2\r\n\tend", "tab, line feed and return are legal"},
        {std::string("nul\0byte", 8),
         "nul\xe2\x90\x80"
         "byte",
         "NUL becomes its control picture"},
        {"\x1b[31mred\x1b[0m", "\xe2\x90\x9b[31mred\xe2\x90\x9b[0m", "ESC becomes U+241B"},
        {"\x01\x1f", "\xe2\x90\x81\xe2\x90\x9f", "first and last C0 control"},
        {"\x7f", "\x7f", "DEL is legal in XML 1.0"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5",
         "valid UTF-8 is kept"},
        {"latin1 caf\xe9!", "latin1 caf\xef\xbf\xbd!", "a stray Latin-1 byte becomes U+FFFD"},
        {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd", "a sequence cut short"},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd", "an overlong encoding"},
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", "a UTF-16 surrogate"},
        {"\xef\xbf\xbf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", "U+FFFF is not an XML character"},
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", "above U+10FFFF"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(escapeXml(row.text), row.expected) << row.why;
}

// The milliseconds are padded to three digits after the point: 5 becomes "0.005", not "0.5", and
// whole seconds keep their zeros. Hours are not split off, so 3600000 reads "3600.000".
TEST(PluginTestsReport, SecondsHaveExactlyThreeDecimals)
{
    const std::pair<std::int64_t, const char*> rows[] = {
        {0, "0.000"}, {5, "0.005"}, {999, "0.999"}, {1234, "1.234"}, {1500, "1.500"}, {3600000, "3600.000"},
    };
    for (const auto& [ms, expected] : rows)
        EXPECT_EQ(PluginTests::formatSeconds(ms), expected) << ms << " ms";
}

TEST(PluginTestsReport, LabelsNameTheWorkerAndTheTest)
{
    EXPECT_EQ(PluginTests::productLabel(), "QEL Prismeter v6.0.3");
    EXPECT_EQ(PluginTests::testLabel("Group", "name"), "Group :: name");

    const auto label = PluginTests::threadLabel();
    EXPECT_EQ(label, PluginTests::threadLabel()) << "one thread, one label";
    // Ample room: with a 64-bit hash the label needs at most 16 hexadecimal digits besides its
    // fixed text.
    char expected[64];
    std::snprintf(expected, sizeof(expected), "[thread=0x%zx]",
                  std::hash<std::thread::id>{}(std::this_thread::get_id()));
    EXPECT_EQ(label, expected);
    std::string other;
    // The calling thread is still running while the other one exists, so the two cannot have the
    // same id. The join ends the write to the string before it is compared.
    std::thread([&] { other = PluginTests::threadLabel(); }).join();
    EXPECT_NE(other, label);
}

// Capital letters sort before small ones in byte order, so "A&B" precedes "b group" and "Upper"
// precedes "lower". Suite ids count groups, while case ids run on from one group to the next: the
// second suite begins with case 2.
TEST(PluginTestsReport, DocumentOrdersGroupsAndTestsByteWiseAndCountsIdsAcrossGroups)
{
    PluginTests::Results results;
    // Entered out of order, so the sorted output cannot come from the order of insertion. The
    // times add up from the milliseconds: 0 + 1234 gives 1.234 for the first group, 5 + 1500 gives
    // 1.505 for the second, and together they make 2.739.
    results["b group"]["z last"] = {true, 1500, ""};
    results["b group"]["a first"] = {false, 5, "Test failure: x < 0\n  File: a.cpp\n  Line: 7\n  Func: run\n"};
    results["A&B"]["lower"] = {true, 0, ""};
    results["A&B"]["Upper"] = {true, 1234, ""};

    EXPECT_EQ(
        PluginTests::junitDocument(results),
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<testsuites id=\"QEL Prismeter v6.0.3\" name=\"QEL Prismeter v6.0.3\" tests=\"4\" failures=\"1\" "
        "time=\"2.739\">\n"
        "  <testsuite id=\"0\" name=\"QEL Prismeter v6.0.3 :: A&amp;B\" tests=\"2\" failures=\"0\" time=\"1.234\">\n"
        "    <testcase id=\"0\" classname=\"QEL Prismeter v6.0.3 :: A&amp;B\" name=\"Upper\" time=\"1.234\">\n"
        "    </testcase>\n"
        "    <testcase id=\"1\" classname=\"QEL Prismeter v6.0.3 :: A&amp;B\" name=\"lower\" time=\"0.000\">\n"
        "    </testcase>\n"
        "  </testsuite>\n"
        "  <testsuite id=\"1\" name=\"QEL Prismeter v6.0.3 :: b group\" tests=\"2\" failures=\"1\" time=\"1.505\">\n"
        "    <testcase id=\"2\" classname=\"QEL Prismeter v6.0.3 :: b group\" name=\"a first\" time=\"0.005\">\n"
        "      <failure message=\"Test Failed\" type=\"ERROR\">Test failure: x &lt; 0\n"
        "  File: a.cpp\n"
        "  Line: 7\n"
        "  Func: run\n"
        "</failure>\n"
        "    </testcase>\n"
        "    <testcase id=\"3\" classname=\"QEL Prismeter v6.0.3 :: b group\" name=\"z last\" time=\"1.500\">\n"
        "    </testcase>\n"
        "  </testsuite>\n"
        "</testsuites>\n");
}

// A run without tests still needs the closing tag and zero totals, so that a reader of the report
// finds well-formed XML.
TEST(PluginTestsReport, EmptyResultsStillMakeACompleteDocument)
{
    EXPECT_EQ(PluginTests::junitDocument({}), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                                              "<testsuites id=\"QEL Prismeter v6.0.3\" name=\"QEL Prismeter v6.0.3\" "
                                              "tests=\"0\" failures=\"0\" time=\"0.000\">\n"
                                              "</testsuites>\n");
}

// The names are escaped in the failure text as well as in the attributes. The case counts as one
// failure with a time of zero, and its type CRASH sets it apart from the ERROR of a failed check.
TEST(PluginTestsReport, CrashReportIsAOneCaseDocumentWithEscapedNames)
{
    EXPECT_EQ(
        PluginTests::crashReportDocument("A&B", "x<y"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<testsuites id=\"QEL Prismeter v6.0.3\" name=\"QEL Prismeter v6.0.3\" tests=\"1\" failures=\"1\" "
        "time=\"0.000\">\n"
        "  <testsuite id=\"0\" name=\"QEL Prismeter v6.0.3 :: A&amp;B\" tests=\"1\" failures=\"1\" time=\"0.000\">\n"
        "    <testcase id=\"0\" classname=\"QEL Prismeter v6.0.3 :: A&amp;B\" name=\"x&lt;y\" time=\"0.000\">\n"
        "      <failure message=\"Crash\" type=\"CRASH\">Crash while running A&amp;B :: x&lt;y</failure>\n"
        "    </testcase>\n"
        "  </testsuite>\n"
        "</testsuites>\n");
}

TEST(PluginTestsReport, LogLinesGoToTheLogFileOrElseToStandardOutput)
{
    ScopedTempFolder temp;
    PluginTestsLogContext context;

    // Two calls on the same path show that a line is added to the file and does not replace what
    // is there.
    context.logFilePath = temp.path("run.log");
    PluginTests::writeLogLine(context, "TEST START   one\n");
    PluginTests::writeLogLine(context, "TEST START   two\n");
    EXPECT_EQ(readText(context.logFilePath), "TEST START   one\nTEST START   two\n");

    // A log that will not open sends the line to standard output; each line is tried afresh.
    context.logFilePath = temp.path("missing/run.log");
    testing::internal::CaptureStdout();
    PluginTests::writeLogLine(context, "TEST PASS    lost file\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TEST PASS    lost file\n");

    context.logFilePath.clear();
    testing::internal::CaptureStdout();
    // If the line were used as a printf format, %s and %n would read arguments that do not exist,
    // and %n would even write through one.
    PluginTests::writeLogLine(context, "TEST SUMMARY %s %n\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TEST SUMMARY %s %n\n") << "a line is never a format";
}

TEST(PluginTestsReport, ReportReplacesTheJUnitFileWholeAndLeavesNoTemporaryFile)
{
    ScopedTempFolder temp;
    const auto junit = temp.path("report.xml");
    // Far longer than the new report, so text left over from the old file would break the
    // comparison below.
    writeText(junit, std::string(100000, 'x'));
    {
        // The inner block destroys the runner, and its destructor stops the jobs, before the files
        // are counted.
        RecordingRunner runner(runnerOptions(1, junit));
        runner.queueTest("Group", "case", [] {});
        // Declares that no more tests will be queued; the wait for the report comes after it, as
        // an empty queue alone does not mean the run is complete.
        runner.setTestsQueued();
        ASSERT_TRUE(runner.waitForReport(10000));
        EXPECT_EQ(readText(junit), PluginTests::junitDocument(runner.getResults()));
    }
    EXPECT_EQ(temp.get().getNumberOfChildFiles(juce::File::findFiles), 2) << "report.xml and report.xml.log only";
}

TEST(PluginTestsReport, UnwritableJUnitPathReportsOnStandardErrorAndPrintsTheDocument)
{
    ScopedTempFolder temp;
    // The folder does not exist, so neither the report nor the log derived from its path can be
    // opened.
    const auto junit = temp.path("missing/report.xml");
    RecordingRunner runner(runnerOptions(1, junit));
    runner.queueTest("Group", "case", [] {});
    // Waits until the test is counted before capturing starts. Its start line falls back to
    // standard output here, and would otherwise come before the document in the captured text.
    ASSERT_TRUE(eventually([&] { return runner.getSummary().tests == 1; }));

    // Both captures must begin before setTestsQueued, which may itself produce the report if the
    // job has already left the pending list.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    runner.setTestsQueued();
    // The summary counts the test before its job leaves the pending list: the report may then
    // come from the worker, after setTestsQueued has returned.
    const bool reported = runner.waitForReport(10000);
    // The captures are ended before the assertion, which leaves the test when it fails and would
    // otherwise leave both streams redirected for the tests that follow.
    const auto out = testing::internal::GetCapturedStdout();
    const auto err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reported);

    EXPECT_EQ(err, "[PluginTests] Failed to write JUnit XML: " + junit + "\n");
    const auto document = PluginTests::junitDocument(runner.getResults());
    // The document must stand at the very start of the output; whatever follows it is compared
    // separately as the summary line.
    EXPECT_EQ(out.rfind(document, 0), 0u) << out;
    EXPECT_EQ(out.substr(document.size()), "TEST SUMMARY tests=1 failures=0 time="
                                               + PluginTests::formatSeconds(runner.getSummary().elapsedMs) + "s\n")
        << "the summary follows on standard output, as the log will not open either";
    EXPECT_EQ(runner.getSummary().tests, 1) << "results are kept when the report fails";
}
