#include "qel_common/cli/PluginInputPaths.h"

#include "qel_common/base/PluginJsonText.h"

#include <sys/stat.h>

juce::File resolveCommandLinePath(const juce::String& path)
{
    if (path.startsWithChar('/') || path.startsWithChar('~'))
        return juce::File(path);
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

bool refersToSameFile(const juce::File& a, const juce::File& b)
{
    if (a.getFullPathName() == b.getFullPathName())
        return true;

    // stat() follows symbolic links, so a link and its target share device and inode, as do
    // two hard links to one file.
    struct stat first
    {};
    struct stat second
    {};
    if (::stat(a.getFullPathName().toRawUTF8(), &first) != 0 || ::stat(b.getFullPathName().toRawUTF8(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool isRegularFile(const juce::File& file)
{
    struct stat info
    {};
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
}

juce::var readJsonFile(const juce::File& file)
{
    if (!isRegularFile(file) || file.getSize() > maxJsonInputBytes)
        return {};

    juce::FileInputStream in(file);
    if (!in.openedOk())
        return {};
    juce::MemoryBlock bytes;
    // One byte more than allowed reveals a file that grew past the cap after the size check.
    if (in.readIntoMemoryBlock(bytes, maxJsonInputBytes + 1) > static_cast<size_t>(maxJsonInputBytes))
        return {};

    const juce::String text = juce::String::fromUTF8(static_cast<const char*>(bytes.getData()),
                                                     static_cast<int>(bytes.getSize()));
    if (!isJsonTextWithinLimits(text, maxJsonInputDepth, true))
        return {};

    juce::var parsed;
    if (juce::JSON::parse(text, parsed).failed())
        return {};
    return parsed;
}

juce::StringArray collectInputPaths(const juce::ArgumentList& args, const juce::String& fileOption,
                                    const juce::String& listOption)
{
    juce::StringArray paths;
    for (const auto& argument : args.arguments)
    {
        if (argument == fileOption)
        {
            const juce::String value = argument.getLongOptionValue();
            if (value.isNotEmpty())
                paths.add(value);
        }
    }
    if (args.containsOption(listOption))
        appendPathsFromJsonFile(paths, resolveCommandLinePath(args.getValueForOption(listOption)));
    return paths;
}

void appendPathsFromJsonFile(juce::StringArray& paths, const juce::File& jsonFile)
{
    const juce::var parsed = readJsonFile(jsonFile);
    if (const auto* array = parsed.getArray())
    {
        for (const auto& element : *array)
            if (element.isString())
                paths.add(element.toString());
    }
    else if (auto* object = parsed.getDynamicObject())
    {
        for (const auto& property : object->getProperties())
            paths.add(property.name.toString());
    }
}
