#include "qel_loudness/filecheck/LoudnessFileCheckCli.h"

#include "qel_common/base/PluginDurableFile.h"
#include "qel_common/cli/PluginConsoleOutput.h"
#include "qel_common/cli/PluginInputPaths.h"

namespace
{
const juce::String fileOption = "--check-file";
const juce::String inputsOption = "--check-inputs";
const juce::String targetOption = "--check-target";
const juce::String jsonOption = "--check-json";
const juce::String csvOption = "--check-csv";
const juce::String htmlOption = "--check-html";
const juce::String defaultTarget = "measure-only";

constexpr std::int32_t exitWithinLimits = 0;
constexpr std::int32_t exitOutsideLimits = 1;
constexpr std::int32_t exitError = 2;

std::int32_t fail(const juce::String& message)
{
    writeConsole(message, true);
    return exitError;
}
} // namespace

bool LoudnessFileCheckCli::runIfRequested(const juce::ArgumentList& args, std::int32_t& exitCode)
{
    if (!args.containsOption(fileOption) && !args.containsOption(inputsOption))
        return false;
    exitCode = run(args);
    return true;
}

std::int32_t LoudnessFileCheckCli::run(const juce::ArgumentList& args)
{
    return run(args, LoudnessFileCheck::getProfiles());
}

bool LoudnessFileCheckCli::isInvalidInputEntry(const juce::var& entry)
{
    return !entry.isString() || entry.toString().trim().isEmpty();
}

std::int32_t LoudnessFileCheckCli::run(const juce::ArgumentList& args,
                                       const std::vector<LoudnessFileCheck::Profile>& profiles)
{
    const bool hasInputList = args.containsOption(inputsOption);
    const juce::File inputList = hasInputList ? resolveCommandLinePath(args.getValueForOption(inputsOption))
                                              : juce::File();
    if (hasInputList)
    {
        const juce::var entries = readJsonFile(inputList);
        const auto* array = entries.getArray();
        if (array == nullptr || array->isEmpty()
            || std::any_of(array->begin(), array->end(), [](const juce::var& e) { return isInvalidInputEntry(e); }))
            return fail("--check-inputs requires a nonempty JSON array of file paths.\n");
    }

    const juce::String target = args.containsOption(targetOption) ? args.getValueForOption(targetOption)
                                                                  : defaultTarget;
    const auto profile = std::find_if(profiles.begin(), profiles.end(),
                                      [&](const LoudnessFileCheck::Profile& p) { return p.id == target; });
    if (profile == profiles.end())
        return fail("Unknown file-check target: " + target + "\n");

    const juce::StringArray inputPaths = collectInputPaths(args, fileOption, inputsOption);
    if (inputPaths.isEmpty())
        return fail("No input files were supplied.\n");

    std::vector<juce::File> inputs;
    inputs.reserve(static_cast<size_t>(inputPaths.size()));
    for (const juce::String& path : inputPaths)
        inputs.push_back(resolveCommandLinePath(path));

    // Before anything is measured or written: no report may replace an input, whether named
    // directly, through another spelling, a symbolic link or a hard link, nor the input list.
    for (const juce::String& option : {jsonOption, csvOption, htmlOption})
    {
        if (!args.containsOption(option))
            continue;
        const juce::File report = resolveCommandLinePath(args.getValueForOption(option));
        if (std::any_of(inputs.begin(), inputs.end(),
                        [&](const juce::File& in) { return refersToSameFile(report, in); }))
            return fail("A report cannot overwrite an input audio file.\n");
        if (hasInputList && refersToSameFile(report, inputList))
            return fail("A report cannot overwrite the input list file.\n");
    }

    std::int32_t exitCode = exitWithinLimits;
    std::vector<LoudnessFileCheck::Result> results;
    results.reserve(inputs.size());
    for (const juce::File& input : inputs)
    {
        results.push_back(LoudnessFileCheck::measure(input));
        const LoudnessFileCheck::Result& result = results.back();
        if (result.state != LoudnessFileCheck::ScanState::Complete)
            exitCode = exitError;
        else if (exitCode == exitWithinLimits && !profile->limits.empty()
                 && result.summarize(*profile) != LoudnessFileCheck::Status::WithinRange)
            exitCode = exitOutsideLimits;
    }

    const juce::String jsonText = LoudnessFileCheck::jsonText(results, *profile);
    if (!writeOptionOutput(args, jsonOption, "file-check JSON", jsonText))
        exitCode = exitError;
    if (!writeReport(args, csvOption, [&] { return LoudnessFileCheck::csv(results, *profile); }))
        exitCode = exitError;
    if (!writeReport(args, htmlOption, [&] { return LoudnessFileCheck::html(results, *profile); }))
        exitCode = exitError;
    return exitCode;
}

bool LoudnessFileCheckCli::writeReport(const juce::ArgumentList& args, const juce::String& option,
                                       const std::function<juce::String()>& producer)
{
    if (!args.containsOption(option))
        return true;

    const juce::File file = resolveCommandLinePath(args.getValueForOption(option));
    auto written = file.getParentDirectory().createDirectory();
    if (written.failed())
        written = juce::Result::fail("its folder could not be made (" + written.getErrorMessage() + ")");
    else
    {
        const auto report = producer();
        written = writeFileDurably(file, report.toRawUTF8(), report.getNumBytesAsUTF8());
    }
    if (written.failed())
    {
        writeConsole("Could not write report: " + file.getFullPathName() + ": " + written.getErrorMessage() + "\n",
                     true);
        return false;
    }
    return true;
}
