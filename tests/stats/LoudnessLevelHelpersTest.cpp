/*
 * Checks the loudness helper functions against tables of hand-worked numbers, then the statistics
 * an engine object derives from its settings and stored tables. The plain tests build helper
 * structs directly, feed them edge values such as NaN and minus infinity, and compare the results.
 * The EngineStatistics tests share a fixture that moves the process into a temporary working
 * folder, because one of them writes CSV files relative to the current directory. Table rows are
 * struct literals whose last fields hold the expected result, and failure messages print the row's
 * inputs.
 */
#include "settings/SettingsTestHome.h"

#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/stats/LoudnessLevelHelpers.h"
#include "support/LoudnessTestAccess.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace loudness_helpers;
using testsupport::inf;
// Used only as an input or a stored setting, not as an expected result, because NaN compares
// unequal to itself and an equality check against it would fail.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Feeds 1, 2, 3 into entry 0, so both deltas are 1. The expected numbers fit a running average
// with weight 0.1 that starts at 0: the mean goes 0.1, then 0.9 x 0.1 + 0.1 = 0.19. The variance
// uses the deviation from the previous mean: 0.1, then 0.9 x 0.1 + 0.1 x 0.9^2 = 0.171.
TEST(LoudnessLevelHelpers, DeltaTrackerFollowsTrendAndResets)
{
    DeltaTracker t;
    t.resize(2);
    t.update(0, 1.0f);
    t.update(0, 2.0f);
    const float variance = t.update(0, 3.0f);
    EXPECT_NEAR(t.entries[0].meanDelta, 0.19f, 1e-6f);
    EXPECT_NEAR(t.entries[0].varianceDelta, 0.171f, 1e-6f);
    EXPECT_EQ(variance, t.entries[0].varianceDelta);

    struct Row
    {
        int steps, type;
        float k, limit, expected;
    };
    // The tracker stores a variance, while the predicted spread scales with the standard
    // deviation, hence the root.
    const float sd = std::sqrt(0.171f);
    // The last value is 3 and the mean step 0.19. Type 0 repeats the last value and type 1 adds
    // the trend, with 0 steps counted as one. Types 3 and 4 add or subtract a spread on top of the
    // trend, and a negative k gives no spread. A limit caps the movement: 100 steps would add 19,
    // but limit 1.5 stops at 4.5. A limit of 0 or infinity leaves the movement uncapped.
    for (const Row& row :
         {Row{5, 0, 0.0f, 0.0f, 3.0f}, Row{5, 1, 0.0f, 0.0f, 3.0f + 5 * 0.19f}, Row{0, 1, 0.0f, 0.0f, 3.0f + 0.19f},
          Row{4, 3, 2.0f, 0.0f, 3.0f + 4 * 0.19f + sd * 2.0f * 2.0f},
          Row{4, 4, 2.0f, 0.0f, 3.0f + 4 * 0.19f - sd * 2.0f * 2.0f}, Row{4, 4, -2.0f, 0.0f, 3.0f + 4 * 0.19f},
          Row{100, 1, 0.0f, 1.5f, 4.5f}, Row{100, 1, 0.0f, inf, 3.0f + 19.0f}})
    {
        float v = 0.0f;
        ASSERT_TRUE(t.predict(0, row.steps, row.type, row.k, row.limit, v)) << row.type;
        EXPECT_NEAR(v, row.expected, 1e-5f) << "steps " << row.steps << " type " << row.type;
    }

    // Entry 1 exists but has had no update, and entry 7 lies beyond the two entries. Both
    // predictions fail, and the output is set to minus infinity rather than left at 0.
    float v = 0.0f;
    EXPECT_FALSE(t.predict(1, 1, 0, 0.0f, 0.0f, v));
    EXPECT_EQ(v, -inf);
    EXPECT_FALSE(t.predict(7, 1, 0, 0.0f, 0.0f, v));
    EXPECT_EQ(t.update(7, 1.0f), 0.0f);

    // A NaN reading ends the trend: the entry goes inactive and its last value returns to minus
    // infinity, so the next finite reading does not form a delta across the gap.
    t.update(0, nan);
    EXPECT_FALSE(t.entries[0].active);
    EXPECT_EQ(t.entries[0].last, -inf);
    t.update(0, 4.0f);
    // Set by hand so that the check below can show that resetEntry clears the paired record along
    // with the entry.
    t.paired[0].active = true;
    t.resetEntry(0);
    EXPECT_FALSE(t.entries[0].active);
    EXPECT_FALSE(t.paired[0].active);

    MinMaxTracker m;
    // All three parts get non-default contents first, so the checks after reset() cannot pass on
    // initial values.
    m.range = {1.0f, 2.0f};
    m.ranges = {{3.0f, 4.0f}};
    m.deltas.resize(1);
    m.deltas.update(0, 1.0f);
    m.reset();
    EXPECT_EQ(m.range.first, -inf);
    EXPECT_EQ(m.ranges[0].second, -inf);
    EXPECT_FALSE(m.deltas.entries[0].active);
}

