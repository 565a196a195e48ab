#pragma once

#include "qel_common/dsp/RollingWindowStats.h"
#include "qel_common/dsp/LoudnessWindowedExtreme.h"
#include "qel_loudness/stats/LoudnessHistograms.h"

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <limits>
#include <vector>

// Running statistics of the meter values of one loudness type, per channel, over a sliding
// window of the newest values (the history's guard window): the values in a ring, their rolling
// sums, their windowed maximum and minimum and their extremes since the last reset. Together
// with the engine's histograms (pushWithHistogram and LoudnessHistograms::expire) the ring, the
// sums, the windowed extremes and the histogram describe the same newest values of a channel.
//
// Thread: no locks; the owner guards the statistics and the histograms together. Nothing
// allocates except prepare() and setWindow().
class LoudnessRunningStatistics
{
public:
    struct Channel
    {
        boost::circular_buffer<float> ring; // newest values, capacity = the window
        std::uint64_t pushes = 0;
        float maxValue = -std::numeric_limits<float>::infinity(); // of the finite values pushed
        float minValue = std::numeric_limits<float>::infinity();
    };

    std::vector<Channel> channels;
    RollingWindowStats sums;
    LoudnessWindowedMax maxima;
    LoudnessWindowedMin minima;
    int window = 0;

    // Appends x to the channel's ring (the oldest value goes when it is full), the rolling sums
    // (infinite values left out of the sums), the windowed extremes and, when finite, the
    // extremes since the reset. A channel outside the statistics is ignored.
    void push(int channel, float x);
    // Adds x to its bin of the histogram (channel, type, kind) when that accepts values, expires
    // the channel down to fewer than `limit` values unless keep, then push().
    void pushWithHistogram(LoudnessHistograms& histograms, int channel, int type, int kind, float x, int limit,
                           bool keep);

    // Same channel count and every ring already `window` long: reset(). Otherwise rebuilds the
    // rings for the count (keeping the oldest values that fit), zero pushes, empty extremes, and
    // rebuilds the rolling sums and the windowed extremes. A window a ring cannot hold throws
    // std::length_error ("circular_buffer").
    void prepare(int channelCount, int windowLength);
    // Every ring, sum and windowed extreme empty; pushes 0.
    void reset();
    void resetExtremes(int channel);
    void resetExtremes();
    // Resizes one channel's ring to n values (growing appends minus infinity, shrinking drops the
    // oldest) and sets the window of the rolling sums and the windowed extremes to n.
    void setWindow(int channel, int n);
};

// A statistics holder: one LoudnessRunningStatistics with the loudness type it serves and the
// histograms it feeds (LoudnessHistory::pushStatistic).
struct LoudnessStatisticsHolder
{
    LoudnessRunningStatistics statistics;
    int type = -1;
    LoudnessHistograms* histograms = nullptr;
};

// The engine's peak tracker record: a windowed maximum, two counters, two limits and a scale.
struct LoudnessPeakTracker
{
    LoudnessWindowedMax maximum;
    std::uint64_t counts[2] = {0, 0};
    float limits[2] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    float scale = 1.0f;

    // One empty channel with capacity and window n + 1; counters 0, limits +inf, scale 1.
    void reset(std::uint64_t n);
};

// Indexed sample traces: per index a value, a low and a high bound, two flags, a collapsed flag,
// an optional sample and a ring of the samples recorded (NaN where an entry had none).
class LoudnessSampleTraces
{
public:
    struct Entry
    {
        float value = 0.0f;
        float low = 0.0f, high = 0.0f;
        bool flags[2] = {false, false};
        bool collapsed = false;
        float sample = 0.0f;
        bool hasSample = false;
    };
    struct Record
    {
        Entry entry;
        boost::circular_buffer<float> samples;
    };

    // Grows to index + 1 records (a negative index counts as 0) and records the entry: a collapsed
    // entry keeps its low as both bounds and clears both flags.
    void record(int index, const Entry& entry);
    // count cleared records whose rings hold `capacity` samples (at least 0).
    void reset(int count, int capacity);
    // The record at index (a negative index counts as 0), created as needed.
    Record& lookup(int index);

    int getCapacity() const { return capacity; }
    std::size_t size() const { return records.size(); }

private:
    int capacity = 0;
    std::vector<Record> records;
};
