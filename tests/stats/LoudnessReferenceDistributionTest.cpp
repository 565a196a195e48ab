/*
 * Checks the reference distribution that loudness values are ranked against: cutting sorted values
 * to a percentile range, scaling the slice to 0 to 1, ranking and mapping through it, and filling
 * it from an engine or an audio file. The table and the first plain test call the arithmetic
 * directly and write to public fields. The fixture tests go through build and loadFromFile, so
 * their data starts in a timeline or a file. A failed build drops what an earlier one stored,
 * while the failed loads here leave it in place.
 */
#include "settings/SettingsTestHome.h"
#include "support/LongAudioFiles.h"
#include "support/LoudnessTestAccess.h"
#include "support/Signals.h"

#include "qel_loudness/stats/LoudnessReferenceDistribution.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "support/HostileAudioHeaders.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
struct RangeCase
{
    const char* name;
    std::vector<float> sorted;
    float lower, upper;
    bool ok;
    float minimum, maximum;
    std::vector<float> normalised;
};

class PercentileRange : public ::testing::TestWithParam<RangeCase>
{};

TEST_P(PercentileRange, SliceAndNormalisation)
{
    const auto& c = GetParam();
    float low = -1.0f, high = -1.0f;
    // Starts with a leftover value, so comparing with the expected list shows that a failing call
    // empties the vector and a good one replaces its content instead of appending.
    std::vector<float> out{42.0f};
    EXPECT_EQ(LoudnessReferenceDistribution::setPercentileRange(c.sorted, &low, &high, out, c.lower, c.upper), c.ok);
    EXPECT_EQ(out, c.normalised);
    if (c.ok)
    {
        EXPECT_FLOAT_EQ(low, c.minimum);
        EXPECT_FLOAT_EQ(high, c.maximum);
    }
}

// In the quartile row 0.25 and 0.75 fall on indexes 1 and 3, so the slice is 10, 20, 30 and 20
// becomes (20 - 10) / (30 - 10) = 0.5. Equal bounds would divide by zero, so a flat slice becomes
// 0.5 throughout. Bounds in the wrong order are swapped, and -1 and 2 are clamped to 0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Table, PercentileRange,
    ::testing::Values(RangeCase{"quartiles", {0, 10, 20, 30, 40}, 0.25f, 0.75f, true, 10, 30, {0, 0.5f, 1}},
                      RangeCase{
                          "fractions_ordered_first", {0, 10, 20, 30, 40}, 0.75f, 0.25f, true, 10, 30, {0, 0.5f, 1}},
                      RangeCase{"all_equal", {5, 5, 5, 5}, 0.1f, 0.9f, true, 5, 5, {0.5f, 0.5f, 0.5f, 0.5f}},
                      RangeCase{"clamped_fractions", {0, 10}, -1.0f, 2.0f, true, 0, 10, {0, 1}},
                      RangeCase{"empty", {}, 0.1f, 0.9f, false, 0, 0, {}}),
    [](const ::testing::TestParamInfo<RangeCase>& p) { return std::string(p.param.name); });

