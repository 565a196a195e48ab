/*
 * Pins down the rules that turn loudness measurements into verdicts: metric keys and texts, how
 * limit profiles are made, and how a result is judged against one. Profiles come from four sources
 * here: typed custom limits, export settings, a JSON document and the built-in list. The verdict
 * tests take a finished result from the fixtures, change one value, its length or its state, and
 * pass it with a small profile to evaluate for one metric or summarize for the whole file. Bounds
 * are compared with exact doubles and expected texts character by character, so a change of
 * wording or rounding shows up here.
 */
#include "FileCheckFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using FC = LoudnessFileCheck;
using Metric = FC::Metric;
using Status = FC::Status;

using fixtures::inf;
// NaN marks a measurement that gave no value. It compares false with both bounds of a limit, so a
// verdict has to test for it explicitly rather than rely on the comparisons.
constexpr double unavailable = std::numeric_limits<double>::quiet_NaN();

// A stereo 2-minute result: integrated -23, RMS -20, LRA 7, sample peak -3, true peak -1.
FC::Result typicalResult()
{
    // The five values stand in the order of the Metric enumerators, the same order by which
    // result.values is indexed further down.
    return fixtures::completeResult({-23.0, -20.0, 7.0, -3.0, -1.0});
}

// Builds a profile around the limits under test. The order of the limits is kept, which matters
// because evaluate takes the first limit on a metric. With channels at 0 the profile accepts a
// file with any channel count; another number makes it a requirement.
FC::Profile profileWith(std::vector<FC::Limit> limits, int channels = 0)
{
    FC::Profile profile;
    profile.id = "test";
    profile.name = "Test";
    profile.limits = std::move(limits);
    profile.channels = channels;
    return profile;
}

// Compares the bounds exactly, without a tolerance. An open side is stored as an infinity, which
// equals itself, so the same check serves one-sided limits. The row text names the failing table
// row.
void expectLimit(const FC::Limit& limit, Metric metric, double minimum, double maximum, const char* row)
{
    EXPECT_EQ(limit.metric, metric) << row;
    EXPECT_EQ(limit.minimum, minimum) << row;
    EXPECT_EQ(limit.maximum, maximum) << row;
}
} // namespace

TEST(LoudnessFileCheckMetrics, KeysNamesUnitsAndLookUp)
{
    // The three arrays are indexed by the numeric value of the metric, so they must follow the
    // enumerator order: 0 is integrated and 4 is true peak. Adding or moving a metric means
    // changing all three.
    const char* keys[] = {"integrated", "rms", "lra", "samplePeak", "truePeak"};
    const char* names[] = {"Integrated", "Whole-file RMS", "LRA", "Sample peak", "True peak"};
    const char* units[] = {"LUFS", "dBFS", "LU", "dBFS", "dBTP"};
    for (const Metric metric : FC::allMetrics)
    {
        const auto i = static_cast<size_t>(metric);
        EXPECT_EQ(FC::metricKey(metric), keys[i]);
        EXPECT_EQ(FC::metricName(metric), names[i]);
        EXPECT_EQ(FC::metricUnit(metric), units[i]);
        EXPECT_TRUE(FC::metricDescription(metric).isNotEmpty());
        // The key must lead back to the same metric, since profile documents name their metrics by
        // key.
        EXPECT_EQ(FC::metricFromKey(keys[i]), metric);
    }
    EXPECT_EQ(FC::metricDescription(Metric::Lra),
              "EBU Tech 3342 loudness range; needs at least 3 seconds, and below 60 seconds it is provisional and its "
              "limit is not evaluated.");
    // Numbers without an enumerator, including 5, the first one past the last metric, must give
    // empty texts instead of reading beyond a table.
    for (const int outside : {-1, 5, 99})
    {
        const auto metric = static_cast<Metric>(outside);
        EXPECT_TRUE(FC::metricKey(metric).isEmpty() && FC::metricName(metric).isEmpty()
                    && FC::metricUnit(metric).isEmpty() && FC::metricDescription(metric).isEmpty())
            << outside;
    }
    // The look-up is exact: a different case, an underscore, a leading space or the display name
    // finds nothing, and neither does an empty key.
    for (const char* wrong : {"Integrated", "TRUEPEAK", "true_peak", "", " rms"})
        EXPECT_FALSE(FC::metricFromKey(wrong).has_value()) << wrong;
}

