#pragma once

#include <juce_core/juce_core.h>

// Input paths of the command-line tools.

// The file a command-line path names: a path beginning with "/" or "~" is used as it is ("~"
// is the home folder), any other is taken relative to the current working directory.
juce::File resolveCommandLinePath(const juce::String& path);

// True when both name the same file: equal full paths, or both exist and are the same file on
// disk (same device and inode), which also catches symbolic links, hard links and different
// spellings of one path.
bool refersToSameFile(const juce::File& a, const juce::File& b);

// True for an existing regular file, symbolic links followed; false for folders, FIFOs, devices
// and sockets, which must not be opened as input (reads block, fail or never end).
bool isRegularFile(const juce::File& file);

// Parses a JSON file given on a command line. A missing, unreadable or non-regular file, one above
// maxJsonInputBytes, text that is not JSON, or nesting deeper than maxJsonInputDepth (which
// would exhaust the stack of the recursive parser) all give a void var.
inline constexpr juce::int64 maxJsonInputBytes = 16 * 1024 * 1024;
inline constexpr int maxJsonInputDepth = 256;
juce::var readJsonFile(const juce::File& file);

// The value of every fileOption argument with a non-empty value, in argument order; then, when
// listOption is present, the entries of the JSON file it names (appendPathsFromJsonFile).
juce::StringArray collectInputPaths(const juce::ArgumentList& args, const juce::String& fileOption,
                                    const juce::String& listOption);

// Appends the text of each string element of a top-level JSON array (other elements skipped), or
// each property name of a top-level object, in order; anything else, or a parse error, adds
// nothing.
void appendPathsFromJsonFile(juce::StringArray& paths, const juce::File& jsonFile);
