/*
 * Builds the sets of limits a finished file is judged by, from an embedded JSON document, from
 * typed fields or from export settings, and compares a result's measurements with them. Whatever
 * the source, a Profile holds inclusive ranges per metric, with an infinity on a side that is
 * open. Result::evaluate judges one metric and summarize folds those verdicts into one for the
 * whole file. Both answer NotEvaluated, which is not a failure, when the scan did not complete or
 * a value cannot be judged.
 */
#include "qel_loudness/filecheck/LoudnessFileCheck.h"

#include "qel_common/base/PluginJsonText.h"
#include "qel_common/resources/PluginResources.h"

#include <charconv>
#include <cmath>

namespace
{
// An infinity marks the open side of a range: no measured number is below minus infinity or above
// plus infinity, so evaluate needs no extra case for a missing bound.
constexpr double negativeInfinity = -std::numeric_limits<double>::infinity();
constexpr double positiveInfinity = std::numeric_limits<double>::infinity();
// A target-range document nests three levels; JUCE's JSON parser recurses once per level.
constexpr int maxProfileDocumentDepth = 64;

// A JSON number, or the fallback for a missing or non-numeric property.
double numberOr(const juce::var& value, double fallback)
{
    // Strings and booleans are not converted: a bound written as "-14" in quotes counts as missing
    // and leaves that side open.
    if (value.isDouble() || value.isInt() || value.isInt64())
        return static_cast<double>(value);
    return fallback;
}

// A bound typed by the user: empty means no bound (the fallback); otherwise the whole text must
// be one finite decimal number (optional sign, digits with optional point, optional exponent).
// Hexadecimal, a decimal comma, trailing characters, nan and inf are refused.
bool parseBound(const juce::String& typed, double fallback, double& out)
{
    const juce::String text = typed.trim();
    if (text.isEmpty())
    {
        out = fallback;
        return true;
    }

    // The text is not empty here, so reading the first character below is valid.
    const std::string utf8 = text.toStdString();
    const char* first = utf8.data();
    const char* last = first + utf8.size();
    // from_chars takes no leading '+'; accept one, but not a second sign after it.
    if (*first == '+')
    {
        // "+5" goes on as "5"; a lone "+" and "+-5" are refused.
        ++first;
        if (first == last || *first == '-')
            return false;
    }
    double value = 0.0;
    // from_chars ignores the locale and stops at the first character it cannot use, so "1,5"
    // leaves parsed.ptr at the comma and "0x10" leaves it at the x. "1e999" comes back with a
    // range error.
    const auto parsed = std::from_chars(first, last, value, std::chars_format::general);
    if (parsed.ec != std::errc() || parsed.ptr != last || !std::isfinite(value))
        return false;
    out = value;
    return true;
}
} // namespace

std::optional<LoudnessFileCheck::Limit> LoudnessFileCheck::Profile::findLimit(Metric metric) const
{
    // The first match wins, so a second limit for the same metric in one profile has no effect.
    for (const Limit& limit : limits)
        if (limit.metric == metric)
            return limit;
    return std::nullopt;
}

std::vector<LoudnessFileCheck::Profile> LoudnessFileCheck::getProfiles()
{
    int size = 0;
    const char* data = findEmbeddedResource("targetRanges_json", size);
    // A missing resource gives an empty list, just as an unreadable document does in
    // profilesFromJson.
    if (data == nullptr || size <= 0)
        return {};
    return profilesFromJson(juce::String::fromUTF8(data, size));
}

