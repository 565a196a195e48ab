/*
 * Turns attack and release settings into sample counts and moves contour settings toward their
 * targets one block at a time. makeRampTiming supplies the timing that rampParameter needs;
 * updateContourBandState first quantises the goals with the dither helpers, then ramps each value
 * toward its goal. Steps, block key and generator live in structs the caller passes in, so the
 * functions keep no state between calls and the same structs must come back with the next update
 * of a record.
 */
#include "qel_loudness/eq/LoudnessParameterRamp.h"

#include "qel_common/params/PluginParams.h"

#include <algorithm>
#include <cmath>

namespace
{
struct TimeKeys
{
    int units, samples, ms, beatsNum, beatsDen, lookaheadPercent;
};

constexpr TimeKeys attackKeys{PluginParamInt::attackUnits,      PluginParamFloat::attack,
                              PluginParamFloat::attackMs,       PluginParamFloat::attackBeatsNum,
                              PluginParamFloat::attackBeatsDen, PluginParamFloat::attackLookaheadPercent};
constexpr TimeKeys releaseKeys{PluginParamInt::releaseUnits,      PluginParamFloat::release,
                               PluginParamFloat::releaseMs,       PluginParamFloat::releaseBeatsNum,
                               PluginParamFloat::releaseBeatsDen, PluginParamFloat::releaseLookaheadPercent};

// A time parameter in samples, single precision, rounded up while it is exactly representable.
std::int32_t timeInSamples(const PluginParams& params, const TimeKeys& keys, float rate, float tempo)
{
    float value = 0.0f;
    switch (params.getInt(keys.units))
    {
        case 1: value = params.getFloat(keys.ms) * rate / 1000.0f; break;
        case 2:
        {
            // An infinite tempo falls back to 468.75 ms per beat, the length at 128 BPM. At 120
            // BPM and 48 kHz, 1/4 gives 500 / 4 = 125 ms, so 6000 samples.
            const float msPerBeat = std::isinf(tempo) ? 468.75f : 60000.0f / tempo;
            value = params.getFloat(keys.beatsNum) * (msPerBeat / params.getFloat(keys.beatsDen)) * rate / 1000.0f;
            break;
        }
        case 3:
            value = std::abs(params.getFloat(keys.lookaheadPercent) * 0.01f * params.getLookaheadMs()) * rate / 1000.0f;
            break;
        default: value = params.getFloat(keys.samples); break;
    }
    if (std::isnan(value))
        return 0;
    // From 2^23 upward a float has no fractional bits left, so rounding up would change nothing.
    if (std::abs(value) < 8388608.0f)
        value = std::ceil(value);
    // Saturate instead of overflowing the int conversion.
    const double clamped = std::clamp(static_cast<double>(value), 0.0, 2147483647.0);
    return static_cast<std::int32_t>(clamped);
}

} // namespace

RampTiming makeRampTiming(const PluginParams& params, int blockLength)
{
    const float rate = params.getSampleRate();
    const float tempo = params.getBpm();
    RampTiming timing;
    timing.blockLength = blockLength;
    timing.attackSamples = timeInSamples(params, attackKeys, rate, tempo);
    timing.releaseSamples = timeInSamples(params, releaseKeys, rate, tempo);
    timing.ballisticsType = params.getInt(PluginParamInt::ballisticsType);
    return timing;
}

float rampParameter(float& step, const RampTiming& timing, float current, float target)
{
    const float d = target - current;
    // A difference below 0.001 is never closed: it would cost a redesign for nothing.
    if (d == 0.0f || std::abs(d) < 0.001f)
    {
        step = 0.0f;
        return current;
    }
    const std::int32_t n = d > 0.0f ? timing.releaseSamples : timing.attackSamples;
    if (n <= 0 || timing.blockLength <= 0)
    {
        step = 0.0f;
        return target;
    }
    // Natural recomputes the step from the remaining distance: from 0 to 1 with n = 1000 and
    // blocks of 100 the value goes to 0.1, then 0.19. Inertial keeps the larger old step and goes
    // to 0.1, then 0.2. After a change of direction the old step has the wrong sign and loses the
    // max or min.
    float s = d / static_cast<float>(n);
    if (timing.ballisticsType == 2 || timing.ballisticsType == 3)
        s = d > 0.0f ? std::max(step, s) : std::min(step, s);
    float v = current + static_cast<float>(timing.blockLength) * s;
    // Stops at the target when the block is longer than what is left of the ramp.
    v = d > 0.0f ? std::min(target, v) : std::max(target, v);
    step = s;
    return v;
}

