/*
 * Keeps, per loudness type, the sorted finite levels of a timeline and a second list with the part
 * between two percentiles scaled to 0..1. build fills both from the timeline, while rebuild redoes
 * only the scaled list and its bounds from the levels already stored. rankOf turns a 0..1 value
 * into its rank in the scaled list, and mapFraction goes the other way through a quantile; without
 * a scaled list both fall back to the clamped input.
 */
#include "qel_loudness/stats/LoudnessReferenceDistribution.h"

#include "qel_common/params/PluginParams.h"
#include "qel_loudness/timeline/LoudnessTimeline.h"

#include <algorithm>
#include <cmath>

// The order matters because build stops at the first type that fails: types earlier in this list
// are then filled, later ones stay empty.
const std::array<int, LoudnessReferenceDistribution::typeCount>& LoudnessReferenceDistribution::typeOrder()
{
    static constexpr std::array<int, typeCount> order{0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9};
    return order;
}

LoudnessReferenceDistribution::LoudnessReferenceDistribution()
{
    clear();
}

LoudnessReferenceDistribution::LoudnessReferenceDistribution(LoudnessReferenceDistribution&& other) noexcept
{
    *this = std::move(other);
}

LoudnessReferenceDistribution& LoudnessReferenceDistribution::operator=(LoudnessReferenceDistribution&& other) noexcept
{
    if (this == &other)
        return *this;
    values = std::move(other.values);
    normalised = std::move(other.normalised);
    // The source keeps its own valid flags, which is why the queries also test for an empty list
    // instead of relying on the flag alone.
    valid = other.valid;
    minimum = other.minimum;
    maximum = other.maximum;
    filePath.swapWith(other.filePath);
    fileName.swapWith(other.fileName);
    // Only rebuild uses scratch, as working memory, so its content is not carried over.
    scratch.clear();
    return *this;
}

// Also wipes the file path and name. build calls this first, so a caller has to set them after
// building.
void LoudnessReferenceDistribution::clear()
{
    for (auto& list : values)
        list.clear();
    for (auto& list : normalised)
        list.clear();
    valid.fill(false);
    minimum.fill(emptyMinimum);
    maximum.fill(emptyMaximum);
    filePath.clear();
    fileName.clear();
}

int LoudnessReferenceDistribution::resolve(int type, int currentType)
{
    type = LoudnessTypes::resolve(type, currentType);
    return type >= 0 && type < typeCount ? type : -1;
}

bool LoudnessReferenceDistribution::hasDistribution(int type, int currentType) const
{
    const int t = resolve(type, currentType);
    return t >= 0 && valid[static_cast<std::size_t>(t)] && !values[static_cast<std::size_t>(t)].empty();
}

bool LoudnessReferenceDistribution::hasAllDistributions() const
{
    for (int t = 0; t < typeCount; ++t)
        if (!hasDistribution(t, t))
            return false;
    return true;
}

// Leaves both outputs untouched when there is no distribution, but writes them before the final
// check, so they can change even when it returns false. Equal bounds count as a valid range.
bool LoudnessReferenceDistribution::getRange(int type, int currentType, float* lowest, float* highest) const
{
    if (!hasDistribution(type, currentType))
        return false;
    const auto t = static_cast<std::size_t>(resolve(type, currentType));
    *lowest = minimum[t];
    *highest = maximum[t];
    return std::isfinite(*lowest) && std::isfinite(*highest) && *highest >= *lowest;
}

// Interpolates linearly between neighbours of an ascending list. For -30, -20, -10 and fraction
// 0.25, c is 0.5 and the result -25.
float LoudnessReferenceDistribution::quantile(const std::vector<float>& sorted, float fraction)
{
    if (sorted.empty())
        return 0.5f;
    if (sorted.size() == 1)
        return sorted.front();
    // std::clamp lets NaN through, and converting NaN to an index below would be undefined.
    const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    const float c = f * static_cast<float>(sorted.size() - 1);
    const auto i = static_cast<std::size_t>(std::floor(c));
    // At fraction 1, i is already the last element; the limit keeps j inside the list.
    const std::size_t j = std::min(i + 1, sorted.size() - 1);
    return sorted[i] + (sorted[j] - sorted[i]) * (c - static_cast<float>(i));
}

