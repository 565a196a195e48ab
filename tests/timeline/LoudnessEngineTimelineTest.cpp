#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/timeline/LoudnessTimeline.h"
#include "support/LoudnessTestAccess.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <limits>

namespace
{
using testsupport::inf;

class TimelineCsv : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("qel-timeline-" + juce::Uuid().toString());
};
} // namespace

TEST_F(TimelineCsv, LinkedTypeWritesOneLinePerBlock)
{
    LoudnessTimeline t;
    ASSERT_TRUE(t.initialize(2, 3));
    const float v[4] = {-23.0f, 0.5f, -7.25f, 1.5f};
    t.setValues(1, LOUDNESS_TYPE_SHORT_TERM_LINKED, 0, v);

    const auto file = folder.getChildFile("linked.csv");
    ASSERT_TRUE(t.writeCsv(file, LOUDNESS_TYPE_SHORT_TERM_LINKED));
    // Floats 0, 2 and 3 of the cell (the rank in float 1 is not written), then two zeros.
    EXPECT_EQ(file.loadFileAsString(), "0,-inf,-inf,-inf,0.000000,0.000000\n"
                                       "1,-23.000000,-7.250000,1.500000,0.000000,0.000000\n"
                                       "2,-inf,-inf,-inf,0.000000,0.000000\n");
    juce::StringArray lines;
    lines.addLines(file.loadFileAsString().trimEnd());
    EXPECT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("0,"));
}

TEST_F(TimelineCsv, PerChannelTypeWritesChannelAfterChannel)
{
    LoudnessTimeline t;
    ASSERT_TRUE(t.initialize(2, 2));
    for (int b = 0; b < 2; ++b)
        for (int c = 0; c < 2; ++c)
        {
            const float v[4] = {(float) (10 * c + b), 0.0f, -1.0f, -2.0f};
            t.setValues(b, LOUDNESS_TYPE_TRUE_PEAK, c, v);
        }
    EXPECT_EQ(t.toCsv(LOUDNESS_TYPE_TRUE_PEAK), "0,0.000000,-1.000000,-2.000000,0.000000,0.000000\n"
                                                "1,1.000000,-1.000000,-2.000000,0.000000,0.000000\n"
                                                "0,10.000000,-1.000000,-2.000000,0.000000,0.000000\n"
                                                "1,11.000000,-1.000000,-2.000000,0.000000,0.000000\n");
    // The current type (13) reads the Momentary cells; no channels, no lines; no type, no text.
    EXPECT_EQ(t.toCsv(LOUDNESS_TYPE_CURRENT), t.toCsv(LOUDNESS_TYPE_MOMENTARY));
    LoudnessTimeline none;
    ASSERT_TRUE(none.allocate(0, 4));
    EXPECT_EQ(none.toCsv(LOUDNESS_TYPE_TRUE_PEAK), "");
    EXPECT_EQ(none.toCsv(LOUDNESS_TYPE_TRUE_PEAK_LINKED).size(), 4u * 35u);
    EXPECT_EQ(t.toCsv(LOUDNESS_TYPE_AUTO), "");
}

