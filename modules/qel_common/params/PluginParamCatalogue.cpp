#include "qel_common/params/PluginParams.h"

#include "qel_common/params/PluginChoiceTable.h"

// The loudness-type rules live once, in PluginValueNames.h.

namespace
{
// Filter orders of the slope choices, one entry per choice value; a value outside reads as the
// first. "detectorSlope": 6, 12, 18, 24, 36, 48 dB/oct. "utilSlope": 12, 18, 24, 36, 48 dB/oct.
constexpr std::array<int, 6> detectorSlopeOrders{1, 2, 3, 4, 6, 8};
constexpr std::array<int, 5> utilSlopeOrders{2, 3, 4, 6, 8};

// LoudnessContourType values of the contour choices.
// "IIRContourTypeV2": K-weighting, ECMA-418, ITU-R 468, A-weighting, C-weighting.
constexpr std::array<int, 5> contourTypesOfIirChoice{1, 2, 6, 7, 8};
// "SPLContourType": ISO 226:2003, ISO 226:2023, Fletcher-Munson.
constexpr std::array<int, 3> contourTypesOfSplChoice{3, 4, 5};
// LoudnessParams::getSPLContourStr: none, ECMA-418, ISO 226:2003, ISO 226:2023.
constexpr std::array<int, 4> contourTypesOfSplContourChoice{0, 2, 3, 4};
} // namespace

// clang-format off
bool PluginParams::isLufsType(int type) { return LoudnessTypes::isLufs(type); }
bool PluginParams::isIntegratedType(int type) { return LoudnessTypes::isIntegrated(type); }
bool PluginParams::isPeakType(int type) { return LoudnessTypes::isPeak(type); }
bool PluginParams::isChannelLinked(int type) { return LoudnessTypes::isLinked(type); }
bool PluginParams::isPerChannelType(int type) { return LoudnessTypes::isPerChannel(type); }
int PluginParams::getMeterKind(int type) { return LoudnessTypes::meterKind(type); }
int PluginParams::toUnlinkedType(int type) { return LoudnessTypes::typeOf(getMeterKind(type), false); }
int PluginParams::toLoudnessType(int kind, bool linked) { return LoudnessTypes::typeOf(kind, linked); }
// clang-format on

bool PluginParams::isThresholdParam(int floatIndex)
{
    switch (floatIndex)
    {
        case PluginParamFloat::thresholdLUFS:
        case PluginParamFloat::thresholdDBFS:
        case PluginParamFloat::adaptiveThreshold:
        case PluginParamFloat::lowLevelThreshold:
        case PluginParamFloat::sidechainThreshold: return true;
        default: return false;
    }
}

int PluginParams::getEqBandParam(int band, int baseIndex)
{
    return (band >= 0 && band <= 7) ? baseIndex + band : baseIndex;
}

int PluginParams::getDetectorSlopeOrder(int slope)
{
    return pickChoice(detectorSlopeOrders, slope);
}

int PluginParams::getUtilSlopeOrder(int slope)
{
    return pickChoice(utilSlopeOrders, slope);
}

bool PluginParams::isEqBandTypeNotLowShelfOrNotch(int bandType)
{
    return bandType != 1 && bandType != 3;
}

int PluginParams::iirContourToContourType(int iirContourType)
{
    return pickChoice(contourTypesOfIirChoice, iirContourType);
}

int PluginParams::splContourToContourType(int splContourType)
{
    return pickChoice(contourTypesOfSplChoice, splContourType);
}

int PluginParams::splChoiceToContourType(int splChoice)
{
    return pickChoice(contourTypesOfSplContourChoice, splChoice);
}
