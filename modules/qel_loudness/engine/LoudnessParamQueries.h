#pragma once

#include "qel_common/params/PluginParams.h"

// Small derived queries over the parameter store that the engine, the editor and the
// visualization share. Pure reads, safe on any thread.
namespace LoudnessParamQueries
{
constexpr float unityGain = 1.0f;
constexpr float displayRangeMin = -30.0f;
constexpr float displayRangeMax = 30.0f;
constexpr float zeroLevel = 0.0f;

// Whether the main (alternate false) or the alternate axis is drawn, with or without its lines;
// the two swap places when "rasterOrientation" is not 0.
bool isAxisShown(const PluginParams& p, bool alternate);
bool getShowAxisFor(const PluginParams& p, bool alternate);
bool getShowAxisLinesFor(const PluginParams& p, bool alternate);

int getLoudnessType(const PluginParams& p);  // "loudnessTypeV2"
int getLookaheadMode(const PluginParams& p); // "lookaheadModeV2"

// Two values combined by the look-ahead mode: 3 ("Look-ahead: Peak") the larger, 4 ("Look-ahead:
// Floor") the smaller, any other mode the first.
float combineByLookaheadMode(const PluginParams& p, float first, float second);

// x clamped to ["trueGainMin", "trueGainMax"] (the minimum wins when they cross); results with a
// magnitude below 0.01 become 0.
float clampTrueGain(const PluginParams& p, float x);

// "gainReduction" and "gainChangeWrite" are output values: the engine writes them, presets and
// saved states never restore them.
bool isOutputValueParam(int floatIndex);
} // namespace LoudnessParamQueries
