#pragma once

#include "qel_loudness/timeline/LoudnessTimeline.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Statistics over a loudness timeline: the percentile rank of every block among the blocks of an
// analysis window (the optimiser's work, on a private copy of the engine's timeline), and the
// look-ahead statistics of the dynamics side. Pure functions of their arguments; the caller owns
// the timeline and its locking.
namespace LoudnessTimelineStatistics
{
// The analysis window of a timeline of n blocks: W = n rounded up to an even number (at least 2;
// 0 for no blocks), H = W / 2. The optimiser's window covers the whole timeline.
struct RankWindow
{
    int blocks = 0;
    int width = 0;
    int half = 0;
};
RankWindow rankWindow(int blocks);

// Float 1 (the rank, 0..1) and float 3 (minus infinity) of the cells of blocks [start, end) of
// (type, channel): a block's rank is the number of accepted blocks of the window whose float 0 is
// smaller, divided by the accepted count - 1 (0 for one accepted block; minus infinity for a
// block whose float 0 is not finite). Blocks are accepted when float 0 lies in [sourceMin,
// sourceMax], or is finite when that range is the full -160 .. 40. Stops at once when cancelled
// is set (cells not yet reached keep their values); counter grows by one per ranked block.
void percentileRanks(LoudnessTimeline& timeline, int type, int channel, int start, int end, const RankWindow& window,
                     float sourceMin, float sourceMax, const std::atomic<bool>& cancelled,
                     std::atomic<std::int64_t>& counter);

// Look-ahead statistic of the values of a window in window order (the block first, then the
// blocks further away from it: later ones for a forward window, earlier ones backwards), by
// "lookaheadModeV2": 0 none (the block's own value), 1 the value at the window's far end, 2 mean,
// 3 maximum, 4 minimum, 5 the mean between the 80th and the 95th percentile positions (and in
// *lower, when given, the mean between the 5th and the 20th), 6 the mean with 10 % trimmed at
// each end, 7 the mean weighted i + 1 for the i-th value of a forward window (n - i backwards),
// 8 the least-squares line over the positions evaluated at the far end and clamped to the
// values (one value: itself; a degenerate fit: the mean). Non-finite values are left out, and
// none left gives minus infinity; modes 0 and 1 return their one value, minus infinity when it is
// not finite. An unknown mode gives minus infinity.
float lookaheadStatistic(int mode, const std::vector<float>& windowValues, bool forward, float* lower = nullptr);
} // namespace LoudnessTimelineStatistics
