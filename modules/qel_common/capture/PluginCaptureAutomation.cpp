/*
 * Turns command-line arguments into timed value ranges and applies those that are due to a
 * processor's parameters and to a run's special commands. Arguments are read first: each accepted
 * one becomes an entry in the shared list of ranges, each refused one is kept with its message.
 * Every automation call then walks that list for one point in time, hands values to the caller's
 * setter or special handler, and drops the ranges that have ended. Parameters must be registered
 * before automation runs, because the start values of eased ranges come from a snapshot of the
 * registered ones.
 */
#include "qel_common/capture/PluginCaptureAutomation.h"

#include <cmath>
#include <cstdlib>

namespace
{
// One pair of surrounding quotation marks (single or double) removed.
juce::String unquoted(const juce::String& token)
{
    const auto t = token.trim();
    // The length check keeps a lone quotation mark from counting as its own closing mark.
    if (t.length() >= 2 && (t[0] == '\'' || t[0] == '"') && t.getLastCharacter() == t[0])
        return t.substring(1, t.length() - 1);
    return t;
}
} // namespace

const char* PluginCaptureParameters::specialName(int number) noexcept
{
    // The position in this table is the special's number, so the order must follow the Special
    // enum; an enumerator added without a name here would leave a null pointer.
    static constexpr const char* names[specialCount] = {"loop",       "zoom",          "load",      "optimize",
                                                        "export",     "startPlayback", "terminate", "textBubble",
                                                        "sampleRate", "autoPanZoom",   "reference", "captureView"};
    return number >= 0 && number < specialCount ? names[number] : "";
}

const char* PluginCaptureParameters::specialValueRule(int number) noexcept
{
    // These texts end up in the message addRange writes for a refused value, so they must change
    // together with the limits in isSpecialValueInRange.
    switch (number)
    {
        case loop: return "a whole number from 1 to 1000000";
        case zoom:
        case autoPanZoom: return "0 to 1";
        case load:
        case optimize:
        case exportFile:
        case terminate:
        case reference: return "1";
        case startPlayback: return "-1, or a whole number from 0 to 2147483647";
        case sampleRate: return "16 to 2822400";
        default: return "";
    }
}

bool PluginCaptureParameters::isSpecialValueInRange(int number, float value) noexcept
{
    const auto whole = [value] { return std::floor(value) == value; };
    switch (number)
    {
        case loop: return value >= 1.0f && value <= 1.0e6f && whole();
        case zoom:
        case autoPanZoom: return value >= 0.0f && value <= 1.0f;
        case load:
        case optimize:
        case exportFile:
        case terminate:
        case reference: return value == 1.0f;
        case startPlayback: return value >= -1.0f && value <= 2147483647.0f && whole();
        case sampleRate: return value >= 16.0f && value <= 2822400.0f;
        // The text specials land here: their value stays 0 and has no limits.
        default: return true;
    }
}

juce::String PluginCaptureParameters::getProblem(const juce::String& argument) const
{
    const auto found = problems.find(argument);
    return found != problems.end() ? found->second : juce::String();
}

void PluginCaptureParameters::addProblem(const juce::String& argument, const juce::String& message)
{
    // emplace leaves an existing entry alone, so an argument refused twice is listed once, with
    // its first message.
    if (problems.emplace(argument, message).second)
        invalidArguments.add(argument);
}

