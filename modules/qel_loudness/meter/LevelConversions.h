#pragma once

#include <cmath>
#include <limits>

// Conversions between linear amplitude and the two level scales the meters report:
// dBFS (RMS, sample peak) and LUFS (momentary, short-term, integrated loudness).
// LUFS here is the BS.1770 relation for one channel: loudness = 10*log10(x^2) - 0.691,
// the same offset the meter state subtracts from a mean-square energy.
// Every function is pure and real-time safe. A level of minus infinity means "no value";
// none of them returns NaN for a NaN input.
// The float forms compute in single precision throughout; keep that operation order
// (the build has -ffp-contract=off).

inline constexpr double lufsOffset = 0.691;
inline constexpr float lufsOffsetFloat = 0.691f;

inline float levelToLinear(bool isLufs, float level)
{
    if (isLufs)
        return std::sqrt(std::pow(10.0f, (level + lufsOffsetFloat) / 10.0f));
    if (std::isnan(level) || level < std::numeric_limits<float>::lowest())
        return 0.0f;
    return std::pow(10.0f, level * 0.05f);
}

inline double levelToLinear(bool isLufs, double level)
{
    if (isLufs)
        return std::sqrt(std::pow(10.0, (level + lufsOffset) / 10.0));
    if (std::isnan(level) || level < std::numeric_limits<double>::lowest())
        return 0.0;
    return std::pow(10.0, level * 0.05);
}

inline float linearToLevel(bool isLufs, float x)
{
    if (std::isnan(x))
        return -std::numeric_limits<float>::infinity();
    if (isLufs)
        return std::log(x * x) / 2.3025851f * 10.0f - lufsOffsetFloat;
    if (x <= 0.0f)
        return -std::numeric_limits<float>::infinity();
    return 20.0f * std::log10(x);
}

inline double linearToLevel(bool isLufs, double x)
{
    if (std::isnan(x))
        return -std::numeric_limits<double>::infinity();
    if (isLufs)
        return std::log(x * x) / 2.302585092994046 * 10.0 - lufsOffset;
    if (x <= 0.0)
        return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(x);
}

// A loudness plus the offset is 10*log10 of the mean square (what an RMS meter shows).
inline float removeLufsOffset(bool isLufs, float value)
{
    return isLufs ? value + lufsOffsetFloat : value;
}
inline double removeLufsOffset(bool isLufs, double value)
{
    return isLufs ? value + lufsOffset : value;
}
inline float applyLufsOffset(bool isLufs, float value)
{
    return isLufs ? value - lufsOffsetFloat : value;
}
inline double applyLufsOffset(bool isLufs, double value)
{
    return isLufs ? value - lufsOffset : value;
}
