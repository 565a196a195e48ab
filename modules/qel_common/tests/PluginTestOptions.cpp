/*
 * Turns a list of command-line arguments into the options record that a test run is started with.
 * The process entry point gathers the recorded arguments and the physical core count, then hands
 * both to the parser, which takes everything it needs as parameters. An unusable thread count does
 * not stop parsing: a usable count is put in its place and a line is added to the problems list.
 */
#include "qel_common/tests/PluginTestOptions.h"

#include "qel_common/cli/PluginRunMode.h"

#include <charconv>

namespace
{
// Whole decimal number with an optional sign and nothing else; nullopt for anything else,
// including values outside long long.
std::optional<long long> parseWholeNumber(const std::string& text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    // std::from_chars accepts a minus sign but no plus, so "+8" is read from the 8 on; a lone "+"
    // leaves an empty range and gives nullopt.
    if (begin != end && *begin == '+')
        ++begin;
    long long value = 0;
    // Parsing stops at the first character that is no digit: "8x" yields 8 with ptr on the x,
    // which the check against end rejects.
    const auto [ptr, error] = std::from_chars(begin, end, value);
    if (begin == end || error != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}
} // namespace

int defaultTestThreadCount(int physicalCores)
{
    // Integer division rounds down: 7 cores give 3 workers, while 1, 0 or a negative count gives
    // 1.
    return physicalCores <= 1 ? 1 : physicalCores / 2;
}

PluginTestOptions parsePluginTestOptions(const juce::StringArray& arguments, int physicalCores)
{
    PluginTestOptions options;
    options.unitTests = hasCommandLineOption(arguments, "--unit-tests");
    options.nullUnitTests = hasCommandLineOption(arguments, "--null-unit-tests");

    const int defaultCount = defaultTestThreadCount(physicalCores);
    options.threadCount = defaultCount;

    if (hasCommandLineOption(arguments, "--test-substr"))
        options.testNameFilter = getCommandLineOptionValue(arguments, "--test-substr").toStdString();

    if (hasCommandLineOption(arguments, "--test-thread-count"))
    {
        const auto text = getCommandLineOptionValue(arguments, "--test-thread-count").toStdString();
        const auto value = parseWholeNumber(text);
        if (!value || *value < 1)
        {
            // Zero workers would leave every posted job waiting forever.
            options.problems.push_back("--test-thread-count=" + text + " is not a positive whole number; using "
                                       + std::to_string(defaultCount) + " worker threads");
        }
        else if (*value > maxTestThreadCount)
        {
            options.threadCount = maxTestThreadCount;
            options.problems.push_back("--test-thread-count=" + text + " is above " + std::to_string(maxTestThreadCount)
                                       + "; using " + std::to_string(maxTestThreadCount) + " worker threads");
        }
        else
        {
            // The cast cannot lose anything, since the value is between 1 and maxTestThreadCount
            // here.
            options.threadCount = static_cast<int>(*value);
        }
    }

    options.autoClose = hasCommandLineOption(arguments, "--test-auto-close");

    if (hasCommandLineOption(arguments, "--test-junit-path"))
    {
        options.junitPath = getCommandLineOptionValue(arguments, "--test-junit-path").toStdString();
        // Without this check an empty path would send the log to a file named just ".log".
        if (!options.junitPath.empty())
            options.logPath = options.junitPath + ".log";
    }

    if (hasCommandLineOption(arguments, "--test-groups"))
    {
        juce::StringArray names;
        // The empty last argument means no quote characters, so "a, ,b" splits at both commas and
        // ends up as "a" and "b".
        names.addTokens(getCommandLineOptionValue(arguments, "--test-groups"), ",", "");
        names.trim();
        names.removeEmptyStrings();
        for (const auto& name : names)
            options.groups.push_back(name.toStdString());
    }
    return options;
}

PluginTestOptions readPluginTestOptions()
{
    return parsePluginTestOptions(recordedCommandLineArguments(), juce::SystemStats::getNumPhysicalCpus());
}
