/*
 * Writes and reads the lower and upper bounds kept per channel and loudness type. The public
 * functions differ only in which half of the pair they pass, as a pointer to member, to the shared
 * set and query, and in the comparison and fallback used for reading. NaN is refused on writing,
 * while an infinity is stored and then skipped on reading.
 */
#include "qel_loudness/timeline/LoudnessRangeRows.h"

#include "qel_common/params/PluginParams.h"

#include <cmath>

namespace LoudnessRangeRows
{
namespace
{
using Bound = float std::pair<float, float>::*;

constexpr int typeCount = LoudnessTypes::count;

// LOUDNESS_TYPE_CURRENT acts as a wildcard here, whereas query rejects it and returns the
// fallback.
bool selects(int type, int t)
{
    return type == LOUDNESS_TYPE_CURRENT || type == t;
}

// Row -1 (and a linked type) reaches every row.
void set(Rows& rows, int type, int row, Bound bound, float x)
{
    if (std::isnan(x))
        return;
    for (int t = 0; t < typeCount; ++t)
    {
        if (!selects(type, t))
            continue;
        if (row == -1 || PluginParams::isChannelLinked(t))
            for (auto& r : rows)
                r[(std::size_t) t].*bound = x;
        else if (row >= 0 && (std::size_t) row < rows.size())
            rows[(std::size_t) row][(std::size_t) t].*bound = x;
    }
}

// better(a, b): a should replace b as the answer.
template <typename Better>
float query(const Rows& rows, int type, int row, Bound bound, float fallback, Better better)
{
    // Checked before the casts below, which would turn a negative index into a huge one.
    if (type < 0 || type >= typeCount || row < -1 || (row >= 0 && (std::size_t) row >= rows.size()))
        return fallback;
    if (row >= 0)
    {
        const float v = rows[(std::size_t) row][(std::size_t) type].*bound;
        return std::isfinite(v) ? v : fallback;
    }
    bool found = false;
    float result = fallback;
    for (const auto& r : rows)
    {
        const float v = r[(std::size_t) type].*bound;
        // The first finite value must win outright: with minima of -30 and -20, comparing against
        // the -160 fallback would return -160 instead of -30.
        if (std::isfinite(v) && (!found || better(v, result)))
        {
            result = v;
            found = true;
        }
    }
    return result;
}
} // namespace

Row defaultRow()
{
    Row row;
    row.fill({defaultMinimum, defaultMaximum});
    return row;
}

void fillMinima(Rows& rows, int type, float x)
{
    set(rows, type, -1, &std::pair<float, float>::first, x);
}

void fillMaxima(Rows& rows, int type, float x)
{
    set(rows, type, -1, &std::pair<float, float>::second, x);
}

void setMinimum(Rows& rows, int type, int row, float x)
{
    set(rows, type, row, &std::pair<float, float>::first, x);
}

void setMaximum(Rows& rows, int type, int row, float x)
{
    set(rows, type, row, &std::pair<float, float>::second, x);
}

float minimum(const Rows& rows, int type, int row)
{
    return query(rows, type, row, &std::pair<float, float>::first, defaultMinimum,
                 [](float a, float b) { return a < b; });
}

float maximum(const Rows& rows, int type, int row)
{
    return query(rows, type, row, &std::pair<float, float>::second, defaultMaximum,
                 [](float a, float b) { return a > b; });
}
} // namespace LoudnessRangeRows