TEST(LoudnessLevelHelpers, IndexedSettingAndHeldMaximum)
{
    IndexedSetting<int> s;
    s.values.resize(2);
    s.defaults = {7, 8};
    s.setFirst(1, 3);
    // Index -1 addresses the defaults when writing, so the default second value changes from 8 to
    // 9. An index past the end, like 5 above, writes nothing. Reading outside the list falls back
    // to the defaults, which is why getFirst(5) gives 7 and getSecond(2) gives 9.
    s.setSecond(-1, 9);
    s.setFirst(5, 100); // out of range: nothing
    EXPECT_EQ(s.getFirst(1), 3);
    EXPECT_EQ(s.getFirst(0), 0);
    EXPECT_EQ(s.getFirst(5), 7);
    EXPECT_EQ(s.getSecond(-1), 9);
    EXPECT_EQ(s.getSecond(2), 9);

    HeldMaximum h;
    // The maximum starts at 0, so a negative value cannot lower it, and the later 2 does not
    // replace the held 4.
    h.update(-3.0f);
    EXPECT_EQ(h.held, 0.0f);
    h.update(4.0f);
    h.update(2.0f);
    EXPECT_EQ(h.addTo(1.0f), 5.0f);
    // select() decides whether the held value or 0 appears as the output. The held value itself
    // survives until clear().
    h.select(true);
    EXPECT_EQ(h.output, 4.0f);
    h.select(false);
    EXPECT_EQ(h.output, 0.0f);
    h.clear();
    EXPECT_EQ(h.held, 0.0f);
}

TEST(LoudnessLevelHelpers, CurveTables)
{
    struct Gate
    {
        bool invert, nonFinite;
        float level, threshold, knee, expected;
    };
    // The weight rises from 0 at threshold - knee to 1 at the threshold: with -40 and 10, level
    // -45 gives 0.5. Inverting mirrors it. With knee 0 it becomes a step, and a level equal to the
    // threshold counts as above. A NaN level yields 0 in both directions here, while minus
    // infinity with the nonFinite flag opens the inverted gate.
    for (const Gate& g :
         {Gate{false, false, -50, -40, 10, 0}, Gate{false, false, -45, -40, 10, 0.5f},
          Gate{false, false, -40, -40, 10, 1}, Gate{false, false, -30, -40, 10, 1},
          Gate{true, false, -45, -40, 10, 0.5f}, Gate{true, false, -50, -40, 10, 1}, Gate{false, false, -41, -40, 0, 0},
          Gate{false, false, -40, -40, 0, 1}, Gate{true, false, -40, -40, 0, 0}, Gate{true, true, -inf, -40, 0, 1},
          Gate{false, true, nan, -40, 0, 0}, Gate{true, false, nan, -40, 0, 0}})
        EXPECT_FLOAT_EQ(gateWeight(g.invert, g.nonFinite, g.level, g.threshold, g.knee), g.expected)
            << g.invert << g.nonFinite << " level " << g.level << " knee " << g.knee;

    struct Pair
    {
        float x, r, expected;
    };
    // The result is the share of x above r, (x - r) / x: for 2 and 0.5 that is 1.5 / 2 = 0.75. An
    // x of 0 gives 0 instead of a division by zero.
    for (const Pair& p : {Pair{0.0f, 0.5f, 0}, Pair{0.5f, 0.5f, 0}, Pair{1.0f, 0.0f, 1}, Pair{2.0f, 0.5f, 0.75f},
                          Pair{4.0f, 1.0f, 0.75f}})
        EXPECT_FLOAT_EQ(excessFraction(p.x, p.r), p.expected) << p.x << " " << p.r;

    struct Knee
    {
        float x, width, amount, expected;
    };
    // The amount is the height reached at x = width, and the rest is blended in by two widths. For
    // x 1.5, width 1 and amount 0.5: 0.5 x smoothstep(0.5) + 0.5 = 0.75. An amount of 7 acts like
    // 1, and a width of 0 gives the full blend at x = 1.
    for (const Knee& k : {Knee{0.0f, 1.0f, 0.5f, 0.0f}, Knee{1.0f, 0.0f, 0.5f, 1.0f}, Knee{0.5f, 1.0f, 1.0f, 0.5f},
                          Knee{0.5f, 1.0f, 0.0f, 0.0f}, Knee{1.5f, 1.0f, 0.0f, 0.5f}, Knee{1.5f, 1.0f, 0.5f, 0.75f},
                          Knee{3.0f, 1.0f, 0.2f, 1.0f}, Knee{0.5f, 1.0f, 7.0f, 0.5f}})
        EXPECT_FLOAT_EQ(kneeBlend(k.x, k.width, k.amount), k.expected) << k.x << " " << k.width << " " << k.amount;

    // The gain brings the level down to -160: -70 needs -90. Levels already below that, including
    // minus infinity, get 0 rather than a boost.
    EXPECT_EQ(floorGain(-70.0f), -90.0f);
    EXPECT_EQ(floorGain(-170.0f), 0.0f);
    EXPECT_EQ(floorGain(-inf), 0.0f);
    EXPECT_EQ(smoothstep(0.5f), 0.5f);
    EXPECT_EQ(smoothstep(-1.0f), 0.0f);
    EXPECT_EQ(smoothstep(2.0f), 1.0f);
}

