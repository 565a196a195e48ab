/*
 * Ranks timeline blocks against their neighbours and condenses look-ahead windows into single
 * values. percentileRanks() collects the accepted blocks of the window into a sorted list, finds
 * each block's place in it by binary search and writes the result back into the same cells. It
 * reads float 0 and writes only floats 1 and 3, so earlier results cannot disturb later ranks.
 * lookaheadStatistic() is independent of the timeline: it filters a list of values and applies the
 * statistic chosen by mode.
 */
#include "qel_loudness/stats/LoudnessTimelineStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace LoudnessTimelineStatistics
{
namespace
{
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

float valueOf(const LoudnessTimeline& timeline, int block, int type, int channel)
{
    const float* cell = timeline.findCell(block, type, channel);
    // A missing cell reads as minus infinity, so under the full range it is left out of the list
    // like any other non-finite block.
    return cell != nullptr ? cell[0] : minusInfinity;
}

// The accepted blocks of the window, kept sorted by (value, block index).
struct Entry
{
    float value;
    int block;
    // The block index breaks ties, so blocks of equal value stay distinct and the sliding step can
    // remove exactly the one that leaves.
    bool operator<(const Entry& other) const
    {
        return value < other.value || (value == other.value && block < other.block);
    }
};

// Both ends are inclusive; from must not exceed to, and to must lie inside the list.
double meanOf(const std::vector<float>& sorted, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i <= to; ++i)
        sum += sorted[i];
    return sum / static_cast<double>(to - from + 1);
}

// n must be at least 1, because n - 1 is unsigned and would wrap.
std::size_t roundedPosition(double fraction, std::size_t n)
{
    return static_cast<std::size_t>(std::lround(fraction * static_cast<double>(n - 1)));
}
} // namespace

RankWindow rankWindow(int blocks)
{
    RankWindow w;
    w.blocks = std::max(blocks, 0);
    // 5 blocks give 4 / 2 * 2 + 2 = 6, and 6 blocks give 5 / 2 * 2 + 2 = 6 as well.
    w.width = w.blocks == 0 ? 0 : (w.blocks - 1) / 2 * 2 + 2;
    w.half = w.width / 2;
    return w;
}

void percentileRanks(LoudnessTimeline& timeline, int type, int channel, int start, int end, const RankWindow& window,
                     float sourceMin, float sourceMax, const std::atomic<bool>& cancelled,
                     std::atomic<std::int64_t>& counter)
{
    const int n = window.blocks;
    const int h = window.half;
    int lo = start;
    int hi = end;
    if (window.width <= n)
    {
        // Near an end of the timeline the window shifts instead of shrinking: with 6 blocks, half
        // 3 and start 4, lo = 4 - 3 - 1 = 0 and hi = 4 + 0 + 2 = 6.
        lo = start - std::min(h, start) - (h - std::min(h, n - start));
        hi = start + (h - std::min(h, start)) + std::min(h, n - start);
    }

    const bool fullRange = !(sourceMin > -160.0f) && !(sourceMax < 40.0f);
    // At the full range the limits themselves are not applied, so a finite value of 45 still
    // counts.
    const auto accepted = [&](float v) { return fullRange ? std::isfinite(v) : (sourceMin <= v && v <= sourceMax); };

    std::vector<Entry> list;
    for (int b = std::max(lo, 0), looked = 0; b < n && looked < window.width; ++b, ++looked)
    {
        const float v = valueOf(timeline, b, type, channel);
        if (accepted(v))
            list.push_back({v, b});
    }
    std::sort(list.begin(), list.end());

    for (int s = start; s < end; ++s)
    {
        const float v = valueOf(timeline, s, type, channel);
        // Counts strictly smaller values, so equal blocks share a rank: 1, 2, 2, 5 rank 0, 1/3,
        // 1/3 and 1.
        const auto smaller = std::lower_bound(list.begin(), list.end(), v,
                                              [](const Entry& e, float x) { return e.value < x; })
                             - list.begin();
        float rank = list.size() == 1 ? 0.0f : static_cast<float>(smaller) / (static_cast<float>(list.size()) - 1.0f);
        if (cancelled.load(std::memory_order_relaxed))
            return;
        if (!std::isfinite(v))
            rank = minusInfinity;
        if (float* cell = timeline.cell(s, type, channel))
        {
            cell[3] = minusInfinity;
            cell[1] = rank;
        }

        // Slide the window by one block (only inside the middle of a timeline longer than the
        // window, which the optimiser's window never is).
        if (h <= s && s < n - h)
        {
            const float old = valueOf(timeline, lo, type, channel);
            const auto gone = std::lower_bound(list.begin(), list.end(), Entry{old, lo});
            if (gone != list.end() && gone->block == lo)
                list.erase(gone);
            ++lo;
            if (hi < n)
            {
                const float next = valueOf(timeline, hi, type, channel);
                if (accepted(next))
                {
                    const Entry e{next, hi};
                    list.insert(std::upper_bound(list.begin(), list.end(), e), e);
                }
            }
            ++hi;
        }
        // Relaxed order makes this a progress count only; seeing it grow does not guarantee that
        // the cell writes are visible to another thread.
        counter.fetch_add(1, std::memory_order_relaxed);
    }
}

