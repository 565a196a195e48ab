/*
 * Counts level values in equal bins, with one histogram per channel, type and kind, and answers
 * totals, means, ranges and percentiles from them. configure comes first, since it sets the bin
 * geometry that all histograms share and drops their content. Changes find their histogram through
 * updateHistogram and then go through add, which keeps the bins, both trees and the sums in step;
 * most queries go through queryHistogram, which reads a linked type from channel 0. The kind 2
 * histograms can be computed from those of kind 0 by deriveTargetHistograms, which spreads the
 * source counts over the target range.
 */
#include "qel_loudness/stats/LoudnessHistograms.h"

#include "qel_common/params/PluginParams.h"
#include "qel_loudness/stats/LoudnessLevelHelpers.h"
#include "qel_loudness/stats/LoudnessReferenceDistribution.h"
#include "qel_loudness/stats/LoudnessTypeRanges.h"

#include <algorithm>
#include <cmath>

namespace
{
// Bins beyond this are refused at configure: 48 histograms per channel of 20 bytes per bin.
constexpr float maximumBins = static_cast<float>(1 << 24);

// Stands in where a selector has no histogram, so that getHistogram can return a reference in
// every case.
const LoudnessFenwickHistogram& emptyHistogram()
{
    static const LoudnessFenwickHistogram empty;
    return empty;
}
} // namespace

// ---- LoudnessFenwickHistogram ----

void LoudnessFenwickHistogram::reset(int binCount)
{
    const auto n = static_cast<std::size_t>(std::max(binCount, 0));
    counts.assign(n, 0);
    // The trees are indexed from 1, because the step to the next node uses the lowest set bit and
    // would never leave 0. That is why they have one entry more than there are bins.
    tree.assign(n + 1, 0);
    weightedTree.assign(n + 1, 0);
    total = 0;
    weightedSum = 0;
    peak = loudness_helpers::minusInfinity;
}

// Leaves no bins at all, unlike reset; prefix answers an empty tree with 0.
void LoudnessFenwickHistogram::release()
{
    counts = {};
    tree = {};
    weightedTree = {};
    total = 0;
    weightedSum = 0;
    peak = loudness_helpers::minusInfinity;
}

// Adds count to a bin, or takes it away when negative. The bin is not checked here: callers must
// pass one that exists and must not take away more than it holds.
void LoudnessFenwickHistogram::add(int bin, std::int64_t count)
{
    if (count == 0)
        return;
    counts[static_cast<std::size_t>(bin)] += static_cast<std::int32_t>(count);
    total += count;
    const std::int64_t weighted = static_cast<std::int64_t>(bin) * count;
    weightedSum += weighted;
    const auto size = tree.size();
    // Each step adds the lowest set bit of i, which visits just the nodes whose sums include this
    // bin. With 8 bins, bin 4 updates the nodes 5, 6 and 8.
    for (auto i = static_cast<std::size_t>(bin) + 1; i < size; i += i & (~i + 1))
    {
        tree[i] += count;
        weightedTree[i] += weighted;
    }
}

// Sum over the first k bins, so bin k itself is not included. Each step drops the lowest set bit:
// k = 7 adds the nodes 7, 6 and 4. A k beyond the last bin gives the sum of all bins.
std::int64_t LoudnessFenwickHistogram::prefix(const std::vector<std::int64_t>& t, int k) const
{
    if (k <= 0 || t.empty())
        return 0;
    std::int64_t sum = 0;
    for (auto i = std::min(static_cast<std::size_t>(k), t.size() - 1); i > 0; i &= i - 1)
        sum += t[i];
    return sum;
}