std::vector<LoudnessFileCheck::Profile> LoudnessFileCheck::profilesFromJson(const juce::String& documentText)
{
    juce::var document;
    // Outside text (a target-range document) goes through the depth check of every JSON reader.
    if (parseJsonWithinLimits(documentText, maxProfileDocumentDepth, document).failed())
        return {};
    // The pointer refers into document, which has to stay alive and unchanged while the loop runs.
    const auto* entries = document.getProperty("fileCheck", {}).getArray();
    if (entries == nullptr)
        return {};

    std::vector<Profile> profiles;
    profiles.reserve(static_cast<size_t>(entries->size()));
    for (const juce::var& entry : *entries)
    {
        // An entry that is not an object still adds a profile: its properties fall back to empty
        // texts, zero channels and no limits.
        Profile profile;
        profile.id = entry.getProperty("id", {}).toString();
        profile.name = entry.getProperty("name", {}).toString();
        profile.note = entry.getProperty("note", {}).toString();
        // Zero means that the profile accepts any channel count; evaluate compares the count
        // otherwise.
        profile.channels = static_cast<int>(entry.getProperty("channels", 0));
        if (const auto* limits = entry.getProperty("limits", {}).getArray())
        {
            for (const juce::var& limit : *limits)
            {
                const auto metric = metricFromKey(limit.getProperty("metric", {}).toString());
                // An unknown metric key drops just this limit; the rest of the profile stays in
                // force.
                if (!metric)
                    continue;
                profile.limits.push_back({*metric, numberOr(limit.getProperty("minimum", {}), negativeInfinity),
                                          numberOr(limit.getProperty("maximum", {}), positiveInfinity)});
            }
        }
        profiles.push_back(std::move(profile));
    }
    return profiles;
}

bool LoudnessFileCheck::customProfile(const CustomLimits& limits, Profile& out)
{
    // The output is reset before the input is checked, so after a refusal it holds the fixed texts
    // and no limits.
    out = Profile{};
    out.id = "custom";
    out.name = "Custom limits";
    out.note = "User-selected limits. Blank fields are not evaluated; minimum and maximum are inclusive.";

    double minimum = 0.0, maximum = 0.0, truePeakMaximum = 0.0, samplePeakMaximum = 0.0, lraMaximum = 0.0;
    // Evaluation stops at the first refused text. The bounds after it keep their 0.0, which does
    // no harm because the function then returns false.
    const bool textsValid = parseBound(limits.minimum, negativeInfinity, minimum)
                            && parseBound(limits.maximum, positiveInfinity, maximum)
                            && parseBound(limits.truePeakMaximum, positiveInfinity, truePeakMaximum)
                            && parseBound(limits.samplePeakMaximum, positiveInfinity, samplePeakMaximum)
                            && parseBound(limits.lraMaximum, positiveInfinity, lraMaximum);
    const bool loudnessMetricValid = limits.loudnessMetric == Metric::Integrated
                                     || limits.loudnessMetric == Metric::Rms;
    // Equal bounds are allowed and accept exactly one value. Blank fields pass these comparisons
    // through their infinities: a blank minimum with a maximum of -14 is minus infinity against
    // -14.
    if (!textsValid || !loudnessMetricValid || minimum > maximum || lraMaximum < 0.0)
        return false;

    // A limit is added when at least one side is finite. With all fields blank the profile is
    // valid but empty, and summarize reports it as NotEvaluated.
    if (std::isfinite(minimum) || std::isfinite(maximum))
        out.limits.push_back({limits.loudnessMetric, minimum, maximum});
    if (std::isfinite(truePeakMaximum))
        out.limits.push_back({Metric::TruePeak, negativeInfinity, truePeakMaximum});
    if (std::isfinite(samplePeakMaximum))
        out.limits.push_back({Metric::SamplePeak, negativeInfinity, samplePeakMaximum});
    if (std::isfinite(lraMaximum))
        out.limits.push_back({Metric::Lra, negativeInfinity, lraMaximum});
    return true;
}

