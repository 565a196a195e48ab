#pragma once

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
