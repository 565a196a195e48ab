#pragma once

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
