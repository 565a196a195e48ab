#pragma once

#include "qel_common/params/PluginParams.h"

// The titles of the meter sections, which the limiter's chips show as well: kinds 0-5 name the
// unlinked loudness types ("Momentary" .. "Integrated"), 6 "Gain & Response", 7 "Compensation",
// anything else the empty text. Constant UTF-8.
inline const char* getMeterSectionTitleText(int kind)
{
    if (kind >= 0 && kind <= 5)
        return PluginParams::getLoudnessTypeStr(PluginParams::toLoudnessType(kind, false));
    if (kind == 6)
        return "Gain & Response";
    if (kind == 7)
        return "Compensation";
    return "";
}
