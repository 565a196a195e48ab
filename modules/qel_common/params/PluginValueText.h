#pragma once

#include <juce_core/juce_core.h>

// Text-from-value and value-from-text functions for sliders ([message thread]). Parsers read the
// text's UTF-8 form with sscanf patterns: a pattern counts as read when its number was converted,
// even when the literal characters after the number are missing.

// The value truncated toward zero to a 32-bit integer ("-2" for -2.7); NaN gives "0" and values
// beyond the int range saturate.
juce::String formatValue(double value);

// Compression ratios: "4.00:1". Parsing tries "%lf:1", then "%lf"; 0 when neither reads a number.
juce::String formatRatioToOne(double value);
double parseRatioToOne(const juce::String& text);

// Expansion ratios: "1:2.50". Parsing tries "1:%lf", then "%lf"; 0 when neither reads a number.
juce::String formatOneToRatio(double value);
double parseOneToRatio(const juce::String& text);

// "hh:mm:ss" read with "%02d:%02d:%02d" -> seconds; 0 unless all three fields are read.
double parseHoursMinutesSeconds(const juce::String& text);
