#pragma once

#include "qel_common/base/PluginOptionalBase.h"

// The product's optional features. This product builds every one of them switched off.
class LoudnessAdaptiveSPLFeature;
class LoudnessCompensationFeature;
class LoudnessContourFrequencyResponseFeature;
class LoudnessGainChangeWriteFeature;
class LoudnessGuiTabEqualizerFeature;
class LoudnessGuiTabLevelerFeature;
class LoudnessGuiTabLimiterFeature;
class LoudnessGuiTabMiniModeFeature;
class LoudnessGuiTabOptimizerFeature;
class LoudnessGuiTabSyncFeature;
class LoudnessLevelerFeature;
class LoudnessLimiterMeterFeature;
class LoudnessOptimizerCompensationFeature;
class LoudnessProgramChangeFeature;
class LoudnessSyncFeature;
class LoudnessVisualizationComponentDetectorEQFeature;
class LoudnessVisualizationComponentOptimizerFeature;

// The product's configuration flags beside the feature switches.
namespace LoudnessProduct
{
// The engine analyses what passes through it (spectra, loudness timeline, fast file analysis).
inline constexpr bool hasAnalysis = true;
// This product is the meter, not the optimiser.
inline constexpr bool isOptimizer = false;
} // namespace LoudnessProduct
