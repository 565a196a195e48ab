#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Per-channel sample buffer between host blocks of any length and the engine's fixed hops.
//
// Every row keeps, next to its samples, a run-length list of the timeline positions the samples
// came from (position of the run's first sample, or -1 for samples without a position, e.g.
// silence the engine inserted itself). Contiguous pushes merge into one run, so a steadily
// playing transport keeps one run per row; a jump of the transport starts a new run.
//
// [audio thread] for push/consume once prepared; resize/reset on the preparing thread under the
// engine's process mutex. Rows reserve their capacity on creation; compaction moves the unread
// samples to the front only once at least half the row was consumed, so each sample is moved a
// bounded number of times. Out-of-range rows and negative counts are ignored.
template <typename T>
class LoudnessSampleFifo
{
public:
    struct Run
    {
        int64_t position = -1; // timeline position of the run's first unread sample, -1 = none
        int32_t count = 0;     // samples in the run
        bool operator==(const Run&) const = default;
    };

    struct Row
    {
        std::vector<T> samples;
        uint64_t readPosition = 0; // index of the first unread sample
        std::vector<Run> runs;
        uint64_t runIndex = 0;         // first run not yet fully consumed
        int64_t expectedPosition = -1; // where the next hop should start; kept by the block path
        T total = 0;                   // samples appended since the row was created
    };

    static constexpr int reservedRuns = 16;

    // Sets the hop and replaces every row by numRows empty rows reserving `capacity` samples
    // (the hop when capacity <= 0 and hop > 0) and 16 runs.
    void resize(int numRows, int hop, int capacity);

    // Sets the hop and leaves exactly one empty row reserving max(hop, 0) samples.
    void reset(int hop);

    // Records that `count` samples starting at timeline `position` (-1: none) are appended.
    void appendPositionRun(int row, int64_t position, int count);

    // Appends `count` samples: zeros without a source, a bit-exact copy with gain 1, otherwise
    // each sample times gain (product formed in T).
    void push(int row, const T* source, int64_t position, int count, float gain);

    // Removes n samples (0: the hop) from the row's front, with their runs.
    void consume(int row, int n);

    // consume(row, hop).
    void discard(int row) { consume(row, hop); }

    int getNumRows() const { return (int) rows.size(); }
    int getHop() const { return hop; }

    // Unread samples of the row; 0 for a row that does not exist.
    int available(int row) const;

    // Address of the first unread sample when at least n are available, else nullptr.
    const T* readPointer(int row, int n) const;
    T* readPointer(int row, int n);

    bool isValidRow(int row) const { return row >= 0 && row < (int) rows.size(); }
    Row& getRow(int row) { return rows[(std::size_t) row]; }
    const Row& getRow(int row) const { return rows[(std::size_t) row]; }

private:
    std::vector<Row> rows;
    int hop = 0;
};

extern template class LoudnessSampleFifo<float>;
extern template class LoudnessSampleFifo<double>;
