/*
 * Exercises the per-channel state behind the loudness features: vectors that grow, hold records, a
 * held gain value and the play positions of calibration signals. Each test builds its own object,
 * so nothing carries over between tests. Within a test the order of calls matters, because later
 * checks rely on what an earlier prepare, set or update left behind.
 */
#include "qel_loudness/engine/LoudnessFeatureChannelState.h"

#include "qel_common/resources/PluginResources.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using testsupport::inf;

} // namespace

TEST(LoudnessFeatureChannelState, VectorsGrowAndNeverShrink)
{
    LoudnessChannelVectors state;
    state.ensureChannels(3);
    // This marker has to survive the growth to 6 below, while elements added by that growth start
    // at 0.
    state.vectors[2][1] = 5.0f;
    state.ensureChannels(6);
    for (const auto& vector : state.vectors)
        EXPECT_EQ(vector.size(), 6u);
    EXPECT_EQ(state.vectors[2][1], 5.0f);
    EXPECT_EQ(state.vectors[4][5], 0.0f);
    state.ensureChannels(2);
    state.ensureChannels(-1);
    EXPECT_EQ(state.vectors[0].size(), 6u);
}

TEST(LoudnessFeatureChannelState, HoldStateStartsAgainOnlyForANewChannelCount)
{
    LoudnessChannelHoldState hold;
    hold.prepare(2);
    ASSERT_EQ(hold.peaks.size(), 2u);
    EXPECT_EQ(hold.peaks[1].first, -inf);
    EXPECT_EQ(hold.peaks[1].second, -inf);
    EXPECT_FALSE(hold.attack[0].flag);
    EXPECT_EQ(hold.release[1].level, -inf);
    EXPECT_EQ(hold.release[1].first, 0.0f);
    hold.peaks[0].first = -3.0f;
    hold.attack[1].flag = true;
    // The same count again keeps the markers. The change to 3 below starts everything over, so
    // channels 0 and 1 lose theirs although they existed before.
    hold.prepare(2);
    EXPECT_EQ(hold.peaks[0].first, -3.0f);
    EXPECT_TRUE(hold.attack[1].flag);
    hold.prepare(3);
    EXPECT_EQ(hold.peaks[0].first, -inf);
    EXPECT_FALSE(hold.attack[1].flag);
    EXPECT_EQ(hold.release.size(), 3u);
}

TEST(LoudnessFeatureChannelState, GainHold)
{
    LoudnessGainHold hold;
    // set sizes the values to index + 1, here 3, and leaves the hold disabled until setEnabled is
    // called.
    hold.set(2, -1.0f);
    ASSERT_EQ(hold.values().size(), 3u);
    EXPECT_EQ(hold.getIndex(), 2);
    EXPECT_FALSE(hold.isEnabled());
    // Without the flag the value is 0 whatever the levels.
    EXPECT_EQ(hold.update(2, 0.0f, -10.0f, -20.0f), std::make_pair(0.0f, 0.0f));
    hold.setEnabled(true);
    struct Row
    {
        const char* what;
        float d, a, b, old, expected;
    };
    // c = -1 dB: e = max(-1 - a, 0, -d); b' = -1 - b when finite and positive.
    const Row rows[] = {
        {"level under the threshold: e above b'", 0.0f, -4.0f, -2.0f, 0.0f, 3.0f},
        {"b' above e", 0.0f, -2.0f, -6.0f, 0.0f, 5.0f},
        {"negative offset counts", -7.0f, -2.0f, -6.0f, 0.0f, 7.0f},
        {"positive offset does not", 7.0f, -2.0f, -6.0f, 0.0f, 5.0f},
        {"e 0, old 0 stays 0", 0.0f, 0.0f, -6.0f, 0.0f, 0.0f},
        {"e 0, old held: the smaller of b' and old", 0.0f, 0.0f, -6.0f, 2.0f, 2.0f},
        {"e 0, b' below old", 0.0f, 0.0f, -2.0f, 4.0f, 1.0f},
        {"b infinite: b' 0", 0.0f, 0.0f, -inf, 4.0f, 0.0f},
        {"b above c: b' 0", 0.0f, 0.0f, 3.0f, 4.0f, 0.0f},
    };
    for (const auto& row : rows)
    {
        hold.clear(2);
        if (row.old != 0.0f)
        {
            // Put the old value in through an update that holds it.
            hold.update(2, -row.old, 0.0f, -inf);
            // With d = -old, a = 0 and b = -inf the update has e = max(-1, 0, old) = old and b' =
            // 0, so old is what it stores.
            ASSERT_FLOAT_EQ(hold.values()[2], row.old) << row.what;
        }
        // While e is above 0 the larger of e and b' wins: a = -2 and b = -6 give e = 1 and b' = 5,
        // so 5. With e at 0 the hold can fall but not rise: old 4 and b' = 1 give 1.
        const auto [value, before] = hold.update(2, row.d, row.a, row.b);
        EXPECT_FLOAT_EQ(value, row.expected) << row.what;
        EXPECT_FLOAT_EQ(before, row.old) << row.what;
        EXPECT_FLOAT_EQ(hold.values()[2], row.expected) << row.what;
    }
    hold.clear(2);
    EXPECT_EQ(hold.values()[2], 0.0f);
    hold.grow(5);
    EXPECT_EQ(hold.values().size(), 6u);
    // Index 9 lies beyond the 6 values, so the update yields zeros even though the hold is
    // enabled.
    EXPECT_EQ(hold.update(9, 0.0f, -10.0f, -10.0f), std::make_pair(0.0f, 0.0f));
    // A new set switches the hold off again but keeps the larger size.
    hold.set(1, -3.0f);
    EXPECT_FALSE(hold.isEnabled());
    EXPECT_EQ(hold.values().size(), 6u);
}

// The module carries none of the five signals: every lookup finds nothing, and a prepared player
// still gets its play positions.
TEST(LoudnessFeatureChannelState, CalibrationSignalsAreLookedUpForAPreparedPlayer)
{
    LoudnessCalibrationSignals signals;
    EXPECT_EQ(signals.prepare(2, 48000.0), 0);
    EXPECT_EQ(signals.getPositions(), (std::vector<std::int64_t>{0, 0}));
    for (int i = 0; i < LoudnessCalibrationSignals::count; ++i)
    {
        int size = -1;
        EXPECT_EQ(findEmbeddedResource(LoudnessCalibrationSignals::identifiers()[(size_t) i], size), nullptr);
        EXPECT_EQ(signals.getData(i), nullptr);
        EXPECT_EQ(signals.getSize(i), 0);
    }
    EXPECT_STREQ(LoudnessCalibrationSignals::identifiers()[1], "sine_1khz_cal_flac");
    // No channels or no rate: the positions are forgotten.
    EXPECT_EQ(signals.prepare(0, 48000.0), 0);
    EXPECT_TRUE(signals.getPositions().empty());
    // Fill the positions again, so that the rate of 0 below has something to forget.
    signals.prepare(3, 44100.0);
    EXPECT_EQ(signals.getPositions().size(), 3u);
    EXPECT_EQ(signals.prepare(2, 0.0), 0);
    EXPECT_TRUE(signals.getPositions().empty());
}
