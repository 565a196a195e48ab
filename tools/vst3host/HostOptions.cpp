/*
 * Turns the command line of a host run into HostOptions, or into a text that says what is wrong
 * with it. parseHostOptions walks the arguments once and hands numbers to the strict parsers,
 * KEY=VALUE texts to parseSetting and damage descriptions to parseStateDamage. These helpers and
 * parseHostOptions share one convention: an empty string means success, any other string is the
 * message for the user. Rules that tie two options together are tested after the walk, so the
 * order of the options on the command line does not matter.
 */
#include "HostOptions.h"

#include <charconv>
#include <cmath>

namespace
{
// The whole text must be one number in std::from_chars' plain form: no spaces, no sign "+".
template <typename Number>
bool parseWhole(const juce::String& text, Number& result)
{
    // A copy that has to outlive the parse: end and ptr both point into it.
    const auto utf8 = text.toStdString();
    Number value{};
    const auto* end = utf8.data() + utf8.size();
    const auto [ptr, error] = std::from_chars(utf8.data(), end, value);
    // ptr stops at the first character that does not belong to the number, so comparing it with
    // end refuses trailing text: "512" passes, while "512k" and "5.5" read as an int do not. A
    // number too large for the type comes back as an error, not as a clipped value. The result is
    // written only after all of this, so a refused text leaves it as it was.
    if (utf8.empty() || error != std::errc() || ptr != end)
        return false;
    result = value;
    return true;
}
} // namespace

bool parseStrictInt(const juce::String& text, int& result)
{
    return parseWhole(text, result);
}

// std::from_chars also reads "inf" and "nan" as numbers, and NaN would slip through range checks
// written as "below the minimum or above the maximum", since both comparisons are false for it.
// Refusing everything that is not finite here lets the callers use such plain comparisons. The
// local value keeps the result untouched on failure.
bool parseStrictDouble(const juce::String& text, double& result)
{
    double value = 0.0;
    if (!parseWhole(text, value) || !std::isfinite(value))
        return false;
    result = value;
    return true;
}

// The limits are written out in this text, and again in the messages of parseHostOptions, while
// the checks themselves mostly use the constants of HostOptions. Changing a constant therefore
// means changing both texts as well.
juce::String getHostUsage()
{
    return "usage: qel-vst3host <bundle.vst3> [options]\n"
           "  --list                      print buses, latency and the parameter list\n"
           "  --set KEY=VALUE             set a parameter to a plain value in the plug-in's text form\n"
           "  --set-normalised KEY=V      set a parameter to a normalised value 0..1\n"
           "                              (KEY: host index, parameter id or parameter name)\n"
           "  --process                   process audio (a generated signal unless --input)\n"
           "  --input FILE.wav            audio to process\n"
           "  --output FILE.wav           write the processed audio (32-bit float WAV)\n"
           "  --seconds S                 length of the generated signal (default 1, at most 3600)\n"
           "  --rate HZ                   sample rate of the generated signal (default 48000)\n"
           "  --block N                   block size (default 512, 1..65536)\n"
           "  --channels N                channels of the generated signal (default 2, or the\n"
           "                              --bus-channels count; 1..64)\n"
           "  --non-finite                put a NaN, +Inf and -Inf into every channel of the generated\n"
           "                              signal (at 1/8, 1/4 and 3/8 of its length); the output\n"
           "                              checks then expect them back where they went in\n"
           "  --bus-channels N            ask for N channels on the main input and output buses\n"
           "                              (1..64) for every instance the run creates\n"
           "  --sidechain-channels N      ask for N channels on the side-chain input (0: disabled)\n"
           "  --store-snapshots           open the editor (needs a display), process the generated\n"
           "                              signal, turn the Source, Target and Output snapshots on and\n"
           "                              wait until the saved state holds one for every input\n"
           "                              channel; with --state-roundtrip the restored instance\n"
           "                              must save them again\n"
           "  --state-roundtrip           save the state, restore it into a second instance and\n"
           "                              compare every parameter\n"
           "  --expect-value KEY=VALUE    once the run's changes settled (after processing, when asked),\n"
           "                              fail unless the host reads VALUE (plug-in text form) for KEY\n"
           "  --values-out FILE           write every parameter as 'name<TAB>normalised value' lines,\n"
           "                              read from an instance restored from the run's final state\n"
           "  --damage-state SPEC         hand a damaged copy of the saved state to an instance whose\n"
           "                              parameters were moved away from their defaults and to a\n"
           "                              fresh one; fail unless both keep their state byte for byte\n"
           "                              or both take the chunk whole (SPEC: none |\n"
           "                              byte:OFFSET:HEX:FIND | text:FIND:REPLACEMENT | cut:K:N;\n"
           "                              FIND is looked up in the chunk's text; repeatable)\n"
           "  --expect-count N            fail unless the plug-in has N parameters of its own\n"
           "  --expect-parameters FILE    fail unless the parameters match FILE in order\n"
           "                              (one 'key<TAB>name' line per parameter)\n"
           "  --expect-changed N          fail unless N parameters differ from their defaults\n"
           "                              before the state round trip\n"
           "  --expect-passthrough        fail unless the output is the input delayed by the latency\n"
           "  --expect-latency N          fail unless the plug-in reports N samples of latency once\n"
           "                              prepared\n"
           "  --expect-stereo-buses LIST  fail unless the buses, inputs then outputs, are exactly the\n"
           "                              comma-separated names, each stereo and enabled\n"
           "  --expect-same-state         with --state-roundtrip: fail unless the second instance\n"
           "                              saves the same state as the first\n"
           "  --program N[=M|=unchanged]  switch to program N through the host's program call; with M\n"
           "                              fail unless the plug-in then reports program M, with\n"
           "                              'unchanged' fail if any parameter changed (repeatable)\n"
           "  --stress N                  process N blocks on an audio thread while a second thread\n"
           "                              automates every parameter in turn to random values; report\n"
           "                              block times and audio-thread allocations; fail on\n"
           "                              non-finite output\n"
           "  --stress-state-every K      save and restore the state every K blocks (default 100)\n"
           "  --expect-within-budget      with --stress: fail if a block takes longer than it lasts\n"
           "                              (time the audio thread waited for a CPU not counted)\n"
           "  --expect-no-audio-allocations\n"
           "                              with --stress: fail if a block after the first allocates more\n"
           "                              on the audio thread than the blocks without automation that\n"
           "                              open the run (the process call's own cost)\n"
           "  --seed S                    seed of the random automation (default 1)\n"
           "  --editor-seconds S          open the editor in a window for S seconds (needs a display);\n"
           "                              the window's close button or a terminate signal ends the\n"
           "                              wait early\n"
           "  --editor-scale F            with --editor-seconds: tell the editor its content scale is F\n"
           "                              (from 1 to 4), as a host on a high-density screen does\n"
           "  --expect-editor-size WxH    with --editor-seconds: fail unless the editor has that size\n"
           "  --editor-cycles N           open and close the editor N times while blocks are processed\n";
}