TEST_F(TimelineCsv, FileIsReplacedWholeOrLeftAlone)
{
    LoudnessTimeline t;
    ASSERT_TRUE(t.initialize(1, 1));
    const auto file = folder.getChildFile("dump.csv");
    ASSERT_TRUE(file.replaceWithText("an older, longer dump\nline two\nline three\n"));

    ASSERT_TRUE(t.writeCsv(file, LOUDNESS_TYPE_MOMENTARY));
    EXPECT_EQ(file.loadFileAsString(), "0,-inf,-inf,-inf,0.000000,0.000000\n");

    // A folder in the way, a missing parent folder or no type: false, nothing written.
    EXPECT_FALSE(t.writeCsv(folder, LOUDNESS_TYPE_MOMENTARY));
    EXPECT_FALSE(t.writeCsv(folder.getChildFile("missing/dump.csv"), LOUDNESS_TYPE_MOMENTARY));
    EXPECT_FALSE(t.writeCsv(file, LOUDNESS_TYPE_AUTO));
    EXPECT_EQ(file.loadFileAsString(), "0,-inf,-inf,-inf,0.000000,0.000000\n");
    // No temporary file is left beside the dump (hidden ones included).
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

TEST(EngineTimeline, MaximumOverBlocksAndChannels)
{
    Loudness engine;
    EXPECT_EQ(engine.getTimelinePeak(), -inf);

    ASSERT_TRUE(LoudnessTestAccess::timeline(engine).initialize(2, 4));
    const float peak[4] = {-3.5f, 0.0f, 0.0f, 0.0f};
    LoudnessTestAccess::timeline(engine).setValues(2, LOUDNESS_TYPE_PEAK, 1, peak);
    EXPECT_EQ(engine.getTimelinePeak(), -3.5f);

    // Finite values only, over every block and channel of the type; each float on its own.
    struct Write
    {
        int block, type, channel;
        float value;
    };
    for (const Write& w :
         {Write{0, LOUDNESS_TYPE_PEAK, 0, -6.0f}, Write{3, LOUDNESS_TYPE_PEAK, 0, -1.25f},
          Write{1, LOUDNESS_TYPE_PEAK_LINKED, 0, 2.0f}, Write{0, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, -30.0f},
          Write{3, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, -31.0f}})
    {
        const float v[4] = {w.value, 0.0f, w.value - 100.0f, 0.0f};
        LoudnessTestAccess::timeline(engine).setValues(w.block, w.type, w.channel, v);
    }
    EXPECT_EQ(engine.getTimelinePeak(), -1.25f);
    EXPECT_EQ(engine.getTimelineMax(LOUDNESS_TYPE_PEAK_LINKED, 0), 2.0f);
    EXPECT_EQ(engine.getTimelineMax(LOUDNESS_TYPE_INTEGRATED_LINKED, 0), -30.0f);
    EXPECT_EQ(engine.getTimelineMax(LOUDNESS_TYPE_INTEGRATED_LINKED, 2), -130.0f);
    EXPECT_EQ(engine.getTimelineMax(LOUDNESS_TYPE_PEAK, 1), 0.0f);
    EXPECT_EQ(engine.getTimelineMax(LOUDNESS_TYPE_MOMENTARY, 0), -inf);
    EXPECT_EQ(engine.getTimelineMax(LOUDNESS_TYPE_PEAK, 4), -inf);
    EXPECT_EQ(engine.getTimelineMax(LOUDNESS_TYPE_PEAK, -1), -inf);
    EXPECT_EQ(engine.getTimelineMax(LOUDNESS_TYPE_AUTO, 0), -inf);

    // Negative maxima are found as well as positive ones (the first finite value counts).
    ASSERT_TRUE(LoudnessTestAccess::timeline(engine).initialize(1, 2));
    const float low[4] = {-150.0f, 0.0f, 0.0f, 0.0f};
    LoudnessTestAccess::timeline(engine).setValues(1, LOUDNESS_TYPE_PEAK, 0, low);
    EXPECT_EQ(engine.getTimelinePeak(), -150.0f);

    // A per-channel type without channels has no maximum.
    ASSERT_TRUE(LoudnessTestAccess::timeline(engine).allocate(0, 2));
    EXPECT_EQ(engine.getTimelinePeak(), -inf);
}

TEST(EngineTimeline, CopiesAndClearingTheResults)
{
    Loudness engine, other;
    ASSERT_TRUE(LoudnessTestAccess::timeline(engine).initialize(2, 2));
    LoudnessTestAccess::timeline(engine).cell(1, LOUDNESS_TYPE_RMS, 1)[0] = -18.0f;
    ASSERT_TRUE(LoudnessTestAccess::timeline(other).initialize(1, 5));

    EXPECT_EQ(&engine.getGuardedVector(), &LoudnessTestAccess::timeline(engine));
    EXPECT_EQ(&engine.getGuardedVector(&other), &LoudnessTestAccess::timeline(other));

    LoudnessTimeline copy;
    copy.copyFromEngine(engine);
    EXPECT_TRUE(copy.equal(LoudnessTestAccess::timeline(engine), LOUDNESS_TYPE_CURRENT, 0.0f, false));
    EXPECT_EQ(copy.findCell(1, LOUDNESS_TYPE_RMS, 1)[0], -18.0f);
    copy.copyFromEngine(other);
    EXPECT_EQ(copy.getBlockCount(), 5);

    // Clearing the analysis results from a finished state drops the timeline's blocks.
    engine.setStopped();
    engine.clearOptimization();
    EXPECT_EQ(engine.getOptimizationState(), LoudnessOptimizationState::idle);
    EXPECT_EQ(engine.readTimeline([](const LoudnessTimeline& t) { return t.getBlockCount(); }), 0);
    EXPECT_EQ(engine.readTimeline([](const LoudnessTimeline& t) { return t.getMeasurementCount(); }), 0u);
    // From idle nothing was analysed: the timeline is left alone, only the level distribution goes.
    auto& distribution = LoudnessTestAccess::referenceDistribution(other);
    distribution.values[LOUDNESS_TYPE_SHORT_TERM] = {-30.0f, -20.0f, -10.0f, 0.0f};
    distribution.normalised[LOUDNESS_TYPE_SHORT_TERM] = {0.1f, 0.2f, 0.3f, 0.4f};
    distribution.valid[LOUDNESS_TYPE_SHORT_TERM] = true;
    ASSERT_FLOAT_EQ(other.rankInDistribution(LOUDNESS_TYPE_SHORT_TERM, 0.25f), 0.5f);
    other.clearOptimization();
    EXPECT_EQ(other.readTimeline([](const LoudnessTimeline& t) { return t.getBlockCount(); }), 5);
    EXPECT_FLOAT_EQ(other.rankInDistribution(LOUDNESS_TYPE_SHORT_TERM, 0.25f), 0.25f);
    EXPECT_FALSE(other.readReferenceDistribution(
        [](const LoudnessReferenceDistribution& d) { return d.hasDistribution(LOUDNESS_TYPE_SHORT_TERM, 0); }));
}
