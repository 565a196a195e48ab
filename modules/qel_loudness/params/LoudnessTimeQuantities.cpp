/*
 * Converts time settings into whole sample and block counts, reading the parameters, sample rate
 * and tempo afresh at each call and keeping no state. Settings with selectable units are described
 * by a UnitParams entry, which unitValue turns into a fractional sample count and toSamples rounds
 * and limits. Block counts are then derived by dividing by blockSizeSamples, so a change to the
 * block size moves them all.
 */
#include "qel_loudness/params/LoudnessTimeQuantities.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace LoudnessTimeQuantities
{
namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;

constexpr float msPerBeatWithoutTempo = 468.75f; // one beat at 128 BPM

float samplesPerMs(const PluginParams& p)
{
    return p.getSampleRate() / 1000.0f;
}

float msPerBeat(float tempo)
{
    // Only an infinite tempo takes the fallback. 120 BPM gives 500 ms; a zero or NaN tempo gives a
    // non-finite beat, which toSamples later turns into the minimum.
    if (std::fabs(tempo) > std::numeric_limits<float>::max())
        return msPerBeatWithoutTempo;
    return 60000.0f / tempo;
}

// Rounding of every quantity: ceiling below 2^23, truncation to int, INT_MIN for anything that
// does not fit (so that the minimum applies), then the minimum.
int toSamples(float x, int minimum)
{
    // From 2^23 on a float has no fractional part, so rounding up would change nothing. Below it
    // 441.2 becomes 442.
    if (std::fabs(x) < 8388608.0f)
        x = std::ceil(x);
    int n = INT_MIN;
    // The upper bound is 2^31 because INT_MAX has no exact float form. Testing before the cast
    // matters, as converting a value that does not fit is undefined.
    if (std::isfinite(x) && x < 2147483648.0f && x >= -2147483648.0f)
        n = (int) x;
    return std::max(n, minimum);
}

// The fields hold parameter indices, not values: unitsIndex is an int parameter, the following
// ones are float parameters. appliedTempo selects getAppliedBpm over getBpm for beats.
struct UnitParams
{
    int unitsIndex;
    int samples, ms, beatsNum, beatsDen, percent;
    bool appliedTempo;
};

constexpr UnitParams blockSizeUnits{
    I::blockSizeUnits, F::blockSize, F::blockSizeMs, F::blockSizeBeatsNum, F::blockSizeBeatsDen, F::blockSize, true};
constexpr UnitParams lookaheadBudgetUnits{I::lookaheadBudgetUnits,
                                          F::lookaheadBudget,
                                          F::lookaheadBudgetMs,
                                          F::lookaheadBudgetBeatsNum,
                                          F::lookaheadBudgetBeatsDen,
                                          F::blockSize,
                                          true};
constexpr UnitParams attackBudgetUnits{I::attackBudgetUnits,
                                       F::attackBudget,
                                       F::attackBudgetMs,
                                       F::attackBudgetBeatsNum,
                                       F::attackBudgetBeatsDen,
                                       F::blockSize,
                                       true};
constexpr UnitParams attackUnits{
    I::attackUnits, F::attack, F::attackMs, F::attackBeatsNum, F::attackBeatsDen, F::attackLookaheadPercent, false};
constexpr UnitParams releaseUnits{I::releaseUnits,
                                  F::release,
                                  F::releaseMs,
                                  F::releaseBeatsNum,
                                  F::releaseBeatsDen,
                                  F::releaseLookaheadPercent,
                                  false};

float unitValue(const PluginParams& p, const UnitParams& u)
{
    const float r = samplesPerMs(p);
    // At 48 kHz, 10 ms gives 480. One quarter of a beat at 120 BPM is 125 ms and gives 6000. Fifty
    // percent of a 20 ms lookahead is 10 ms, again 480. Any other unit code means the value is
    // already in samples.
    switch (p.getInt(u.unitsIndex))
    {
        case 1: return r * p.getFloat(u.ms);
        case 2:
        {
            const float b = msPerBeat(u.appliedTempo ? p.getAppliedBpm() : p.getBpm());
            return p.getFloat(u.beatsNum) * (b / p.getFloat(u.beatsDen)) * r;
        }
        case 3: return std::fabs(p.getFloat(u.percent) * 0.01f * p.getLookaheadMs()) * r;
        default: return p.getFloat(u.samples);
    }
}

int msToSamples(const PluginParams& p, float ms)
{
    // INT_MIN as minimum means no lower limit, so a negative time stays a negative count and a NaN
    // becomes INT_MIN.
    return toSamples(samplesPerMs(p) * ms, INT_MIN);
}
} // namespace

