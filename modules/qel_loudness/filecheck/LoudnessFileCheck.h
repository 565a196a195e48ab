#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

// File check: measures finished WAV and FLAC files (BS.1770 / EBU R128 with the reference meter,
// plus whole-file RMS and sample peak), judges five values against the inclusive limits of a
// delivery profile and writes HTML, CSV and JSON reports.
//
// Everything is static and free of shared state: any number of measurements may run at once on
// different threads. Values are in the metric's unit (LUFS, dBFS, LU, dBTP); in a complete result
// minus infinity means digital silence in that measure and NaN means "unavailable".
class LoudnessFileCheck
{
public:
    // The enumerator value is also the index into Result::values; every per-metric loop runs in
    // this order.
    enum class Metric : std::int32_t
    {
        Integrated,
        Rms,
        Lra,
        SamplePeak,
        TruePeak
    };
    static constexpr int metricCount = 5;
    static constexpr std::array<Metric, metricCount> allMetrics{Metric::Integrated, Metric::Rms, Metric::Lra,
                                                                Metric::SamplePeak, Metric::TruePeak};

    enum class ScanState : std::int32_t
    {
        Complete,
        Failed,
        Cancelled
    };

    enum class Status : std::int32_t
    {
        WithinRange,
        OutsideRange,
        NotEvaluated
    };

    // Texts of a metric; an empty string for a value outside the enumeration.
    static juce::String metricKey(Metric metric);
    static juce::String metricName(Metric metric);
    static juce::String metricUnit(Metric metric);
    static juce::String metricDescription(Metric metric);
    // Exact, case-sensitive match against the five keys.
    static std::optional<Metric> metricFromKey(const juce::String& key);

    static constexpr double unavailable = std::numeric_limits<double>::quiet_NaN();

    // One inclusive limit on one metric. Minus infinity = no lower bound, plus infinity = no
    // upper bound.
    struct Limit
    {
        Metric metric = Metric::Integrated;
        double minimum = -std::numeric_limits<double>::infinity();
        double maximum = std::numeric_limits<double>::infinity();
    };

    struct Profile
    {
        juce::String id;
        juce::String name;
        juce::String note;
        std::vector<Limit> limits; // several limits on one metric: only the first counts
        std::int32_t channels = 0; // required channel count, 0 = any

        std::optional<Limit> findLimit(Metric metric) const;
    };

    struct Result
    {
        juce::File file;
        ScanState state = ScanState::Failed;
        juce::String error;
        juce::Time measuredAt;
        std::int64_t frames = 0;
        double sampleRate = 0.0;
        std::int32_t channels = 0;
        juce::String layout;
        std::array<double, metricCount> values{unavailable, unavailable, unavailable, unavailable, unavailable};

        // The value of a metric; NaN for a metric outside the enumeration.
        double value(Metric metric) const
        {
            const auto index = static_cast<std::int32_t>(metric);
            return index >= 0 && index < metricCount ? values[static_cast<std::size_t>(index)] : unavailable;
        }
        double durationSeconds() const;
        Status evaluate(const Profile& profile, Metric metric) const;
        Status summarize(const Profile& profile) const;
    };

    // Input of customProfile: bounds typed by the user; empty texts mean "no bound".
    struct CustomLimits
    {
        Metric loudnessMetric = Metric::Integrated;
        juce::String minimum;
        juce::String maximum;
        juce::String truePeakMaximum;
        juce::String samplePeakMaximum;
        juce::String lraMaximum;
    };

    // File stream that turns short, empty or exhausted reads during decoding into a failure, so
    // a truncated file or a header that claims more audio than the file holds is refused instead
    // of being measured with the decoder's zero padding. Probing reads (before `armed`) are not
    // judged. WAV (`strict`) must deliver every byte asked for; FLAC reads ahead, so only an
    // empty read or an end-of-stream answer counts. measure arms it for WAV only: its FLAC
    // decoder reads on to the end of the stream whole or cut, and the reader says when the audio
    // ended before STREAMINFO's length.
    class CheckedInputStream : public juce::FileInputStream
    {
    public:
        CheckedInputStream(const juce::File& source, bool strictReads);

        bool isExhausted() override;
        int read(void* destination, int bytes) override;

        bool strict;
        bool armed = false;
        bool failed = false; // never goes back to false
    };

    // [any thread] Measures one file from start to end in blocks of 4096 frames with bounded
    // memory. progress (may be empty) is called on this thread with 0..1 and returns false to
    // cancel. Never throws for a bad file: every outcome is in the returned record.
    static Result measure(const juce::File& file, std::function<bool(double)> progress = {});

    // Built-in profile list from the "fileCheck" array of the embedded target-range document,
    // parsed afresh at every call (empty in this product).
    static std::vector<Profile> getProfiles();
    // The profile list of a target-range document's text; a malformed document gives an empty
    // list, a limit naming an unknown metric is skipped.
    static std::vector<Profile> profilesFromJson(const juce::String& documentText);

    // Fills `out` with the "custom" profile; false (and no limits) when a text is not one finite
    // decimal number, the loudness metric is neither Integrated nor Rms, minimum > maximum or the
    // LRA maximum is negative.
    static bool customProfile(const CustomLimits& limits, Profile& out);
    // What the export settings guarantee: limiterMode 1 true-peak limiter, 2 sample-peak limiter,
    // anything else none; ceiling in dBTP/dBFS; the integrated target in LUFS.
    static Profile exportProfile(int limiterMode, double ceiling, std::optional<double> integratedTarget);

    static juce::String resultText(const Result& result, const Profile& profile);
    static juce::String statusName(Status status);
    // Two decimals with a point whatever the locale; "Unavailable" for NaN, "-inf" for infinities.
    static juce::String valueText(double value);
    static juce::String limitText(const Profile& profile, Metric metric);

    // Reports: one pass over the results in list order. Every text from outside (file names and
    // paths above all) is made valid UTF-8 first, each malformed byte sequence becoming U+FFFD:
    // a juce::String keeps the bytes it was made from, and its searches step over malformed ones
    // wrongly (an escape would land beside the character it was meant for). Escaping then goes
    // by code point. The only line ends the writers add are the CSV's row ends (CR LF); a line
    // end inside a name stays as it is, inside its quoted cell.
    static juce::String html(const std::vector<Result>& results, const Profile& profile);
    static juce::String csv(const std::vector<Result>& results, const Profile& profile);
    static juce::var json(const std::vector<Result>& results, const Profile& profile);
    // The JSON document as strict JSON text (JUCE's writer, with control characters as \u00XX:
    // it writes BEL as "\a", which JSON does not have), lines ended by CR LF.
    static juce::String jsonText(const std::vector<Result>& results, const Profile& profile);
    static juce::String escapeHtml(const juce::String& text);
    static juce::String csvCell(const juce::String& text);
    // Replaces the file with a report's bytes as they are, UTF-8 (the dialog and the command line
    // write the same bytes for the same rows): no line end is translated, so a line feed inside a
    // name stays one. Through a temporary file and a rename; false when that fails (the file is
    // then as it was).
    [[nodiscard]] static bool writeReportFile(const juce::File& file, const juce::String& report);

    // Help block of the command-line checker, listing the built-in profile ids.
    static juce::String helpText();
};
