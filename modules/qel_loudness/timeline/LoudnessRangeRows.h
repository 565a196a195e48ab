#pragma once

#include "qel_common/params/PluginValueNames.h"

#include <array>
#include <utility>
#include <vector>

// Operations on the per-channel range rows of the optimisation state (sourceRanges,
// distributionRanges, distributionCentres): one row per channel, holding for each loudness type
// 0..11 a pair (first, second), the minimum and maximum of the range rows. A type argument of 13
// selects all twelve types; any other value outside 0..11 selects none.
//
// Threads: no lock inside; the engine serialises access to its rows.
namespace LoudnessRangeRows
{
// The bounds a row holds before anything was measured.
inline constexpr float defaultMinimum = -160.0f;
inline constexpr float defaultMaximum = 40.0f;

// One pair per loudness type 0-11: (minimum, maximum) or, for the centres, (centre, width).
using Row = std::array<std::pair<float, float>, LoudnessTypes::count>;
using Rows = std::vector<Row>;

// Every type at (defaultMinimum, defaultMaximum).
Row defaultRow();

// Sets the first (second) value of every selected type to x in every row. A NaN is ignored.
void fillMinima(Rows& rows, int type, float x);
void fillMaxima(Rows& rows, int type, float x);

// Sets the first (second) value of every selected type to x: in every row when row is -1 or the
// type is linked (5..9, 11), otherwise in that row only; a row outside the vector is ignored, and
// so is a NaN.
void setMinimum(Rows& rows, int type, int row, float x);
void setMaximum(Rows& rows, int type, int row, float x);

// Row -1: the smallest first value (the largest second value) of the type over all rows; any
// other row: that row's value. Non-finite values are skipped. The default range bound (-160 for
// the minimum, 40 for the maximum) for an empty vector, a row outside it, a type outside 0..11,
// or when no finite value is found.
float minimum(const Rows& rows, int type, int row);
float maximum(const Rows& rows, int type, int row);
} // namespace LoudnessRangeRows
