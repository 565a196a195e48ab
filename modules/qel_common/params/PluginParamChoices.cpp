/*
 * Turns stored int parameter values into display texts. Constant tables hold the texts, the naming
 * functions look up one value in them, and getIntChoices builds the whole list of one parameter
 * from a row that pairs a count with a naming function. Both routes read the same tables, so
 * changing a table changes the single text and the list together. The rows may add a prefix that
 * the single lookups leave out.
 */
#include "qel_common/params/PluginParams.h"

#include "qel_common/params/PluginChoiceTable.h"

// The choice texts of the int parameters. A stored int is an index into its list, so the order of
// every list is part of the saved state and must not change. Texts are UTF-8.

namespace
{
// N has to match the number of texts: too many fail to compile, but too few leave null pointers at
// the end, which a lookup would then return.
template <size_t N>
using Texts = std::array<const char*, N>;

// Shared by blockSizeUnits, lookaheadBudgetUnits and attackBudgetUnits, so a change here shows in
// all three.
constexpr Texts<3> sizeUnitsTexts{"Samples", "Time (ms)", "Beats"};
constexpr Texts<3> historyUnitsTexts{"Samples", "Time (secs)", "Beats"};
// Minutes sit before beats, so beats is 3 here but 2 in the list above; a value stored for one
// list cannot be read with the other.
constexpr Texts<4> historyUnitsV2Texts{"Samples", "Time (secs)", "Time (mins)", "Beats"};
// This list and the release list follow TimeUnits: samples 0, ms 1, beats 2, look-ahead 3.
constexpr Texts<4> attackUnitsTexts{"Attack: samples", "Attack: ms", "Attack: beats", "Attack: look-ahead"};
constexpr Texts<4> releaseUnitsTexts{"Release: samples", "Release: ms", "Release: beats", "Release: look-ahead"};
constexpr Texts<3> rateModeTexts{"OFF", "Peak", "Fixed"};
// Index 0 has to stay the off entry, as LookaheadModes::off names it; 1 to 8 are the ways of
// reading the window.
constexpr Texts<9> lookaheadModeTexts{
    "Look-ahead: OFF",    "Look-ahead: Offset", "Look-ahead: Avg",    "Look-ahead: Peak",  "Look-ahead: Floor",
    "Look-ahead: Pctile", "Look-ahead: TrMean", "Look-ahead: WtdAvg", "Look-ahead: Trend",
};
// Types 0 to 4 have their linked forms at 5 to 9 in the same order, so RMS is 2 and RMS (Linked)
// is 7. The integrated pair at 10 and 11 breaks that step of five.
constexpr Texts<12> loudnessTypeTexts{
    "Momentary",          "Short term",          "RMS",          "True Peak",          "Peak",
    "Momentary (Linked)", "Short term (Linked)", "RMS (Linked)", "True Peak (Linked)", "Peak (Linked)",
    "Integrated",         "Integrated (Linked)",
};
constexpr Texts<4> distributionTypeTexts{"Uniform distribution", "Normal distribution", "Reference distribution",
                                         "Source distribution"};
constexpr Texts<2> rasterTypeTexts{"None", "Histogram: Spectral"};
constexpr Texts<6> deltaFieldTypeTexts{"None", "Swirl", "Pull", "Spiral", "Wave", "Polar"};
// Covers types 0 to 7. A ninth text here would not be reached through getMeterTypeStr, which
// answers 8 to 10 from the peak-ratio tables.
constexpr Texts<8> meterTypeTexts{
    "Integrated (LUFS)", "History Average", "History Peak", "History Min",
    "Global Average",    "Global Peak",     "Global Min",   "Source",
};
// Meter types 8-10, the peak-ratio readouts, short and full.
constexpr Texts<3> peakRatioShortTexts{"PSR", "PLR", "Crest"};
// Has to keep the order of the short table, because one index, the meter type less 8, reads either
// of them.
constexpr Texts<3> peakRatioFullTexts{"PSR (True Peak - Short-Term)", "PLR (True Peak - Integrated)",
                                      "Crest (Peak - RMS)"};
constexpr Texts<3> outputTypeTexts{"Normal", "Bypass", "Delta"};
// The arrow is spelled as UTF-8 bytes, so a caller has to decode the text with fromUTF8, as
// addIndexedNames does.
constexpr Texts<6> dynamicsTypeTexts{
    "Source \xE2\x80\xBA Target", // U+203A between the words
    "Compression: downward",      "Compression: upward", "Expansion: downward", "Expansion: upward", "Soft Limiting",
};
constexpr Texts<4> lowLevelTypeTexts{"Low-Level Makeup", "Low-Level Hold", "Low-Level Bypass", "Low-Level Gate"};
// Each of the three layout lists skips its own view in the overlays, so one value differs in
// meaning: 4 is "over Output" for source and target, but "over Target" for output.
constexpr Texts<5> layoutSourceTexts{"None", "Auto", "Source only", "Source over Target", "Source over Output"};
constexpr Texts<5> layoutTargetTexts{"None", "Auto", "Target only", "Target over Source", "Target over Output"};
constexpr Texts<5> layoutOutputTexts{"None", "Auto", "Output only", "Output over Source", "Output over Target"};
constexpr Texts<2> adaptiveTypeTexts{"Silence", "Threshold"};
constexpr Texts<4> ballisticsTypeTexts{"Natural: dithered", "Natural: direct", "Inertial: dithered",
                                       "Inertial: direct"};
constexpr Texts<3> limiterModeTexts{"Limiter: Disabled", "Limiter: True Peak", "Limiter: Peak"};
constexpr Texts<2> distributionRangeTypeTexts{"Min/Max", "Loudness/Range"};
// These texts do not say which gate time they belong to; the two rows in getIntChoices add "Gate
// attack: " or "Gate release: ".
constexpr Texts<3> gateModeTexts{"sync", "ms", "ms-soft"};
// Entry i is 128 doubled i times: 0 gives 128, 5 gives 4096 and 9 gives 65536.
constexpr Texts<10> fftWindowSizeTexts{"128", "256", "512", "1024", "2048", "4096", "8192", "16384", "32768", "65536"};
constexpr Texts<5> fftWindowTypeTexts{"Rect", "Hann", "Hamming", "Blackman", "Kaiser"};
constexpr Texts<4> fftScaleTypeTexts{"FFT Scale: Linear", "FFT Scale: Log", "FFT Scale: Note", "FFT Scale: Mel"};
constexpr Texts<2> channelModeTexts{"Channel-linked", "Channel-select"};
constexpr Texts<2> rasterOrientationTexts{"Vertical", "Horizontal"};
// The positions are the contour type numbers that the tables in PluginParamCatalogue.cpp map the
// shorter contour lists to.
constexpr Texts<9> loudnessContourTypeTexts{
    "None (Flat)",           "K-weighting (LUFS)",          "ECMA-418 (Precise)",
    "ISO 226:2003 (Modern)", "ISO 226:2023 (Refined)",      "Fletcher-Munson (Classic)",
    "ITU-R 468 (Broadcast)", "A-Weighting (Environmental)", "C-Weighting (High-SPL)",
};
// Numbered on its own: A-Weighting is 3 here but 7 in the full contour list.
// iirContourToContourType translates by position, so its table has to follow this order.
constexpr Texts<5> iirContourTypeTexts{"K-weighting", "ECMA-418", "ITU-R 468", "A-Weighting", "C-Weighting"};
// ISO 226:2003 is 0 here and 3 in the full contour list; splContourToContourType does that
// translation by position.
constexpr Texts<3> splContourTypeTexts{"ISO 226:2003", "ISO 226:2023", "Fletcher-Munson"};
constexpr Texts<2> phaseModeTexts{"Minimum Phase", "Linear Phase"};
// isHeadphoneDialog tests for 3 and 4, so the two dialogs have to keep these places.
constexpr Texts<5> calibrationSignalTypeTexts{
    "Speakers: Pink Noise (Band-Limited)", "Speakers: Sine Wave at 1 kHz", "Speakers: Pink Noise (Full Bandwidth)",
    "Headphones: Dialog (Male)",           "Headphones: Dialog (Female)",
};
// steersBySpl accepts 1 and 2 and steersByGain accepts 0 and 3, so moving a text would pair it
// with the wrong kind of target.
constexpr Texts<4> trueGainModeTexts{"Compensated Gain Control", "Compensated AGC", "Translation Check",
                                     "Gain Control"};
constexpr Texts<3> gainChangeWriteModeTexts{"Gain Write: Disabled", "Gain Write: Native", "Gain Write: Compatibility"};
constexpr Texts<3> toleranceModeTexts{"Dead Zone", "LRA Scaling", "Adaptive"};
constexpr Texts<6> sidechainModeTexts{"Disabled", "Engage", "Disengage", "Direct", "Engage Trg", "Disengage Trg"};
// Each text pairs with the filter order at the same index of detectorSlopeOrders, at 6 dB/oct per
// order: index 4 is 36 dB/oct and order 6.
constexpr Texts<6> detectorSlopeTexts{"6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct"};
constexpr Texts<4> detectorMidBandShapeTexts{"Bell", "Low shelf", "High shelf", "Band-pass"};
constexpr Texts<5> detectorMonitorModeTexts{"Monitor Off", "Detector (Post Mix)", "Pre-EQ", "Post-EQ",
                                            "Delta (Wet - Dry)"};
// Starts at 12 dB/oct, so values do not carry over from the detector list: 3 is 36 dB/oct here and
// 24 dB/oct there. utilSlopeOrders follows this order.
constexpr Texts<5> utilSlopeTexts{"12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct"};
// isEqBandTypeNotLowShelfOrNotch compares with the bare numbers 1 and 3, which are the places of
// Low shelf and Notch here.
constexpr Texts<5> eqBandTypeTexts{"Bell", "Low shelf", "High shelf", "Notch", "Tilt"};
constexpr Texts<2> responseModeTexts{"Auto", "Manual"};
constexpr Texts<5> timingModeTexts{"Tight (25ms)", "Focus (100ms)", "Present (400ms)", "Deep (3000ms)",
                                   "Traditional (300ms)"};
constexpr Texts<4> guardModeTexts{"Disabled", "Tail Guard", "Transient Guard", "Dual Guard"};
constexpr Texts<2> compensationModeTexts{"Average", "Integrated"};
// None comes first, so the shared texts sit one higher than in the list above: Average is 1 here
// and 0 there.
constexpr Texts<3> optimizerCompensationModeTexts{"None", "Average", "Integrated"};
constexpr Texts<3> syncModeTexts{"Match", "Ceiling", "Floor"};
constexpr Texts<4> syncThresholdModeTexts{"Off", "Main", "Reference", "Both"};

// The naming function of a list that has no public one.
template <const auto& texts>
const char* textOf(int value)
{
    // With the table as a template argument, each list gets a function of its own that takes just
    // the value, the shape a row of getIntChoices needs.
    return pickChoice(texts, value);
}

// Fixes the second argument so that getMeterTypeStr fits a row; lists therefore show the full
// peak-ratio names.
const char* meterTypeChoiceStr(int value)
{
    return PluginParams::getMeterTypeStr(value, true);
}
} // namespace