LoudnessFileCheck::Profile LoudnessFileCheck::exportProfile(int limiterMode, double ceiling,
                                                            std::optional<double> integratedTarget)
{
    Profile profile;
    profile.id = "export-target";
    profile.name = "Export target";

    juce::StringArray phrases;
    if (integratedTarget)
    {
        constexpr double tolerance = 1.0; // LU either side of the compensation target
        const double target = *integratedTarget;
        // A target of -14 gives the range -15 to -13, both ends included.
        profile.limits.push_back({Metric::Integrated, target - tolerance, target + tolerance});
        phrases.add("Integrated within " + valueText(tolerance) + " LU of the " + valueText(target)
                    + " LUFS target center (Integrated compensation)");
    }
    if (limiterMode == 1)
    {
        // At most one peak limit is set: mode 1 checks the true peak, mode 2 the sample peak, and
        // any other mode adds neither.
        profile.limits.push_back({Metric::TruePeak, negativeInfinity, ceiling});
        phrases.add("true peak at most " + valueText(ceiling) + " dBTP (limiter ceiling)");
    }
    else if (limiterMode == 2)
    {
        profile.limits.push_back({Metric::SamplePeak, negativeInfinity, ceiling});
        phrases.add("sample peak at most " + valueText(ceiling) + " dBFS (limiter ceiling)");
    }

    // Each phrase is added together with its limit, so no phrases also means an empty limit list.
    if (phrases.isEmpty())
        profile.note = "With the limiter off and export compensation other than Integrated, the export settings "
                       "guarantee no level to check. Choose a reference target to evaluate the files.";
    else
        profile.note = "Checks what the Optimizer export settings guarantee: " + phrases.joinIntoString(" and ")
                       + ". Choose a reference target to check delivery requirements.";
    return profile;
}

double LoudnessFileCheck::Result::durationSeconds() const
{
    // A result without a sample rate has a duration of zero instead of a division by zero.
    return sampleRate > 0.0 ? static_cast<double>(frames) / sampleRate : 0.0;
}

LoudnessFileCheck::Status LoudnessFileCheck::Result::evaluate(const Profile& profile, Metric metric) const
{
    if (state != ScanState::Complete)
        return Status::NotEvaluated;
    // A profile made for another channel count says nothing about this file, so the metric is not
    // judged instead of being failed.
    if (profile.channels != 0 && profile.channels != channels)
        return Status::NotEvaluated;
    // Below 60 seconds the loudness range is provisional.
    if (metric == Metric::Lra && 60.0 * sampleRate > static_cast<double>(frames))
        return Status::NotEvaluated;
    const auto limit = profile.findLimit(metric);
    if (!limit)
        return Status::NotEvaluated;
    // The value becomes an array index below, so a number cast to Metric from outside the range is
    // stopped first.
    const auto index = static_cast<std::int32_t>(metric);
    if (index < 0 || index >= metricCount)
        return Status::NotEvaluated;
    const double measured = values[static_cast<std::size_t>(index)];
    // NaN compares false with both bounds and would pass as WithinRange, so it has to be caught
    // before them.
    if (std::isnan(measured))
        return Status::NotEvaluated;
    // Inclusive bounds on the unrounded value; minus infinity lies within an open lower end.
    if (measured < limit->minimum || measured > limit->maximum)
        return Status::OutsideRange;
    return Status::WithinRange;
}

LoudnessFileCheck::Status LoudnessFileCheck::Result::summarize(const Profile& profile) const
{
    // Without this exit an empty limit list would skip the loop and end as WithinRange.
    if (profile.limits.empty() || state != ScanState::Complete)
        return Status::NotEvaluated;

    bool anyNotEvaluated = false;
    for (const Limit& limit : profile.limits)
    {
        const Status status = evaluate(profile, limit.metric);
        // One limit missed decides the file at once, even if an earlier metric could not be
        // evaluated.
        if (status == Status::OutsideRange)
            return Status::OutsideRange;
        if (status == Status::NotEvaluated)
            anyNotEvaluated = true;
    }
    // One metric left open withholds WithinRange: a 30-second file under a profile with an LRA
    // limit gets NotEvaluated at best.
    return anyNotEvaluated ? Status::NotEvaluated : Status::WithinRange;
}
