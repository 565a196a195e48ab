#pragma once

#include <juce_core/juce_core.h>

// A scan of JSON text before it reaches juce::JSON, whose parser recurses once per nesting level
// (deep brackets would exhaust the stack), adds each member of an object after a linear search
// of the members before it and each new member name to a sorted pool of names (both quadratic:
// one object of 50,000 members takes most of a second, millions take hours), and silently
// ignores whatever follows the first complete value. Brackets and quotes inside strings (in
// double or, as the parser also takes values, single quotes) are skipped; the text need not be
// valid JSON.
//
// False when the text is not valid UTF-8 (a string made from damaged bytes keeps them, and a
// character walk steps over the terminating zero after a truncated sequence), when brackets nest
// deeper than maxDepth, when a closing bracket comes before its opening one, when an object holds
// more than maxJsonMembersPerObject members or the text more than maxJsonMembers members in all,
// or, unless allowTrailingText, when anything but whitespace follows the bracket that closes the
// outermost object or array.
bool isJsonTextWithinLimits(const juce::String& text, int maxDepth, bool allowTrailingText);

// The member limits of every outside JSON text: the product's own objects hold a dozen members,
// a store of a thousand presets some ten thousand. Within them the parser's searches cost a few
// hundredths of a second at most.
inline constexpr int maxJsonMembersPerObject = 4096;
inline constexpr int maxJsonMembers = 65536;

// juce::JSON::parse of outside text, after isJsonTextWithinLimits (trailing text allowed, as the
// parser ignores it). A text beyond the limits fails with "The JSON text is damaged, nests deeper
// than <maxDepth> levels or holds too many members." and leaves `result` void; otherwise the
// parser's own result. Parsing and writing back are then linear in the text's size.
[[nodiscard]] juce::Result parseJsonWithinLimits(const juce::String& text, int maxDepth, juce::var& result);