// Appends the names of 0 to count - 1 and keeps what the list already holds, so a caller can place
// entries of its own first. A count of zero or less adds nothing.
void addIndexedNames(juce::StringArray& list, int count, PluginChoiceNameFunction name, const juce::String& prefix)
{
    for (int i = 0; i < count; ++i)
        list.add(prefix + juce::String::fromUTF8(name(i)));
}

// clang-format off
const char* PluginParams::getRateModeStr(int value) { return pickChoice(rateModeTexts, value); }
const char* PluginParams::getLookaheadModeStr(int value) { return pickChoice(lookaheadModeTexts, value); }
// A value outside 0 to 11 reads as "Auto", which is not in the table, so it cannot pass for
// Momentary, the type at 0.
const char* PluginParams::getLoudnessTypeStr(int value) { return pickChoice(loudnessTypeTexts, value, "Auto"); }
const char* PluginParams::getDistributionTypeStr(int value) { return pickChoice(distributionTypeTexts, value); }
const char* PluginParams::getRasterTypeStr(int value) { return pickChoice(rasterTypeTexts, value); }
const char* PluginParams::getDeltaFieldTypeStr(int value) { return pickChoice(deltaFieldTypeTexts, value); }
const char* PluginParams::getOutputTypeStr(int value) { return pickChoice(outputTypeTexts, value); }
const char* PluginParams::getDynamicsTypeStr(int value) { return pickChoice(dynamicsTypeTexts, value); }
const char* PluginParams::getLowLevelTypeStr(int value) { return pickChoice(lowLevelTypeTexts, value); }
const char* PluginParams::getLayoutSourceModeStr(int value) { return pickChoice(layoutSourceTexts, value); }
const char* PluginParams::getLayoutTargetModeStr(int value) { return pickChoice(layoutTargetTexts, value); }
const char* PluginParams::getLayoutOutputModeStr(int value) { return pickChoice(layoutOutputTexts, value); }
const char* PluginParams::getAdaptiveTypeStr(int value) { return pickChoice(adaptiveTypeTexts, value); }
const char* PluginParams::getBallisticsTypeStr(int value) { return pickChoice(ballisticsTypeTexts, value); }
const char* PluginParams::getLimiterModeStr(int value) { return pickChoice(limiterModeTexts, value); }
// Every value except 0 gives the second text, so -1 and 7 both read "Loudness/Range", where a
// pickChoice lookup would fall back to the first.
const char* PluginParams::getDistributionRangeTypeStr(int value) { return value == 0 ? distributionRangeTypeTexts[0] : distributionRangeTypeTexts[1]; }
const char* PluginParams::getGateModeStr(int value) { return pickChoice(gateModeTexts, value); }
const char* PluginParams::getFftWindowSizeStr(int value) { return pickChoice(fftWindowSizeTexts, value); }
const char* PluginParams::getFftWindowTypeStr(int value) { return pickChoice(fftWindowTypeTexts, value); }
const char* PluginParams::getFftScaleTypeStr(int value) { return pickChoice(fftScaleTypeTexts, value); }
const char* PluginParams::getChannelModeStr(int value) { return pickChoice(channelModeTexts, value); }
const char* PluginParams::getRasterOrientationStr(int value) { return pickChoice(rasterOrientationTexts, value); }
// The fallback is "Unknown" because the first text, "None (Flat)", is a real choice that a damaged
// value should not claim.
const char* PluginParams::getLoudnessContourTypeStr(int value) { return pickChoice(loudnessContourTypeTexts, value, "Unknown"); }
// A value out of range reads as K-weighting, in step with iirContourToContourType, which then
// returns 1, the K-weighting entry of the full list.
const char* PluginParams::getIIRContourTypeStr(int value) { return pickChoice(iirContourTypeTexts, value); }
const char* PluginParams::getSPLContourTypeStr(int value) { return pickChoice(splContourTypeTexts, value); }
const char* PluginParams::getPhaseModeStr(int value) { return pickChoice(phaseModeTexts, value); }
const char* PluginParams::getCalibrationSignalTypeStr(int value) { return pickChoice(calibrationSignalTypeTexts, value); }
const char* PluginParams::getTrueGainModeStr(int value) { return pickChoice(trueGainModeTexts, value); }
const char* PluginParams::getGainChangeWriteModeStr(int value) { return pickChoice(gainChangeWriteModeTexts, value); }
const char* PluginParams::getToleranceModeStr(int value) { return pickChoice(toleranceModeTexts, value); }
const char* PluginParams::getSidechainModeStr(int value) { return pickChoice(sidechainModeTexts, value); }
const char* PluginParams::getDetectorSlopeStr(int value) { return pickChoice(detectorSlopeTexts, value); }
const char* PluginParams::getDetectorEQMidBandShapeStr(int value) { return pickChoice(detectorMidBandShapeTexts, value); }
const char* PluginParams::getDetectorEQMonitorModeStr(int value) { return pickChoice(detectorMonitorModeTexts, value); }
// Out of range this gives "12 dB/oct" while getUtilSlopeOrder gives order 2, so text and filter
// agree. The detector pair agrees likewise, at 6 dB/oct and order 1.
const char* PluginParams::getUtilSlopeStr(int value) { return pickChoice(utilSlopeTexts, value); }
const char* PluginParams::getEqBandTypeStr(int value) { return pickChoice(eqBandTypeTexts, value); }
const char* PluginParams::getResponseModeStr(int value) { return pickChoice(responseModeTexts, value); }
const char* PluginParams::getTimingModeStr(int value) { return pickChoice(timingModeTexts, value); }
const char* PluginParams::getGuardModeStr(int value) { return pickChoice(guardModeTexts, value); }
const char* PluginParams::getCompensationModeStr(int value) { return pickChoice(compensationModeTexts, value); }
const char* PluginParams::getOptimizerCompensationModeStr(int value) { return pickChoice(optimizerCompensationModeTexts, value); }
const char* PluginParams::getSyncModeStr(int value) { return pickChoice(syncModeTexts, value); }
const char* PluginParams::getSyncThresholdModeStr(int value) { return pickChoice(syncThresholdModeTexts, value); }
// clang-format on