TEST(LoudnessFileCheckTexts, ValueText)
{
    // Values are shown with two rounded decimals, so -14.994 reads -14.99 while -14.996 reads
    // -15.00. A small negative value keeps its sign, as -0.001 gives -0.00. NaN reads Unavailable,
    // and both infinities share the text -inf.
    const struct
    {
        double value;
        const char* text;
    } rows[] = {{-23.0, "-23.00"},   {-0.5, "-0.50"},       {-0.001, "-0.00"},
                {0.0, "0.00"},       {12.345678, "12.35"},  {-14.994, "-14.99"},
                {-14.996, "-15.00"}, {1.0e6, "1000000.00"}, {unavailable, "Unavailable"},
                {-inf, "-inf"},      {inf, "-inf"}};
    for (const auto& row : rows)
        EXPECT_EQ(FC::valueText(row.value), row.text) << row.value;
}

TEST(LoudnessFileCheckTexts, LimitAndStatusTexts)
{
    // One limit for each shape of range: closed, maximum only, minimum only and open on both
    // sides. Sample peak is left out on purpose, to reach the text for a metric without a limit.
    const FC::Profile profile = profileWith({{Metric::Integrated, -24.0, -22.0},
                                             {Metric::TruePeak, -inf, -1.0},
                                             {Metric::Rms, -30.0, inf},
                                             {Metric::Lra, -inf, inf}});
    EXPECT_EQ(FC::limitText(profile, Metric::Integrated), ">= -24.00, <= -22.00 LUFS");
    EXPECT_EQ(FC::limitText(profile, Metric::TruePeak), "<= -1.00 dBTP");
    EXPECT_EQ(FC::limitText(profile, Metric::Rms), ">= -30.00 dBFS");
    // With both sides open only the unit remains, along with the space that separates it from a
    // bound. This differs from a metric that has no limit at all.
    EXPECT_EQ(FC::limitText(profile, Metric::Lra), " LU");
    EXPECT_EQ(FC::limitText(profile, Metric::SamplePeak), "No limit selected");

    EXPECT_EQ(FC::statusName(Status::WithinRange), "Within range");
    EXPECT_EQ(FC::statusName(Status::OutsideRange), "Outside range");
    EXPECT_EQ(FC::statusName(Status::NotEvaluated), "Not evaluated");
    // A number that is no Status gives an empty name.
    EXPECT_EQ(FC::statusName(static_cast<Status>(7)), "");
}

TEST(LoudnessFileCheckCustomProfile, NumberTexts)
{
    // Texts a user may type as a bound. Surrounding blanks, a plus sign, an exponent and a missing
    // leading zero are accepted. The whole text must be one finite decimal number, so trailing
    // junk, a decimal comma, hexadecimal, nan and inf fail, and so does 1e400, which is too large
    // for a double.
    const struct
    {
        const char* text;
        bool valid;
        double value;
    } rows[] = {{"-23", true, -23.0}, {"  -23.5\t", true, -23.5}, {"+5", true, 5.0},   {"-1e1", true, -10.0},
                {".5", true, 0.5},    {"-23junk", false, 0},      {"-23,5", false, 0}, {"0x10", false, 0},
                {"nan", false, 0},    {"inf", false, 0},          {"-inf", false, 0},  {"+-5", false, 0},
                {"1e400", false, 0},  {"- 5", false, 0},          {"--5", false, 0},   {"5 5", false, 0}};
    for (const auto& row : rows)
    {
        FC::CustomLimits limits;
        // Only the minimum is filled in. The other fields keep their defaults, so a valid text
        // gives exactly one limit, on the integrated loudness, with an open maximum.
        limits.minimum = row.text;
        FC::Profile out;
        // The size check and the access to limits[0] below depend on this result, so a wrong row
        // ends the test instead of running on.
        ASSERT_EQ(FC::customProfile(limits, out), row.valid) << row.text;
        if (row.valid)
        {
            ASSERT_EQ(out.limits.size(), 1u) << row.text;
            expectLimit(out.limits[0], Metric::Integrated, row.value, inf, row.text);
        }
        else
            EXPECT_TRUE(out.limits.empty()) << row.text;
    }
}

