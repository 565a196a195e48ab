/*
 * Gives single parameters of the PluginParams store a named getter and setter, so callers need not
 * know the index. The values live in the base class; nothing is cached here, and a getter asks the
 * store again at each call. Most pairs use a fixed index, while the pairs that take a kind or a
 * signal first compute one with kindParam or snapshotParam. No setter touches a second parameter,
 * so settings that belong together must be written one by one. The order of the definitions here
 * is free, as only the declarations in the class fix the order of the virtual operations.
 */
#include "qel_loudness/params/LoudnessParams.h"

float LoudnessParams::getLookaheadMs() const
{
    // The stored value is returned without a clamp, so a caller that needs a non-negative time has
    // to limit it. The percent units in LoudnessTimeQuantities reach this override through a
    // PluginParams reference, so a change here also moves attack and release times given as a
    // percentage of the lookahead.
    return getFloat(PluginParamFloat::lookaheadMsV2);
}

int LoudnessParams::kindParam(int base, int kind)
{
    // This relies on six consecutive indices in the order Momentary, Short-Term, RMS, True Peak,
    // Peak, Integrated. Kind 3 gives base + 3, the True Peak entry. Kinds 0, 6 and -1 all give
    // base, so a write with an unknown kind changes the Momentary setting instead of being
    // dropped.
    return (kind >= 1 && kind <= 5) ? base + kind : base;
}

int LoudnessParams::snapshotParam(int base, int signal)
{
    // The three snapshot parameters are consecutive but the signal numbers are not, because signal
    // 1 takes no slot. Target, signal 2, is therefore base + 1 and output, signal 3, is base + 2.
    // Adding the signal number directly would address the output entry for the target and run past
    // the group for the output.
    switch (signal)
    {
        case 0: return base;
        case 2: return base + 1;
        case 3: return base + 2;
        // Unlike kindParam there is no fallback to base, so a wrong signal cannot alter the source
        // snapshot. The callers pass -1 on unchecked and depend on the store to ignore it.
        default: return -1; // the normal signal has no snapshot
    }
}

bool LoudnessParams::getSidechain() const
{
    return getBool(PluginParamBool::sidechain);
}

void LoudnessParams::setSidechain(bool value)
{
    // The undo behaviour promised in the class comment rests on these last two arguments, which
    // are the same in all setters of this class. Passing true here would take this one parameter
    // out of the undoable changes.
    setBool(PluginParamBool::sidechain, value, false, nullptr);
}

bool LoudnessParams::getBypass() const
{
    return getBool(PluginParamBool::bypass);
}

void LoudnessParams::setBypass(bool value)
{
    setBool(PluginParamBool::bypass, value, false, nullptr);
}

bool LoudnessParams::getDelayCompensation() const
{
    return getBool(PluginParamBool::delayCompensation);
}

void LoudnessParams::setDelayCompensation(bool value)
{
    setBool(PluginParamBool::delayCompensation, value, false, nullptr);
}

bool LoudnessParams::getDeltaField() const
{
    return getBool(PluginParamBool::deltaField);
}

void LoudnessParams::setDeltaField(bool value)
{
    setBool(PluginParamBool::deltaField, value, false, nullptr);
}

bool LoudnessParams::getHistogramHold() const
{
    return getBool(PluginParamBool::histogramHold);
}

void LoudnessParams::setHistogramHold(bool value)
{
    setBool(PluginParamBool::histogramHold, value, false, nullptr);
}

// Separate from rangePerPanel: neither getter looks at the other flag, so a caller that needs both
// conditions has to combine them.
bool LoudnessParams::getRangeAuto() const
{
    return getBool(PluginParamBool::rangeAuto);
}

void LoudnessParams::setRangeAuto(bool value)
{
    setBool(PluginParamBool::rangeAuto, value, false, nullptr);
}

bool LoudnessParams::getRangePerPanel() const
{
    return getBool(PluginParamBool::rangePerPanel);
}

void LoudnessParams::setRangePerPanel(bool value)
{
    setBool(PluginParamBool::rangePerPanel, value, false, nullptr);
}

bool LoudnessParams::getMiniMode() const
{
    return getBool(PluginParamBool::miniMode);
}

void LoudnessParams::setMiniMode(bool value)
{
    setBool(PluginParamBool::miniMode, value, false, nullptr);
}

bool LoudnessParams::getBreath() const
{
    return getBool(PluginParamBool::breath);
}

void LoudnessParams::setBreath(bool value)
{
    setBool(PluginParamBool::breath, value, false, nullptr);
}