// Finds the bin that holds the value with this zero-based rank, by descending the tree from
// fenwickTop, the largest power of two within the bin count. With counts 2, 0, 3, 1 and rank 2,
// step 4 is refused (6 is not below 3), step 2 is taken (2 is below 3) and step 1 is refused (5 is
// not), which gives bin 2. A rank beyond the total gives the last bin.
int LoudnessFenwickHistogram::findRankBin(std::int64_t rank, int fenwickTop) const
{
    const int bins = getBinCount();
    if (total < rank + 1)
        return std::max(bins - 1, 0);
    int pos = 0;
    std::int64_t sum = 0;
    for (int step = fenwickTop; step >= 1; step /= 2)
    {
        if (pos + step <= bins && sum + tree[static_cast<std::size_t>(pos + step)] < rank + 1)
        {
            pos += step;
            sum += tree[static_cast<std::size_t>(pos)];
        }
    }
    // setTotal can raise the total above what the tree holds. The descent then runs past the last
    // bin, and this brings it back.
    return std::min(pos, bins - 1);
}

// ---- ValueRing ----

void LoudnessHistograms::ValueRing::setCapacity(std::size_t capacity)
{
    // Drops the values held so far, without taking them out of a histogram.
    storage.assign(capacity, 0.0f);
    readPosition = 0;
    held = 0;
}

bool LoudnessHistograms::ValueRing::push(float value)
{
    // A ring without capacity counts as full, so the modulo below never divides by zero.
    if (held >= storage.size())
        return false;
    storage[(readPosition + held) % storage.size()] = value;
    ++held;
    return true;
}

// The ring must hold at least one value; the caller checks held first.
float LoudnessHistograms::ValueRing::popOldest()
{
    const float value = storage[readPosition];
    if (++readPosition >= storage.size())
        readPosition = 0;
    --held;
    return value;
}

// ---- LoudnessHistograms ----

LoudnessHistograms::LoudnessHistograms() : LoudnessInterfaceObserver("LoudnessHistograms")
{
    typeEnabled.fill(1);
    kindEnabled.fill(1);
}

LoudnessHistograms::~LoudnessHistograms() = default;

// The mask holds the type flags first and the kind flags behind them. A histogram needs both of
// its flags, so an invalid type or kind gives a mask that enables none. No kind value stands for
// all kinds here, unlike in clear.
LoudnessHistograms::Mask LoudnessHistograms::makeMask(int type, int kind)
{
    Mask mask{};
    if (type == LOUDNESS_TYPE_CURRENT)
        std::fill(mask.begin(), mask.begin() + typeCount, std::uint8_t{1});
    else if (type >= 0 && type < typeCount)
        mask[static_cast<std::size_t>(type)] = 1;
    if (kind >= 0 && kind < kindCount)
        mask[static_cast<std::size_t>(typeCount + kind)] = 1;
    return mask;
}

LoudnessHistograms::Mask LoudnessHistograms::allMask()
{
    Mask mask{};
    mask.fill(1);
    return mask;
}

void LoudnessHistograms::configure(int channelCount, Loudness* enginePointer, const Mask& mask, float minimum,
                                   float maximum, float width)
{
    engine = enginePointer;
    // Accumulation that was switched off before is on again after a configure.
    kindAccumulate.fill(1);
    for (int t = 0; t < typeCount; ++t)
        typeEnabled[static_cast<std::size_t>(t)] = mask[static_cast<std::size_t>(t)];
    for (int k = 0; k < kindCount; ++k)
        kindEnabled[static_cast<std::size_t>(k)] = mask[static_cast<std::size_t>(typeCount + k)];

    binWidth = width;
    binsPerUnit = 1.0f / width;
    minValue = minimum;
    // The range is one bin wider than asked for, so that the value maximum itself gets a bin. With
    // minimum -100, maximum 0 and width 0.5, maxValue is 0.5 and the span 201, which gives lastBin
    // 201 and 202 bins; the value 0 falls into bin 200, and 0.5, the upper clamp limit, into bin
    // 201.
    maxValue = maximum + width;
    firstBin = 0;
    const float span = (maxValue - minValue) * binsPerUnit;
    // A width of zero makes the span infinite or NaN, and every comparison with NaN is false, so
    // such input ends in the branch without bins.
    if (std::isfinite(width) && width > 0.0f && span >= 0.0f && span < maximumBins)
        lastBin = static_cast<std::int32_t>(span);
    else
        lastBin = -1; // no usable geometry: no bins
    binCount = lastBin + 1;
    fenwickTop = 1;
    // For 202 bins this stops at 128, the first step of findRankBin.
    while (fenwickTop * 2 <= binCount)
        fenwickTop *= 2;

    // Scratch space for deriveTarget, sized here so that deriving needs no allocation.
    cumulative.assign(static_cast<std::size_t>(binCount) + 1, 0);
    channels.resize(static_cast<std::size_t>(std::max(channelCount, 0)));
    for (auto& block : channels)
        for (int t = 0; t < typeCount; ++t)
            for (int k = 0; k < kindCount; ++k)
            {
                auto& h = block[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)];
                // Blocks that resize kept are emptied as well, since their old counts belong to
                // the former geometry.
                if (selectorEnabled(t, k))
                    h.reset(binCount);
                else
                    h.release();
            }
}

