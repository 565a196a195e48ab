#include "FileCheckFixtures.h"

#include "qel_loudness/filecheck/LoudnessFileCheckFormat.h"
// Before libebur128's header, whose channel names the meter's own channel enumeration repeats: the
// other way round, clang's -Wshadow flags the meter's in a batch that includes both.
#include "qel_loudness/meter/LoudnessMeterState.h"
#include "support/Signals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using FC = LoudnessFileCheck;
using Metric = FC::Metric;

constexpr double fileRate = 48000.0;
const char* const decodingFailed = "Audio decoding failed; partial measurements were discarded.";
const char* const rateRefused = "Empty audio or unsupported sample rate (8-384 kHz).";

double valueOf(const FC::Result& result, Metric metric)
{
    return result.value(metric);
}

void expectNoValues(const FC::Result& result, const juce::String& row)
{
    for (const Metric metric : FC::allMetrics)
        EXPECT_TRUE(std::isnan(valueOf(result, metric))) << row << ": " << FC::metricKey(metric);
}

// Stereo 1 kHz sine with the same signal on both channels (20 ms fades).
std::vector<float> stereoSine(double levelDb, double seconds, double sampleRate = fileRate)
{
    const auto frames = signals::framesOf(seconds, sampleRate);
    return signals::duplicate(signals::sine(sampleRate, 1000.0, signals::dbToGain(levelDb), frames), 2);
}

// Integrated loudness, loudness range and true peak of interleaved float audio by libebur128.
struct Reference
{
    double integrated = 0.0;
    double range = 0.0;
    double truePeak = 0.0;
};

Reference referenceOf(const std::vector<float>& interleaved, unsigned int channels, unsigned long sampleRate)
{
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(channels, sampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK),
        [](ebur128_state* s) { ebur128_destroy(&s); });
    Reference reference;
    if (state == nullptr
        || ebur128_add_frames_float(state.get(), interleaved.data(), interleaved.size() / channels) != 0)
        return reference;
    ebur128_loudness_global(state.get(), &reference.integrated);
    ebur128_loudness_range(state.get(), &reference.range);
    double peak = 0.0;
    for (unsigned int c = 0; c < channels; ++c)
    {
        double channelPeak = 0.0;
        ebur128_true_peak(state.get(), c, &channelPeak);
        peak = std::max(peak, channelPeak);
    }
    reference.truePeak = 20.0 * std::log10(peak);
    return reference;
}

class FileCheckMeasure : public ::testing::Test
{
protected:
    fixtures::TempFolder folder;

    juce::File wav(const juce::String& name, const std::vector<float>& samples, fixtures::WavSpec spec = {})
    {
        const juce::File file = folder.file(name);
        EXPECT_TRUE(fixtures::writeWav(file, samples, spec)) << name;
        return file;
    }
};
} // namespace

// The reference: a stereo 1 kHz sine at -23 dBFS reads -23.0 LUFS (BS.1770 K-weighting has
// unit gain near 1 kHz, and the two channels add 3 dB while the -0.691 offset and the sine's
// 3.01 dB crest factor cancel).
TEST_F(FileCheckMeasure, StereoSineAtMinus23)
{
    const std::vector<float> samples = stereoSine(-23.0, 20.0);
    const juce::File wavFile = wav("sine.wav", samples);
    const juce::File flacFile = folder.file("sine.flac");
    ASSERT_TRUE(fixtures::writeFlac(flacFile, samples, 2, fileRate));

    for (const juce::File& file : {wavFile, flacFile})
    {
        const FC::Result result = FC::measure(file);
        const juce::String row = file.getFileName();
        ASSERT_EQ(result.state, FC::ScanState::Complete) << row << ": " << result.error;
        EXPECT_TRUE(result.error.isEmpty());
        EXPECT_EQ(result.file, file);
        EXPECT_EQ(result.channels, 2);
        EXPECT_EQ(result.sampleRate, fileRate);
        EXPECT_EQ(result.frames, static_cast<std::int64_t>(20 * fileRate));
        EXPECT_EQ(result.layout, "Stereo");
        EXPECT_DOUBLE_EQ(result.durationSeconds(), 20.0);

        EXPECT_NEAR(valueOf(result, Metric::Integrated), -23.0, 0.02) << row;
        // Mean square of a sine is half its peak squared: -3.01 dB, less a trace for the fades.
        EXPECT_NEAR(valueOf(result, Metric::Rms), -23.0 - 3.0103, 0.01) << row;
        EXPECT_NEAR(valueOf(result, Metric::SamplePeak), -23.0, 0.01) << row;
        EXPECT_GE(valueOf(result, Metric::TruePeak), valueOf(result, Metric::SamplePeak)) << row;
        EXPECT_NEAR(valueOf(result, Metric::TruePeak), -23.0, 0.1) << row;
        const Reference reference = referenceOf(samples, 2, 48000);
        // Within the ±0.1 LU of EBU Tech 3341; the meter's single-precision K-weighting reads about
        // 0.04 LU above libebur128's double-precision filter on this tone.
        EXPECT_NEAR(valueOf(result, Metric::Integrated), reference.integrated, 0.05) << row;
        EXPECT_NEAR(valueOf(result, Metric::TruePeak), reference.truePeak, 0.05) << row;
        // A steady tone has (almost) no loudness range, but a range was measured.
        EXPECT_TRUE(std::isfinite(valueOf(result, Metric::Lra))) << row;
        EXPECT_NEAR(valueOf(result, Metric::Lra), 0.0, 0.5) << row;
    }
}

