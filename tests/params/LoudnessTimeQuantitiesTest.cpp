/*
 * Checks the LoudnessTimeQuantities functions, which read a parameter store and turn sizes given
 * in samples, times, beats or percent into samples, blocks or window lengths. Simple conversions
 * run as one parameterized table, where a row holds the store's settings, the function to call and
 * the expected count. Windows, block indices and the limiter's bound have their own tests on a
 * small store type. Many inputs fall between two whole samples or blocks so that the rounding
 * direction shows.
 */
#include "support/TestNames.h"

#include "qel_loudness/params/LoudnessParams.h"
#include "qel_loudness/params/LoudnessTimeQuantities.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
namespace TQ = LoudnessTimeQuantities;
using F = PluginParamFloat;
using I = PluginParamInt;

using testsupport::inf;

// A store at its defaults with a rate, the tempi and a few parameters set.
struct Setup
{
    float rate = 48000.0f;
    // Minus infinity stands for no tempo. This one goes through setBpmAndApply, and bpm below
    // follows through setBpm, so a row can make the two differ and show which of them a quantity
    // reads.
    float appliedBpm = -inf;
    float bpm = -inf;
    std::vector<std::pair<int, float>> floats;
    std::vector<std::pair<int, int>> ints;
};

struct QuantityCase
{
    const char* name;
    Setup setup;
    std::function<int(const PluginParams&)> quantity;
    int expected;
};

class TimeQuantityTable : public ::testing::TestWithParam<QuantityCase>
{};

TEST_P(TimeQuantityTable, ConvertsToSamples)
{
    const auto& c = GetParam();
    LoudnessParams p;
    // Rows list just what they change, so everything else must start from the defaults.
    p.resetToDefaults(true, true, true);
    p.setSampleRate(c.setup.rate);
    p.setBpmAndApply(c.setup.appliedBpm);
    p.setBpm(c.setup.bpm);
    for (auto [index, value] : c.setup.floats)
        p.setFloat(index, value, true);
    for (auto [index, value] : c.setup.ints)
        p.setInt(index, value, true);
    EXPECT_EQ(c.quantity(p), c.expected) << c.name;
}

// Rounds up and does not go below 32: 0.5 ms at 44.1 kHz is 22.05 samples, so 23, then 32. Without
// a tempo a beat is 22500 samples at 48 kHz, as at 128 BPM, so 1/64 beat is 351.56 and becomes
// 352. Otherwise the applied tempo counts: a quarter beat at 120 BPM is 0.125 s or 6000 samples,
// where the current 60 BPM would give 12000.
const auto blockSizeOf = [](const PluginParams& p) { return TQ::blockSizeSamples(p); };
// Rounds up like the block size but has no minimum of 32, so a negative value or a zero beat
// denominator gives 0, and 10.01 samples become 11.
const auto budget = [](const PluginParams& p) { return TQ::lookaheadBudgetSamples(p); };
const auto attackBudget = [](const PluginParams& p) { return TQ::attackBudgetSamples(p); };
// Beats here use the current tempo, unlike the block size: one beat at 120 BPM is 0.5 s or 24000
// samples, while the applied 60 BPM would give 48000.
const auto attack = [](const PluginParams& p) { return TQ::attackSamples(p); };
// The percentage is of the look-ahead time: 50 % of 20 ms is 10 ms, or 480 samples at 48 kHz.
const auto release = [](const PluginParams& p) { return TQ::releaseSamples(p); };
// Shares attackUnits with the attack time but has no beat form, so unit 2 yields 0 even with
// attackHold at 99.
const auto holdOf = [](const PluginParams& p) { return TQ::attackHoldSamples(p); };
// Unit numbers differ from those of the block size: 1 is seconds, 2 minutes and 3 beats, and an
// unknown number reads seconds instead of samples. Four beats at the applied 120 BPM are 2 s, or
// 96000 samples.
const auto history = [](const PluginParams& p) { return TQ::historyLengthSamples(p); };
// Covers both budgets and rounds up: 500 + 13 = 513 samples span two blocks of 512, a single
// sample spans one, and 0 spans none.
const auto blocks = [](const PluginParams& p) { return TQ::lookaheadBlocks(p); };
// Rounds down, unlike the budgeted count: 50 ms is 2400 samples, or 4.69 blocks of 512, which
// gives 4. With lookaheadModeV2 at 0 the same 50 ms gives 0.
const auto unbudgeted = [](const PluginParams& p) { return TQ::unbudgetedLookaheadBlocks(p); };

