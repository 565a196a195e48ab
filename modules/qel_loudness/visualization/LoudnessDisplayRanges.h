#pragma once

#include "qel_loudness/visualization/LoudnessRasterRows.h"

#include <array>
#include <limits>

// The display's level and delta ranges (dB) and how the automatic range follows the spectra:
// plain functions of numbers that the raster pass calls once per frame. [render thread; pure]
//
// The table holds 32 (low, high) pairs used as (shown, target) couples:
//   0, 2, 3   shown level range of the source, target and output type   8, 10, 11 their targets
//   4 .. 7    shown delta range by type (6 target, 7 output are used)    12 .. 15 their targets
//   16 .. 19  shown level range of each panel (16 + panel type)          24 .. 27 their targets
//   20 .. 23  shown delta range of each panel                            28 .. 31 their targets
// Panel type 1 (entries 17, 21, 25, 29) is the whole view: every type drawn in any panel counts.
// Entries 1 and 9 (the normal type has no level range) keep (-inf, +inf).
namespace LoudnessDisplayRanges
{
constexpr float inf = std::numeric_limits<float>::infinity();

struct Range
{
    float low = -inf;
    float high = inf;
    bool operator==(const Range&) const = default;
};

constexpr int tableSize = 32;
using Table = std::array<Range, tableSize>;

constexpr int levelShown(int type)
{
    return type;
}
constexpr int levelTarget(int type)
{
    return 8 + type;
}
constexpr int panelLevelShown(int panel)
{
    return 16 + panel;
}
constexpr int panelLevelTarget(int panel)
{
    return 24 + panel;
}
constexpr int panelDeltaShown(int panel)
{
    return 20 + panel;
}
constexpr int panelDeltaTarget(int panel)
{
    return 28 + panel;
}

// How many level labels fit along a level axis: floor (length / unit), at least 1 (length: the
// label area's width for a bottom axis, its height for a side axis; unit: the room of one label).
int labelRoom(float length, float unit) noexcept;

// The step between level labels for a range of the given width when `room` labels fit: the first
// of 0.1, 0.5, 1, 2, 3, 6, 12, 18, 24, 30, 36, 48 dB that needs no more labels than that, else
// 60 (on a very short axis that may still crowd it: the 2D layer then leaves out labels that would
// touch, LoudnessAxisLabels::SideLabelSpacer). Without any level axis (room below 1) the step is
// -inf.
float tickStep(float width, int room) noexcept;

// The shown range follows its target; low and high (dB) of the pairs.
struct Smoothing
{
    bool smoothing = false; // bool "rangeAuto": ease towards the target, keep small jitter out
    bool hold = false;      // keep the shown range still (a marker is being dragged)
    double nowMs = 0.0;
    double lastMs = -std::numeric_limits<double>::infinity(); // time of the previous update
    int labelRoom = 1; // labels that fit on the level axes (the step decides what "small" is)
};

// Moves the target towards (newLow, newHigh) and the shown range towards the target: widening
// within 30 ms, narrowing within 300 ms; without smoothing both jump. The target keeps an end
// while the new one stays within one label step of it and does not leave its 10 % pad. The shown
// range ends within -160 .. 40 dB (-70 .. 70 for a delta range) with low <= high.
void smoothRange(Range& shown, Range& target, float newLow, float newHigh, bool delta, const Smoothing& s) noexcept;

// Which measurement types (0 source, 1 normal, 2 target, 3 output) each panel draws; index 1 is
// the whole view (every type drawn in any panel).
using PanelTypes = std::array<std::array<bool, 4>, 4>;
PanelTypes typesDrawn(const LoudnessRasterRows::Layout& layout) noexcept;

struct AutoRangeInputs
{
    bool autoRange = false;  // bool "rangeAuto"
    bool hold = false;       // the component's hold flag (only while auto)
    bool perChannel = false; // spectral raster with auto range: levels come from the spectra
    double nowMs = 0.0;
    float loudnessMin = -60.0f, loudnessMax = 0.0f; // the manual range
    float deltaMin = -12.0f, deltaMax = 12.0f;
    LoudnessRasterRows::Layout layout;
    // Per type, the span of the spectra's levels (+inf, -inf when none); read with perChannel.
    std::array<Range, 4> spectrumLevels{Range{inf, -inf}, Range{inf, -inf}, Range{inf, -inf}, Range{inf, -inf}};
    int labelRoom = 1;
};

// One frame's update of the table: the level ranges of the types (the manual range, or the
// spectra's span padded to at least 3 dB, else by 10 %), the delta ranges, then the panels' ranges
// as the union of the types they draw (with auto at most 120 dB deep). lastMs is read and then set
// to inputs.nowMs.
void updateAutoRange(Table& table, double& lastMs, const AutoRangeInputs& inputs) noexcept;

// Whether two tables show different ranges: a bound that moved by more than a thousandth of a dB
// or turned finite or not. The auto range approaches its target exponentially; below that step
// the picture no longer changes.
bool differ(const Table& a, const Table& b) noexcept;

// The level range the rows and labels of a panel use: its own with "rangePerPanel", else the
// whole view's.
inline Range panelLevelRange(const Table& table, int panelType, bool rangePerPanel) noexcept
{
    const int t = rangePerPanel && panelType >= 0 && panelType < 4 ? panelType : 1;
    return table[(size_t) panelLevelShown(t)];
}
} // namespace LoudnessDisplayRanges