// Empties out even on failure, but sets lowest and highest only on success. The fractions may come
// in either order.
bool LoudnessReferenceDistribution::setPercentileRange(const std::vector<float>& sorted, float* lowest, float* highest,
                                                       std::vector<float>& out, float lowerFraction,
                                                       float upperFraction)
{
    out.clear();
    if (sorted.empty())
        return false;
    const auto clamp01 = [](float f) { return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f); };
    const float lo = std::min(clamp01(lowerFraction), clamp01(upperFraction));
    const float hi = std::max(clamp01(lowerFraction), clamp01(upperFraction));
    const float low = quantile(sorted, lo);
    const float high = quantile(sorted, hi);
    if (!std::isfinite(low) || !std::isfinite(high) || high < low)
        return false;
    *lowest = low;
    *highest = high;

    const auto g = static_cast<float>(sorted.size() - 1);
    // Rounding outwards takes in the neighbours the two quantiles were interpolated from; these
    // can lie outside the bounds, hence the clamp. Levels -50, -40, -30, -20, -10 with fractions
    // 0.1 and 0.9 give bounds -46 and -14, indices 0 to 4, and 0, 0.1875, 0.5, 0.8125, 1.
    const auto first = static_cast<std::size_t>(std::max(0.0f, std::floor(lo * g)));
    const auto last = static_cast<std::size_t>(std::min(g, std::ceil(hi * g)));
    const float width = high - low;
    // A range of almost no width would divide by about zero, so its entries all become 0.5.
    for (std::size_t i = first; i <= last; ++i)
        out.push_back(width <= 1e-6f ? 0.5f : std::clamp((sorted[i] - low) / width, 0.0f, 1.0f));
    std::sort(out.begin(), out.end());
    return true;
}

bool LoudnessReferenceDistribution::build(const PluginParams& parameters, const LoudnessTimeline& timeline)
{
    clear();
    const bool all = parameters.getBool(PluginParamBool::analyzeAll);
    const int current = parameters.getInt(PluginParamInt::loudnessTypeV2);
    const float lower = parameters.getFloat(PluginParamFloat::sourceMinPercentile) / 100.0f;
    const float upper = parameters.getFloat(PluginParamFloat::sourceMaxPercentile) / 100.0f;

    for (const int type : typeOrder())
    {
        if (!all && type != current)
            continue;
        const int channels = timeline.getChannelCount(type);
        const int blocks = timeline.getBlockCount();
        if (blocks <= 0 || channels <= 0)
            return false;
        const auto t = static_cast<std::size_t>(type);
        auto& list = values[t];
        // An upper bound of one level per cell, so the loop below does not reallocate.
        list.reserve(static_cast<std::size_t>(blocks) * static_cast<std::size_t>(channels));
        // Pools all channels into one list; absent cells and non-finite levels are skipped.
        for (int b = 0; b < blocks; ++b)
            for (int c = 0; c < channels; ++c)
                if (const float* cell = timeline.findCell(b, type, c); cell != nullptr && std::isfinite(cell[0]))
                    list.push_back(cell[0]);
        std::sort(list.begin(), list.end());
        if (!setPercentileRange(list, &minimum[t], &maximum[t], normalised[t], lower, upper))
            return false;
        // Set last: a type whose range fails keeps its sorted levels but does not count as a
        // distribution.
        valid[t] = true;
    }
    return true;
}

// Takes fractions of 0..1, not the percentages build reads. Unlike build it goes on after a
// failure, so the remaining types are still updated when the result is false.
bool LoudnessReferenceDistribution::rebuild(bool all, int type, float lowerFraction, float upperFraction)
{
    bool ok = true;
    for (const int t : typeOrder())
    {
        if (!all && t != type)
            continue;
        const auto i = static_cast<std::size_t>(t);
        if (values[i].empty())
        {
            ok = false;
            continue;
        }
        float low = emptyMinimum, high = emptyMaximum;
        // Works on locals and scratch, so a failure leaves the type's previous bounds and scaled
        // list in place.
        if (setPercentileRange(values[i], &low, &high, scratch, lowerFraction, upperFraction))
        {
            minimum[i] = low;
            maximum[i] = high;
            // The swap hands the old list's memory to scratch for the next type;
            // setPercentileRange empties it before use.
            normalised[i].swap(scratch);
            valid[i] = true;
        }
        else
        {
            ok = false;
        }
    }
    return ok;
}

// Expects a resolved type: -1 is handled, but there is no upper limit check.
bool LoudnessReferenceDistribution::hasNormalised(int type) const
{
    return type >= 0 && valid[static_cast<std::size_t>(type)] && !normalised[static_cast<std::size_t>(type)].empty();
}

float LoudnessReferenceDistribution::rankOf(int type, int currentType, float value) const
{
    const float v = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    const int t = resolve(type, currentType);
    if (!hasNormalised(t))
        return v;
    const auto& list = normalised[static_cast<std::size_t>(t)];
    // Counts entries strictly below v. In 0, 0.25, 0.5, 1 the value 0.5 ranks 2 / 4 = 0.5, and 1
    // ranks 0.75.
    const auto below = std::lower_bound(list.begin(), list.end(), v) - list.begin();
    return static_cast<float>(below) / static_cast<float>(list.size());
}

float LoudnessReferenceDistribution::mapFraction(int type, int currentType, float fraction, float low, float high) const
{
    const int t = resolve(type, currentType);
    // low and high are the caller's target range, not the stored bounds. With the list 0, 0.2, 1
    // and fraction 0.5, the range -40 to -20 gives -36.
    if (hasNormalised(t))
        return low + (high - low) * quantile(normalised[static_cast<std::size_t>(t)], fraction);
    const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    return low + (high - low) * f;
}
