#pragma once

// How many times slower than the normal build a tree runs the same checks.

#include <cstdlib>

namespace testsupport
{
// The instrumented trees run the checks many times slower (ThreadSanitizer, with Mesa's software
// rasteriser beside it); their scripts set QEL_TEST_TIME_SCALE so that a wait meant as "long
// enough for this to happen" still is. A text that is no number, or a scale outside 1..100, would
// cut the normal limits short or wait for ever: it counts as 1. A stretch of audio or playback is
// no such wait: count the blocks or the position the check needs instead.
inline double parseTimeScale(const char* text)
{
    const double value = text != nullptr ? std::strtod(text, nullptr) : 1.0;
    return value >= 1.0 && value <= 100.0 ? value : 1.0;
}

inline double timeScale()
{
    static const double scale = parseTimeScale(std::getenv("QEL_TEST_TIME_SCALE"));
    return scale;
}
} // namespace testsupport