bool LoudnessHistograms::validSelector(int type, int kind)
{
    return type >= 0 && type < typeCount && kind >= 0 && kind < kindCount;
}

bool LoudnessHistograms::selectorEnabled(int type, int kind) const
{
    return validSelector(type, kind) && typeEnabled[static_cast<std::size_t>(type)] != 0
           && kindEnabled[static_cast<std::size_t>(kind)] != 0;
}

bool LoudnessHistograms::isEnabled(int type, int kind) const
{
    return selectorEnabled(type, kind);
}

// Lookup for reading. A linked type is always read from channel 0, whichever channel is asked for;
// null means that the type or kind is disabled or the channel does not exist.
const LoudnessFenwickHistogram* LoudnessHistograms::queryHistogram(int channel, int type, int kind) const
{
    if (!selectorEnabled(type, kind))
        return nullptr;
    if (PluginParams::isChannelLinked(type))
        channel = 0;
    if (channel < 0 || channel >= getNumChannels())
        return nullptr;
    return &channels[static_cast<std::size_t>(channel)][static_cast<std::size_t>(type)][static_cast<std::size_t>(kind)];
}

// Lookup for changing. Unlike queryHistogram it takes the channel as passed, also for a linked
// type: setTotal and setBinCount redirect to channel 0 themselves, while addValue and removeValue
// use the channel they are given.
LoudnessFenwickHistogram* LoudnessHistograms::updateHistogram(int channel, int type, int kind)
{
    if (!selectorEnabled(type, kind) || channel < 0 || channel >= getNumChannels())
        return nullptr;
    auto& h = channels[static_cast<std::size_t>(channel)][static_cast<std::size_t>(type)]
                      [static_cast<std::size_t>(kind)];
    // With the size equal to binCount, a bin found from the current geometry is a valid index.
    return h.getBinCount() == binCount ? &h : nullptr;
}

// LOUDNESS_TYPE_CURRENT selects all types, channel -1 all channels and kind selector 1 all kinds,
// so kind 1 cannot be cleared alone. Other values outside the range clear nothing.
void LoudnessHistograms::clear(int channel, int type, int kindSelector)
{
    int typeFrom = type, typeTo = type;
    if (type == LOUDNESS_TYPE_CURRENT)
        typeFrom = 0, typeTo = typeCount - 1;
    else if (type < 0 || type >= typeCount)
        return;

    int kindFrom = kindSelector, kindTo = kindSelector;
    if (kindSelector == 1)
        kindFrom = 0, kindTo = kindCount - 1;
    else if (kindSelector < 0 || kindSelector >= kindCount)
        return;

    for (int t = typeFrom; t <= typeTo; ++t)
    {
        if (typeEnabled[static_cast<std::size_t>(t)] == 0)
            continue;
        // A linked type is cleared in every channel, whatever channel was passed.
        const bool allChannels = channel == -1 || PluginParams::isChannelLinked(t);
        const int chFrom = allChannels ? 0 : channel;
        const int chTo = allChannels ? getNumChannels() - 1 : channel;
        for (int k = kindFrom; k <= kindTo; ++k)
        {
            // A kind whose accumulation is switched off keeps its counts, also through a clear.
            if (kindAccumulate[static_cast<std::size_t>(k)] == 0 || kindEnabled[static_cast<std::size_t>(k)] == 0)
                continue;
            for (int c = std::max(chFrom, 0); c <= chTo && c < getNumChannels(); ++c)
                channels[static_cast<std::size_t>(c)][static_cast<std::size_t>(t)][static_cast<std::size_t>(k)].reset(
                    binCount);
        }
    }
}

