/*
 * Tests the measurement of finished audio files, from synthesised samples to verdict and report.
 * Most cases build a signal whose answer can be worked out by hand, write it to a temporary file,
 * measure that file and compare the result with the calculated figure. The profile cases need no
 * audio: they look at which limits a built-in, custom or export profile holds. The cases share
 * helpers but no fixtures, so each depends only on its own temporary files. A fixture has to be
 * completely written and closed before it is measured, and the writing helper sees to that.
 */
#include "qel_loudness/tests/LoudnessTest.h"
#include "qel_loudness/tests/LoudnessTestRangeCases.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

// The file-check cases: fixtures written as finished WAV and FLAC files, the built-in profiles,
// custom and export-target limits, measurements of tones, silence, reference signals, damaged
// inputs and multichannel layouts, verdicts and the three reports. No group queues them.
//
// Each expectation carries its expression in the reports' vocabulary: `Check` is
// LoudnessFileCheck, and a metric indexes the values directly (Check::Rms for values[1]).

namespace
{
using Check = LoudnessFileCheck;
using Metric = LoudnessFileCheck::Metric;
using Status = LoudnessFileCheck::Status;
using ScanState = LoudnessFileCheck::ScanState;

// Takes the metric as an enum value, so the tests need not index the value array themselves.
double valueOf(const Check::Result& result, Metric metric)
{
    return result.value(metric);
}

// The bound of a metric's first limit; NaN without one.
double minimumOf(const Check::Profile& profile, Metric metric)
{
    const auto limit = profile.findLimit(metric);
    // NaN compares unequal to every number, so a test such as minimumOf(...) == -15.0 fails when
    // the limit is absent instead of matching some default.
    return limit ? limit->minimum : std::numeric_limits<double>::quiet_NaN();
}
// The upper counterpart of minimumOf, with the same NaN rule for an absent limit.
double maximumOf(const Check::Profile& profile, Metric metric)
{
    const auto limit = profile.findLimit(metric);
    return limit ? limit->maximum : std::numeric_limits<double>::quiet_NaN();
}

// A sine of amplitude `gain` and `frequency` at 48 kHz, computed in double, stored as float.
float sine48k(int n, double frequency, double gain)
{
    // The phase comes from the absolute frame number, so a caller may change the gain between
    // frames without a jump in phase. At 1000 Hz a cycle is 48 frames: n = 12 gives sin(pi / 2),
    // which is the full gain.
    return static_cast<float>(
        gain * std::sin(static_cast<double>(n) * 2.0 * juce::MathConstants<double>::pi * frequency / 48000.0));
}
} // namespace

// Writes the samples as 24-bit audio and returns false as soon as opening, emptying, creating the
// writer or writing fails. The depth matters to the callers: a 24-bit step is about 0.00000012,
// well inside their 0.0001 dB tolerance on a 0.1 peak, while a 16-bit step of about 0.00003 would
// not be.
bool LoudnessTest::writeFileCheckFixture(const juce::File& file, const juce::AudioBuffer<float>& samples,
                                         int sampleRate, bool flac, const juce::AudioChannelSet& layout)
{
    std::unique_ptr<juce::AudioFormat> format;
    if (flac)
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    auto stream = std::make_unique<juce::FileOutputStream>(file, 32768);
    if (stream->failedToOpen())
        return false;
    // Whatever the file held before is replaced, not appended to.
    if (!stream->setPosition(0) || stream->truncate().failed())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer;
    // A layout that has channels goes to the writer, so the file records which speaker each
    // channel belongs to. It must have as many channels as the buffer. An empty layout selects the
    // overload that takes only a channel count.
    if (layout.size() > 0)
        writer.reset(format->createWriterFor(stream.get(), static_cast<double>(sampleRate), layout, 24, {}, 0));
    else
        writer.reset(format->createWriterFor(stream.get(), static_cast<double>(sampleRate),
                                             static_cast<unsigned int>(samples.getNumChannels()), 24, {}, 0));
    // Without a writer the stream still belongs to its unique_ptr and is closed on return. That is
    // why ownership is given up only after this check.
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    const bool written = writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples());
    writer.reset(); // the header is final and the file closed before anyone measures it
    return written;
}

