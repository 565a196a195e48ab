#include "qel_loudness/contour/LoudnessContourType.h"

#include "qel_common/params/PluginParams.h"

#include <array>
#include <string>

namespace
{
constexpr std::array<std::string_view, LOUDNESS_CONTOUR_TYPE_COUNT> kIds = {
    "none",   "k-weighting", "ecma418",    "iso226-2003", "iso226-2023", "fletcher-munson",
    "itu468", "a-weighting", "c-weighting"};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
} // namespace

std::string_view getLoudnessContourTypeId(int type)
{
    if (type < 0 || type >= LOUDNESS_CONTOUR_TYPE_COUNT)
        return kIds[LOUDNESS_CONTOUR_TYPE_NONE];
    return kIds[static_cast<size_t>(type)];
}

const char* getLoudnessContourTypeName(int type)
{
    return PluginParams::getLoudnessContourTypeStr(type);
}

bool parseLoudnessContourType(std::string_view text, int& type)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);

    std::string key(text);
    for (auto& c : key)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (c == '_')
            c = '-';
    }

    for (size_t i = 0; i < kIds.size(); ++i)
    {
        if (key == kIds[i])
        {
            type = static_cast<int>(i);
            return true;
        }
    }
    if (key == "flat" || key == "off")
    {
        type = LOUDNESS_CONTOUR_TYPE_NONE;
        return true;
    }
    if (key == "ecma" || key == "ecma-418")
    {
        type = LOUDNESS_CONTOUR_TYPE_ECMA418;
        return true;
    }
    return false;
}

bool isEqualLoudnessContour(int type)
{
    return type == LOUDNESS_CONTOUR_TYPE_ISO226_2003 || type == LOUDNESS_CONTOUR_TYPE_ISO226_2023
           || type == LOUDNESS_CONTOUR_TYPE_FLETCHER_MUNSON;
}
