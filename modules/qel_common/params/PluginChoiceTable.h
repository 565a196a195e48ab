#pragma once

#include <array>
#include <cstddef>

// Lookups by choice value in a table that lists one entry per value from 0 up: the texts of a
// choice list, or the number a choice stands for. A stored value outside the table (an old or
// damaged state) reads as the fallback, which is the first entry unless given.
template <typename T, std::size_t N>
constexpr T pickChoice(const std::array<T, N>& table, int value, T fallback) noexcept
{
    return (value >= 0 && (std::size_t) value < N) ? table[(std::size_t) value] : fallback;
}

template <typename T, std::size_t N>
constexpr T pickChoice(const std::array<T, N>& table, int value) noexcept
{
    return pickChoice(table, value, table[0]);
}