// The setup braces follow the order of Setup's fields: rate, applied tempo, current tempo, floats,
// ints. Swapping the two tempi still compiles but changes what a row proves.
INSTANTIATE_TEST_SUITE_P(
    Quantities, TimeQuantityTable,
    ::testing::Values(
        // Block size (hop).
        QuantityCase{"block size in samples",
                     {48000, -inf, -inf, {{F::blockSize, 2048}}, {{I::blockSizeUnits, 0}}},
                     blockSizeOf,
                     2048},
        QuantityCase{"block size 30 ms at 48k",
                     {48000, -inf, -inf, {{F::blockSizeMs, 30}}, {{I::blockSizeUnits, 1}}},
                     blockSizeOf,
                     1440},
        QuantityCase{
            "quarter beat without tempo at 48k",
            {48000, -inf, -inf, {{F::blockSizeBeatsNum, 1}, {F::blockSizeBeatsDen, 4}}, {{I::blockSizeUnits, 2}}},
            blockSizeOf,
            5625},
        QuantityCase{
            "1/64 beat without tempo rounds up",
            {48000, -inf, -inf, {{F::blockSizeBeatsNum, 1}, {F::blockSizeBeatsDen, 64}}, {{I::blockSizeUnits, 2}}},
            blockSizeOf,
            352},
        QuantityCase{"beats follow the applied tempo, not the current one",
                     {48000, 120, 60, {{F::blockSizeBeatsNum, 1}, {F::blockSizeBeatsDen, 4}}, {{I::blockSizeUnits, 2}}},
                     blockSizeOf,
                     6000},
        QuantityCase{"0.5 ms at 44.1k is 23 samples, raised to 32",
                     {44100, -inf, -inf, {{F::blockSizeMs, 0.5f}}, {{I::blockSizeUnits, 1}}},
                     blockSizeOf,
                     32},
        QuantityCase{
            "zero beat denominator ends at the minimum",
            {48000, -inf, -inf, {{F::blockSizeBeatsNum, 1}, {F::blockSizeBeatsDen, 0}}, {{I::blockSizeUnits, 2}}},
            blockSizeOf,
            32},
        QuantityCase{"percent of the look-ahead",
                     {48000, -inf, -inf, {{F::blockSize, 50}, {F::lookaheadMsV2, 100}}, {{I::blockSizeUnits, 3}}},
                     blockSizeOf,
                     2400},
        QuantityCase{"unknown unit reads samples",
                     {48000, -inf, -inf, {{F::blockSize, 777}}, {{I::blockSizeUnits, 9}}},
                     blockSizeOf,
                     777},
        QuantityCase{"fractional samples round up",
                     {48000, -inf, -inf, {{F::blockSize, 100.01f}}, {{I::blockSizeUnits, 0}}},
                     blockSizeOf,
                     101},
        // Budgets.
        QuantityCase{"budget 10.01 samples becomes 11",
                     {48000, -inf, -inf, {{F::lookaheadBudget, 10.01f}}, {{I::lookaheadBudgetUnits, 0}}},
                     budget,
                     11},
        QuantityCase{"budget 10 ms",
                     {48000, -inf, -inf, {{F::lookaheadBudgetMs, 10}}, {{I::lookaheadBudgetUnits, 1}}},
                     budget,
                     480},
        QuantityCase{"budget zero denominator is 0",
                     {48000,
                      -inf,
                      -inf,
                      {{F::lookaheadBudgetBeatsNum, 1}, {F::lookaheadBudgetBeatsDen, 0}},
                      {{I::lookaheadBudgetUnits, 2}}},
                     budget,
                     0},
        QuantityCase{"budget percent reads the block-size value",
                     {48000,
                      -inf,
                      -inf,
                      {{F::blockSize, 10}, {F::lookaheadBudget, 99}, {F::lookaheadMsV2, 200}},
                      {{I::lookaheadBudgetUnits, 3}}},
                     budget,
                     960},
        QuantityCase{"negative budget is 0",
                     {48000, -inf, -inf, {{F::lookaheadBudget, -50}}, {{I::lookaheadBudgetUnits, 0}}},
                     budget,
                     0},
        QuantityCase{"attack budget in ms",
                     {44100, -inf, -inf, {{F::attackBudgetMs, 1}}, {{I::attackBudgetUnits, 1}}},
                     attackBudget,
                     45},
        // Dynamics times use the current tempo.
        QuantityCase{"attack in beats at the current tempo",
                     {48000, 60, 120, {{F::attackBeatsNum, 1}, {F::attackBeatsDen, 1}}, {{I::attackUnits, 2}}},
                     attack,
                     24000},
        QuantityCase{
            "release percent of the look-ahead",
            {48000, -inf, -inf, {{F::releaseLookaheadPercent, 50}, {F::lookaheadMsV2, 20}}, {{I::releaseUnits, 3}}},
            release,
            480},
        QuantityCase{
            "attack hold has no beats", {48000, 60, 60, {{F::attackHold, 99}}, {{I::attackUnits, 2}}}, holdOf, 0},
        QuantityCase{
            "attack hold in ms", {48000, -inf, -inf, {{F::attackHoldMs, 2}}, {{I::attackUnits, 1}}}, holdOf, 96},
        // History length.
        QuantityCase{"history in samples",
                     {48000, -inf, -inf, {{F::historyLength, 1000}}, {{I::historyLengthUnitsV2, 0}}},
                     history,
                     1000},
        QuantityCase{"history in seconds",
                     {48000, -inf, -inf, {{F::historyLengthSecs, 2}}, {{I::historyLengthUnitsV2, 1}}},
                     history,
                     96000},
        QuantityCase{"history in minutes",
                     {48000, -inf, -inf, {{F::historyLengthMins, 1}}, {{I::historyLengthUnitsV2, 2}}},
                     history,
                     2880000},
        QuantityCase{"history in beats",
                     {48000,
                      120,
                      -inf,
                      {{F::historyLengthBeatsNum, 4}, {F::historyLengthBeatsDen, 1}},
                      {{I::historyLengthUnitsV2, 3}}},
                     history,
                     96000},
        QuantityCase{"unknown history unit reads seconds",
                     {48000, -inf, -inf, {{F::historyLengthSecs, 1}}, {{I::historyLengthUnitsV2, 7}}},
                     history,
                     48000},
        // Look-ahead blocks.
        QuantityCase{"no budgets, no blocks",
                     {48000,
                      -inf,
                      -inf,
                      {{F::blockSize, 512}, {F::lookaheadBudget, 0}, {F::attackBudget, 0}},
                      {{I::blockSizeUnits, 0}, {I::lookaheadBudgetUnits, 0}, {I::attackBudgetUnits, 0}}},
                     blocks,
                     0},
        QuantityCase{"1 sample spans 1 block",
                     {48000,
                      -inf,
                      -inf,
                      {{F::blockSize, 512}, {F::lookaheadBudget, 1}, {F::attackBudget, 0}},
                      {{I::blockSizeUnits, 0}, {I::lookaheadBudgetUnits, 0}, {I::attackBudgetUnits, 0}}},
                     blocks,
                     1},
        QuantityCase{"513 samples span 2 blocks",
                     {48000,
                      -inf,
                      -inf,
                      {{F::blockSize, 512}, {F::lookaheadBudget, 500}, {F::attackBudget, 13}},
                      {{I::blockSizeUnits, 0}, {I::lookaheadBudgetUnits, 0}, {I::attackBudgetUnits, 0}}},
                     blocks,
                     2},
        QuantityCase{"unbudgeted look-ahead in whole blocks",
                     {48000,
                      -inf,
                      -inf,
                      {{F::blockSize, 512}, {F::lookaheadBudget, 0}, {F::lookaheadMsV2, 50}},
                      {{I::blockSizeUnits, 0}, {I::lookaheadBudgetUnits, 0}, {I::lookaheadModeV2, 1}}},
                     unbudgeted,
                     4},
        QuantityCase{"unbudgeted look-ahead off without a mode",
                     {48000,
                      -inf,
                      -inf,
                      {{F::blockSize, 512}, {F::lookaheadBudget, 0}, {F::lookaheadMsV2, 50}},
                      {{I::blockSizeUnits, 0}, {I::lookaheadBudgetUnits, 0}, {I::lookaheadModeV2, 0}}},
                     unbudgeted,
                     0}),
    ReadableRowName());

