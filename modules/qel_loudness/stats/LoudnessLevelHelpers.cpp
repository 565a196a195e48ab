/*
 * Turns loudness levels into weights, target gains and predictions, and prepares settings and
 * buffers for that work. Level curves share one cubic step: the gate and low-level weights place
 * it on a knee that ends at the threshold, and range mapping reaches it through a blend curve. The
 * delta tracker carries state between calls, so predictions depend on earlier updates of the same
 * entry. Non-finite levels are handled explicitly before the arithmetic, because one would
 * otherwise spread into later results. The remaining functions read guard parameters, derive
 * window lengths, convert to MIDI ranges, run a fade and reset storage.
 */
#include "qel_loudness/stats/LoudnessLevelHelpers.h"

#include "qel_common/params/PluginParams.h"

#include <algorithm>
#include <cmath>

namespace loudness_helpers
{
namespace
{
// Spans and distances at or below this count as zero, which keeps them out of divisors.
constexpr float tiny = 1e-6f;

bool validIndex(const std::vector<DeltaTrackerEntry>& v, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < v.size();
}

// 1 below threshold - knee falling to 0 at the threshold (a hard step without a knee).
float fallingAcrossKnee(float x, float threshold, float knee)
{
    // With threshold -50 and knee 10, -60 gives 1, -55 gives 0.5 and -50 gives 0.
    if (knee > 0.0f)
        return 1.0f - smoothstep((x - (threshold - knee)) / knee);
    return x < threshold ? 1.0f : 0.0f;
}
} // namespace

float smoothstep(float t)
{
    // The clamp makes the cubic flat outside 0..1. NaN passes through it, so callers test their
    // level first.
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// ---- DeltaTracker ----

void DeltaTracker::resize(std::size_t count)
{
    entries.resize(count);
    paired.resize(count);
}

float DeltaTracker::update(int index, float x)
{
    if (!validIndex(entries, index))
        return 0.0f;
    auto& e = entries[static_cast<std::size_t>(index)];
    // A non-finite value ends the run. The next finite one only sets the starting point, so no
    // delta is taken across the gap.
    if (!std::isfinite(x))
    {
        e.reset();
        return e.varianceDelta;
    }
    if (!e.active)
    {
        e.active = true;
        e.last = x;
        e.meanDelta = 0.0f;
        e.varianceDelta = 0.0f;
        return e.varianceDelta;
    }
    // The surprise is the step beyond the mean step, so it must be taken before last and meanDelta
    // change. From last -20 and zero statistics, -18 gives delta 2, meanDelta 0.2 and
    // varianceDelta 0.4.
    const float delta = x - e.last - e.meanDelta;
    e.last = x;
    e.meanDelta += 0.1f * delta;
    e.varianceDelta = std::max(0.0f, 0.9f * e.varianceDelta + 0.1f * delta * delta);
    return e.varianceDelta;
}

bool DeltaTracker::predict(int index, int steps, int type, float k, float limit, float& value) const
{
    value = minusInfinity;
    if (!validIndex(entries, index) || !entries[static_cast<std::size_t>(index)].active)
        return false;
    const auto& e = entries[static_cast<std::size_t>(index)];
    if (type == 0)
    {
        value = e.last;
        return true;
    }
    // Drift grows with the step count and spread with its square root. With meanDelta 0.5,
    // varianceDelta 4, k 1 and 4 steps, drift is 2 and spread 4: type 3 predicts last + 6, type 4
    // last - 2, and other nonzero types last + 2.
    const float h = static_cast<float>(std::max(steps, 1));
    float m = h * e.meanDelta;
    const float spread = std::sqrt(std::max(e.varianceDelta, 0.0f)) * std::sqrt(h) * std::max(k, 0.0f);
    if (type == 3)
        m += spread;
    else if (type == 4)
        m -= spread;
    // The limit bounds the whole move, spread included; a zero, negative or non-finite limit means
    // no bound.
    if (std::isfinite(limit) && limit > 0.0f)
        m = std::clamp(m, -limit, limit);
    value = e.last + m;
    return true;
}

void DeltaTracker::resetEntry(int index)
{
    if (validIndex(entries, index) && validIndex(paired, index))
    {
        entries[static_cast<std::size_t>(index)].reset();
        paired[static_cast<std::size_t>(index)].reset();
    }
}

void DeltaTracker::resetAll()
{
    for (auto& e : entries)
        e.reset();
    for (auto& e : paired)
        e.reset();
}

void MinMaxTracker::reset()
{
    range = {minusInfinity, minusInfinity};
    for (auto& r : ranges)
        r = {minusInfinity, minusInfinity};
    deltas.resetAll();
}

// ---- Curves ----

float gateWeight(bool invert, bool nonFiniteValue, float level, float threshold, float knee)
{
    if (!std::isfinite(level))
        return invert && nonFiniteValue ? 1.0f : 0.0f;
    const float start = knee > 0.0f ? threshold - knee : threshold;
    float w;
    // A knee tiny beside the threshold can vanish in float subtraction. Comparing the results, not
    // the knee, avoids a division by zero.
    if (start != threshold)
        w = smoothstep(std::clamp((level - start) / (threshold - start), 0.0f, 1.0f));
    else
        w = level >= threshold ? 1.0f : 0.0f;
    return invert ? 1.0f - w : w;
}

float excessFraction(float x, float reference)
{
    // The negated test also sends NaN to 0. Further down, x 4 with reference 3 gives 0.25.
    if (!(x > tiny) || x <= reference)
        return 0.0f;
    if (reference <= tiny)
        return 1.0f;
    return std::clamp(1.0f - reference / x, 0.0f, 1.0f);
}

float kneeBlend(float x, float width, float amount)
{
    if (!(x > tiny))
        return 0.0f;
    if (width <= tiny)
        return 1.0f;
    // The curve climbs to the amount at one width and to 1 at two. With width 10 and amount 0.3, x
    // 5 gives 0.15, x 10 gives 0.3, x 15 gives 0.65 and x 20 gives 1.
    const float a = std::clamp(amount, 0.0f, 1.0f);
    const float w = x <= width ? a * smoothstep(x / width) : a;
    const float g = x > width ? smoothstep(std::min((x - width) / width, 1.0f)) : 0.0f;
    return (1.0f - w) * g + w;
}

float floorGain(float level)
{
    // The result is never positive: a level above the floor is brought down to it, and one already
    // below is left alone.
    return std::isfinite(level) ? std::min(level, levelFloor) - level : 0.0f;
}

// ---- Low-level handling ----

float LowLevelSettings::lowLevelWeight(float x) const
{
    auto rising = [&] {
        if (knee > 0.0f)
            return smoothstep((x - (threshold - knee)) / knee);
        return x >= threshold ? 1.0f : 0.0f;
    };
    switch (mode)
    {
        case 1:
        case 4: return std::isfinite(x) ? rising() : 0.0f;
        case 2:
        case 5: return std::isfinite(x) ? 1.0f - rising() : 1.0f;
        default: return 1.0f;
    }
}

float LowLevelSettings::lowLevelAmount(bool keepNonFinite, float x) const
{
    if (mode < 1 || mode > 4)
        return 0.0f;
    if (!std::isfinite(x))
        return keepNonFinite ? 1.0f : 0.0f;
    // Mode 1 switches hard at the threshold and ignores the knee.
    if (mode == 1)
        return x < threshold ? 1.0f : 0.0f;
    return fallingAcrossKnee(x, threshold, knee);
}

float LowLevelSettings::applyLowLevel(bool keepNonFinite, bool* active, float gain, float level, float holdGain) const
{
    // h is the share of low-level treatment, so the normal gain keeps 1 - h. In mode 1, gain 6
    // with hold gain 2 becomes 2 below the threshold. Mode 4 reports activity but returns the gain
    // unscaled.
    const float h = lowLevelAmount(keepNonFinite, level);
    *active = h > 0.0f;
    const float g = (1.0f - h) * gain;
    switch (mode)
    {
        case 1: return g + h * holdGain;
        case 2: return g;
        case 3: return g + h * floorGain(level);
        case 4: return gain;
        default: *active = false; return gain;
    }
}

float LowLevelSettings::applyLowLevelNoHold(bool keepNonFinite, bool* active, float gain, float level) const
{
    return applyLowLevel(keepNonFinite, active, gain, level, 0.0f);
}

float LowLevelSettings::applyLowLevelChecked(bool keepNonFinite, bool* active, float gain, float level, float holdGain,
                                             float* weight) const
{
    *weight = 1.0f;
    // Mode 4 is the one that differs here: its gain is scaled by 1 - h. The weight drops below 1
    // only in modes 3 and 4.
    if (mode != 4)
    {
        const float result = applyLowLevel(keepNonFinite, active, gain, level, holdGain);
        if (mode == 3)
            *weight = 1.0f - lowLevelAmount(keepNonFinite, level);
        return result;
    }
    const float h = lowLevelAmount(keepNonFinite, level);
    *active = h > 0.0f;
    *weight = 1.0f - h;
    return (1.0f - h) * gain;
}

float LowLevelSettings::lowLevelOffset(float* out, float level, float value) const
{
    if (mode == 3)
        value = level;
    *out = value;
    // A non-finite value gets no offset, matching lowLevelShift, which returns such a value
    // unchanged.
    return std::isfinite(value) ? makeupOffset : 0.0f;
}

float LowLevelSettings::lowLevelShift(float level, float value) const
{
    if (mode == 3)
        value = level;
    return std::isfinite(value) ? value + makeupOffset : value;
}

// ---- Guard, windows, ranges ----

void readGuardSettings(const PluginParams& params, GuardSettings& out)
{
    // Defaults go in first, so a mode outside 1..3 leaves no settings from an earlier read.
    out = GuardSettings{};
    switch (params.getInt(PluginParamInt::guardMode))
    {
        case 1: out.tailGuard = true; break;
        case 2: out.transientGuard = true; break;
        case 3: out.tailGuard = out.transientGuard = true; break;
        default: return;
    }
    auto positiveOrZero = [](float v) { return v > 0.0f ? v : 0.0f; };
    // std::clamp would let NaN through, hence the separate test; positiveOrZero needs none because
    // its comparison fails for NaN.
    auto percent = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 100.0f); };
    out.windowMs = positiveOrZero(params.getFloat(PluginParamFloat::guardWindowMs));
    out.tailPercentile = percent(params.getFloat(PluginParamFloat::tailPercentile));
    out.transientPercentile = percent(params.getFloat(PluginParamFloat::transientPercentile));
    out.tailSuppressionDb = positiveOrZero(params.getFloat(PluginParamFloat::tailSuppressionDb));
}

