#pragma once

#include <cmath>
#include <cstddef>

// What an analysis takes in of the host's audio. A NaN or an infinity in the input (another
// plug-in's fault) is taken as silence, as the file reader reads such samples: one of them would
// otherwise stay in a running sum, a filter's state or a peak for good, and every level and
// spectrum drawn from it after would read NaN. The audio itself passes through untouched: only
// the copy an analysis works on is cleaned.
//
// [any thread] Allocates nothing, takes no lock; a select, not a branch, so that the loops
// vectorise.
inline float finiteOrSilence(float sample) noexcept
{
    return std::isfinite(sample) ? sample : 0.0f;
}

// out[i] := in[i], or 0 where in[i] is not finite. out may be in.
inline void copyFiniteSamples(const float* in, float* out, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = finiteOrSilence(in[i]);
}
