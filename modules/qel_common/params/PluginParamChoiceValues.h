#pragma once

// Names for the choice values of the int parameters that code compares against. A value is the
// index of its text in that parameter's list (PluginParamChoices.cpp) and is stored in presets and
// saved states, so the numbers never change; only the names are added here.

// "gateAttackMode" and "gateReleaseMode": "sync", "ms", "ms-soft".
namespace GateModes
{
enum Value : int
{
    sync = 0,
    ms = 1,
    msSoft = 2
};
} // namespace GateModes

// "channelMode": "Channel-linked", "Channel-select".
namespace ChannelModes
{
enum Value : int
{
    linked = 0,
    select = 1
};
} // namespace ChannelModes

// "rasterType": "None", "Histogram: Spectral".
namespace RasterTypes
{
enum Value : int
{
    none = 0,
    spectralHistogram = 1
};
} // namespace RasterTypes

// "rasterOrientation": "Vertical", "Horizontal".
namespace RasterOrientations
{
enum Value : int
{
    vertical = 0,
    horizontal = 1
};
} // namespace RasterOrientations

// "fftWindowType": "Rect", "Hann", "Hamming", "Blackman", "Kaiser".
namespace FftWindowTypes
{
enum Value : int
{
    rect = 0,
    hann = 1,
    hamming = 2,
    blackman = 3,
    kaiser = 4
};
} // namespace FftWindowTypes

// "limiterMode": "Limiter: Disabled", "Limiter: True Peak", "Limiter: Peak".
namespace LimiterModes
{
enum Value : int
{
    disabled = 0,
    truePeak = 1,
    peak = 2
};
} // namespace LimiterModes

// "lookaheadModeV2" (and "lookaheadMode"): 0 is "Look-ahead: OFF"; 1 .. 8 pick how the
// look-ahead window is read.
namespace LookaheadModes
{
enum Value : int
{
    off = 0
};
} // namespace LookaheadModes

// "adaptiveType": "Silence", "Threshold".
namespace AdaptiveTypes
{
enum Value : int
{
    silence = 0,
    threshold = 1
};
} // namespace AdaptiveTypes

// "dynamicsType": 0 maps source to target; 1 .. 5 are the compression, expansion and soft
// limiting curves.
namespace DynamicsTypes
{
enum Value : int
{
    sourceToTarget = 0,
    compressionDownward = 1,
    compressionUpward = 2,
    expansionDownward = 3,
    expansionUpward = 4,
    softLimiting = 5
};
} // namespace DynamicsTypes

// "layoutSourceMode" (and the target and output layout modes): "None", "Auto", then the view
// alone and the two overlays ("Source over Target", "Source over Output": over the first and the
// second other view, in source, target, output order).
namespace LayoutModes
{
enum Value : int
{
    none = 0,
    automatic = 1,
    alone = 2,
    overFirstOther = 3,
    overSecondOther = 4
};

// A mode that shows a panel of its own (Auto aside, which each view reads its own way).
constexpr bool showsPanel(int mode) noexcept
{
    return mode >= alone && mode <= overSecondOther;
}
} // namespace LayoutModes

// "rateMode": "OFF", "Peak", "Fixed".
namespace RateModes
{
enum Value : int
{
    off = 0,
    peak = 1,
    fixed = 2
};
} // namespace RateModes

// "attackUnits" and "releaseUnits": samples, ms, beats, look-ahead.
namespace TimeUnits
{
enum Value : int
{
    samples = 0,
    ms = 1,
    beats = 2,
    lookahead = 3
};
} // namespace TimeUnits

// "trueGainModeV2" (and "trueGainMode"): "Compensated Gain Control", "Compensated AGC",
// "Translation Check", "Gain Control". Two of them steer by sound pressure levels, two by a gain.
namespace TrueGainModes
{
enum Value : int
{
    compensatedGainControl = 0,
    compensatedAgc = 1,
    translationCheck = 2,
    gainControl = 3
};

// The target is a sound pressure level ("targetSPL").
constexpr bool steersBySpl(int mode) noexcept
{
    return mode == compensatedAgc || mode == translationCheck;
}

// The target is a gain ("trueGainV3").
constexpr bool steersByGain(int mode) noexcept
{
    return mode == compensatedGainControl || mode == gainControl;
}
} // namespace TrueGainModes

// "distributionRangeType": "Min/Max", "Loudness/Range".
namespace DistributionRangeTypes
{
enum Value : int
{
    minMax = 0,
    loudnessRange = 1
};
} // namespace DistributionRangeTypes

// "IIRContourTypeV2": "K-weighting", "ECMA-418", "ITU-R 468", "A-Weighting", "C-Weighting".
namespace IirContourTypes
{
enum Value : int
{
    kWeighting = 0,
    ecma418 = 1,
    itu468 = 2,
    aWeighting = 3,
    cWeighting = 4
};
inline constexpr int count = 5;
} // namespace IirContourTypes

// "calibrationSignalTypeV2": three speaker signals, then two headphone dialogs.
namespace CalibrationSignalTypes
{
enum Value : int
{
    speakersPinkNoiseBandLimited = 0,
    speakersSine1kHz = 1,
    speakersPinkNoiseFull = 2,
    headphonesDialogMale = 3,
    headphonesDialogFemale = 4
};

// A dialog recorded for headphones, which plays at the level it was made for.
constexpr bool isHeadphoneDialog(int type) noexcept
{
    return type == headphonesDialogMale || type == headphonesDialogFemale;
}
} // namespace CalibrationSignalTypes