TEST(LoudnessFileCheckCustomProfile, LimitsInOrderAndValidity)
{
    FC::Profile out;
    // The fields are the loudness metric, its minimum and maximum, and then the maxima for true
    // peak, sample peak and LRA. All bounds are texts, and all of them are set here so that every
    // possible limit appears.
    FC::CustomLimits rms{Metric::Rms, "-23", "-18", "-1", "-3", "8"};
    ASSERT_TRUE(FC::customProfile(rms, out));
    EXPECT_EQ(out.id, "custom");
    EXPECT_EQ(out.name, "Custom limits");
    EXPECT_EQ(out.note, "User-selected limits. Blank fields are not evaluated; minimum and maximum are inclusive.");
    EXPECT_EQ(out.channels, 0);
    ASSERT_EQ(out.limits.size(), 4u);
    // The limits come out as loudness, true peak, sample peak, LRA. This is the order of the input
    // fields, not of the Metric enumerators, where LRA is second to none of the peaks but stands
    // before both.
    expectLimit(out.limits[0], Metric::Rms, -23.0, -18.0, "rms");
    expectLimit(out.limits[1], Metric::TruePeak, -inf, -1.0, "true peak");
    expectLimit(out.limits[2], Metric::SamplePeak, -inf, -3.0, "sample peak");
    expectLimit(out.limits[3], Metric::Lra, -inf, 8.0, "lra");

    // Each row gives a set of inputs, whether they are accepted and how many limits come out. A
    // rejected input leaves no limits at all, even when some fields were fine: in the last row the
    // true peak of -1 is valid, but the x beside it drops both. Blank fields are valid and merely
    // add no limit.
    const struct
    {
        FC::CustomLimits limits;
        bool valid;
        size_t limitCount;
        const char* row;
    } rows[] = {
        {{Metric::Integrated, "-18", "-23", "", "", ""}, false, 0, "minimum above maximum"},
        {{Metric::Integrated, "-20", "-20", "", "", ""}, true, 1, "equal bounds"},
        {{Metric::Integrated, "", "", "", "", "-1"}, false, 0, "negative LRA maximum"},
        {{Metric::Integrated, "", "", "", "", "0"}, true, 1, "LRA maximum 0"},
        {{Metric::Integrated, " -23.5 ", "-18", "", "", ""}, true, 1, "blanks around a bound"},
        {{Metric::Integrated, "", "", "", "", ""}, true, 0, "all empty"},
        {{Metric::TruePeak, "-23", "-18", "", "", ""}, false, 0, "loudness metric true peak"},
        {{Metric::Lra, "", "", "", "", ""}, false, 0, "loudness metric LRA, even without bounds"},
        {{Metric::Integrated, "", "", "-1", "x", ""}, false, 0, "one bad text spoils all"},
    };
    for (const auto& row : rows)
    {
        FC::Profile profile;
        profile.limits.push_back({Metric::Rms, 0, 0}); // must be cleared whatever the outcome
        EXPECT_EQ(FC::customProfile(row.limits, profile), row.valid) << row.row;
        // The id is set on failure too, so only the return value tells a rejected input from an
        // accepted one without limits.
        EXPECT_EQ(profile.id, "custom") << row.row;
        EXPECT_EQ(profile.limits.size(), row.limitCount) << row.row;
    }

    // A typed 0 is a real bound and must not be taken for a blank field, so the count in the table
    // is backed up by a look at the limit itself.
    FC::CustomLimits lraZero{Metric::Integrated, "", "", "", "", "0"};
    ASSERT_TRUE(FC::customProfile(lraZero, out));
    expectLimit(out.limits.at(0), Metric::Lra, -inf, 0.0, "LRA 0");
    // Blanks around the number are dropped before it is read, and the bound is exactly -23.5.
    FC::CustomLimits blanks{Metric::Integrated, " -23.5 ", "-18", "", "", ""};
    ASSERT_TRUE(FC::customProfile(blanks, out));
    expectLimit(out.limits.at(0), Metric::Integrated, -23.5, -18.0, "blanks");
}