TEST(LoudnessLevelHelpers, LowLevelModes)
{
    LowLevelSettings s;
    s.threshold = -60.0f;
    s.knee = 0.0f;
    s.makeupOffset = 2.0f;
    struct Row
    {
        int mode;
        float gain, level, hold, expected;
        bool active;
    };
    // The threshold is -60 with no knee, so -70 is low and -50 is not. For a low level, mode 3
    // returns the floor gain -160 + 70 = -90, mode 2 returns 0 and mode 1 returns the hold value.
    // Mode 4 reports active but passes the gain through in this form. Modes 0 and 5 leave the gain
    // alone and report inactive.
    for (const Row& r : {Row{3, -5.0f, -70.0f, 0.0f, -90.0f, true}, Row{2, -5.0f, -70.0f, 0.0f, 0.0f, true},
                         Row{1, -5.0f, -70.0f, 6.0f, 6.0f, true}, Row{1, -5.0f, -50.0f, 6.0f, -5.0f, false},
                         Row{3, -5.0f, -50.0f, 0.0f, -5.0f, false}, Row{0, -5.0f, -70.0f, 6.0f, -5.0f, false},
                         Row{5, -5.0f, -70.0f, 6.0f, -5.0f, false}, Row{4, -5.0f, -70.0f, 6.0f, -5.0f, true}})
    {
        s.mode = r.mode;
        // Starts as the opposite of the expected flag, so a call that failed to write it would be
        // caught.
        bool active = !r.active;
        EXPECT_FLOAT_EQ(s.applyLowLevel(false, &active, r.gain, r.level, r.hold), r.expected)
            << "mode " << r.mode << " level " << r.level;
        EXPECT_EQ(active, r.active) << "mode " << r.mode << " level " << r.level;
    }

    // Knee: the amount falls across threshold - knee .. threshold.
    s.mode = 2;
    s.knee = 10.0f;
    EXPECT_FLOAT_EQ(s.lowLevelAmount(false, -75.0f), 1.0f);
    EXPECT_FLOAT_EQ(s.lowLevelAmount(false, -65.0f), 0.5f);
    EXPECT_FLOAT_EQ(s.lowLevelAmount(false, -60.0f), 0.0f);
    // The first argument decides how minus infinity counts: with true it is fully low, with false
    // it is not low at all.
    EXPECT_FLOAT_EQ(s.lowLevelAmount(true, -inf), 1.0f);
    EXPECT_FLOAT_EQ(s.lowLevelAmount(false, -inf), 0.0f);
    EXPECT_FLOAT_EQ(s.lowLevelWeight(-65.0f), 0.5f);
    EXPECT_FLOAT_EQ(s.lowLevelWeight(-inf), 1.0f);
    s.mode = 1;
    // The weight runs opposite to the amount. Level -62.5 lies 7.5 above the knee's lower end at
    // -70, so its position is 0.75, and smoothstep shapes it. For minus infinity the result
    // depends on the mode: 1 in mode 2 above, 0 in mode 1.
    EXPECT_FLOAT_EQ(s.lowLevelWeight(-62.5f), smoothstep(0.75f));
    EXPECT_FLOAT_EQ(s.lowLevelWeight(-inf), 0.0f);
    s.mode = 0;
    EXPECT_FLOAT_EQ(s.lowLevelWeight(-100.0f), 1.0f);
    EXPECT_FLOAT_EQ(s.lowLevelAmount(true, -100.0f), 0.0f);

    // Checked form: mode 4 fades the gain and reports the weight.
    s.mode = 4;
    bool active = false;
    float weight = 0.0f;
    // Level -65 is halfway through the 10 dB knee, so weight 0.5 turns the gain of -8 into -4.
    EXPECT_FLOAT_EQ(s.applyLowLevelChecked(false, &active, -8.0f, -65.0f, 0.0f, &weight), -4.0f);
    EXPECT_FLOAT_EQ(weight, 0.5f);
    EXPECT_TRUE(active);
    s.mode = 3;
    s.knee = 0.0f;
    EXPECT_FLOAT_EQ(s.applyLowLevelChecked(false, &active, -8.0f, -70.0f, 0.0f, &weight), -90.0f);
    EXPECT_FLOAT_EQ(weight, 0.0f);
    EXPECT_FLOAT_EQ(s.applyLowLevelNoHold(false, &active, -8.0f, -50.0f), -8.0f);

    // Offsets and shifts: mode 3 takes the level as the value.
    float out = 0.0f;
    // Mode 3 picks the first number, -30, and mode 1 further down picks the second, -10. The shift
    // is the picked value plus the makeup offset of 2, giving -28 and -8. A picked value of minus
    // infinity gets no offset and stays minus infinity.
    EXPECT_EQ(s.lowLevelOffset(&out, -30.0f, -10.0f), 2.0f);
    EXPECT_EQ(out, -30.0f);
    EXPECT_EQ(s.lowLevelShift(-30.0f, -10.0f), -28.0f);
    EXPECT_EQ(s.lowLevelOffset(&out, -inf, -10.0f), 0.0f);
    s.mode = 1;
    EXPECT_EQ(s.lowLevelShift(-30.0f, -10.0f), -8.0f);
    EXPECT_EQ(s.lowLevelShift(-30.0f, -inf), -inf);
}