// A new LoudnessParams starts at 1 Hz, which would make the sample counts below meaningless, so
// the rate is a required argument.
struct Store : LoudnessParams
{
    explicit Store(float rate)
    {
        resetToDefaults(true, true, true);
        setSampleRate(rate);
    }
};

TEST(LoudnessTimeQuantities, WindowsOfLoudnessTypes)
{
    Store p(48000.0f);
    // Fixes one block at 480 samples, which is 10 ms at 48 kHz, the figure the peak types are
    // expected to return below.
    p.setInt(I::blockSizeUnits, 0, true);
    p.setFloat(F::blockSize, 480.0f, true);
    p.setFloat(F::momentaryWindowMs, 123.0f, true);
    p.setFloat(F::shortTermWindowMs, 2500.0f, true);
    p.setFloat(F::rmsWindowMs, 50.0f, true);

    // The custom flag swaps in the window parameter for types 5, 6 and 7. The integrated types 10
    // and 11 give 3000 ms and the peak types 3 and 9 one block, and each of these pairs has one
    // row with the flag and one without.
    const struct
    {
        int type;
        bool custom;
        float ms;
    } rows[] = {{0, false, 400},  {5, true, 123},    {1, false, 3000}, {6, true, 2500}, {2, false, 300}, {7, true, 50},
                {10, true, 3000}, {11, false, 3000}, {3, false, 10},   {9, true, 10},   {12, false, 10}};
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ(TQ::windowMs(p, r.type, r.custom), r.ms) << "type " << r.type << " custom " << r.custom;

    // Type 13 resolves through loudnessTypeV2: 6 gives the standard 3000 ms, since custom is
    // false, and not the 2500 ms parameter.
    p.setInt(I::loudnessTypeV2, 6, true);
    EXPECT_FLOAT_EQ(TQ::windowMs(p, 13, false), 3000.0f) << "13 means the selected type";
    p.setInt(I::loudnessTypeV2, 3, true);
    EXPECT_FLOAT_EQ(TQ::windowMs(p, 13, false), 10.0f) << "a peak type's window is one block";
    // Differs from windowMs: with peak type 3 selected it gives 3 s instead of 10 ms, and type 0
    // gives 0.5 s instead of 0.4 s.
    EXPECT_DOUBLE_EQ(TQ::windowSecondsForBlocks(p, 13), 3.0);
    EXPECT_DOUBLE_EQ(TQ::windowSecondsForBlocks(p, 0), 0.5);
}

