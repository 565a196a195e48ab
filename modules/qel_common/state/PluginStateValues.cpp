/*
 * Converts loosely typed state values to double, int or bool; on failure each reader returns false
 * and leaves the caller's result untouched. The int and bool readers fall back on readStateDouble,
 * so they share its rules for text and finite numbers.
 */
#include "qel_common/state/PluginStateValues.h"

#include <charconv>
#include <cmath>
#include <limits>

bool readStateDouble(const juce::var& value, double& result)
{
    double number = 0.0;
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        number = static_cast<double>(value);
    else if (value.isString())
    {
        const auto text = value.toString().toStdString();
        const auto* end = text.data() + text.size();
        const auto [ptr, error] = std::from_chars(text.data(), end, number);
        // The whole text must be a number: "1.5" passes, "1.5x" and " 1.5" fail.
        if (text.empty() || error != std::errc() || ptr != end)
            return false;
    }
    else
        return false;
    if (!std::isfinite(number))
        return false;
    result = number;
    return true;
}

bool readStateInt(const juce::var& value, int& result)
{
    double number = 0.0;
    if (!readStateDouble(value, number))
        return false;
    const auto rounded = std::nearbyint(number);
    // Checked before the cast, since converting an out-of-range double to int is undefined.
    if (rounded < static_cast<double>(std::numeric_limits<int>::min())
        || rounded > static_cast<double>(std::numeric_limits<int>::max()))
        return false;
    result = static_cast<int>(rounded);
    return true;
}

bool readStateBool(const juce::var& value, bool& result)
{
    if (value.isBool())
    {
        result = static_cast<bool>(value);
        return true;
    }
    if (value.isString())
    {
        const auto text = value.toString();
        if (text.equalsIgnoreCase("true") || text.equalsIgnoreCase("false"))
        {
            result = text.equalsIgnoreCase("true");
            return true;
        }
    }
    // Any nonzero number counts as true: "0.5" gives true, "0" false, and "yes" fails.
    double number = 0.0;
    if (!readStateDouble(value, number))
        return false;
    result = number != 0.0;
    return true;
}