// EBU Tech 3342 style level sequence: 20 s at -20 then 20 s at -30 has a range of 10 LU.
TEST_F(FileCheckMeasure, LoudnessRangeOfALevelSequence)
{
    const std::vector<float> stereo = signals::duplicate(
        signals::sineSequence(fileRate, 1000.0, {{-20.0, 20.0}, {-30.0, 20.0}}), 2);
    const FC::Result result = FC::measure(wav("steps.wav", stereo));
    ASSERT_EQ(result.state, FC::ScanState::Complete) << result.error;
    EXPECT_NEAR(valueOf(result, Metric::Lra), 10.0, 1.0);
    const Reference reference = referenceOf(stereo, 2, 48000);
    EXPECT_NEAR(valueOf(result, Metric::Lra), reference.range, 0.1);
    EXPECT_NEAR(valueOf(result, Metric::Integrated), reference.integrated, 0.05);
    // Relative gate at -10 LU below the ungated mean drops the quiet half... partly: the
    // integrated value lies between the loud level and the power mean of both halves.
    EXPECT_GT(valueOf(result, Metric::Integrated), -24.0);
    EXPECT_LT(valueOf(result, Metric::Integrated), -20.0);
}

TEST_F(FileCheckMeasure, DigitalSilenceAndShortFiles)
{
    const FC::Result silent = FC::measure(
        wav("silence.wav", std::vector<float>(signals::framesOf(5.0, fileRate) * 2, 0.0f)));
    ASSERT_EQ(silent.state, FC::ScanState::Complete) << silent.error;
    for (const Metric metric : {Metric::Rms, Metric::SamplePeak, Metric::TruePeak})
        EXPECT_EQ(valueOf(silent, metric), -std::numeric_limits<double>::infinity()) << FC::metricKey(metric);
    EXPECT_TRUE(std::isnan(valueOf(silent, Metric::Integrated)));
    EXPECT_TRUE(std::isnan(valueOf(silent, Metric::Lra)));

    // Below 3 seconds no loudness range, whatever the loudness.
    const FC::Result twoSeconds = FC::measure(wav("two.wav", stereoSine(-18.0, 2.0)));
    ASSERT_EQ(twoSeconds.state, FC::ScanState::Complete) << twoSeconds.error;
    EXPECT_NEAR(valueOf(twoSeconds, Metric::Integrated), -18.0, 0.1);
    EXPECT_TRUE(std::isnan(valueOf(twoSeconds, Metric::Lra)));

    // Under 400 ms there is no gating block: integrated is unavailable, the peaks are not.
    const FC::Result tiny = FC::measure(wav("tiny.wav", stereoSine(-18.0, 0.3)));
    ASSERT_EQ(tiny.state, FC::ScanState::Complete) << tiny.error;
    EXPECT_TRUE(std::isnan(valueOf(tiny, Metric::Integrated)));
    EXPECT_NEAR(valueOf(tiny, Metric::SamplePeak), -18.0, 0.05);
}

