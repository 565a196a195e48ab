#include "qel_loudness/engine/Loudness.h"

#include "qel_common/params/PluginParamChoiceValues.h"
#include "qel_loudness/params/LoudnessParamGroups.h"

#include <algorithm>

// The engine listens to its own parameter store and keeps what depends on the parameters in
// step: it re-prepares when the hop, the look-ahead or the latency configuration changes,
// rebuilds or clears the history and the snapshots, derives successor parameters from legacy ones
// (and back), keeps the distribution ranges of the analysis results in step and raises the
// parameter-context notice. Hooks run on the thread that made the change, under the store's
// listener read lock; setting a dependent parameter broadcasts again from inside the hook.
// A change flagged noUndo gets no reaction at all.

namespace
{
using F = PluginParamFloat;
using I = PluginParamInt;
using B = PluginParamBool;

constexpr bool within(int index, int first, int last) noexcept
{
    return index >= first && index <= last;
}

// "lowLevelType" / "lowLevelTypeV2" -> "lowLevelTypeV3".
int lowLevelTypeV3(int value) noexcept
{
    return value == 1 ? 2 : value == 2 ? 3 : 0;
}

// "timingMode" 0-7 (4-7: the low-latency variants of 0-3) -> "timingModeV3" 1-4.
int timingModeV3FromV1(int value) noexcept
{
    return within(value, 0, 7) ? value % 4 + 1 : 1;
}
} // namespace

void Loudness::floatParamChanged(int index, float, float newValue, bool noUndo)
{
    if (noUndo)
        return;
    // The look and feel first: it is drawn with the theme colours (the manager ignores the rest).
    const bool themeColour = inGroup(LoudnessParamGroups::themeColourFloats, index);
    if (themeColour && mustDeferThemeUpdate())
    {
        deferredWork.fetch_or(deferredThemeUpdate, std::memory_order_acq_rel);
    }
    else
    {
        if (themeColour)
            noteHeavyReaction();
        lookAndFeelFloatParameterChanged(*lookAndFeelInUse, *this, index);
    }
    if (inGroup(LoudnessParamGroups::noticeFloats, index))
        notifyParameterContext(LoudnessParameterContext::floatParam, index);

    if (within(index, F::blockSize, F::lookaheadBudgetBeatsDen)
        || within(index, F::attackBudget, F::attackBudgetBeatsDen))
    {
        requestReprepare(false);
        return;
    }
    if (within(index, F::historyLength, F::historyLengthBeatsDen))
    {
        requestHistoryPrepare(false);
        return;
    }

    switch (index)
    {
        case F::attackLookaheadRatio: setFloat(F::attackLookaheadPercent, newValue * 100.0f, false); break;
        case F::releaseLookaheadRatio: setFloat(F::releaseLookaheadPercent, newValue * 100.0f, false); break;
        case F::lookaheadMs: setFloat(F::lookaheadMsV2, newValue, false); break;
        case F::attackHoldLookaheadRatio: setFloat(F::attackHoldLookaheadPercent, newValue * 100.0f, false); break;
        case F::releaseHoldLookaheadRatio: setFloat(F::releaseHoldLookaheadPercent, newValue * 100.0f, false); break;
        case F::inputGain: setFloat(F::inputGainV2, newValue, false); break;
        case F::outputGain: setFloat(F::outputGainV2, newValue, false); break;
        case F::trueGain:
        case F::trueGainV2: setFloat(F::trueGainV3, newValue, false); break;
        case F::distributionMin:
        case F::distributionMax: requestDistributionRanges(false); break;
        case F::distributionLoudness:
        case F::distributionRange: requestDistributionRanges(true); break;
        case F::kaiserBeta:
            if (mustDeferReaction())
            {
                deferredWork.fetch_or(deferredHistoryRebuild, std::memory_order_acq_rel);
            }
            else
            {
                noteHeavyReaction();
                // The process lock keeps blocks out while the windows are rebuilt.
                std::lock_guard process(processMutex);
                prepareHistory(true, true);
            }
            break;
        case F::targetLoudness: setFloat(F::targetLoudnessV2, newValue, false); break;
        default: break;
    }
}

