/*
 * Checks the optimizer of the engine: ranking timeline blocks by loudness, deriving distribution
 * ranges, and mapping levels to the target range. A ranking run moves the optimization state from
 * 3 to 4 to 5 and writes its ranks back into the timeline, unless it is cancelled or the state
 * changes meanwhile. Range derivation depends on that same state and on a process-wide display
 * setting. The fixture gives each test a fresh engine, and tests that touch its timeline or
 * reference distribution directly hold the analysis mutex.
 */
#include "settings/SettingsTestHome.h"
#include "support/LoudnessTestAccess.h"

#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/settings/LoudnessDisplaySettings.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using testsupport::inf;
using F = PluginParamFloat;
using I = PluginParamInt;
constexpr int momentary = 0;
constexpr int shortTermLinked = 6;

struct OptimizerTest : ::testing::Test
{
    // Members are built in order and destroyed in reverse, so the test home is in place before the
    // engine exists and until after it is gone.
    ScopedTestHome home;
    Loudness engine;

    // float 0 of every Momentary cell (2 channels) and every linked Short-term cell: the values
    // in block order, channel 1 one LU higher, the linked cells five LU lower (all inside the
    // default source range of -30 to -10 LUFS).
    void fill(const std::vector<float>& values)
    {
        // The timeline is reached past the engine's own interface, so the lock has to be taken
        // here. It is released on return, before a test starts a run.
        std::lock_guard lock(LoudnessTestAccess::analysisMutex(engine));
        auto& t = LoudnessTestAccess::timeline(engine);
        ASSERT_TRUE(t.initialize(2, static_cast<int>(values.size())));
        for (int b = 0; b < static_cast<int>(values.size()); ++b)
        {
            t.cell(b, momentary, 0)[0] = values[static_cast<std::size_t>(b)];
            t.cell(b, momentary, 1)[0] = values[static_cast<std::size_t>(b)] + 1.0f;
            t.cell(b, shortTermLinked, 0)[0] = values[static_cast<std::size_t>(b)] - 5.0f;
        }
    }

    // Collects one float of a cell over all blocks: index 0 is the loudness value and index 1 the
    // rank. The floats are copied out while readTimeline runs, so the result stays valid after
    // later runs.
    std::vector<float> field(int type, int channel, int index)
    {
        return engine.readTimeline([&](const LoudnessTimeline& t) {
            std::vector<float> out;
            for (int b = 0; b < t.getBlockCount(); ++b)
                out.push_back(t.findCell(b, type, channel)[index]);
            return out;
        });
    }
};

struct StateLog : LoudnessListener
{
    // Must be set before a run reaches state 5, because the hook reads the timeline through it.
    Loudness* engine = nullptr;
    std::vector<std::string> log;
    std::vector<float> ranksSeen; // float 1 of Momentary channel 0, read when state 5 is announced
    void optimizationStateChanged(int from, int to) override
    {
        log.push_back(std::to_string(from) + "->" + std::to_string(to));
        // Told after the locks are released: reading the timeline from the hook must not hang,
        // and it already holds the results.
        if (to == 5)
            ranksSeen = engine->readTimeline([](const LoudnessTimeline& t) {
                std::vector<float> out;
                for (int b = 0; b < t.getBlockCount(); ++b)
                    out.push_back(t.findCell(b, momentary, 0)[1]);
                return out;
            });
    }
};

TEST_F(OptimizerTest, EmptyTimelineEndsInStateFiveWithoutACallback)
{
    StateLog log;
    log.engine = &engine;
    engine.addLoudnessListener(&log);
    int calls = 0;
    EXPECT_TRUE(engine.startOptimizing(true, true, [&](float) { return ++calls > 0; }));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(engine.getOptimizationState(), 5);
    // Even with no blocks to rank, the run passes through each state and announces it.
    EXPECT_EQ(log.log, (std::vector<std::string>{"0->3", "3->4", "4->5"}));
    EXPECT_EQ(engine.readTimeline([](const LoudnessTimeline& t) { return t.getBlockCount(); }), 0);
    engine.removeLoudnessListener(&log);
}