TEST(LoudnessLevelHelpers, WindowPairsMidiAndFades)
{
    struct Row
    {
        float ms, shortMs, longMs;
    };
    // For 400 ms the results equal 0.12 and 0.75 of the window, 48 and 300. The same ratios would
    // give 6 and 37.5 for 50 ms, and 600 and 3750 for 5000 ms, so those rows show the lower and
    // upper bounds. Zero, negative and NaN windows yield the pair 20 and 200.
    for (const Row& r : {Row{50, 15, 120}, Row{400, 48, 300}, Row{5000, 100, 1800}, Row{0, 20, 200}, Row{-5, 20, 200},
                         Row{nan, 20, 200}})
    {
        // Starting at -1 exposes an output that was not written.
        float s = -1.0f, l = -1.0f;
        deriveWindowPair(r.ms, &s, &l);
        EXPECT_FLOAT_EQ(s, r.shortMs) << r.ms;
        EXPECT_FLOAT_EQ(l, r.longMs) << r.ms;
    }

    EXPECT_EQ(toMidiValue(127.6f), 127);
    EXPECT_EQ(toMidiValue(-3.0f), 0);
    // Ties round to the even neighbour, so 2.5 becomes 2 while 3.5 becomes 4. Values are held
    // within 0 to 127, and NaN becomes 0.
    EXPECT_EQ(toMidiValue(2.5f), 2);
    EXPECT_EQ(toMidiValue(3.5f), 4);
    EXPECT_EQ(toMidiValue(nan), 0);
    // Channels count from 1 to 16, so 0 is raised to 1 and 99 is lowered to 16.
    EXPECT_EQ(toMidiChannel(0.0f), 1);
    EXPECT_EQ(toMidiChannel(16.4f), 16);
    EXPECT_EQ(toMidiChannel(99.0f), 16);

    bool flag = false;
    // The return value is the state before the call: the first call reports false and leaves the
    // flag set. The atomic overload behaves the same way.
    EXPECT_FALSE(testAndSet(flag));
    EXPECT_TRUE(testAndSet(flag));
    std::atomic<bool> shared{false};
    EXPECT_FALSE(testAndSet(shared));
    EXPECT_TRUE(shared.load());

    std::vector<float> out(6, -1.0f);
    // The step is added before the sample is written, so the first output is 0.25 rather than 0.
    // Once the 4 steps are used up, the remaining samples hold 1.
    FadeRamp ramp{0.0f, 4, 0.25f, out.data()};
    ramp.fill(6);
    EXPECT_EQ(out, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f}));
    // The last step lands exactly on 1 even when the steps do not add up to it.
    FadeRamp uneven{0.0f, 3, 0.3f, out.data()};
    uneven.fill(3);
    EXPECT_EQ(out[2], 1.0f);
    // With no steps left the ramp does not jump to 1. It writes its current value, limited here
    // from -0.5 to 0.
    FadeRamp clamped{-0.5f, 0, 0.0f, out.data()};
    clamped.fill(1);
    EXPECT_EQ(out[0], 0.0f);
}

