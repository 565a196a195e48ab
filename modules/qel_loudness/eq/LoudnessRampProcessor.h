#pragma once

#include "qel_common/dsp/PluginRampProcessor.h"

// The gain ramp of the dynamics in the meter's level scales: dBFS (lufs false) or LUFS (lufs
// true, where a full-scale sample reads -0.691), converted to a gain with levelToLinear. Level
// 0 dBFS and -0.691 LUFS give a gain of exactly 1.0, so a ramp standing at full scale passes the
// signal through bit for bit.
//
// Thread: [audio thread] safe; no locking, no allocation.
class LoudnessRampProcessor : public PluginRampProcessor
{
public:
    ~LoudnessRampProcessor() override = default;

    // Writes count ramped samples of source into output (may alias) and returns the level
    // reached: the last sample's level, the start level for count <= 0 or a slope of 0 or NaN.
    float process(bool lufs, const float* source, float* output, int count, float startLevel, float slopePerSample,
                  float targetLevel) noexcept;
};
