#pragma once

#include "qel_loudness/meter/LoudnessMeterState.h"

// The single bits of a meter state's mode. The composite meterMode* values are a measurement's
// bit together with the bits of the windows it is computed from (every measurement needs the
// momentary window); a caller that switches one measurement off clears its single bit only.
namespace MeterModeBits
{
inline constexpr int momentary = 0x01;
inline constexpr int shortTerm = 0x02;
inline constexpr int integrated = 0x04;
inline constexpr int loudnessRange = 0x08;
inline constexpr int samplePeak = 0x10;
inline constexpr int truePeak = 0x20;
inline constexpr int histogram = 0x40;
} // namespace MeterModeBits

static_assert(meterModeMomentary == MeterModeBits::momentary);
static_assert(meterModeShortTerm == (MeterModeBits::momentary | MeterModeBits::shortTerm));
static_assert(meterModeIntegrated == (MeterModeBits::momentary | MeterModeBits::integrated));
static_assert(meterModeLoudnessRange
              == (MeterModeBits::momentary | MeterModeBits::shortTerm | MeterModeBits::loudnessRange));
static_assert(meterModeSamplePeak == (MeterModeBits::momentary | MeterModeBits::samplePeak));
static_assert(meterModeTruePeak == (MeterModeBits::momentary | MeterModeBits::samplePeak | MeterModeBits::truePeak));
static_assert(meterModeHistogram == MeterModeBits::histogram);