TEST_F(FileCheckMeasure, PeaksAndRms)
{
    // Quarter-rate sine at 45 degrees: every sample sits at 0.707 of the waveform's peak, so the
    // true peak is 3 dB above the sample peak.
    const auto frames = signals::framesOf(3.0, fileRate);
    const std::vector<float> inter = signals::sine(fileRate, fileRate / 4.0, 0.5, frames,
                                                   juce::MathConstants<double>::pi / 4.0);
    const FC::Result peaks = FC::measure(wav("intersample.wav", signals::duplicate(inter, 2)));
    ASSERT_EQ(peaks.state, FC::ScanState::Complete) << peaks.error;
    EXPECT_NEAR(valueOf(peaks, Metric::SamplePeak), 20.0 * std::log10(0.5 * std::sqrt(0.5)), 0.01);
    EXPECT_NEAR(valueOf(peaks, Metric::TruePeak), 20.0 * std::log10(0.5), 0.3);

    // One silent channel halves the mean square: 3.01 dB below the RMS of the other alone.
    const std::vector<float> mono = signals::sine(fileRate, 997.0, 0.25, frames);
    const FC::Result alone = FC::measure(wav("mono.wav", mono, {1}));
    const FC::Result half = FC::measure(wav("half.wav", signals::interleave({mono, {}})));
    ASSERT_EQ(alone.state, FC::ScanState::Complete) << alone.error;
    ASSERT_EQ(half.state, FC::ScanState::Complete) << half.error;
    EXPECT_EQ(alone.layout, "Mono");
    EXPECT_NEAR(valueOf(half, Metric::Rms), valueOf(alone, Metric::Rms) - 10.0 * std::log10(2.0), 1e-6);
    EXPECT_DOUBLE_EQ(valueOf(half, Metric::SamplePeak), valueOf(alone, Metric::SamplePeak));
}

TEST_F(FileCheckMeasure, ChannelLayoutWeighting)
{
    // 5.1 (L R C LFE Ls Rs): the LFE counts for RMS and peaks but not for loudness.
    const auto frames = signals::framesOf(4.0, fileRate);
    const std::vector<float> tone = signals::sine(fileRate, 60.0, 0.5, frames);
    const FC::Result lfeOnly = FC::measure(wav("lfe.wav", signals::interleave({{}, {}, {}, tone, {}, {}}), {6}));
    ASSERT_EQ(lfeOnly.state, FC::ScanState::Complete) << lfeOnly.error;
    EXPECT_EQ(lfeOnly.layout, "5.1 Surround");
    EXPECT_TRUE(std::isnan(valueOf(lfeOnly, Metric::Integrated)));
    EXPECT_TRUE(std::isfinite(valueOf(lfeOnly, Metric::Rms)));

    const FC::Result discrete = FC::measure(
        wav("nine.wav", signals::interleave({tone, {}, {}, {}, {}, {}, {}, {}, {}}), {9}));
    ASSERT_EQ(discrete.state, FC::ScanState::Complete) << discrete.error;
    EXPECT_EQ(discrete.layout, "Discrete #9");
}

TEST_F(FileCheckMeasure, SampleRateLimits)
{
    const struct
    {
        std::uint32_t rate;
        bool accepted;
    } rows[] = {{8000, true}, {384000, true}, {7999, false}, {384001, false}, {44100, true}};
    for (const auto& row : rows)
    {
        const juce::String name = "rate" + juce::String(row.rate) + ".wav";
        const FC::Result result = FC::measure(
            wav(name, stereoSine(-20.0, 0.5, row.rate), {2, row.rate, fixtures::WavSamples::pcm16}));
        EXPECT_EQ(result.sampleRate, static_cast<double>(row.rate)) << name;
        if (row.accepted)
        {
            EXPECT_EQ(result.state, FC::ScanState::Complete) << name << ": " << result.error;
            EXPECT_NEAR(valueOf(result, Metric::SamplePeak), -20.0, 0.01) << name;
        }
        else
        {
            EXPECT_EQ(result.state, FC::ScanState::Failed) << name;
            EXPECT_EQ(result.error, rateRefused) << name;
            EXPECT_TRUE(result.layout.isEmpty()) << name;
            expectNoValues(result, name);
        }
    }

    // A header with frames but no data, and one with no frames at all.
    const FC::Result empty = FC::measure(wav("empty.wav", {}));
    EXPECT_EQ(empty.error, rateRefused);
}

