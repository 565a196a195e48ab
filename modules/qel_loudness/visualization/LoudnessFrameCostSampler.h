#pragma once

// Which frames the renderer measures for the scheduler. A measured frame waits for its passes
// (glFinish) so that a software rasterizer's work counts; waiting stalls a GPU's pipeline, so only
// one drawn frame in `interval` is measured, the first one of a context included. A frame that
// built programs, framebuffers or textures says nothing of what the next ones cost (seconds of
// shader compiling under a software rasterizer would lower the rate for seconds after every
// open): it is never measured, and the frame after it counts in its place.
//
// Plain logic without a clock: tests drive it with sequences of frames. [render thread]
class LoudnessFrameCostSampler
{
public:
    explicit constexpr LoudnessFrameCostSampler(int framesPerSample) noexcept
        : interval(framesPerSample), sinceSample(framesPerSample - 1)
    {}

    // A new context: its first frame that builds nothing is measured.
    void restart() noexcept { sinceSample = interval - 1; }

    // After each frame: whether it drew and whether it built anything. True when the frame is to
    // be measured.
    bool measures(bool drawn, bool built) noexcept
    {
        if (!drawn || built || ++sinceSample < interval)
            return false;
        sinceSample = 0;
        return true;
    }

private:
    int interval;
    int sinceSample;
};
