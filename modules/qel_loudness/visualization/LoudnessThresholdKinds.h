#pragma once

// Names for the small numbers a threshold band and its pointer handling carry. Saved layouts use
// the drag and panel kinds' numbers, so their values never change.

// The marker kind of a band (dragKind): what a drag edits and how.
namespace ThresholdDragKinds
{
enum Value : int
{
    none = 0, // not draggable
    threshold = 1,
    otherThreshold = 2,
    sourceRange = 3,
    targetRange = 4,          // its hover text adds the average of a two-sided band
    targetRangeSymmetric = 5, // edges move symmetrically about the centre
    distributionRange = 6,
    distributionLoudnessRange = 7, // symmetric like 5
    sourcePercentiles = 8,         // read in %
    guardBand = 9,                 // read in %
    lowLevelThreshold = 10,
    sidechainThreshold = 11,
    limiterThreshold = 12,
    limiterCeiling = 13
};

// The edges of kinds 5 and 7 move about the band's centre.
constexpr bool isSymmetric(int kind) noexcept
{
    return kind == targetRangeSymmetric || kind == distributionLoudnessRange;
}
} // namespace ThresholdDragKinds

// The part of a band a drag holds (pointer state only: nothing stores it).
namespace GrabbedEdges
{
enum Value : int
{
    none,
    low,
    wholeBand,
    high
};
} // namespace GrabbedEdges

// The panel a band belongs to, which also names its display colour; a band on the normal panel
// records no region.
namespace PanelKinds
{
enum Value : int
{
    source = 0,
    normal = 1,
    target = 2,
    output = 3
};
} // namespace PanelKinds

// What a band spans along its panel's value axis (mode).
namespace ThresholdModes
{
enum Value : int
{
    lowToHigh = 0,     // two-sided: low .. high
    axisMinToHigh = 1, // one-sided: the axis minimum .. high (the band ends at high)
    lowToAxisMax = 2   // one-sided: low .. the axis maximum (the band starts at low)
};
} // namespace ThresholdModes

// How a band is drawn (style): a dashed band is faint and has no edge line when one-sided.
namespace ThresholdStyles
{
enum Value : int
{
    plain = 0,
    dashed = 1
};
} // namespace ThresholdStyles