TEST(ReferenceDistribution, QuantileRankAndMapping)
{
    // Interpolates between neighbours: a quarter of the way from 0 to 10 is 2.5. An empty list has
    // nothing to interpolate and gives 0.5, and a fraction of 3 is clamped to 1, which is the last
    // value.
    EXPECT_FLOAT_EQ(LoudnessReferenceDistribution::quantile({0, 10}, 0.25f), 2.5f);
    EXPECT_FLOAT_EQ(LoudnessReferenceDistribution::quantile({}, 0.25f), 0.5f);
    EXPECT_FLOAT_EQ(LoudnessReferenceDistribution::quantile({7}, 0.9f), 7.0f);
    EXPECT_FLOAT_EQ(LoudnessReferenceDistribution::quantile({0, 10}, 3.0f), 10.0f);

    LoudnessReferenceDistribution d;
    // Without a distribution: the value or fraction clamped to [0, 1].
    EXPECT_FLOAT_EQ(d.rankOf(1, 1, 0.3f), 0.3f);
    EXPECT_FLOAT_EQ(d.rankOf(1, 1, -2.0f), 0.0f);
    EXPECT_FLOAT_EQ(d.mapFraction(1, 1, 0.25f, -30.0f, -10.0f), -25.0f);
    EXPECT_FLOAT_EQ(d.mapFraction(1, 1, 1.5f, -30.0f, -10.0f), -10.0f);
    float low = 1.0f, high = 2.0f;
    EXPECT_FALSE(d.getRange(1, 1, &low, &high));
    EXPECT_EQ(low, 1.0f) << "outputs untouched";
    EXPECT_EQ(high, 2.0f);

    // Fractions 0.25 and 0.75 of these five values are -30 and -10, so the slice -30, -20, -10 is
    // normalised to 0, 0.5, 1. The range, rank and mapping checks below rest on it.
    d.values[1] = {-40, -30, -20, -10, 0};
    ASSERT_TRUE(d.rebuild(false, 1, 0.25f, 0.75f));
    EXPECT_TRUE(d.hasDistribution(13, 1)) << "13 stands for the current type";
    EXPECT_FALSE(d.hasDistribution(13, 0));
    EXPECT_FALSE(d.hasAllDistributions());
    ASSERT_TRUE(d.getRange(1, 1, &low, &high));
    EXPECT_FLOAT_EQ(low, -30.0f);
    EXPECT_FLOAT_EQ(high, -10.0f);
    // normalised {0, 0.5, 1}: ranks by the share below, quantiles by interpolation.
    EXPECT_FLOAT_EQ(d.rankOf(1, 1, 0.5f), 1.0f / 3.0f);
    // 0 and 0.5 lie below 0.6, two of three. The check before finds only 0 below 0.5, because an
    // equal value does not count as below.
    EXPECT_FLOAT_EQ(d.rankOf(1, 1, 0.6f), 2.0f / 3.0f);
    // Fraction 0.25 of 0, 0.5, 1 lies halfway between the first two, at 0.25, which the target
    // range 0 to 10 turns into 2.5.
    EXPECT_FLOAT_EQ(d.mapFraction(1, 1, 0.25f, 0.0f, 10.0f), 2.5f);
    EXPECT_FALSE(d.rebuild(true, 13, 0.0f, 1.0f)) << "types without values fail the rebuild of all";
    EXPECT_TRUE(d.valid[1]);

    d.filePath = "/a/b.wav";
    d.fileName = "b.wav";
    d.scratch = {1, 2};
    LoudnessReferenceDistribution moved(std::move(d));
    EXPECT_EQ(moved.fileName, "b.wav");
    EXPECT_TRUE(moved.scratch.empty());
    EXPECT_TRUE(moved.hasDistribution(1, 1));
    moved.clear();
    EXPECT_FALSE(moved.hasDistribution(1, 1));
    EXPECT_EQ(moved.minimum[1], -160.0f);
    EXPECT_EQ(moved.maximum[1], 40.0f);
    EXPECT_TRUE(moved.fileName.isEmpty());
}

struct EngineDistribution : ::testing::Test
{
    ScopedTestHome home;
};

TEST_F(EngineDistribution, BuildReadsTheTimelineOfTheSelectedTypes)
{
    Loudness engine;
    {
        std::lock_guard lock(LoudnessTestAccess::analysisMutex(engine));
        auto& t = LoudnessTestAccess::timeline(engine);
        ASSERT_TRUE(t.initialize(2, 5));
        // Block b and channel c hold -30 + 5b + c, so the values all differ and the expected list
        // shows which cells were read: block 2 of channel 1, for example, is -19.
        for (int b = 0; b < 5; ++b)
            for (int c = 0; c < 2; ++c)
                t.cell(b, 1, c)[0] = -30.0f + 5.0f * (float) b + (float) c; // Short term
        t.cell(4, 1, 1)[0] = -std::numeric_limits<float>::infinity();       // left out
    }
    engine.setBool(PluginParamBool::analyzeAll, false, true);
    engine.setInt(PluginParamInt::loudnessTypeV2, 1, true);
    // These settings are in percent, unlike the fractions from 0 to 1 that rebuild takes. 0 and
    // 100 cut nothing off, so the bounds are the lowest and the highest finite value.
    engine.setFloat(PluginParamFloat::sourceMinPercentile, 0.0f, true);
    engine.setFloat(PluginParamFloat::sourceMaxPercentile, 100.0f, true);

    LoudnessReferenceDistribution d;
    ASSERT_TRUE(d.build(engine, engine));
    // Both channels are merged and sorted. The tenth value, -9, was overwritten with minus
    // infinity above.
    EXPECT_EQ(d.values[1], (std::vector<float>{-30, -29, -25, -24, -20, -19, -15, -14, -10}));
    EXPECT_FLOAT_EQ(d.minimum[1], -30.0f);
    EXPECT_FLOAT_EQ(d.maximum[1], -10.0f);
    EXPECT_EQ(d.normalised[1].size(), 9u);
    EXPECT_FALSE(d.valid[0]) << "only the selected type";

    // All twelve: Momentary has no finite value, so the build fails and leaves nothing.
    engine.setBool(PluginParamBool::analyzeAll, true, true);
    EXPECT_FALSE(d.build(engine, engine));
    EXPECT_FALSE(d.valid[1]);
    EXPECT_TRUE(d.values[1].empty());

    Loudness empty;
    EXPECT_FALSE(d.build(engine, empty)) << "no blocks";
}

