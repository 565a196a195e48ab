#include "qel_common/params/PluginParams.h"

// The choice texts of the int parameters. A stored int is an index into its list, so the order of
// every list is part of the saved state and must not change. Texts are UTF-8.

namespace
{
template <size_t N>
using Texts = std::array<const char*, N>;

// The list's text for value, or fallback when the value lies outside the list.
template <size_t N>
const char* pick(const Texts<N>& texts, int value, const char* fallback) noexcept
{
    return (value >= 0 && (size_t) value < N) ? texts[(size_t) value] : fallback;
}

template <size_t N>
const char* pick(const Texts<N>& texts, int value) noexcept
{
    return pick(texts, value, texts[0]);
}

constexpr Texts<3> sizeUnitsTexts {"Samples", "Time (ms)", "Beats"};
constexpr Texts<3> historyUnitsTexts {"Samples", "Time (secs)", "Beats"};
constexpr Texts<4> historyUnitsV2Texts {"Samples", "Time (secs)", "Time (mins)", "Beats"};
constexpr Texts<4> attackUnitsTexts {"Attack: samples", "Attack: ms", "Attack: beats", "Attack: look-ahead"};
constexpr Texts<4> releaseUnitsTexts {"Release: samples", "Release: ms", "Release: beats", "Release: look-ahead"};
constexpr Texts<3> rateModeTexts {"OFF", "Peak", "Fixed"};
constexpr Texts<9> lookaheadModeTexts {
    "Look-ahead: OFF",  "Look-ahead: Offset", "Look-ahead: Avg",    "Look-ahead: Peak",  "Look-ahead: Floor",
    "Look-ahead: Pctile", "Look-ahead: TrMean", "Look-ahead: WtdAvg", "Look-ahead: Trend",
};
constexpr Texts<12> loudnessTypeTexts {
    "Momentary",          "Short term",          "RMS",
    "True Peak",          "Peak",                "Momentary (Linked)",
    "Short term (Linked)", "RMS (Linked)",        "True Peak (Linked)",
    "Peak (Linked)",      "Integrated",          "Integrated (Linked)",
};
constexpr Texts<4> distributionTypeTexts {"Uniform distribution", "Normal distribution", "Reference distribution",
                                          "Source distribution"};
constexpr Texts<2> rasterTypeTexts {"None", "Histogram: Spectral"};
constexpr Texts<6> deltaFieldTypeTexts {"None", "Swirl", "Pull", "Spiral", "Wave", "Polar"};
constexpr Texts<8> meterTypeTexts {
    "Integrated (LUFS)", "History Average", "History Peak", "History Min",
    "Global Average",    "Global Peak",     "Global Min",   "Source",
};
// Meter types 8-10, the peak-ratio readouts, short and full.
constexpr Texts<3> peakRatioShortTexts {"PSR", "PLR", "Crest"};
constexpr Texts<3> peakRatioFullTexts {"PSR (True Peak - Short-Term)", "PLR (True Peak - Integrated)",
                                       "Crest (Peak - RMS)"};
constexpr Texts<3> outputTypeTexts {"Normal", "Bypass", "Delta"};
constexpr Texts<6> dynamicsTypeTexts {
    "Source \xE2\x80\xBA Target", // U+203A between the words
    "Compression: downward", "Compression: upward", "Expansion: downward", "Expansion: upward", "Soft Limiting",
};
constexpr Texts<4> lowLevelTypeTexts {"Low-Level Makeup", "Low-Level Hold", "Low-Level Bypass", "Low-Level Gate"};
constexpr Texts<5> layoutSourceTexts {"None", "Auto", "Source only", "Source over Target", "Source over Output"};
constexpr Texts<5> layoutTargetTexts {"None", "Auto", "Target only", "Target over Source", "Target over Output"};
constexpr Texts<5> layoutOutputTexts {"None", "Auto", "Output only", "Output over Source", "Output over Target"};
constexpr Texts<2> adaptiveTypeTexts {"Silence", "Threshold"};
constexpr Texts<4> ballisticsTypeTexts {"Natural: dithered", "Natural: direct", "Inertial: dithered",
                                        "Inertial: direct"};
constexpr Texts<3> limiterModeTexts {"Limiter: Disabled", "Limiter: True Peak", "Limiter: Peak"};
constexpr Texts<2> distributionRangeTypeTexts {"Min/Max", "Loudness/Range"};
constexpr Texts<3> gateModeTexts {"sync", "ms", "ms-soft"};
constexpr Texts<10> fftWindowSizeTexts {"128", "256", "512", "1024", "2048", "4096", "8192", "16384", "32768", "65536"};
constexpr Texts<5> fftWindowTypeTexts {"Rect", "Hann", "Hamming", "Blackman", "Kaiser"};
constexpr Texts<4> fftScaleTypeTexts {"FFT Scale: Linear", "FFT Scale: Log", "FFT Scale: Note", "FFT Scale: Mel"};
constexpr Texts<2> channelModeTexts {"Channel-linked", "Channel-select"};
constexpr Texts<2> rasterOrientationTexts {"Vertical", "Horizontal"};
constexpr Texts<9> loudnessContourTypeTexts {
    "None (Flat)",           "K-weighting (LUFS)",        "ECMA-418 (Precise)",
    "ISO 226:2003 (Modern)", "ISO 226:2023 (Refined)",    "Fletcher-Munson (Classic)",
    "ITU-R 468 (Broadcast)", "A-Weighting (Environmental)", "C-Weighting (High-SPL)",
};
constexpr Texts<5> iirContourTypeTexts {"K-weighting", "ECMA-418", "ITU-R 468", "A-Weighting", "C-Weighting"};
constexpr Texts<3> splContourTypeTexts {"ISO 226:2003", "ISO 226:2023", "Fletcher-Munson"};
constexpr Texts<2> phaseModeTexts {"Minimum Phase", "Linear Phase"};
constexpr Texts<5> calibrationSignalTypeTexts {
    "Speakers: Pink Noise (Band-Limited)", "Speakers: Sine Wave at 1 kHz", "Speakers: Pink Noise (Full Bandwidth)",
    "Headphones: Dialog (Male)",           "Headphones: Dialog (Female)",
};
constexpr Texts<4> trueGainModeTexts {"Compensated Gain Control", "Compensated AGC", "Translation Check",
                                      "Gain Control"};
constexpr Texts<3> gainChangeWriteModeTexts {"Gain Write: Disabled", "Gain Write: Native", "Gain Write: Compatibility"};
constexpr Texts<3> toleranceModeTexts {"Dead Zone", "LRA Scaling", "Adaptive"};
constexpr Texts<6> sidechainModeTexts {"Disabled", "Engage", "Disengage", "Direct", "Engage Trg", "Disengage Trg"};
constexpr Texts<6> detectorSlopeTexts {"6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct"};
constexpr Texts<4> detectorMidBandShapeTexts {"Bell", "Low shelf", "High shelf", "Band-pass"};
constexpr Texts<5> detectorMonitorModeTexts {"Monitor Off", "Detector (Post Mix)", "Pre-EQ", "Post-EQ",
                                             "Delta (Wet - Dry)"};
constexpr Texts<5> utilSlopeTexts {"12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct"};
constexpr Texts<5> eqBandTypeTexts {"Bell", "Low shelf", "High shelf", "Notch", "Tilt"};
constexpr Texts<2> responseModeTexts {"Auto", "Manual"};
constexpr Texts<5> timingModeTexts {"Tight (25ms)", "Focus (100ms)", "Present (400ms)", "Deep (3000ms)",
                                    "Traditional (300ms)"};
constexpr Texts<4> guardModeTexts {"Disabled", "Tail Guard", "Transient Guard", "Dual Guard"};
constexpr Texts<2> compensationModeTexts {"Average", "Integrated"};
constexpr Texts<3> optimizerCompensationModeTexts {"None", "Average", "Integrated"};
constexpr Texts<3> syncModeTexts {"Match", "Ceiling", "Floor"};
constexpr Texts<4> syncThresholdModeTexts {"Off", "Main", "Reference", "Both"};

// Naming functions of the lists that have no public one.
const char* sizeUnitsStr(int value)
{
    return pick(sizeUnitsTexts, value);
}
const char* historyUnitsStr(int value)
{
    return pick(historyUnitsTexts, value);
}
const char* historyUnitsV2Str(int value)
{
    return pick(historyUnitsV2Texts, value);
}
const char* attackUnitsStr(int value)
{
    return pick(attackUnitsTexts, value);
}
const char* releaseUnitsStr(int value)
{
    return pick(releaseUnitsTexts, value);
}
const char* meterTypeChoiceStr(int value)
{
    return PluginParams::getMeterTypeStr(value, true);
}
} // namespace

