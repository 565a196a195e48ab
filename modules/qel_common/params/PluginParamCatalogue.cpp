#include "qel_common/params/PluginParams.h"

// The loudness-type rules live once, in PluginValueNames.h.

bool PluginParams::isLufsType(int type)
{
    return LoudnessTypes::isLufs(type);
}

bool PluginParams::isIntegratedType(int type)
{
    return LoudnessTypes::isIntegrated(type);
}

bool PluginParams::isPeakType(int type)
{
    return LoudnessTypes::isPeak(type);
}

bool PluginParams::isChannelLinked(int type)
{
    return LoudnessTypes::isLinked(type);
}

bool PluginParams::isPerChannelType(int type)
{
    return LoudnessTypes::isPerChannel(type);
}

int PluginParams::getMeterKind(int type)
{
    return LoudnessTypes::meterKind(type);
}

int PluginParams::toUnlinkedType(int type)
{
    return LoudnessTypes::typeOf(getMeterKind(type), false);
}

int PluginParams::toLoudnessType(int kind, bool linked)
{
    return LoudnessTypes::typeOf(kind, linked);
}

bool PluginParams::isThresholdParam(int floatIndex)
{
    switch (floatIndex)
    {
    case PluginParamFloat::thresholdLUFS:
    case PluginParamFloat::thresholdDBFS:
    case PluginParamFloat::adaptiveThreshold:
    case PluginParamFloat::lowLevelThreshold:
    case PluginParamFloat::sidechainThreshold:
        return true;
    default:
        return false;
    }
}

int PluginParams::getEqBandParam(int band, int baseIndex)
{
    return (band >= 0 && band <= 7) ? baseIndex + band : baseIndex;
}

int PluginParams::getDetectorSlopeOrder(int slope)
{
    // 6, 12, 18, 24, 36, 48 dB/oct
    switch (slope)
    {
    case 1:
        return 2;
    case 2:
        return 3;
    case 3:
        return 4;
    case 4:
        return 6;
    case 5:
        return 8;
    default:
        return 1;
    }
}

int PluginParams::getUtilSlopeOrder(int slope)
{
    // 12, 18, 24, 36, 48 dB/oct
    switch (slope)
    {
    case 1:
        return 3;
    case 2:
        return 4;
    case 3:
        return 6;
    case 4:
        return 8;
    default:
        return 2;
    }
}

bool PluginParams::isEqBandTypeNotLowShelfOrNotch(int bandType)
{
    return bandType != 1 && bandType != 3;
}

int PluginParams::iirContourToContourType(int iirContourType)
{
    // "IIRContourTypeV2": 0 K-weighting, 1 ECMA-418, 2 ITU-R 468, 3 A-weighting, 4 C-weighting.
    switch (iirContourType)
    {
    case 1:
        return 2;
    case 2:
        return 6;
    case 3:
        return 7;
    case 4:
        return 8;
    default:
        return 1;
    }
}

int PluginParams::splContourToContourType(int splContourType)
{
    // "SPLContourType": 0 ISO 226:2003, 1 ISO 226:2023, 2 Fletcher-Munson.
    switch (splContourType)
    {
    case 1:
        return 4;
    case 2:
        return 5;
    default:
        return 3;
    }
}

int PluginParams::splChoiceToContourType(int splChoice)
{
    // LoudnessParams::getSPLContourStr: 0 none, 1 ECMA-418, 2 ISO 226:2003, 3 ISO 226:2023.
    switch (splChoice)
    {
    case 1:
        return 2;
    case 2:
        return 3;
    case 3:
        return 4;
    default:
        return 0;
    }
}
