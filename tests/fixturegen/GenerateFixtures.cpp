#include "FixtureAudio.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

// Writes every audio fixture under the folder given as the only argument ("<folder>/test/...").
// Each file is written to a temporary name and renamed, so an interrupted build never leaves a
// truncated fixture behind that a later build would take as up to date.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    try
    {
        for (const auto& file : fixtureaudio::allFixtures())
        {
            const auto target = root / file.name;
            std::filesystem::create_directories(target.parent_path());
            const auto temporary = target.string() + ".partial";
            const auto bytes = fixtureaudio::wavBytes(file);
            {
                std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                if (!out)
                {
                    std::fprintf(stderr, "cannot write %s\n", temporary.c_str());
                    return 1;
                }
            }
            std::filesystem::rename(temporary, target);
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "fixture generation failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
