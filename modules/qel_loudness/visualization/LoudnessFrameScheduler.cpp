/*
 * Two independent halves: a rate limiter that turns changes into frame requests, and a pair of
 * hashes that tells its caller whether there was a change. tick() first records the change and
 * then adapts the divisor from the smoothed cost that frameCost() feeds; until a first cost
 * arrives the divisor stays at 1. A change that comes too early remains pending across ticks.
 */
#include "qel_loudness/visualization/LoudnessFrameScheduler.h"

#include "qel_common/params/PluginParams.h"
#include "qel_loudness/engine/Loudness.h"

#include <algorithm>
#include <bit>
#include <cstring>

bool LoudnessFrameScheduler::tick(bool changed) noexcept
{
    pending = pending || changed;
    ticksSinceChange = changed ? 0 : std::min(ticksSinceChange + 1, quietAfterTicks);
    // Capped at the largest divisor, which is enough for the comparison below and keeps the
    // counter from growing while idle.
    ticksSinceRequest = std::min(ticksSinceRequest + 1, slowestDivisor);

    if (haveCost)
    {
        // One step per tick at most. At divisor 2 the cost must exceed 33.3 ms to slow down but
        // fall to 12.5 ms to speed up, so values between do not make the rate flip.
        if (divisor < slowestDivisor && smoothedMs > divisor * tickMs)
            ++divisor;
        else if (divisor > 1 && smoothedMs <= (divisor - 1) * tickMs * recoveryShare)
            --divisor;
    }

    if (!pending || ticksSinceRequest < divisor)
        return false;
    pending = false;
    ticksSinceRequest = 0;
    return true;
}

void LoudnessFrameScheduler::frameCost(double milliseconds) noexcept
{
    // Written as a negation so that NaN is refused too; once blended in, it would never leave the
    // average.
    if (!(milliseconds >= 0.0))
        return;
    // The first cost is taken whole; later 10 ms followed by a 40 ms frame gives 20.5 ms.
    smoothedMs = haveCost ? smoothedMs + costWeight * (milliseconds - smoothedMs) : milliseconds;
    haveCost = true;
}

namespace
{
// FNV-1a over raw words: cheap enough for every tick (a few hundred relaxed loads).
class WordHash
{
public:
    void mix(std::uint64_t word) noexcept
    {
        for (int i = 0; i < 8; ++i)
        {
            hash ^= (word >> (8 * i)) & 0xffu;
            hash *= 1099511628211ull;
        }
    }
    void mix(float value) noexcept { mix(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(value))); }
    std::uint64_t get() const noexcept { return hash; }

private:
    std::uint64_t hash = 14695981039346656037ull;
};
} // namespace

LoudnessDisplaySignature loudnessDisplaySignature(const Loudness& engine) noexcept
{
    WordHash settings;
    for (int i = 0; i < PluginParameterState::numFloats; ++i)
        settings.mix(engine.getFloat(i));
    for (int i = 0; i < PluginParameterState::numInts; ++i)
        settings.mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(engine.getInt(i))));
    for (int i = 0; i < PluginParameterState::numBools; ++i)
        settings.mix(static_cast<std::uint64_t>(engine.getBool(i) ? 1u : 0u));
    settings.mix(engine.getSampleRate());
    settings.mix(engine.getSnapshotGeneration());

    WordHash audio;
    // The processed-sample count, not the engine's clock: that runs on wall time.
    audio.mix(static_cast<std::uint64_t>(engine.blockKey()));
    const auto readouts = engine.getReadouts();
    for (const float value : {readouts.outputPeakDb, readouts.outputPeakHoldDb, readouts.gainReductionDb,
                              readouts.gainReductionReadout, readouts.gainReductionHoldReadout})
        audio.mix(value);
    return {settings.get(), audio.get()};
}
