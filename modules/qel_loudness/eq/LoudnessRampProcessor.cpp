/*
 * Supplies runRamp of the base class with the gain law: the lambda captures the scale and turns
 * levels into linear gains.
 */
#include "qel_loudness/eq/LoudnessRampProcessor.h"

#include "qel_loudness/meter/LevelConversions.h"

float LoudnessRampProcessor::process(bool lufs, const float* source, float* output, int count, float startLevel,
                                     float slopePerSample, float targetLevel) noexcept
{
    return runRamp(source, output, count, startLevel, slopePerSample, targetLevel,
                   [lufs](float level) { return levelToLinear(lufs, level); });
}
