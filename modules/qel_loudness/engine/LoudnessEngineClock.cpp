#include "qel_loudness/engine/LoudnessEngineClock.h"

#include "qel_common/cli/PluginRunMode.h"

namespace LoudnessEngineClock
{
Clock::time_point processStart()
{
    static const Clock::time_point start = Clock::now();
    return start;
}

double liveTimeMs(Clock::time_point now)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - processStart()).count();
    return (double) ns / 1000000.0;
}

double captureTimeMs(std::int64_t processedSamples, float sampleRate)
{
    if (!(sampleRate > 0.0f))
        return 0.0;
    return (double) processedSamples / (double) sampleRate * 1000.0;
}

double nowMs(std::int64_t processedSamples, float sampleRate)
{
    if (isCaptureMode())
        return captureTimeMs(processedSamples, sampleRate);
    return liveTimeMs(Clock::now());
}
} // namespace LoudnessEngineClock

void LoudnessParameterContext::start(std::int64_t nowMs)
{
    kindValue.store(none, std::memory_order_relaxed);
    indexValue.store(-1, std::memory_order_relaxed);
    deadline.store(nowMs, std::memory_order_relaxed);
    fadeStart.store(nowMs, std::memory_order_relaxed);
}

void LoudnessParameterContext::clear(std::int64_t nowMs)
{
    deadline.store(nowMs, std::memory_order_relaxed);
    kindValue.store(none, std::memory_order_relaxed);
    indexValue.store(-1, std::memory_order_relaxed);
}

void LoudnessParameterContext::notify(int kind, int index, std::int64_t nowMs, std::int64_t sinceCreationMs)
{
    if (sinceCreationMs < startupQuietMs)
        return;

    if (kind == none || index == -1)
    {
        clear(nowMs);
        return;
    }

    // A new index of the same kind replaces the shown one without a new fade-in; every raise
    // extends the notice to a full life from now.
    if (indexValue.load(std::memory_order_relaxed) == -1 || kindValue.load(std::memory_order_relaxed) != kind)
        fadeStart.store(nowMs, std::memory_order_relaxed);
    kindValue.store(kind, std::memory_order_relaxed);
    indexValue.store(index, std::memory_order_relaxed);
    deadline.store(nowMs + lifeMs, std::memory_order_relaxed);
}

int LoudnessParameterContext::query(int kind, std::int64_t nowMs)
{
    if (nowMs >= deadline.load(std::memory_order_relaxed))
    {
        kindValue.store(none, std::memory_order_relaxed);
        indexValue.store(-1, std::memory_order_relaxed);
        return -1;
    }
    return kindValue.load(std::memory_order_relaxed) == kind ? indexValue.load(std::memory_order_relaxed) : -1;
}

float LoudnessParameterContext::fade(std::int64_t nowMs) const
{
    const auto end = deadline.load(std::memory_order_relaxed);
    if (nowMs >= end || kindValue.load(std::memory_order_relaxed) == none)
        return 0.0f;

    const float f = (float) (nowMs - fadeStart.load(std::memory_order_relaxed)) / (float) fadeInMs;
    const float a = f > 1.0f ? 1.0f : (3.0f - 2.0f * f) * f * f;

    // Time since the last raise minus 2600 ms, over the 400 ms fade-out.
    const float h = (float) (lifeMs - (end - nowMs) - (lifeMs - fadeOutMs)) / (float) fadeOutMs;
    if (h < 0.0f)
        return a;
    if (h > 1.0f)
        return 0.0f;
    return a * (1.0f - (3.0f - 2.0f * h) * h * h);
}
