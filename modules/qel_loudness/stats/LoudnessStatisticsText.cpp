/*
 * Builds the overlay as fixed-width text: a name padded to 18 columns, a number or a dash, then
 * the units, with the loudness range as the last line.
 */
#include "qel_loudness/stats/LoudnessStatisticsText.h"

#include "qel_loudness/params/LoudnessParams.h"

#include <cmath>
#include <cstdio>

namespace
{
bool printable(float v)
{
    // The bounds match the %7.2f field: -999.99 fills exactly seven characters, and a longer
    // number would push the units out of line.
    return std::isfinite(v) && v >= -999.99f && v <= 999.99f;
}
} // namespace

juce::String LoudnessStatisticsText::format(const std::array<float, 11>& values, float loudnessRange, int meterTypeV2,
                                            int loudnessType)
{
    juce::StringArray lines;
    char line[1024]{};
    for (int type = 0; type <= 10; ++type)
    {
        if (type >= 8 && type != meterTypeV2)
            continue;
        const auto name = juce::String(PluginParams::getMeterTypeStr(type, false)) + ":";
        // The units carry a leading space, so values and units stand two apart, as "  LU" below.
        const juce::String unitText(LoudnessParams::getMeterTypeUnitsStr(type, loudnessType));
        const float v = values[(size_t) type];
        if (printable(v))
            std::snprintf(line, sizeof(line), "%-18s%7.2f %s", name.toRawUTF8(), (double) v, unitText.toRawUTF8());
        else
            std::snprintf(line, sizeof(line), "%-18s    -   %s", name.toRawUTF8(), unitText.toRawUTF8());
        lines.add(line);
    }
    if (printable(loudnessRange))
        std::snprintf(line, sizeof(line), "%-18s%7.2f  LU", "LRA:", (double) loudnessRange);
    else
        std::snprintf(line, sizeof(line), "%-18s    -    LU", "LRA:");
    lines.add(line);
    return lines.joinIntoString("\n");
}
