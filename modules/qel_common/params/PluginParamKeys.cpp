/*
 * Turns a parameter's bank and index into its permanent text key. Each of the three banks has a
 * constant table in which the position of a string is the parameter's index, and compile-time
 * checks tie the table lengths to the sizes of the parameter state. One free function picks the
 * table by kind, and the three class methods are thin wrappers that fix the kind. Since the
 * position carries the meaning, the order of the strings matters as much as their spelling.
 */
#include "qel_common/params/PluginParams.h"

#include "qel_common/params/PluginChoiceTable.h"

// The keys are at once the host parameter identifiers, the property names of the saved state, the
// keys of preset JSON and the identifiers of the parameter-traits file: they must never change,
// case included. A redesigned parameter gets a new key with the suffix V2 or V3; the old key stays.

namespace
{
// The position is the index, so blockSize is 0, trueGainV3 is 79 and syncAlignmentMs is 206.
// Inserting or moving a string shifts the keys after it onto other parameters, and the text table
// has to change in step. The length is written out: an extra string fails to compile, but a
// missing one leaves a null pointer at the end, so count the strings when the number changes.
constexpr std::array<const char*, 207> floatKeys {
    "blockSize", "blockSizeMs", "blockSizeBeatsNum", "blockSizeBeatsDen", "lookaheadBudget",
    "lookaheadBudgetMs", "lookaheadBudgetBeatsNum", "lookaheadBudgetBeatsDen", "ditherStrength",
    "limiterLookaheadMs", "limiterThreshold", "limiterCeiling", "historyLength", "historyLengthSecs",
    "historyLengthMins", "historyLengthBeatsNum", "historyLengthBeatsDen", "attack", "attackMs",
    "attackBeatsNum", "attackBeatsDen", "attackLookaheadRatio", "attackLookaheadPercent", "release",
    "releaseMs", "releaseBeatsNum", "releaseBeatsDen", "releaseLookaheadRatio",
    "releaseLookaheadPercent", "sourceMinLUFS", "sourceMaxLUFS", "targetMinLUFS", "targetMaxLUFS",
    "sourceMinDBFS", "sourceMaxDBFS", "targetMinDBFS", "targetMaxDBFS", "knee", "lookaheadMs",
    "lookaheadMsV2", "attackRate", "releaseRate", "attackHold", "attackHoldMs",
    "attackHoldLookaheadRatio", "attackHoldLookaheadPercent", "releaseHold", "releaseHoldMs",
    "releaseHoldLookaheadRatio", "releaseHoldLookaheadPercent", "sourceR", "sourceG", "sourceB",
    "normalR", "normalG", "normalB", "targetR", "targetG", "targetB", "outputR", "outputG", "outputB",
    "loudnessMin", "loudnessMax", "deltaMin", "deltaMax", "sampleMin", "sampleMax", "bucketCount",
    "deltaX", "deltaY", "deltaT", "inputGain", "inputGainV2", "outputGain", "outputGainV2", "chordGain",
    "trueGain", "trueGainV2", "trueGainV3", "trueGainMin", "trueGainMax", "referenceOffsetMin",
    "referenceOffsetMax", "dryWet", "thresholdLUFS", "thresholdDBFS", "ratioCompress", "ratioExpand",
    "bpm", "bucketSize", "shaderParam1", "shaderParam2", "shaderParam3", "panelParam1", "panelParam2",
    "panelParam3", "adaptiveThreshold", "sourceMinPercentile", "sourceMaxPercentile",
    "distributionSkew", "gainReduction", "maxRangePositive", "maxRangeNegative", "rmsWindowMs",
    "momentaryWindowMs", "shortTermWindowMs", "distributionMin", "distributionMax",
    "distributionLoudness", "distributionRange", "limiterLookaheadMomentary",
    "limiterLookaheadShortTerm", "limiterLookaheadRMS", "limiterLookaheadTruePeak",
    "limiterLookaheadPeak", "limiterLookaheadIntegrated", "limiterAttackMomentary",
    "limiterAttackShortTerm", "limiterAttackRMS", "limiterAttackTruePeak", "limiterAttackPeak",
    "limiterAttackIntegrated", "limiterThresholdMomentary", "limiterThresholdShortTerm",
    "limiterThresholdRMS", "limiterThresholdTruePeak", "limiterThresholdPeak",
    "limiterThresholdIntegrated", "limiterCeilingMomentary", "limiterCeilingShortTerm",
    "limiterCeilingRMS", "limiterCeilingTruePeak", "limiterCeilingPeak", "limiterCeilingIntegrated",
    "attackBudget", "attackBudgetMs", "attackBudgetBeatsNum", "attackBudgetBeatsDen", "gateAttackMs",
    "gateReleaseMs", "gateAttackHoldMs", "gateReleaseHoldMs", "kaiserBeta", "referenceSPL", "targetSPL",
    "contourWeight", "calibrationOffset", "targetLoudness", "targetLoudnessV2", "targetTolerance",
    "lowLevelThreshold", "lowLevelKnee", "sidechainThreshold", "sidechainKnee", "detectorEQLowPassFreq",
    "detectorEQMidBandFreq", "detectorEQHighPassFreq", "detectorEQMidBandGain", "detectorEQMidBandQ",
    "detectorEQTrim", "detectorEQMix", "EQWeight", "eqUtilLpFreq", "eqUtilHpFreq", "eqUtilLpQ",
    "eqUtilHpQ", "eqBand1Freq", "eqBand2Freq", "eqBand3Freq", "eqBand4Freq", "eqBand5Freq",
    "eqBand6Freq", "eqBand7Freq", "eqBand8Freq", "eqBand1Gain", "eqBand2Gain", "eqBand3Gain",
    "eqBand4Gain", "eqBand5Gain", "eqBand6Gain", "eqBand7Gain", "eqBand8Gain", "eqBand1Q", "eqBand2Q",
    "eqBand3Q", "eqBand4Q", "eqBand5Q", "eqBand6Q", "eqBand7Q", "eqBand8Q", "lookaheadPercent",
    "tailPercentile", "transientPercentile", "guardWindowMs", "tailSuppressionDb", "gainChangeWrite",
    "compensationGainDeltaDb", "compensationTargetLoudness", "secondaryLoudness", "secondaryTolerance",
    "programChangeProgram", "programChangeBankMSB", "programChangeBankLSB", "programChangeChannel",
    "syncOffset", "syncAlignmentMs",
};

// A higher version does not have to stand later: fftScaleTypeV2 is at 33 and the older
// fftScaleType at 69. Look for the suffix, not the position, to find the current parameter of a
// family.
constexpr std::array<const char*, 74> intKeys {
    "blockSizeUnits", "lookaheadBudgetUnits", "historyLengthUnits", "historyLengthUnitsV2",
    "attackUnits", "releaseUnits", "rateMode", "lookaheadMode", "lookaheadModeV2", "loudnessType",
    "loudnessTypeV2", "distributionType", "rasterType", "deltaFieldType", "meterType", "meterTypeV2",
    "outputType", "dynamicsType", "lowLevelType", "lowLevelTypeV2", "lowLevelTypeV3",
    "layoutSourceMode", "layoutTargetMode", "layoutOutputMode", "adaptiveType", "ballisticsType",
    "limiterMode", "distributionRangeType", "attackBudgetUnits", "gateAttackMode", "gateReleaseMode",
    "fftWindowSize", "fftWindowType", "fftScaleTypeV2", "channelMode", "channelIndex",
    "rasterOrientation", "loudnessContourType", "IIRContourType", "IIRContourTypeV2", "SPLContourType",
    "phaseMode", "calibrationSignalType", "calibrationSignalTypeV2", "trueGainMode", "trueGainModeV2",
    "gainChangeWriteMode", "toleranceMode", "sidechainMode", "sidechainModeV2",
    "detectorEQLowPassSlope", "detectorEQMidBandShape", "detectorEQHighPassSlope",
    "detectorEQMonitorMode", "eqUtilLpSlope", "eqUtilHpSlope", "eqBand1Type", "eqBand2Type",
    "eqBand3Type", "eqBand4Type", "eqBand5Type", "eqBand6Type", "eqBand7Type", "eqBand8Type",
    "responseMode", "timingMode", "timingModeV2", "timingModeV3", "guardMode", "fftScaleType",
    "compensationMode", "optimizerCompensationMode", "syncMode", "syncThresholdMode",
};

// Two runs in this order are relied on elsewhere: the snapshot switches at 22 to 30 are tested as
// one range by the reset, and the equaliser switches at 71 to 81 are the ones without a default.
constexpr std::array<const char*, 87> boolKeys {
    "sidechain", "bypass", "delayCompensation", "deltaField", "histogramHold", "rangeAuto",
    "rangePerPanel", "preferDark", "miniMode", "breath", "showThresholds", "showMeter", "showTransfer",
    "showContour", "showStats", "showAxis", "showAxisLines", "showAltAxis", "showAltAxisLines",
    "showPeakMeter", "showParamContext", "vibeCheck", "snapshotEnableSrc", "snapshotEnableTrg",
    "snapshotEnableOut", "snapshotFillSrc", "snapshotFillTrg", "snapshotFillOut", "snapshotShowSrc",
    "snapshotShowTrg", "snapshotShowOut", "learnSource", "learnTarget", "hostBPM", "milkMode",
    "adaptiveStartup", "adaptiveEdges", "liveMonitoring", "resetOnPlay", "playbackLoop",
    "timingLowLatency", "channelLink", "channelLinkMomentary", "channelLinkShortTerm", "channelLinkRMS",
    "channelLinkTruePeak", "channelLinkPeak", "channelLinkIntegrated", "thresholdLinkMomentary",
    "thresholdLinkShortTerm", "thresholdLinkRMS", "thresholdLinkTruePeak", "thresholdLinkPeak",
    "thresholdLinkIntegrated", "enableMomentary", "enableShortTerm", "enableRMS", "enableTruePeak",
    "enablePeak", "enableIntegrated", "enableGainCorrection", "enableMakeupGain", "applyGain",
    "thresholdLink", "analyzeAll", "playCalibrationSignal", "adaptiveSPL", "barMode",
    "detectorEQLowPassEnabled", "detectorEQMidBandEnabled", "detectorEQHighPassEnabled",
    "eqUtilLpEnabled", "eqUtilHpEnabled", "eqAdaptiveQ", "eqBand1Enabled", "eqBand2Enabled",
    "eqBand3Enabled", "eqBand4Enabled", "eqBand5Enabled", "eqBand6Enabled", "eqBand7Enabled",
    "eqBand8Enabled", "showDetectorEQ", "showHistoryPeak", "showSpectrumPeak", "showCompanion",
    "compensationLearn",
};

// Stops the build when the bank size changes and the table's declared length does not. It compares
// lengths only, so two swapped keys pass.
static_assert(floatKeys.size() == PluginParameterState::numFloats);
static_assert(intKeys.size() == PluginParameterState::numInts);
static_assert(boolKeys.size() == PluginParameterState::numBools);

} // namespace