int blockSizeSamples(const PluginParams& p)
{
    // The lower limit matters because this result is the divisor of the block counts below.
    return toSamples(unitValue(p, blockSizeUnits), minimumBlockSize);
}

int lookaheadBudgetSamples(const PluginParams& p)
{
    return toSamples(unitValue(p, lookaheadBudgetUnits), 0);
}

int attackBudgetSamples(const PluginParams& p)
{
    return toSamples(unitValue(p, attackBudgetUnits), 0);
}

int attackSamples(const PluginParams& p)
{
    return toSamples(unitValue(p, attackUnits), 0);
}

int releaseSamples(const PluginParams& p)
{
    return toSamples(unitValue(p, releaseUnits), 0);
}

int attackHoldSamples(const PluginParams& p)
{
    const float r = samplesPerMs(p);
    float x;
    switch (p.getInt(I::attackUnits))
    {
        case 1: x = r * p.getFloat(F::attackHoldMs); break;
        // The hold has no beat form, so with the attack in beats it is zero.
        case 2: return 0;
        case 3: x = std::fabs(p.getFloat(F::attackHoldLookaheadPercent) * 0.01f * p.getLookaheadMs()) * r; break;
        default: x = p.getFloat(F::attackHold); break;
    }
    return toSamples(x, 0);
}

int historyLengthSamples(const PluginParams& p)
{
    const float rate = p.getSampleRate();
    float x;
    // These unit codes are numbered differently from those in unitValue: 2 is minutes, 3 is beats,
    // and 1 or an unknown code is seconds. Half a minute at 48 kHz gives 1440000.
    switch (p.getInt(I::historyLengthUnitsV2))
    {
        case 0: x = p.getFloat(F::historyLength); break;
        case 2: x = p.getFloat(F::historyLengthMins) * 60.0f * rate; break;
        case 3:
            x = samplesPerMs(p) * p.getFloat(F::historyLengthBeatsNum)
                * (msPerBeat(p.getAppliedBpm()) / p.getFloat(F::historyLengthBeatsDen));
            break;
        default: x = p.getFloat(F::historyLengthSecs) * rate; break;
    }
    return toSamples(x, 0);
}

int lookaheadBlocks(const PluginParams& p)
{
    // Both budgets are at least 0, so their sum fits in unsigned even where it would overflow int.
    const auto total = (unsigned) lookaheadBudgetSamples(p) + (unsigned) attackBudgetSamples(p);
    if (total == 0)
        return 0;
    // Rounds up: 1025 samples in blocks of 512 give 1024 / 512 + 1 = 3. A total of 0 would wrap
    // around in the subtraction, hence the earlier return.
    return (int) ((total - 1) / (unsigned) blockSizeSamples(p) + 1);
}

int unbudgetedLookaheadBlocks(const PluginParams& p)
{
    const int blockSize = blockSizeSamples(p);
    // Applies only while no lookahead budget is set and the mode is not 0. The negated comparison
    // also rejects a NaN sample rate.
    if (lookaheadBudgetSamples(p) >= 1 || p.getInt(I::lookaheadModeV2) == 0 || !(p.getSampleRate() > 0.0f)
        || blockSize <= 0)
        return 0;
    const int n = toSamples(samplesPerMs(p) * std::max(p.getLookaheadMs(), 0.0f), INT_MIN);
    // Rounds down, unlike lookaheadBlocks: 960 samples in blocks of 512 give 1. The outer limit
    // turns the INT_MIN of an unusable lookahead into 0.
    return std::max(n / blockSize, 0);
}

int lookaheadSamples(const PluginParams& p)
{
    return msToSamples(p, p.getFloat(F::lookaheadMsV2));
}

std::pair<int, float> lookaheadMsBlocks(const PluginParams& p)
{
    const int n = lookaheadSamples(p);
    const float q = (float) n / (float) blockSizeSamples(p);
    // Gives the truncated and the exact quotient, so 960 samples in blocks of 512 return 1 and
    // 1.875.
    return {(int) q, q};
}

int kindParameter(int base, int meterKind)
{
    return meterKind >= 1 && meterKind <= 5 ? base + meterKind : base;
}

float limiterLookaheadMs(const PluginParams& p)
{
    // The budget is taken after rounding to samples and turned back into milliseconds. A budget of
    // 480 samples at 48 kHz caps a 15 ms setting at 10 ms, and an empty budget caps a positive
    // setting at 0.
    const float budgetMs = (float) lookaheadBudgetSamples(p) * 1000.0f / p.getSampleRate();
    return std::min(p.getFloat(F::limiterLookaheadMs), budgetMs);
}

