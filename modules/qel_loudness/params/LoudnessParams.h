#pragma once

#include "qel_common/params/PluginParams.h"

#include <cmath>

// The loudness types (LoudnessType) are named in qel_common/params/PluginValueNames.h.

// The statistic a meter display shows: the value space of "meterType" / "meterTypeV2".
enum MeterType : int
{
    METER_TYPE_INTEGRATED = 0,
    METER_TYPE_HISTORY_AVERAGE = 1,
    METER_TYPE_HISTORY_PEAK = 2,
    METER_TYPE_HISTORY_MIN = 3,
    METER_TYPE_GLOBAL_AVERAGE = 4,
    METER_TYPE_GLOBAL_PEAK = 5,
    METER_TYPE_GLOBAL_MIN = 6,
    METER_TYPE_SOURCE = 7,
    METER_TYPE_PSR = 8,
    METER_TYPE_PLR = 9,
    METER_TYPE_CREST = 10
};

// Tolerances of level comparisons: 0.001 for computed values, 0.01 for values as a display
// rounds them.
inline constexpr float LOUDNESS_INC = 0.001f;
inline constexpr float LOUDNESS_INC_UI = 0.01f;

// The product's parameter store: PluginParams with named virtual accessors of single bool
// parameters. The engine (Loudness) derives from it, so the order of the virtual operations is
// fixed: the pairs follow PluginParams' own operations, each getter directly before its setter.
// Setters are ordinary undoable changes (noUndo false, no comparison store) on the calling thread.
class LoudnessParams : public PluginParams
{
public:
    LoudnessParams() = default;
    ~LoudnessParams() override = default;

    float getLookaheadMs() const override;

    // True when a == b (equal infinities included) or |a - b| < tolerance; false with a NaN. The
    // double form widens the float tolerance (0.001 becomes 0.0010000000474974513).
    static bool equal(float a, float b, float tolerance = LOUDNESS_INC)
    {
        return a == b || std::abs(a - b) < tolerance;
    }
    static bool equal(double a, double b, float tolerance = LOUDNESS_INC)
    {
        return a == b || std::abs(a - b) < static_cast<double>(tolerance);
    }
    static bool equalUI(float a, float b) { return equal(a, b, LOUDNESS_INC_UI); }
    static bool equalUI(double a, double b) { return equal(a, b, LOUDNESS_INC_UI); }

