#pragma once

#include <cstdint>
#include <limits>
#include <vector>

// Maximum of block values over a sliding window measured in samples, fed one value per block
// (a block's true peak or sample peak, in dB). Keeps a monotonic queue: entries oldest first
// with strictly decreasing values, so the oldest entry is the window's maximum. Also keeps the
// latest block's value and the highest value since the last clearHighest().
//
// Memory: ceil(window / shortest block) + 1 entries. reserve() sets storage aside up front
// [preparing thread]; the ring then grows within it without allocating, and allocates only when
// a shorter block or a longer window needs more than was reserved.
// Thread: the owning meter's thread.
class LoudnessPeakHold
{
public:
    // Records a block of n samples whose value is v; n < 1 is ignored. A non-finite v (a
    // silent block's minus infinity) advances time but never becomes an entry.
    void push(int n, float v);

    // window := max(w, 1) samples; expires entries that left it, then resizes the ring.
    void setWindow(int w);

    // Adjusts the ring to ceil(window / granularity) + 1 entries (only once a block was seen).
    void resize();

    // Sets storage aside for `entries` entries, so that resizing up to that many never allocates.
    void reserve(int entries);

    // Largest value that entered within the last L samples, or minus infinity.
    float maxWithin(int samples) const;

    void clearHighest();

    float getLast() const { return last; }
    float getHighest() const { return highest; }
    int getWindow() const { return window; }
    int getCapacity() const { return static_cast<int>(ring.size()); }
    int getEntryCount() const { return count; }

private:
    struct Entry
    {
        float value;
        std::int64_t time;
    };

    void expire();
    const Entry& at(int i) const { return ring[static_cast<std::size_t>((head + i) % static_cast<int>(ring.size()))]; }
    Entry& at(int i) { return ring[static_cast<std::size_t>((head + i) % static_cast<int>(ring.size()))]; }

    std::vector<Entry> ring;
    int head = 0;  // index of the oldest entry
    int count = 0; // entries held
    std::int64_t total = 0;
    int window = 1;
    int granularity = 0;
    float last = -std::numeric_limits<float>::infinity();
    float highest = -std::numeric_limits<float>::infinity();
};
