#include "qel_common/params/PluginParams.h"

// Loudness types: 0 Momentary, 1 Short term, 2 RMS, 3 True Peak, 4 Peak, 5-9 the same five linked
// across channels, 10 Integrated, 11 Integrated linked, 12 Auto; 13 stands for "the type currently
// selected" in per-channel queries. Meter kinds: 0 Momentary, 1 Short term, 2 RMS, 3 True Peak,
// 4 Peak, 5 Integrated (a type without its linking).

bool PluginParams::isLufsType(int type)
{
    switch (type)
    {
    case 0:
    case 1:
    case 5:
    case 6:
    case 10:
    case 11:
        return true;
    default:
        return false;
    }
}

bool PluginParams::isIntegratedType(int type)
{
    return type == 10 || type == 11;
}

bool PluginParams::isPeakType(int type)
{
    return type == 3 || type == 4 || type == 8 || type == 9;
}

bool PluginParams::isChannelLinked(int type)
{
    return (type >= 5 && type <= 9) || type == 11;
}

bool PluginParams::isPerChannelType(int type)
{
    return (type >= 0 && type <= 4) || type == 10 || type == 13;
}

int PluginParams::getMeterKind(int type)
{
    if (type >= 1 && type <= 4)
        return type;
    if (type >= 5 && type <= 9)
        return type - 5;
    if (type == 10 || type == 11)
        return 5;
    return 0;
}

int PluginParams::toUnlinkedType(int type)
{
    const int kind = getMeterKind(type);
    return kind == 5 ? 10 : kind;
}

int PluginParams::toLoudnessType(int kind, bool linked)
{
    if (kind >= 1 && kind <= 4)
        return linked ? 5 + kind : kind;
    if (kind == 5)
        return linked ? 11 : 10;
    return linked ? 5 : 0;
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
