#include "qel_loudness/meter/LoudnessPeakHold.h"

#include <algorithm>
#include <cmath>
#include <limits>

void LoudnessPeakHold::push(int n, float v)
{
    if (n < 1)
        return;
    total += n;
    last = v;
    granularity = granularity == 0 ? n : std::min(granularity, n);
    resize();
    if (std::isfinite(v))
    {
        const int size = static_cast<int>(ring.size());
        while (count > 0 && at(count - 1).value <= v)
            --count;
        if (count == size)
        {
            head = (head + 1) % size;
            --count;
        }
        ring[static_cast<std::size_t>((head + count) % size)] = {v, total};
        ++count;
        highest = std::isfinite(highest) ? std::max(highest, v) : v;
    }
    expire();
}

void LoudnessPeakHold::expire()
{
    const std::int64_t span = std::max(window, 1);
    while (count > 0 && total - span >= at(0).time)
    {
        head = (head + 1) % static_cast<int>(ring.size());
        --count;
    }
}

void LoudnessPeakHold::setWindow(int w)
{
    window = std::max(w, 1);
    expire();
    resize();
}

void LoudnessPeakHold::resize()
{
    if (granularity <= 0)
        return;
    const std::int64_t capacity = (static_cast<std::int64_t>(window) + granularity - 1) / granularity + 1;
    if (capacity == static_cast<std::int64_t>(ring.size()))
        return;
    // Bring the entries to the front in order, oldest first, then change the ring's size in
    // place (no allocation while it stays within the reserved storage).
    const int keep = std::min(count, static_cast<int>(capacity));
    if (!ring.empty())
        std::rotate(ring.begin(), ring.begin() + head, ring.end());
    ring.resize(static_cast<std::size_t>(capacity));
    head = 0;
    count = keep;
}

void LoudnessPeakHold::reserve(int entries)
{
    if (entries > 0)
        ring.reserve(static_cast<std::size_t>(entries));
}

float LoudnessPeakHold::maxWithin(int samples) const
{
    for (int i = 0; i < count; ++i)
        if (at(i).time > total - samples)
            return at(i).value;
    return -std::numeric_limits<float>::infinity();
}

void LoudnessPeakHold::clearHighest()
{
    highest = -std::numeric_limits<float>::infinity();
}
