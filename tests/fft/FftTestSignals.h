#pragma once

#include "qel_common/fft/PluginAlignedMemory.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace fft_test
{
// Deterministic uniform noise in [-1, 1) (xorshift32, fixed seed per call site).
inline std::vector<double> noise(int count, std::uint32_t seed)
{
    std::vector<double> values(static_cast<std::size_t>(count));
    auto state = seed == 0 ? 1u : seed;
    for (auto& value : values)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        value = static_cast<double>(state) / 2147483648.0 - 1.0;
    }
    return values;
}

// Direct DFT of one bin, twiddles indexed exactly (k n mod N). Tables and sums are long double
// (64-bit mantissa on x86-64), so the reference's own rounding stays far below a double FFT's.
class DirectDft
{
public:
    explicit DirectDft(int size)
        : n(size), cosines(static_cast<std::size_t>(size)), sines(static_cast<std::size_t>(size))
    {
        for (int j = 0; j < size; ++j)
        {
            const auto angle = 2.0L * std::numbers::pi_v<long double> * j / size;
            cosines[static_cast<std::size_t>(j)] = std::cos(angle);
            sines[static_cast<std::size_t>(j)] = std::sin(angle);
        }
    }

    std::complex<double> bin(const std::vector<double>& x, int k) const
    {
        long double re = 0.0L, im = 0.0L;
        for (int i = 0; i < n; ++i)
        {
            const auto j = static_cast<std::size_t>((static_cast<std::int64_t>(k) * i) % n);
            re += x[static_cast<std::size_t>(i)] * cosines[j];
            im -= x[static_cast<std::size_t>(i)] * sines[j];
        }
        return {static_cast<double>(re), static_cast<double>(im)};
    }

private:
    int n;
    std::vector<long double> cosines, sines;
};

inline double l2Norm(const std::vector<double>& x)
{
    double sum = 0.0;
    for (auto v : x)
        sum += v * v;
    return std::sqrt(sum);
}
} // namespace fft_test
