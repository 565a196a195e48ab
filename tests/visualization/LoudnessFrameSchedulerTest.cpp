/*
 * Drives the frame scheduler tick by tick without a clock and compares the frames it asks for with
 * patterns written as text. A tick reports whether something changed; after a granted frame its
 * cost is fed back, and the smoothed cost sets how many ticks must lie between frames. State
 * carries over between runs on the same scheduler, which the recovery and quiet tests rely on. The
 * last test checks the display signature, which tells whether the engine's displayed settings
 * differ.
 */
#include "qel_loudness/visualization/LoudnessFrameScheduler.h"

#include "qel_common/params/PluginParamIndices.h"
#include "qel_loudness/engine/Loudness.h"
#include "settings/SettingsTestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Runs ticks and returns one character per tick: 'F' when a frame was asked for, '.' otherwise.
// changes: one character per tick, 'c' when something changed on that tick.
std::string run(LoudnessFrameScheduler& scheduler, const std::string& changes, double costMs = -1.0)
{
    std::string frames;
    for (const char c : changes)
    {
        const bool frame = scheduler.tick(c == 'c');
        frames += frame ? 'F' : '.';
        // A cost is reported only for a frame that was granted, before the next tick, so it can
        // already affect that tick.
        if (frame && costMs >= 0.0)
            scheduler.frameCost(costMs);
    }
    return frames;
}
} // namespace

TEST(LoudnessFrameScheduler, FramesOnlyForChangesAtTheRateTheCostAllows)
{
    struct Case
    {
        const char* why;
        double costMs; // every frame's cost; negative: never reported
        const char* changes;
        const char* frames;
        // Ticks per frame. A tick at 60 Hz lasts about 16.7 ms, so 25 ms needs 2 ticks and 40 ms
        // needs 3, which is also the limit: 100 ms still gives 3. In the last case the change on
        // tick 2 is held until tick 3, and the one on tick 7 until tick 9.
        int divisor; // after the run
    };
    const Case cases[] = {
        {"nothing changes: no frame", 5.0, "..........", "..........", 1},
        {"one change: one frame at once", 5.0, "c.........", "F.........", 1},
        {"a change every tick at 60 Hz", 5.0, "cccccc", "FFFFFF", 1},
        {"changes between frames merge into the next frame", -1.0, "c.c..c", "F.F..F", 1},
        {"frames of 25 ms: 30 Hz", 25.0, "cccccccc", "F.F.F.F.", 2},
        {"frames of 40 ms: 20 Hz", 40.0, "ccccccccc", "F..F..F..", 3},
        {"frames of 100 ms never go below 20 Hz", 100.0, "ccccccccc", "F..F..F..", 3},
        {"a change waits for the tick the rate allows", 40.0, "c.c..c.c..", "F..F..F..F", 3},
    };
    for (const auto& c : cases)
    {
        LoudnessFrameScheduler scheduler;
        EXPECT_EQ(run(scheduler, c.changes, c.costMs), c.frames) << c.why;
        EXPECT_EQ(scheduler.getDivisor(), c.divisor) << c.why;
        // Only a run without changes must end with nothing pending. Others may end between frames
        // with a change still waiting.
        EXPECT_FALSE(scheduler.isPending() && std::string(c.changes).find('c') == std::string::npos) << c.why;
    }
}

TEST(LoudnessFrameScheduler, RateRecoversWhenFramesAreCheapAgain)
{
    LoudnessFrameScheduler scheduler;
    run(scheduler, std::string(12, 'c'), 40.0);
    ASSERT_EQ(scheduler.getDivisor(), 3);
    // Cheap frames: the smoothed cost falls below three quarters of the faster interval and the
    // rate steps back, 20 to 30 to 60 Hz.
    run(scheduler, std::string(30, 'c'), 2.0);
    EXPECT_EQ(scheduler.getDivisor(), 1);
    EXPECT_EQ(run(scheduler, "cccc", 2.0), "FFFF");
    // A single slow frame among cheap ones does not halve the rate.
    scheduler.frameCost(20.0);
    EXPECT_EQ(run(scheduler, "cccc", 2.0), "FFFF");
    // A non-finite or negative cost is ignored.
    scheduler.frameCost(std::numeric_limits<double>::quiet_NaN());
    scheduler.frameCost(-1.0);
    // Also catches a NaN that got into the average, because a comparison with NaN is false.
    EXPECT_LT(scheduler.getSmoothedCostMs(), LoudnessFrameScheduler::tickMs);
}

TEST(LoudnessFrameScheduler, QuietAfterHalfASecondWithoutChanges)
{
    LoudnessFrameScheduler scheduler;
    const int quiet = LoudnessFrameScheduler::quietAfterTicks;
    // The change takes the first tick, leaving quietAfterTicks - 1 ticks without one. The single
    // tick run afterwards completes the count.
    std::string changeThenQuiet((size_t) quiet, '.');
    changeThenQuiet[0] = 'c';
    run(scheduler, changeThenQuiet);
    EXPECT_FALSE(scheduler.isQuiet()) << "one tick short";
    run(scheduler, ".");
    EXPECT_TRUE(scheduler.isQuiet());
    EXPECT_EQ(run(scheduler, "c"), "F") << "the first change after a quiet spell is drawn at once";
    EXPECT_FALSE(scheduler.isQuiet());
}

TEST(LoudnessFrameScheduler, DisplaySignatureFollowsWhatTheFrameShows)
{
    // Declared before the engine so that it is in place when the engine is built and is destroyed
    // after it.
    ScopedTestHome home;
    Loudness engine;
    const auto base = loudnessDisplaySignature(engine);
    EXPECT_EQ(loudnessDisplaySignature(engine), base) << "reading changes nothing";

    struct Edit
    {
        const char* what;
        std::function<void()> apply, undo;
    };
    // The starting values serve both to pick a different value and to restore the old one.
    const float lineWidth = engine.getFloat(PluginParamFloat::bucketSize);
    const int orientation = engine.getInt(PluginParamInt::rasterOrientation);
    const bool axis = engine.getBool(PluginParamBool::showAxis);
    const std::vector<Edit> edits = {
        {"a float parameter", [&] { engine.setFloat(PluginParamFloat::bucketSize, lineWidth + 1.0f, true); },
         [&] { engine.setFloat(PluginParamFloat::bucketSize, lineWidth, true); }},
        {"an int parameter", [&] { engine.setInt(PluginParamInt::rasterOrientation, 1 - orientation, true); },
         [&] { engine.setInt(PluginParamInt::rasterOrientation, orientation, true); }},
        {"a bool parameter", [&] { engine.setBool(PluginParamBool::showAxis, !axis, true); },
         [&] { engine.setBool(PluginParamBool::showAxis, axis, true); }},
    };
    // Undoing must bring back the exact base signature, so it has to depend on the values and not
    // on how many edits were made. It also lets each edit start from the same state.
    for (const auto& edit : edits)
    {
        edit.apply();
        EXPECT_NE(loudnessDisplaySignature(engine), base) << edit.what;
        edit.undo();
        EXPECT_EQ(loudnessDisplaySignature(engine), base) << edit.what << " undone";
    }
}