std::optional<float> PluginCaptureParameters::parseNumber(const juce::String& text)
{
    // Only digits, signs, a point and an exponent: strtod alone would also take hexadecimal
    // numbers, "nan" and "inf".
    const auto t = text.trim();
    if (t.isEmpty() || !t.containsOnly("0123456789+-.eE"))
        return std::nullopt;
    const std::string digits = t.toStdString();
    char* end = nullptr;
    const double value = std::strtod(digits.c_str(), &end);
    // The end check refuses text that passes the character filter but is no single number: "1-2"
    // stops after the "1". The limit is tested as a double because 1e39 is finite there but does
    // not fit a float.
    if (end != digits.c_str() + digits.size() || !std::isfinite(value)
        || std::abs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return std::nullopt;
    return static_cast<float>(value);
}

std::optional<float> PluginCaptureParameters::parseTime(const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens(text, ":", "");
    if (parts.size() != 3)
        return parseNumber(text);
    // A sign in front is the whole time's ("-0:01:00" is a minute before 0, not after it); the
    // parts themselves carry none.
    const auto trimmed = text.trim();
    const bool negative = trimmed.startsWithChar('-');
    // The sign is taken off before splitting again, since it would be lost on a zero hour:
    // "-0:01:00" gives 0, 1 and 0, a total of 60, returned as -60.
    parts.clear();
    parts.addTokens(negative ? trimmed.substring(1) : trimmed, ":", "");
    for (const auto& part : parts)
        if (part.trim().startsWithChar('-') || part.trim().startsWithChar('+'))
            return std::nullopt;
    const auto hours = parseNumber(parts[0]), minutes = parseNumber(parts[1]), seconds = parseNumber(parts[2]);
    if (!hours || !minutes || !seconds)
        return std::nullopt;
    const float total = *hours * 3600.0f + *minutes * 60.0f + *seconds;
    // Finite parts can still overflow once multiplied, as 1e38 hours do.
    if (!std::isfinite(total))
        return std::nullopt;
    return negative ? -total : total;
}

bool PluginCaptureParameters::addRange(const juce::String& argument, int kind, int index)
{
    juce::StringArray tokens;
    // Commas inside single quotes do not split: "--textBubble='a,b',2" gives the text a,b and the
    // start 2.
    tokens.addTokens(argument, "=,", "'");
    if (tokens.size() < 2)
        return false;

    PluginCaptureRange range;
    range.kind = kind;
    range.index = index;
    // Without times a range is due from 0 on and has no length.
    std::optional<float> value = 0.0f, start = 0.0f, end = 0.0f;
    if (kind == PluginCaptureRange::special && (index == textBubble || index == captureView))
        range.text = unquoted(tokens[1]);
    else
        value = parseNumber(tokens[1]);
    if (tokens.size() > 2)
    {
        start = parseTime(tokens[2]);
        // A start without an end makes a jump to the value instead of a ramp.
        end = tokens.size() > 3 ? parseTime(tokens[3]) : start;
    }
    if (!value || !start || !end)
    {
        addProblem(argument, "Capture argument " + argument + " is not a number");
        return false;
    }
    if (*start < 0.0f || *end < *start)
    {
        addProblem(argument, "Capture argument " + argument
                                 + " is out of range: times are 0 seconds or later, the end not before the start");
        return false;
    }
    if (kind == PluginCaptureRange::special && !isSpecialValueInRange(index, *value))
    {
        addProblem(argument, "Capture argument " + argument + " is out of range: " + specialName(index) + " takes "
                                 + specialValueRule(index));
        return false;
    }
    range.value = *value;
    range.start = *start;
    range.end = *end;
    range.source = argument;
    ranges.push_back(std::move(range));
    return true;
}

bool PluginCaptureParameters::parseSpecialArgument(const juce::String& argument)
{
    // The "=" is part of the match, so "--special:1=" does not catch "--special:11=".
    for (int n = 0; n < specialCount; ++n)
        if (argument.startsWith("--" + juce::String(specialName(n)) + "=")
            || argument.startsWith("--special:" + juce::String(n) + "="))
            return addRange(argument, PluginCaptureRange::special, n);
    return false;
}

void PluginCaptureParameters::addParameters(const juce::StringArray& arguments, const HasParameter& hasParameter,
                                            const KeyOf& keyOf, const CountOf& countOf, const Handler& handler)
{
    if (!hasParameter || !keyOf || !countOf)
        return;
    for (int kind = PluginCaptureRange::floatParam; kind <= PluginCaptureRange::boolParam; ++kind)
        for (int index = 0; index < countOf(kind); ++index)
            if (hasParameter(kind, index))
                registered.emplace_back(kind, index);

    for (const auto& argument : arguments)
    {
        // The loop goes on after a match, so parameters sharing a key each get a range.
        for (const auto& [kind, index] : registered)
            if (argument.startsWith("--" + keyOf(kind, index) + "="))
                addRange(argument, kind, index);
        // The handler also sees arguments that matched a registered key, and specials that
        // addRange refused. Its result is not used.
        if (!parseSpecialArgument(argument) && handler)
            handler(argument);
    }
}

void PluginCaptureParameters::snapshot(const Getter& getter)
{
    // Each kind has its own map because the same index can occur in several banks.
    for (const auto& [kind, index] : registered)
    {
        const auto v = getter(kind, index);
        if (kind == PluginCaptureRange::floatParam)
            floats[index] = v;
        else if (kind == PluginCaptureRange::intParam)
            ints[index] = static_cast<int>(v);
        else
            bools[index] = v != 0.0f;
    }
}

float PluginCaptureParameters::snapshotValue(int kind, int index)
{
    // Looking up an index that was not snapshotted inserts and returns zero, which is why this
    // method is not const.
    if (kind == PluginCaptureRange::floatParam)
        return floats[index];
    if (kind == PluginCaptureRange::intParam)
        return static_cast<float>(ints[index]);
    return bools[index] ? 1.0f : 0.0f;
}

bool PluginCaptureParameters::processAutomation(bool specialsOn, const Getter& getter, const Setter& setter,
                                                const SpecialHandler& special, float time)
{
    if (getter)
        snapshot(getter);
    // Start values come from the snapshot, not from the live parameters, so a value set earlier in
    // the same pass does not become the start of a later range.
    const Getter fromSnapshot = [this](int kind, int index) { return snapshotValue(kind, index); };
    if (!applyRanges(specialsOn, fromSnapshot, setter, special, time))
        return false;
    if (getter)
        snapshot(getter);
    return true;
}

bool PluginCaptureParameters::applyRanges(bool specialsOn, const Getter& getter, const Setter& setter,
                                          const SpecialHandler& special, float time)
{
    // Ranges apply in list order; when two due ones drive the same parameter, the later entry has
    // the last word.
    for (auto& range : ranges)
    {
        if (range.start > time)
            continue;
        if (range.kind <= PluginCaptureRange::boolParam)
        {
            // Minus infinity marks a start value not yet taken. It is read once, on the first call
            // at or after the start, and kept for the whole ramp.
            if (!std::isfinite(range.startValue) && getter)
                range.startValue = getter(range.kind, range.index);
            float v = range.value;
            // A range without length skips the division and sets its target at once.
            if (range.end - range.start > 0.0f)
            {
                const float p = (time - range.start) / (range.end - range.start);
                if (p <= 0.0f)
                    v = range.startValue;
                else if (p < 1.0f)
                {
                    // From 2 to 10 over 0 to 4 seconds, time 1 gives p = 0.25 and s = 0.15625, so
                    // v = 1.5625 + 1.6875 = 3.25.
                    const float s = ease(p);
                    v = range.value * s + (1.0f - s) * range.startValue;
                }
            }
            if (setter)
                setter(range.kind, range.index, v);
        }
        else if (range.kind == PluginCaptureRange::special && specialsOn && std::isfinite(range.value))
        {
            if (!std::isfinite(range.startValue))
                range.startValue = specialDefault(range.index);
            // The handler gets the range itself and may change it. A stop returns before the
            // removal below, so the list keeps its ended ranges.
            if (special && !special(range, time))
                return false;
        }
    }
    // Removal comes after applying, so a range ending between two calls still reaches its target:
    // with an end of 4, a call at 4.1 sets the full value and then drops it. One ending exactly at
    // this time stays for another call.
    ranges.erase(std::remove_if(ranges.begin(), ranges.end(), [time](const auto& r) { return r.end < time; }),
                 ranges.end());
    return true;
}