TEST(LoudnessLevelHelpers, MapToRange)
{
    IndexedSetting<float> settings;
    // For type 1 the pair acts as a centre and a span: {-20, 10} stretches levels -25 to -15 over
    // the range -30 to -10. The second pair has no span, the third has NaN in place of a centre,
    // and the fourth serves the type 2 cases.
    settings.values = {{-20.0f, 10.0f}, {-20.0f, 0.0f}, {nan, 1.0f}, {0.0f, 6.0f}};
    struct Row
    {
        int type, index;
        float level, shift, low, width, expected;
    };
    // Range -30 .. -10 around low -20 with width 10.
    for (const Row& r : {
             Row{1, 0, -inf, 0, -20, 10, 0}, // no level
             Row{1, 0, -170, 0, -20, 10, 0}, // below the floor
             Row{1, 0, -20, 0, -60, 100, 0}, // range covers the whole scale
             Row{1, 0, -20, 0, -20, 10, 0},  // centre maps to the middle
             Row{1, 0, -25, 0, -20, 10, -5}, // lower edge to the bottom: -30
             Row{1, 0, -10, 0, -20, 10, 0},  // clamped to the top
             Row{1, 1, -19, 0, -20, 10, 9},  // zero span: above the centre goes to the top
             Row{1, 1, -20, 0, -20, 10, 0},  // at the centre: to low
             Row{1, 1, -40, 0, -20, 10, 10}, // below: up to the bottom
             Row{1, 2, -15, 0, -20, 10, 0},  // no setting: a level inside stays
             Row{1, 2, -40, 0, -20, 10, 10}, // ... one below is lifted
             Row{5, 0, -40, 0, -20, 10, 10}, // other types: lifted into the range
             Row{5, 0, -15, 3, -20, 10, 3},  // ... by the shifted level
             Row{5, 0, -5, 0, -20, 10, -5},  // ... and capped at the top
             Row{2, 0, -20, 0, -20, 10, 0},  // type 2 at low: no gain
             Row{2, 3, -40, 0, -20, 0, 20},  // type 2 without width: all the way to low
         })
        EXPECT_NEAR(mapToRange(settings, r.type, r.index, r.level, r.shift, r.low, r.width), r.expected, 1e-5f)
            << "type " << r.type << " index " << r.index << " level " << r.level;

    // Type 2 within two widths of low: a partial move. Distance 15, width 10: t = 1/3, u = 2/3;
    // curvature from the span 6: q = 1 / 1.3^2; the knee blend (1 - c) x smoothstep(0.5) + c.
    const float q = 1.0f / (1.3f * 1.3f);
    // q is about 0.592, which puts the curvature between 0.12 and 0.45 at about 0.315. The blend
    // is then about 0.658, and the expected gain (0.658 x 2/3 + 1/3) x 15 is about 11.58, lifting
    // -35 to about -23.42.
    const float c = (1.0f - q) * 0.12f + q * 0.45f;
    const float blend = (1.0f - c) * 0.5f + c;
    EXPECT_NEAR(mapToRange(settings, 2, 3, -35.0f, 0.0f, -20.0f, 10.0f), (blend * 2.0f / 3.0f + 1.0f / 3.0f) * 15.0f,
                1e-4f);
    // Beyond two widths the knee blend is 1: all the way to low.
    EXPECT_NEAR(mapToRange(settings, 2, 3, -40.0f, 0.0f, -20.0f, 10.0f), 20.0f, 1e-5f);
    // A negative second setting takes the middle curvature 0.285.
    settings.values[3].second = -1.0f;
    // 0.285 is the midpoint of 0.12 and 0.45. It gives a blend of 0.6425 and a gain of about
    // 11.43.
    const float middle = (1.0f - 0.285f) * 0.5f + 0.285f;
    EXPECT_NEAR(mapToRange(settings, 2, 3, -35.0f, 0.0f, -20.0f, 10.0f), (middle * 2.0f / 3.0f + 1.0f / 3.0f) * 15.0f,
                1e-4f);
}

