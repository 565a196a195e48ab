#pragma once

#include <vector>

// EBU Tech 3342's loudness range cases, shared by the meter's and the file check's groups: 1 kHz
// sine steps at these levels (dBFS), each held for 20 s at 48 kHz, and the loudness range (LU)
// the steps must measure (within 1 LU).
namespace LoudnessTestRangeCases
{
struct RangeCase
{
    std::vector<double> levels;
    double expectedLra;
};

inline constexpr int framesPerLevel = 960000;

inline const RangeCase cases[] = {
    {{-20.0, -30.0}, 10.0}, {{-20.0, -15.0}, 5.0}, {{-40.0, -20.0}, 20.0}, {{-50.0, -35.0, -20.0, -35.0, -50.0}, 15.0}};
} // namespace LoudnessTestRangeCases
