#pragma once

#include "qel_loudness/filecheck/LoudnessFileCheck.h"

#include <functional>
#include <vector>

// Command-line checker: measures the files named by "--check-file=<path>" (repeatable) and
// "--check-inputs=<json>", evaluates them against the profile "--check-target=<id>" (default
// "measure-only"), writes the JSON document to "--check-json=<path>" or standard output and the
// optional "--check-csv" and "--check-html" reports. Messages go to standard error.
//
// Exit codes: 0 complete and within the selected limits (or a profile without limits);
// 1 a file outside the limits or not evaluated; 2 invalid input list, unknown target, no inputs,
// a report that would overwrite an input, a file that did not complete, or a failed write.
//
// [calling thread] Files are measured one after another.
class LoudnessFileCheckCli
{
public:
    // True (and the exit code stored) when the arguments hold "--check-file" or "--check-inputs";
    // otherwise false and exitCode untouched.
    static bool runIfRequested(const juce::ArgumentList& args, std::int32_t& exitCode);

    // Runs against the built-in profile list.
    static std::int32_t run(const juce::ArgumentList& args);
    // Runs against the given profile list (the built-in list is empty in this product).
    static std::int32_t run(const juce::ArgumentList& args, const std::vector<LoudnessFileCheck::Profile>& profiles);

    // Writes a report when its option is present (absent: true, the producer is not called);
    // false after printing "Could not write report: <path>".
    [[nodiscard]] static bool writeReport(const juce::ArgumentList& args, const juce::String& option,
                                          const std::function<juce::String()>& producer);

    // An element of the input list that is not a string or is blank.
    static bool isInvalidInputEntry(const juce::var& entry);
};