    virtual bool getSidechain() const;
    virtual void setSidechain(bool value);
    virtual bool getBypass() const;
    virtual void setBypass(bool value);
    virtual bool getDelayCompensation() const;
    virtual void setDelayCompensation(bool value);
    virtual bool getDeltaField() const;
    virtual void setDeltaField(bool value);
    virtual bool getHistogramHold() const;
    virtual void setHistogramHold(bool value);
    virtual bool getRangeAuto() const;
    virtual void setRangeAuto(bool value);
    virtual bool getRangePerPanel() const;
    virtual void setRangePerPanel(bool value);
    virtual bool getMiniMode() const;
    virtual void setMiniMode(bool value);
    virtual bool getBreath() const;
    virtual void setBreath(bool value);
    virtual bool getDetectorEQLowPassEnabled() const;
    virtual void setDetectorEQLowPassEnabled(bool value);
    virtual bool getDetectorEQMidBandEnabled() const;
    virtual void setDetectorEQMidBandEnabled(bool value);
    virtual bool getDetectorEQHighPassEnabled() const;
    virtual void setDetectorEQHighPassEnabled(bool value);
    virtual bool getShowThresholds() const;
    virtual void setShowThresholds(bool value);
    virtual bool getShowTransfer() const;
    virtual void setShowTransfer(bool value);
    virtual bool getShowDetectorEQ() const;
    virtual void setShowDetectorEQ(bool value);
    virtual bool getShowContour() const;
    virtual void setShowContour(bool value);
    virtual bool getShowPeakMeter() const;
    virtual void setShowPeakMeter(bool value);
    virtual bool getShowHistoryPeak() const;
    virtual void setShowHistoryPeak(bool value);
    virtual bool getShowSpectrumPeak() const;
    virtual void setShowSpectrumPeak(bool value);
    virtual bool getShowCompanion() const;
    virtual void setShowCompanion(bool value);
    virtual bool getPlaybackLoop() const;
    virtual void setPlaybackLoop(bool value);
    virtual bool getAnalyzeAll() const;
    virtual void setAnalyzeAll(bool value);
    virtual bool getPlayCalibrationSignal() const;
    virtual void setPlayCalibrationSignal(bool value);
    virtual bool getAdaptiveSPL() const;
    virtual void setAdaptiveSPL(bool value);
    virtual bool getLearnSource() const;
    virtual void setLearnSource(bool value);
    virtual bool getLearnTarget() const;
    virtual void setLearnTarget(bool value);
    virtual bool getShowStats() const;
    virtual void setShowStats(bool value);
    virtual bool getCompensationLearn() const;
    virtual void setCompensationLearn(bool value);
    virtual bool getShowAxis() const;
    virtual void setShowAxis(bool value);
    virtual bool getShowAxisLines() const;
    virtual void setShowAxisLines(bool value);
    virtual bool getShowAltAxis() const;
    virtual void setShowAltAxis(bool value);
    virtual bool getShowAltAxisLines() const;
    virtual void setShowAltAxisLines(bool value);
    virtual bool getShowParamContext() const;
    virtual void setShowParamContext(bool value);
    virtual bool getVibeCheck() const;
    virtual void setVibeCheck(bool value);
    // signal: 0 source, 2 target, 3 output; another signal reads false and writes nothing.
    virtual bool getSnapshotEnable(int signal) const;
    virtual void setSnapshotEnable(int signal, bool value);
    virtual bool getSnapshotFill(int signal) const;
    virtual void setSnapshotFill(int signal, bool value);
    virtual bool getSnapshotShow(int signal) const;
    virtual void setSnapshotShow(int signal, bool value);
    virtual bool getMilkMode() const;
    virtual void setMilkMode(bool value);
    virtual bool getBarMode() const;
    virtual void setBarMode(bool value);
    virtual bool getHostBPM() const;
    virtual void setHostBPM(bool value);
    virtual bool getAdaptiveStartup() const;
    virtual void setAdaptiveStartup(bool value);
    virtual bool getAdaptiveEdges() const;
    virtual void setAdaptiveEdges(bool value);
    virtual bool getLiveMonitoring() const;
    virtual void setLiveMonitoring(bool value);
    virtual bool getResetOnPlay() const;
    virtual void setResetOnPlay(bool value);
    // kind: meter kind 0-5; a kind outside 1-5 addresses the Momentary parameter.
    virtual bool getChannelLink(int kind) const;
    virtual void setChannelLink(int kind, bool value);
    virtual bool getThresholdLinkFor(int kind) const;
    virtual void setThresholdLinkFor(int kind, bool value);
    virtual bool getThresholdLink() const;
    virtual void setThresholdLink(bool value);
    virtual bool getMeterEnabled(int kind) const;
    virtual void setMeterEnabled(int kind, bool value);
    virtual bool getEnableGainCorrection() const;
    virtual void setEnableGainCorrection(bool value);
    virtual bool getEnableMakeupGain() const;
    virtual void setEnableMakeupGain(bool value);
    virtual bool getApplyGain() const;
    virtual void setApplyGain(bool value);

    // Alternative names of the per-kind pairs.
    bool getChannelLinkFor(int kind) const { return getChannelLink(kind); }
    void setChannelLinkFor(int kind, bool value) { setChannelLink(kind, value); }
    bool getEnableFor(int kind) const { return getMeterEnabled(kind); }
    void setEnableFor(int kind, bool value) { setMeterEnabled(kind, value); }

    // ---- Units and texts (constant UTF-8 texts; units with a leading space) ----
    // " dBFS" for RMS and Peak (2, 4, 7, 9), " dBTP" for True Peak (3, 8), else " LUFS".
    static const char* getLoudnessTypeUnitsStr(int loudnessType);
    // " dB" for 2-4 and 7-9, else " LU".
    static const char* getLoudnessTypeDeltaUnitsStr(int loudnessType);
    static const char* getDbUnitsStr();
    // " LUFS" for meter type 0 and outside 0-10, " dB" for the peak ratios 8-10, else the loudness
    // type's unit.
    static const char* getMeterTypeUnitsStr(int meterType, int loudnessType);
    // 1 "Normal", 2 "Target", 3 "Output", else "Source".
    static const char* getSignalStr(int signal);
    // Meter types 8, 9 and 10 (PSR, PLR, crest).
    static bool isPeakRatioMeter(int meterType);
    static const char* getVisualTypeStr(int visualType);
    static const char* getKeyVisualStr(int keyVisual);
    static const char* getMeterKindStr(int kind);
    static const char* getLowLevelStateStr(int state);
    static const char* getSPLContourStr(int splChoice);
    static const char* getCalibrationHintStr(int calibrationSignalType);

private:
    // The bool of a meter kind: base + kind for kinds 1-5, else base (Momentary).
    static int kindParam(int base, int kind);
    // The snapshot bool of a signal (0 source, 2 target, 3 output), or -1.
    static int snapshotParam(int base, int signal);
};