namespace
{
// Splits KEY=VALUE and appends it to the given list, so repeated options keep their command-line
// order. Nothing is appended when an error is returned. Whether the key names a parameter is not
// looked at here.
juce::String parseSetting(const juce::String& text, bool normalised, std::vector<HostOptions::Setting>& settings)
{
    const auto equals = text.indexOfChar('=');
    // Covers both a missing '=' (-1) and an empty key (0). The split is at the first '=', so
    // "Mode=A=B" gives the key "Mode" and the value "A=B", and "Mode=" gives an empty value.
    if (equals <= 0)
        return "expected KEY=VALUE, got '" + text + "'";
    HostOptions::Setting setting;
    setting.key = text.substring(0, equals);
    setting.value = text.substring(equals + 1);
    setting.normalised = normalised;
    if (normalised)
    {
        double value = 0.0;
        // The number is parsed only to check it; the setting keeps the text. An empty value fails
        // here, whereas a plain setting accepts it, because only the plug-in can judge its own
        // text form.
        if (!parseStrictDouble(setting.value, value) || value < 0.0 || value > 1.0)
            return "normalised value must be a number from 0 to 1: '" + setting.value + "'";
    }
    settings.push_back(setting);
    return {};
}
} // namespace

juce::String parseStateDamage(const juce::String& text, HostOptions::StateDamage& damage)
{
    using Kind = HostOptions::StateDamage::Kind;
    // Clears whatever an earlier use left in the object, so fields that do not belong to the
    // chosen kind hold their defaults. The kind is set last in each branch below, after its fields
    // have passed their checks.
    damage = {};
    damage.text = text;
    if (text == "none")
        return {};
    // Only the first two colons separate fields here. For "byte:12:ff:gain" the kind is "byte",
    // rest is "12:ff:gain", first is "12" and second is "ff:gain". Without a colon, the part up to
    // it is the whole text and the part after it is empty, so a bare "cut" reaches its branch and
    // fails there on the empty numbers.
    const auto kind = text.upToFirstOccurrenceOf(":", false, false);
    const auto rest = text.fromFirstOccurrenceOf(":", false, false);
    const auto first = rest.upToFirstOccurrenceOf(":", false, false);
    const auto second = rest.fromFirstOccurrenceOf(":", false, false);
    if (kind == "byte")
    {
        // The third colon ends the hex digits, and everything after it is the text to find,
        // further colons included: "ff:a:b" gives the byte 255 and the text "a:b".
        const auto hex = second.upToFirstOccurrenceOf(":", false, false);
        damage.find = second.fromFirstOccurrenceOf(":", false, false);
        if (!parseStrictInt(first, damage.offset) || hex.length() != 2 || !hex.containsOnly("0123456789abcdefABCDEF")
            || damage.find.isEmpty())
            return "--damage-state byte:OFFSET:HEX:FIND needs a whole OFFSET, two hex digits and a text to find";
        // Two hex digits are at most 255, so the cast loses nothing.
        damage.byte = static_cast<juce::uint8>(hex.getHexValue32());
        damage.kind = Kind::replaceByte;
        return {};
    }
    if (kind == "text")
    {
        // The second colon is required even when the replacement is empty: "text:gain:" replaces
        // "gain" with nothing, while "text:gain" is refused. The text to find cannot hold a colon
        // itself, but the replacement can: "text:a:b:c" finds "a" and puts in "b:c".
        if (first.isEmpty() || !rest.containsChar(':'))
            return "--damage-state text:FIND:REPLACEMENT needs a text to find";
        damage.find = first;
        damage.replacement = second;
        damage.kind = Kind::replaceText;
        return {};
    }
    if (kind == "cut")
    {
        // K strictly between 0 and N keeps the fraction above 0 and below 1, and it also forces N
        // to be at least 2, so a later division by N cannot meet zero.
        if (!parseStrictInt(first, damage.numerator) || !parseStrictInt(second, damage.denominator)
            || damage.denominator > 1000 || damage.numerator <= 0 || damage.numerator >= damage.denominator)
            return "--damage-state cut:K:N needs whole numbers with 0 < K < N <= 1000";
        damage.kind = Kind::cut;
        return {};
    }
    return "unknown --damage-state '" + text + "' (none, byte:..., text:... or cut:...)";
}