int limiterLookaheadSamples(const PluginParams& p)
{
    return msToSamples(p, limiterLookaheadMs(p));
}

int limiterLookaheadSamplesFor(const PluginParams& p, int meterKind)
{
    // The per-kind lookahead is used as stored, without the budget cap of limiterLookaheadMs.
    return msToSamples(p, p.getFloat(kindParameter(F::limiterLookaheadMomentary, meterKind)));
}

int limiterAttackSamplesFor(const PluginParams& p, int meterKind)
{
    return msToSamples(p, p.getFloat(kindParameter(F::limiterAttackMomentary, meterKind)));
}

int guardWindowSamples(const PluginParams& p)
{
    return toSamples(p.getFloat(F::guardWindowMs) * p.getSampleRate() / 1000.0f, 0);
}

int timingWindowSamples(const PluginParams& p)
{
    // Mode 0 and unknown modes keep 25 ms, which is 1200 samples at 48 kHz.
    float ms = 25.0f;
    switch (p.getInt(I::timingModeV3))
    {
        case 1: ms = 100.0f; break;
        case 2: ms = 400.0f; break;
        case 3: ms = 3000.0f; break;
        case 4: ms = 300.0f; break;
        default: break;
    }
    return msToSamples(p, ms);
}

float windowMs(const PluginParams& p, int loudnessType, bool custom)
{
    // Resolving comes first so that the switch works on the result, with the selected
    // loudnessTypeV2 supplied for it. The custom flag has no effect on the integrated and peak
    // types.
    loudnessType = LoudnessTypes::resolve(loudnessType, p.getInt(I::loudnessTypeV2));
    switch (loudnessType)
    {
        case LOUDNESS_TYPE_MOMENTARY:
        case LOUDNESS_TYPE_MOMENTARY_LINKED: return custom ? p.getFloat(F::momentaryWindowMs) : 400.0f;
        case LOUDNESS_TYPE_SHORT_TERM:
        case LOUDNESS_TYPE_SHORT_TERM_LINKED: return custom ? p.getFloat(F::shortTermWindowMs) : 3000.0f;
        case LOUDNESS_TYPE_RMS:
        case LOUDNESS_TYPE_RMS_LINKED: return custom ? p.getFloat(F::rmsWindowMs) : 300.0f;
        case LOUDNESS_TYPE_INTEGRATED:
        case LOUDNESS_TYPE_INTEGRATED_LINKED: return 3000.0f;
        default:
            // Peak types and anything else: one analysis block.
            return (float) blockSizeSamples(p) * 1000.0f / p.getSampleRate();
    }
}

double windowSecondsForBlocks(const PluginParams& p, int loudnessType)
{
    if (loudnessType == LOUDNESS_TYPE_CURRENT)
        return 3.0;
    // Adds a tenth of a second to the standard window: Momentary gives 0.5 s and Short-Term 3.1 s.
    // The current type returns earlier with exactly 3 s.
    return (double) windowMs(p, loudnessType, false) / 1000.0 + 0.1;
}

int fftSize(const PluginParams& p)
{
    const int k = p.getInt(I::fftWindowSize);
    // The setting is an exponent: 0 gives 128, 4 gives 2048 and 9 gives 65536. Outside that range
    // the size is that of setting 4.
    return k >= 0 && k <= 9 ? 128 << k : 2048;
}

unsigned blockIndex(const PluginParams& p, long long samplePosition)
{
    if (samplePosition < 0)
        return 0;
    // Rounds to the nearest block boundary, so with blocks of 512 position 700 gives 1 but 800
    // gives 2. The comparison keeps the cast within unsigned range.
    const float index = std::roundf((float) samplePosition / (float) blockSizeSamples(p));
    return index < 4294967296.0f ? (unsigned) index : UINT_MAX;
}

std::pair<int, float> blockCount(const PluginParams& p, long long sampleCount)
{
    const float q = (float) sampleCount / (float) blockSizeSamples(p);
    const int whole = q >= 2147483648.0f ? INT_MAX : q < -2147483648.0f ? INT_MIN : (int) q;
    // The whole count is at least 1 while the quotient is left as it is: 0 samples return 1 and
    // 0.0, and 1300 samples in blocks of 512 return 2 and about 2.54.
    return {std::max(1, whole), q};
}
} // namespace LoudnessTimeQuantities