void addIndexedNames(juce::StringArray& list, int count, PluginChoiceNameFunction name, const juce::String& prefix)
{
    for (int i = 0; i < count; ++i)
        list.add(prefix + juce::String::fromUTF8(name(i)));
}

// clang-format off
const char* PluginParams::getRateModeStr(int value) { return pick(rateModeTexts, value); }
const char* PluginParams::getLookaheadModeStr(int value) { return pick(lookaheadModeTexts, value); }
const char* PluginParams::getLoudnessTypeStr(int value) { return pick(loudnessTypeTexts, value, "Auto"); }
const char* PluginParams::getDistributionTypeStr(int value) { return pick(distributionTypeTexts, value); }
const char* PluginParams::getRasterTypeStr(int value) { return pick(rasterTypeTexts, value); }
const char* PluginParams::getDeltaFieldTypeStr(int value) { return pick(deltaFieldTypeTexts, value); }
const char* PluginParams::getOutputTypeStr(int value) { return pick(outputTypeTexts, value); }
const char* PluginParams::getDynamicsTypeStr(int value) { return pick(dynamicsTypeTexts, value); }
const char* PluginParams::getLowLevelTypeStr(int value) { return pick(lowLevelTypeTexts, value); }
const char* PluginParams::getLayoutSourceModeStr(int value) { return pick(layoutSourceTexts, value); }
const char* PluginParams::getLayoutTargetModeStr(int value) { return pick(layoutTargetTexts, value); }
const char* PluginParams::getLayoutOutputModeStr(int value) { return pick(layoutOutputTexts, value); }
const char* PluginParams::getAdaptiveTypeStr(int value) { return pick(adaptiveTypeTexts, value); }
const char* PluginParams::getBallisticsTypeStr(int value) { return pick(ballisticsTypeTexts, value); }
const char* PluginParams::getLimiterModeStr(int value) { return pick(limiterModeTexts, value); }
const char* PluginParams::getDistributionRangeTypeStr(int value) { return value == 0 ? distributionRangeTypeTexts[0] : distributionRangeTypeTexts[1]; }
const char* PluginParams::getGateModeStr(int value) { return pick(gateModeTexts, value); }
const char* PluginParams::getFftWindowSizeStr(int value) { return pick(fftWindowSizeTexts, value); }
const char* PluginParams::getFftWindowTypeStr(int value) { return pick(fftWindowTypeTexts, value); }
const char* PluginParams::getFftScaleTypeStr(int value) { return pick(fftScaleTypeTexts, value); }
const char* PluginParams::getChannelModeStr(int value) { return pick(channelModeTexts, value); }
const char* PluginParams::getRasterOrientationStr(int value) { return pick(rasterOrientationTexts, value); }
const char* PluginParams::getLoudnessContourTypeStr(int value) { return pick(loudnessContourTypeTexts, value, "Unknown"); }
const char* PluginParams::getIIRContourTypeStr(int value) { return pick(iirContourTypeTexts, value); }
const char* PluginParams::getSPLContourTypeStr(int value) { return pick(splContourTypeTexts, value); }
const char* PluginParams::getPhaseModeStr(int value) { return pick(phaseModeTexts, value); }
const char* PluginParams::getCalibrationSignalTypeStr(int value) { return pick(calibrationSignalTypeTexts, value); }
const char* PluginParams::getTrueGainModeStr(int value) { return pick(trueGainModeTexts, value); }
const char* PluginParams::getGainChangeWriteModeStr(int value) { return pick(gainChangeWriteModeTexts, value); }
const char* PluginParams::getToleranceModeStr(int value) { return pick(toleranceModeTexts, value); }
const char* PluginParams::getSidechainModeStr(int value) { return pick(sidechainModeTexts, value); }
const char* PluginParams::getDetectorSlopeStr(int value) { return pick(detectorSlopeTexts, value); }
const char* PluginParams::getDetectorEQMidBandShapeStr(int value) { return pick(detectorMidBandShapeTexts, value); }
const char* PluginParams::getDetectorEQMonitorModeStr(int value) { return pick(detectorMonitorModeTexts, value); }
const char* PluginParams::getUtilSlopeStr(int value) { return pick(utilSlopeTexts, value); }
const char* PluginParams::getEqBandTypeStr(int value) { return pick(eqBandTypeTexts, value); }
const char* PluginParams::getResponseModeStr(int value) { return pick(responseModeTexts, value); }
const char* PluginParams::getTimingModeStr(int value) { return pick(timingModeTexts, value); }
const char* PluginParams::getGuardModeStr(int value) { return pick(guardModeTexts, value); }
const char* PluginParams::getCompensationModeStr(int value) { return pick(compensationModeTexts, value); }
const char* PluginParams::getOptimizerCompensationModeStr(int value) { return pick(optimizerCompensationModeTexts, value); }
const char* PluginParams::getSyncModeStr(int value) { return pick(syncModeTexts, value); }
const char* PluginParams::getSyncThresholdModeStr(int value) { return pick(syncThresholdModeTexts, value); }
// clang-format on

