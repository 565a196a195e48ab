#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// Automation of a capture run, written on the command line: one argument per range, naming a
// registered parameter by its key or a special command, with a target value and a time span in
// seconds of rendered audio.
//
//   --<key>=<value>[,<start>[,<end>]]          parameter range (eased from its value at start)
//   --<special>=<value>[,<start>[,<end>]]       special command (see specialName)
//   --special:<number>=<value>[,<start>[,<end>]]
//
// A value is a decimal number that fits a float ("2", "-0.5", "1e3"); a time is seconds in that
// form, or "h:m:s" of three such numbers. Anything else ("abc", an empty value, "0x10", "nan",
// "inf", "1e999", "1:30", "a:b:c") adds no range and is kept as an invalid argument, which the
// run refuses. So is a number outside what it stands for: a negative time, an end before its
// start, or a special's value outside the special's range (see specialValueRule). An argument
// without "=" adds nothing. [message thread]
struct PluginCaptureRange
{
    enum Kind : int
    {
        floatParam = 0,
        intParam = 1,
        boolParam = 2,
        special = 3,
        specialDone = 4
    };

    int kind = floatParam;
    int index = 0;      // index within the parameter's bank, or the special number
    float start = 0.0f; // seconds of audio time
    float end = 0.0f;
    float startValue = -std::numeric_limits<float>::infinity(); // value when first due
    float value = 0.0f;                                         // target (0 for the text specials)
    juce::String text;                                          // "textBubble" and "captureView"
    juce::String source;                                        // the argument it was read from
};

class PluginCaptureParameters
{
public:
    enum Special : int
    {
        loop = 0,
        zoom,
        load,
        optimize,
        exportFile,
        startPlayback,
        terminate,
        textBubble,
        sampleRate,
        autoPanZoom,
        reference,
        captureView,
        specialCount
    };

    using HasParameter = std::function<bool(int kind, int index)>;
    using KeyOf = std::function<juce::String(int kind, int index)>;
    using CountOf = std::function<int(int kind)>;
    using Handler = std::function<bool(const juce::String& argument)>;
    using Getter = std::function<float(int kind, int index)>;
    using Setter = std::function<void(int kind, int index, float value)>;
    // Carries out a due special; false stops the rendering.
    using SpecialHandler = std::function<bool(PluginCaptureRange& range, float time)>;

    // Registers the parameters that exist (kinds 0, 1, 2 in that order), then reads every argument:
    // a parameter range for each registered key it starts with ("--key="), a special range, and
    // arguments that are no special go to the handler. Nothing unless the three callables are set.
    void addParameters(const juce::StringArray& arguments, const HasParameter& hasParameter, const KeyOf& keyOf,
                       const CountOf& countOf, const Handler& handler);
    // Splits at "=" and "," (not inside single quotes); false, adding nothing, without a value
    // token, with a value or time that is no number or outside its range (the argument is then
    // kept as invalid, with its problem).
    bool addRange(const juce::String& argument, int kind, int index);
    bool parseSpecialArgument(const juce::String& argument);

    // Snapshot the registered parameters, apply the due ranges, snapshot again; false stops.
    bool processAutomation(bool specialsOn, const Getter& getter, const Setter& setter, const SpecialHandler& special,
                           float time);
    bool applyRanges(bool specialsOn, const Getter& getter, const Setter& setter, const SpecialHandler& special,
                     float time);

    // A decimal number that is finite as a float; nothing for any other text.
    static std::optional<float> parseNumber(const juce::String& text);
    // Seconds, or hours:minutes:seconds (a sign only in front of the whole); nothing unless every
    // part is a number.
    static std::optional<float> parseTime(const juce::String& text);
    // Smoothstep of the range's progress p (0..1).
    static float ease(float p) noexcept { return p * p * (3.0f - 2.0f * p); }
    // "" for a number outside the table.
    static const char* specialName(int number) noexcept;
    static float specialDefault(int number) noexcept { return number == sampleRate ? 44100.0f : 0.0f; }
    // The values a special takes, as a message says them ("" for the text specials): "1" for the
    // one-shot commands, 0 to 1 for the switches, whole numbers for the loop count (1 to
    // 1000000) and the playback frame (-1, or 0 to 2147483647), 16 to 2822400 for the sample
    // rate.
    static const char* specialValueRule(int number) noexcept;
    static bool isSpecialValueInRange(int number, float value) noexcept;

    const std::vector<PluginCaptureRange>& getRanges() const noexcept { return ranges; }
    std::vector<PluginCaptureRange>& getRanges() noexcept { return ranges; }
    const std::vector<std::pair<int, int>>& getRegistered() const noexcept { return registered; }
    // Arguments whose value or times are no numbers or out of range, in argument order.
    const juce::StringArray& getInvalidArguments() const noexcept { return invalidArguments; }
    // The one-line message about an argument kept as invalid, or about one whose value is outside
    // its parameter's range (addProblem); "" for any other argument.
    juce::String getProblem(const juce::String& argument) const;
    // Keeps an argument as invalid with its message (the first message of an argument stays).
    void addProblem(const juce::String& argument, const juce::String& message);

private:
    void snapshot(const Getter& getter);
    float snapshotValue(int kind, int index);

    std::vector<PluginCaptureRange> ranges;
    std::vector<std::pair<int, int>> registered;
    std::map<int, float> floats;
    std::map<int, int> ints;
    std::map<int, bool> bools;
    juce::StringArray invalidArguments;
    std::map<juce::String, juce::String> problems;
};
