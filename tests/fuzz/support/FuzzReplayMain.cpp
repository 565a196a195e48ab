#include "fuzz/support/FuzzTarget.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The replay main of a fuzz target, for builds without libFuzzer (ctest, the AddressSanitizer
// tree) and for writing the seed corpus that libFuzzer starts from.
//
//   fuzz_<name>                     every seed and regression made in code, then every file of
//                                   the target's seeds/ folder (files from other tools, where
//                                   a target keeps some) and of its regressions/ folder
//   fuzz_<name> PATH...             the files named, and every file in the folders named
//   fuzz_<name> --write-seeds DIR   writes the seeds and the regressions made in code, and the
//                                   files of the seeds/ folder, into DIR
//
// Files whose names end in ".txt" or ".md" are notes (the summary of each finding), not inputs.
// A sanitizer report or a crash ends the process; otherwise it prints how many inputs ran.

// The target's seeds/ and regressions/ folders, from a source generated for each target.
extern const char* const qelFuzzSeedsFolder;
extern const char* const qelFuzzRegressionsFolder;

namespace
{
namespace fs = std::filesystem;

bool isNote(const fs::path& path)
{
    const auto extension = path.extension().string();
    return extension == ".txt" || extension == ".md";
}

bool readFile(const fs::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Runs one input and names it when it takes long, so a slow input shows before a time-out does.
void run(const std::string& label, const std::string& bytes)
{
    const auto start = std::chrono::steady_clock::now();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 1.0)
        std::printf("slow input (%.1f s): %s\n", seconds, label.c_str());
}

bool runPath(const fs::path& path, int& count)
{
    std::error_code error;
    if (fs::is_directory(path, error))
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(path, error))
            if (entry.is_regular_file() && !isNote(entry.path()))
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files)
            if (!runPath(file, count))
                return false;
        return true;
    }
    std::string bytes;
    if (!readFile(path, bytes))
    {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    run(path.string(), bytes);
    ++count;
    return true;
}

int writeSeeds(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    auto made = qelFuzz::inputs();
    if (fs::is_directory(qelFuzzSeedsFolder, error))
        for (const auto& entry : fs::directory_iterator(qelFuzzSeedsFolder, error))
        {
            std::string bytes;
            if (entry.is_regular_file() && !isNote(entry.path()) && readFile(entry.path(), bytes))
                made.seeds.push_back({entry.path().filename().string(), bytes});
        }
    int count = 0;
    for (const auto* list : {&made.seeds, &made.regressions})
        for (const auto& input : *list)
        {
            std::ofstream out(folder / input.name, std::ios::binary | std::ios::trunc);
            out.write(input.bytes.data(), static_cast<std::streamsize>(input.bytes.size()));
            if (!out)
            {
                std::fprintf(stderr, "cannot write %s\n", (folder / input.name).c_str());
                return 1;
            }
            ++count;
        }
    std::printf("%d inputs written to %s\n", count, folder.c_str());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0)
        return writeSeeds(argv[2]);

    int count = 0;
    if (argc > 1)
    {
        for (int i = 1; i < argc; ++i)
            if (!runPath(argv[i], count))
                return 1;
    }
    else
    {
        const auto made = qelFuzz::inputs();
        for (const auto* list : {&made.seeds, &made.regressions})
            for (const auto& input : *list)
            {
                run(input.name, input.bytes);
                ++count;
            }
        for (const char* folder : {qelFuzzSeedsFolder, qelFuzzRegressionsFolder})
            if (fs::exists(folder) && !runPath(folder, count))
                return 1;
    }
    std::printf("%d inputs replayed\n", count);
    return 0;
}