TEST(LoudnessFileCheckExportProfile, LimitsAndNotes)
{
    // The arguments are the limiter mode, its ceiling and an optional integrated target. Mode 1
    // limits the true peak and mode 2 the sample peak. Without a target no loudness limit is
    // added.
    const FC::Profile truePeak = FC::exportProfile(1, -1.0, std::nullopt);
    EXPECT_EQ(truePeak.id, "export-target");
    EXPECT_EQ(truePeak.name, "Export target");
    ASSERT_EQ(truePeak.limits.size(), 1u);
    expectLimit(truePeak.limits[0], Metric::TruePeak, -inf, -1.0, "true-peak limiter");
    EXPECT_EQ(truePeak.note, "Checks what the Optimizer export settings guarantee: true peak at most -1.00 dBTP "
                             "(limiter ceiling). Choose a reference target to check delivery requirements.");

    // The target becomes a range of 1 LU to either side, so -14 gives -15 to -13, and it stands
    // before the peak limit. The -2 ceiling goes to the sample peak only, because a sample-peak
    // limiter guarantees nothing about peaks between samples.
    const FC::Profile both = FC::exportProfile(2, -2.0, -14.0);
    ASSERT_EQ(both.limits.size(), 2u);
    expectLimit(both.limits[0], Metric::Integrated, -15.0, -13.0, "target");
    expectLimit(both.limits[1], Metric::SamplePeak, -inf, -2.0, "sample-peak limiter");
    EXPECT_FALSE(both.findLimit(Metric::TruePeak).has_value());
    EXPECT_EQ(both.note, "Checks what the Optimizer export settings guarantee: Integrated within 1.00 LU of the "
                         "-14.00 LUFS target center (Integrated compensation) and sample peak at most -2.00 dBFS "
                         "(limiter ceiling). Choose a reference target to check delivery requirements.");

    // Mode 0 and unknown modes count as no limiter. The ceiling of -1 passed along must then be
    // ignored, and with no target either, the profile is empty and its note says why.
    for (const int mode : {0, 3, -1})
    {
        const FC::Profile none = FC::exportProfile(mode, -1.0, std::nullopt);
        EXPECT_TRUE(none.limits.empty()) << mode;
        EXPECT_TRUE(none.note.startsWith("With the limiter off")) << mode;
        EXPECT_EQ(none.note, "With the limiter off and export compensation other than Integrated, the export "
                             "settings guarantee no level to check. Choose a reference target to evaluate the files.");
    }
}

// Bounds are inclusive and compared with the unrounded value. A true peak one double step above -1
// still reads -1.00 but is outside, and an integrated -21.999 reads -22.00 yet exceeds a maximum
// of -22. Minus infinity is an ordinary value: it fails an RMS minimum of -23 and passes a limit
// that has only a maximum. NaN is not evaluated.
TEST(LoudnessFileCheckVerdicts, MetricVerdictsAtAndAroundBounds)
{
    const struct
    {
        Metric metric;
        double value;
        // Names its own metric, which may differ from the one evaluated. The last row uses this to
        // ask about a sample peak when only the true peak is limited.
        FC::Limit limit;
        Status expected;
        const char* row;
    } rows[] = {
        {Metric::TruePeak, -1.0, {Metric::TruePeak, -inf, -1.0}, Status::WithinRange, "true peak equal to maximum"},
        {Metric::TruePeak,
         std::nextafter(-1.0, 0.0),
         {Metric::TruePeak, -inf, -1.0},
         Status::OutsideRange,
         "true peak just above maximum (unrounded)"},
        {Metric::TruePeak, -1.004, {Metric::TruePeak, -inf, -1.0}, Status::WithinRange, "just below maximum"},
        {Metric::Integrated, -24.0, {Metric::Integrated, -24.0, -22.0}, Status::WithinRange, "equal to minimum"},
        {Metric::Integrated,
         std::nextafter(-24.0, -25.0),
         {Metric::Integrated, -24.0, -22.0},
         Status::OutsideRange,
         "just below minimum"},
        {Metric::Integrated, -22.0, {Metric::Integrated, -24.0, -22.0}, Status::WithinRange, "equal to maximum"},
        {Metric::Integrated,
         -21.999,
         {Metric::Integrated, -24.0, -22.0},
         Status::OutsideRange,
         "-22.00 as text, above the maximum"},
        {Metric::Rms, -inf, {Metric::Rms, -23.0, -18.0}, Status::OutsideRange, "silence against an RMS range"},
        {Metric::TruePeak, -inf, {Metric::TruePeak, -inf, -1.0}, Status::WithinRange, "silence, no minimum"},
        {Metric::Integrated,
         unavailable,
         {Metric::Integrated, -24.0, -22.0},
         Status::NotEvaluated,
         "unavailable value"},
        {Metric::SamplePeak, -3.0, {Metric::TruePeak, -inf, -1.0}, Status::NotEvaluated, "no limit on the metric"},
    };
    for (const auto& row : rows)
    {
        FC::Result result = typicalResult();
        // Replaces just the value under test; the rest stays typical, so the verdict can only come
        // from this value and the limit.
        result.values[static_cast<size_t>(row.metric)] = row.value;
        EXPECT_EQ(result.evaluate(profileWith({row.limit}), row.metric), row.expected) << row.row;
    }
}

