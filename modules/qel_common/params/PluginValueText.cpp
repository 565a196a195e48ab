#include "qel_common/params/PluginValueText.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
juce::String formatTwoDecimals(const char* pattern, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), pattern, value);
    return juce::String::fromUTF8(buffer);
}

// The first pattern that converts its number wins; 0 when none does.
double scanNumber(const juce::String& text, const char* firstPattern, const char* secondPattern)
{
    const char* utf8 = text.toRawUTF8();
    double value = 0.0;
    if (std::sscanf(utf8, firstPattern, &value) == 1)
        return value;
    if (std::sscanf(utf8, secondPattern, &value) == 1)
        return value;
    return 0.0;
}
} // namespace

juce::String formatValue(double value)
{
    if (std::isnan(value))
        return "0";
    constexpr double lowest = (double) std::numeric_limits<int>::min();
    constexpr double highest = (double) std::numeric_limits<int>::max();
    return juce::String((int) juce::jlimit(lowest, highest, std::trunc(value)));
}

juce::String formatRatioToOne(double value)
{
    return formatTwoDecimals("%.2f:1", value);
}

double parseRatioToOne(const juce::String& text)
{
    return scanNumber(text, "%lf:1", "%lf");
}

juce::String formatOneToRatio(double value)
{
    return formatTwoDecimals("1:%.2f", value);
}

double parseOneToRatio(const juce::String& text)
{
    return scanNumber(text, "1:%lf", "%lf");
}

double parseHoursMinutesSeconds(const juce::String& text)
{
    int hours = 0, minutes = 0, seconds = 0;
    if (std::sscanf(text.toRawUTF8(), "%02d:%02d:%02d", &hours, &minutes, &seconds) != 3)
        return 0.0;
    return (double) hours * 3600.0 + (double) minutes * 60.0 + (double) seconds;
}
