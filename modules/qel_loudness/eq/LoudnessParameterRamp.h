#pragma once

#include <cstdint>

class PluginParams;

// Per-block smoothing of contour and equaliser settings: each value moves toward its target once
// per block, rising at the release rate and falling at the attack rate. "Natural" ballistics
// cover blockLength / n of the remaining distance per block (exponential approach), "Inertial"
// keep the speed of the first step while the direction holds (straight line). The "dithered"
// choices quantise gain targets to steps of ditherStrength / 4 with a triangular random offset
// that is renewed only when the caller's block key changes.
//
// Everything is single-precision scalar arithmetic with no allocation; all state belongs to one
// processor and is touched only by the thread that processes its audio.

struct RampTiming
{
    std::int32_t blockLength = 0;    // samples per update; <= 0 makes every ramp jump
    std::int32_t attackSamples = 0;  // samples a falling value needs; <= 0 means at once
    std::int32_t releaseSamples = 0; // samples a rising value needs; <= 0 means at once
    std::int32_t ballisticsType = 0; // 0 Natural dithered, 1 Natural direct, 2 Inertial dithered, 3 Inertial direct
};

// Block key, generator and offset of one dither sequence.
struct DitherState
{
    std::intptr_t blockKey = -1; // -1: none seen yet
    std::uint32_t generator = 0; // 0: not seeded
    float offset = 0.0f;
};

// The inputs of one smoothing update besides the values: its timing, the block key of the dither
// sequences, the smoother's seed index and the dither strength.
struct RampUpdate
{
    RampTiming timing;
    std::intptr_t blockKey = 0;
    int seedIndex = 0;
    float ditherStrength = 0.0f;
};

// Fills the timing from the store's attack/release parameters and units; rate and tempo come
// from the store. blockLength is taken as given. [audio thread]
RampTiming makeRampTiming(const PluginParams& params, int blockLength);

// One update of a ramped value; step holds the last step in value units per sample.
float rampParameter(float& step, const RampTiming& timing, float current, float target);

bool isDitherActive(int ballisticsType, float size);

// One 32-bit xorshift step (13, 17, 5).
std::uint32_t xorshift32(std::uint32_t v);

// Seed of the equaliser and contour band smoothers for a seed index.
std::uint32_t smootherSeed(int seedIndex);

// Renews the offset when the block key changed: two xorshift draws make a triangular value on
// (-size/2, size/2). A generator that is still 0 is seeded from seed (0xA5A5A5A5 for seed 0).
void nextDitherOffset(DitherState& dither, std::intptr_t blockKey, std::uint32_t seed, float size);

// current + size * round((target - current + offset) / size) when both are finite, else target.
float ditherQuantize(float current, float target, float size, float offset);

// Contour band record of the FIR contour filter: reference level, contour weight, output gain,
// true gain, reserved.
inline constexpr int contourBandValueCount = 5;

struct ContourBandSmoothing
{
    float steps[contourBandValueCount] = {};
    DitherState dither;
};

// One update of a contour band record; a first current value that is infinite marks a fresh
// record, which takes the target as it is. Values 1, 3, 4 and 5 are quantised when dithering is
// on (value 2, the contour weight, never is). Returns the new fifth value.
float updateContourBandState(float (&current)[contourBandValueCount], const float (&target)[contourBandValueCount],
                             ContourBandSmoothing& state, const RampUpdate& update, DitherState* shared);

void resetContourBandState(ContourBandSmoothing& state);

bool bandSettingsEqual(const float (&a)[contourBandValueCount], const float (&b)[contourBandValueCount]);
