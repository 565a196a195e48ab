#pragma once

#include <cstdint>

class Loudness;

// When the display asks for its next frame. The visualization's 60 Hz timer feeds it every tick
// with whether anything the frame shows changed; it answers whether to ask the OpenGL context for
// a frame on this tick. Nothing changed, no frame: the render thread sleeps.
//
// The rate follows what a frame costs: a frame that takes longer than its interval lowers the
// rate one step (60, 30, 20 Hz: a frame every 1, 2 or 3 ticks), so that work never piles up
// behind a slow renderer; once frames fit the faster interval again (with a margin) the rate
// steps back up. A change is never dropped: it waits for the next tick the rate allows.
//
// Plain logic without a clock of its own: tests drive it with numbers. [message thread]
class LoudnessFrameScheduler
{
public:
    static constexpr double tickMs = 1000.0 / 60.0;
    static constexpr int slowestDivisor = 3; // 20 Hz
    // A frame of at most this share of the faster interval lets the rate step back up.
    static constexpr double recoveryShare = 0.75;
    // Weight of the newest frame in the smoothed cost: one slow frame alone does not halve the
    // rate, a few in a row do.
    static constexpr double costWeight = 0.35;
    // After this many ticks without a change the caller may poll more slowly (isQuiet).
    static constexpr int quietAfterTicks = 30;

    // Called once per tick. changed: something shown changed since the last tick (it is kept
    // until a frame is asked for). Returns true when a frame should be asked for now.
    bool tick(bool changed) noexcept;
    // The wall time of a frame that was drawn (its passes until the renderer finished them).
    void frameCost(double milliseconds) noexcept;

    // 1, 2 or 3: a frame at most every this many ticks.
    int getDivisor() const noexcept { return divisor; }
    double getSmoothedCostMs() const noexcept { return smoothedMs; }
    bool isPending() const noexcept { return pending; }
    // Nothing changed for quietAfterTicks ticks and nothing waits to be drawn.
    bool isQuiet() const noexcept { return !pending && ticksSinceChange >= quietAfterTicks; }

private:
    int divisor = 1;
    int ticksSinceRequest = slowestDivisor; // the first change is drawn at once
    bool pending = false;
    int ticksSinceChange = 0;
    bool haveCost = false;
    double smoothedMs = 0.0;
};

// A summary of what the frame shows from the engine, read without a lock, in two parts: what
// the settings choose (every value of the parameter banks, the sample rate and the snapshot
// store's generation) and what the audio brings (the processed-sample count, so new spectra, and
// the meter readouts). Equal summaries mean the frame would draw the same picture; a page
// without the display looks at the first part only. [any thread]
struct LoudnessDisplaySignature
{
    std::uint64_t settings = 0;
    std::uint64_t audio = 0;
    bool operator==(const LoudnessDisplaySignature&) const = default;
};
LoudnessDisplaySignature loudnessDisplaySignature(const Loudness& engine) noexcept;