float lookaheadStatistic(int mode, const std::vector<float>& windowValues, bool forward, float* lower)
{
    if (windowValues.empty())
        return minusInfinity;
    const auto finiteOr = [](float v) { return std::isfinite(v) ? v : minusInfinity; };
    if (mode == 0)
        return finiteOr(windowValues.front());
    if (mode == 1)
        return finiteOr(windowValues.back());

    // Positions in the original window are kept beside the finite values, so modes 7 and 8 still
    // see the gaps left by dropped ones.
    std::vector<float> finite;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < windowValues.size(); ++i)
        if (std::isfinite(windowValues[i]))
        {
            finite.push_back(windowValues[i]);
            positions.push_back(i);
        }
    if (finite.empty())
        return minusInfinity;
    const std::size_t n = finite.size();
    const auto [lowest, highest] = std::minmax_element(finite.begin(), finite.end());

    switch (mode)
    {
        case 2: return static_cast<float>(std::accumulate(finite.begin(), finite.end(), 0.0) / static_cast<double>(n));
        case 3: return *highest;
        case 4: return *lowest;
        case 5:
        {
            // With 21 values the result averages sorted positions 16 to 19, and *lower positions 1
            // to 4. No other mode writes *lower.
            std::vector<float> sorted = finite;
            std::sort(sorted.begin(), sorted.end());
            if (lower != nullptr)
                *lower = static_cast<float>(meanOf(sorted, roundedPosition(0.05, n), roundedPosition(0.2, n)));
            return static_cast<float>(meanOf(sorted, roundedPosition(0.8, n), roundedPosition(0.95, n)));
        }
        case 6:
        {
            std::vector<float> sorted = finite;
            std::sort(sorted.begin(), sorted.end());
            // 20 values give k = 2 and the mean of sorted positions 2 to 17.
            const std::size_t k = std::min(static_cast<std::size_t>(std::lround(0.1 * static_cast<double>(n))),
                                           (n - 1) / 2);
            return static_cast<float>(meanOf(sorted, k, n - 1 - k));
        }
        case 7:
        {
            const double count = static_cast<double>(windowValues.size());
            double sum = 0.0, weights = 0.0;
            for (std::size_t j = 0; j < n; ++j)
            {
                const double i = static_cast<double>(positions[j]);
                // For 10, NaN, 20 the forward weights are 1 and 3, giving 70 / 4 = 17.5; backwards
                // they are 3 and 1, giving 50 / 4 = 12.5.
                const double w = forward ? i + 1.0 : count - i;
                sum += w * finite[j];
                weights += w;
            }
            return static_cast<float>(sum / weights);
        }
        case 8:
        {
            if (n == 1)
                return finite.front();
            double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
            for (std::size_t j = 0; j < n; ++j)
            {
                const double x = static_cast<double>(positions[j]);
                sx += x;
                sy += finite[j];
                sxx += x * x;
                sxy += x * finite[j];
            }
            const double count = static_cast<double>(n);
            const double det = count * sxx - sx * sx;
            if (std::abs(det) < 1e-12)
                return static_cast<float>(sy / count);
            const double slope = (count * sxy - sx * sy) / det;
            const double intercept = (sy - slope * sx) / count;
            const double farEnd = static_cast<double>(windowValues.size() - 1);
            // The clamp stops the line from running past the data: -30, -28, NaN, NaN has slope 2
            // and reaches -24 at position 3, which is cut to -28.
            return std::clamp(static_cast<float>(intercept + slope * farEnd), *lowest, *highest);
        }
        default: return minusInfinity;
    }
}
} // namespace LoudnessTimelineStatistics