void Loudness::intParamChanged(int index, int, int newValue, bool noUndo)
{
    if (noUndo)
        return;
    if (inGroup(LoudnessParamGroups::noticeInts, index))
        notifyParameterContext(LoudnessParameterContext::intParam, index);

    switch (index)
    {
        case I::blockSizeUnits:
        case I::lookaheadBudgetUnits:
        case I::attackBudgetUnits: requestReprepare(false); break;
        case I::historyLengthUnits:
            setInt(I::historyLengthUnitsV2, newValue == 1 ? 1 : newValue == 2 ? 3 : 0, false);
            break;
        case I::historyLengthUnitsV2: requestHistoryPrepare(false); break;
        case I::lookaheadMode: setInt(I::lookaheadModeV2, newValue, false); break;
        case I::loudnessType: setInt(I::loudnessTypeV2, newValue, false); break;
        case I::loudnessTypeV2: requestClearSnapshotsAndHistory(); break;
        case I::meterType: setInt(I::meterTypeV2, newValue, false); break;
        case I::lowLevelType:
        case I::lowLevelTypeV2: setInt(I::lowLevelTypeV3, lowLevelTypeV3(newValue), false); break;
        case I::fftWindowSize:
        case I::fftWindowType: requestHistoryPrepare(true); break;
        case I::IIRContourType: setInt(I::IIRContourTypeV2, newValue > 0 ? newValue + 1 : newValue, false); break;
        case I::phaseMode: requestReprepare(true); break;
        case I::calibrationSignalType: setInt(I::calibrationSignalTypeV2, newValue, false); break;
        case I::trueGainMode: setInt(I::trueGainModeV2, newValue, false); break;
        case I::sidechainMode: setInt(I::sidechainModeV2, newValue, false); break;
        case I::timingMode:
            setInt(I::timingModeV3, timingModeV3FromV1(newValue), false);
            setBool(B::timingLowLatency, within(newValue, 4, 7), false);
            break;
        case I::timingModeV2: setInt(I::timingModeV3, within(newValue, 1, 3) ? newValue + 1 : 1, false); break;
        case I::timingModeV3:
            requestReprepare(false);
            requestClearSnapshotsAndHistory();
            break;
        case I::fftScaleType: setInt(I::fftScaleTypeV2, newValue, false); break;
        default: break;
    }
}

void Loudness::boolParamChanged(int index, bool, bool newValue, bool noUndo)
{
    if (noUndo)
        return;
    // The look and feel first: bool 7 "preferDark" switches dark mode (the manager ignores the rest).
    if (index == B::preferDark && mustDeferThemeUpdate())
    {
        deferredWork.fetch_or(deferredThemeUpdate, std::memory_order_acq_rel);
    }
    else
    {
        if (index == B::preferDark)
            noteHeavyReaction();
        lookAndFeelBoolParameterChanged(*lookAndFeelInUse, index, newValue);
    }
    if (inGroup(LoudnessParamGroups::noticeBools, index))
        notifyParameterContext(LoudnessParameterContext::boolParam, index);

    switch (index)
    {
        case B::delayCompensation:
        case B::enableGainCorrection: requestReprepare(true); break;
        case B::histogramHold: requestHistoryPrepare(true); break;
        case B::preferDark: broadcastRebuildRequested(); break;
        case B::snapshotEnableSrc: requestSnapshotEnable(0); break;
        case B::snapshotEnableTrg: requestSnapshotEnable(2); break;
        case B::snapshotEnableOut: requestSnapshotEnable(3); break;
        case B::timingLowLatency: requestReprepare(false); break;
        case B::channelLink: requestClearSnapshotsAndHistory(); break;
        case B::applyGain:
            setInt(I::trueGainModeV2,
                   newValue ? TrueGainModes::compensatedGainControl : TrueGainModes::translationCheck, false);
            break;
        default: break;
    }
}

//==============================================================================
void Loudness::requestDistributionRanges(bool fromCentre)
{
    // The tables are resized under processMutex at every preparation: a real-time thread must
    // neither wait for that nor write beside it, so it leaves the update to the message thread.
    if (mustDeferReaction())
    {
        lastDistributionFromCentre.store(fromCentre, std::memory_order_relaxed);
        deferredWork.fetch_or(fromCentre ? deferredDistributionCentre : deferredDistributionMinMax,
                              std::memory_order_acq_rel);
        return;
    }
    noteHeavyReaction();
    std::lock_guard process(processMutex);
    updateDistributionRanges(fromCentre);
}

void Loudness::updateDistributionRanges(bool fromCentre)
{
    float minimum, maximum, centre, width;
    if (fromCentre)
    {
        centre = getFloat(F::distributionLoudness);
        width = getFloat(F::distributionRange);
        minimum = centre - width / 2.0f;
        maximum = centre + width / 2.0f;
    }
    else
    {
        minimum = getFloat(F::distributionMin);
        maximum = getFloat(F::distributionMax);
        centre = (minimum + maximum) / 2.0f;
        width = maximum - minimum;
    }

    const int type = getInt(I::loudnessTypeV2);
    const bool all = type == LOUDNESS_TYPE_CURRENT;
    if (!all && LoudnessTypes::bit(type) == 0)
        return;
    const int first = all ? 0 : type;
    const int last = all ? LoudnessTypes::count - 1 : type;
    const size_t channels = std::min(distributionRanges.size(), distributionCentres.size());
    for (size_t c = 0; c < channels; ++c)
        for (int t = first; t <= last; ++t)
        {
            distributionRanges[c][(size_t) t] = {minimum, maximum};
            distributionCentres[c][(size_t) t] = {centre, width};
        }
}