// Gives its tests a temporary home and a work folder inside it as the current directory.
class EngineStatistics : public testing::Test
{
protected:
    // Declared first because folder is built from it, and members are initialised in declaration
    // order.
    ScopedTestHome home;
    juce::File previousDirectory = juce::File::getCurrentWorkingDirectory();
    juce::File folder = home.getFolder().getChildFile("work");

    void SetUp() override
    {
        ASSERT_TRUE(folder.createDirectory());
        ASSERT_TRUE(folder.setAsCurrentWorkingDirectory());
    }
    // Runs before the members are destroyed, so the process has left the work folder by the time
    // the temporary home goes away.
    void TearDown() override { previousDirectory.setAsCurrentWorkingDirectory(); }
};

TEST_F(EngineStatistics, DistributionRank)
{
    Loudness engine;
    auto& distribution = LoudnessTestAccess::referenceDistribution(engine);
    distribution.values[LOUDNESS_TYPE_SHORT_TERM] = {-30.0f, -20.0f, -10.0f, 0.0f};
    distribution.normalised[LOUDNESS_TYPE_SHORT_TERM] = {0.1f, 0.2f, 0.3f, 0.4f};
    distribution.valid[LOUDNESS_TYPE_SHORT_TERM] = true;
    // Makes short-term the selected type, which is what the LOUDNESS_TYPE_CURRENT row below
    // resolves to.
    engine.setInt(PluginParamInt::loudnessTypeV2, LOUDNESS_TYPE_SHORT_TERM, true);
    struct Row
    {
        int type;
        float x, expected;
    };
    // The rank is the share of normalised entries strictly below x: for 0.25 that is 2 of 4, or
    // 0.5, and 0.3 gives the same because the equal entry is not counted. A type without a valid
    // distribution returns x itself, capped at 1.
    for (const Row& r : {Row{LOUDNESS_TYPE_SHORT_TERM, 0.25f, 0.5f}, Row{LOUDNESS_TYPE_SHORT_TERM, -1.0f, 0.0f},
                         Row{LOUDNESS_TYPE_SHORT_TERM, 0.3f, 0.5f}, Row{LOUDNESS_TYPE_SHORT_TERM, 2.0f, 1.0f},
                         Row{LOUDNESS_TYPE_CURRENT, 0.25f, 0.5f}, Row{LOUDNESS_TYPE_MOMENTARY, 0.25f, 0.25f},
                         Row{12, 0.7f, 0.7f}, Row{LOUDNESS_TYPE_MOMENTARY, 1.5f, 1.0f}})
        EXPECT_FLOAT_EQ(engine.rankInDistribution(r.type, r.x), r.expected) << r.type << " " << r.x;
}

