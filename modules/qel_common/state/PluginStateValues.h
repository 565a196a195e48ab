#pragma once

#include <juce_core/juce_core.h>

// Strict readers for values of the state tree. A restored chunk holds every property as text
// ("1.5", "3", "1"); JUCE's own var conversions read "abc" as 0 and "2x" as 2, so these parse the
// whole text instead. A value built in code (a number or a bool) is taken as it is.
// Each returns false and leaves the result untouched for a void, non-numeric or non-finite value.

// A finite number.
[[nodiscard]] bool readStateDouble(const juce::var& value, double& result);
// A finite number rounded to the nearest integer (ties to even) within the int range.
[[nodiscard]] bool readStateInt(const juce::var& value, int& result);
// A bool, a number (non-zero is true) or the text "true" / "false" in any case.
[[nodiscard]] bool readStateBool(const juce::var& value, bool& result);
