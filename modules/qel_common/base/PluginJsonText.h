#pragma once

#include <juce_core/juce_core.h>

// A scan of JSON text before it reaches juce::JSON, whose parser recurses once per nesting level
// (deep brackets would exhaust the stack) and silently ignores whatever follows the first
// complete value. Brackets inside strings are skipped; the text need not be valid JSON.
//
// False when the text is not valid UTF-8 (a string made from damaged bytes keeps them, and a
// character walk steps over the terminating zero after a truncated sequence), when brackets nest
// deeper than maxDepth, when a closing bracket comes before its opening one, or, unless
// allowTrailingText, when anything but whitespace follows the bracket that closes the outermost
// object or array.
bool isJsonTextWithinLimits(const juce::String& text, int maxDepth, bool allowTrailingText);

// juce::JSON::parse of outside text, after isJsonTextWithinLimits (trailing text allowed, as the
// parser ignores it). A text beyond the limits fails with "The JSON text is damaged or nests
// deeper than <maxDepth> levels." and leaves `result` void; otherwise the parser's own result.
// Parsing and writing back are then linear in the text's size.
juce::Result parseJsonWithinLimits(const juce::String& text, int maxDepth, juce::var& result);
