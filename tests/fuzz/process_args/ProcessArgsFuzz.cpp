#include "fuzz/support/FuzzTarget.h"

#include "qel_common/base/PluginUtf8.h"
#include "qel_common/cli/PluginProcessArguments.h"
#include "qel_common/cli/PluginRunMode.h"

#include <cstdlib>
#include <cstring>

// The input is an argument vector, arguments separated by zero bytes. Each argument the check
// refuses must give a printable one-line message; the arguments it lets through go the way JUCE's
// application shell takes them (a string from a zero-terminated UTF-8 pointer, which JUCE would
// repair into another text for malformed input), into JUCE's argument list and the product's
// run-mode queries.
// Repairing a well-formed argument must leave it as it was. Each piece is also taken as the name
// of a folder of the process (the working folder, HOME, QEL_TEMP_RUN): refused with a printable
// line exactly when it is not well-formed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using qelFuzz::check;
    juce::StringArray arguments;
    int index = 1;
    for (const auto& argument : qelFuzz::piecesOf(data, size, 32))
    {
        const auto folder = malformedFolderMessage("The working folder", argument);
        check(folder.empty() == isWellFormedUtf8(argument.data(), argument.size()));
        for (const char c : folder)
            check(c >= 0x20 && c < 0x7f);
        if (!isWellFormedUtf8(argument.data(), argument.size()))
        {
            const auto message = malformedArgumentMessage(index, argument.c_str());
            for (const char c : message)
                check(c >= 0x20 && c < 0x7f);
            return 0; // the whole command line is refused
        }
        const juce::String text(juce::CharPointer_UTF8(argument.c_str()));
        check(std::strcmp(text.toRawUTF8(), argument.c_str()) == 0);
        check(repairedUtf8(argument.data(), argument.size()) == text);
        arguments.add(text);
        ++index;
    }
    const juce::ArgumentList list("QEL Prismeter", arguments);
    for (const char* option : {"--capture", "--unit-tests", "--loadPreset", "--inputPath", "--check-file"})
    {
        (void) hasCommandLineOption(arguments, option);
        (void) getCommandLineOptionValue(arguments, option);
        (void) list.containsOption(option);
    }
    return 0;
}

qelFuzz::Inputs qelFuzz::inputs()
{
    const auto vector = qelFuzz::joinedPieces;
    Inputs made;
    made.seeds = {
        {"help", vector({"--help"})},
        {"capture", vector({"--capture", "--inputPath=in.wav", "--outputPath=out.wav", "--novideo"})},
        {"presets", vector({"--resetParams", "--loadPreset=mix.preset", "--savePreset=default.preset"})},
        {"unit-tests", vector({"--unit-tests", "--test", "--test-auto-close", "--test-junit-path=results.xml"})},
        {"check", vector({"--check-file=m\xc3\xbc"
                          "de \xe9\x9f\xb3.wav",
                          "--check-html=r.html"})},
    };
    made.regressions = {
        {"overlong-zero", vector({"--capture", "--novideo", "--outputPath=out.wav",
                                  "--inputPath=a\xc0\x80" + std::string(300, '0') + ".wav"})},
        {"overlong-letter", vector({"--loadPreset=\xc1\x81.preset"})},
        {"surrogate", vector({"--savePreset=\xed\xa0\x80.preset"})},
        {"cut-sequence", vector({"--loadPreset=x\xe7"})},
        {"above-unicode", vector({"--loadPreset=\xf4\x90\x80\x80"})},
        {"latin-1-folder", vector({"/home/u/m\xe9sica", "/tmp/h\xc0\x80"})},
    };
    return made;
}