void deriveWindowPair(float ms, float* shortMs, float* longMs)
{
    *shortMs = 20.0f;
    *longMs = 200.0f;
    // Zero, negative and NaN keep the 20/200 pair. For 400 ms the short window is 48 and the long
    // one max(288, 300) = 300; the long window stays at least six times the short one.
    if (!(ms > 0.0f))
        return;
    *shortMs = std::clamp(0.12f * ms, 15.0f, 100.0f);
    *longMs = std::clamp(std::max(6.0f * *shortMs, 0.75f * ms), 120.0f, 1800.0f);
}

// Returns the gain that moves the level to its target, so each branch computes a target and
// subtracts the level. The target range reaches width to either side of low.
float mapToRange(const IndexedSetting<float>& settings, int type, int index, float level, float shift, float low,
                 float width)
{
    if (!std::isfinite(level) || level < levelFloor)
        return 0.0f;
    float lowered = low;
    if (width > 0.0f)
        lowered = low - width;
    else
        width = 0.0f;
    const float top = low + width;
    // A range spanning floor to ceiling already contains the usable levels, so nothing is moved.
    if (lowered <= levelFloor && top >= levelCeiling)
        return 0.0f;

    if (type == 1)
    {
        const float m = settings.getFirst(index);
        const float o = settings.getSecond(index);
        if (std::isfinite(m) && std::isfinite(o) && o >= 0.0f)
        {
            if (o > tiny)
            {
                // Maps the source span m - o/2 .. m + o/2 linearly onto the target range. With m
                // -30, o 20, low -20 and width 5, level -25 sits at 0.75, its target is -17.5 and
                // the gain 7.5.
                const float edge = m - o / 2.0f;
                const float r = (level - edge) / o;
                return (top - lowered) * std::clamp(r, 0.0f, 1.0f) + lowered - level;
            }
            if (level > m + tiny)
                return top - level;
            if (level >= m - tiny)
                return low - level;
        }
        else if (level >= lowered)
        {
            // Without a usable source span the level is just clamped into the target range.
            lowered = std::min(top, level);
        }
        return lowered - level;
    }

    const float s = (std::isfinite(shift) ? shift : 0.0f) + level;
    if (type == 2)
    {
        const float v = settings.getSecond(index);
        float c = 0.285f;
        if (std::isfinite(v) && v >= 0.0f)
        {
            // A wider spread v weakens the pull inside the range: c falls from 0.45 at v 0 towards
            // 0.12. Width 5 and v 10 give base 2, q 0.25 and c 0.2025.
            const float base = 1.0f + std::max(v, 0.0f) / std::max(2.0f * width, 0.01f);
            const float q = 1.0f / (base * base);
            c = (1.0f - q) * 0.12f + q * 0.45f;
        }
        const float d = low - s;
        const float r = std::abs(d);
        float u = 1.0f, t = 0.0f;
        if (r <= tiny || width >= r)
        {
            u = 1.0f;
            t = 0.0f;
        }
        else if (width <= tiny)
        {
            u = 0.0f;
            t = 1.0f;
        }
        else
        {
            // Beyond the width, the share t is pulled fully to low and the rest follows the knee
            // curve, so the pull grows from c at one width to complete at two.
            t = std::clamp(1.0f - width / r, 0.0f, 1.0f);
            u = 1.0f - t;
        }
        return (kneeBlend(r, width, c) * u + t) * d + s - level;
    }

    // Other types clamp the shifted level into the range. With low -20, width 5 and shift 3, level
    // -30 becomes -27, is raised to -25 and gets gain 5.
    if (lowered <= s)
        lowered = std::min(top, s);
    return lowered - level;
}