TEST_F(FileCheckMeasure, FileTypesAndUnreadableFiles)
{
    const std::vector<float> samples = stereoSine(-20.0, 0.5);
    // Extensions in any case are accepted.
    const juce::File upper = wav("UPPER.WAV", samples);
    const juce::File mixed = folder.file("Mixed.Flac");
    ASSERT_TRUE(fixtures::writeFlac(mixed, samples, 2, fileRate));
    EXPECT_EQ(FC::measure(upper).state, FC::ScanState::Complete);
    EXPECT_EQ(FC::measure(mixed).state, FC::ScanState::Complete);

    const juce::File garbage = folder.file("garbage.wav");
    ASSERT_TRUE(garbage.replaceWithText("this is not a RIFF file at all"));
    // An Ogg or AIFF name is never opened. A FLAC stream named .wav is probed by content, but a
    // .wav name asks for WAV's strict reads, which FLAC's read-ahead does not meet.
    const juce::File flacAsWav = folder.file("flac-inside.wav");
    ASSERT_TRUE(mixed.copyFileTo(flacAsWav));
    const juce::File zeroChannels = wav("zero.wav", {}, {0, 48000, fixtures::WavSamples::float32, 400});
    // A folder or a FIFO under an audio name would hang the decoders: refused before opening.
    const juce::File folderNamedWav = folder.file("folder.wav");
    ASSERT_TRUE(folderNamedWav.createDirectory().wasOk());
    const juce::File fifo = folder.file("pipe.flac");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // A symbolic link to a valid file is measured.
    const juce::File link = folder.file("link.wav");
    ASSERT_EQ(::symlink(upper.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ(FC::measure(link).state, FC::ScanState::Complete);

    const struct
    {
        juce::File file;
        const char* error;
    } rows[] = {{folder.file("missing.ogg"), "Supported files: WAV and FLAC."},
                {folder.file("missing.aiff"), "Supported files: WAV and FLAC."},
                {folder.file("noextension"), "Supported files: WAV and FLAC."},
                {folder.file("missing.wav"), "Could not read the audio file."},
                {garbage, "Could not read the audio file."},
                {folderNamedWav, "Could not read the audio file."},
                {fifo, "Could not read the audio file."},
                {folder.path(), "Supported files: WAV and FLAC."},
                // JUCE's WAV reader refuses a header without channels before the check sees it.
                {zeroChannels, "Could not read the audio file."}};
    for (const auto& row : rows)
    {
        const FC::Result result = FC::measure(row.file);
        EXPECT_EQ(result.state, FC::ScanState::Failed) << row.file.getFileName();
        EXPECT_EQ(result.error, row.error) << row.file.getFileName();
        EXPECT_EQ(result.frames, 0) << row.file.getFileName();
        expectNoValues(result, row.file.getFileName());
    }
    const FC::Result sniffed = FC::measure(flacAsWav);
    EXPECT_EQ(sniffed.error, decodingFailed);
    expectNoValues(sniffed, "FLAC named .wav");
}

TEST_F(FileCheckMeasure, DamagedFilesReportNoPartialMeasurement)
{
    const std::vector<float> samples = stereoSine(-20.0, 3.0);

    // The data chunk claims twice the frames the file holds.
    fixtures::WavSpec lying;
    lying.claimedDataBytes = static_cast<std::int64_t>(samples.size() * 4 * 2);
    const FC::Result liar = FC::measure(wav("liar.wav", samples, lying));
    EXPECT_EQ(liar.state, FC::ScanState::Failed);
    EXPECT_EQ(liar.error, decodingFailed);
    EXPECT_EQ(liar.frames, static_cast<std::int64_t>(samples.size())) << "the claimed length";
    EXPECT_EQ(liar.channels, 2);
    EXPECT_EQ(liar.layout, "Stereo");
    expectNoValues(liar, "lying header");

    // A FLAC file cut in the middle of its frames.
    const juce::File whole = folder.file("whole.flac");
    ASSERT_TRUE(fixtures::writeFlac(whole, samples, 2, fileRate));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(whole.loadFileAsData(bytes));
    const juce::File cut = folder.file("cut.flac");
    ASSERT_TRUE(cut.replaceWithData(bytes.getData(), bytes.getSize() / 2));
    const FC::Result truncated = FC::measure(cut);
    EXPECT_EQ(truncated.state, FC::ScanState::Failed);
    EXPECT_EQ(truncated.error, decodingFailed);
    expectNoValues(truncated, "truncated FLAC");

    // Non-finite samples in a float WAV.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        std::vector<float> poisoned = samples;
        poisoned[poisoned.size() / 2 + 1] = bad;
        const FC::Result result = FC::measure(wav("poisoned.wav", poisoned));
        EXPECT_EQ(result.state, FC::ScanState::Failed);
        EXPECT_EQ(result.error, "Audio contains a non-finite sample.");
        expectNoValues(result, "non-finite");
    }

    // More channels than the meter measures: refused before the sample buffer is sized.
    const FC::Result wide = FC::measure(wav("wide.wav", std::vector<float>(65 * 1000, 0.1f), {65}));
    EXPECT_EQ(wide.state, FC::ScanState::Failed);
    EXPECT_EQ(wide.error, "Too many audio channels to measure (at most 64).");
    EXPECT_EQ(wide.channels, 65);
}

TEST_F(FileCheckMeasure, ProgressAndCancel)
{
    const juce::File file = wav("tenthousand.wav", std::vector<float>(10000 * 2, 0.25f));

    std::vector<double> calls;
    const FC::Result result = FC::measure(file, [&](double fraction) {
        calls.push_back(fraction);
        return true;
    });
    ASSERT_EQ(result.state, FC::ScanState::Complete) << result.error;
    EXPECT_EQ(calls, (std::vector<double>{0.0, 0.0, 0.4096, 0.8192, 1.0}));

    for (const double cancelAt : {0.4096, 1.0})
    {
        int call = 0;
        const FC::Result cancelled = FC::measure(file,
                                                 [&](double fraction) { return ++call < 3 || fraction != cancelAt; });
        EXPECT_EQ(cancelled.state, FC::ScanState::Cancelled) << cancelAt;
        EXPECT_EQ(cancelled.error, "Cancelled");
        EXPECT_EQ(cancelled.frames, 10000);
        EXPECT_EQ(cancelled.layout, "Stereo");
        expectNoValues(cancelled, "cancelled");
    }

    const FC::Result first = FC::measure(file, [](double) { return false; });
    EXPECT_EQ(first.state, FC::ScanState::Cancelled);
    EXPECT_EQ(first.frames, 0);
    EXPECT_EQ(first.sampleRate, 0.0);
    EXPECT_EQ(first.channels, 0);
    EXPECT_TRUE(first.layout.isEmpty());
}

// A FLAC's reader knows its length only once the decoder stops; until then the most its bytes
// could hold is no length of the file (for a FLAC of silence, days). A FLAC row that fails or is
// cancelled reports the total its header declares, or without one the frames decoded until then,
// in the result and so in every report that shows it.
TEST_F(FileCheckMeasure, FlacRowsThatFailOrAreCancelledReportTheDeclaredOrTheDecodedLength)
{
    constexpr std::int64_t frames = 480000;
    const std::vector<float> samples = stereoSine(-20.0, 10.0);
    const juce::File declared = folder.file("declared.flac");
    ASSERT_TRUE(fixtures::writeFlac(declared, samples, 2, fileRate));
    // STREAMINFO after "fLaC" and the block header: the rate's 20 bits from byte 10, the total's
    // 36 bits from the low half of byte 13.
    enum Change
    {
        zeroTotal = 1,
        cutInHalf = 2,
        rate400kHz = 4
    };
    const auto copyWith = [&](const char* name, int changes) {
        juce::MemoryBlock bytes;
        EXPECT_TRUE(declared.loadFileAsData(bytes));
        auto* streamInfo = static_cast<unsigned char*>(bytes.getData()) + 8;
        if ((changes & zeroTotal) != 0)
        {
            streamInfo[13] &= 0xf0;
            std::fill_n(streamInfo + 14, 4, static_cast<unsigned char>(0));
        }
        if ((changes & rate400kHz) != 0)
        {
            streamInfo[10] = 0x61; // 400,000 = 0x61a80
            streamInfo[11] = 0xa8;
            streamInfo[12] &= 0x0f;
        }
        const juce::File file = folder.file(name);
        EXPECT_TRUE(
            file.replaceWithData(bytes.getData(), (changes & cutInHalf) != 0 ? bytes.getSize() / 2 : bytes.getSize()));
        return file;
    };
    struct Row
    {
        const char* what;
        juce::File file;
        int cancelAtCall; // 0: runs to its end
        FC::ScanState state;
        std::int64_t least; // frames reported, at least and at most
        std::int64_t most;
    };
    // The measurement asks its progress once before it opens the file and then before each block
    // of 4096 frames: cancelled at the fourth call, it has decoded two blocks. A FLAC cut short
    // whose header declares no total ends in part of a frame: its end is lost, and it fails with
    // the frames decoded until then.
    const Row rows[] = {
        {"declared, cancelled", declared, 4, FC::ScanState::Cancelled, frames, frames},
        {"without a total, cancelled", copyWith("no total.flac", zeroTotal), 4, FC::ScanState::Cancelled, 8192, 8192},
        {"declared, cut short", copyWith("cut.flac", cutInHalf), 0, FC::ScanState::Failed, frames, frames},
        {"without a total, cut short", copyWith("cut no total.flac", zeroTotal | cutInHalf), 0, FC::ScanState::Failed,
         frames / 4, frames * 3 / 4},
        {"declared, at a rate the check refuses", copyWith("fast.flac", rate400kHz), 0, FC::ScanState::Failed, frames,
         frames},
        {"without a total, at a rate the check refuses", copyWith("fast no total.flac", rate400kHz | zeroTotal), 0,
         FC::ScanState::Failed, 0, 0},
    };
    std::vector<FC::Result> results;
    for (const auto& row : rows)
    {
        int calls = 0;
        const FC::Result result = FC::measure(row.file, [&](double) { return ++calls != row.cancelAtCall; });
        EXPECT_EQ(result.state, row.state) << row.what << ": " << result.error;
        EXPECT_GE(result.frames, row.least) << row.what;
        EXPECT_LE(result.frames, row.most) << row.what;
        results.push_back(result);
    }

    // The reports say the same: no row lasts longer than the 10 seconds its file holds.
    const auto profile = FC::getProfiles().front();
    const auto report = juce::JSON::parse(FC::jsonText(results, profile));
    const auto* files = report["files"].getArray();
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->size(), static_cast<int>(results.size()));
    for (int i = 0; i < files->size(); ++i)
        EXPECT_LE(static_cast<juce::int64>((*files)[i]["frames"]), frames) << rows[i].what;
    juce::StringArray csvRows;
    csvRows.addLines(FC::csv(results, profile));
    csvRows.removeEmptyStrings();
    ASSERT_EQ(csvRows.size(), static_cast<int>(results.size()) + 1);
    for (std::size_t i = 0; i < results.size(); ++i)
    {
        const auto duration = fileCheckFormat::fixed(static_cast<double>(results[i].frames) / results[i].sampleRate, 6);
        EXPECT_TRUE(csvRows[static_cast<int>(i) + 1].contains("," + duration + ","))
            << rows[i].what << ": " << csvRows[static_cast<int>(i) + 1];
    }
}