// Some conditions withhold a verdict before any bound is looked at: an LRA from a short file, a
// scan that did not complete, and a channel count the profile does not accept.
TEST(LoudnessFileCheckVerdicts, RulesBeforeTheBounds)
{
    const FC::Profile lraProfile = profileWith({{Metric::Lra, -inf, 10.0}});
    // The LRA of 7 lies under the maximum of 10 in every row, so only the length decides. The
    // limit starts to count at exactly 60 seconds; 59.999 is still too short.
    const struct
    {
        double seconds;
        Status expected;
    } lraRows[] = {{30.0, Status::NotEvaluated}, {59.999, Status::NotEvaluated}, {60.0, Status::WithinRange}};
    for (const auto& row : lraRows)
    {
        const FC::Result result = fixtures::completeResult({-23.0, -20.0, 7.0, -3.0, -1.0}, row.seconds);
        EXPECT_EQ(result.evaluate(lraProfile, Metric::Lra), row.expected) << row.seconds;
        // With a single limit in the profile, the verdict for the file is the verdict for that
        // limit.
        EXPECT_EQ(result.summarize(lraProfile), row.expected) << row.seconds;
    }

    // The first limit on a metric counts; later ones are ignored.
    const FC::Profile twice = profileWith({{Metric::TruePeak, -inf, -2.0}, {Metric::TruePeak, -inf, 0.0}});
    // The typical true peak of -1 breaks the first maximum of -2 but meets the second of 0, so
    // Outside range shows that the first was used.
    EXPECT_EQ(typicalResult().evaluate(twice, Metric::TruePeak), Status::OutsideRange);

    // The values are still there, and -23 would fit the wide range below. The state alone
    // withholds the verdict, so partly measured numbers cannot pass as a result.
    FC::Result cancelled = typicalResult();
    cancelled.state = FC::ScanState::Cancelled;
    cancelled.error = "Cancelled";
    const FC::Profile wide = profileWith({{Metric::Integrated, -100.0, 0.0}});
    EXPECT_EQ(cancelled.evaluate(wide, Metric::Integrated), Status::NotEvaluated);
    EXPECT_EQ(cancelled.summarize(wide), Status::NotEvaluated);
    EXPECT_EQ(FC::resultText(cancelled, wide), "Cancelled");

    // A 6-channel file against a stereo profile: nothing evaluated, the channel message.
    const FC::Result surround = fixtures::completeResult({-23.0, -20.0, 7.0, -3.0, -1.0}, 120.0, 6);
    // The integrated loudness would pass and the true peak of -1 would fail the maximum of -2, so
    // neither verdict may show for the 6-channel file. The stereo result at the end meets the
    // channel rule and gets Outside range from the same profile.
    const FC::Profile stereoOnly = profileWith({{Metric::Integrated, -100.0, 0.0}, {Metric::TruePeak, -inf, -2.0}}, 2);
    for (const Metric metric : FC::allMetrics)
        EXPECT_EQ(surround.evaluate(stereoOnly, metric), Status::NotEvaluated) << FC::metricKey(metric);
    EXPECT_EQ(surround.summarize(stereoOnly), Status::NotEvaluated);
    EXPECT_EQ(FC::resultText(surround, stereoOnly), "Not evaluated: profile requires 2 channel(s).");
    EXPECT_EQ(FC::resultText(typicalResult(), stereoOnly), "Outside range");
}

