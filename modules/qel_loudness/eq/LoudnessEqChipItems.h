#pragma once

// The items of the equaliser's and the meter sections' chip strips: the high-pass, the eight
// bands, the low-pass, then the side chips. Selections and drags carry these numbers and the
// tests look items up by them, so the values never change; -1 stands for no item.
namespace EqChipItems
{
enum Item : int
{
    none = -1,
    highPass = 0,
    firstBand = 1, // bands 1 .. 8 are items 1 .. 8
    lastBand = 8,
    lowPass = 9,
    weighting = 10,     // "WT"
    spl = 11,           // "SPL"
    adaptive = 12,      // "ADP"
    attackRelease = 13, // "A/R"
    output = 14         // "OUT"
};

// The chips of the first row: the two filters and the bands.
constexpr bool isFilterOrBand(int item) noexcept
{
    return item >= highPass && item <= lowPass;
}

// The items an extended strip shows: the first row, "WT", "A/R" and "OUT".
constexpr bool isShownExtended(int item) noexcept
{
    return (item >= highPass && item <= weighting) || item == attackRelease || item == output;
}
} // namespace EqChipItems
