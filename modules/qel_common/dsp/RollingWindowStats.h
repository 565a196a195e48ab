#pragma once

#include "qel_common/dsp/PluginRunningStatistics.h"

#include <algorithm>
#include <cstddef>

// Per-channel rolling windows of doubles with their running sums, addressed by int channel as
// the engine's statistics address them. The windows, sums, totals, push counts and warm-up
// counts are those of PluginRunningStatistics (updateSums restarts the sums, keeping the
// values); this adds the sizing the engine's statistics use. Channel indices are not checked.
class RollingWindowStats : public PluginRunningStatistics
{
public:
    RollingWindowStats() = default;
    // [preparing thread] channels empty windows of length window (negative counts as 0).
    RollingWindowStats(int window, int channels) { resize(window, channels); }

    // [preparing thread] Rebuilds every window empty for a channel count.
    void resize(int window, int channels)
    {
        configure(static_cast<std::uint64_t>(std::max(window, 0)), static_cast<std::size_t>(std::max(channels, 0)));
    }

    // [preparing thread] New length for every window, keeping each window's newest values.
    void setWindow(int n) { setWindowLength(static_cast<std::uint64_t>(std::max(n, 0))); }

    // Adds x to the channel's window; +-infinity is stored but kept out of the sums.
    void pushChecked(int channel, double x)
    {
        PluginRunningStatistics::pushChecked(static_cast<std::size_t>(channel), x);
    }

    // Sum of the channel's last window-length values pushed since the last restart.
    double windowSum(int channel) const { return sum(static_cast<std::size_t>(channel)); }

    // The channel's mean since the last reset: the sum of the values pushed since then over
    // their number, where +-infinity counts in the number but not in the sum; 0/0 (NaN) before
    // the first push. (A restart by updateSums starts both from the window's values.)
    double meanSinceReset(int channel) const
    {
        const auto stream = static_cast<std::size_t>(channel);
        return getTotal(stream) / getCount(stream);
    }
};
