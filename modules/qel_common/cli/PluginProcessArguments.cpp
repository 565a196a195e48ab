#include "qel_common/cli/PluginProcessArguments.h"

#include "qel_common/base/PluginUtf8.h"

#include <cstdio>
#include <cstring>

namespace
{
// Enough to recognise the argument; the rest of a long path adds nothing.
constexpr std::size_t shownBytes = 160;
} // namespace

std::string malformedArgumentMessage(int index, const char* argument)
{
    std::string message = "Argument " + std::to_string(index) + " is not valid UTF-8 text and is refused: \"";
    const auto size = std::strlen(argument);
    for (std::size_t i = 0; i < size && i < shownBytes; ++i)
    {
        const auto byte = static_cast<unsigned char>(argument[i]);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\' && byte != '"')
            message += static_cast<char>(byte);
        else
        {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", byte);
            message += escaped;
        }
    }
    message += size > shownBytes ? "...\"" : "\"";
    return message;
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
