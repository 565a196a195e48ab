/*
 * Feeds every accepted value to several views of one sliding window per channel: a ring, rolling
 * sums, windowed extremes and, through pushWithHistogram(), a histogram. The ring is the record of
 * what the window holds, so histogram expiry reads outgoing values from its front before the new
 * value joins at its back. prepare() sizes the ring, sums and extremes together, and reset()
 * empties them but leaves the histogram alone. The peak tracker's reset and the indexed sample
 * traces, whose records grow on demand, are separate from that path.
 */
#include "qel_loudness/stats/LoudnessRunningStatistics.h"

#include <algorithm>
#include <cmath>

void LoudnessRunningStatistics::push(int channel, float x)
{
    if (channel < 0 || static_cast<std::size_t>(channel) >= channels.size())
        return;
    auto& c = channels[static_cast<std::size_t>(channel)];
    c.ring.push_back(x);
    ++c.pushes;
    sums.pushChecked(channel, static_cast<double>(x));
    maxima.push(channel, x);
    minima.push(channel, x);
    // These extremes do not follow the window: they keep a value after it has left the ring, until
    // resetExtremes() runs. One infinite value would otherwise pin an extreme for that whole time.
    if (std::isfinite(x))
    {
        c.maxValue = std::max(c.maxValue, x);
        c.minValue = std::min(c.minValue, x);
    }
}

void LoudnessRunningStatistics::pushWithHistogram(LoudnessHistograms& histograms, int channel, int type, int kind,
                                                  float x, int limit, bool keep)
{
    histograms.addValue(channel, type, kind, x);
    // Expiry has to precede push(): appending to a full ring overwrites its front, and the bin to
    // decrement could then no longer be found. For the same reason limit must not exceed the
    // ring's capacity, or the ring never reaches it and nothing expires.
    if (!keep)
        histograms.expire(*this, channel, type, kind, limit);
    push(channel, x);
}

void LoudnessRunningStatistics::prepare(int channelCount, int windowLength)
{
    const auto count = static_cast<std::size_t>(std::max(channelCount, 0));
    const auto length = static_cast<std::size_t>(std::max(windowLength, 0));
    const bool same = channels.size() == count
                      && std::all_of(channels.begin(), channels.end(),
                                     [length](const Channel& c) { return c.ring.capacity() == length; });
    if (same)
    {
        reset();
        return;
    }
    maxima.reset(length, count);
    minima.reset(length, count);
    channels.resize(count);
    for (auto& c : channels)
    {
        c.ring.set_capacity(length); // keeps the oldest values that fit
        c.pushes = 0;
    }
    resetExtremes();
    sums.resize(static_cast<int>(length), static_cast<int>(count));
    window = static_cast<int>(length);
}

void LoudnessRunningStatistics::reset()
{
    for (auto& c : channels)
    {
        c.ring.clear();
        c.pushes = 0;
    }
    resetExtremes();
    sums.reset();
    maxima.clear();
    minima.clear();
}

void LoudnessRunningStatistics::resetExtremes(int channel)
{
    if (channel < 0 || static_cast<std::size_t>(channel) >= channels.size())
        return;
    auto& c = channels[static_cast<std::size_t>(channel)];
    c.maxValue = -std::numeric_limits<float>::infinity();
    c.minValue = std::numeric_limits<float>::infinity();
}

void LoudnessRunningStatistics::resetExtremes()
{
    for (int c = 0; c < static_cast<int>(channels.size()); ++c)
        resetExtremes(c);
}

void LoudnessRunningStatistics::setWindow(int channel, int n)
{
    const auto length = static_cast<std::size_t>(std::max(n, 0));
    if (channel >= 0 && static_cast<std::size_t>(channel) < channels.size())
    {
        auto& ring = channels[static_cast<std::size_t>(channel)].ring;
        if (length < ring.size())
            ring.rset_capacity(length); // drops the oldest
        else
            ring.set_capacity(length);
        while (ring.size() < length)
            ring.push_back(-std::numeric_limits<float>::infinity());
    }
    // The sums and windowed extremes are shared by the channels, while the ring above belongs to
    // one. Changing the window of several channels therefore takes a call for each, with the same
    // n.
    sums.setWindow(static_cast<int>(length));
    maxima.setWindow(length);
    minima.setWindow(length);
    window = static_cast<int>(length);
}

void LoudnessHistograms::expire(LoudnessRunningStatistics& statistics, int channel, int type, int kind,
                                int windowLength)
{
    if (channel < 0 || static_cast<std::size_t>(channel) >= statistics.channels.size())
        return;
    auto& ring = statistics.channels[static_cast<std::size_t>(channel)].ring;
    const auto limit = static_cast<std::size_t>(std::max(windowLength, 0));
    // Stops one short of the limit to leave room for the value about to be pushed: with a limit of
    // 4, a ring of 4 drops to 3. The empty test ends the loop when the limit is 0.
    while (!ring.empty() && ring.size() >= limit)
    {
        const float value = ring.front();
        ring.pop_front();
        removeValue(channel, type, kind, value);
    }
}

void LoudnessHistograms::setBin(int channel, int type, int bin, int count)
{
    constexpr int kindTarget = 2;
    if (type < 0 || type > 11 || !isEnabled(type, kindTarget))
        return;
    setBinCount(channel, type, kindTarget, bin, count);
}

void LoudnessPeakTracker::reset(std::uint64_t n)
{
    maximum.reset(n + 1, 1);
    counts[0] = counts[1] = 0;
    limits[0] = limits[1] = std::numeric_limits<float>::infinity();
    scale = 1.0f;
}

void LoudnessSampleTraces::record(int index, const Entry& entry)
{
    Record& r = lookup(index);
    r.entry.value = entry.value;
    r.entry.collapsed = entry.collapsed;
    r.entry.sample = entry.sample;
    r.entry.hasSample = entry.hasSample;
    // Each call takes one slot, with NaN where there was no sample, so ring positions stay in step
    // with the calls.
    r.samples.push_back(entry.hasSample ? entry.sample : std::numeric_limits<float>::quiet_NaN());
    if (entry.collapsed)
    {
        r.entry.low = r.entry.high = entry.low;
        r.entry.flags[0] = r.entry.flags[1] = false;
    }
    else
    {
        r.entry.low = entry.low;
        r.entry.high = entry.high;
        r.entry.flags[0] = entry.flags[0];
        r.entry.flags[1] = entry.flags[1];
    }
}

void LoudnessSampleTraces::reset(int count, int newCapacity)
{
    capacity = std::max(newCapacity, 0);
    records.clear();
    records.resize(static_cast<std::size_t>(std::max(count, 0)));
    for (auto& r : records)
        r.samples.set_capacity(static_cast<std::size_t>(capacity));
}

// The returned reference holds only until a later lookup grows the vector or reset() clears it.
LoudnessSampleTraces::Record& LoudnessSampleTraces::lookup(int index)
{
    const auto i = static_cast<std::size_t>(std::max(index, 0));
    while (records.size() <= i)
    {
        records.emplace_back();
        records.back().samples.set_capacity(static_cast<std::size_t>(capacity));
    }
    return records[i];
}