TEST_F(EngineDistribution, LoadingFromAFile)
{
    Loudness engine;
    juce::AudioFormatManager formats;
    int calls = 0;
    const auto progress = [&calls](double) { return ++calls > 0; };
    LoudnessReferenceDistribution d;
    // A distribution made beforehand, which the failing loads must leave alone; it is compared
    // after the tone has been loaded.
    d.values[0] = {1, 2, 3};
    ASSERT_TRUE(d.rebuild(false, 0, 0.0f, 1.0f));

    EXPECT_FALSE(d.loadFromFile({}, engine, formats, progress));
    EXPECT_FALSE(
        d.loadFromFile(home.getFolder().getChildFile("missing.wav").getFullPathName(), engine, formats, progress));
    EXPECT_EQ(calls, 0) << "rejected paths never report progress";

    const auto garbage = home.getFolder().getChildFile("garbage.wav");
    ASSERT_TRUE(garbage.replaceWithText("RIFF not really a wave file"));
    EXPECT_FALSE(d.loadFromFile(garbage.getFullPathName(), engine, formats, progress));

    // What the reader refuses: an AIFF of 0 bits per sample, a FIFO whose open would block for
    // ever.
    hostile::Aiff zeroBits;
    zeroBits.bitsPerSample = 0;
    zeroBits.dataFirst = true;
    const auto aiff = home.getFolder().getChildFile("zero-bits.aiff");
    const auto aiffBytes = hostile::aiff(zeroBits);
    ASSERT_TRUE(aiff.replaceWithData(aiffBytes.data(), aiffBytes.size()));
    EXPECT_FALSE(d.loadFromFile(aiff.getFullPathName(), engine, formats, progress));
    const auto fifo = home.getFolder().getChildFile("fifo.wav");
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE(d.loadFromFile(fifo.getFullPathName(), engine, formats, progress));
    EXPECT_EQ(calls, 0) << "refused files never report progress";

    // A real file is read and analysed, but the whole-file analysis fills no timeline: the build
    // fails and the distribution stays as it was.
    // A second of a 1 kHz tone, 24 bits at 48 kHz.
    const auto writeTone = [](const juce::File& file, juce::AudioFormat&& format) {
        const auto tone = signals::sine(48000, 1000, 0.5, 48000);
        juce::AudioBuffer<float> buffer(1, (int) tone.size());
        buffer.copyFrom(0, 0, tone.data(), (int) tone.size());
        // A writer that was created owns the stream passed as a raw pointer. Both are destroyed
        // when the lambda returns, so the file is complete and closed before it is loaded.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(new juce::FileOutputStream(file), 48000, 1, 24, {}, 0));
        return writer != nullptr && writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
    };
    const auto wav = home.getFolder().getChildFile("tone.wav");
    ASSERT_TRUE(writeTone(wav, juce::WavAudioFormat()));
    // Starts below zero so that the first report passes the comparison. After that a report may
    // repeat the one before it but not fall below it.
    double last = -1.0;
    EXPECT_FALSE(d.loadFromFile(wav.getFullPathName(), engine, formats, [&](double p) {
        EXPECT_GE(p, last);
        last = p;
        return true;
    }));
    EXPECT_GE(last, 0.5) << "read to the end before analysing";
    EXPECT_TRUE(d.hasDistribution(0, 0));
    EXPECT_EQ(d.values[0], (std::vector<float>{1, 2, 3}));

    // Cancelling while reading stops at once.
    int seen = 0;
    // Answers true once and false on the second report. A count that stays at 2 shows that no
    // report follows the refusal.
    EXPECT_FALSE(d.loadFromFile(wav.getFullPathName(), engine, formats, [&](double) { return ++seen < 2; }));
    EXPECT_EQ(seen, 2);

    // A FLAC without a total, as large as twenty minutes of music (144 MB, most of it padding):
    // read to its end like any other, never refused for the audio its bytes could hold.
    const auto flac = home.getFolder().getChildFile("no total.flac");
    ASSERT_TRUE(writeTone(flac, juce::FlacAudioFormat()));
    ASSERT_TRUE(testsupport::zeroFlacTotal(flac) && testsupport::padFlac(flac, juce::int64{144} << 20));
    // Set back so that the check at the end cannot pass on the progress left by the wave file.
    last = -1.0;
    EXPECT_FALSE(d.loadFromFile(flac.getFullPathName(), engine, formats, [&](double p) {
        last = p;
        return true;
    }));
    EXPECT_GE(last, 0.5) << "read to the end before analysing";
}
} // namespace
