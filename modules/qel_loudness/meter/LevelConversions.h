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
static_assert(static_cast<float>(lufsOffset) == lufsOffsetFloat);

namespace LevelConversionsDetail
{
// One body for the float and the double form: every constant is rounded to T, so each form keeps
// computing in its own precision with the operations in the same order.
template <typename T>
T levelToLinear(bool isLufs, T level)
{
    if (isLufs)
        return std::sqrt(std::pow(T(10), (level + T(lufsOffset)) / T(10)));
    if (std::isnan(level) || level < std::numeric_limits<T>::lowest())
        return T(0);
    return std::pow(T(10), level * T(0.05));
}

template <typename T>
T linearToLevel(bool isLufs, T x)
{
    if (std::isnan(x))
        return -std::numeric_limits<T>::infinity();
    if (isLufs)
        return std::log(x * x) / T(2.302585092994046) * T(10) - T(lufsOffset);
    if (x <= T(0))
        return -std::numeric_limits<T>::infinity();
    return T(20) * std::log10(x);
}
} // namespace LevelConversionsDetail

inline float levelToLinear(bool isLufs, float level)
{
    return LevelConversionsDetail::levelToLinear(isLufs, level);
}
inline double levelToLinear(bool isLufs, double level)
{
    return LevelConversionsDetail::levelToLinear(isLufs, level);
}
inline float linearToLevel(bool isLufs, float x)
{
    return LevelConversionsDetail::linearToLevel(isLufs, x);
}
inline double linearToLevel(bool isLufs, double x)
{
    return LevelConversionsDetail::linearToLevel(isLufs, x);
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
