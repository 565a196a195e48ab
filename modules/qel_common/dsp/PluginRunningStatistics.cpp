#include "qel_common/dsp/PluginRunningStatistics.h"

#include <algorithm>
#include <limits>

namespace
{
int countdownFor(std::uint64_t length, std::uint64_t kept)
{
    const std::uint64_t left = length > kept ? length - kept : 0;
    return static_cast<int>(std::min<std::uint64_t>(left, std::numeric_limits<int>::max()));
}
} // namespace

void PluginRunningStatistics::configure(std::uint64_t windowLength, std::size_t streamCount)
{
    rings.clear();
    rings.resize(streamCount);
    for (Ring& r : rings)
    {
        r.values.set_capacity(static_cast<std::size_t>(windowLength));
        r.countdown = countdownFor(windowLength, 0);
    }
    length = windowLength;
}

void PluginRunningStatistics::reset()
{
    for (Ring& r : rings)
    {
        r.values.clear();
        r.countdown = countdownFor(length, 0);
        r.sum = 0.0;
        r.total = 0.0;
        r.count = 0.0;
    }
}

void PluginRunningStatistics::updateSums(std::uint64_t len)
{
    for (Ring& r : rings)
    {
        const std::size_t held = r.values.size();
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(held, len));
        r.countdown = countdownFor(length, k);
        double s = 0.0;
        for (std::size_t i = held - k; i < held; ++i)
            if (!std::isinf(r.values[i])) // NaN stays in, as in pushChecked()
                s += r.values[i];
        r.sum = s;
    }
    for (Ring& r : rings)
    {
        r.total = r.sum;
        r.count = static_cast<double>(len);
    }
}

void PluginRunningStatistics::setWindowLength(std::uint64_t windowLength)
{
    length = windowLength;
    for (Ring& r : rings)
    {
        if (r.values.capacity() == windowLength)
            continue;
        const std::size_t held = r.values.size();
        const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(held, windowLength));
        for (std::size_t i = 0; i < held - kept; ++i)
            if (!std::isinf(r.values[i]))
                r.sum -= r.values[i];
        // rset_capacity drops from the front: the newest values stay, in order.
        r.values.rset_capacity(static_cast<std::size_t>(windowLength));
        r.countdown = countdownFor(windowLength, kept);
    }
}