// Writes a buffer as a WAV file at the test's own sample rate. It returns nothing, so a rejected
// name or a failed step simply leaves no new recording.
void LoudnessTest::writeTestWavFile(const char* fileName, const juce::AudioBuffer<float>& samples)
{
    // A plain file name only: the file lands in the working directory and nowhere else.
    const juce::String plainName = juce::String::fromUTF8(fileName != nullptr ? fileName : "");
    // A null name has become an empty one and stops here. Comparing the name with its legal form
    // rejects characters a file name may not hold, and the dot names and separators are refused so
    // that the path cannot leave the directory.
    if (plainName.isEmpty() || plainName == "." || plainName == ".."
        || juce::File::createLegalFileName(plainName) != plainName || plainName.containsAnyOf("/\\"))
        return;

    // The extension is added to whatever was passed, so "take" becomes take.wav and "take.wav"
    // becomes take.wav.wav.
    const juce::File target = juce::File::getCurrentWorkingDirectory().getChildFile(plainName + ".wav");
    if (target.isDirectory())
        return;
    // An earlier recording of the same name is removed first; if it cannot be deleted, nothing is
    // written.
    if (target.existsAsFile() && !target.deleteFile())
        return;

    auto stream = std::make_unique<juce::FileOutputStream>(target, 16384);
    if (stream->failedToOpen() || !stream->setPosition(0) || stream->truncate().failed())
        return;
    // At 32 bits JUCE writes WAV samples as floating point, so values beyond full scale survive
    // instead of being clipped.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), static_cast<double>(getSampleRate()),
                            static_cast<unsigned int>(samples.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        return;
    // The writer deletes the stream when it is destroyed at the end of the method, which is also
    // when the WAV header gets its final lengths. Keeping both owners would delete the stream
    // twice.
    stream.release();
    writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples());
}

// Looks for an exact match of the id and returns a copy, because the list it searches is local and
// ends with the call.
LoudnessFileCheck::Profile LoudnessTest::getFileCheckProfile(const juce::String& id)
{
    const std::vector<Check::Profile> profiles = Check::getProfiles();
    auto profile = profiles.begin();
    while (profile != profiles.end() && profile->id != id)
        ++profile;
    LOUDNESS_FILECHECK_EXPECT(profile != profiles.end());
    return *profile;
}

//==============================================================================
// Custom limits are written with designated initializers: the fields left out keep their
// defaults (empty texts), which is what these calls mean.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

