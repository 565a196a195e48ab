#include "qel_common/settings/PluginSettingsFile.h"

#include "qel_common/base/PluginDurableFile.h"
#include "qel_common/cli/PluginInputPaths.h"
#include "qel_common/cli/PluginProcessArguments.h"
#include "qel_common/settings/PluginSettingsDamage.h"
#include "qel_common/state/PluginXmlParser.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace
{
// The names of JUCE's property file format.
constexpr const char* fileTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

PluginXmlLimits xmlLimitsOf(const PluginSettingsFileLimits& limits)
{
    PluginXmlLimits xmlLimits;
    xmlLimits.maxDepth = limits.maxDepth;
    xmlLimits.maxElements = limits.maxElements;
    return xmlLimits;
}
} // namespace

juce::Result readSettingsFile(const juce::File& file, const PluginSettingsFileLimits& limits,
                              juce::StringPairArray& values)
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
    if (bytes.getSize() == 0)
        return juce::Result::ok(); // JUCE's property file read an empty file as an empty set

    juce::String error;
    const auto xml = parseXmlText(static_cast<const char*>(bytes.getData()), bytes.getSize(), xmlLimitsOf(limits),
                                  error);
    if (xml == nullptr)
        return juce::Result::fail("it is not an XML settings file within the limits: " + error);
    if (!xml->hasTagName(fileTag))
        return juce::Result::fail("its root element is \"" + xml->getTagName() + "\", not \"" + fileTag + "\"");

    // As JUCE's property file read its XML form: a value that is an element is its text in one
    // line without a header, and a "VALUE" without a name is skipped.
    const auto oneLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    std::vector<std::pair<juce::String, juce::String>> read;
    for (const auto* element : xml->getChildWithTagNameIterator(valueTag))
    {
        auto name = element->getStringAttribute(nameAttribute);
        if (name.isEmpty())
            continue;
        const auto* child = element->getFirstChildElement();
        read.emplace_back(std::move(name),
                          child != nullptr ? child->toString(oneLine) : element->getStringAttribute(valueAttribute));
    }
    values.clear();
    for (const auto& [name, value] : read)
        values.set(name, value);
    return juce::Result::ok();
}

juce::Result checkSettingsFile(const juce::File& file, const PluginSettingsFileLimits& limits)
{
    juce::StringPairArray ignored;
    return readSettingsFile(file, limits, ignored);
}

namespace
{
bool isAsciiXmlName(const juce::String& name)
{
    return name.isNotEmpty() && !juce::CharacterFunctions::isDigit(name[0]) && name[0] != '-' && name[0] != '.'
           && name.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:.-");
}

bool hasAsciiNames(const juce::XmlElement& element)
{
    if (element.isTextElement())
        return true;
    if (!isAsciiXmlName(element.getTagName()))
        return false;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (!isAsciiXmlName(element.getAttributeName(i)))
            return false;
    for (const auto* child : element.getChildIterator())
        if (!hasAsciiNames(*child))
            return false;
    return true;
}
} // namespace

void keepXmlValueForToolkitReader(juce::PropertySet& settings, const juce::String& key)
{
    const juce::ScopedLock lock(settings.getLock());
    auto& values = settings.getAllProperties();
    if (!values.containsKey(key))
        return;
    PluginXmlLimits xmlLimits;
    xmlLimits.maxDepth = 8;
    xmlLimits.maxElements = 256;
    xmlLimits.maxAttributes = 256;
    juce::String error;
    const auto xml = parseXmlText(values[key], xmlLimits, error);
    const auto text = xml != nullptr && hasAsciiNames(*xml)
                          ? xml->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader())
                          : juce::String();
    // The text must also read back as the same element here: a carriage return inside a text,
    // which the writer leaves as it is, would read as a line feed here and as itself there.
    const auto again = text.isNotEmpty() && text.getNumBytesAsUTF8() <= (size_t) maxToolkitXmlValueBytes
                           ? parseXmlText(text, xmlLimits, error)
                           : nullptr;
    if (again == nullptr || !again->isEquivalentTo(xml.get(), false))
        values.remove(juce::StringRef(key));
    else
        values.set(key, text);
}