// The low-pass, mid-band and high-pass switches are three parameters of their own. Switching one
// leaves the other two as they are, and turning the whole group off takes three calls.
bool LoudnessParams::getDetectorEQLowPassEnabled() const
{
    return getBool(PluginParamBool::detectorEQLowPassEnabled);
}

void LoudnessParams::setDetectorEQLowPassEnabled(bool value)
{
    setBool(PluginParamBool::detectorEQLowPassEnabled, value, false, nullptr);
}

bool LoudnessParams::getDetectorEQMidBandEnabled() const
{
    return getBool(PluginParamBool::detectorEQMidBandEnabled);
}

void LoudnessParams::setDetectorEQMidBandEnabled(bool value)
{
    setBool(PluginParamBool::detectorEQMidBandEnabled, value, false, nullptr);
}

bool LoudnessParams::getDetectorEQHighPassEnabled() const
{
    return getBool(PluginParamBool::detectorEQHighPassEnabled);
}

void LoudnessParams::setDetectorEQHighPassEnabled(bool value)
{
    setBool(PluginParamBool::detectorEQHighPassEnabled, value, false, nullptr);
}

bool LoudnessParams::getShowThresholds() const
{
    return getBool(PluginParamBool::showThresholds);
}

void LoudnessParams::setShowThresholds(bool value)
{
    setBool(PluginParamBool::showThresholds, value, false, nullptr);
}

bool LoudnessParams::getShowTransfer() const
{
    return getBool(PluginParamBool::showTransfer);
}

void LoudnessParams::setShowTransfer(bool value)
{
    setBool(PluginParamBool::showTransfer, value, false, nullptr);
}

// Reports only the display flag. Whether a detector band is enabled is held in other parameters,
// so this can be true with all three bands off.
bool LoudnessParams::getShowDetectorEQ() const
{
    return getBool(PluginParamBool::showDetectorEQ);
}

void LoudnessParams::setShowDetectorEQ(bool value)
{
    setBool(PluginParamBool::showDetectorEQ, value, false, nullptr);
}

bool LoudnessParams::getShowContour() const
{
    return getBool(PluginParamBool::showContour);
}

void LoudnessParams::setShowContour(bool value)
{
    setBool(PluginParamBool::showContour, value, false, nullptr);
}

// The meter, history and spectrum peak flags are independent, and this one is no master switch for
// the other two.
bool LoudnessParams::getShowPeakMeter() const
{
    return getBool(PluginParamBool::showPeakMeter);
}

void LoudnessParams::setShowPeakMeter(bool value)
{
    setBool(PluginParamBool::showPeakMeter, value, false, nullptr);
}

bool LoudnessParams::getShowHistoryPeak() const
{
    return getBool(PluginParamBool::showHistoryPeak);
}

void LoudnessParams::setShowHistoryPeak(bool value)
{
    setBool(PluginParamBool::showHistoryPeak, value, false, nullptr);
}

bool LoudnessParams::getShowSpectrumPeak() const
{
    return getBool(PluginParamBool::showSpectrumPeak);
}

void LoudnessParams::setShowSpectrumPeak(bool value)
{
    setBool(PluginParamBool::showSpectrumPeak, value, false, nullptr);
}

bool LoudnessParams::getShowCompanion() const
{
    return getBool(PluginParamBool::showCompanion);
}

void LoudnessParams::setShowCompanion(bool value)
{
    setBool(PluginParamBool::showCompanion, value, false, nullptr);
}

bool LoudnessParams::getPlaybackLoop() const
{
    return getBool(PluginParamBool::playbackLoop);
}

void LoudnessParams::setPlaybackLoop(bool value)
{
    setBool(PluginParamBool::playbackLoop, value, false, nullptr);
}

bool LoudnessParams::getAnalyzeAll() const
{
    return getBool(PluginParamBool::analyzeAll);
}

void LoudnessParams::setAnalyzeAll(bool value)
{
    setBool(PluginParamBool::analyzeAll, value, false, nullptr);
}

bool LoudnessParams::getPlayCalibrationSignal() const
{
    return getBool(PluginParamBool::playCalibrationSignal);
}

// Stores the flag and does nothing else; whatever plays the signal has to read the parameter.
void LoudnessParams::setPlayCalibrationSignal(bool value)
{
    setBool(PluginParamBool::playCalibrationSignal, value, false, nullptr);
}

bool LoudnessParams::getAdaptiveSPL() const
{
    return getBool(PluginParamBool::adaptiveSPL);
}