void LoudnessTest::runFileCheckProfileTest()
{
    // 1. The built-in profiles.
    const Check::Profile acx = getFileCheckProfile("acx-chapter");
    // The measurement test builds on this: it expects no verdict on integrated loudness from this
    // profile, precisely because it has no such limit.
    LOUDNESS_FILECHECK_EXPECT_TEXT(acx.findLimit(Metric::Rms) && acx.findLimit(Metric::SamplePeak)
                                       && !acx.findLimit(Metric::Integrated),
                                   "acx.findLimit(Check::Rms) && acx.findLimit(Check::SamplePeak) && "
                                   "!acx.findLimit(Check::Integrated)");
    // A profile without limits is valid: it reports values and has nothing to judge them by.
    LOUDNESS_FILECHECK_EXPECT(getFileCheckProfile("measure-only").limits.empty());

    // 2. Custom limits: each call starts from fresh fields.
    Check::Profile custom;
    // The minimum and maximum texts belong to the metric named in loudnessMetric, while the other
    // three fields are upper bounds for metrics of their own.
    LOUDNESS_FILECHECK_EXPECT_TEXT(Check::customProfile({.loudnessMetric = Metric::Rms,
                                                         .minimum = "-23",
                                                         .maximum = "-18",
                                                         .truePeakMaximum = "-1",
                                                         .samplePeakMaximum = "-3",
                                                         .lraMaximum = "8"},
                                                        custom),
                                   "Check::customProfile( { .loudnessMetric = Check::Rms, .minimum = \"-23\", "
                                   ".maximum = \"-18\", .truePeakMaximum = \"-1\", .samplePeakMaximum = \"-3\", "
                                   ".lraMaximum = \"8\", }, custom)");
    // Each text is a valid number, but no value can be at least -18 and at most -23, so the pair
    // is refused.
    LOUDNESS_FILECHECK_EXPECT_TEXT(!Check::customProfile({.minimum = "-18", .maximum = "-23"}, custom),
                                   "!Check::customProfile( { .minimum = \"-18\", .maximum = \"-23\", }, custom)");
    // The whole text has to be a number. A parser that stops at the first odd character would take
    // this as -23.
    LOUDNESS_FILECHECK_EXPECT_TEXT(!Check::customProfile({.minimum = "-23junk"}, custom),
                                   "!Check::customProfile({ .minimum = \"-23junk\" }, custom)");
    // Many number parsers accept this word. As a bound it would make every comparison false,
    // including the one that checks minimum against maximum.
    LOUDNESS_FILECHECK_EXPECT_TEXT(!Check::customProfile({.minimum = "nan"}, custom),
                                   "!Check::customProfile({ .minimum = \"nan\" }, custom)");
    // A loudness range is a spread between two levels and cannot be negative, so this bound could
    // never be met.
    LOUDNESS_FILECHECK_EXPECT_TEXT(!Check::customProfile({.lraMaximum = "-1"}, custom),
                                   "!Check::customProfile({ .lraMaximum = \"-1\" }, custom)");
    // Only decimal notation counts; the C library parsers would read this text as 16.
    LOUDNESS_FILECHECK_EXPECT_TEXT(!Check::customProfile({.minimum = "0x10"}, custom),
                                   "!Check::customProfile({ .minimum = \"0x10\" }, custom)");
    // A decimal comma is an error and is not cut down to -23, which would shift the bound by half
    // a unit unnoticed.
    LOUDNESS_FILECHECK_EXPECT_TEXT(!Check::customProfile({.minimum = "-23,5"}, custom),
                                   "!Check::customProfile({ .minimum = \"-23,5\" }, custom)");
    // Blanks around the number are accepted, unlike stray characters after it.
    LOUDNESS_FILECHECK_EXPECT_TEXT(Check::customProfile({.minimum = " -23.5 ", .maximum = "-18"}, custom),
                                   "Check::customProfile( { .minimum = \" -23.5 \", .maximum = \"-18\", }, custom)");
    // The two bounds form one limit, and the fields left empty add none. The size also shows that
    // the call replaces the profile: the peak and range limits set by the first successful call
    // are gone from the same object.
    LOUDNESS_FILECHECK_EXPECT(custom.limits.size() == 1 && custom.limits[0].minimum == -23.5
                              && custom.limits[0].maximum == -18.0);
    // No fields at all is an accepted request, not an error.
    LOUDNESS_FILECHECK_EXPECT_TEXT(Check::customProfile({}, custom), "Check::customProfile({}, custom)");

    // 3. What the export settings guarantee.
    constexpr int LIMITER_MODE_NONE = 0;
    // Mode 1 promises a true peak ceiling. Without a loudness target that ceiling is the only
    // limit.
    const Check::Profile truePeakCeiling = Check::exportProfile(1, -1.0, std::nullopt);
    LOUDNESS_FILECHECK_EXPECT_TEXT(
        truePeakCeiling.limits.size() == 1 && truePeakCeiling.findLimit(Metric::TruePeak)
            && maximumOf(truePeakCeiling, Metric::TruePeak) == -1.0,
        "truePeakCeiling.limits.size() == 1 && truePeakCeiling.findLimit(Check::TruePeak) && "
        "truePeakCeiling.findLimit(Check::TruePeak)->maximum == -1.0");
    // Mode 2 promises a sample peak ceiling only, so no true peak limit may appear. The second
    // limit comes from the loudness target.
    const Check::Profile integratedTarget = Check::exportProfile(2, -2.0, -14.0);
    LOUDNESS_FILECHECK_EXPECT_TEXT(
        integratedTarget.limits.size() == 2 && !integratedTarget.findLimit(Metric::TruePeak),
        "integratedTarget.limits.size() == 2 && !integratedTarget.findLimit(Check::TruePeak)");
    LOUDNESS_FILECHECK_EXPECT_TEXT(integratedTarget.findLimit(Metric::SamplePeak)
                                       && maximumOf(integratedTarget, Metric::SamplePeak) == -2.0,
                                   "integratedTarget.findLimit(Check::SamplePeak) && "
                                   "integratedTarget.findLimit(Check::SamplePeak)->maximum == -2.0");
    // The target becomes a band of 1 on either side: -14 gives -15 to -13.
    LOUDNESS_FILECHECK_EXPECT_TEXT(integratedTarget.findLimit(Metric::Integrated)
                                       && minimumOf(integratedTarget, Metric::Integrated) == -15.0
                                       && maximumOf(integratedTarget, Metric::Integrated) == -13.0,
                                   "integratedTarget.findLimit(Check::Integrated) && "
                                   "integratedTarget.findLimit(Check::Integrated)->minimum == -15.0 && "
                                   "integratedTarget.findLimit(Check::Integrated)->maximum == -13.0");
    // With the limiter off the ceiling of -1.0 is still passed in, but nothing enforces it, so it
    // must not turn into a limit.
    LOUDNESS_FILECHECK_EXPECT(Check::exportProfile(LIMITER_MODE_NONE, -1.0, std::nullopt).limits.empty());
}

