#pragma once

#include <optional>
#include <string>

// The process's arguments are outside bytes that JUCE turns into strings before any of the
// product's code runs (JUCEApplicationBase::main, the argument list, the executable's path). JUCE
// (patched at build time) repairs malformed UTF-8 there, but a path repaired is another path: an
// argument that is not well-formed UTF-8 is refused instead, so that a run never acts on a file
// its user did not name. The standalone application's entry point checks them first. [main
// thread, before JUCE starts]

// The line (without line end) that refuses argument `index` (0 is the program's path): its number
// and its first bytes, printable ASCII as they are and every other byte as \xNN.
std::string malformedArgumentMessage(int index, const char* argument);

// 0 when every argument, the program's path included, is well-formed UTF-8. Otherwise writes
// malformedArgumentMessage of the first one that is not, and a line end, on standard error and
// returns 1, the exit code of a refused command line. Uses nothing of JUCE.
int refuseMalformedArguments(int argc, const char* const* argv);

// The folders of the process that become paths the same way: the working folder (relative paths),
// the home folder (the settings in ~/.config) and a folder an environment variable names. JUCE
// repairs a malformed name into another one (each malformed part U+FFFD), which names no folder or
// a sibling of the one meant, so such a folder is refused, never used under its repaired name.

// The raw bytes of the working folder (getcwd); nothing when it cannot be read.
std::optional<std::string> workingFolderBytes();
// The raw bytes of the home folder as JUCE finds it: $HOME when it is set, else the user
// database's entry; nothing when there is neither.
std::optional<std::string> homeFolderBytes();
// The raw bytes of an environment variable; nothing when it is not set.
std::optional<std::string> environmentBytes(const char* name);

// The bytes in double quotes, printable ASCII as they are and every other byte (and a quote or a
// backslash) as \xNN; a long text is cut after its first 160 bytes, "..." added.
std::string quotedBytes(const std::string& bytes);

// "" when the folder's bytes are well-formed UTF-8; otherwise the sentence (without line end)
// that refuses it: "<what> is not valid UTF-8 text and is refused: "<quotedBytes>"", for
// example with `what` "The working folder".
std::string malformedFolderMessage(const std::string& what, const std::string& bytes);
