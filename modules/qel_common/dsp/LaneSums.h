#pragma once

#include <cstddef>

// Sums of many doubles in eight independent lanes. A plain running sum is one dependent add per
// value, so it runs at the adder's latency and stays scalar; eight lanes let the compiler issue
// the adds side by side (as SIMD adds where the values are contiguous). The result differs from
// the running sum only by rounding.
namespace LaneSums
{
inline constexpr std::size_t lanes = 8;

inline double combine(const double (&lane)[lanes])
{
    return ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
}

// x[0] + ... + x[n - 1].
inline double sum(const double* x, std::size_t n)
{
    double lane[lanes] = {};
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        for (std::size_t j = 0; j < lanes; ++j)
            lane[j] += x[i + j];
    double s = combine(lane);
    for (; i < n; ++i)
        s += x[i];
    return s;
}

// x[0]² + x[stride]² + ... over n values taken every `stride` doubles (one channel of
// interleaved frames).
inline double sumOfSquares(const double* x, std::size_t n, std::size_t stride)
{
    double lane[lanes] = {};
    std::size_t i = 0;
    if (stride == 1)
    {
        for (; i + lanes <= n; i += lanes)
            for (std::size_t j = 0; j < lanes; ++j)
                lane[j] += x[i + j] * x[i + j];
    }
    else
    {
        for (; i + lanes <= n; i += lanes)
            for (std::size_t j = 0; j < lanes; ++j)
            {
                const double v = x[(i + j) * stride];
                lane[j] += v * v;
            }
    }
    double s = combine(lane);
    for (; i < n; ++i)
    {
        const double v = x[i * stride];
        s += v * v;
    }
    return s;
}
} // namespace LaneSums