void LoudnessHistograms::setKindAccumulate(bool accumulate, int kind)
{
    // As in clear, 1 addresses all kinds at once.
    if (kind == 1)
        kindAccumulate.fill(accumulate ? 1 : 0);
    else if (kind >= 0 && kind < kindCount)
        kindAccumulate[static_cast<std::size_t>(kind)] = accumulate ? 1 : 0;
}

int LoudnessHistograms::valueBinOrMinusOne(float value) const
{
    // Written as a negated condition so that NaN is refused too. The upper limit is exclusive, and
    // values outside the range are dropped rather than put into the edge bins.
    if (!(minValue <= value && value < maxValue))
        return -1;
    const int bin = static_cast<int>((value - minValue) * binsPerUnit);
    return bin >= 0 && bin < binCount ? bin : -1;
}

void LoudnessHistograms::addValue(int channel, int type, int kind, float value)
{
    if (!validSelector(type, kind) || kindAccumulate[static_cast<std::size_t>(kind)] != 1)
        return;
    auto* h = updateHistogram(channel, type, kind);
    const int bin = valueBinOrMinusOne(value);
    if (h != nullptr && bin >= 0)
        h->add(bin, 1);
}

// Counterpart of addValue; the value finds its old bin only while the geometry is unchanged.
void LoudnessHistograms::removeValue(int channel, int type, int kind, float value)
{
    if (!validSelector(type, kind) || kindAccumulate[static_cast<std::size_t>(kind)] != 1)
        return;
    auto* h = updateHistogram(channel, type, kind);
    const int bin = valueBinOrMinusOne(value);
    // The value may no longer be counted, for instance after a clear, so an empty bin is left
    // alone instead of going negative.
    if (h != nullptr && bin >= 0 && h->counts[static_cast<std::size_t>(bin)] > 0)
        h->add(bin, -1);
}

std::int64_t LoudnessHistograms::getTotal(int channel, int type, int kind) const
{
    const auto* h = queryHistogram(channel, type, kind);
    return h != nullptr ? h->total : 0;
}

// Changes the total alone. Bins, trees and weightedSum stay as they are, so queries that divide by
// the total use the new number, and later add calls count on from it.
void LoudnessHistograms::setTotal(int channel, int type, int kind, std::int64_t total)
{
    if (PluginParams::isChannelLinked(type))
        channel = 0;
    if (auto* h = updateHistogram(channel, type, kind))
        h->total = total;
}

const LoudnessFenwickHistogram& LoudnessHistograms::getHistogram(int channel, int type, int kind) const
{
    const auto* h = queryHistogram(channel, type, kind);
    return h != nullptr ? *h : emptyHistogram();
}

int LoudnessHistograms::getBinCount(int channel, int type, int kind, int bin) const
{
    const auto* h = queryHistogram(channel, type, kind);
    if (h == nullptr || kindEnabled[static_cast<std::size_t>(kind)] != 1 || bin < 0 || bin >= h->getBinCount())
        return 0;
    return h->counts[static_cast<std::size_t>(bin)];
}

void LoudnessHistograms::setBinCount(int channel, int type, int kind, int bin, int count)
{
    if (PluginParams::isChannelLinked(type))
        channel = 0;
    auto* h = updateHistogram(channel, type, kind);
    if (h == nullptr || bin < 0 || bin >= binCount)
        return;
    count = std::max(count, 0);
    // Passing the difference to add keeps the trees and sums in step: going from 3 to 5 adds 2.
    h->add(bin, static_cast<std::int64_t>(count) - h->counts[static_cast<std::size_t>(bin)]);
}

