#pragma once

// The single bits of a meter state's mode. The composite meterMode* values of
// LoudnessMeterState.h are a measurement's bit together with the bits of the windows it is
// computed from (every measurement needs the momentary window); a caller that switches one
// measurement off clears its single bit only.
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
