#pragma once

// Before libebur128's header, whose channel names the meter's own channel enumeration repeats: the
// other way round, clang's -Wshadow flags the meter's in a batch that includes both.
#include "qel_loudness/meter/LoudnessMeterState.h"

#include <ebur128.h>

#include <memory>

namespace metertest
{
// A libebur128 state, the reference the meter is checked against, freed with its owner.
struct Ebur128Deleter
{
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using Ebur128Ptr = std::unique_ptr<ebur128_state, Ebur128Deleter>;
} // namespace metertest
