#pragma once

#include <string>

// The process's arguments are outside bytes that JUCE 7.0.5 turns into strings before any of the
// product's code runs (JUCEApplicationBase::main, the argument list, the executable's path): a
// malformed UTF-8 sequence there writes past the string's end (see qel_common/base/PluginUtf8.h).
// The standalone application's entry point checks them first. [main thread, before JUCE starts]

// The line (without line end) that refuses argument `index` (0 is the program's path): its number
// and its first bytes, printable ASCII as they are and every other byte as \xNN.
std::string malformedArgumentMessage(int index, const char* argument);

// 0 when every argument, the program's path included, is well-formed UTF-8. Otherwise writes
// malformedArgumentMessage of the first one that is not, and a line end, on standard error and
// returns 1, the exit code of a refused command line. Uses nothing of JUCE.
int refuseMalformedArguments(int argc, const char* const* argv);