TEST_F(FileCheckMeasure, FileChangedWhileMeasuring)
{
    const juce::File file = wav("growing.wav", stereoSine(-20.0, 1.0));
    const FC::Result result = FC::measure(file, [&](double fraction) {
        if (fraction > 0.0 && fraction < 1.0)
            file.appendText("x"); // a writer still busy with the file
        return true;
    });
    EXPECT_EQ(result.state, FC::ScanState::Failed);
    EXPECT_EQ(result.error, "The file changed while it was being measured. Recheck the finished file.");
    expectNoValues(result, "changed");
}

// Damaged copies of valid files (bytes overwritten, files cut short, with fixed seeds): every
// outcome is a complete measurement or one of the documented failures, never a crash, and a
// failure carries no values.
TEST_F(FileCheckMeasure, CorruptedFilesFailCleanly)
{
    const std::vector<float> samples = stereoSine(-20.0, 1.0);
    const juce::File sourceWav = wav("source.wav", samples, {2, 48000, fixtures::WavSamples::pcm16});
    const juce::File sourceFlac = folder.file("source.flac");
    ASSERT_TRUE(fixtures::writeFlac(sourceFlac, samples, 2, fileRate));

    const juce::StringArray knownFailures{"Could not read the audio file.",
                                          "The file has no audio channels.",
                                          rateRefused,
                                          decodingFailed,
                                          "Audio contains a non-finite sample.",
                                          "Too many audio channels to measure (at most 64)."};
    juce::Random random(20261213);
    for (const juce::File& source : {sourceWav, sourceFlac})
    {
        juce::MemoryBlock original;
        ASSERT_TRUE(source.loadFileAsData(original));
        const juce::File damaged = folder.file("damaged." + source.getFileExtension().substring(1));
        for (int trial = 0; trial < 30; ++trial)
        {
            juce::MemoryBlock bytes = original;
            auto* data = static_cast<std::uint8_t*>(bytes.getData());
            // Mostly the header and the first frames, where the parsers make their decisions.
            const int region = trial % 2 == 0 ? 128 : static_cast<int>(bytes.getSize());
            for (int hit = 0, hits = 1 + random.nextInt(8); hit < hits; ++hit)
                data[random.nextInt(region)] = static_cast<std::uint8_t>(random.nextInt(256));
            if (trial % 3 == 0)
                bytes.setSize(static_cast<size_t>(random.nextInt(static_cast<int>(bytes.getSize()))));
            ASSERT_TRUE(damaged.replaceWithData(bytes.getData(), bytes.getSize()));

            const FC::Result result = FC::measure(damaged);
            const juce::String row = source.getFileName() + " trial " + juce::String(trial);
            if (result.state == FC::ScanState::Complete)
            {
                for (const Metric metric : {Metric::Rms, Metric::SamplePeak, Metric::TruePeak})
                    EXPECT_FALSE(std::isnan(valueOf(result, metric))) << row;
            }
            else
            {
                EXPECT_TRUE(knownFailures.contains(result.error)) << row << ": " << result.error;
                expectNoValues(result, row);
            }
        }
    }
}

