#pragma once

#include <juce_core/juce_core.h>

// Number and time texts of the file-check reports, independent of the process locale (a host may
// have set LC_NUMERIC to a locale with a decimal comma; printf-style formatting would follow it).
namespace fileCheckFormat
{
// Fixed-point with exactly `decimals` decimals and a point, rounded to nearest; the sign of a
// small negative value is kept (-0.001 with 2 decimals is "-0.00"). Finite values only.
juce::String fixed(double value, int decimals);

// Local time as ISO 8601 with separators and milliseconds, then "Z" for a zero UTC offset or
// the offset as +hh:mm / -hh:mm: 2026-03-01T14:05:09.042+01:00.
juce::String isoTime(juce::Time time);
} // namespace fileCheckFormat