// ---- PluginPropertiesFile ----------------------------------------------------------------------

namespace
{
std::mutex unsavedSettingsMutex;
// The paths of the settings files whose last write in this process failed.
juce::StringArray unsavedSettings; // guarded by unsavedSettingsMutex

// JUCE's XML file form (its default header and layout), written only when every byte reaches the
// disk; otherwise the file on disk stays as it was, and a log line says so.
juce::Result writeSettingsDocument(const juce::File& file, const juce::XmlElement& document)
{
    juce::MemoryOutputStream text;
    document.writeTo(text, {});
    const auto written = writeFileDurably(file, text.getData(), text.getDataSize());
    const auto path = file.getFullPathName();
    if (written.failed())
        juce::Logger::writeToLog("QEL Prismeter: the settings file " + path + " could not be saved ("
                                 + written.getErrorMessage() + "); the file on disk was kept as it was.");
    const std::lock_guard lock(unsavedSettingsMutex);
    if (written.wasOk())
        unsavedSettings.removeString(path);
    else
        unsavedSettings.addIfNotAlreadyThere(path);
    return written;
}
} // namespace

void forgetUnsavedSettingsFile(const juce::File& file)
{
    const std::lock_guard lock(unsavedSettingsMutex);
    unsavedSettings.removeString(file.getFullPathName());
}

juce::StringArray takeUnsavedSettingsFiles()
{
    const std::lock_guard lock(unsavedSettingsMutex);
    auto taken = unsavedSettings;
    unsavedSettings.clear();
    return taken;
}

PluginPropertiesFile::PluginPropertiesFile(const juce::File& fileToUse,
                                           const juce::PropertiesFile::Options& optionsToUse,
                                           const PluginSettingsFileLimits& limitsToUse)
    : juce::PropertySet(optionsToUse.ignoreCaseOfKeyNames), file(fileToUse), options(optionsToUse), limits(limitsToUse)
{
    readResult = readSettingsFile(file, limits, getAllProperties());
}

PluginPropertiesFile::~PluginPropertiesFile()
{
    stopTimer();
    saveIfNeeded();
}

bool PluginPropertiesFile::save()
{
    const juce::ScopedLock scopedLock(getLock());
    stopTimer();
    if (options.doNotSave || file == juce::File() || file.isDirectory() || !file.getParentDirectory().createDirectory())
        return false;

    // As JUCE's writer stored a value: as an element when it is XML, else as "val" text. It is XML
    // when this system's parser reads it, within the depth it has inside the file (the root and
    // "VALUE" above it), and it is the text the reader makes of that element again (what JUCE's
    // property file and its device manager store), so that every value reads back as it was.
    PluginXmlLimits valueLimits = xmlLimitsOf(limits);
    valueLimits.maxDepth = limits.maxDepth - 2;
    const auto& values = getAllProperties();
    const auto oneLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    juce::XmlElement document(fileTag);
    // Each element is put in front of those after it: appending walks the whole list.
    for (int i = values.size(); --i >= 0;)
    {
        auto element = std::make_unique<juce::XmlElement>(valueTag);
        const auto& value = values.getAllValues()[i];
        element->setAttribute(nameAttribute, values.getAllKeys()[i]);
        juce::String notXml;
        auto child = parseXmlText(value, valueLimits, notXml);
        if (child != nullptr && child->toString(oneLine) == value)
            element->addChildElement(child.release());
        else
            element->setAttribute(valueAttribute, value);
        document.prependChildElement(element.release());
    }
    saveResult = writeSettingsDocument(file, document);
    if (saveResult.failed())
        return false;
    needsWriting = false;
    return true;
}

bool PluginPropertiesFile::saveIfNeeded()
{
    const juce::ScopedLock scopedLock(getLock());
    return !needsWriting || save();
}

bool PluginPropertiesFile::needsToBeSaved() const
{
    const juce::ScopedLock scopedLock(getLock());
    return needsWriting;
}

