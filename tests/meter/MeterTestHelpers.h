#pragma once

#include "qel_loudness/meter/LoudnessMeterState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace metertest
{
using StatePtr = LoudnessMeterStatePtr;

// Feeds interleaved material in blocks of `block` frames (the last one shorter).
inline void feed(LoudnessMeterState* st, const std::vector<float>& interleaved, std::size_t block, double scale = 1.0)
{
    const std::size_t frames = interleaved.size() / st->channels;
    for (std::size_t start = 0; start < frames; start += block)
    {
        const std::size_t n = std::min(block, frames - start);
        ASSERT_EQ(meterStateAddFrames(st, interleaved.data() + start * st->channels, n, scale), 0);
    }
}

inline double integrated(LoudnessMeterState* st)
{
    double v = std::nan("");
    EXPECT_EQ(meterStateLoudnessGlobal(st, &v), 0);
    return v;
}

inline double momentary(LoudnessMeterState* st)
{
    double v = std::nan("");
    EXPECT_EQ(meterStateLoudnessWindow(st, &v), 0);
    return v;
}

inline double shortTerm(LoudnessMeterState* st)
{
    double v = std::nan("");
    EXPECT_EQ(meterStateLoudnessShortTermWindow(st, &v), 0);
    return v;
}

inline double range(LoudnessMeterState* st)
{
    double v = std::nan("");
    EXPECT_EQ(meterStateLoudnessRange(st, &v), 0);
    return v;
}

inline double dB(double linear)
{
    return 20.0 * std::log10(linear);
}

// Every measurement, with and without histogram storage.
inline constexpr int allModes = 0x3F;
} // namespace metertest
