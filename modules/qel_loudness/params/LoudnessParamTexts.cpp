#include "qel_loudness/params/LoudnessParams.h"

const char* LoudnessParams::getLoudnessTypeUnitsStr(int loudnessType)
{
    switch (loudnessType)
    {
    case LOUDNESS_TYPE_RMS:
    case LOUDNESS_TYPE_PEAK:
    case LOUDNESS_TYPE_RMS_LINKED:
    case LOUDNESS_TYPE_PEAK_LINKED:
        return " dBFS";
    case LOUDNESS_TYPE_TRUE_PEAK:
    case LOUDNESS_TYPE_TRUE_PEAK_LINKED:
        return " dBTP";
    default:
        return " LUFS";
    }
}

const char* LoudnessParams::getLoudnessTypeDeltaUnitsStr(int loudnessType)
{
    const bool decibels = (loudnessType >= 2 && loudnessType <= 4) || (loudnessType >= 7 && loudnessType <= 9);
    return decibels ? " dB" : " LU";
}

const char* LoudnessParams::getDbUnitsStr()
{
    return " dB";
}

const char* LoudnessParams::getMeterTypeUnitsStr(int meterType, int loudnessType)
{
    if (meterType <= METER_TYPE_INTEGRATED || meterType > METER_TYPE_CREST)
        return " LUFS";
    if (isPeakRatioMeter(meterType))
        return " dB";
    return getLoudnessTypeUnitsStr(loudnessType);
}

const char* LoudnessParams::getSignalStr(int signal)
{
    switch (signal)
    {
    case 1:
        return "Normal";
    case 2:
        return "Target";
    case 3:
        return "Output";
    default:
        return "Source";
    }
}

bool LoudnessParams::isPeakRatioMeter(int meterType)
{
    return meterType >= METER_TYPE_PSR && meterType <= METER_TYPE_CREST;
}

const char* LoudnessParams::getVisualTypeStr(int visualType)
{
    switch (visualType)
    {
    case 1:
        return "Histogram: loudness";
    case 2:
        return "Histogram: delta";
    case 3:
        return "History: loudness";
    case 4:
        return "History: delta";
    case 5:
        return "Combined: loudness";
    case 6:
        return "Combined: delta";
    default:
        return "None";
    }
}

const char* LoudnessParams::getKeyVisualStr(int keyVisual)
{
    return keyVisual == 1 ? "Key Probability" : "None";
}

const char* LoudnessParams::getMeterKindStr(int kind)
{
    switch (kind)
    {
    case 1:
        return "LUFS Short-Term";
    case 2:
        return "RMS";
    case 3:
        return "True Peak";
    case 4:
        return "Peak";
    case 5:
        return "LUFS Integrated";
    default:
        return "LUFS Momentary";
    }
}

const char* LoudnessParams::getLowLevelStateStr(int state)
{
    switch (state)
    {
    case 1:
        return "Low-Level: Hold";
    case 2:
        return "Low-Level: Bypass";
    case 3:
        return "Low-Level: Gate";
    case 4:
        return "Low-Level: Target";
    default:
        return "Low-Level: Disabled";
    }
}

const char* LoudnessParams::getSPLContourStr(int splChoice)
{
    switch (splChoice)
    {
    case 1:
        return "ECMA-418 (Precise)";
    case 2:
        return "ISO 226:2003 (Modern)";
    case 3:
        return "ISO 226:2023 (Refined)";
    default:
        return "None (Flat)";
    }
}

const char* LoudnessParams::getCalibrationHintStr(int calibrationSignalType)
{
    // 3 and 4 are the two headphone dialog signals of "calibrationSignalTypeV2".
    if (calibrationSignalType == 3 || calibrationSignalType == 4)
        return "adjust trim until dialog volume matches a normal conversation in a quiet room at a distance of about "
               "3 feet";
    return "adjust reference SPL slider and/or speaker volume to match SPL meter reading (C-weighted, slow)";
}
