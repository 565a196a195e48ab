#include "qel_common/settings/PluginSettingsFile.h"

#include "qel_common/cli/PluginInputPaths.h"
#include "qel_common/cli/PluginProcessArguments.h"
#include "qel_common/state/PluginValueTreeXml.h"

#include <atomic>
#include <cstring>

juce::int64 estimateXmlReadWork(const char* text, size_t size)
{
    juce::int64 work = 0;
    juce::int64 runBytes = 0, runReferences = 0;
    const auto endRun = [&] {
        work += runReferences * runBytes;
        runBytes = runReferences = 0;
    };
    bool inTag = false;
    char quote = 0;
    for (size_t i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (quote != 0)
        {
            if (c == quote)
            {
                endRun();
                quote = 0;
                continue;
            }
        }
        else if (inTag)
        {
            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                inTag = false;
            continue;
        }
        else if (c == '<')
        {
            endRun();
            inTag = true;
            continue;
        }
        ++runBytes;
        if (c == '&')
            ++runReferences;
    }
    endRun();
    return work;
}

juce::Result checkSettingsFile(const juce::File& file, const PluginSettingsFileLimits& limits)
{
    if (!file.exists())
        return juce::Result::ok();
    // A folder, FIFO or device under the settings name would fail, block or never end.
    if (!isRegularFile(file))
        return juce::Result::fail("it is not a regular file");
    if (file.getSize() > limits.maxBytes)
        return juce::Result::fail("it is larger than " + juce::String(limits.maxBytes) + " bytes");

    juce::FileInputStream in(file);
    if (!in.openedOk())
        return juce::Result::fail("it cannot be opened");
    juce::MemoryBlock bytes;
    // One byte more than allowed reveals a file that grew past the limit after the size check.
    if (in.readIntoMemoryBlock(bytes, static_cast<ssize_t>(limits.maxBytes + 1)) > static_cast<size_t>(limits.maxBytes)
        || in.getStatus().failed())
        return juce::Result::fail("it cannot be read");

    const auto* text = static_cast<const char*>(bytes.getData());
    const auto size = bytes.getSize();
    if (size == 0)
        return juce::Result::ok(); // JUCE reads an empty file as an empty set
    // The product writes the XML form only: JUCE's binary forms (whose counts its reader trusts)
    // and anything else that does not begin with markup are not settings files of ours.
    size_t start = 0;
    while (start < size && juce::CharacterFunctions::isWhitespace(static_cast<juce::juce_wchar>(text[start])))
        ++start;
    if (start == size || text[start] != '<')
        return juce::Result::fail("it is not an XML settings file");
    if (std::memchr(text, 0, size) != nullptr || !juce::CharPointer_UTF8::isValidString(text, static_cast<int>(size)))
        return juce::Result::fail("it is not valid UTF-8 text");
    if (!xmlTextSafeToParse(juce::String::fromUTF8(text, static_cast<int>(size)), limits.maxDepth, limits.maxElements))
        return juce::Result::fail("its markup nests deeper than " + juce::String(limits.maxDepth)
                                  + " levels, holds more than " + juce::String(limits.maxElements)
                                  + " elements, or has declarations or entity references the reader does not know");
    if (estimateXmlReadWork(text, size) > limits.maxReadWork)
        return juce::Result::fail("its values hold too many escaped characters to be read in reasonable time");
    return juce::Result::ok();
}

namespace
{
// Whether the options' file lies in the home folder: on Linux every user file does ("~/" and the
// folder, or "~/." and the application's name) unless its folder is given from the root.
bool isInHomeFolder(const juce::PropertiesFile::Options& options)
{
    return !options.commonToAllUsers && !options.folderName.startsWithChar('/');
}
} // namespace

std::string findSettingsFolderProblem(const juce::PropertiesFile::Options& options)
{
    if (!isInHomeFolder(options))
        return {};
    const auto home = homeFolderBytes();
    return home.has_value() ? malformedFolderMessage("the home folder (HOME)", *home) : std::string();
}

PluginCheckedSettings::PluginCheckedSettings(juce::String fileDescription, PluginSettingsFileLimits fileLimits)
    : description(std::move(fileDescription)), limits(fileLimits)
{}

PluginCheckedSettings::~PluginCheckedSettings() = default;

juce::PropertiesFile* PluginCheckedSettings::open(juce::ApplicationProperties& properties)
{
    const auto options = properties.getStorageParameters();
    if (options.applicationName.isEmpty())
        return nullptr;
    // A home folder JUCE would repair into another name: its files would be read from and written
    // to a sibling folder, so neither happens.
    if (const auto problem = findSettingsFolderProblem(options); !problem.empty())
    {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            juce::Logger::writeToLog("QEL Prismeter: " + juce::String(problem)
                                     + "; the default settings are used, and no settings are saved.");
        return inMemoryOnly(properties);
    }

    const auto file = options.getDefaultFile();

    if (const auto check = checkSettingsFile(file, limits); check.failed() && !setAside(file, check.getErrorMessage()))
        return detach(properties, check.getErrorMessage());

    auto* settings = properties.getUserSettings();
    if (settings != nullptr && !settings->isValidFile())
    {
        // Within the limits but not a property file JUCE can read. Nothing was changed yet, so
        // closing writes nothing.
        properties.closeFiles();
        if (!setAside(file, "it does not parse as a property file"))
            return detach(properties, "it does not parse as a property file");
        settings = properties.getUserSettings();
    }
    return settings;
}

bool PluginCheckedSettings::setAside(const juce::File& file, const juce::String& reason)
{
    damaged = true;
    const auto target = file.getSiblingFile(file.getFileName() + ".bak").getNonexistentSibling(false);
    if (!file.moveFileTo(target))
        return false;

    backup = target;
    juce::Logger::writeToLog("QEL Prismeter: " + description + " " + file.getFullPathName() + " could not be read ("
                             + reason + "); it was kept as " + target.getFullPathName()
                             + " and the default settings are used.");
    return true;
}

// The damaged file must reach neither JUCE's reader nor its writer: the settings in use are an
// in-memory set without a file, which never saves.
juce::PropertiesFile* PluginCheckedSettings::inMemoryOnly(juce::ApplicationProperties& properties)
{
    auto options = properties.getStorageParameters();
    properties.closeFiles();
    options.doNotSave = true;
    detached = std::make_unique<juce::PropertiesFile>(juce::File(), options);
    return detached.get();
}

juce::PropertiesFile* PluginCheckedSettings::detach(juce::ApplicationProperties& properties, const juce::String& reason)
{
    const auto file = properties.getStorageParameters().getDefaultFile();
    inMemoryOnly(properties);
    juce::Logger::writeToLog("QEL Prismeter: " + description + " " + file.getFullPathName() + " could not be read ("
                             + reason + ") and could not be moved aside; the default settings are used"
                             + " and the file is left untouched.");
    return detached.get();
}