TEST_F(OptimizerTest, RanksAreWrittenBackAndAnnouncedOutsideTheLocks)
{
    fill({-20, -23, -21, -22});
    engine.setBool(PluginParamBool::analyzeAll, false, true);
    engine.setInt(PluginParamInt::loudnessTypeV2, momentary, true);
    StateLog log;
    log.engine = &engine;
    engine.addLoudnessListener(&log);
    std::vector<float> fractions;
    EXPECT_TRUE(engine.startOptimizing(true, true, [&](float f) {
        fractions.push_back(f);
        return true;
    }));
    // log is local to the test while the engine belongs to the fixture and lives longer, so the
    // listener has to be taken out before the test ends.
    engine.removeLoudnessListener(&log);
    EXPECT_EQ(engine.getOptimizationState(), 5);
    ASSERT_FALSE(fractions.empty()) << "the callback runs at least once while ranking";
    for (float f : fractions)
    {
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
    }
    // A rank is the position in ascending order divided by the count less one. The order here is
    // -23, -22, -21, -20, so block 2 with -21 is at position 2 and gets 2/3. Channel 1 is shifted
    // by one LU as a whole and therefore has the same ranks.
    const std::vector<float> expected{1.0f, 0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
    for (int channel : {0, 1})
    {
        const auto ranks = field(momentary, channel, 1);
        ASSERT_EQ(ranks.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(ranks[i], expected[i]) << "channel " << channel << ", block " << i;
        EXPECT_EQ(field(momentary, channel, 3), std::vector<float>(4, -inf));
    }
    EXPECT_EQ(field(shortTermLinked, 0, 1), std::vector<float>(4, -inf)) << "only the selected type";
    // The hook saw the final ranks, so they were written before state 5 was announced.
    EXPECT_EQ(log.ranksSeen, field(momentary, 0, 1));
    EXPECT_EQ(log.log.back(), "4->5");
}

TEST_F(OptimizerTest, OneLinkedTypeRanksExactlyOnePair)
{
    fill({-20, -23, -21, -22});
    engine.setBool(PluginParamBool::analyzeAll, false, true);
    engine.setInt(PluginParamInt::loudnessTypeV2, shortTermLinked, true);
    float last = 0.0f;
    // The second argument is the parallel flag. Ranking must give the same result without it, but
    // then reports no progress.
    ASSERT_TRUE(engine.startOptimizing(true, false, [&](float f) {
        last = f;
        return true;
    }));
    EXPECT_EQ(last, 0.0f) << "without the parallel flag the callback is never called";
    EXPECT_EQ(field(shortTermLinked, 0, 1), (std::vector<float>{1.0f, 0.0f, 2.0f / 3.0f, 1.0f / 3.0f}));
    EXPECT_EQ(field(momentary, 0, 1), std::vector<float>(4, -inf));
    EXPECT_EQ(field(momentary, 1, 1), std::vector<float>(4, -inf));
}

TEST_F(OptimizerTest, AllTypesRankEveryChannelWithValues)
{
    fill({-20, -23, -21, -22});
    engine.setBool(PluginParamBool::analyzeAll, true, true);
    // An empty callback is accepted; the run then simply has nobody to report to.
    ASSERT_TRUE(engine.startOptimizing(true, true, {}));
    // Block 1 is the quietest in both channels, so its rank is 0. The linked cells lie five LU
    // lower but keep the same order, so block 0 ranks highest there with 1.
    EXPECT_FLOAT_EQ(field(momentary, 1, 1)[1], 0.0f);
    EXPECT_FLOAT_EQ(field(shortTermLinked, 0, 1)[0], 1.0f);
    // Types without values get minus infinity for every block.
    EXPECT_EQ(field(2, 0, 1), std::vector<float>(4, -inf));
}

TEST_F(OptimizerTest, CancelledOrInterruptedRunsLeaveTheTimeline)
{
    fill({-20, -23, -21, -22});
    const auto before = engine.copyTimeline();

    // A callback that returns false cancels the run: startOptimizing reports false and no ranks
    // are written.
    EXPECT_FALSE(engine.startOptimizing(true, true, [](float) { return false; }));
    EXPECT_EQ(engine.getOptimizationState(), 4) << "cancelled: state 4 until someone waits";
    EXPECT_TRUE(engine.copyTimeline().equal(before, 13, 0.0f, false));

    // Another thread moves the state away from 4 while the run ranks: the results are dropped.
    EXPECT_TRUE(engine.startOptimizing(true, true, [this](float) {
        engine.changeOptimizationState(3);
        return true;
    }));
    // The run returned true although its results were dropped, so the return value alone does not
    // prove that ranks were written. The state set by the callback stays and is not overwritten
    // with 5.
    EXPECT_EQ(engine.getOptimizationState(), 3);
    EXPECT_TRUE(engine.copyTimeline().equal(before, 13, 0.0f, false));
}

// Sets the process-wide loadPresetRanges flag for one scope and puts the previous value back at
// the end. Scopes may nest: an inner one restores what the outer one had set. The settings mutex
// is held just for the access itself, so it is free while the engine runs inside the scope.
struct ScopedLoadPresetRanges
{
    explicit ScopedLoadPresetRanges(bool on)
    {
        auto& s = LoudnessDisplaySettings::get();
        std::lock_guard lock(s.mutex);
        previous = s.loadPresetRanges;
        s.loadPresetRanges = on;
    }
    ~ScopedLoadPresetRanges()
    {
        auto& s = LoudnessDisplaySettings::get();
        std::lock_guard lock(s.mutex);
        s.loadPresetRanges = previous;
    }
    bool previous = false;
};

TEST_F(OptimizerTest, OptimizedRangesBecomeTheDistributionRanges)
{
    ScopedLoadPresetRanges off(false);
    engine.prepare(512, 2, 2, 48000.0);
    // Puts known source ranges in and overwrites the result rows with {-160, 40}, a pair that the
    // derivation below does not produce. A row that still holds it was therefore not touched. It
    // has to run again before each case that should start from untouched rows.
    const auto setSources = [this] {
        engine.editAnalysisRanges([](LoudnessOptimizationState& s) {
            s.sourceRanges[0][momentary] = {-30.0f, -12.0f};
            s.sourceRanges[1][momentary] = {-25.0f, -8.0f};
            for (auto* rows : {&s.distributionRanges, &s.distributionCentres})
                for (auto& row : *rows)
                    row[momentary] = {-160.0f, 40.0f};
        });
    };
    // Returns copies in a fixed order: the ranges of channels 0 and 1, then the centres of
    // channels 0 and 1.
    const auto momentaryRows = [this] {
        return engine.editAnalysisRanges([](LoudnessOptimizationState& s) {
            return std::vector<std::pair<float, float>>{
                s.distributionRanges[0][momentary], s.distributionRanges[1][momentary],
                s.distributionCentres[0][momentary], s.distributionCentres[1][momentary]};
        });
    };

    for (const int state : {0, 5})
    {
        setSources();
        engine.changeOptimizationState(state);
        engine.applyOptimizedRanges(13, -1);
        EXPECT_EQ(momentaryRows()[0], std::make_pair(-160.0f, 40.0f)) << "nothing in state " << state;
    }

    setSources();
    engine.changeOptimizationState(3);
    {
        ScopedLoadPresetRanges on(true);
        EXPECT_FALSE(engine.mayDeriveRanges());
        engine.applyOptimizedRanges(13, -1);
        EXPECT_EQ(momentaryRows()[0], std::make_pair(-160.0f, 40.0f)) << "ranges come from presets";
    }
    ASSERT_TRUE(engine.mayDeriveRanges());
    // Channel -1 joins the source ranges of both channels: the lower minimum of -30 and -25 and
    // the higher maximum of -12 and -8 give {-30, -8}. The centre rows hold midpoint and width:
    // (-30 - 8) / 2 = -19 and -8 + 30 = 22.
    engine.applyOptimizedRanges(13, -1);
    const auto rows = momentaryRows();
    EXPECT_EQ(rows[0], std::make_pair(-30.0f, -8.0f));
    EXPECT_EQ(rows[1], std::make_pair(-30.0f, -8.0f));
    EXPECT_EQ(rows[2], std::make_pair(-19.0f, 22.0f));
    EXPECT_EQ(rows[3], std::make_pair(-19.0f, 22.0f));

    // One channel only.
    setSources();
    // With channel 1 named, its own source range {-25, -8} is used unjoined, and it is written to
    // the row of channel 0 as well.
    engine.applyOptimizedRanges(momentary, 1);
    EXPECT_EQ(momentaryRows()[0], std::make_pair(-25.0f, -8.0f));
}

TEST_F(OptimizerTest, DistributionRangesFromTheReferenceDistribution)
{
    ScopedLoadPresetRanges off(false);
    engine.prepare(512, 2, 2, 48000.0);
    {
        std::lock_guard lock(LoudnessTestAccess::analysisMutex(engine));
        auto& d = LoudnessTestAccess::referenceDistribution(engine);
        d.values[momentary] = {-40, -30, -20, -10, 0};
        // The fractions pick positions in the five sorted values: 0.25 * 4 = 1 gives -30 and 0.75
        // * 4 = 3 gives -10. These become the range, with midpoint -20 and width 20.
        ASSERT_TRUE(d.rebuild(false, momentary, 0.25f, 0.75f));
    }
    // Takes the range from channel 1 and the centre from channel 0, so that one pair shows that
    // both channels were written.
    const auto row = [this](int type) {
        return engine.editAnalysisRanges([type](LoudnessOptimizationState& s) {
            return std::make_pair(s.distributionRanges[1][static_cast<std::size_t>(type)],
                                  s.distributionCentres[0][static_cast<std::size_t>(type)]);
        });
    };
    const auto before = row(1);
    engine.changeOptimizationState(3);
    {
        ScopedLoadPresetRanges on(true);
        engine.applyDistributionRanges(13);
        EXPECT_NE(row(momentary).first, std::make_pair(-30.0f, -10.0f));
    }
    engine.applyDistributionRanges(13);
    EXPECT_EQ(row(momentary).first, std::make_pair(-30.0f, -10.0f));
    EXPECT_EQ(row(momentary).second, std::make_pair(-20.0f, 20.0f));
    EXPECT_EQ(row(1), before) << "a type without a distribution keeps its rows";
}

TEST_F(OptimizerTest, MapToTargetAndMapFraction)
{
    engine.setInt(PluginParamInt::loudnessTypeV2, momentary, true);
    engine.setFloat(F::sourceMinLUFS, -30.0f, true);
    engine.setFloat(F::sourceMaxLUFS, -10.0f, true);
    engine.setFloat(F::targetMinLUFS, -24.0f, true);
    engine.setFloat(F::targetMaxLUFS, -14.0f, true);
    struct Row
    {
        int distributionType;
        float source, rank, expected;
    };
    // Type 3 maps the source level: -20 is halfway through -30 to -10 and gives -24 + 0.5 * 10 =
    // -19, and -40 is clamped to the lower end. Types 0 and 1 map the rank instead: 0.25 gives
    // -21.5, and 1.5 is clamped to 1 and gives -14. Minus infinity in the input that is used comes
    // out unchanged.
    for (const Row& r : {Row{3, -20.0f, 0.9f, -19.0f}, Row{3, -40.0f, 0.5f, -24.0f}, Row{3, -inf, 0.5f, -inf},
                         Row{0, -20.0f, 0.25f, -21.5f}, Row{1, -20.0f, 1.5f, -14.0f}, Row{2, -20.0f, 0.5f, -19.0f},
                         Row{0, -20.0f, -inf, -inf}})
    {
        engine.setInt(PluginParamInt::distributionType, r.distributionType, true);
        const float t = engine.mapToTarget(r.source, r.rank);
        if (std::isinf(r.expected))
            EXPECT_EQ(t, r.expected) << r.distributionType;
        else
            EXPECT_FLOAT_EQ(t, r.expected) << r.distributionType << " " << r.source << " " << r.rank;
    }

    // With a reference distribution for the type, its quantile maps the rank.
    {
        std::lock_guard lock(LoudnessTestAccess::analysisMutex(engine));
        auto& d = LoudnessTestAccess::referenceDistribution(engine);
        d.values[momentary] = {0, 1, 2};
        // Written directly instead of through rebuild, to get a curve that is clearly not a
        // straight line: the middle point is 0.2 and not 0.5.
        d.normalised[momentary] = {0.0f, 0.2f, 1.0f};
        d.valid[momentary] = true;
    }
    engine.setInt(PluginParamInt::distributionType, 2, true);
    // Rank 0.25 falls at position 0.25 * 2 = 0.5, halfway between 0.0 and 0.2, so the mapped
    // fraction is 0.1.
    EXPECT_FLOAT_EQ(engine.mapToTarget(-20.0f, 0.25f), -24.0f + 0.1f * 10.0f);
    // Type 13 leads to the Momentary distribution here, Momentary being the selected type.
    // Position 0.75 * 2 = 1.5 lies halfway between 0.2 and 1.0, which gives 0.6 and so 6.
    EXPECT_FLOAT_EQ(engine.mapFraction(13, 0.75f, 0.0f, 10.0f), 6.0f);
    EXPECT_FLOAT_EQ(engine.mapFraction(1, 0.75f, 0.0f, 10.0f), 7.5f) << "no distribution for Short term";
}
} // namespace

namespace
{
TEST_F(OptimizerTest, LookaheadTargetLevels)
{
    engine.setInt(I::loudnessTypeV2, momentary, true);
    engine.setFloat(F::sourceMinLUFS, -30.0f, true);
    engine.setFloat(F::sourceMaxLUFS, -10.0f, true);
    engine.setFloat(F::targetMinLUFS, -24.0f, true);
    engine.setFloat(F::targetMaxLUFS, -14.0f, true);
    engine.setInt(I::lookaheadModeV2, 2, true); // mean
    engine.setFloat(F::lookaheadMsV2, 0.0f, true);

    // A timeline of the test's own, passed in by argument, so the engine's analysis mutex is not
    // needed.
    LoudnessTimeline t;
    float statistic = 0.0f;
    EXPECT_EQ(engine.computeLookahead(t, 0, 0, momentary, 0.0f, &statistic), -inf) << "empty timeline";
    ASSERT_TRUE(t.initialize(1, 6));
    const float values[] = {-20, -5, -40, -40, -40, -170};
    for (int b = 0; b < 6; ++b)
        t.cell(b, momentary, 0)[0] = values[b];

    struct Row
    {
        int block, lowLevel;
        float hold, expected;
    };
    // Inside the source range the level is mapped linearly. Outside it, mode 0 keeps the distance
    // to the edge: -5 is 5 above -10 and gives -14 + 5 = -9, and -40 is 10 below -30 and gives
    // -34. For low levels, mode 1 adds the hold to the level (-40 - 3 = -43), mode 2 keeps the
    // level, and mode 3 gives -160 unless the level is already lower.
    for (const Row& r : {Row{0, 0, 0, -19}, Row{1, 0, 0, -9}, Row{2, 0, 0, -34}, Row{2, 1, -3, -43}, Row{2, 2, 0, -40},
                         Row{2, 3, 0, -160}, Row{5, 3, 0, -170}})
    {
        engine.setInt(I::lowLevelTypeV3, r.lowLevel, true);
        EXPECT_FLOAT_EQ(engine.computeLookahead(t, r.block, 0, 13, r.hold, &statistic), r.expected)
            << "block " << r.block << ", low-level mode " << r.lowLevel;
        // With a lookahead of 0 ms the window is the block itself, so the mean equals its value.
        EXPECT_FLOAT_EQ(statistic, values[r.block]);
    }

    // 100 ms at the engine's rate (48 kHz) in blocks of 1600 samples: a window of four blocks,
    // forward, clamped at the end of the timeline.
    engine.setSampleRate(48000.0f);
    engine.setInt(I::blockSizeUnits, 0, true);
    engine.setFloat(F::blockSize, 1600.0f, true);
    // 100 ms are 4800 samples, or three blocks of 1600, and the starting block is counted as well,
    // which makes four.
    engine.setFloat(F::lookaheadMsV2, 100.0f, true);
    engine.setInt(I::lowLevelTypeV3, 2, true);
    engine.computeLookahead(t, 0, 0, momentary, 0.0f, &statistic);
    EXPECT_FLOAT_EQ(statistic, (-20.0f - 5.0f - 40.0f - 40.0f) / 4.0f);
    // From block 4 the window runs past the end, so the last block, -170, stands in for the two
    // missing ones and counts three times.
    engine.computeLookahead(t, 4, 0, momentary, 0.0f, &statistic);
    EXPECT_FLOAT_EQ(statistic, (-40.0f - 170.0f - 170.0f - 170.0f) / 4.0f);
}
} // namespace