//==============================================================================
void LoudnessTest::runFileCheckMeasurementTest()
{
    const Check::Profile acx = getFileCheckProfile("acx-chapter");
    Check::Profile lraOnly;
    // The fixtures below have a steady level and lie far under this maximum of 10, so a missing
    // verdict later cannot be blamed on the value.
    LOUDNESS_FILECHECK_EXPECT_TEXT(Check::customProfile({.lraMaximum = "10"}, lraOnly),
                                   "Check::customProfile({ .lraMaximum = \"10\" }, lraOnly)");

    // The fourth call of the progress callback cancels the measurement.
    int progressCalls = 0;
    // Returns true for calls one to three and false from the fourth on. The scan has to report
    // progress at least four times per fixture for this to take effect.
    auto cancelOnFourthCall = [&progressCalls](double) { return ++progressCalls <= 3; };

    // Three rates, two channel counts and two formats make twelve fixtures, each put through all
    // the checks below.
    for (int fileRate : {44100, 48000, 96000})
    {
        for (int channels : {1, 2})
        {
            for (bool flac : {false, true})
            {
                juce::TemporaryFile fixture(flac ? ".flac" : ".wav");
                // The 17 extra frames make the length odd, 176417 at 44.1 kHz, so no block size
                // that is a power of two divides it. A scan that dropped its last partial block
                // would return too few frames.
                const int frames = 4 * fileRate + 17;

                // -20 dBFS on the first channel, about -34 dBFS on the others; the RMS and the
                // peak are taken from the floats as written, before the file's quantisation.
                juce::AudioBuffer<float> samples(channels, frames);
                // Collects the energy of all channels together, as the expected RMS is one figure
                // for the file and not a mean of channel levels. In stereo that is (0.1² + 0.02²)
                // / 4 = 0.0026, or about -25.85 dB; in mono 0.1² / 2 = 0.005, or about -23.01 dB.
                double sumSquares = 0.0;
                double peak = 0.0;
                for (int c = 0; c < channels; ++c)
                {
                    const double amplitude = c == 0 ? 0.1 : 0.02;
                    for (int n = 0; n < frames; ++n)
                    {
                        // 997 shares no factor with any of the three rates, so the samples do not
                        // repeat within a second and some of them fall on or very near a crest.
                        const auto x = static_cast<float>(
                            amplitude
                            * std::sin(static_cast<double>(n) * 2.0 * juce::MathConstants<double>::pi * 997.0
                                       / static_cast<double>(fileRate)));
                        samples.setSample(c, n, x);
                        sumSquares += static_cast<double>(x) * static_cast<double>(x);
                        peak = std::max(peak, std::abs(static_cast<double>(x)));
                    }
                }
                LOUDNESS_FILECHECK_EXPECT_TEXT(writeFileCheckFixture(fixture.getFile(), samples, fileRate, flac),
                                               "writeFileCheckFixture(fixture.getFile(), samples, sampleRate, flac)");

                const Check::Result result = Check::measure(fixture.getFile());
                LOUDNESS_FILECHECK_EXPECT_TEXT(result.state == ScanState::Complete,
                                               "result.state == Check::ScanState::Complete");
                LOUDNESS_FILECHECK_EXPECT(result.frames == frames);
                LOUDNESS_FILECHECK_EXPECT(result.channels == channels);
                LOUDNESS_FILECHECK_EXPECT_TEXT(result.sampleRate == fileRate, "result.sampleRate == sampleRate");
                LOUDNESS_FILECHECK_EXPECT_TEXT(
                    std::abs(valueOf(result, Metric::Rms)
                             - 10.0 * std::log10(sumSquares / (static_cast<double>(frames) * channels)))
                        < 0.0001,
                    "std::abs(result.values[Check::Rms] - 10.0 * std::log10(sumSquares / "
                    "(static_cast<double>(frames) * channels))) < 0.0001");
                LOUDNESS_FILECHECK_EXPECT_TEXT(
                    std::abs(valueOf(result, Metric::SamplePeak) - 20.0 * std::log10(peak)) < 0.0001,
                    "std::abs(result.values[Check::SamplePeak] - 20.0 * std::log10(peak)) < 0.0001");
                // The true peak also covers the curve between samples, so it may exceed the
                // largest sample but never fall below it.
                LOUDNESS_FILECHECK_EXPECT_TEXT(valueOf(result, Metric::TruePeak) >= valueOf(result, Metric::SamplePeak),
                                               "result.values[Check::TruePeak] >= result.values[Check::SamplePeak]");
                LOUDNESS_FILECHECK_EXPECT_TEXT(std::isfinite(valueOf(result, Metric::Integrated)),
                                               "std::isfinite(result.values[Check::Integrated])");
                // NaN would fail this comparison, so the range has to be a real number here.
                LOUDNESS_FILECHECK_EXPECT_TEXT(valueOf(result, Metric::Lra) < 0.1, "result.values[Check::Lra] < 0.1");
                // A range under 0.1 would satisfy the maximum of 10, yet these fixtures of about
                // four seconds must get no verdict on it: having a value is not enough to be
                // judged.
                LOUDNESS_FILECHECK_EXPECT_TEXT(result.summarize(lraOnly) == Status::NotEvaluated,
                                               "result.summarize(lraOnly) == Check::Status::NotEvaluated");

                // Inclusive, unrounded bounds; verdict classes in the HTML report.
                Check::Profile boundary;
                boundary.id = "custom";
                boundary.name = "Boundary";
                // Minimum and maximum are both the measured value itself. The file passes only if
                // each bound is inclusive and the unrounded value is compared.
                boundary.limits.push_back({Metric::Rms, valueOf(result, Metric::Rms), valueOf(result, Metric::Rms)});
                // Zero leaves the channel count open, so mono and stereo fixtures are both judged.
                boundary.channels = 0;
                // Holds the profile by reference and renders a new report on each call, so the
                // changes made to boundary below show up in the next check.
                const auto htmlHas = [&result, &boundary](const char* text) {
                    return Check::html({result}, boundary).contains(text);
                };
                LOUDNESS_FILECHECK_EXPECT_TEXT(result.summarize(boundary) == Status::WithinRange,
                                               "result.summarize(boundary) == Check::Status::WithinRange");
                LOUDNESS_FILECHECK_EXPECT_TEXT(
                    htmlHas("class=\"within\"") && !htmlHas("class=\"outside\""),
                    "Check::html({ result }, boundary).contains(\"class=\\\"within\\\"\") && "
                    "!Check::html({ result }, boundary).contains(\"class=\\\"outside\\\"\")");
                // The value now exceeds the maximum by a millionth of a decibel. Judging a rounded
                // value would still call that within range.
                boundary.limits[0].maximum -= 0.000001;
                LOUDNESS_FILECHECK_EXPECT_TEXT(result.summarize(boundary) == Status::OutsideRange,
                                               "result.summarize(boundary) == Check::Status::OutsideRange");
                LOUDNESS_FILECHECK_EXPECT_TEXT(
                    htmlHas("class=\"outside\"") && !htmlHas("class=\"within\""),
                    "Check::html({ result }, boundary).contains(\"class=\\\"outside\\\"\") && "
                    "!Check::html({ result }, boundary).contains(\"class=\\\"within\\\"\")");
                // The value is finite, but the profile has no limit for it, so there is nothing to
                // compare.
                LOUDNESS_FILECHECK_EXPECT_TEXT(
                    result.evaluate(acx, Metric::Integrated) == Status::NotEvaluated,
                    "result.evaluate(acx, Check::Integrated) == Check::Status::NotEvaluated");
                // No fixture has three channels. The RMS limit is still violated from the step
                // above, so this also shows that an unsuitable channel count takes precedence over
                // a failed limit.
                boundary.channels = 3;
                LOUDNESS_FILECHECK_EXPECT_TEXT(result.summarize(boundary) == Status::NotEvaluated,
                                               "result.summarize(boundary) == Check::Status::NotEvaluated");
                // Without a verdict the report carries no class attribute at all. This also means
                // the rest of its markup must not use one, or the check fails.
                LOUDNESS_FILECHECK_EXPECT_TEXT(!htmlHas("class=\""),
                                               "!Check::html({ result }, boundary).contains(\"class=\\\"\")");

                // A cancelled measurement keeps nothing.
                progressCalls = 0;
                // The counter was set back just before. Left at its old value, it would cancel the
                // scan of every later fixture at the first call.
                const Check::Result cancelled = Check::measure(fixture.getFile(), cancelOnFourthCall);
                LOUDNESS_FILECHECK_EXPECT_TEXT(cancelled.state == ScanState::Cancelled,
                                               "cancelled.state == Check::ScanState::Cancelled");
                // NaN marks a value that was not measured, even though part of the file had been
                // read.
                LOUDNESS_FILECHECK_EXPECT_TEXT(std::isnan(valueOf(cancelled, Metric::Rms)),
                                               "std::isnan(cancelled.values[Check::Rms])");
                LOUDNESS_FILECHECK_EXPECT_TEXT(cancelled.summarize(acx) == Status::NotEvaluated,
                                               "cancelled.summarize(acx) == Check::Status::NotEvaluated");

                // Reports of a file whose name holds markup characters (the file is never made).
                Check::Result named = result;
                // Only the path changes; the measured values stay those of the real fixture, so
                // the reports can be compared with them.
                named.file = fixture.getFile().getSiblingFile("=A&B <chapter>.wav");
                const juce::String html = Check::html({named}, acx);
                const juce::String csv = Check::csv({named}, acx);
                const juce::var json = Check::json({named}, acx);
                // The ampersand and the angle brackets must be escaped, or the name would be read
                // as a tag.
                LOUDNESS_FILECHECK_EXPECT(html.contains("=A&amp;B &lt;chapter&gt;.wav"));
                // The reports are compared through the same formatting function they should use,
                // so a change of precision there needs no change here.
                LOUDNESS_FILECHECK_EXPECT_TEXT(csv.contains(Check::valueText(valueOf(result, Metric::Rms))),
                                               "csv.contains(Check::valueText(result.values[Check::Rms]))");
                LOUDNESS_FILECHECK_EXPECT_TEXT(html.contains(Check::statusName(result.evaluate(acx, Metric::Rms))),
                                               "html.contains(Check::statusName(result.evaluate(acx, Check::Rms)))");
                // The measurements in the JSON report are looked up by the number of the metric.
                // Their order therefore has to follow the enum, and reordering one without the
                // other breaks this lookup.
                const int rmsIndex = static_cast<int>(Metric::Rms);
                LOUDNESS_FILECHECK_EXPECT_TEXT(
                    json["files"][0]["measurements"][rmsIndex]["display"].toString()
                        == Check::valueText(valueOf(result, Metric::Rms)),
                    "json[\"files\"][0][\"measurements\"][Check::Rms][\"display\"].toString() == "
                    "Check::valueText(result.values[Check::Rms])");
            }
        }
    }

    // Silence, short and long.
    for (int frames : {1000, 192000})
    {
        juce::TemporaryFile fixture(".wav");
        juce::AudioBuffer<float> silence(1, frames);
        // The sized constructor does not set the samples to zero, so the buffer has to be cleared.
        // At 48 kHz the two lengths are about 21 ms and 4 s: one shorter than a 400 ms loudness
        // block, the other with many blocks that all lie below the gate.
        silence.clear();
        LOUDNESS_FILECHECK_EXPECT(writeFileCheckFixture(fixture.getFile(), silence, 48000, false));
        const Check::Result result = Check::measure(fixture.getFile());
        LOUDNESS_FILECHECK_EXPECT_TEXT(result.state == ScanState::Complete,
                                       "result.state == Check::ScanState::Complete");
        // Zero energy is a measured level of minus infinity, which is different from the NaN of a
        // scan that was cancelled.
        LOUDNESS_FILECHECK_EXPECT_TEXT(valueOf(result, Metric::Rms) == -INFINITY,
                                       "result.values[Check::Rms] == -INFINITY");
        LOUDNESS_FILECHECK_EXPECT_TEXT(valueOf(result, Metric::TruePeak) == -INFINITY,
                                       "result.values[Check::TruePeak] == -INFINITY");
        // Gated loudness has no blocks to average here, so it is undefined rather than infinitely
        // low.
        LOUDNESS_FILECHECK_EXPECT_TEXT(std::isnan(valueOf(result, Metric::Integrated)),
                                       "std::isnan(result.values[Check::Integrated])");
        LOUDNESS_FILECHECK_EXPECT_TEXT(std::isnan(valueOf(result, Metric::Lra)),
                                       "std::isnan(result.values[Check::Lra])");
        // Minus infinity counts as a measured value, so silence fails the profile instead of going
        // unjudged.
        LOUDNESS_FILECHECK_EXPECT_TEXT(result.summarize(acx) == Status::OutsideRange,
                                       "result.summarize(acx) == Check::Status::OutsideRange");
        const int rmsIndex = static_cast<int>(Metric::Rms);
        // JSON has no notation for infinity, so the numeric field is left empty.
        LOUDNESS_FILECHECK_EXPECT_TEXT(
            Check::json({result}, acx)["files"][0]["measurements"][rmsIndex]["value"].isVoid(),
            "Check::json({ result }, acx)[\"files\"][0][\"measurements\"][Check::Rms]"
            "[\"value\"].isVoid()");
    }
}

