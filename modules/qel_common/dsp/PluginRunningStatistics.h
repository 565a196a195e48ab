#pragma once

#include <boost/circular_buffer.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// Sliding-window sums over several parallel streams of doubles (one per channel): each stream
// keeps its last N values in a ring together with their running sum, so the sum or mean over
// the window costs one lookup instead of a pass over it. The meter state feeds four of these
// with squared weighted samples (400 ms and 3 s energies).
//
// Pushing into a full ring overwrites its oldest value and takes it out of the sum. The
// running sum drifts by rounding over very long runs; updateSums() re-derives it from the
// stored values.
//
// Thread: no locking; one thread at a time (the owner's). push() and sum() never allocate;
// configure() and setWindowLength() do. Stream indices are not checked: callers pass
// 0 .. streamCount() - 1.
class PluginRunningStatistics
{
public:
    // Drops every ring and builds streamCount empty rings of capacity windowLength.
    // Throws std::length_error ("circular_buffer") for a capacity the ring cannot hold.
    void configure(std::uint64_t windowLength, std::size_t streamCount);

    // Empties every ring; the next N pushes only add to the sum.
    void reset();

    void push(std::size_t stream, double x)
    {
        Ring& r = rings[stream];
        if (r.countdown <= 0)
        {
            if (!r.values.empty())
                r.sum -= r.values.front();
        }
        else
        {
            --r.countdown;
        }
        r.sum += x;
        r.total += x;
        r.count += 1.0;
        r.values.push_back(x);
    }

    // As push(), but +-infinity is kept out of the sum and the total (it is still stored, and
    // nothing is subtracted when it expires). NaN counts as finite here.
    void pushChecked(std::size_t stream, double x)
    {
        Ring& r = rings[stream];
        if (r.countdown <= 0)
        {
            if (!r.values.empty() && !std::isinf(r.values.front()))
                r.sum -= r.values.front();
        }
        else
        {
            --r.countdown;
        }
        if (!std::isinf(x))
        {
            r.sum += x;
            r.total += x;
        }
        r.count += 1.0;
        r.values.push_back(x);
    }

    double sum(std::size_t stream) const { return rings[stream].sum; }
    double mean(std::size_t stream) const { return rings[stream].sum / static_cast<double>(length); }

    // Recomputes every ring's sum over its newest min(held, len) values (infinite values left
    // out); total := that sum and count := len. Used when a reader starts on a window that is
    // not yet full, and after a change of length.
    void updateSums(std::uint64_t len);

    // Changes the capacity of every ring, keeping its newest values; values that leave the
    // window are taken out of the sum. Allocates.
    void setWindowLength(std::uint64_t windowLength);

    std::uint64_t getWindowLength() const { return length; }
    std::size_t getStreamCount() const { return rings.size(); }
    std::size_t getHeld(std::size_t stream) const { return rings[stream].values.size(); }
    double getTotal(std::size_t stream) const { return rings[stream].total; }
    double getCount(std::size_t stream) const { return rings[stream].count; }
    int getCountdown(std::size_t stream) const { return rings[stream].countdown; }

private:
    struct Ring
    {
        boost::circular_buffer<double> values;
        double sum = 0.0;
        double total = 0.0;
        double count = 0.0;
        int countdown = 0;
    };

    std::uint64_t length = 0;
    std::vector<Ring> rings;
};