namespace
{
std::string nestedElements(const char* tag, int depth)
{
    std::string text;
    const std::string open = std::string("<") + tag + ">";
    const std::string close = std::string("</") + tag + ">";
    text.reserve(static_cast<size_t>(depth) * (open.size() + close.size()));
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}
} // namespace

// Metadata chunks that JUCE's WAV reader would hand to its recursive XML parser (stack overflow
// from 20,000 levels on, an endless loop, a read past the text's end, entity recursion) are
// skipped: the audio is measured as if the chunk were not there.
TEST_F(FileCheckMeasure, MetadataTheParserCannotTakeIsSkipped)
{
    const std::vector<float> samples = stereoSine(-23.0, 4.0);
    const struct
    {
        const char* name;
        const char* tag;
        std::string content;
    } rows[] = {
        {"ixml-deep", "iXML", nestedElements("a", 100000)},
        {"axml-deep", "axml", nestedElements("ebucore:ebuCoreMain", 60000)},
        {"ixml-deep-with-padding", "iXML", nestedElements("BWFXML", 50000) + std::string(64, '\0')},
        {"ixml-instruction", "iXML", "<BWFXML><ASWG><?x?>text</ASWG></BWFXML>"},
        {"ixml-entities", "iXML", "<!DOCTYPE BWFXML [<!ENTITY a \"&a;&a;\">]><BWFXML>&a;</BWFXML>"},
        {"ixml-truncated-utf8", "iXML", "<BWFXML project=\"\xf0"},
        {"axml-unclosed", "axml", juce::String::repeatedString("<a>", 100000).toStdString()},
    };
    for (const auto& row : rows)
    {
        fixtures::WavSpec spec;
        spec.chunks = {{row.tag, row.content}};
        const FC::Result result = FC::measure(wav(juce::String(row.name) + ".wav", samples, spec));
        ASSERT_EQ(result.state, FC::ScanState::Complete) << row.name << ": " << result.error;
        EXPECT_EQ(result.channels, 2) << row.name;
        EXPECT_EQ(result.frames, static_cast<std::int64_t>(4 * fileRate)) << row.name;
        EXPECT_NEAR(valueOf(result, Metric::Integrated), -23.0, 0.05) << row.name;
    }
}