// Counts the bins from fromBin up to but not including toBin: 2 and 5 give bins 2, 3 and 4. As
// toBin is limited to lastBin, the content of lastBin itself is not part of any result.
float LoudnessHistograms::getCountInRange(int channel, int type, int kind, int fromBin, int toBin) const
{
    const auto* h = queryHistogram(channel, type, kind);
    if (h == nullptr || h->total == 0)
        return 0.0f;
    fromBin = std::max(fromBin, firstBin);
    toBin = std::min(toBin, lastBin);
    if (toBin <= fromBin)
        return 0.0f;
    return static_cast<float>(h->prefixCount(toBin) - h->prefixCount(fromBin));
}

// Mean of the levels that lie no more than about 10 below the plain mean. With minimum -100 and
// width 0.5, the values -20 and -60 sit in bins 160 and 80; their mean is -40, the gate is bin
// 100, and only -20 remains. Minus infinity means that there is nothing to average.
float LoudnessHistograms::getGatedMean(int channel, int type, int kind) const
{
    if (engine == nullptr || channel < 0 || channel >= getNumChannels())
        return loudness_helpers::minusInfinity;
    const auto* h = queryHistogram(channel, type, kind);
    if (h == nullptr || h->total == 0)
        return loudness_helpers::minusInfinity;

    const std::int64_t n = h->total;
    const std::int64_t w = h->weightedSum;
    // Each value counts as the lower edge of its bin, so bin indexes times the width, shifted by
    // minValue, give the sum without visiting the bins.
    const double mean = (static_cast<double>(w) * binWidth + static_cast<double>(n) * minValue)
                        / static_cast<double>(n);
    const int gate = static_cast<int>((static_cast<float>(mean - 10.0) - minValue) * binsPerUnit);
    // The gate lies at or below the first bin, so it excludes nothing.
    if (gate <= 0)
        return binCount == 0 ? loudness_helpers::minusInfinity : static_cast<float>(mean);
    if (gate >= binCount)
        return loudness_helpers::minusInfinity;

    const std::int64_t above = n - h->prefixCount(gate);
    if (above == 0)
        return loudness_helpers::minusInfinity;
    const std::int64_t aboveWeighted = w - h->prefixWeighted(gate);
    return static_cast<float>(
        (static_cast<double>(aboveWeighted) * binWidth + static_cast<double>(minValue) * static_cast<double>(above))
        / static_cast<double>(above));
}

// Distance between the levels at 10 and 95 percent of the sorted values, as a multiple of the bin
// width.
float LoudnessHistograms::getRange(int channel, int type, int kind) const
{
    if (channel < 0 || channel >= getNumChannels())
        return 0.0f;
    const auto* h = queryHistogram(channel, type, kind);
    if (h == nullptr || h->total == 0)
        return 0.0f;
    const std::int64_t n = h->total;
    // Adding 0.5 before the cast rounds to the nearest rank: 101 values give the ranks 10 and 95.
    // A single value gives rank 0 twice and so a range of 0.
    const auto lowRank = static_cast<std::int64_t>(static_cast<double>(n - 1) * 0.1 + 0.5);
    const auto highRank = static_cast<std::int64_t>(static_cast<double>(n - 1) * 0.95 + 0.5);
    const int lowBin = h->findRankBin(lowRank, fenwickTop);
    const int highBin = h->findRankBin(highRank, fenwickTop);
    return static_cast<float>(highBin - lowBin) * binWidth;
}

