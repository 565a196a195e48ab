/*
 * Supplies the wording that reports and the command line share: metric keys, names and units,
 * verdicts, values, limits and help. One constant table indexed by the Metric value feeds the four
 * metric getters and the reverse lookup by key. limitText and resultText combine those pieces with
 * a profile and a result.
 */
#include "qel_loudness/filecheck/LoudnessFileCheck.h"

#include "qel_loudness/filecheck/LoudnessFileCheckFormat.h"

#include <cmath>

namespace
{
struct MetricTexts
{
    const char* key;
    const char* name;
    const char* unit;
    const char* description;
};

// A row's position is its metric's enum value, so the order here must follow the enum. If
// metricCount grows without a new row, the added row is filled with null pointers and the build
// still succeeds.
constexpr std::array<MetricTexts, LoudnessFileCheck::metricCount> metricTexts{{
    {"integrated", "Integrated", "LUFS",
     "BS.1770 gated loudness with channel-layout weighting (LFE excluded); needs at least 400 ms of measurable "
     "audio."},
    {"rms", "Whole-file RMS", "dBFS", "Averages all channels, including LFE and silence."},
    {"lra", "LRA", "LU",
     "EBU Tech 3342 loudness range; needs at least 3 seconds, and below 60 seconds it is provisional and its limit "
     "is not evaluated."},
    {"samplePeak", "Sample peak", "dBFS", "Highest absolute sample across channels."},
    {"truePeak", "True peak", "dBTP", "Highest reconstructed peak across channels."},
}};

const MetricTexts* textsOf(LoudnessFileCheck::Metric metric)
{
    const auto index = static_cast<std::int32_t>(metric);
    // The range check comes before indexing, since a cast can put any integer into the enum.
    if (index < 0 || index >= LoudnessFileCheck::metricCount)
        return nullptr;
    return &metricTexts[static_cast<std::size_t>(index)];
}

// One text of a metric's row; empty for a value outside the metrics.
juce::String textOf(LoudnessFileCheck::Metric metric, const char* MetricTexts::*field)
{
    const auto* texts = textsOf(metric);
    return texts != nullptr ? juce::String(texts->*field) : juce::String();
}
} // namespace

juce::String LoudnessFileCheck::metricKey(Metric metric)
{
    // The pointer to member selects the column, so all four getters share one lookup and one range
    // check.
    return textOf(metric, &MetricTexts::key);
}
juce::String LoudnessFileCheck::metricName(Metric metric)
{
    return textOf(metric, &MetricTexts::name);
}
juce::String LoudnessFileCheck::metricUnit(Metric metric)
{
    return textOf(metric, &MetricTexts::unit);
}
juce::String LoudnessFileCheck::metricDescription(Metric metric)
{
    return textOf(metric, &MetricTexts::description);
}

std::optional<LoudnessFileCheck::Metric> LoudnessFileCheck::metricFromKey(const juce::String& key)
{
    // Keys are compared exactly, including case: "samplePeak" is found and "samplepeak" is not.
    for (const Metric metric : allMetrics)
        if (key == metricTexts[static_cast<std::size_t>(metric)].key)
            return metric;
    return std::nullopt;
}

juce::String LoudnessFileCheck::statusName(Status status)
{
    switch (status)
    {
        case Status::WithinRange: return "Within range";
        case Status::OutsideRange: return "Outside range";
        case Status::NotEvaluated: return "Not evaluated";
    }
    // Reached for a value outside the enum; the switch has no default so that a compiler can warn
    // about a status added later.
    return {};
}

juce::String LoudnessFileCheck::valueText(double value)
{
    // NaN stands for a measurement that could not be made, which differs from the silence shown as
    // -inf.
    if (std::isnan(value))
        return "Unavailable";
    if (std::isinf(value))
        return "-inf";
    return fileCheckFormat::fixed(value, 2);
}

juce::String LoudnessFileCheck::limitText(const Profile& profile, Metric metric)
{
    const auto limit = profile.findLimit(metric);
    if (!limit)
        return "No limit selected";

    juce::String text;
    // An open side is left out. A range of -15 to -13 for Integrated reads ">= -15.00, <= -13.00
    // LUFS", and a lone true-peak maximum of -1 reads "<= -1.00 dBTP".
    if (std::isfinite(limit->minimum))
        text << ">= " << valueText(limit->minimum);
    if (std::isfinite(limit->maximum))
        text << (text.isEmpty() ? "" : ", ") << "<= " << valueText(limit->maximum);
    return text + " " + metricUnit(metric);
}

juce::String LoudnessFileCheck::resultText(const Result& result, const Profile& profile)
{
    // A scan that did not complete has no verdict, so its error text takes the place of one.
    if (result.state != ScanState::Complete)
        return result.error;
    // evaluate refuses the same mismatch but can answer just "Not evaluated"; testing it here
    // first lets the text give the reason.
    if (profile.channels != 0 && profile.channels != result.channels)
        return "Not evaluated: profile requires " + juce::String(profile.channels) + " channel(s).";
    return statusName(result.summarize(profile));
}

juce::String LoudnessFileCheck::helpText()
{
    juce::String text = "\nFinished-file checks (WAV and FLAC, any channel layout):\n"
                        "  --check-file=<path>    Check a file; repeat for a batch.\n"
                        "  --check-inputs=<path>  Read input paths from a JSON array.\n"
                        "  --check-target=<id>    Select limits (default: measure-only).\n"
                        "  --check-json=<path>    Save JSON; otherwise print to stdout.\n"
                        "  --check-html=<path>    Save a readable HTML report.\n"
                        "  --check-csv=<path>     Save a CSV summary.\n"
                        "  Exit: 0 = complete/within selected limits, 1 = outside or not evaluated,\n"
                        "        2 = invalid input, measurement, or report error.\n"
                        "  Target IDs:";
    // The IDs come from the embedded profiles themselves, so the help follows that document
    // without an edit here.
    for (const auto& profile : getProfiles())
        text << " " << profile.id;
    return text + "\n";
}