void LoudnessParams::setAdaptiveSPL(bool value)
{
    setBool(PluginParamBool::adaptiveSPL, value, false, nullptr);
}

// Nothing here makes learnSource and learnTarget exclude each other, so both can read true at
// once. Code that allows only one must clear the other itself.
bool LoudnessParams::getLearnSource() const
{
    return getBool(PluginParamBool::learnSource);
}

void LoudnessParams::setLearnSource(bool value)
{
    setBool(PluginParamBool::learnSource, value, false, nullptr);
}

bool LoudnessParams::getLearnTarget() const
{
    return getBool(PluginParamBool::learnTarget);
}

void LoudnessParams::setLearnTarget(bool value)
{
    setBool(PluginParamBool::learnTarget, value, false, nullptr);
}

bool LoudnessParams::getShowStats() const
{
    return getBool(PluginParamBool::showStats);
}

void LoudnessParams::setShowStats(bool value)
{
    setBool(PluginParamBool::showStats, value, false, nullptr);
}

bool LoudnessParams::getCompensationLearn() const
{
    return getBool(PluginParamBool::compensationLearn);
}

void LoudnessParams::setCompensationLearn(bool value)
{
    setBool(PluginParamBool::compensationLearn, value, false, nullptr);
}

bool LoudnessParams::getShowAxis() const
{
    return getBool(PluginParamBool::showAxis);
}

void LoudnessParams::setShowAxis(bool value)
{
    setBool(PluginParamBool::showAxis, value, false, nullptr);
}

// Returns the raw line flag even while showAxis is false. Drawing code that wants lines only
// together with their axis has to test both, and the same holds for the alternative axis pair.
bool LoudnessParams::getShowAxisLines() const
{
    return getBool(PluginParamBool::showAxisLines);
}

void LoudnessParams::setShowAxisLines(bool value)
{
    setBool(PluginParamBool::showAxisLines, value, false, nullptr);
}

bool LoudnessParams::getShowAltAxis() const
{
    return getBool(PluginParamBool::showAltAxis);
}

void LoudnessParams::setShowAltAxis(bool value)
{
    setBool(PluginParamBool::showAltAxis, value, false, nullptr);
}

bool LoudnessParams::getShowAltAxisLines() const
{
    return getBool(PluginParamBool::showAltAxisLines);
}

void LoudnessParams::setShowAltAxisLines(bool value)
{
    setBool(PluginParamBool::showAltAxisLines, value, false, nullptr);
}

bool LoudnessParams::getShowParamContext() const
{
    return getBool(PluginParamBool::showParamContext);
}

void LoudnessParams::setShowParamContext(bool value)
{
    setBool(PluginParamBool::showParamContext, value, false, nullptr);
}

bool LoudnessParams::getVibeCheck() const
{
    return getBool(PluginParamBool::vibeCheck);
}

void LoudnessParams::setVibeCheck(bool value)
{
    setBool(PluginParamBool::vibeCheck, value, false, nullptr);
}

bool LoudnessParams::getMilkMode() const
{
    return getBool(PluginParamBool::milkMode);
}

void LoudnessParams::setMilkMode(bool value)
{
    setBool(PluginParamBool::milkMode, value, false, nullptr);
}

bool LoudnessParams::getBarMode() const
{
    return getBool(PluginParamBool::barMode);
}

void LoudnessParams::setBarMode(bool value)
{
    setBool(PluginParamBool::barMode, value, false, nullptr);
}

bool LoudnessParams::getHostBPM() const
{
    return getBool(PluginParamBool::hostBPM);
}

void LoudnessParams::setHostBPM(bool value)
{
    setBool(PluginParamBool::hostBPM, value, false, nullptr);
}

// The startup, edges and SPL flags share the adaptive prefix but are stored separately, and none
// of them implies another.
bool LoudnessParams::getAdaptiveStartup() const
{
    return getBool(PluginParamBool::adaptiveStartup);
}

void LoudnessParams::setAdaptiveStartup(bool value)
{
    setBool(PluginParamBool::adaptiveStartup, value, false, nullptr);
}

bool LoudnessParams::getAdaptiveEdges() const
{
    return getBool(PluginParamBool::adaptiveEdges);
}

void LoudnessParams::setAdaptiveEdges(bool value)
{
    setBool(PluginParamBool::adaptiveEdges, value, false, nullptr);
}

bool LoudnessParams::getLiveMonitoring() const
{
    return getBool(PluginParamBool::liveMonitoring);
}

