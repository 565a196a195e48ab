#pragma once

// Mixes block A into block B as out[i] = (1 - r) * A[i] + r * B[i], r being the crossfade ratio
// of sample i, either constant over the block or moving by a fixed step per sample towards a
// target. Ratios outside 0..1 are applied as 0 or 1. Single precision in the stated operation
// order, so results are exact for the ratios a caller can state exactly.
//
// Thread: no locking, no allocation; [audio thread] safe. The output may alias A or B.
class PluginCrossfade
{
public:
    // Every sample at ratio q (0 when q < 0 or NaN, else the smaller of 1 and q); the current
    // ratio becomes that applied ratio.
    void applyConstant(const float* a, const float* b, float* out, int n, float q) noexcept;

    // Starts at ratio s and moves by d per sample. The target is t = n * d + s limited to 0..1;
    // sample i uses i * d + (s + d), held at t once it gets there (never past it in the
    // direction of d). d = 0 is the constant form at the smaller of 1 and s. The current ratio
    // becomes the last sample's ratio, or s for an empty block.
    void applyRamp(const float* a, const float* b, float* out, int n, float s, float d) noexcept;

    // The ratio of the last sample written (0 before the first block).
    float getCurrentRatio() const noexcept { return currentRatio; }

    // Ratio limited to 0..1; NaN is taken as 0.
    static float limitRatio(float r) noexcept;

private:
    float currentRatio = 0.0f;
};