const char* PluginParams::getMeterTypeStr(int meterType, bool full)
{
    if (meterType >= 8 && meterType <= 10)
        return (full ? peakRatioFullTexts : peakRatioShortTexts)[(size_t) (meterType - 8)];
    return pick(meterTypeTexts, meterType);
}

IntChoices PluginParams::getIntChoices(int index)
{
    IntChoices result;
    auto add = [&result](int count, PluginChoiceNameFunction name, const char* prefix = "")
    { addIndexedNames(result.choices, count, name, juce::String::fromUTF8(prefix)); };

    switch (index)
    {
    case PluginParamInt::blockSizeUnits:
    case PluginParamInt::lookaheadBudgetUnits:
    case PluginParamInt::attackBudgetUnits:
        add((int) sizeUnitsTexts.size(), sizeUnitsStr);
        result.placeholder = "samples";
        break;
    case PluginParamInt::historyLengthUnits:
        add((int) historyUnitsTexts.size(), historyUnitsStr);
        result.placeholder = "time (secs)";
        break;
    case PluginParamInt::historyLengthUnitsV2:
        add((int) historyUnitsV2Texts.size(), historyUnitsV2Str);
        result.placeholder = "time (secs)";
        break;
    case PluginParamInt::attackUnits:
        add((int) attackUnitsTexts.size(), attackUnitsStr);
        result.placeholder = "samples";
        break;
    case PluginParamInt::releaseUnits:
        add((int) releaseUnitsTexts.size(), releaseUnitsStr);
        result.placeholder = "samples";
        break;
    case PluginParamInt::rateMode:
        add((int) rateModeTexts.size(), getRateModeStr, "Linear rate: ");
        result.placeholder = "Disabled";
        break;
    case PluginParamInt::lookaheadModeV2:
        add((int) lookaheadModeTexts.size(), getLookaheadModeStr);
        result.placeholder = "Disabled";
        break;
    case PluginParamInt::loudnessTypeV2:
        add((int) loudnessTypeTexts.size(), getLoudnessTypeStr);
        break;
    case PluginParamInt::distributionType:
        add((int) distributionTypeTexts.size(), getDistributionTypeStr);
        break;
    case PluginParamInt::rasterType:
        add((int) rasterTypeTexts.size(), getRasterTypeStr);
        break;
    case PluginParamInt::deltaFieldType:
        add((int) deltaFieldTypeTexts.size(), getDeltaFieldTypeStr);
        break;
    case PluginParamInt::meterType:
        add((int) meterTypeTexts.size(), meterTypeChoiceStr);
        break;
    case PluginParamInt::meterTypeV2:
        add((int) (meterTypeTexts.size() + peakRatioFullTexts.size()), meterTypeChoiceStr);
        break;
    case PluginParamInt::outputType:
        add((int) outputTypeTexts.size(), getOutputTypeStr);
        break;
    case PluginParamInt::dynamicsType:
        add((int) dynamicsTypeTexts.size(), getDynamicsTypeStr);
        break;
    case PluginParamInt::lowLevelTypeV3:
        add((int) lowLevelTypeTexts.size(), getLowLevelTypeStr);
        break;
    case PluginParamInt::layoutSourceMode:
        add((int) layoutSourceTexts.size(), getLayoutSourceModeStr);
        break;
    case PluginParamInt::layoutTargetMode:
        add((int) layoutTargetTexts.size(), getLayoutTargetModeStr);
        break;
    case PluginParamInt::layoutOutputMode:
        add((int) layoutOutputTexts.size(), getLayoutOutputModeStr);
        break;
    case PluginParamInt::adaptiveType:
        add((int) adaptiveTypeTexts.size(), getAdaptiveTypeStr);
        break;
    case PluginParamInt::ballisticsType:
        add((int) ballisticsTypeTexts.size(), getBallisticsTypeStr);
        break;
    case PluginParamInt::limiterMode:
        add((int) limiterModeTexts.size(), getLimiterModeStr);
        break;
    case PluginParamInt::distributionRangeType:
        add((int) distributionRangeTypeTexts.size(), getDistributionRangeTypeStr);
        break;
    case PluginParamInt::gateAttackMode:
        add((int) gateModeTexts.size(), getGateModeStr, "Gate attack: ");
        break;
    case PluginParamInt::gateReleaseMode:
        add((int) gateModeTexts.size(), getGateModeStr, "Gate release: ");
        break;
    case PluginParamInt::fftWindowSize:
        add((int) fftWindowSizeTexts.size(), getFftWindowSizeStr);
        break;
    case PluginParamInt::fftWindowType:
        add((int) fftWindowTypeTexts.size(), getFftWindowTypeStr);
        break;
    case PluginParamInt::fftScaleTypeV2:
        add((int) fftScaleTypeTexts.size(), getFftScaleTypeStr);
        break;
    case PluginParamInt::channelMode:
        add((int) channelModeTexts.size(), getChannelModeStr);
        break;
    case PluginParamInt::rasterOrientation:
        add((int) rasterOrientationTexts.size(), getRasterOrientationStr);
        break;
    case PluginParamInt::loudnessContourType:
        add((int) loudnessContourTypeTexts.size(), getLoudnessContourTypeStr);
        break;
    case PluginParamInt::IIRContourTypeV2:
        add((int) iirContourTypeTexts.size(), getIIRContourTypeStr);
        break;
    case PluginParamInt::SPLContourType:
        add((int) splContourTypeTexts.size(), getSPLContourTypeStr);
        break;
    case PluginParamInt::phaseMode:
        add((int) phaseModeTexts.size(), getPhaseModeStr);
        break;
    case PluginParamInt::calibrationSignalTypeV2:
        add((int) calibrationSignalTypeTexts.size(), getCalibrationSignalTypeStr);
        result.highlight = true;
        break;
    case PluginParamInt::trueGainModeV2:
        add((int) trueGainModeTexts.size(), getTrueGainModeStr);
        break;
    case PluginParamInt::gainChangeWriteMode:
        add((int) gainChangeWriteModeTexts.size(), getGainChangeWriteModeStr);
        break;
    case PluginParamInt::toleranceMode:
        add((int) toleranceModeTexts.size(), getToleranceModeStr);
        break;
    case PluginParamInt::sidechainModeV2:
        add((int) sidechainModeTexts.size(), getSidechainModeStr);
        break;
    case PluginParamInt::detectorEQLowPassSlope:
    case PluginParamInt::detectorEQHighPassSlope:
        add((int) detectorSlopeTexts.size(), getDetectorSlopeStr);
        break;
    case PluginParamInt::detectorEQMidBandShape:
        add((int) detectorMidBandShapeTexts.size(), getDetectorEQMidBandShapeStr);
        break;
    case PluginParamInt::detectorEQMonitorMode:
        add((int) detectorMonitorModeTexts.size(), getDetectorEQMonitorModeStr);
        break;
    case PluginParamInt::eqUtilLpSlope:
    case PluginParamInt::eqUtilHpSlope:
        add((int) utilSlopeTexts.size(), getUtilSlopeStr);
        break;
    case PluginParamInt::eqBand1Type:
    case PluginParamInt::eqBand2Type:
    case PluginParamInt::eqBand3Type:
    case PluginParamInt::eqBand4Type:
    case PluginParamInt::eqBand5Type:
    case PluginParamInt::eqBand6Type:
    case PluginParamInt::eqBand7Type:
    case PluginParamInt::eqBand8Type:
        add((int) eqBandTypeTexts.size(), getEqBandTypeStr);
        break;
    case PluginParamInt::responseMode:
        add((int) responseModeTexts.size(), getResponseModeStr);
        break;
    case PluginParamInt::timingModeV3:
        add((int) timingModeTexts.size(), getTimingModeStr);
        break;
    case PluginParamInt::guardMode:
        add((int) guardModeTexts.size(), getGuardModeStr);
        break;
    case PluginParamInt::compensationMode:
        add((int) compensationModeTexts.size(), getCompensationModeStr);
        break;
    case PluginParamInt::optimizerCompensationMode:
        add((int) optimizerCompensationModeTexts.size(), getOptimizerCompensationModeStr, "Compensation: ");
        break;
    case PluginParamInt::syncMode:
        add((int) syncModeTexts.size(), getSyncModeStr);
        break;
    case PluginParamInt::syncThresholdMode:
        add((int) syncThresholdModeTexts.size(), getSyncThresholdModeStr);
        break;
    default:
        // Superseded forms of listed parameters, and the channel number: no list.
        break;
    }
    return result;
}
