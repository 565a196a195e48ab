#pragma once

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
// pushBlock() is the meter's path: it adds a run of values with two vectorised sums (the new
// values and the values they push out) and one copy, instead of a dependent update per value.
// It leaves the same values held and the same sums as the pushes one by one, up to the rounding
// of the sums' order.
//
// Thread: no locking; one thread at a time (the owner's). push(), pushBlock() and sum() never
// allocate; configure() and setWindowLength() do. Stream indices are not checked: callers pass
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
        r.push(x);
        r.count += 1.0;
    }

    // As push() for x[0 .. n - 1], in one pass per sum.
    void pushBlock(std::size_t stream, const double* x, std::size_t n);

    // As push(), but +-infinity is kept out of the sum and the total (it is still stored, and
    // nothing is subtracted when it expires). NaN counts as finite here.
    void pushChecked(std::size_t stream, double x)
    {
        Ring& r = rings[stream];
        if (r.countdown <= 0)
        {
            if (r.held > 0 && !std::isinf(r.values[r.oldest()]))
                r.sum -= r.values[r.oldest()];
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
        r.append(x);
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
    std::size_t getHeld(std::size_t stream) const { return rings[stream].held; }
    double getTotal(std::size_t stream) const { return rings[stream].total; }
    double getCount(std::size_t stream) const { return rings[stream].count; }
    int getCountdown(std::size_t stream) const { return rings[stream].countdown; }

private:
    // values.size() is the capacity; `next` is where the next value goes, the held values are
    // the `held` positions before it (wrapping), oldest first.
    struct Ring
    {
        std::vector<double> values;
        std::size_t next = 0;
        std::size_t held = 0;
        double sum = 0.0;
        double total = 0.0;
        double count = 0.0;
        int countdown = 0;

        std::size_t capacity() const { return values.size(); }
        std::size_t oldest() const { return (next + capacity() - held) % capacity(); }
        // The i-th held value, oldest first.
        double at(std::size_t i) const { return values[(next + capacity() - held + i) % capacity()]; }

        void push(double x)
        {
            if (countdown <= 0)
            {
                if (held > 0)
                    sum -= values[oldest()];
            }
            else
            {
                --countdown;
            }
            sum += x;
            total += x;
            append(x);
        }

        void append(double x)
        {
            if (values.empty())
                return;
            values[next] = x;
            if (++next == capacity())
                next = 0;
            if (held < capacity())
                ++held;
        }
    };

    static void checkCapacity(std::uint64_t windowLength);
    // Copies n values into the ring after its newest one (wrapping); held grows up to capacity.
    static void appendRun(Ring& r, const double* x, std::size_t n);
    // Sum of n held values starting i values after the oldest (wrapping).
    static double heldSum(const Ring& r, std::size_t i, std::size_t n);

    std::uint64_t length = 0;
    std::vector<Ring> rings;
};