// Stops at the first error and returns its message. Several branches parse straight into options
// and test the range afterwards, so after an error options may be half filled or hold a refused
// value, and the caller must not go on with them.
juce::String parseHostOptions(const juce::StringArray& arguments, HostOptions& options)
{
    // Remembers that --channels was given, which the number in options alone cannot tell once it
    // equals the default.
    bool channelsGiven = false;
    for (int i = 0; i < arguments.size(); ++i)
    {
        // A reference to the element itself, not to the position: it still names the option after
        // takeValue has moved i on to the value, which the messages below rely on.
        const auto& argument = arguments[i];
        // Moves i past the value, so the loop does not read it as an argument of its own. The next
        // argument is taken whatever it looks like, which lets negative numbers and texts with
        // leading dashes through to the branch's own check. At the end of the list it returns
        // false and leaves i alone.
        const auto takeValue = [&](juce::String& value) -> bool {
            if (i + 1 >= arguments.size())
                return false;
            value = arguments[++i];
            return true;
        };

        juce::String value;
        // Two dashes make an option; everything else, even a text with one dash, is taken as the
        // bundle path.
        if (!argument.startsWith("--"))
        {
            if (options.bundlePath.isNotEmpty())
                return "more than one bundle given: '" + argument + "'";
            options.bundlePath = argument;
            continue;
        }

        if (argument == "--list")
            options.list = true;
        else if (argument == "--process")
            options.process = true;
        else if (argument == "--state-roundtrip")
            options.stateRoundTrip = true;
        else if (argument == "--expect-passthrough")
            options.expectPassthrough = true;
        else if (argument == "--non-finite")
            options.nonFinite = true;
        else if (argument == "--store-snapshots")
            options.storeSnapshots = true;
        else if (argument == "--expect-same-state")
            options.expectSameState = true;
        else if (argument == "--expect-within-budget")
            options.expectWithinBudget = true;
        else if (argument == "--expect-no-audio-allocations")
            options.expectNoAudioAllocations = true;
        else if (argument == "--expect-stereo-buses")
        {
            if (!takeValue(value) || value.isEmpty())
                return "--expect-stereo-buses needs a comma-separated list of bus names";
            // Appends, so a second --expect-stereo-buses extends the list. Empty tokens are kept:
            // "Main,,Side" gives three names, the middle one empty, and the next test refuses it.
            options.expectStereoBuses.addTokens(value, ",", {});
            if (options.expectStereoBuses.contains({}))
                return "--expect-stereo-buses has an empty bus name";
        }
        else if (argument == "--program")
        {
            HostOptions::ProgramSwitch program;
            // Three cases in one number: -2 when the value is missing, -1 when it has no '=',
            // otherwise the position of the '='. For "3=5" that is 1, which gives the index 3 and
            // the expected program 5; for "3" the whole value is the index and program.expected
            // keeps its default.
            const auto equals = takeValue(value) ? value.indexOfChar('=') : -2;
            const auto indexText = equals >= 0 ? value.substring(0, equals) : value;
            const auto expectedText = equals >= 0 ? value.substring(equals + 1) : juce::String();
            program.expectUnchanged = expectedText == "unchanged";
            // "3=" is refused, because an '=' was found but the text after it is no number. The
            // index may be negative here; only the expected program has a lower limit.
            if (equals == -2 || !parseStrictInt(indexText, program.index)
                || (equals >= 0 && !program.expectUnchanged
                    && (!parseStrictInt(expectedText, program.expected) || program.expected < 0)))
                return "--program needs N, N=M or N=unchanged with whole numbers (M at least 0)";
            options.programs.push_back(program);
        }
        else if (argument == "--stress" || argument == "--stress-state-every")
        {
            int count = 0;
            // takeValue has to come first: the short circuit keeps the parser from seeing a value
            // that was never read. The count is held in a local until it has passed, then goes to
            // the field that the option names.
            if (!takeValue(value) || !parseStrictInt(value, count) || count < 1 || count > HostOptions::maxStressBlocks)
                return argument + " needs a block count from 1 to 10000000";
            (argument == "--stress" ? options.stressBlocks : options.stressStateEvery) = count;
        }
        else if (argument == "--seed")
        {
            // Calls the template directly, so the accepted range is that of the type options.seed
            // has.
            if (!takeValue(value) || !parseWhole(value, options.seed))
                return "--seed needs a whole number";
        }
        else if (argument == "--expect-latency")
        {
            if (!takeValue(value) || !parseStrictInt(value, options.expectLatency) || options.expectLatency < 0)
                return "--expect-latency needs a sample count of 0 or more";
        }
        else if (argument == "--set" || argument == "--set-normalised")
        {
            if (!takeValue(value))
                return argument + " needs KEY=VALUE";
            // An empty string from parseSetting is success; anything else is passed on unchanged
            // as this function's own error.
            if (auto error = parseSetting(value, argument == "--set-normalised", options.settings); error.isNotEmpty())
                return error;
        }
        else if (argument == "--expect-value")
        {
            if (!takeValue(value))
                return argument + " needs KEY=VALUE";
            // Never normalised: an expected value is given in the plug-in's text form, so no
            // number check applies to it.
            if (auto error = parseSetting(value, false, options.expectedValues); error.isNotEmpty())
                return error;
        }
        else if (argument == "--damage-state")
        {
            HostOptions::StateDamage damage;
            if (!takeValue(value))
                return "--damage-state needs a damage (none, byte:..., text:... or cut:...)";
            if (auto error = parseStateDamage(value, damage); error.isNotEmpty())
                return error;
            // Each --damage-state adds one entry, in command-line order.
            options.stateDamages.push_back(damage);
        }

        else if (argument == "--input" || argument == "--output" || argument == "--expect-parameters"
                 || argument == "--values-out")
        {
            // The nested conditional picks the field itself, not a copy of it, so the assignment
            // at its end writes into options. Given twice, the later path replaces the earlier
            // one. Whether the file exists is not tested here.
            if (!takeValue(value) || value.isEmpty())
                return argument + " needs a file";
            (argument == "--input"               ? options.inputPath
             : argument == "--output"            ? options.outputPath
             : argument == "--expect-parameters" ? options.expectedParametersPath
                                                 : options.valuesOutPath) = value;
        }
        else if (argument == "--seconds")
        {
            if (!takeValue(value) || !parseStrictDouble(value, options.seconds) || options.seconds <= 0.0
                || options.seconds > HostOptions::maxSeconds)
                return "--seconds needs a length above 0 and at most 3600";
        }
        else if (argument == "--rate")
        {
            if (!takeValue(value) || !parseStrictDouble(value, options.sampleRate)
                || options.sampleRate < HostOptions::minSampleRate || options.sampleRate > HostOptions::maxSampleRate)
                return "--rate needs a sample rate from 8000 to 768000 Hz";
        }
        else if (argument == "--block")
        {
            if (!takeValue(value) || !parseStrictInt(value, options.blockSize) || options.blockSize < 1
                || options.blockSize > HostOptions::maxBlockSize)
                return "--block needs a block size from 1 to 65536";
        }
        else if (argument == "--channels")
        {
            if (!takeValue(value) || !parseStrictInt(value, options.channels) || options.channels < 1
                || options.channels > HostOptions::maxChannels)
                return "--channels needs a channel count from 1 to 64";
            channelsGiven = true;
        }
        else if (argument == "--bus-channels")
        {
            if (!takeValue(value) || !parseStrictInt(value, options.busChannels) || options.busChannels < 1
                || options.busChannels > HostOptions::maxBusChannels)
                return "--bus-channels needs a channel count from 1 to 64 (a VST3 bus carries at most 64)";
        }
        else if (argument == "--sidechain-channels")
        {
            // Unlike --bus-channels, 0 is a valid count here and means a disabled side chain.
            if (!takeValue(value) || !parseStrictInt(value, options.sidechainChannels) || options.sidechainChannels < 0
                || options.sidechainChannels > HostOptions::maxBusChannels)
                return "--sidechain-channels needs a channel count from 0 to 64 (0: disabled)";
        }
        else if (argument == "--editor-seconds")
        {
            if (!takeValue(value) || !parseStrictDouble(value, options.editorSeconds) || options.editorSeconds <= 0.0
                || options.editorSeconds > HostOptions::maxEditorSeconds)
                return "--editor-seconds needs a time above 0 and at most 600";
        }
        else if (argument == "--editor-scale")
        {
            if (!takeValue(value) || !parseStrictDouble(value, options.editorScale)
                || options.editorScale < HostOptions::minEditorScale
                || options.editorScale > HostOptions::maxEditorScale)
                return "--editor-scale needs a factor from 1 to 4";
        }
        else if (argument == "--editor-cycles")
        {
            if (!takeValue(value) || !parseStrictInt(value, options.editorCycles) || options.editorCycles < 1
                || options.editorCycles > HostOptions::maxEditorCycles)
                return "--editor-cycles needs a count from 1 to 100000";
        }
        else if (argument == "--expect-editor-size")
        {
            // For "800x600" the 'x' is at 3, which gives the width 800 and the height 600. A
            // missing value and a value without an 'x' both end up as -1. "x600" gets past that
            // test but fails on its empty width.
            const auto x = takeValue(value) ? value.indexOfChar('x') : -1;
            if (x < 0 || !parseStrictInt(value.substring(0, x), options.expectEditorWidth)
                || !parseStrictInt(value.substring(x + 1), options.expectEditorHeight) || options.expectEditorWidth < 1
                || options.expectEditorHeight < 1)
                return "--expect-editor-size needs WIDTHxHEIGHT in whole pixels";
        }
        else if (argument == "--expect-count" || argument == "--expect-changed")
        {
            // 0 is a real expectation, "none changed" for instance, so it cannot stand for "not
            // asked"; the test of expectChanged after the loop counts 0 and above as asked.
            int count = 0;
            if (!takeValue(value) || !parseStrictInt(value, count) || count < 0)
                return argument + " needs a count of 0 or more";
            (argument == "--expect-count" ? options.expectCount : options.expectChanged) = count;
        }
        else
            return "unknown option '" + argument + "'";
    }

    // Also catches an empty argument, which the loop accepts as a path but which leaves bundlePath
    // empty.
    if (options.bundlePath.isEmpty())
        return "no .vst3 bundle given";
    // Decided after the loop, so an explicit --channels wins wherever it stands. With
    // --bus-channels 6 alone the generated signal gets 6 channels; with --channels 2 added it
    // keeps 2.
    if (options.busChannels > 0 && !channelsGiven)
        options.channels = options.busChannels;
    if (options.expectPassthrough && !options.process)
        return "--expect-passthrough needs --process";
    if ((options.expectChanged >= 0 || options.expectSameState) && !options.stateRoundTrip)
        return "--expect-changed and --expect-same-state need --state-roundtrip";
    // 0 can only mean that --stress was not given, because the loop refuses counts below 1. The
    // editor tests below read editorSeconds in the same way.
    if ((options.expectWithinBudget || options.expectNoAudioAllocations) && options.stressBlocks == 0)
        return "--expect-within-budget and --expect-no-audio-allocations need --stress";
    if (options.expectEditorWidth > 0 && options.editorSeconds <= 0.0)
        return "--expect-editor-size needs --editor-seconds";
    // An exact comparison is fine, as 1 is represented exactly. "--editor-scale 1" without
    // --editor-seconds passes, since it asks for the scale that applies anyway.
    if (options.editorScale != 1.0 && options.editorSeconds <= 0.0)
        return "--editor-scale needs --editor-seconds";
    return {};
}
