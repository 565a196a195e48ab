#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

// The contract of a fuzz target (one folder of tests/fuzz, one surface that takes outside bytes).
//
// A target's sources define two functions:
// - LLVMFuzzerTestOneInput: feeds one input to the product's reader and returns 0. It must never
//   crash, hang, leak or touch memory it does not own, whatever the bytes; a refusal is a normal
//   outcome. It may check what the product promises (abort() on a broken promise, for example a
//   report that is not valid UTF-8): the fuzzer then keeps the input as a finding.
// - qelFuzz::inputs: the inputs made in code. `seeds` are valid inputs of each kind, made by the
//   same generators the tests use, from which the fuzzer starts; `regressions` are hostile inputs
//   of earlier findings that are easiest to build in code. Findings kept as files live in the
//   target's regressions/ folder.
//
// The same sources build two ways (tests/fuzz/CMakeLists.txt): with the replay main, which runs
// every seed and regression (ctest, and the AddressSanitizer tree in CI), and with clang's
// libFuzzer (scripts/fuzz), which mutates the seeds for a given time.
//
// Each call runs on the process's main thread with JUCE initialised (message manager, private
// HOME in a temporary folder): see qelFuzz::initialise.

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Defined once for every target (support/FuzzEnvironment.cpp): calls qelFuzz::initialise.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
// A target may also define how libFuzzer mutates and crosses its inputs (where its inputs carry
// checksums that byte mutations break): libFuzzer calls these, the replay main never does.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed);
extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* data1, std::size_t size1,
                                                 const std::uint8_t* data2, std::size_t size2, std::uint8_t* out,
                                                 std::size_t maxOutSize, unsigned int seed);
// libFuzzer's own byte mutation, for those two to fall back on. Only libFuzzer defines it: in the
// replay build the weak reference stays null, and nothing calls it there.
extern "C" __attribute__((weak)) std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size,
                                                              std::size_t maxSize);

namespace qelFuzz
{
struct Input
{
    std::string name;  // a file name: letters, digits, '-', '_' and '.'
    std::string bytes; // any bytes
};

struct Inputs
{
    std::vector<Input> seeds;
    std::vector<Input> regressions;
};

// Defined by each target.
Inputs inputs();

// Done once per process before the first input (by both mains): HOME moves to a fresh temporary
// folder (the product reads and writes ~/.config) and JUCE's GUI runtime is initialised.
void initialise();

// The bytes as the std::string Input holds them.
inline std::string bytesOf(const void* data, std::size_t size)
{
    return std::string(static_cast<const char*>(data), size);
}

// Counts one event of a run (a name such as "ogg.opened"): how far inputs get, which the
// fuzzer's coverage figures do not say. With QEL_FUZZ_COUNTS naming a file, each process appends
// its counts there as "name count" lines when it ends (scripts/fuzz adds up those of its runs);
// otherwise nothing is kept.
void count(const char* event);

// A broken promise of the product: the fuzzer keeps the input as a finding. The line of the
// broken check is printed first, since the fuzz tree has no debug information to tell the checks
// of one target apart (the line comes from __builtin_LINE(): clang 14 has no source_location).
inline void check(bool promise, int line = __builtin_LINE(), const char* file = __builtin_FILE())
{
    if (!promise)
    {
        std::fprintf(stderr, "broken promise: %s:%d\n", file, line);
        std::abort();
    }
}

// An input read as a list (arguments, names): the pieces between zero bytes, at most `most`.
inline std::vector<std::string> piecesOf(const std::uint8_t* data, std::size_t size, std::size_t most)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < bytes.size() && pieces.size() < most)
    {
        auto end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = bytes.size();
        pieces.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The input piecesOf reads as these pieces.
inline std::string joinedPieces(std::initializer_list<std::string> pieces)
{
    std::string joined;
    for (const auto& piece : pieces)
        joined += piece + std::string(1, '\0');
    return joined;
}
} // namespace qelFuzz
