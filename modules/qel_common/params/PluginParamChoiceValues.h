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
// alone and the two overlays.
namespace LayoutModes
{
enum Value : int
{
    none = 0,
    automatic = 1
};
} // namespace LayoutModes