// Linear scan in single precision, as the level displays expect: the low bin is the first whose
// running count is non-zero and reaches pLow x N; the high bin, scanning on from the bin after
// it, the first whose running count exceeds pHigh x N. N comes from channel 0 for a linked
// type, the counts from the channel passed.
bool LoudnessHistograms::percentileBins(int channel, int type, int kind, float pLow, float pHigh, bool forValue,
                                        int& lowBin, int& highBin) const
{
    if (!selectorEnabled(type, kind) || channel < 0 || channel >= getNumChannels())
        return false;
    const auto* totalSource = queryHistogram(channel, type, kind);
    const auto& scanned = channels[static_cast<std::size_t>(channel)][static_cast<std::size_t>(type)]
                                  [static_cast<std::size_t>(kind)];
    if (totalSource == nullptr || totalSource->total == 0 || scanned.getBinCount() != binCount || binCount == 0)
        return false;

    const float n = static_cast<float>(totalSource->total);
    const float lowTarget = forValue ? n * pLow : pLow * n;
    const float highTarget = forValue ? lowTarget : pHigh * n;

    float sum = 0.0f;
    int bin = firstBin;
    lowBin = lastBin;
    for (; bin <= lastBin; ++bin)
    {
        sum += static_cast<float>(scanned.counts[static_cast<std::size_t>(bin)]);
        // Without the test for zero, a target of 0 would pick the first bin even if it were empty.
        if (sum != 0.0f && sum >= lowTarget)
        {
            lowBin = bin;
            break;
        }
    }
    highBin = lastBin;
    // The running sum carries on from the low bin. With counts 2, 0, 2 and both targets at 2, the
    // low bin is 0 and the high bin is 2, because bin 1 reaches the target but does not exceed it.
    for (++bin; bin <= lastBin; ++bin)
    {
        sum += static_cast<float>(scanned.counts[static_cast<std::size_t>(bin)]);
        if (sum != 0.0f && sum > highTarget)
        {
            highBin = bin;
            break;
        }
    }
    lowBin = std::clamp(lowBin, firstBin, lastBin);
    highBin = std::clamp(highBin, firstBin, lastBin);
    return true;
}

// Widens the caller's range instead of setting it, so several channels or types can be merged into
// one pair. Both pointers must hold start values; without data they stay unchanged. The result is
// the upper limit after the merge.
float LoudnessHistograms::getPercentileRange(int channel, int type, int kind, float* low, float* high, float pLow,
                                             float pHigh) const
{
    int lowBin = 0, highBin = 0;
    if (percentileBins(channel, type, kind, pLow, pHigh, false, lowBin, highBin))
    {
        *low = std::min(*low, binToValue(lowBin));
        *high = std::max(*high, binToValue(highBin));
    }
    return *high;
}

// Value at fraction p, taken halfway between the two bins that percentileBins finds for one
// target. With counts 2, 0, 2 and p = 0.5 these are bins 0 and 2, so the result is the lower edge
// of bin 1.
float LoudnessHistograms::getPercentileValue(int channel, int type, float p) const
{
    int lowBin = 0, highBin = 0;
    const float fraction = std::isnan(p) ? 0.0f : std::clamp(p, 0.0f, 1.0f);
    if (!percentileBins(channel, type, 1, fraction, fraction, true, lowBin, highBin))
        return loudness_helpers::minusInfinity;
    const float a = binToValue(lowBin);
    const float b = binToValue(highBin);
    if (std::isfinite(a) && std::isfinite(b))
        return (a + b) / 2.0f;
    if (std::isfinite(a))
        return a;
    return std::isfinite(b) ? b : loudness_helpers::minusInfinity;
}

bool LoudnessHistograms::getPercentileRank(int channel, int type, float value, float* percent) const
{
    *percent = 0.0f;
    if (!std::isfinite(value) || type >= LoudnessTypes::count)
        return false;
    const auto* h = queryHistogram(channel, type, 1);
    if (h == nullptr || h->total <= 0)
        return false;
    // A value above the range is clamped to maxValue, for which configure made the extra last bin.
    const int bin = static_cast<int>((std::clamp(value, minValue, maxValue) - minValue) * binsPerUnit);
    if (bin < 0 || bin >= h->getBinCount())
        return false;
    const double below = static_cast<double>(h->prefixCount(bin));
    const double own = h->counts[static_cast<std::size_t>(bin)];
    // Half of the value's own bin counts as below it: with 3 values below, 2 in the bin and 10 in
    // total the result is 40 percent.
    const double pc = (below + 0.5 * own) / static_cast<double>(h->total) * 100.0;
    *percent = static_cast<float>(std::clamp(pc, 0.0, 100.0));
    return true;
}

// Without clamping, the result can be negative or beyond the last bin, and the caller has to check
// it. The value must not be NaN, because casting that to int is undefined.
int LoudnessHistograms::valueToBin(bool clamp, float value) const
{
    if (clamp)
        value = std::clamp(value, minValue, maxValue);
    return static_cast<int>((value - minValue) * binsPerUnit);
}