// An index outside the bank reads index 0's key.
const char* getParamKey(PluginParamKeyKind kind, int index) noexcept
{
    // Each kind numbers its parameters from 0, so the index means nothing without it: index 1 is
    // blockSizeMs as a float, lookaheadBudgetUnits as an int and bypass as a bool.
    switch (kind)
    {
    case PluginParamKeyKind::Float:
        // Index 5 gives lookaheadBudgetMs. Index 207, one past the end, gives blockSize, which
        // looks like a valid answer, so a caller that must notice a bad index has to check the
        // range itself.
        return pickChoice(floatKeys, index);
    case PluginParamKeyKind::Int:
        // Here the key for a bad index is blockSizeUnits.
        return pickChoice(intKeys, index);
    case PluginParamKeyKind::Bool:
        // Here the key for a bad index is sidechain.
        return pickChoice(boolKeys, index);
    }
    // Reached only when kind holds a number that is none of the three enumerators, for instance
    // after a cast. The switch has no default case, which lets compilers warn when a new kind is
    // added and not handled.
    return "";
}

// The same index also fits getFloatName, getFloatLabel and getFloatDescription, so 22 is
// attackLookaheadPercent here and "Attack look-ahead (%)" there.
const char* PluginParams::getFloatKey(int index)
{
    return getParamKey(PluginParamKeyKind::Float, index);
}

// Takes an index of the int bank, 0 to 73, where 73 is syncThresholdMode.
const char* PluginParams::getIntKey(int index)
{
    return getParamKey(PluginParamKeyKind::Int, index);
}

// Takes an index of the bool bank, 0 to 86, where 86 is compensationLearn.
const char* PluginParams::getBoolKey(int index)
{
    return getParamKey(PluginParamKeyKind::Bool, index);
}
