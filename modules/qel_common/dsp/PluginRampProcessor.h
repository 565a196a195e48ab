#pragma once

#include <cmath>

// A gain ramp in a level scale: the level moves by a constant slope per sample toward a target
// and each sample is multiplied by the gain of its level. The scale (and so the level-to-gain
// function) belongs to the product; this base holds the ramp rule and the current level.
//
// Single precision in the order written (the build has -ffp-contract=off): sample i takes the
// level i * slope + (slope + start), held at the target once it reaches it, so a falling ramp
// whose last candidate lies at or below its target lands on the target exactly.
//
// Thread: no locking, no allocation; [audio thread] safe. The output may alias the source.
class PluginRampProcessor
{
public:
    virtual ~PluginRampProcessor() = default;

    // The level reached by the last block (the start level of a block that moved nothing).
    float getCurrentLevel() const noexcept { return currentLevel; }

protected:
    // Runs the ramp over count samples and returns the level reached, which also becomes the
    // current level. A slope of 0 or NaN keeps every sample at the start level and ignores the
    // target. toGain(level) gives the sample's gain; an infinite gain writes 0, a NaN gain is
    // multiplied through.
    template <typename ToGain>
    float runRamp(const float* source, float* output, int count, float startLevel, float slopePerSample,
                  float targetLevel, ToGain&& toGain) noexcept
    {
        float level = startLevel;
        const bool rising = slopePerSample > 0.0f;
        const bool falling = slopePerSample < 0.0f;
        const float first = slopePerSample + startLevel;
        for (int i = 0; i < count; ++i)
        {
            if (rising || falling)
            {
                const float candidate = static_cast<float>(i) * slopePerSample + first;
                if (rising)
                    level = candidate < targetLevel ? candidate : targetLevel;
                else
                    level = candidate > targetLevel ? candidate : targetLevel;
            }
            const float gain = toGain(level);
            output[i] = std::isinf(gain) ? 0.0f : gain * source[i];
        }
        currentLevel = level;
        return level;
    }

private:
    float currentLevel = 0.0f;
};
