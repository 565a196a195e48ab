#pragma once

#include "qel_common/params/PluginValueNames.h"
#include "qel_loudness/engine/LoudnessInterfaces.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

class LoudnessReferenceDistribution;
class LoudnessRunningStatistics;
class PluginParams;

// One level histogram: counts per bin plus two Fenwick (binary indexed) trees, one over the
// counts and one over bin index x count, so prefix counts, prefix level sums and rank searches
// cost O(log bins) however long the session runs (fixed memory after reset()).
struct LoudnessFenwickHistogram
{
    std::vector<std::int32_t> counts;                     // binCount values
    std::vector<std::int64_t> tree;                       // binCount + 1 values, 1-based (element 0 stays 0)
    std::vector<std::int64_t> weightedTree;               // the same over bin x count
    std::int64_t total = 0;                               // values held
    std::int64_t weightedSum = 0;                         // sum of bin x count
    float peak = -std::numeric_limits<float>::infinity(); // kept for the owner; not changed here

    // Zeroed storage for binCount bins (allocates).
    void reset(int binCount);
    // Frees the storage.
    void release();
    // counts[bin] += count and both trees follow; the caller keeps bin in 0 .. binCount - 1.
    void add(int bin, std::int64_t count);

    int getBinCount() const { return static_cast<int>(counts.size()); }
    // Number of values in bins 0 .. k - 1 (0 for k <= 0).
    std::int64_t prefixCount(int k) const { return prefix(tree, k); }
    // Sum of bin x count over bins 0 .. k - 1.
    std::int64_t prefixWeighted(int k) const { return prefix(weightedTree, k); }
    // The first bin whose cumulative count reaches rank + 1 (rank 0-based); binCount - 1 (at
    // least 0) when fewer values are held. fenwickTop: the largest power of two <= binCount.
    int findRankBin(std::int64_t rank, int fenwickTop) const;

private:
    std::int64_t prefix(const std::vector<std::int64_t>& t, int k) const;
};

// Level histograms for every channel, loudness type (0..11) and four kinds, with bins of a fixed
// width in dB. Values are added and removed one at a time, so a sliding window is kept by
// removing the oldest values (trimWindow). The engine's set-up: -160 .. 40 dB in 0.01 dB bins
// (20002 bins), kind 1 for its per-type level distributions.
//
// Linked types (5..9, 11) live in channel 0: queries and accessors read channel 0 whatever
// channel is passed; addValue, removeValue and trimWindow use the channel as passed, so callers
// pass channel 0 for linked types.
//
// Geometry is computed in single precision (binsPerUnit = 1 / width as float, the bin of a value
// (int)((value - min) x binsPerUnit)): the bin count follows from those float operations.
//
// Thread: no locks; the owner serialises updates and queries. Updates never allocate.
class LoudnessHistograms : public LoudnessInterfaceObserver
{
public:
    static constexpr int typeCount = LoudnessTypes::count;
    static constexpr int kindCount = 4;
    // 12 type flags followed by 4 kind flags.
    using Mask = std::array<std::uint8_t, typeCount + kindCount>;
    using ChannelBlock = std::array<std::array<LoudnessFenwickHistogram, kindCount>, typeCount>;

    // The values a channel added, oldest first, for trimWindow. Fixed capacity: a push into a
    // full ring is refused (the owner trims first).
    struct ValueRing
    {
        std::vector<float> storage;
        std::size_t readPosition = 0;
        std::size_t held = 0;

        void setCapacity(std::size_t capacity);
        bool push(float value);
        float popOldest();
    };

    LoudnessHistograms();
    ~LoudnessHistograms() override;

    // The type's flag (13 sets all 12) and the kind's flag (0..3).
    static Mask makeMask(int type, int kind);
    static Mask allMask();

    // [owner thread, allocates] Stores the engine pointer and the geometry, takes the enabled
    // flags from the mask, resizes to channelCount channels, zeroes every enabled histogram and
    // frees every disabled one. A width that is not positive and finite, or a range the bins
    // cannot cover, leaves no bins (every query reads empty).
    void configure(int channelCount, Loudness* engine, const Mask& mask, float minimum, float maximum, float width);

    // Resets the selected histograms: channel -1 all (always all for a linked type), type 13
    // all; kind selector 0, 2 or 3 that kind, 1 all four. Only types with typeEnabled and kinds
    // with kindAccumulate and kindEnabled are touched.
    void clear(int channel, int type, int kindSelector);
    // kind 1 sets all four.
    void setKindAccumulate(bool accumulate, int kind);
    bool isEnabled(int type, int kind) const;

    // Values outside [minValue, maxValue) (and NaN) are ignored.
    void addValue(int channel, int type, int kind, float value);
    // As addValue but takes one count away, only from a bin holding a count.
    void removeValue(int channel, int type, int kind, float value);

    std::int64_t getTotal(int channel, int type, int kind) const;
    // Overwrites the total only (the trees are untouched).
    void setTotal(int channel, int type, int kind, std::int64_t total);
    // A shared empty histogram when the selector is disabled or outside the channels.
    const LoudnessFenwickHistogram& getHistogram(int channel, int type, int kind) const;
    int getBinCount(int channel, int type, int kind, int bin) const;
    // A count below 0 becomes 0.
    void setBinCount(int channel, int type, int kind, int bin, int count);
    // Values in bins fromBin .. toBin - 1 (fromBin clamped up to firstBin, toBin down to lastBin).
    float getCountInRange(int channel, int type, int kind, int fromBin, int toBin) const;

