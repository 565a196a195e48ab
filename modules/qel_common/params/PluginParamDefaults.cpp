/*
 * Writes the factory values into the parameter store, with a hook that can hold single parameters
 * back. The values sit in constant tables of index and value pairs for floats and ints, while
 * bools are split into a list of indices that become true and a list that become false. The reset
 * walks these tables in a fixed order: the block-size group, then floats, ints and bools, and last
 * the host tempo switch, whose value is worked out at run time. Each write first asks the hook,
 * then passes the undo choice on to a setter.
 */
#include "qel_common/params/PluginParams.h"

#include <juce_events/juce_events.h>

// Factory defaults. Parameters missing from these tables have no default: a reset leaves them as
// they are (a new store holds 0, 0.0 or false for them until a state or a preset writes them).

namespace
{
// Pairs a float parameter with its reset value. Because each row names its own index, the rows may
// stand in any order and leave gaps, unlike the key and text tables, where the position is the
// index.
struct FloatDefault
{
    // Counts within the float bank alone. The same number in an int row means a different
    // parameter, so the index has to come from PluginParamFloat.
    int index;
    float value;
};

// A type of its own, although it has the same shape as the float row, so that a row of one bank
// cannot be handed to the writer of the other.
struct IntDefault
{
    // Taken from PluginParamInt and handed to the setter as it stands.
    int index;
    // For a mode or unit parameter this is the number of the choice, so renumbering the choices of
    // a parameter means changing its row as well.
    int value;
};

// The block-size group, written only when a reset asks for it.
constexpr FloatDefault blockSizeFloatDefaults[]{
    {PluginParamFloat::blockSize, 2048.0f},
    {PluginParamFloat::blockSizeMs, 30.0f},
    {PluginParamFloat::blockSizeBeatsNum, 1.0f},
    {PluginParamFloat::blockSizeBeatsDen, 64.0f},
};
// The group has a single int, so it is one row and not a table. It is kept out of intDefaults so
// that a full reset without the block-size flag leaves the unit alone along with the four values.
constexpr IntDefault blockSizeUnitsDefault{PluginParamInt::blockSizeUnits, 1};

// Values for the same setting in different units are stored side by side and are not conversions
// of each other: attack is 2048 samples, which is about 42.7 ms at 48 kHz, next to 50 ms and 1/16
// beat. Beat fractions with a zero numerator still get the denominator 1, so 0/1 stays a defined
// number. Superseded parameters are reset as well, such as trueGain and trueGainV2 beside
// trueGainV3.
constexpr FloatDefault floatDefaults[]{
    {PluginParamFloat::lookaheadBudget, 0.0f},
    {PluginParamFloat::lookaheadBudgetMs, 0.0f},
    {PluginParamFloat::lookaheadBudgetBeatsNum, 0.0f},
    {PluginParamFloat::lookaheadBudgetBeatsDen, 1.0f},
    {PluginParamFloat::ditherStrength, 0.04f},
    {PluginParamFloat::limiterLookaheadMs, 0.0f},
    {PluginParamFloat::limiterThreshold, 0.0f},
    {PluginParamFloat::limiterCeiling, 0.0f},
    {PluginParamFloat::historyLength, 16384.0f},
    {PluginParamFloat::historyLengthSecs, 0.4f},
    {PluginParamFloat::historyLengthMins, 1.0f},
    {PluginParamFloat::historyLengthBeatsNum, 4.0f},
    {PluginParamFloat::historyLengthBeatsDen, 1.0f},
    {PluginParamFloat::attack, 2048.0f},
    {PluginParamFloat::attackMs, 50.0f},
    {PluginParamFloat::attackBeatsNum, 1.0f},
    {PluginParamFloat::attackBeatsDen, 16.0f},
    {PluginParamFloat::attackLookaheadRatio, 100.0f},
    {PluginParamFloat::attackLookaheadPercent, 100.0f},
    {PluginParamFloat::release, 2048.0f},
    {PluginParamFloat::releaseMs, 50.0f},
    {PluginParamFloat::releaseBeatsNum, 1.0f},
    {PluginParamFloat::releaseBeatsDen, 16.0f},
    {PluginParamFloat::releaseLookaheadRatio, 100.0f},
    {PluginParamFloat::releaseLookaheadPercent, 100.0f},
    {PluginParamFloat::sourceMinLUFS, -30.0f},
    {PluginParamFloat::sourceMaxLUFS, -10.0f},
    {PluginParamFloat::targetMinLUFS, -30.0f},
    {PluginParamFloat::targetMaxLUFS, -10.0f},
    {PluginParamFloat::sourceMinDBFS, -40.0f},
    {PluginParamFloat::sourceMaxDBFS, -3.0f},
    {PluginParamFloat::targetMinDBFS, -40.0f},
    {PluginParamFloat::targetMaxDBFS, -3.0f},
    {PluginParamFloat::knee, 1.0f},
    {PluginParamFloat::lookaheadMs, 50.0f},
    {PluginParamFloat::lookaheadMsV2, 50.0f},
    {PluginParamFloat::attackRate, 20.0f},
    {PluginParamFloat::releaseRate, 20.0f},
    {PluginParamFloat::attackHold, 0.0f},
    {PluginParamFloat::attackHoldMs, 0.0f},
    {PluginParamFloat::attackHoldLookaheadRatio, 0.0f},
    {PluginParamFloat::attackHoldLookaheadPercent, 0.0f},
    {PluginParamFloat::releaseHold, 0.0f},
    {PluginParamFloat::releaseHoldMs, 0.0f},
    {PluginParamFloat::releaseHoldLookaheadRatio, 0.0f},
    {PluginParamFloat::releaseHoldLookaheadPercent, 0.0f},
    {PluginParamFloat::sourceR, 61.0f},
    {PluginParamFloat::sourceG, 104.0f},
    {PluginParamFloat::sourceB, 130.0f},
    {PluginParamFloat::normalR, 241.0f},
    {PluginParamFloat::normalG, 241.0f},
    {PluginParamFloat::normalB, 241.0f},
    {PluginParamFloat::targetR, 114.0f},
    {PluginParamFloat::targetG, 137.0f},
    {PluginParamFloat::targetB, 151.0f},
    {PluginParamFloat::outputR, 74.0f},
    {PluginParamFloat::outputG, 79.0f},
    {PluginParamFloat::outputB, 84.0f},
    {PluginParamFloat::loudnessMin, -90.0f},
    {PluginParamFloat::loudnessMax, 20.0f},
    {PluginParamFloat::deltaMin, -70.0f},
    {PluginParamFloat::deltaMax, 70.0f},
    {PluginParamFloat::sampleMin, -40.0f},
    {PluginParamFloat::sampleMax, -3.0f},
    {PluginParamFloat::bucketCount, -1.0f},
    {PluginParamFloat::deltaX, 4.0f},
    {PluginParamFloat::deltaY, 4.0f},
    {PluginParamFloat::deltaT, 4.0f},
    {PluginParamFloat::inputGain, 0.0f},
    {PluginParamFloat::inputGainV2, 0.0f},
    {PluginParamFloat::outputGain, 0.0f},
    {PluginParamFloat::outputGainV2, 0.0f},
    {PluginParamFloat::chordGain, -18.0f},
    {PluginParamFloat::trueGain, 0.0f},
    {PluginParamFloat::trueGainV2, 0.0f},
    {PluginParamFloat::trueGainV3, 0.0f},
    {PluginParamFloat::dryWet, 100.0f},
    {PluginParamFloat::bpm, 128.0f},
    {PluginParamFloat::bucketSize, 4.0f},
    {PluginParamFloat::shaderParam1, 0.3f},
    {PluginParamFloat::shaderParam2, 0.75f},
    {PluginParamFloat::shaderParam3, 0.2f},
    {PluginParamFloat::panelParam1, 1.0f},
    {PluginParamFloat::panelParam2, 0.6f},
    {PluginParamFloat::panelParam3, 0.0f},
    {PluginParamFloat::adaptiveThreshold, -160.0f},
    {PluginParamFloat::sourceMinPercentile, 10.0f},
    {PluginParamFloat::sourceMaxPercentile, 95.0f},
    {PluginParamFloat::distributionSkew, 0.0f},
    {PluginParamFloat::gainReduction, 0.0f},
    {PluginParamFloat::rmsWindowMs, 150.0f},
    {PluginParamFloat::momentaryWindowMs, 100.0f},
    {PluginParamFloat::shortTermWindowMs, 3000.0f},
    {PluginParamFloat::attackBudget, 0.0f},
    {PluginParamFloat::attackBudgetMs, 0.0f},
    {PluginParamFloat::attackBudgetBeatsNum, 0.0f},
    {PluginParamFloat::attackBudgetBeatsDen, 1.0f},
    {PluginParamFloat::gateAttackMs, 50.0f},
    {PluginParamFloat::gateReleaseMs, 50.0f},
    {PluginParamFloat::gateAttackHoldMs, 0.0f},
    {PluginParamFloat::gateReleaseHoldMs, 0.0f},
    {PluginParamFloat::kaiserBeta, 6.0f},
    {PluginParamFloat::referenceSPL, 83.0f},
    {PluginParamFloat::targetSPL, 83.0f},
    {PluginParamFloat::contourWeight, 30.0f},
    {PluginParamFloat::calibrationOffset, -18.0f},
    {PluginParamFloat::targetLoudness, -16.0f},
    {PluginParamFloat::targetLoudnessV2, -16.0f},
    {PluginParamFloat::targetTolerance, 1.5f},
    {PluginParamFloat::lowLevelThreshold, -60.0f},
    {PluginParamFloat::lowLevelKnee, 1.0f},
    {PluginParamFloat::sidechainThreshold, -60.0f},
    {PluginParamFloat::sidechainKnee, 1.0f},
    {PluginParamFloat::detectorEQLowPassFreq, 20000.0f},
    {PluginParamFloat::detectorEQMidBandFreq, 1000.0f},
    {PluginParamFloat::detectorEQHighPassFreq, 90.0f},
    {PluginParamFloat::detectorEQMidBandGain, 0.0f},
    {PluginParamFloat::detectorEQMidBandQ, 0.707f},
    {PluginParamFloat::detectorEQTrim, 0.0f},
    {PluginParamFloat::detectorEQMix, 100.0f},
    {PluginParamFloat::lookaheadPercent, 50.0f},
    {PluginParamFloat::tailPercentile, 20.0f},
    {PluginParamFloat::transientPercentile, 95.0f},
    {PluginParamFloat::guardWindowMs, 1250.0f},
    {PluginParamFloat::tailSuppressionDb, 0.0f},
    {PluginParamFloat::gainChangeWrite, 0.0f},
    {PluginParamFloat::compensationGainDeltaDb, 0.0f},
    {PluginParamFloat::compensationTargetLoudness, -14.0f},
    {PluginParamFloat::secondaryLoudness, -16.0f},
    {PluginParamFloat::secondaryTolerance, 1.5f},
    {PluginParamFloat::syncOffset, 0.0f},
    {PluginParamFloat::syncAlignmentMs, 0.0f},
};

// Twenty of the 74 ints have no default: outputType, dynamicsType, the three lowLevelType
// versions, distributionRangeType, the four detectorEQ choices, the two equaliser slopes and the
// eight band types. An old and a new version of a parameter can differ, as timingModeV2 resets to
// 1 and timingModeV3 to 2, so do not copy a value from one version to the next unchecked.
constexpr IntDefault intDefaults[]{
    {PluginParamInt::lookaheadBudgetUnits, 1},
    {PluginParamInt::historyLengthUnits, 1},
    {PluginParamInt::historyLengthUnitsV2, 1},
    {PluginParamInt::attackUnits, 1},
    {PluginParamInt::releaseUnits, 1},
    {PluginParamInt::rateMode, 0},
    {PluginParamInt::lookaheadMode, 1},
    {PluginParamInt::lookaheadModeV2, 1},
    {PluginParamInt::loudnessType, 5},
    {PluginParamInt::loudnessTypeV2, 5},
    {PluginParamInt::distributionType, 1},
    {PluginParamInt::rasterType, 1},
    {PluginParamInt::deltaFieldType, 1},
    {PluginParamInt::meterType, 7},
    {PluginParamInt::meterTypeV2, 7},
    {PluginParamInt::layoutSourceMode, 1},
    {PluginParamInt::layoutTargetMode, 1},
    {PluginParamInt::layoutOutputMode, 1},
    {PluginParamInt::adaptiveType, 0},
    {PluginParamInt::ballisticsType, 0},
    {PluginParamInt::limiterMode, 0},
    {PluginParamInt::attackBudgetUnits, 1},
    {PluginParamInt::gateAttackMode, 0},
    {PluginParamInt::gateReleaseMode, 0},
    {PluginParamInt::fftWindowSize, 6},
    {PluginParamInt::fftWindowType, 1},
    {PluginParamInt::fftScaleTypeV2, 1},
    {PluginParamInt::channelMode, 0},
    {PluginParamInt::channelIndex, 0},
    {PluginParamInt::rasterOrientation, 0},
    {PluginParamInt::loudnessContourType, 3},
    {PluginParamInt::IIRContourType, 0},
    {PluginParamInt::IIRContourTypeV2, 0},
    {PluginParamInt::SPLContourType, 1},
    {PluginParamInt::phaseMode, 0},
    {PluginParamInt::calibrationSignalType, 0},
    {PluginParamInt::calibrationSignalTypeV2, 0},
    {PluginParamInt::trueGainMode, 0},
    {PluginParamInt::trueGainModeV2, 0},
    {PluginParamInt::gainChangeWriteMode, 0},
    {PluginParamInt::toleranceMode, 1},
    {PluginParamInt::sidechainMode, 0},
    {PluginParamInt::sidechainModeV2, 0},
    {PluginParamInt::responseMode, 0},
    {PluginParamInt::timingMode, 1},
    {PluginParamInt::timingModeV2, 1},
    {PluginParamInt::timingModeV3, 2},
    {PluginParamInt::guardMode, 1},
    {PluginParamInt::fftScaleType, 1},
    {PluginParamInt::compensationMode, 1},
    {PluginParamInt::optimizerCompensationMode, 0},
    {PluginParamInt::syncMode, 0},
    {PluginParamInt::syncThresholdMode, 3},
};

// Bools without a default (the equaliser switches 71-81) are absent from both lists; "hostBPM"
// depends on where the module runs and is written separately.
constexpr int boolsDefaultTrue[]{
    // The 26 entries here, the 49 in the false list, hostBPM and the 11 equaliser switches add up
    // to the 87 bools. A new bool has to go into one of the two lists, or a reset passes over it.
    PluginParamBool::delayCompensation,
    PluginParamBool::rangePerPanel,
    PluginParamBool::preferDark,
    PluginParamBool::showAxis,
    PluginParamBool::showAxisLines,
    PluginParamBool::showAltAxis,
    PluginParamBool::showAltAxisLines,
    PluginParamBool::showPeakMeter,
    PluginParamBool::snapshotShowSrc,
    PluginParamBool::snapshotShowTrg,
    PluginParamBool::snapshotShowOut,
    PluginParamBool::adaptiveStartup,
    PluginParamBool::liveMonitoring,
    PluginParamBool::channelLink,
    PluginParamBool::channelLinkMomentary,
    PluginParamBool::channelLinkShortTerm,
    PluginParamBool::channelLinkRMS,
    PluginParamBool::channelLinkIntegrated,
    PluginParamBool::thresholdLinkMomentary,
    PluginParamBool::thresholdLinkShortTerm,
    PluginParamBool::thresholdLinkRMS,
    PluginParamBool::thresholdLinkIntegrated,
    PluginParamBool::enableGainCorrection,
    PluginParamBool::thresholdLink,
    PluginParamBool::analyzeAll,
    PluginParamBool::showCompanion,
};

constexpr int boolsDefaultFalse[]{
    // An index must not stand in both lists. The false list is written second, so its value would
    // win. Among the link switches, the true peak and peak ones are here, while momentary,
    // short-term, RMS and integrated start as true.
    PluginParamBool::sidechain,
    PluginParamBool::bypass,
    PluginParamBool::deltaField,
    PluginParamBool::histogramHold,
    PluginParamBool::rangeAuto,
    PluginParamBool::miniMode,
    PluginParamBool::breath,
    PluginParamBool::showThresholds,
    PluginParamBool::showMeter,
    PluginParamBool::showTransfer,
    PluginParamBool::showContour,
    PluginParamBool::showStats,
    PluginParamBool::showParamContext,
    PluginParamBool::vibeCheck,
    PluginParamBool::snapshotEnableSrc,
    PluginParamBool::snapshotEnableTrg,
    PluginParamBool::snapshotEnableOut,
    PluginParamBool::snapshotFillSrc,
    PluginParamBool::snapshotFillTrg,
    PluginParamBool::snapshotFillOut,
    PluginParamBool::learnSource,
    PluginParamBool::learnTarget,
    PluginParamBool::milkMode,
    PluginParamBool::adaptiveEdges,
    PluginParamBool::resetOnPlay,
    PluginParamBool::playbackLoop,
    PluginParamBool::timingLowLatency,
    PluginParamBool::channelLinkTruePeak,
    PluginParamBool::channelLinkPeak,
    PluginParamBool::thresholdLinkTruePeak,
    PluginParamBool::thresholdLinkPeak,
    PluginParamBool::enableMomentary,
    PluginParamBool::enableShortTerm,
    PluginParamBool::enableRMS,
    PluginParamBool::enableTruePeak,
    PluginParamBool::enablePeak,
    PluginParamBool::enableIntegrated,
    PluginParamBool::enableMakeupGain,
    PluginParamBool::applyGain,
    PluginParamBool::playCalibrationSignal,
    PluginParamBool::adaptiveSPL,
    PluginParamBool::barMode,
    PluginParamBool::detectorEQLowPassEnabled,
    PluginParamBool::detectorEQMidBandEnabled,
    PluginParamBool::detectorEQHighPassEnabled,
    PluginParamBool::showDetectorEQ,
    PluginParamBool::showHistoryPeak,
    PluginParamBool::showSpectrumPeak,
    PluginParamBool::compensationLearn,
};

// Tells whether a bool is one of the nine snapshot switches, for which the reset uses a different
// undo setting.
bool isSnapshotBool(int index)
{
    // Works because the enable, fill and show switches lie next to each other, at positions 22 to
    // 30 of the key table. Both ends count as inside. A bool inserted between them would be
    // treated as a snapshot switch too.
    return index >= PluginParamBool::snapshotEnableSrc && index <= PluginParamBool::snapshotShowOut;
}
} // namespace

