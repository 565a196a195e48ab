/*
 * Checks how command-line arguments become the settings of a test run. Tables of arguments are
 * turned into a juce::StringArray, then given either to the option lookup functions or to
 * parsePluginTestOptions together with a number of physical cores. Passing that number in keeps
 * the expected thread counts the same on any machine: 8 cores give a default of 4 workers. An
 * unusable thread count does not stop the parsing; it is replaced and noted in problems.
 */
#include "qel_common/cli/PluginRunMode.h"
#include "qel_common/tests/PluginTestOptions.h"

#include <gtest/gtest.h>

namespace
{
juce::StringArray arguments(std::initializer_list<const char*> list)
{
    juce::StringArray result;
    for (const auto* text : list)
        result.add(text);
    return result;
}
} // namespace

// An argument names an option when, with outer spaces and quotes removed, it equals the option or
// continues it with "=". So "--capture=1" names --capture while "--captureName=clip" does not, and
// a shorter or longer name sharing the same start never matches.
TEST(PluginRunMode, OptionMatchingFollowsJucesArgumentList)
{
    struct Row
    {
        // The lists written in the table live as long as the table itself, since they initialise
        // its elements directly. Filling a Row by later assignment would leave this member
        // pointing at an array that is gone.
        std::initializer_list<const char*> args;
        const char* option;
        bool expected;
    };
    const Row rows[] = {
        {{}, "--unit-tests", false},
        {{"--unit-tests"}, "--unit-tests", true},
        {{"--unit-tests=yes"}, "--unit-tests", true},
        {{"  --unit-tests  "}, "--unit-tests", true},
        {{"\"--unit-tests\""}, "--unit-tests", true},
        {{"--unit-testsX"}, "--unit-tests", false},
        {{"--unit"}, "--unit-tests", false},
        {{"unit-tests"}, "--unit-tests", false},
        {{"--null-unit-tests"}, "--unit-tests", false},
        {{"--capture=1"}, "--capture", true},
        {{"--captureName=clip"}, "--capture", false},
        {{"--captureName"}, "--captureName", true},
        {{"--test-substr=a=b"}, "--test-substr", true},
        {{"--test"}, "--test-substr", false},
        {{"--test-substr"}, "--test", false},
    };
    for (const auto& row : rows)
    {
        const auto list = arguments(row.args);
        EXPECT_EQ(hasCommandLineOption(list, row.option), row.expected)
            << "arguments [" << list.joinIntoString(" ") << "], option " << row.option;
    }
}

// Only the first "=" separates name from value, so "--test-substr=a=b" yields "a=b". A missing
// value and an empty one both read as an empty text, and when an option is repeated the first one
// wins.
TEST(PluginRunMode, OptionValueIsTheTextAfterTheFirstEqualsSignOfTheSameArgument)
{
    EXPECT_EQ(getCommandLineOptionValue(arguments({"--test-substr=a=b"}), "--test-substr"), "a=b");
    EXPECT_EQ(getCommandLineOptionValue(arguments({"--test-substr", "reset"}), "--test-substr"), "");
    EXPECT_EQ(getCommandLineOptionValue(arguments({"--test-substr="}), "--test-substr"), "");
    EXPECT_EQ(getCommandLineOptionValue(arguments({"--test-substr=one", "--test-substr=two"}), "--test-substr"), "one");
}

// The test executable is not a JUCE application: like a plug-in inside a host it has no recorded
// arguments, so every run mode is off.
TEST(PluginRunMode, WithoutRecordedArgumentsEveryModeIsOff)
{
    EXPECT_TRUE(recordedCommandLineArguments().isEmpty());
    EXPECT_FALSE(hasCommandLineOption("--unit-tests"));
    EXPECT_FALSE(hasCommandLineArgument("--capture"));
    EXPECT_FALSE(isCaptureMode());
    EXPECT_FALSE(isUnitTestMode());
    EXPECT_FALSE(isTestMode());
}