// The file verdict combines its limits by rank: one limit outside decides, otherwise one that
// could not be evaluated withholds the verdict, and only when all are within is the file within.
// Metrics without a limit play no part, and a profile with no limits gives Not evaluated.
TEST(LoudnessFileCheckVerdicts, FileSummary)
{
    const FC::Result result = typicalResult();
    // At 30 seconds the LRA limit cannot be evaluated while the other metrics can, which gives the
    // mixed cases below.
    const FC::Result shortResult = fixtures::completeResult({-23.0, -20.0, 7.0, -3.0, -1.0}, 30.0);
    const struct
    {
        // A reference to one of the two results above, which therefore have to outlive the table.
        const FC::Result& result;
        std::vector<FC::Limit> limits;
        Status expected;
        const char* text;
        const char* row;
    } rows[] = {
        {result, {}, Status::NotEvaluated, "Not evaluated", "no limits"},
        {result,
         {{Metric::Integrated, -24.0, -22.0}, {Metric::TruePeak, -inf, -1.0}},
         Status::WithinRange,
         "Within range",
         "all within, one at its bound"},
        {shortResult,
         {{Metric::Lra, -inf, 10.0}, {Metric::TruePeak, -inf, -2.0}},
         Status::OutsideRange,
         "Outside range",
         "one outside decides despite a provisional LRA"},
        {shortResult,
         {{Metric::Lra, -inf, 10.0}, {Metric::TruePeak, -inf, -1.0}},
         Status::NotEvaluated,
         "Not evaluated",
         "provisional LRA, the rest within"},
        {result,
         {{Metric::Lra, -inf, 5.0}, {Metric::Integrated, -24.0, -22.0}},
         Status::OutsideRange,
         "Outside range",
         "first limit outside"},
    };
    for (const auto& row : rows)
    {
        const FC::Profile profile = profileWith(row.limits);
        EXPECT_EQ(row.result.summarize(profile), row.expected) << row.row;
        EXPECT_EQ(FC::resultText(row.result, profile), row.text) << row.row;
    }

    // All-empty custom limits: every file is not evaluated.
    FC::Profile custom;
    // Empty input is accepted but holds no limits, so the profile is usable and yet judges
    // nothing.
    ASSERT_TRUE(FC::customProfile({}, custom));
    EXPECT_EQ(result.summarize(custom), Status::NotEvaluated);
}