bool PluginParams::isRunningAsStandaloneApplication()
{
    // JUCE answers this for the running module, true for an application and false for a plugin
    // loaded by a host. No member of the store is read.
    return juce::JUCEApplicationBase::isStandaloneApp();
}

// The flags all and blockSize are independent. With all alone the block-size group keeps its
// values, with blockSize alone only that group is written, with both set everything in the tables
// is written, and with neither the call does nothing.
void PluginParams::resetToDefaultsWithHook(bool all, bool blockSize, bool noUndo, SkipHook skip)
{
    // A null hook means that nothing is kept. Otherwise a result of true leaves the parameter at
    // its present value, and the hook needs the kind as well as the index because the banks share
    // the same numbers.
    auto keeps = [skip](PluginHostParamKind kind, int index) { return skip != nullptr && skip(kind, index); };
    auto writeFloat = [&](const FloatDefault& d) {
        // The hook is asked before the setter runs, so a kept parameter gets no write at all, not
        // even one with its old value.
        if (!keeps(PluginHostParamKind::Float, d.index))
            setFloatByIndex(d.index, d.value, noUndo);
    };
    auto writeInt = [&](const IntDefault& d) {
        if (!keeps(PluginHostParamKind::Int, d.index))
            setIntUnchecked(d.index, d.value, noUndo, nullptr);
    };
    // With noUndo true, the snapshotShowSrc write passes false to the setter, while the bypass
    // write passes true. With noUndo false both pass false.
    auto writeBool = [&](int index, bool value) {
        // The snapshot switches always reach the listeners as undoable changes.
        if (!keeps(PluginHostParamKind::Bool, index))
            setBoolUnchecked(index, value, isSnapshotBool(index) ? false : noUndo, nullptr);
    };

    if (blockSize)
    {
        for (const auto& d : blockSizeFloatDefaults)
            writeFloat(d);
        // The unit follows the four values it chooses between, so they have been dealt with before
        // the unit changes.
        writeInt(blockSizeUnitsDefault);
    }
    // Leaves after the block-size group, so a reset of that group alone does not touch the host
    // tempo switch either.
    if (!all)
        return;

    // Numbers go in before the modes and switches of the loops below. Within a table the writes
    // follow the order of the rows.
    for (const auto& d : floatDefaults)
        writeFloat(d);
    for (const auto& d : intDefaults)
        writeInt(d);
    for (int index : boolsDefaultTrue)
        writeBool(index, true);
    for (int index : boolsDefaultFalse)
        writeBool(index, false);
    // True inside a host and false in the standalone application, which has no host to take a
    // tempo from and is left with the bpm value, 128 by default. Going through writeBool lets the
    // hook keep this switch like the others.
    writeBool(PluginParamBool::hostBPM, !isRunningAsStandaloneApplication());
}
