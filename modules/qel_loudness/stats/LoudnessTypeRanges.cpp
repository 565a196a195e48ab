/*
 * Looks up the limits of a loudness type in the parameter store, resolving the type first so that
 * the choice between dBFS and LUFS follows the type in use.
 */
#include "qel_loudness/stats/LoudnessTypeRanges.h"

#include "qel_common/params/PluginValueNames.h"

#include <cmath>

namespace LoudnessTypeRanges
{
int resolve(const PluginParams& p, int type)
{
    return LoudnessTypes::resolve(type, p.getInt(PluginParamInt::loudnessTypeV2));
}

Ranges of(const PluginParams& p, int type)
{
    using F = PluginParamFloat;
    Ranges r;
    r.dbfs = PluginParams::isPeakType(resolve(p, type));
    r.sourceMin = p.getFloat(r.dbfs ? F::sourceMinDBFS : F::sourceMinLUFS);
    r.sourceMax = p.getFloat(r.dbfs ? F::sourceMaxDBFS : F::sourceMaxLUFS);
    r.targetMin = p.getFloat(r.dbfs ? F::targetMinDBFS : F::targetMinLUFS);
    r.targetMax = p.getFloat(r.dbfs ? F::targetMaxDBFS : F::targetMaxLUFS);
    return r;
}

bool inSourceRange(const PluginParams& p, int type, float x)
{
    const Ranges r = of(p, type);
    // Limits this wide count as no limit: -200 passes here, though the comparison below would
    // refuse it.
    if (r.sourceMin <= -160.0f && r.sourceMax >= 40.0f)
        return std::isfinite(x);
    return r.sourceMin <= x && x <= r.sourceMax;
}
} // namespace LoudnessTypeRanges