TEST(LoudnessTimeQuantities, FixedWindowsAndSizes)
{
    Store p(48000.0f);
    // The size is 128 shifted left by the index: 4 gives 128 * 16 = 2048 and 9 gives 128 * 512 =
    // 65536. The indices outside 0 to 9 fall back to 2048.
    const int fft[][2] = {{0, 128}, {4, 2048}, {9, 65536}, {10, 2048}, {12, 2048}, {-1, 2048}};
    for (auto [k, size] : fft)
    {
        p.setInt(I::fftWindowSize, k, true);
        EXPECT_EQ(TQ::fftSize(p), size) << "fftWindowSize " << k;
    }
    // At 48 kHz these are 25 ms, 100 ms, 400 ms, 3 s and 300 ms, so the modes are not sorted by
    // length; 5 is out of range and reads as mode 0.
    const int timing[][2] = {{0, 1200}, {1, 4800}, {2, 19200}, {3, 144000}, {4, 14400}, {5, 1200}};
    for (auto [mode, samples] : timing)
    {
        p.setInt(I::timingModeV3, mode, true);
        EXPECT_EQ(TQ::timingWindowSamples(p), samples) << "timingModeV3 " << mode;
    }

    p.setFloat(F::lookaheadMsV2, 10.01f, true);
    EXPECT_EQ(TQ::lookaheadSamples(p), 481);
    p.setFloat(F::guardWindowMs, -5.0f, true);
    EXPECT_EQ(TQ::guardWindowSamples(p), 0);
    // Two different lengths tell the kinds apart: kind 4 reads the peak value, 2 ms or 96 samples,
    // and kind 0 the Momentary one, 1 ms or 48.
    p.setFloat(F::limiterLookaheadPeak, 2.0f, true);
    p.setFloat(F::limiterLookaheadMomentary, 1.0f, true);
    EXPECT_EQ(TQ::limiterLookaheadSamplesFor(p, 4), 96);
    EXPECT_EQ(TQ::limiterLookaheadSamplesFor(p, 0), 48);
    EXPECT_EQ(TQ::limiterLookaheadSamplesFor(p, 9), 48) << "outside 1-5 reads the Momentary parameter";
    // Kinds 1 to 5 are added to the Momentary index, so 123 + 5 = 128, while 6 returns the index
    // unchanged.
    EXPECT_EQ(TQ::kindParameter(123, 5), 128);
    EXPECT_EQ(TQ::kindParameter(54, 6), 54);
}