    // Mean level (dB) of the values at or above a relative gate 10 dB below the mean of all;
    // minus infinity when there is nothing (or no engine pointer).
    float getGatedMean(int channel, int type, int kind) const;
    // Spread (dB) between the bins of the 10th and the 95th percentile values; 0 when empty.
    float getRange(int channel, int type, int kind) const;
    // Widens [*low, *high] to cover the bins of the pLow .. pHigh fractions; returns *high.
    float getPercentileRange(int channel, int type, int kind, float* low, float* high, float pLow, float pHigh) const;
    // Percent (0..100) of kind 1's values below the value's bin plus half of that bin.
    bool getPercentileRank(int channel, int type, float value, float* percent) const;
    // Level of the fraction p (0..1) of kind 1's values: the mean of the edges of the two bins
    // that bound it; minus infinity when empty.
    float getPercentileValue(int channel, int type, float p) const;

    int valueToBin(bool clamp, float value) const;
    float binToValue(int bin) const;
    // Sum of the values held, from a count and a weighted sum (dB).
    double valueSum(std::int64_t count, std::int64_t weighted) const;

    // Takes the oldest values out of the statistics' ring of the channel while it holds `window`
    // values or more, each also out of its bin of (channel, type, kind) when that bin holds one
    // and the selector accepts values. (Defined with LoudnessRunningStatistics.)
    void expire(LoudnessRunningStatistics& statistics, int channel, int type, int kind, int window);
    // The count of a bin of the kind-2 (target) histogram of a type 0..11 (linked types:
    // channel 0); below 0 counts as 0. Nothing when the type or kind 2 is disabled.
    void setBin(int channel, int type, int bin, int count);

    // Rebuilds the target histogram (kind 2) of each type from its source histogram (kind 0), for
    // a channel (-1: all; a linked type always works on channel 0) and a type (13: all twelve);
    // types without both kinds enabled are skipped. N is the number of source values in the
    // bins of the type's source range. Each bin of the target range gets the increase (never
    // negative) of round(N x F) at its upper edge over the bin before it, and the range's last
    // bin what is left of N; F at a position p (0..1) of the target range is, by
    // "distributionType":
    //   Reference (2)   the share of the reference distribution's list below p (without a
    //                   distribution for the type: p itself);
    //   Source (3)      the share of the source values below the level at p of the source range,
    //                   interpolated linearly within a source bin; a source range narrower than
    //                   1e-6 gives 0 up to the middle of the target range and 1 above it;
    //   Uniform, Normal p itself (the rank as it is, as the dynamics side maps it).
    // A target range narrower than 1e-6 takes every value in its minimum's bin. Below the target
    // range, "lowLevelTypeV3" 0 (Makeup: levels move by target minimum - source minimum) copies
    // the counts of the bins below the source range, one to one downwards; 1-3 leave those bins
    // empty. Every other bin ends empty; a range with a non-finite end leaves the whole target
    // histogram empty. The histogram's total is the sum of its derived counts.
    // No lock: the caller guards the histograms and the distribution. Never allocates.
    // (Loudness::deriveTargetHistograms does it with an engine's parameters and distribution.)
    void deriveTargetHistograms(const PluginParams& parameters, const LoudnessReferenceDistribution& distribution,
                                int channel, int type);

    // Takes the oldest values out of the channel's ring while it holds at least `limit` values
    // and removes each from its bin (when the selector accepts values and the bin holds one).
    void trimWindow(std::vector<ValueRing>& rings, int channel, int type, int kind, int limit);

    float getBinWidth() const { return binWidth; }
    float getBinsPerUnit() const { return binsPerUnit; }
    float getMinValue() const { return minValue; }
    float getMaxValue() const { return maxValue; }
    int getFirstBin() const { return firstBin; }
    int getLastBin() const { return lastBin; }
    int getNumBins() const { return binCount; }
    int getFenwickTop() const { return fenwickTop; }
    int getNumChannels() const { return static_cast<int>(channels.size()); }
    // Scratch for the owner's cumulative distributions: binCount + 1 values.
    std::vector<std::int64_t>& getCumulative() { return cumulative; }

private:
    bool selectorEnabled(int type, int kind) const;
    static bool validSelector(int type, int kind);
    // The histogram a query reads (channel 0 for a linked type), or null.
    const LoudnessFenwickHistogram* queryHistogram(int channel, int type, int kind) const;
    // The histogram an update writes (the channel as passed), or null.
    LoudnessFenwickHistogram* updateHistogram(int channel, int type, int kind);
    int valueBinOrMinusOne(float value) const;
    // One (channel, type) of deriveTargetHistograms, channel already resolved for a linked type.
    void deriveTarget(const PluginParams& parameters, const LoudnessReferenceDistribution& distribution, int channel,
                      int type);
    // The bin of a level clamped into the histogram's range (binCount > 0).
    int clampedBin(float value) const;
    bool percentileBins(int channel, int type, int kind, float pLow, float pHigh, bool forValue, int& lowBin,
                        int& highBin) const;

    std::vector<ChannelBlock> channels;
    float binWidth = 0.0f;
    float binsPerUnit = 0.0f;
    float minValue = 0.0f;
    float maxValue = 0.0f;
    std::int32_t firstBin = 0;
    std::int32_t lastBin = -1;
    std::int32_t binCount = 0;
    std::int32_t fenwickTop = 0;
    std::vector<std::int64_t> cumulative;
    std::array<std::uint8_t, kindCount> kindAccumulate{};
    std::array<std::uint8_t, typeCount> typeEnabled{};
    std::array<std::uint8_t, kindCount> kindEnabled{};
};
