/*
 * Turns the integer choices of the loudness settings into display texts and unit suffixes. Choice
 * lists go through a table and pickChoice, while units come from comparing the value with type
 * ranges. The meter unit builds on the others: it first sorts out meter types with a fixed unit,
 * then passes the loudness type on. The functions hold no state and return string literals, so a
 * caller never frees the result.
 */
#include "qel_loudness/params/LoudnessParams.h"

#include "qel_common/params/PluginChoiceTable.h"

namespace
{
// Texts by value; a value outside a list reads as its first text.
constexpr std::array<const char*, 4> signalTexts{"Source", "Normal", "Target", "Output"};
// The position in the array is the stored value, so a new text belongs at the end; inserting one
// would relabel the later values.
constexpr std::array<const char*, 7> visualTypeTexts{
    "None",           "Histogram: loudness", "Histogram: delta", "History: loudness",
    "History: delta", "Combined: loudness",  "Combined: delta",
};
// This order has to match the kind numbering that LoudnessParams::kindParam adds to a base index.
constexpr std::array<const char*, 6> meterKindTexts{"LUFS Momentary", "LUFS Short-Term", "RMS", "True Peak",
                                                    "Peak",           "LUFS Integrated"};
constexpr std::array<const char*, 5> lowLevelStateTexts{"Low-Level: Disabled", "Low-Level: Hold", "Low-Level: Bypass",
                                                        "Low-Level: Gate", "Low-Level: Target"};
constexpr std::array<const char*, 4> splContourTexts{"None (Flat)", "ECMA-418 (Precise)", "ISO 226:2003 (Modern)",
                                                     "ISO 226:2023 (Refined)"};
} // namespace

const char* LoudnessParams::getLoudnessTypeUnitsStr(int loudnessType)
{
    switch (loudnessType)
    {
        case LOUDNESS_TYPE_RMS:
        case LOUDNESS_TYPE_PEAK:
        case LOUDNESS_TYPE_RMS_LINKED:
        case LOUDNESS_TYPE_PEAK_LINKED: return " dBFS";
        case LOUDNESS_TYPE_TRUE_PEAK:
        case LOUDNESS_TYPE_TRUE_PEAK_LINKED: return " dBTP";
        default: return " LUFS";
    }
}

const char* LoudnessParams::getLoudnessTypeDeltaUnitsStr(int loudnessType)
{
    // Types 2 to 4 are the unlinked RMS and peak types, and their linked forms lie five higher.
    // Type 8 gives " dB", while 5 falls between the ranges and gives " LU".
    const bool decibels = (loudnessType >= 2 && loudnessType <= 4) || (loudnessType >= 7 && loudnessType <= 9);
    return decibels ? " dB" : " LU";
}

const char* LoudnessParams::getDbUnitsStr()
{
    return " dB";
}

const char* LoudnessParams::getMeterTypeUnitsStr(int meterType, int loudnessType)
{
    // The range test comes first, so an unknown meter type never reaches the loudness type. Meter
    // type 7 with RMS passes both tests and gives " dBFS"; meter type 9 gives " dB" whatever the
    // loudness type.
    if (meterType <= METER_TYPE_INTEGRATED || meterType > METER_TYPE_CREST)
        return " LUFS";
    if (isPeakRatioMeter(meterType))
        return " dB";
    return getLoudnessTypeUnitsStr(loudnessType);
}

const char* LoudnessParams::getSignalStr(int signal)
{
    return pickChoice(signalTexts, signal);
}

bool LoudnessParams::isPeakRatioMeter(int meterType)
{
    return meterType >= METER_TYPE_PSR && meterType <= METER_TYPE_CREST;
}

const char* LoudnessParams::getVisualTypeStr(int visualType)
{
    return pickChoice(visualTypeTexts, visualType);
}

const char* LoudnessParams::getKeyVisualStr(int keyVisual)
{
    // Only 1 has a text of its own; any other value, negative ones included, reads as "None".
    return keyVisual == 1 ? "Key Probability" : "None";
}

const char* LoudnessParams::getMeterKindStr(int kind)
{
    return pickChoice(meterKindTexts, kind);
}

const char* LoudnessParams::getLowLevelStateStr(int state)
{
    return pickChoice(lowLevelStateTexts, state);
}

const char* LoudnessParams::getSPLContourStr(int splChoice)
{
    return pickChoice(splContourTexts, splChoice);
}

const char* LoudnessParams::getCalibrationHintStr(int calibrationSignalType)
{
    // 3 and 4 are the two headphone dialog signals of "calibrationSignalTypeV2".
    if (calibrationSignalType == 3 || calibrationSignalType == 4)
        return "adjust trim until dialog volume matches a normal conversation in a quiet room at a distance of about "
               "3 feet";
    return "adjust reference SPL slider and/or speaker volume to match SPL meter reading (C-weighted, slow)";
}