#pragma GCC diagnostic pop

//==============================================================================
void LoudnessTest::runFileCheckReferenceTest()
{
    constexpr int fileRate = 48000;
    // Writes the same samples, sampleAt(frame), to both channels of a 48 kHz WAV fixture and
    // measures it; the fixture must be written and its scan complete.
    auto measureStereoFixture = [](int frames, const auto& sampleAt) {
        // The temporary file is deleted when the lambda returns; the result has to carry
        // everything the callers compare.
        juce::TemporaryFile fixture(".wav");
        juce::AudioBuffer<float> samples(2, frames);
        for (int n = 0; n < frames; ++n)
        {
            const float x = sampleAt(n);
            samples.setSample(0, n, x);
            samples.setSample(1, n, x);
        }
        LOUDNESS_FILECHECK_EXPECT_TEXT(writeFileCheckFixture(fixture.getFile(), samples, fileRate, false),
                                       "writeFileCheckFixture(fixture.getFile(), samples, sampleRate, false)");
        Check::Result result = Check::measure(fixture.getFile());
        LOUDNESS_FILECHECK_EXPECT_TEXT(result.state == ScanState::Complete,
                                       "result.state == Check::ScanState::Complete");
        return result;
    };

    // Stepped 1 kHz levels held for 20 s each: the loudness range within 1 LU.
    constexpr int framesPerLevel = LoudnessTestRangeCases::framesPerLevel;
    for (const auto& rangeCase : LoudnessTestRangeCases::cases)
    {
        // Each level takes the same number of frames, so the last frame still divides down to a
        // valid index below.
        const int frames = static_cast<int>(rangeCase.levels.size()) * framesPerLevel;
        const Check::Result result = measureStereoFixture(frames, [&rangeCase](int n) {
            const double level = rangeCase.levels[static_cast<std::size_t>(n / framesPerLevel)];
            // Levels of -100 and lower become exact digital silence; the formula would give
            // 0.00001 at -100. Others turn from decibels into amplitude, for example -20 into 0.1.
            const double gain = level <= -100.0 ? 0.0 : std::pow(10.0, level * 0.05);
            return sine48k(n, 1000.0, gain);
        });
        const double expectedLra = rangeCase.expectedLra;
        LOUDNESS_FILECHECK_EXPECT_TEXT(std::abs(valueOf(result, Metric::Lra) - expectedLra) <= 1.0,
                                       "std::abs(result.values[Check::Lra] - expectedLra) <= 1.0");
    }

    // Faded sines whose crests fall between samples: the true peak within -0.4 / +0.2 dB.
    struct TruePeakCase
    {
        double expectedTruePeak, amplitude, phaseDegrees, frequency;
    };
    // At 12 kHz a cycle has four samples. With phase 0 they hit the crests, which makes the first
    // case the plain one. With 45 degrees they reach only 0.707 of the amplitude: 0.5 reads about
    // -9 dBFS by samples, although the crest is at -6. In the last case 1.41 becomes samples of
    // about 0.997, so the file stores them unclipped while the true peak is near +3 dB.
    const TruePeakCase truePeakCases[] = {{-6.0, 0.5, 0.0, 12000.0},
                                          {-6.0, 0.5, 45.0, 12000.0},
                                          {-6.0, 0.5, 60.0, 8000.0},
                                          {-6.0, 0.5, 67.5, 6000.0},
                                          {3.0, 1.41, 45.0, 12000.0}};
    for (const auto& truePeakCase : truePeakCases)
    {
        constexpr int frames = 192000;
        const Check::Result result = measureStereoFixture(frames, [&truePeakCase](int n) {
            // Fades in and out over 480 frames, 10 ms: 0 at the first frame, 0.5 at frame 240,
            // then 1, and 0 again at the last. A hard edge would make the interpolation overshoot
            // and raise the true peak. The 191999 is frames - 1 and has to change along with it.
            const double envelope = std::min(static_cast<double>(191999 - n) / 480.0,
                                             std::min(static_cast<double>(n) / 480.0, 1.0));
            return static_cast<float>(std::sin(static_cast<double>(n) * 2.0 * juce::MathConstants<double>::pi
                                                   * truePeakCase.frequency / 48000.0
                                               + truePeakCase.phaseDegrees * juce::MathConstants<double>::pi / 180.0)
                                      * (envelope * truePeakCase.amplitude));
        });
        const double expectedTruePeak = truePeakCase.expectedTruePeak;
        LOUDNESS_FILECHECK_EXPECT_TEXT(valueOf(result, Metric::TruePeak) - expectedTruePeak <= 0.2
                                           && valueOf(result, Metric::TruePeak) - expectedTruePeak >= -0.4,
                                       "result.values[Check::TruePeak] - expectedTruePeak <= 0.2 && "
                                       "result.values[Check::TruePeak] - expectedTruePeak >= -0.4");
    }
}