// The limiter never looks further ahead than the look-ahead budget reserves.
TEST(LoudnessTimeQuantities, LimiterLookaheadStaysInsideTheBudget)
{
    struct Row
    {
        const char* name;
        int budgetUnits;
        float budget; // in the units' parameter
        float limiterMs;
        float expectedMs;
        int expectedSamples;
    };
    const Row rows[] = {
        {"fits a 100 ms budget", 1, 100.0f, 3.0f, 3.0f, 144},
        {"a 0 ms budget leaves nothing", 1, 0.0f, 3.0f, 0.0f, 0},
        {"cut to a 2 ms budget", 1, 2.0f, 3.0f, 2.0f, 96},
        {"cut to a 48-sample budget", 0, 48.0f, 3.0f, 1.0f, 48},
        {"a negative budget counts as 0", 1, -5.0f, 3.0f, 0.0f, 0},
        {"equal to the budget", 1, 3.0f, 3.0f, 3.0f, 144},
    };
    for (const auto& row : rows)
    {
        Store p(48000.0f);
        p.setInt(I::lookaheadBudgetUnits, row.budgetUnits, true);
        // The budget must go to the parameter that the chosen unit reads. In the samples row, 48
        // at 48 kHz is 1 ms, which cuts the 3 ms request to 1 ms.
        p.setFloat(row.budgetUnits == 0 ? F::lookaheadBudget : F::lookaheadBudgetMs, row.budget, true);
        p.setFloat(F::limiterLookaheadMs, row.limiterMs, true);
        EXPECT_EQ(TQ::limiterLookaheadMs(p), row.expectedMs) << row.name;
        EXPECT_EQ(TQ::limiterLookaheadSamples(p), row.expectedSamples) << row.name;
    }
}

TEST(LoudnessTimeQuantities, BlockIndicesAndCounts)
{
    Store p(48000.0f);
    p.setInt(I::blockSizeUnits, 0, true);
    p.setFloat(F::blockSize, 512.0f, true);
    // An index rounds to the nearest block: 255 / 512 is just under a half and gives 0, while 256
    // is exactly a half and gives 1.
    EXPECT_EQ(TQ::blockIndex(p, -1), 0u);
    EXPECT_EQ(TQ::blockIndex(p, 255), 0u);
    EXPECT_EQ(TQ::blockIndex(p, 256), 1u) << "halves round away from zero";
    EXPECT_EQ(TQ::blockIndex(p, 5120), 10u);

    // A count rounds down but not below 1, and second keeps the unrounded quotient: 100 samples
    // give 1 and 0.195, and 1535 give 2 although 1535 / 512 is 2.998.
    EXPECT_EQ(TQ::blockCount(p, 100).first, 1) << "at least one block";
    EXPECT_FLOAT_EQ(TQ::blockCount(p, 100).second, 100.0f / 512.0f);
    EXPECT_EQ(TQ::blockCount(p, 1535).first, 2);

    p.setFloat(F::lookaheadMsV2, 32.0f, true);
    const auto [whole, quotient] = TQ::lookaheadMsBlocks(p);
    EXPECT_EQ(whole, 3);
    EXPECT_FLOAT_EQ(quotient, 1536.0f / 512.0f);
}
} // namespace
