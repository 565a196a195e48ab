#pragma once

#include "qel_common/params/PluginParams.h"

#include <utility>

// Lengths in time from the parameter store. Every length is a unit selector (an int parameter)
// plus one float per unit: 0 samples, 1 milliseconds, 2 beats (numerator / denominator),
// 3 percent of the look-ahead time. All functions are pure reads of the store (parameters,
// sample rate, tempo), allocation- and lock-free, so the audio thread may call them per block.
//
// Conversion rule: x in single precision; |x| < 2^23 is rounded up (ceiling); a value that is
// not finite or does not fit an int ends at the quantity's minimum (32 for the block size, else
// 0). An unknown tempo (infinite) counts as 128 BPM (468.75 ms per beat).
namespace LoudnessTimeQuantities
{
constexpr int minimumBlockSize = 32;

// Analysis block size (hop), at least 32; uses the applied tempo.
int blockSizeSamples(const PluginParams& p);
// Look-ahead and attack budgets, at least 0; applied tempo.
int lookaheadBudgetSamples(const PluginParams& p);
int attackBudgetSamples(const PluginParams& p);
// Attack, release (current tempo) and attack hold (no beats: 0), at least 0.
int attackSamples(const PluginParams& p);
int releaseSamples(const PluginParams& p);
int attackHoldSamples(const PluginParams& p);
// History length: int 3 selects samples (0), minutes (2), beats (3) or otherwise seconds.
int historyLengthSamples(const PluginParams& p);

// Blocks spanned by the look-ahead plus the attack budget: ceil(L / blockSize), 0 for L = 0.
int lookaheadBlocks(const PluginParams& p);
// Whole blocks inside the look-ahead time when no budget is set and a look-ahead mode is on.
int unbudgetedLookaheadBlocks(const PluginParams& p);

// "lookaheadMsV2" in samples, rounded up, no minimum.
int lookaheadSamples(const PluginParams& p);
// The look-ahead in samples / block size: truncated and as the float quotient.
std::pair<int, float> lookaheadMsBlocks(const PluginParams& p);

// The limiter's look-ahead in ms: "limiterLookaheadMs", never more than the look-ahead budget in
// ms (the budget in samples at the store's rate), so the limiter never looks further ahead than
// the latency the budget reserves. A budget of 0 gives 0.
float limiterLookaheadMs(const PluginParams& p);
// That look-ahead in samples, and the per-meter-kind limiter look-ahead and attack (kinds outside
// 1-5 use the Momentary parameter), rounded up, no minimum.
int limiterLookaheadSamples(const PluginParams& p);
int limiterLookaheadSamplesFor(const PluginParams& p, int meterKind);
int limiterAttackSamplesFor(const PluginParams& p, int meterKind);
// "guardWindowMs" in samples, at least 0.
int guardWindowSamples(const PluginParams& p);
// The window of "timingModeV3": 100, 400, 3000, 300 ms for 1-4, else 25 ms.
int timingWindowSamples(const PluginParams& p);

// Window duration of a loudness type in ms (13 = the type "loudnessTypeV2" selects); custom
// takes the user's window lengths for Momentary, Short term and RMS.
float windowMs(const PluginParams& p, int loudnessType, bool custom);
// The seconds a type's window spans for the block conversions: 3.0 for type 13, else the
// standard window + 0.1 s.
double windowSecondsForBlocks(const PluginParams& p, int loudnessType);

// 128 x 2^k for "fftWindowSize" k = 0..9, else 2048.
int fftSize(const PluginParams& p);

// Nearest block of a sample position (-1: 0).
unsigned blockIndex(const PluginParams& p, long long samplePosition);
// Whole blocks in a sample count, at least 1, and the float quotient.
std::pair<int, float> blockCount(const PluginParams& p, long long sampleCount);

// Parameter index of a meter kind: base + kind for kinds 1-5, else base.
int kindParameter(int base, int meterKind);
} // namespace LoudnessTimeQuantities