void LoudnessTest::runFileCheckFailureTest()
{
    // A file cut to half its bytes, header intact, is refused, not measured shorter.
    for (bool flac : {false, true})
    {
        juce::TemporaryFile complete(flac ? ".flac" : ".wav");
        juce::TemporaryFile truncated(flac ? ".flac" : ".wav");
        juce::AudioBuffer<float> tone(1, 48000);
        for (int n = 0; n < 48000; ++n)
            tone.setSample(0, n, sine48k(n, 997.0, 0.1));
        LOUDNESS_FILECHECK_EXPECT(writeFileCheckFixture(complete.getFile(), tone, 48000, flac));
        juce::MemoryBlock data;
        LOUDNESS_FILECHECK_EXPECT(complete.getFile().loadFileAsData(data));
        // The WAV fixture holds 48000 frames of 3 bytes, so about half of its 144000 sample bytes
        // remain while the header still announces all of them.
        LOUDNESS_FILECHECK_EXPECT(truncated.getFile().replaceWithData(data.getData(), data.getSize() / 2));
        LOUDNESS_FILECHECK_EXPECT_TEXT(Check::measure(truncated.getFile()).state == ScanState::Failed,
                                       "Check::measure(truncated.getFile()).state == Check::ScanState::Failed");
    }

    juce::TemporaryFile damaged(".wav");
    // The extension promises a WAV file but the content has no header, so the content has to
    // decide.
    LOUDNESS_FILECHECK_EXPECT(damaged.getFile().replaceWithText("Not audio"));
    LOUDNESS_FILECHECK_EXPECT_TEXT(Check::measure(damaged.getFile()).state == ScanState::Failed,
                                   "Check::measure(damaged.getFile()).state == Check::ScanState::Failed");
    // A path with no file behind it must end in the same state as an unreadable file. The name is
    // only derived from the fixture's folder and must not exist there.
    LOUDNESS_FILECHECK_EXPECT_TEXT(Check::measure(damaged.getFile().getSiblingFile("missing.wav")).state
                                       == ScanState::Failed,
                                   "Check::measure(damaged.getFile().getSiblingFile(\"missing.wav\")).state == "
                                   "Check::ScanState::Failed");
}