void LoudnessParams::setLiveMonitoring(bool value)
{
    setBool(PluginParamBool::liveMonitoring, value, false, nullptr);
}

bool LoudnessParams::getResetOnPlay() const
{
    return getBool(PluginParamBool::resetOnPlay);
}

void LoudnessParams::setResetOnPlay(bool value)
{
    setBool(PluginParamBool::resetOnPlay, value, false, nullptr);
}

// This is the single flag without a kind. It is a different parameter from the six behind
// getThresholdLinkFor, and neither accessor consults or updates the other.
bool LoudnessParams::getThresholdLink() const
{
    return getBool(PluginParamBool::thresholdLink);
}

void LoudnessParams::setThresholdLink(bool value)
{
    setBool(PluginParamBool::thresholdLink, value, false, nullptr);
}

// Gain correction, makeup gain and applyGain are three separate flags. This result says nothing
// about whether applyGain is also set.
bool LoudnessParams::getEnableGainCorrection() const
{
    return getBool(PluginParamBool::enableGainCorrection);
}

void LoudnessParams::setEnableGainCorrection(bool value)
{
    setBool(PluginParamBool::enableGainCorrection, value, false, nullptr);
}

bool LoudnessParams::getEnableMakeupGain() const
{
    return getBool(PluginParamBool::enableMakeupGain);
}

void LoudnessParams::setEnableMakeupGain(bool value)
{
    setBool(PluginParamBool::enableMakeupGain, value, false, nullptr);
}

bool LoudnessParams::getApplyGain() const
{
    return getBool(PluginParamBool::applyGain);
}

void LoudnessParams::setApplyGain(bool value)
{
    setBool(PluginParamBool::applyGain, value, false, nullptr);
}

// For signal 3 this reads snapshotEnableSrc + 2. For signal 1 the index is -1, and the result is
// false.
bool LoudnessParams::getSnapshotEnable(int signal) const
{
    return getBool(snapshotParam(PluginParamBool::snapshotEnableSrc, signal));
}

void LoudnessParams::setSnapshotEnable(int signal, bool value)
{
    setBool(snapshotParam(PluginParamBool::snapshotEnableSrc, signal), value, false, nullptr);
}

// Fill has its own base, so a snapshot can be marked as filling while its enable or show flag is
// false.
bool LoudnessParams::getSnapshotFill(int signal) const
{
    return getBool(snapshotParam(PluginParamBool::snapshotFillSrc, signal));
}

void LoudnessParams::setSnapshotFill(int signal, bool value)
{
    setBool(snapshotParam(PluginParamBool::snapshotFillSrc, signal), value, false, nullptr);
}

bool LoudnessParams::getSnapshotShow(int signal) const
{
    return getBool(snapshotParam(PluginParamBool::snapshotShowSrc, signal));
}

// Signal 2 writes snapshotShowSrc + 1 and leaves the enable and fill flags of the target alone. A
// call with signal 1 has no effect, so a loop over signals 0 to 3 needs no special case.
void LoudnessParams::setSnapshotShow(int signal, bool value)
{
    setBool(snapshotParam(PluginParamBool::snapshotShowSrc, signal), value, false, nullptr);
}

// Kind 5 reads channelLinkMomentary + 5, the Integrated entry. An unknown kind returns the
// Momentary state, so the result does not show that the kind was wrong.
bool LoudnessParams::getChannelLink(int kind) const
{
    return getBool(kindParam(PluginParamBool::channelLinkMomentary, kind));
}

void LoudnessParams::setChannelLink(int kind, bool value)
{
    setBool(kindParam(PluginParamBool::channelLinkMomentary, kind), value, false, nullptr);
}

bool LoudnessParams::getThresholdLinkFor(int kind) const
{
    return getBool(kindParam(PluginParamBool::thresholdLinkMomentary, kind));
}

// A loop over kinds must stop at 5: kind 6 would write the Momentary entry a second time and could
// overwrite the value just set for kind 0.
void LoudnessParams::setThresholdLinkFor(int kind, bool value)
{
    setBool(kindParam(PluginParamBool::thresholdLinkMomentary, kind), value, false, nullptr);
}

bool LoudnessParams::getMeterEnabled(int kind) const
{
    return getBool(kindParam(PluginParamBool::enableMomentary, kind));
}

// setEnableFor forwards here by a virtual call, so an override in a derived class serves both
// names.
void LoudnessParams::setMeterEnabled(int kind, bool value)
{
    setBool(kindParam(PluginParamBool::enableMomentary, kind), value, false, nullptr);
}
