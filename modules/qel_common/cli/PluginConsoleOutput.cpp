/*
 * Writes a tool's text to the console or to files. Error lines are made printable first, and text
 * files pass through one durable write whose Result the atomic variants reduce to a bool.
 * writeOptionOutput joins both paths, choosing by a command-line option.
 */
#include "qel_common/cli/PluginConsoleOutput.h"

#include "qel_common/base/PluginByteCounter.h"
#include "qel_common/base/PluginDurableFile.h"
#include "qel_common/cli/PluginInputPaths.h"

#include <cstdio>

void writeConsole(const juce::String& text, bool toStandardError)
{
    std::FILE* stream = toStandardError ? stderr : stdout;
    const char* bytes = text.toRawUTF8();
    std::fwrite(bytes, 1, text.getNumBytesAsUTF8(), stream);
    std::fflush(stream);
}

juce::String printableText(const juce::String& text)
{
    juce::String result;
    result.preallocateBytes(text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Replaces C0 controls, DEL and C1 controls, tabs and line breaks included: "a\nb" becomes
        // "a?b".
        result << ((c < 0x20 || (c >= 0x7f && c < 0xa0)) ? juce::juce_wchar('?') : c);
    }
    return result;
}

void writeErrorLine(const juce::String& line)
{
    // One final line break is dropped first, otherwise printableText would turn it into "?".
    writeConsole(printableText(line.endsWithChar('\n') ? line.dropLastCharacters(1) : line) + "\n", true);
}

bool writeFileAtomically(const juce::File& target, const void* data, std::size_t size)
{
    return writeFileDurably(target, data, size).wasOk();
}

juce::Result writeTextFileDurably(const juce::File& target, const juce::String& text)
{
    juce::MemoryOutputStream bytes;
    if (!bytes.writeText(text, false, false, "\r\n"))
        return juce::Result::fail("the text could not be prepared");
    return writeFileDurably(target, bytes.getData(), bytes.getDataSize());
}

bool writeTextFileAtomically(const juce::File& target, const juce::String& text)
{
    return writeTextFileDurably(target, text).wasOk();
}

// Must pass writeText the same arguments as writeTextFileDurably, or the count would differ from
// the file: "a\nb" gives 4 bytes, as LF becomes CR LF.
juce::int64 textFileBytes(const juce::String& text)
{
    PluginByteCounter counter;
    (void) counter.writeText(text, false, false, "\r\n");
    return counter.getCount();
}

bool writeOptionOutput(const juce::ArgumentList& args, const juce::String& option, const juce::String& label,
                       const juce::String& text)
{
    if (!args.containsOption(option))
    {
        writeConsole(text, false);
        return true;
    }

    const juce::File file = resolveCommandLinePath(args.getValueForOption(option));
    auto written = file.getParentDirectory().createDirectory();
    // Reworded as a Result, so a folder failure and a write failure share the single report below.
    if (written.failed())
        written = juce::Result::fail("its folder could not be made (" + written.getErrorMessage() + ")");
    else
        written = writeTextFileDurably(file, text);
    if (written.failed())
    {
        writeErrorLine("Failed to write " + label + ": " + file.getFullPathName() + ": " + written.getErrorMessage());
        return false;
    }
    return true;
}
