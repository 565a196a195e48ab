#pragma once

#include <limits>

// The non-finite levels the tests feed and expect, in the precision of the product's levels.
// Defined once here rather than in each test source: a folder's sources compile together in batches.
namespace testsupport
{
inline constexpr float inf = std::numeric_limits<float>::infinity();
inline constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
} // namespace testsupport
