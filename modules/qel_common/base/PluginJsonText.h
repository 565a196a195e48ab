#pragma once

#include <juce_core/juce_core.h>

// A scan of JSON text before it reaches juce::JSON, whose parser recurses once per nesting level
// (deep brackets would exhaust the stack) and silently ignores whatever follows the first
// complete value. Brackets inside strings are skipped; the text need not be valid JSON.
//
// False when brackets nest deeper than maxDepth, when a closing bracket comes before its opening
// one, or, unless allowTrailingText, when anything but
// whitespace follows the bracket that closes the outermost object or array.
bool isJsonTextWithinLimits(const juce::String& text, int maxDepth, bool allowTrailingText);