// WAVE_FORMAT_EXTENSIBLE files whose mask names no loudspeaker for some channels (mask 0, which
// sox writes for 3 and for more than 8 channels; an all-ones mask) and plain files of more than
// eight channels have discrete channels. Each counts once, as BS.1770 counts a channel without
// an assigned weight: a -23 dBFS 1 kHz sine in the first two channels reads -23.0 LUFS.
TEST_F(FileCheckMeasure, DiscreteChannelsCountOnce)
{
    const auto frames = signals::framesOf(10.0, fileRate);
    const std::vector<float> tone = signals::sine(fileRate, 1000.0, signals::dbToGain(-23.0), frames);
    const struct
    {
        const char* name;
        int channels;
        std::optional<std::uint32_t> mask;
        const char* layout; // nullptr: not checked
    } rows[] = {
        {"three-mask-0", 3, 0u, "Discrete #3"},         {"three-all-ones", 3, 0xffffffffu, nullptr},
        {"five-mask-0", 5, 0u, "Discrete #5"},          {"twelve-mask-0", 12, 0u, "Discrete #12"},
        {"nine-plain", 9, std::nullopt, "Discrete #9"}, {"three-left-right-centre", 3, 0x7u, nullptr},
    };
    for (const auto& row : rows)
    {
        std::vector<std::vector<float>> channels(static_cast<size_t>(row.channels));
        channels[0] = tone;
        channels[1] = tone;
        fixtures::WavSpec spec;
        spec.channels = row.channels;
        spec.channelMask = row.mask;
        const FC::Result result = FC::measure(
            wav(juce::String(row.name) + ".wav", signals::interleave(channels), spec));
        ASSERT_EQ(result.state, FC::ScanState::Complete) << row.name << ": " << result.error;
        EXPECT_EQ(result.channels, row.channels) << row.name;
        if (row.layout != nullptr)
        {
            EXPECT_EQ(result.layout, row.layout) << row.name;
        }
        EXPECT_NEAR(valueOf(result, Metric::Integrated), -23.0, 0.05) << row.name;
        EXPECT_TRUE(std::isfinite(valueOf(result, Metric::Lra))) << row.name;
    }
}

