/*
 * Checks the engine's time base and the short-lived parameter notice that runs on millisecond
 * times like it. The clock tests compare live time with the steady clock and captured time with
 * the number of processed samples. The notice tests start a context, raise a notice with notify
 * and read it back through query and fade. They pass each time in as a number, so they need no
 * sleeping and can step to the exact millisecond where a notice fades or ends.
 */
#include "qel_loudness/engine/LoudnessEngineClock.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace std::chrono_literals;
using Kind = LoudnessParameterContext::Kind;

constexpr std::int64_t afterStartup = 10000; // past the 3 s start-up quiet time

TEST(LoudnessEngineClock, LiveTimeFollowsTheSteadyClock)
{
    const auto start = LoudnessEngineClock::processStart();
    EXPECT_EQ(LoudnessEngineClock::processStart(), start) << "fixed after the first call";
    EXPECT_DOUBLE_EQ(LoudnessEngineClock::liveTimeMs(start + 1500us), 1.5);

    // Both calls pass zero samples, so the difference between a and b can come only from the
    // steady clock.
    const double a = LoudnessEngineClock::nowMs(0, 48000.0f);
    std::this_thread::sleep_for(10ms);
    const double b = LoudnessEngineClock::nowMs(0, 48000.0f);
    // The lower bound leaves half a millisecond below the 10 ms sleep; the upper one is wide
    // because a loaded machine may wake the thread late.
    EXPECT_GE(b - a, 9.5);
    EXPECT_LT(b - a, 500.0);
}

TEST(LoudnessEngineClock, CaptureTimeFollowsTheProcessedSamples)
{
    EXPECT_DOUBLE_EQ(LoudnessEngineClock::captureTimeMs(0, 48000.0f), 0.0);
    EXPECT_DOUBLE_EQ(LoudnessEngineClock::captureTimeMs(480, 48000.0f), 10.0);
    EXPECT_DOUBLE_EQ(LoudnessEngineClock::captureTimeMs(441, 44100.0f), 10.0);
    // A rate of zero must give time 0, not the infinity that 480 / 0 would yield.
    EXPECT_DOUBLE_EQ(LoudnessEngineClock::captureTimeMs(480, 0.0f), 0.0);
    // Forty days of audio at 192 kHz: milliseconds well past 2^31 stay exact in 64 bits.
    const std::int64_t samples = 40LL * 86400 * 192000;
    EXPECT_DOUBLE_EQ(LoudnessEngineClock::captureTimeMs(samples, 192000.0f), 40.0 * 86400 * 1000);
}

TEST(LoudnessParameterContext, NoticeLivesThreeSeconds)
{
    LoudnessParameterContext c;
    c.start(0);
    c.notify(Kind::floatParam, 7, 5000, afterStartup);
    EXPECT_EQ(c.query(Kind::floatParam, 5000), 7);
    // Raised at 5000, the notice is 2999 ms old here and still alive; at 8000 it is exactly 3000
    // ms old and gone, so the end of its life is exclusive.
    EXPECT_EQ(c.query(Kind::floatParam, 7999), 7);
    EXPECT_EQ(c.query(Kind::intParam, 7999), -1) << "another kind's query answers -1";
    EXPECT_EQ(c.query(Kind::floatParam, 8000), -1);
    EXPECT_EQ(c.getKind(), Kind::none) << "the expired notice was cleared by the query";
    EXPECT_EQ(c.getIndex(), -1);
}

TEST(LoudnessParameterContext, FadeInAndOut)
{
    LoudnessParameterContext c;
    c.start(0);
    const std::int64_t t0 = 20000;
    c.notify(Kind::boolParam, 3, t0, afterStartup);
    // The opacity rises over the first 100 ms and falls over the last 400 ms of the 3000 ms life:
    // 50 / 100 gives 0.5, and (3000 - 2800) / 400 gives 0.5 again. After the end it stays at 0.
    const struct
    {
        std::int64_t at;
        float opacity;
    } rows[] = {{0, 0.0f},    {50, 0.5f},   {100, 1.0f},  {1000, 1.0f},
                {2600, 1.0f}, {2800, 0.5f}, {3000, 0.0f}, {4000, 0.0f}};
    for (const auto& r : rows)
        EXPECT_NEAR(c.fade(t0 + r.at), r.opacity, 1e-6f) << r.at << " ms after the raise";
}

TEST(LoudnessParameterContext, RaisesReplaceAndClear)
{
    LoudnessParameterContext c;
    c.start(0);
    c.notify(Kind::floatParam, 1, 10000, afterStartup);
    c.notify(Kind::floatParam, 2, 10050, afterStartup); // same kind: no new fade-in
    // The fade-in still counts from 10000, so it is complete after 100 ms; a restart at 10050
    // would give 0.5 here.
    EXPECT_FLOAT_EQ(c.fade(10100), 1.0f);
    EXPECT_EQ(c.query(Kind::floatParam, 10100), 2);

    c.notify(Kind::intParam, 9, 10200, afterStartup); // another kind restarts the fade-in
    EXPECT_EQ(c.query(Kind::floatParam, 10200), -1);
    EXPECT_EQ(c.query(Kind::intParam, 10200), 9);
    EXPECT_NEAR(c.fade(10250), 0.5f, 1e-6f);
    EXPECT_EQ(c.query(Kind::intParam, 13199), 9) << "every raise extends the life from now";

    // An index of -1 clears whatever notice is held: the kind named is floatParam although an
    // intParam notice is showing.
    c.notify(Kind::floatParam, -1, 11000, afterStartup); // clear
    EXPECT_EQ(c.query(Kind::intParam, 11000), -1);
    EXPECT_FLOAT_EQ(c.fade(11000), 0.0f);
}

TEST(LoudnessParameterContext, QuietWhileTheEngineStartsUp)
{
    LoudnessParameterContext c;
    c.start(100);
    // The last argument decides whether the notice is taken: 2999 is refused, 3000 two lines below
    // is accepted.
    c.notify(Kind::floatParam, 4, 1000, 2999);
    EXPECT_EQ(c.query(Kind::floatParam, 1000), -1);
    c.notify(Kind::floatParam, 4, 4000, 3000);
    EXPECT_EQ(c.query(Kind::floatParam, 4000), 4);
    c.notify(Kind::none, -1, 4001, 100); // a clear during start-up is ignored too
    EXPECT_EQ(c.query(Kind::floatParam, 4001), 4);
}

// Host sessions longer than 24.8 days pass 2^31 ms: the notice must keep working there.
TEST(LoudnessParameterContext, WorksBeyondThirtyTwoBitMilliseconds)
{
    LoudnessParameterContext c;
    const std::int64_t t = (std::int64_t) 1 << 31; // 24.8 days
    // The context starts below 2^31 and the notice is raised above it, so the times cross the
    // limit. The differences stay small: 60 - 10 = 50 ms is half the fade-in, and 3010 - 10 = 3000
    // ms ends the notice.
    c.start(t - 5000);
    c.notify(Kind::floatParam, 11, t + 10, afterStartup);
    EXPECT_EQ(c.query(Kind::floatParam, t + 20), 11);
    EXPECT_NEAR(c.fade(t + 60), 0.5f, 1e-6f);
    EXPECT_EQ(c.query(Kind::floatParam, t + 3010), -1);
}
} // namespace
