#include "qel_loudness/engine/Loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using F = PluginParamFloat;
}

// The static transfer curve of the dynamics settings ("dynamicsType"), evaluated on demand from
// the parameter store for the editor's transfer overlay and the built-in tests; the block path of
// this product does not use it. The scale follows "loudnessTypeV2": the dBFS range and threshold
// parameters for the peak types, the LUFS ones otherwise. The knee width is 0 dB, so the curve's
// quadratic knees never apply.
float Loudness::compressLoudness(float x, float y, float* unused, float offset) const
{
    (void) unused; // the optional output is never written
    const bool dbfs = isPeakType(getInt(PluginParamInt::loudnessTypeV2));
    const float s0 = getFloat(dbfs ? F::sourceMinDBFS : F::sourceMinLUFS);
    const float s1 = getFloat(dbfs ? F::sourceMaxDBFS : F::sourceMaxLUFS);
    const float t0 = getFloat(dbfs ? F::targetMinDBFS : F::targetMinLUFS);
    const float t1 = getFloat(dbfs ? F::targetMaxDBFS : F::targetMaxLUFS);
    const float threshold = getFloat(dbfs ? F::thresholdDBFS : F::thresholdLUFS);
    const float ratioCompress = getFloat(F::ratioCompress);
    const float ratioExpand = getFloat(F::ratioExpand);

    switch (getInt(PluginParamInt::dynamicsType))
    {
        case 0:
        {
            // Range mapping, with the low-level mode below the source range.
            const int lowLevel = getInt(PluginParamInt::lowLevelTypeV3);
            if (x < s0)
            {
                if (lowLevel == 1)
                    return offset + y;
                if (lowLevel == 2)
                    return y;
                if (lowLevel == 3)
                    return std::min(y, -160.0f);
            }
            float ratio = 1.0f;
            if (t1 - t0 > 0.001f)
                ratio = (t1 - t0) / std::max(s1 - s0, 0.001f);
            else if (s1 - s0 > 0.001f)
                ratio = 0.001f / (s1 - s0);
            if (std::abs(ratio - 1.0f) < 0.001f && lowLevel == 0)
                return x + (t0 - s0);
            if (x > s1)
                return x - s1 + t1;
            if (x > s0)
                return (x - s0) * ratio + t0;
            return x + (t0 - s0);
        }
        case 1: return x > threshold ? (x - threshold) / ratioCompress + threshold : x;
        case 2: return x < threshold ? threshold - (threshold - x) / ratioCompress : x;
        case 3: return x < threshold ? threshold - (threshold - x) / ratioExpand : x;
        case 4: return x > threshold ? (x - threshold) / ratioExpand + threshold : x;
        case 5: return x > threshold - 0.001f ? threshold - 0.001f : x;
        default: return std::numeric_limits<float>::infinity();
    }
}
