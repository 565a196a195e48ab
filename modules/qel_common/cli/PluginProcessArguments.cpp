#include "qel_common/cli/PluginProcessArguments.h"

#include "qel_common/base/PluginUtf8.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace
{
// Enough to recognise the argument; the rest of a long path adds nothing.
constexpr std::size_t shownBytes = 160;
} // namespace

std::string quotedBytes(const std::string& bytes)
{
    std::string quoted = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < shownBytes; ++i)
    {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\' && byte != '"')
            quoted += static_cast<char>(byte);
        else
        {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", byte);
            quoted += escaped;
        }
    }
    quoted += bytes.size() > shownBytes ? "...\"" : "\"";
    return quoted;
}

std::string malformedArgumentMessage(int index, const char* argument)
{
    return "Argument " + std::to_string(index) + " is not valid UTF-8 text and is refused: " + quotedBytes(argument);
}

std::optional<std::string> workingFolderBytes()
{
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr)
    {
        if (errno != ERANGE || buffer.size() > (std::size_t{1} << 20))
            return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

std::optional<std::string> homeFolderBytes()
{
    // As juce::File::getSpecialLocation (userHomeDirectory) on Linux finds it.
    if (const char* home = std::getenv("HOME"))
        return std::string(home);
    if (const auto* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return std::string(entry->pw_dir);
    return std::nullopt;
}

std::optional<std::string> environmentBytes(const char* name)
{
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

std::string malformedFolderMessage(const std::string& what, const std::string& bytes)
{
    if (isWellFormedUtf8(bytes.data(), bytes.size()))
        return {};
    return what + " is not valid UTF-8 text and is refused: " + quotedBytes(bytes);
}

int refuseMalformedArguments(int argc, const char* const* argv)
{
    for (int i = 0; i < argc && argv[i] != nullptr; ++i)
        if (!isWellFormedUtf8(argv[i], std::strlen(argv[i])))
        {
            const auto line = malformedArgumentMessage(i, argv[i]) + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
            return 1;
        }
    return 0;
}