TEST_F(EngineStatistics, StatisticsCsvStaysInTheWorkingDirectory)
{
    Loudness engine;
    LoudnessTestAccess::statisticsTable(engine).resize(2, 2);
    // The first index selects the block and the second the row inside it, so this entry lands in
    // the second line of the CSV and the next one in the third. Columns without a given value are
    // written as zero.
    LoudnessTestAccess::statisticsTable(engine).setEntry(LOUDNESS_TYPE_MOMENTARY, 0, 1, {1.5f, -2.0f, 3.25f});
    LoudnessTestAccess::statisticsTable(engine).setEntry(LOUDNESS_TYPE_MOMENTARY, 1, 0, {4.0f, 5.0f, 6.0f});
    engine.setInt(PluginParamInt::loudnessTypeV2, LOUDNESS_TYPE_MOMENTARY, true);

    ASSERT_TRUE(engine.writeStatisticsCsv("stats"));
    EXPECT_EQ(folder.getChildFile("stats.csv").loadFileAsString(), "0,0.000000,0.000000,0.000000,0.000000,0.000000\n"
                                                                   "1,1.500000,-2.000000,3.250000,0.000000,0.000000\n"
                                                                   "0,4.000000,5.000000,6.000000,0.000000,0.000000\n"
                                                                   "1,0.000000,0.000000,0.000000,0.000000,0.000000\n");

    // A linked type writes one block.
    engine.setInt(PluginParamInt::loudnessTypeV2, LOUDNESS_TYPE_MOMENTARY_LINKED, true);
    ASSERT_TRUE(engine.writeStatisticsCsv("stats"));
    EXPECT_EQ(folder.getChildFile("stats.csv").loadFileAsString(), "0,0.000000,0.000000,0.000000,0.000000,0.000000\n"
                                                                   "1,0.000000,0.000000,0.000000,0.000000,0.000000\n");

    // Names that try to leave the folder are reduced to a file name inside it.
    for (const char* name : {"../escape", "/tmp/qel-escape", "a/b\\c"})
    {
        ASSERT_TRUE(engine.writeStatisticsCsv(name)) << name;
        EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "*.csv").size() > 0, true);
    }
    EXPECT_FALSE(home.getFolder().getChildFile("escape.csv").exists());
    EXPECT_FALSE(juce::File("/tmp/qel-escape.csv").exists());
    for (const auto& f : folder.findChildFiles(juce::File::findFiles, false))
        EXPECT_EQ(f.getParentDirectory(), folder);
    // One stats.csv plus one file for each of the three names, which also shows that the reduced
    // names do not collide.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "*.csv").size(), 4);

    // Null, an empty name and a lone separator leave no file name to use, so the call reports
    // failure. The final count of 4 confirms that no file was added.
    EXPECT_FALSE(engine.writeStatisticsCsv(""));
    EXPECT_FALSE(engine.writeStatisticsCsv(nullptr));
    EXPECT_FALSE(engine.writeStatisticsCsv("/"));
    // No temporary files are left behind.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 4);
}

TEST_F(EngineStatistics, GuardSettingsFromTheStore)
{
    Loudness engine;
    engine.setFloat(PluginParamFloat::guardWindowMs, 250.0f, true);
    engine.setFloat(PluginParamFloat::tailPercentile, 20.0f, true);
    engine.setFloat(PluginParamFloat::transientPercentile, 90.0f, true);
    struct Row
    {
        int mode;
        bool tail, transient;
    };
    // The mode works as two bits: 1 turns on the tail guard, 2 the transient guard, and 3 both.
    for (const Row& r : {Row{0, false, false}, Row{1, true, false}, Row{2, false, true}, Row{3, true, true}})
    {
        engine.setInt(PluginParamInt::guardMode, r.mode, true);
        GuardSettings g;
        // An impossible window, so mode 0 must reset the settings to their defaults to pass, not
        // just skip reading the store.
        g.windowMs = -1.0f;
        readGuardSettings(engine, g);
        EXPECT_EQ(g.tailGuard, r.tail) << r.mode;
        EXPECT_EQ(g.transientGuard, r.transient) << r.mode;
        if (r.mode == 0)
        {
            EXPECT_EQ(g.windowMs, 0.0f); // the default, untouched by the store
            EXPECT_EQ(g.transientPercentile, 100.0f);
            continue;
        }
        // Expected values are read back from the engine, so the check holds even if storing a
        // parameter adjusts it.
        EXPECT_EQ(g.windowMs, engine.getFloat(PluginParamFloat::guardWindowMs)) << r.mode;
        EXPECT_EQ(g.tailPercentile, std::clamp(engine.getFloat(PluginParamFloat::tailPercentile), 0.0f, 100.0f));
        EXPECT_EQ(g.transientPercentile,
                  std::clamp(engine.getFloat(PluginParamFloat::transientPercentile), 0.0f, 100.0f));
        EXPECT_GE(g.tailSuppressionDb, 0.0f);
    }
}