float LoudnessHistograms::binToValue(int bin) const
{
    return static_cast<float>(bin) * binWidth + minValue;
}

// Rebuilds a sum of levels from bin statistics: 2 values with the bin sum 240 give -80 at minimum
// -100 and width 0.5.
double LoudnessHistograms::valueSum(std::int64_t count, std::int64_t weighted) const
{
    return static_cast<double>(count) * minValue + static_cast<double>(weighted) * binWidth;
}

// Drops the oldest values until fewer than limit are held, which leaves room for the next one: a
// ring with 100 values and limit 100 goes down to 99. A limit of zero or less empties it.
void LoudnessHistograms::trimWindow(std::vector<ValueRing>& rings, int channel, int type, int kind, int limit)
{
    if (channel < 0 || static_cast<std::size_t>(channel) >= rings.size())
        return;
    auto& ring = rings[static_cast<std::size_t>(channel)];
    const bool accepts = validSelector(type, kind) && kindAccumulate[static_cast<std::size_t>(kind)] == 1;
    auto* h = accepts ? updateHistogram(channel, type, kind) : nullptr;
    while (ring.held > 0 && ring.held >= static_cast<std::size_t>(std::max(limit, 0)))
    {
        // The value leaves the ring even when no histogram accepts the removal, so the loop always
        // ends.
        const float value = ring.popOldest();
        const int bin = valueBinOrMinusOne(value);
        if (h != nullptr && bin >= 0 && h->counts[static_cast<std::size_t>(bin)] > 0)
            h->add(bin, -1);
    }
}

// ---- Target histograms ----

int LoudnessHistograms::clampedBin(float value) const
{
    return std::clamp(valueToBin(true, value), 0, binCount - 1);
}

void LoudnessHistograms::deriveTargetHistograms(const PluginParams& parameters,
                                                const LoudnessReferenceDistribution& distribution, int channel,
                                                int type)
{
    int typeFrom = type, typeTo = type;
    if (type == LOUDNESS_TYPE_CURRENT)
        typeFrom = 0, typeTo = typeCount - 1;
    else if (type < 0 || type >= typeCount)
        return;
    // clampedBin needs at least one bin, since its upper limit would otherwise be -1, below the
    // lower one.
    if (binCount <= 0)
        return;

    for (int t = typeFrom; t <= typeTo; ++t)
    {
        if (!selectorEnabled(t, 0) || !selectorEnabled(t, 2))
            continue;
        // A linked type is derived once, in channel 0, where queries read it.
        if (PluginParams::isChannelLinked(t))
            deriveTarget(parameters, distribution, 0, t);
        else if (channel == -1)
            for (int c = 0; c < getNumChannels(); ++c)
                deriveTarget(parameters, distribution, c, t);
        else
            deriveTarget(parameters, distribution, channel, t);
    }
}

