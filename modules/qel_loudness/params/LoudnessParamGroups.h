#pragma once

#include "qel_common/params/PluginParamIndices.h"

#include <cstddef>

// Groups of parameters that code treats alike, as named spans of one bank. A span names its first
// and last parameter and says how many it holds; a span whose count is wrong does not compile, so
// a parameter placed inside a span (or an end renamed onto another index) fails the build instead
// of silently joining or leaving the group.
struct LoudnessParamSpan
{
    int first, last;

    constexpr bool contains(int index) const noexcept { return index >= first && index <= last; }
};

// The parameters first .. last, which must be count many.
consteval LoudnessParamSpan paramSpan(int first, int last, int count)
{
    if (last - first + 1 != count)
        throw "a parameter span holds another number of parameters than it says";
    return {first, last};
}

// One parameter.
consteval LoudnessParamSpan paramSpan(int only)
{
    return {only, only};
}

template <std::size_t count>
constexpr bool inGroup(const LoudnessParamSpan (&group)[count], int index) noexcept
{
    for (const auto& span : group)
        if (span.contains(index))
            return true;
    return false;
}

namespace LoudnessParamGroups
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

// The twelve theme colours, red, green and blue of source, normal, target and output (0 .. 255):
// all a theme holds, and what the look and feel is drawn with.
inline constexpr LoudnessParamSpan themeColourFloats[] = {paramSpan(F::sourceR, F::outputB, 12)};

// What a preset load leaves alone while the global setting "loadPresetVisuals" is off (and what
// the reset before a load then keeps): the history length, the colours, the display ranges and
// the shader and panel parameters.
inline constexpr LoudnessParamSpan presetVisualInts[] = {paramSpan(I::historyLengthUnits, I::historyLengthUnitsV2, 2),
                                                         paramSpan(I::deltaFieldType)};
inline constexpr LoudnessParamSpan presetVisualFloats[] = {paramSpan(F::historyLength, F::historyLengthBeatsDen, 5),
                                                           paramSpan(F::sourceR, F::deltaT, 22),
                                                           paramSpan(F::bucketSize, F::panelParam3, 7)};

// What a preset load leaves alone while "loadPresetRanges" is off, unless the preset forces its
// ranges: the source and target ranges, percentiles, distribution ranges and loudness targets.
inline constexpr LoudnessParamSpan presetRangeInts[] = {paramSpan(I::dynamicsType),
                                                        paramSpan(I::distributionRangeType)};
inline constexpr LoudnessParamSpan presetRangeFloats[] = {
    paramSpan(F::sourceMinLUFS, F::targetMaxDBFS, 8), paramSpan(F::sourceMinPercentile, F::sourceMaxPercentile, 2),
    paramSpan(F::distributionMin, F::distributionRange, 4), paramSpan(F::targetLoudness, F::targetTolerance, 3),
    paramSpan(F::secondaryLoudness, F::secondaryTolerance, 2)};

// Look-ahead times a preset with "scaleLookahead" stores as fractions of the loudness window.
inline constexpr LoudnessParamSpan lookaheadFloats[] = {
    paramSpan(F::lookaheadBudgetMs), paramSpan(F::lookaheadMs, F::lookaheadMsV2, 2), paramSpan(F::attackBudgetMs)};

// The parameters whose change shows the parameter-context notice over the display: the ranges,
// thresholds and ratios, the limiter's thresholds and ceilings, the knees and the detector and
// utility equalisers.
inline constexpr LoudnessParamSpan noticeFloats[] = {
    paramSpan(F::sourceMinLUFS, F::knee, 9),
    paramSpan(F::thresholdLUFS, F::ratioExpand, 4),
    paramSpan(F::sourceMinPercentile, F::sourceMaxPercentile, 2),
    paramSpan(F::distributionMin, F::distributionRange, 4),
    paramSpan(F::limiterThresholdMomentary, F::limiterCeilingIntegrated, 12),
    paramSpan(F::lowLevelKnee),
    paramSpan(F::sidechainKnee, F::detectorEQTrim, 7),
    paramSpan(F::eqUtilLpFreq, F::eqBand8Q, 28)};
inline constexpr LoudnessParamSpan noticeInts[] = {paramSpan(I::detectorEQLowPassSlope, I::detectorEQHighPassSlope, 3),
                                                   paramSpan(I::eqUtilLpSlope, I::eqBand8Type, 10)};
inline constexpr LoudnessParamSpan noticeBools[] = {paramSpan(B::detectorEQLowPassEnabled, B::eqBand8Enabled, 14)};
} // namespace LoudnessParamGroups