// ---- Conversions ----

int toMidiValue(float x)
{
    if (std::isnan(x))
        return 0;
    // Clamping before the cast keeps infinities and large values within what int can hold.
    return static_cast<int>(std::clamp(std::nearbyint(x), 0.0f, 127.0f));
}

int toMidiChannel(float x)
{
    if (std::isnan(x))
        return 1;
    return static_cast<int>(std::clamp(std::nearbyint(x), 1.0f, 16.0f));
}

void FadeRamp::fill(int count)
{
    for (int i = 0; i < count; ++i)
    {
        if (remainingSteps > 0)
        {
            value += step;
            // The last step lands on exactly 1, dropping the rounding error of the repeated
            // additions. The ramp advances even without an output.
            if (--remainingSteps == 0)
                value = 1.0f;
        }
        if (output != nullptr)
            output[i] = std::clamp(value, 0.0f, 1.0f);
    }
}
void resetRing(ValueRingRecord& ring)
{
    ring.flag = 0;
    ring.position = -1;
    ring.counters[0] = ring.counters[1] = 0;
    std::fill(ring.values.begin(), ring.values.end(), 0.0f);
}

void resetBandBuffers(BandBuffers& buffers)
{
    for (auto& band : buffers.bands)
    {
        if (band.size == 0 && band.capacity == 0)
            continue;
        // Zeroed whether or not the clear flag asks for it: no byte of a fresh buffer is left
        // undefined.
        std::vector<std::uint8_t> fresh(BandBuffers::freshBytes, 0);
        // After the swap the old storage belongs to the local vector and is freed at the end of
        // the iteration.
        band.bytes.swap(fresh);
        band.size = 0;
        band.capacity = BandBuffers::freshBytes;
    }
    buffers.inUse.clear();
}

void sizeByteTriplets(std::vector<std::uint8_t>& buffer, int count)
{
    // Widening before the multiplication avoids int overflow. The buffer ends empty with room for
    // three bytes per item, so its size must still be set before indexing.
    const auto bytes = static_cast<std::size_t>(std::max(count, 0)) * 3;
    buffer.clear();
    if (buffer.capacity() < bytes)
    {
        std::vector<std::uint8_t> grown;
        grown.reserve(bytes);
        buffer.swap(grown);
    }
}

std::uint8_t selectFlag(const FlagRecord& record)
{
    // The flags count only while the counter is positive; a nonzero first then wins over second.
    if (record.counter <= 0)
        return 0;
    return record.first != 0 ? record.first : record.second;
}

} // namespace loudness_helpers
