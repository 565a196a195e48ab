#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// The one clock of everything the engine time-stamps, in milliseconds. Live it is steady-clock
// time since the first use in the process; in capture runs, where audio renders faster or slower
// than real time, it is processed samples / sample rate x 1000, so that frames and audio stay in
// step.
namespace LoudnessEngineClock
{
using Clock = std::chrono::steady_clock;

// Steady-clock time of the first call in the process (thread-safe, fixed afterwards).
Clock::time_point processStart();

// Live engine time at `now`.
double liveTimeMs(Clock::time_point now);

// Capture engine time; 0 for a rate that is not positive.
double captureTimeMs(std::int64_t processedSamples, float sampleRate);

// [any thread] The engine time for the process's run mode ("--capture" / "--captureName").
double nowMs(std::int64_t processedSamples, float sampleRate);
} // namespace LoudnessEngineClock

// The parameter-context notice: which parameter the user just changed, shown over the display for
// 3 s, fading in over the first 100 ms and out over the last 400 ms.
//
// Times are whole engine milliseconds held in 64 bits: a 32-bit millisecond count wraps after
// 24.8 days of host uptime and would then stop or stick the notice; within that range the answers
// are the same. Fields are relaxed atomics: any thread that changes a parameter raises the notice
// and the render thread reads it without a lock.
class LoudnessParameterContext
{
public:
    enum Kind : int
    {
        none = 0,
        floatParam = 1,
        intParam = 2,
        boolParam = 3
    };

    static constexpr std::int64_t lifeMs = 3000;
    static constexpr std::int64_t fadeInMs = 100;
    static constexpr std::int64_t fadeOutMs = 400;
    // Changes made while the engine starts up (restoring state, loading presets) show nothing.
    static constexpr std::int64_t startupQuietMs = 3000;

    // Sets the initial state at engine construction: no notice, both stamps at `nowMs`.
    void start(std::int64_t nowMs);

    // Raises (kind > 0 and index != -1) or clears the notice. `sinceCreationMs` is the
    // steady-clock time since the engine was constructed.
    void notify(int kind, int index, std::int64_t nowMs, std::int64_t sinceCreationMs);

    // The notice's index when it is of `kind` and still alive, else -1; an expired notice is
    // cleared by the query.
    int query(int kind, std::int64_t nowMs);

    // Opacity in [0, 1].
    float fade(std::int64_t nowMs) const;

    int getKind() const { return kindValue.load(std::memory_order_relaxed); }
    int getIndex() const { return indexValue.load(std::memory_order_relaxed); }

private:
    void clear(std::int64_t nowMs);

    std::atomic<int> kindValue{none};
    std::atomic<int> indexValue{-1};
    std::atomic<std::int64_t> deadline{0};
    std::atomic<std::int64_t> fadeStart{0};
};