void PluginPropertiesFile::setNeedsToBeSaved(bool needsToBeSaved)
{
    const juce::ScopedLock scopedLock(getLock());
    needsWriting = needsToBeSaved;
}

void PluginPropertiesFile::propertyChanged()
{
    setNeedsToBeSaved(true);
    if (options.millisecondsBeforeSaving > 0)
        startTimer(options.millisecondsBeforeSaving);
    else if (options.millisecondsBeforeSaving == 0)
        saveIfNeeded();
}

void PluginPropertiesFile::timerCallback()
{
    saveIfNeeded();
}

// ---- PluginCheckedSettings ---------------------------------------------------------------------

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

PluginPropertiesFile* PluginCheckedSettings::open(const juce::PropertiesFile::Options& options)
{
    storageOptions = options;
    if (settings != nullptr || options.applicationName.isEmpty())
        return settings.get();
    // A home folder JUCE would repair into another name: its files would be read from and written
    // to a sibling folder, so neither happens.
    if (const auto problem = findSettingsFolderProblem(options); !problem.empty())
    {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            juce::Logger::writeToLog("QEL Prismeter: " + juce::String(problem)
                                     + "; the default settings are used, and no settings are saved.");
        detached = true;
        settings = std::make_unique<PluginPropertiesFile>(juce::File(), options, limits);
        return settings.get();
    }

    const auto file = options.getDefaultFile();
    // A save that was killed (or a machine that lost power) left its temporary, as large as the
    // whole file, beside it; nothing else would ever remove it.
    removeAbandonedTemporaries(file);

    auto opened = std::make_unique<PluginPropertiesFile>(file, options, limits);
    if (!opened->isValidFile())
    {
        // Nothing was changed, so dropping the set writes nothing.
        const auto reason = opened->getReadResult().getErrorMessage();
        opened.reset();
        if (setAside(file, reason))
        {
            opened = std::make_unique<PluginPropertiesFile>(file, options, limits);
        }
        else
        {
            // The damaged file must not be written over: the settings in use are a set without a
            // file, which never saves.
            detached = true;
            opened = std::make_unique<PluginPropertiesFile>(juce::File(), options, limits);
            juce::Logger::writeToLog(
                "QEL Prismeter: " + description + " " + file.getFullPathName() + " could not be read (" + reason
                + ") and could not be moved aside; the default settings are used" + " and the file is left untouched.");
            PluginSettingsNotices::record(PluginSettingsNotices::unreadableFileLeftText(description, file));
        }
    }
    settings = std::move(opened);
    return settings.get();
}

void PluginCheckedSettings::setStorageParameters(const juce::PropertiesFile::Options& options)
{
    storageOptions = options;
}

PluginPropertiesFile* PluginCheckedSettings::getUserSettings()
{
    return open(storageOptions);
}

bool PluginCheckedSettings::readFromDisk(juce::StringPairArray& values, bool& exists)
{
    exists = false;
    if (settings == nullptr || detached)
        return false;
    const auto& file = settings->getFile();
    const auto read = readSettingsFile(file, limits, values);
    if (read.wasOk())
    {
        exists = file.existsAsFile();
        return true;
    }
    values.clear();
    return setAside(file, read.getErrorMessage(), "this instance's settings take its place at the next save");
}

bool PluginCheckedSettings::setAside(const juce::File& file, const juce::String& reason,
                                     const juce::String& consequence)
{
    damaged = true;
    const auto target = freeSettingsBackupFile(file);
    if (!file.moveFileTo(target))
        return false;

    backup = target;
    juce::Logger::writeToLog("QEL Prismeter: " + description + " " + file.getFullPathName() + " could not be read ("
                             + reason + "); it was kept as " + target.getFullPathName() + " and " + consequence + ".");
    // Found while starting, the defaults are what the user sees next: the editor says why.
    if (consequence == defaultsConsequence)
        PluginSettingsNotices::record(PluginSettingsNotices::unreadableFileText(description, target));
    return true;
}