// Half the cores, rounded down, but at least one: 9 cores give 4 workers, 3 give 1, and a count of
// 0 or -1 still gives 1.
TEST(PluginTestOptions, DefaultThreadCountIsOneWorkerPerTwoPhysicalCores)
{
    const std::pair<int, int> rows[] = {{-1, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {9, 4}, {64, 32}};
    for (const auto& [cores, expected] : rows)
        EXPECT_EQ(defaultTestThreadCount(cores), expected) << cores << " physical cores";
}

namespace
{
// All fields in one line, so a table row compares every option at once.
std::string describe(const PluginTestOptions& o)
{
    // Only the number of problems enters the line, not their wording. The selected groups are
    // compared in a test of their own below.
    return "unit=" + std::to_string(o.unitTests) + " null=" + std::to_string(o.nullUnitTests) + " substr='"
           + o.testNameFilter + "' threads=" + std::to_string(o.threadCount) + " close=" + std::to_string(o.autoClose)
           + " junit='" + o.junitPath + "' log='" + o.logPath + "' problems=" + std::to_string(o.problems.size());
}
} // namespace

// The log path has no option in these rows: it is the JUnit path with ".log" added, and stays
// empty when that path is empty. Unknown options and loose words are passed over without counting
// as a problem.
TEST(PluginTestOptions, ReadsTheOptionsOfARun)
{
    struct Row
    {
        std::initializer_list<const char*> args;
        const char* expected;
        const char* why;
    };
    const Row rows[] = {
        {{}, "unit=0 null=0 substr='' threads=4 close=0 junit='' log='' problems=0", "no options: defaults"},
        {{"--unit-tests", "--null-unit-tests", "--test-substr=reset", "--test-thread-count=3", "--test-auto-close",
          "--test-junit-path=out/report.xml", "--ignored", "loose"},
         "unit=1 null=1 substr='reset' threads=3 close=1 junit='out/report.xml' log='out/report.xml.log' problems=0",
         "an automated run"},
        {{"--test-substr", "reset", "--test-junit-path", "report.xml"},
         "unit=0 null=0 substr='' threads=4 close=0 junit='' log='' problems=0",
         "a value given as the next argument is not read"},
        {{"--test-auto-close=no", "--unit-tests=1"},
         "unit=1 null=0 substr='' threads=4 close=1 junit='' log='' problems=0",
         "any text after = still names the option"},
        {{"--test-junit-path="},
         "unit=0 null=0 substr='' threads=4 close=0 junit='' log='' problems=0",
         "an empty path means none"},
    };
    // With 8 cores the default is 4 workers, which is the threads=4 of the rows that give no
    // count.
    for (const auto& row : rows)
        EXPECT_EQ(describe(parsePluginTestOptions(arguments(row.args), 8)), row.expected) << row.why;
}

// Zero workers would leave every job waiting forever; a negative count would throw from the pool.
TEST(PluginTestOptions, UnusableThreadCountsFallBackToTheDefault)
{
    struct Row
    {
        const char* argument;
        int expected;
        bool problem;
    };
    // Text that is not wholly a positive whole number gives the default of 4, even when it starts
    // with digits as "4abc" and "2.5" do, and so does a number with too many digits to hold. A
    // count that is merely too high is limited instead: 256 is taken as given, 257 becomes
    // maxTestThreadCount with a problem noted.
    const Row rows[] = {
        {"--test-thread-count=1", 1, false},
        {"--test-thread-count=+6", 6, false},
        {"--test-thread-count=256", 256, false},
        {"--test-thread-count=0", 4, true},
        {"--test-thread-count=-3", 4, true},
        {"--test-thread-count=abc", 4, true},
        {"--test-thread-count=4abc", 4, true},
        {"--test-thread-count=2.5", 4, true},
        {"--test-thread-count=", 4, true},
        {"--test-thread-count", 4, true},
        {"--test-thread-count=99999999999999999999999", 4, true},
        {"--test-thread-count=257", maxTestThreadCount, true},
        {"--test-thread-count=1000000", maxTestThreadCount, true},
    };
    for (const auto& row : rows)
    {
        const auto options = parsePluginTestOptions(arguments({row.argument}), 8);
        EXPECT_EQ(options.threadCount, row.expected) << row.argument;
        EXPECT_EQ(options.problems.size(), row.problem ? 1u : 0u) << row.argument;
        // The size check above does not end the test when it fails, so an empty list must be kept
        // away from front().
        if (row.problem && !options.problems.empty())
        {
            // Searching backwards from position 0 can only match at the very start, so this asks
            // whether the message begins with the option's name.
            EXPECT_EQ(options.problems.front().rfind("--test-thread-count", 0), 0u) << options.problems.front();
        }
    }
}

// Names are trimmed at both ends and empty pieces dropped, while spaces and brackets inside a name
// stay: "Atmos test, LoudnessMeter ,,Blocksize test (ms)" splits into four pieces and gives three
// names. An empty selection is valid and is not reported as a problem.
TEST(PluginTestOptions, GroupSelectionIsACommaSeparatedListOfNames)
{
    struct Row
    {
        std::initializer_list<const char*> args;
        std::vector<std::string> groups;
    };
    const Row rows[] = {
        {{"--unit-tests"}, {}},
        {{"--test-groups=EBUR128 Library"}, {"EBUR128 Library"}},
        {{"--test-groups=Atmos test, LoudnessMeter ,,Blocksize test (ms)"},
         {"Atmos test", "LoudnessMeter", "Blocksize test (ms)"}},
        {{"--test-groups="}, {}},
        {{"--test-groups"}, {}},
    };
    for (const auto& row : rows)
    {
        const auto options = parsePluginTestOptions(arguments(row.args), 4);
        EXPECT_EQ(options.groups, row.groups) << arguments(row.args).joinIntoString(" ");
        EXPECT_TRUE(options.problems.empty());
    }
}
