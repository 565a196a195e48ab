#pragma once

#include "qel_common/params/PluginParams.h"

// The source and target ranges of a loudness type, from the parameters: the peak types (True
// Peak and Peak, linked or not) use "sourceMinDBFS" .. "targetMaxDBFS", every other type the
// LUFS set. Type 13 stands for the current "loudnessTypeV2". Pure reads of the store, any thread.
namespace LoudnessTypeRanges
{
struct Ranges
{
    float sourceMin = -160.0f;
    float sourceMax = 40.0f;
    float targetMin = -160.0f;
    float targetMax = 40.0f;
    bool dbfs = false; // the dBFS set was used
};

// 13 resolved to "loudnessTypeV2"; any other value unchanged.
int resolve(const PluginParams& p, int type);
Ranges of(const PluginParams& p, int type);

// Whether x lies in the type's source range: with the full range (minimum <= -160 and maximum
// >= 40) every finite value does, otherwise minimum <= x <= maximum.
bool inSourceRange(const PluginParams& p, int type, float x);
} // namespace LoudnessTypeRanges