// Computes the wanted target counts in full first and applies them at the end. If one of the four
// range limits is not finite, the computed counts stay zero and the target histogram is emptied.
void LoudnessHistograms::deriveTarget(const PluginParams& parameters, const LoudnessReferenceDistribution& distribution,
                                      int channel, int type)
{
    auto* target = updateHistogram(channel, type, 2);
    const auto* sourcePointer = updateHistogram(channel, type, 0);
    if (target == nullptr || sourcePointer == nullptr)
        return;
    const auto& source = *sourcePointer;

    // The derived counts are built in the owner's scratch, then written bin by bin.
    auto& derived = cumulative;
    std::fill(derived.begin(), derived.end(), std::int64_t{0});

    const auto r = LoudnessTypeRanges::of(parameters, type);
    if (std::isfinite(r.sourceMin) && std::isfinite(r.sourceMax) && std::isfinite(r.targetMin)
        && std::isfinite(r.targetMax))
    {
        const int sourceLow = clampedBin(r.sourceMin);
        const int sourceHigh = std::max(sourceLow, clampedBin(r.sourceMax));
        const int targetLow = clampedBin(r.targetMin);
        const int targetHigh = std::max(targetLow, clampedBin(r.targetMax));
        // The upper source bin is included, hence the + 1. This number of values is what the
        // target range receives.
        const std::int64_t n = source.prefixCount(sourceHigh + 1) - source.prefixCount(sourceLow);
        const double span = static_cast<double>(r.sourceMax) - r.sourceMin;
        const double width = static_cast<double>(r.targetMax) - r.targetMin;
        // Negated so that a reversed range counts as narrow too; dividing by such a width further
        // down would give useless positions.
        const bool narrowSource = !(span >= 1e-6);
        const bool narrowTarget = !(width >= 1e-6);
        const int distributionType = parameters.getInt(PluginParamInt::distributionType);
        const int currentType = parameters.getInt(PluginParamInt::loudnessTypeV2);

        // Share of the source values below the level at position p (0..1) of the source range.
        const auto sourceShare = [&](double p) {
            if (narrowSource)
                return p > 0.5 ? 1.0 : 0.0;
            const double position = (r.sourceMin + p * span - minValue) * static_cast<double>(binsPerUnit);
            const double k = std::floor(position);
            if (k < sourceLow)
                return 0.0;
            if (k > sourceHigh)
                return 1.0;
            const int bin = static_cast<int>(k);
            // Within a bin the values are taken as evenly spread: position 100.25 in a bin with 8
            // values adds 2 to the count of the bins before it.
            const double below = static_cast<double>(source.prefixCount(bin) - source.prefixCount(sourceLow))
                                 + (position - k) * source.counts[static_cast<std::size_t>(bin)];
            // n is not zero here, because the shares are asked for only when the source range
            // holds values.
            return below / static_cast<double>(n);
        };
        const auto share = [&](double p) {
            switch (distributionType)
            {
                case 2: return static_cast<double>(distribution.rankOf(type, currentType, static_cast<float>(p)));
                case 3: return sourceShare(p);
                // The share equals the position, which spreads the values evenly over the target
                // range.
                default: return p;
            }
        };

        std::int64_t placed = 0, previous = 0;
        if (n > 0)
        {
            for (int b = targetLow; b < targetHigh; ++b)
            {
                const double edge = minValue + static_cast<double>(b + 1) * binWidth;
                const double p = narrowTarget ? (edge > r.targetMin + 0.5 * width ? 1.0 : 0.0)
                                              : std::clamp((edge - r.targetMin) / width, 0.0, 1.0);
                // The running count at each bin edge is rounded, not the share of each bin, so
                // rounding errors do not add up. Ten values spread evenly over four bins give 3, 5
                // and 8 at the inner edges, so the bins receive 3, 2, 3 and, as the remainder, 2.
                const auto atEdge = std::llround(static_cast<double>(n) * std::clamp(share(p), 0.0, 1.0));
                // A share that falls from one edge to the next would make a negative count; it
                // becomes zero.
                const auto increase = std::max<std::int64_t>(atEdge - previous, 0);
                derived[static_cast<std::size_t>(b)] = increase;
                placed += increase;
                previous = atEdge;
            }
            // The last bin takes what is left, so that rounding loses no value.
            derived[static_cast<std::size_t>(targetHigh)] = std::max<std::int64_t>(n - placed, 0);
        }

        // Makeup moves every level below the source range by the same offset, so the bins below
        // the target range mirror those below the source range; the other low-level types leave
        // them empty.
        if (parameters.getInt(PluginParamInt::lowLevelTypeV3) == 0)
            for (int j = 1; targetLow - j >= 0 && sourceLow - j >= 0; ++j)
                derived[static_cast<std::size_t>(targetLow - j)] = source
                                                                       .counts[static_cast<std::size_t>(sourceLow - j)];
    }

    for (int b = 0; b < binCount; ++b)
    {
        const std::int64_t now = target->counts[static_cast<std::size_t>(b)];
        // Only bins that differ are touched, and add keeps the trees, total and weighted sum
        // right. kindAccumulate is not consulted, so the target is derived even while its
        // accumulation is switched off.
        if (derived[static_cast<std::size_t>(b)] != now)
            target->add(b, derived[static_cast<std::size_t>(b)] - now);
    }
}