bool isDitherActive(int ballisticsType, float size)
{
    return size > 0.0f && (ballisticsType == 0 || ballisticsType == 2);
}

// Zero maps to zero, which is why the seeds are kept non-zero.
std::uint32_t xorshift32(std::uint32_t v)
{
    v ^= v << 13;
    v ^= v >> 17;
    v ^= v << 5;
    return v;
}

std::uint32_t smootherSeed(int seedIndex)
{
    const std::uint32_t seed = (static_cast<std::uint32_t>(seedIndex) + 1u) * 0x9E3779B9u ^ 0xA5A5A5A5u;
    return seed == 0u ? 0xA5A5A5A5u : seed;
}

namespace
{
void renewOffset(DitherState& dither, std::intptr_t blockKey, float size)
{
    // Within one block the offset stays as it is, so smoothers that share a state add the same
    // value.
    if (dither.blockKey == blockKey)
        return;
    dither.blockKey = blockKey;
    const std::uint32_t x1 = xorshift32(dither.generator);
    const std::uint32_t x2 = xorshift32(x1);
    dither.generator = x2;
    constexpr float scale = 1.0f / 4294967296.0f;
    dither.offset = (static_cast<float>(x1) * scale - static_cast<float>(x2) * scale) * (size / 2.0f);
}
} // namespace

void nextDitherOffset(DitherState& dither, std::intptr_t blockKey, std::uint32_t seed, float size)
{
    if (dither.generator == 0u)
        dither.generator = seed == 0u ? 0xA5A5A5A5u : seed;
    renewOffset(dither, blockKey, size);
}

float ditherQuantize(float current, float target, float size, float offset)
{
    if (!std::isfinite(current) || !std::isfinite(target))
        return target;
    // Moves in whole steps from current: 1.0 toward 1.3 with size 0.25 and offset 0 is 1.2 steps,
    // which rounds to 1 and gives 1.25. The size must not be 0.
    return current + size * std::round((target - current + offset) / size);
}

float updateContourBandState(float (&current)[contourBandValueCount], const float (&target)[contourBandValueCount],
                             ContourBandSmoothing& state, const RampUpdate& update, DitherState* shared)
{
    const RampTiming& timing = update.timing;
    if (std::isinf(current[0]))
        std::copy(std::begin(target), std::end(target), std::begin(current));

    float goal[contourBandValueCount];
    std::copy(std::begin(target), std::end(target), std::begin(goal));
    const float size = update.ditherStrength * 0.25f;
    if (isDitherActive(timing.ballisticsType, size))
    {
        DitherState& dither = shared != nullptr ? *shared : state.dither;
        nextDitherOffset(dither, update.blockKey, smootherSeed(update.seedIndex), size);
        for (int i : {0, 2, 3, 4})
            goal[i] = ditherQuantize(current[i], goal[i], size, dither.offset);
    }
    for (int i = 0; i < contourBandValueCount; ++i)
        current[i] = rampParameter(state.steps[i], timing, current[i], goal[i]);
    return current[4];
}

void resetContourBandState(ContourBandSmoothing& state)
{
    // Generator 0 makes the next dithered update seed again from its seed index; a shared dither
    // state is left untouched.
    state = ContourBandSmoothing{};
}

bool bandSettingsEqual(const float (&a)[contourBandValueCount], const float (&b)[contourBandValueCount])
{
    // The equality test lets equal infinities match, since their difference is NaN.
    for (int i = 0; i < contourBandValueCount; ++i)
        if (!(a[i] == b[i] || std::abs(a[i] - b[i]) < 0.001f))
            return false;
    return true;
}