TEST_F(EngineStatistics, BroadcastsReachListenersInOrder)
{
    // Appends to a shared log held by reference, so the log must outlive the recorders. It is
    // declared before them below for that reason.
    struct Recorder : LoudnessListener
    {
        Recorder(std::vector<std::string>& l, std::string n) : log(l), name(std::move(n)) {}
        void refreshRequested() override { log.push_back(name + " refresh"); }
        void rebuildRequested() override { log.push_back(name + " rebuild"); }
        std::vector<std::string>& log;
        std::string name;
    };
    Loudness engine;
    std::vector<std::string> log;
    Recorder a(log, "a"), b(log, "b");
    engine.addLoudnessListener(&a);
    engine.addLoudnessListener(&b);
    engine.broadcastRefreshRequested();
    engine.broadcastRebuildRequested();
    // The engine was given pointers to locals that are destroyed before it, so they are
    // unregistered first. The expected log shows one broadcast reaching both listeners, in order
    // of registration, before the next begins.
    engine.removeLoudnessListener(&a);
    engine.removeLoudnessListener(&b);
    EXPECT_EQ(log, (std::vector<std::string>{"a refresh", "b refresh", "a rebuild", "b rebuild"}));
}
} // namespace

namespace
{
using namespace loudness_helpers;

TEST(LevelHelpers, RecordResets)
{
    ValueRingRecord ring{1, 17, {3, 4}, {1.0f, -2.0f}};
    // The reset zeroes the values but keeps their number, and puts the position at -1 rather than
    // 0.
    resetRing(ring);
    EXPECT_EQ(ring.flag, 0);
    EXPECT_EQ(ring.position, -1);
    EXPECT_EQ(ring.counters[0] + ring.counters[1], 0u);
    EXPECT_EQ(ring.values, (std::vector<float>{0.0f, 0.0f}));

    BandBuffers buffers;
    // Band 1 has only a size and band 3 only a capacity. Either one is enough for the reset to
    // give the band 48 zero bytes, with size 0 and capacity 48.
    buffers.bands[1].size = 5;
    buffers.bands[1].bytes.assign(5, 0xFF);
    buffers.bands[3].capacity = 100;
    buffers.inUse = {1, 3};
    resetBandBuffers(buffers);
    for (int b : {1, 3})
    {
        EXPECT_EQ(buffers.bands[b].bytes, std::vector<std::uint8_t>(48, 0)) << b;
        EXPECT_EQ(buffers.bands[b].size, 0u);
        EXPECT_EQ(buffers.bands[b].capacity, 48u);
    }
    EXPECT_TRUE(buffers.bands[0].bytes.empty()) << "a band with both sizes 0 is left alone";
    EXPECT_TRUE(buffers.inUse.empty());

    std::vector<std::uint8_t> triplets{1, 2, 3};
    // The contents are dropped and room is reserved for three bytes per item: 5 needs 15. A later
    // count of 2 needs only 6, so the larger block stays, and a negative count just empties the
    // list.
    sizeByteTriplets(triplets, 5);
    EXPECT_TRUE(triplets.empty());
    EXPECT_EQ(triplets.capacity(), 15u) << "grown to exactly count x 3";
    sizeByteTriplets(triplets, 2);
    EXPECT_EQ(triplets.capacity(), 15u) << "room enough: kept";
    sizeByteTriplets(triplets, -1);
    EXPECT_TRUE(triplets.empty());

    struct Row
    {
        FlagRecord record;
        std::uint8_t expected;
    };
    // A counter of 0 or below yields 0 whatever the flags hold. Otherwise the first flag wins if
    // it is nonzero, and the second is the fallback: {3, 0, 9} gives 9.
    for (const Row& r :
         {Row{{0, 7, 9}, 0}, Row{{-2, 7, 9}, 0}, Row{{1, 7, 9}, 7}, Row{{3, 0, 9}, 9}, Row{{3, 0, 0}, 0}})
        EXPECT_EQ(selectFlag(r.record), r.expected) << r.record.counter << " " << int(r.record.first);
}
} // namespace
