#include "qel_loudness/filecheck/LoudnessFileCheckFormat.h"

#include <charconv>
#include <cstdlib>

namespace fileCheckFormat
{
juce::String fixed(double value, int decimals)
{
    // Large enough for the widest finite double (309 integer digits) plus sign and decimals.
    char buffer[400];
    const auto converted = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    if (converted.ec != std::errc())
        return {};
    return juce::String(buffer, static_cast<size_t>(converted.ptr - buffer));
}

juce::String isoTime(juce::Time time)
{
    juce::String text = juce::String::formatted("%04d-%02d-%02dT%02d:%02d:%02d.%03d", time.getYear(),
                                                time.getMonth() + 1, time.getDayOfMonth(), time.getHours(),
                                                time.getMinutes(), time.getSeconds(), time.getMilliseconds());
    const int offsetSeconds = time.getUTCOffsetSeconds();
    if (offsetSeconds == 0)
        return text + "Z";
    const int offsetMinutes = std::abs(offsetSeconds) / 60;
    return text
           + juce::String::formatted("%c%02d:%02d", offsetSeconds < 0 ? '-' : '+', offsetMinutes / 60,
                                     offsetMinutes % 60);
}
} // namespace fileCheckFormat