const char* PluginParams::getMeterTypeStr(int meterType, bool full)
{
    // The range is checked first because the array index is not: type 9 becomes index 1, the PLR
    // entry.
    if (meterType >= 8 && meterType <= 10)
        return (full ? peakRatioFullTexts : peakRatioShortTexts)[(size_t) (meterType - 8)];
    // The full flag makes no difference here, and a negative type or one above 10 reads as
    // "Integrated (LUFS)".
    return pickChoice(meterTypeTexts, meterType);
}

// Searches the rows for the parameter and builds its texts anew on each call. A parameter without
// a row gets a default-constructed result with no choices added.
IntChoices PluginParams::getIntChoices(int index)
{
    using I = PluginParamInt;
    // One row per int parameter that is a choice: its list, the prefix of every text, the text of
    // an empty box, and whether the box is drawn highlighted. Superseded forms of listed
    // parameters and the channel number have no row, and no list.
    struct ChoiceList
    {
        // Rows are found by this value, not by their position, so they may stand in any order; of
        // two rows with the same index the first would win.
        int index;
        // Should equal the number of values the naming function knows, since a larger count would
        // add its fallback text as extra choices. meterType uses 8 and meterTypeV2 uses 8 + 3 = 11
        // with the same function.
        std::size_t count;
        PluginChoiceNameFunction name;
        // Shown in the list only: rateMode 0 is listed as "Linear rate: OFF", while
        // getRateModeStr(0) gives plain "OFF".
        const char* prefix = "";
        const char* placeholder = "";
        // Comes last in an aggregate, so a row that sets it has to spell out prefix and
        // placeholder too, as the calibrationSignalTypeV2 row does with two empty texts.
        bool highlight = false;
    };
    // clang-format off
    static constexpr ChoiceList lists[] {
    {I::blockSizeUnits, sizeUnitsTexts.size(), textOf<sizeUnitsTexts>, "", "samples"},
    {I::lookaheadBudgetUnits, sizeUnitsTexts.size(), textOf<sizeUnitsTexts>, "", "samples"},
    {I::attackBudgetUnits, sizeUnitsTexts.size(), textOf<sizeUnitsTexts>, "", "samples"},
    {I::historyLengthUnits, historyUnitsTexts.size(), textOf<historyUnitsTexts>, "", "time (secs)"},
    {I::historyLengthUnitsV2, historyUnitsV2Texts.size(), textOf<historyUnitsV2Texts>, "", "time (secs)"},
    {I::attackUnits, attackUnitsTexts.size(), textOf<attackUnitsTexts>, "", "samples"},
    {I::releaseUnits, releaseUnitsTexts.size(), textOf<releaseUnitsTexts>, "", "samples"},
    {I::rateMode, rateModeTexts.size(), getRateModeStr, "Linear rate: ", "Disabled"},
    {I::lookaheadModeV2, lookaheadModeTexts.size(), getLookaheadModeStr, "", "Disabled"},
    {I::loudnessTypeV2, loudnessTypeTexts.size(), getLoudnessTypeStr},
    {I::distributionType, distributionTypeTexts.size(), getDistributionTypeStr},
    {I::rasterType, rasterTypeTexts.size(), getRasterTypeStr},
    {I::deltaFieldType, deltaFieldTypeTexts.size(), getDeltaFieldTypeStr},
    {I::meterType, meterTypeTexts.size(), meterTypeChoiceStr},
    {I::meterTypeV2, meterTypeTexts.size() + peakRatioFullTexts.size(), meterTypeChoiceStr},
    {I::outputType, outputTypeTexts.size(), getOutputTypeStr},
    {I::dynamicsType, dynamicsTypeTexts.size(), getDynamicsTypeStr},
    {I::lowLevelTypeV3, lowLevelTypeTexts.size(), getLowLevelTypeStr},
    {I::layoutSourceMode, layoutSourceTexts.size(), getLayoutSourceModeStr},
    {I::layoutTargetMode, layoutTargetTexts.size(), getLayoutTargetModeStr},
    {I::layoutOutputMode, layoutOutputTexts.size(), getLayoutOutputModeStr},
    {I::adaptiveType, adaptiveTypeTexts.size(), getAdaptiveTypeStr},
    {I::ballisticsType, ballisticsTypeTexts.size(), getBallisticsTypeStr},
    {I::limiterMode, limiterModeTexts.size(), getLimiterModeStr},
    {I::distributionRangeType, distributionRangeTypeTexts.size(), getDistributionRangeTypeStr},
    {I::gateAttackMode, gateModeTexts.size(), getGateModeStr, "Gate attack: "},
    {I::gateReleaseMode, gateModeTexts.size(), getGateModeStr, "Gate release: "},
    {I::fftWindowSize, fftWindowSizeTexts.size(), getFftWindowSizeStr},
    {I::fftWindowType, fftWindowTypeTexts.size(), getFftWindowTypeStr},
    {I::fftScaleTypeV2, fftScaleTypeTexts.size(), getFftScaleTypeStr},
    {I::channelMode, channelModeTexts.size(), getChannelModeStr},
    {I::rasterOrientation, rasterOrientationTexts.size(), getRasterOrientationStr},
    {I::loudnessContourType, loudnessContourTypeTexts.size(), getLoudnessContourTypeStr},
    {I::IIRContourTypeV2, iirContourTypeTexts.size(), getIIRContourTypeStr},
    {I::SPLContourType, splContourTypeTexts.size(), getSPLContourTypeStr},
    {I::phaseMode, phaseModeTexts.size(), getPhaseModeStr},
    {I::calibrationSignalTypeV2, calibrationSignalTypeTexts.size(), getCalibrationSignalTypeStr, "", "", true},
    {I::trueGainModeV2, trueGainModeTexts.size(), getTrueGainModeStr},
    {I::gainChangeWriteMode, gainChangeWriteModeTexts.size(), getGainChangeWriteModeStr},
    {I::toleranceMode, toleranceModeTexts.size(), getToleranceModeStr},
    {I::sidechainModeV2, sidechainModeTexts.size(), getSidechainModeStr},
    {I::detectorEQLowPassSlope, detectorSlopeTexts.size(), getDetectorSlopeStr},
    {I::detectorEQHighPassSlope, detectorSlopeTexts.size(), getDetectorSlopeStr},
    {I::detectorEQMidBandShape, detectorMidBandShapeTexts.size(), getDetectorEQMidBandShapeStr},
    {I::detectorEQMonitorMode, detectorMonitorModeTexts.size(), getDetectorEQMonitorModeStr},
    {I::eqUtilLpSlope, utilSlopeTexts.size(), getUtilSlopeStr},
    {I::eqUtilHpSlope, utilSlopeTexts.size(), getUtilSlopeStr},
    {I::eqBand1Type, eqBandTypeTexts.size(), getEqBandTypeStr},
    {I::eqBand2Type, eqBandTypeTexts.size(), getEqBandTypeStr},
    {I::eqBand3Type, eqBandTypeTexts.size(), getEqBandTypeStr},
    {I::eqBand4Type, eqBandTypeTexts.size(), getEqBandTypeStr},
    {I::eqBand5Type, eqBandTypeTexts.size(), getEqBandTypeStr},
    {I::eqBand6Type, eqBandTypeTexts.size(), getEqBandTypeStr},
    {I::eqBand7Type, eqBandTypeTexts.size(), getEqBandTypeStr},
    {I::eqBand8Type, eqBandTypeTexts.size(), getEqBandTypeStr},
    {I::responseMode, responseModeTexts.size(), getResponseModeStr},
    {I::timingModeV3, timingModeTexts.size(), getTimingModeStr},
    {I::guardMode, guardModeTexts.size(), getGuardModeStr},
    {I::compensationMode, compensationModeTexts.size(), getCompensationModeStr},
    {I::optimizerCompensationMode, optimizerCompensationModeTexts.size(), getOptimizerCompensationModeStr, "Compensation: "},
    {I::syncMode, syncModeTexts.size(), getSyncModeStr},
    {I::syncThresholdMode, syncThresholdModeTexts.size(), getSyncThresholdModeStr},
    };
    // clang-format on

    IntChoices result;
    for (const auto& list : lists)
    {
        if (list.index != index)
            continue;
        // Names are added in value order, so the position of a text in the choices is the stored
        // value it stands for.
        addIndexedNames(result.choices, (int) list.count, list.name, juce::String::fromUTF8(list.prefix));
        result.placeholder = juce::String::fromUTF8(list.placeholder);
        result.highlight = list.highlight;
        break;
    }
    return result;
}
