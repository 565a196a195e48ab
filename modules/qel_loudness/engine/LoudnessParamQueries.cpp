#include "qel_loudness/engine/LoudnessParamQueries.h"

#include <cmath>

namespace LoudnessParamQueries
{
namespace
{
using B = PluginParamBool;

bool swapped(const PluginParams& p)
{
    return p.getInt(PluginParamInt::rasterOrientation) != 0;
}
} // namespace

bool getShowAxisFor(const PluginParams& p, bool alternate)
{
    return p.getBool(alternate != swapped(p) ? B::showAltAxis : B::showAxis);
}

bool getShowAxisLinesFor(const PluginParams& p, bool alternate)
{
    return p.getBool(alternate != swapped(p) ? B::showAltAxisLines : B::showAxisLines);
}

bool isAxisShown(const PluginParams& p, bool alternate)
{
    return getShowAxisFor(p, alternate) || getShowAxisLinesFor(p, alternate);
}

int getLoudnessType(const PluginParams& p)
{
    return p.getInt(PluginParamInt::loudnessTypeV2);
}

int getLookaheadMode(const PluginParams& p)
{
    return p.getInt(PluginParamInt::lookaheadModeV2);
}

float combineByLookaheadMode(const PluginParams& p, float first, float second)
{
    switch (getLookaheadMode(p))
    {
        case 3: return std::fmax(first, second);
        case 4: return std::fmin(first, second);
        default: return first;
    }
}

float clampTrueGain(const PluginParams& p, float x)
{
    const float lo = p.getFloat(PluginParamFloat::trueGainMin);
    const float hi = p.getFloat(PluginParamFloat::trueGainMax);
    float y = x < lo ? lo : (x > hi ? hi : x);
    if (std::fabs(y) < 0.01f)
        y = 0.0f;
    return y;
}

bool isOutputValueParam(int floatIndex)
{
    return floatIndex == PluginParamFloat::gainReduction || floatIndex == PluginParamFloat::gainChangeWrite;
}
} // namespace LoudnessParamQueries