TEST(LoudnessFileCheckProfiles, ProfileDocument)
{
    // Profiles are read from the fileCheck array; the target array beside it adds none. The second
    // limit carries a metric key that does not exist, and the last profile has nothing but an id.
    const auto profiles = FC::profilesFromJson(R"({"target": [], "fileCheck": [
        {"id": "streaming", "name": "Streaming", "note": "n", "channels": 2, "limits": [
            {"metric": "integrated", "minimum": -15, "maximum": -13},
            {"metric": "loudness", "maximum": 1},
            {"metric": "truePeak", "maximum": -1.5},
            {"metric": "rms", "minimum": -40}]},
        {"id": "measure-only"}]})");
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0].id, "streaming");
    EXPECT_EQ(profiles[0].name, "Streaming");
    EXPECT_EQ(profiles[0].note, "n");
    EXPECT_EQ(profiles[0].channels, 2);
    ASSERT_EQ(profiles[0].limits.size(), 3u) << "the unknown metric is skipped, the others stay";
    expectLimit(profiles[0].limits[0], Metric::Integrated, -15.0, -13.0, "integrated");
    // A bound absent from the document is open, so the missing minimum becomes minus infinity and
    // the missing maximum below plus infinity.
    expectLimit(profiles[0].limits[1], Metric::TruePeak, -inf, -1.5, "missing minimum");
    expectLimit(profiles[0].limits[2], Metric::Rms, -40.0, inf, "missing maximum");
    EXPECT_EQ(profiles[1].id, "measure-only");
    // Missing texts stay empty, a missing limits array gives no limits, and a missing channel
    // count becomes 0, which accepts any file.
    EXPECT_TRUE(profiles[1].name.isEmpty() && profiles[1].note.isEmpty() && profiles[1].limits.empty());
    EXPECT_EQ(profiles[1].channels, 0);

    // Empty text, broken JSON, a root that is not an object, and a fileCheck entry that is absent
    // or not an array all give an empty list rather than a failure.
    for (const char* malformed :
         {"", "not json", "[]", R"({"fileCheck": {}})", R"({"target": []})", "{\"fileCheck\": ["})
        EXPECT_TRUE(FC::profilesFromJson(malformed).empty()) << malformed;
}

TEST(LoudnessFileCheckProfiles, BuiltInProfiles)
{
    // The checker's default target judges nothing; the audiobook-chapter profile judges the RMS
    // and the sample peak, not the integrated loudness, and a silent file lies outside it.
    const auto profiles = FC::getProfiles();
    // The references and indices below need both profiles to exist, so a wrong count must end the
    // test here.
    ASSERT_EQ(profiles.size(), 2u);
    const FC::Profile& measureOnly = profiles[0];
    EXPECT_EQ(measureOnly.id, "measure-only");
    EXPECT_TRUE(measureOnly.limits.empty());
    EXPECT_EQ(measureOnly.channels, 0);
    EXPECT_TRUE(measureOnly.name.isNotEmpty() && measureOnly.note.isNotEmpty());

    const FC::Profile& chapter = profiles[1];
    EXPECT_EQ(chapter.id, "acx-chapter");
    EXPECT_TRUE(chapter.name.isNotEmpty() && chapter.note.isNotEmpty());
    EXPECT_EQ(chapter.channels, 0);
    EXPECT_FALSE(chapter.findLimit(Metric::Integrated));
    // findLimit returns an optional. These checks end the test before the dereferences below could
    // touch an empty one.
    ASSERT_TRUE(chapter.findLimit(Metric::Rms));
    ASSERT_TRUE(chapter.findLimit(Metric::SamplePeak));
    expectLimit(*chapter.findLimit(Metric::Rms), Metric::Rms, -23.0, -18.0, "rms");
    expectLimit(*chapter.findLimit(Metric::SamplePeak), Metric::SamplePeak, -inf, -3.0, "sample peak");

    // The second row sits exactly on both bounds and passes. The next two each break one bound by
    // 0.01. In the silent row the peak meets its maximum, but an RMS of minus infinity is below
    // -23, so the file is outside.
    const struct
    {
        double rms, samplePeak;
        Status expected;
    } verdicts[] = {{-20.0, -6.0, Status::WithinRange},
                    {-23.0, -3.0, Status::WithinRange},
                    {-23.01, -6.0, Status::OutsideRange},
                    {-20.0, -2.99, Status::OutsideRange},
                    {-inf, -inf, Status::OutsideRange}};
    for (const auto& row : verdicts)
    {
        // Built by hand with only the two metrics the chapter profile judges. The remaining values
        // need not be set, as metrics without a limit do not enter the summary, and one channel is
        // fine because the profile asks for no particular count.
        FC::Result result;
        result.state = FC::ScanState::Complete;
        result.channels = 1;
        result.values[static_cast<std::size_t>(Metric::Rms)] = row.rms;
        result.values[static_cast<std::size_t>(Metric::SamplePeak)] = row.samplePeak;
        EXPECT_EQ(result.summarize(chapter), row.expected)
            << row.rms << " dBFS RMS, " << row.samplePeak << " dBFS peak";
        EXPECT_EQ(result.summarize(measureOnly), Status::NotEvaluated);
    }
}