// A header may declare up to 65535 channels. Beyond the meter's 64 the file is refused before any
// channel layout or meter is built; beyond the decoder's own limit of 1024 the decoder refuses it
// first, and the file cannot be read at all.
TEST_F(FileCheckMeasure, HugeChannelCountsAreRefusedBeforeAnyLayout)
{
    const char* const tooMany = "Too many audio channels to measure (at most 64).";
    const struct
    {
        int channels;
        std::optional<std::uint32_t> mask;
        const char* error;
        int reported;
    } rows[] = {{65, std::nullopt, tooMany, 65},    {255, 0u, tooMany, 255},
                {255, std::nullopt, tooMany, 255},  {300, 0u, tooMany, 300},
                {1000, 0xffffffffu, tooMany, 1000}, {65535, 0u, "Could not read the audio file.", 0}};
    for (const auto& row : rows)
    {
        const juce::String name = "channels" + juce::String(row.channels) + (row.mask ? "-extensible" : "-plain");
        fixtures::WavSpec spec;
        spec.channels = row.channels;
        spec.channelMask = row.mask;
        const FC::Result result = FC::measure(
            wav(name + ".wav", std::vector<float>(static_cast<size_t>(row.channels) * 16, 0.25f), spec));
        EXPECT_EQ(result.state, FC::ScanState::Failed) << name;
        EXPECT_EQ(result.error, row.error) << name;
        EXPECT_EQ(result.channels, row.reported) << name;
        EXPECT_TRUE(result.layout.isEmpty()) << name;
        expectNoValues(result, name);
    }
}
