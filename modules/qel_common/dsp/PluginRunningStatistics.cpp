#include "qel_common/dsp/PluginRunningStatistics.h"

#include "qel_common/dsp/LaneSums.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace
{
int countdownFor(std::uint64_t length, std::uint64_t kept)
{
    const std::uint64_t left = length > kept ? length - kept : 0;
    return static_cast<int>(std::min<std::uint64_t>(left, std::numeric_limits<int>::max()));
}
} // namespace

void PluginRunningStatistics::checkCapacity(std::uint64_t windowLength)
{
    if (windowLength > std::vector<double>().max_size())
        throw std::length_error("circular_buffer");
}

void PluginRunningStatistics::configure(std::uint64_t windowLength, std::size_t streamCount)
{
    checkCapacity(windowLength);
    rings.clear();
    rings.resize(streamCount);
    for (Ring& r : rings)
    {
        r.values.assign(static_cast<std::size_t>(windowLength), 0.0);
        r.countdown = countdownFor(windowLength, 0);
    }
    length = windowLength;
}

void PluginRunningStatistics::reset()
{
    for (Ring& r : rings)
    {
        r.next = 0;
        r.held = 0;
        r.countdown = countdownFor(length, 0);
        r.sum = 0.0;
        r.total = 0.0;
        r.count = 0.0;
    }
}

void PluginRunningStatistics::appendRun(Ring& r, const double* x, std::size_t n)
{
    const std::size_t cap = r.capacity();
    if (cap == 0 || n == 0)
        return;
    if (n > cap)
    {
        x += n - cap;
        n = cap;
    }
    const std::size_t first = std::min(n, cap - r.next);
    std::copy(x, x + first, r.values.begin() + static_cast<std::ptrdiff_t>(r.next));
    std::copy(x + first, x + n, r.values.begin());
    r.next = (r.next + n) % cap;
    r.held = std::min(r.held + n, cap);
}

double PluginRunningStatistics::heldSum(const Ring& r, std::size_t i, std::size_t n)
{
    const std::size_t cap = r.capacity();
    if (cap == 0 || n == 0)
        return 0.0;
    const std::size_t start = (r.oldest() + i) % cap;
    const std::size_t first = std::min(n, cap - start);
    return LaneSums::sum(r.values.data() + start, first) + LaneSums::sum(r.values.data(), n - first);
}

void PluginRunningStatistics::pushBlock(std::size_t stream, const double* x, std::size_t n)
{
    Ring& r = rings[stream];
    if (n == 0)
        return;
    r.count += static_cast<double>(n);

    // Pushes while the countdown runs only add (and, on a full ring, overwrite unsummed values).
    const std::size_t warm = r.countdown > 0 ? std::min<std::size_t>(n, static_cast<std::size_t>(r.countdown)) : 0;
    if (warm > 0)
    {
        const double added = LaneSums::sum(x, warm);
        r.sum += added;
        r.total += added;
        r.countdown -= static_cast<int>(warm);
        appendRun(r, x, warm);
        x += warm;
        n -= warm;
    }

    // A ring that is not full once the countdown has run out only happens without capacity;
    // the one-by-one form keeps any other case exact.
    const std::size_t cap = r.capacity();
    while (n > 0 && r.held < cap)
    {
        r.push(*x++);
        --n;
    }
    if (n == 0)
        return;

    const double added = LaneSums::sum(x, n);
    r.total += added;
    if (cap == 0)
        r.sum += added;
    else if (n >= cap)
        r.sum = LaneSums::sum(x + (n - cap), cap); // everything held before leaves the window
    else
        r.sum = (r.sum - heldSum(r, 0, n)) + added;
    appendRun(r, x, n);
}

void PluginRunningStatistics::updateSums(std::uint64_t len)
{
    for (Ring& r : rings)
    {
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(r.held, len));
        r.countdown = countdownFor(length, k);
        double s = 0.0;
        for (std::size_t i = r.held - k; i < r.held; ++i)
            if (!std::isinf(r.at(i))) // NaN stays in, as in pushChecked()
                s += r.at(i);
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
    checkCapacity(windowLength);
    length = windowLength;
    for (Ring& r : rings)
    {
        if (r.capacity() == windowLength)
            continue;
        const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(r.held, windowLength));
        const std::size_t dropped = r.held - kept;
        for (std::size_t i = 0; i < dropped; ++i)
            if (!std::isinf(r.at(i)))
                r.sum -= r.at(i);
        // The newest values stay, oldest first, at the start of the new storage.
        std::vector<double> values(static_cast<std::size_t>(windowLength), 0.0);
        for (std::size_t i = 0; i < kept; ++i)
            values[i] = r.at(dropped + i);
        r.values.swap(values);
        r.held = kept;
        r.next = windowLength == 0 ? 0 : kept % static_cast<std::size_t>(windowLength);
        r.countdown = countdownFor(windowLength, kept);
    }
}