void LoudnessTest::runFileCheckLayoutTest()
{
    // A -20 dBFS tone in the channel of the given type, silence elsewhere, written with the
    // layout's channel mask.
    auto measureLayoutFixture = [](const juce::AudioChannelSet& layout, juce::AudioChannelSet::ChannelType type) {
        juce::TemporaryFile fixture(".wav");
        juce::AudioBuffer<float> samples(layout.size(), 192000);
        samples.clear();
        // The index is negative if the layout lacks this channel type. The loop condition then
        // keeps the loop from running, and the fixture stays silent.
        const int channel = layout.getChannelIndexForType(type);
        for (int n = 0; n < samples.getNumSamples() && channel >= 0; ++n)
            samples.setSample(channel, n, sine48k(n, 997.0, 0.1));
        LOUDNESS_FILECHECK_EXPECT(writeFileCheckFixture(fixture.getFile(), samples, 48000, false, layout));
        return Check::measure(fixture.getFile());
    };

    const auto fivePointOne = juce::AudioChannelSet::create5point1();
    // The front left result is the reference for the others: all four fixtures carry the same
    // tone, so a difference in loudness can only come from how its channel is weighted.
    const Check::Result left = measureLayoutFixture(fivePointOne, juce::AudioChannelSet::left);
    const Check::Result leftSurround = measureLayoutFixture(fivePointOne, juce::AudioChannelSet::leftSurround);
    const Check::Result lfe = measureLayoutFixture(fivePointOne, juce::AudioChannelSet::LFE);
    const Check::Result height = measureLayoutFixture(juce::AudioChannelSet::create5point1point4(),
                                                      juce::AudioChannelSet::topFrontLeft);

    LOUDNESS_FILECHECK_EXPECT_TEXT(left.state == ScanState::Complete && left.channels == 6 && left.layout.isNotEmpty(),
                                   "left.state == Check::ScanState::Complete && left.channels == 6 && "
                                   "left.layout.isNotEmpty()");
    // The layout has to be told apart by its speakers and not just counted: 5.1.4 has ten channels
    // and a description of its own.
    LOUDNESS_FILECHECK_EXPECT_TEXT(height.state == ScanState::Complete && height.channels == 10
                                       && height.layout != left.layout,
                                   "height.state == Check::ScanState::Complete && height.channels == 10 && "
                                   "height.layout != left.layout");
    // Surround channels count 1.41 times in the loudness sum, which lifts the same tone by 10 *
    // log10(1.41), about 1.49 dB. If the file's channel assignment were ignored, the difference
    // would be 0.
    LOUDNESS_FILECHECK_EXPECT_TEXT(std::abs(valueOf(leftSurround, Metric::Integrated)
                                            - valueOf(left, Metric::Integrated) - 10.0 * std::log10(1.41))
                                       < 0.05,
                                   "std::abs(leftSurround.values[Check::Integrated] - left.values[Check::Integrated] - "
                                   "10.0 * std::log10(1.41)) < 0.05");
    // The height channel has the same weight as the front left one, so the surround gain must not
    // spread to it.
    LOUDNESS_FILECHECK_EXPECT_TEXT(
        std::abs(valueOf(height, Metric::Integrated) - valueOf(left, Metric::Integrated)) < 0.05,
        "std::abs(height.values[Check::Integrated] - left.values[Check::Integrated]) < 0.05");
    // The LFE channel is left out of the loudness sum. With the tone only there, the file is as
    // good as silent for both loudness metrics.
    LOUDNESS_FILECHECK_EXPECT_TEXT(std::isnan(valueOf(lfe, Metric::Integrated))
                                       && std::isnan(valueOf(lfe, Metric::Lra)),
                                   "std::isnan(lfe.values[Check::Integrated]) && std::isnan(lfe.values[Check::Lra])");
    // RMS and true peak do take in the LFE channel, so the same file has ordinary values for them.
    LOUDNESS_FILECHECK_EXPECT_TEXT(
        std::isfinite(valueOf(lfe, Metric::Rms)) && std::isfinite(valueOf(lfe, Metric::TruePeak)),
        "std::isfinite(lfe.values[Check::Rms]) && std::isfinite(lfe.values[Check::TruePeak])");
    // The JSON report has to pass the layout text on unchanged. A profile without limits is
    // enough, since no verdict is involved.
    LOUDNESS_FILECHECK_EXPECT_TEXT(
        Check::json({left}, getFileCheckProfile("measure-only"))["files"][0]["layout"].toString() == left.layout,
        "Check::json({ left }, getFileCheckProfile(\"measure-only\"))[\"files\"][0]"
        "[\"layout\"].toString() == left.layout");
}
