#include "qel_common/settings/PluginSettingsFile.h"

#include "qel_common/base/PluginDurableFile.h"
#include "qel_common/cli/PluginInputPaths.h"
#include "qel_common/cli/PluginProcessArguments.h"
#include "qel_common/settings/PluginSettingsDamage.h"
#include "qel_common/settings/PluginSettingsLock.h"
#include "qel_common/state/PluginXmlParser.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/stat.h>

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
    xmlLimits.maxAttributes = limits.maxAttributes;
    xmlLimits.maxTotalAttributes = limits.maxTotalAttributes;
    return xmlLimits;
}

// The text format of the file: the toolkit's default, as JUCE's property file wrote it
// (PluginPropertiesFile::save passes the same).
const juce::XmlElement::TextFormat fileFormat{};

// One key as the writer may store it.
struct StoredValue
{
    std::unique_ptr<juce::XmlElement> asText;    // "VALUE" with "name" and "val"
    std::unique_ptr<juce::XmlElement> asElement; // "VALUE" holding the value's XML; null when it is not XML
    int elements = 0;                            // of asElement, "VALUE" included
    int attributes = 0;                          // of asElement, "name" included
    juce::int64 textBytes = 0;                   // each as one child of the root in the file
    juce::int64 elementBytes = 0;
    bool storedAsElement = false;
};

void countElementsAndAttributes(const juce::XmlElement& element, int& elements, int& attributes)
{
    if (element.isTextElement())
        return;
    ++elements;
    attributes += element.getNumAttributes();
    for (const auto* child : element.getChildIterator())
        countElementsAndAttributes(*child, elements, attributes);
}

// What a "VALUE" adds to the file: a line break and the element indented under the root. Measured
// in a root of its own, less that root's markup around one child.
juce::int64 bytesInFile(juce::XmlElement& holder, juce::XmlElement& value)
{
    const auto newLine = static_cast<juce::int64>(std::strlen(fileFormat.newLineChars));
    const auto rootMarkup = 2 * static_cast<juce::int64>(std::strlen(fileTag)) + 5 + 2 * newLine;
    holder.prependChildElement(&value);
    const auto bytes = xmlTextBytes(holder, fileFormat.withoutHeader()) - rootMarkup;
    holder.removeChildElement(&value, false);
    return bytes;
}

// The file's size around its values: the header, the root's tags and the last line break.
juce::int64 bytesAroundValues(bool anyValue)
{
    juce::XmlElement root(fileTag);
    if (!anyValue)
        return xmlTextBytes(root, fileFormat);
    juce::XmlElement holder(fileTag);
    juce::XmlElement value(valueTag);
    const auto valueBytes = bytesInFile(holder, value);
    root.prependChildElement(new juce::XmlElement(valueTag));
    return xmlTextBytes(root, fileFormat) - valueBytes;
}

// Every key as the writer stores it, and the file's size in `bytes`; the reason when the file
// cannot be within the limits (see buildSettingsDocument).
juce::Result planSettingsDocument(const juce::StringPairArray& values, const PluginSettingsFileLimits& limits,
                                  std::vector<StoredValue>& stored, juce::int64& bytes)
{
    const int numValues = values.size();
    if (numValues > limits.maxElements - 1)
        return juce::Result::fail("it would hold " + juce::String(numValues)
                                  + " keys, and a settings file holds at most "
                                  + juce::String(juce::jmax(0, limits.maxElements - 1)));

    // Within the depth a value has inside the file: the root and "VALUE" are above it.
    PluginXmlLimits valueLimits = xmlLimitsOf(limits);
    valueLimits.maxDepth = limits.maxDepth - 2;
    const auto oneLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    juce::XmlElement holder(fileTag);
    juce::int64 elements = 1;
    juce::int64 attributes = 0;
    bytes = bytesAroundValues(numValues > 0);
    stored.clear();
    stored.resize(static_cast<std::size_t>(numValues));
    for (int i = 0; i < numValues; ++i)
    {
        auto& value = stored[static_cast<std::size_t>(i)];
        const auto& key = values.getAllKeys()[i];
        const auto& text = values.getAllValues()[i];
        value.asText = std::make_unique<juce::XmlElement>(valueTag);
        value.asText->setAttribute(nameAttribute, key);
        value.asText->setAttribute(valueAttribute, text);
        value.textBytes = bytesInFile(holder, *value.asText);
        // The reader makes the text of an element with the toolkit's writer, which starts it with
        // "<": only such text can be the same again.
        if (text.startsWithChar('<'))
        {
            juce::String notXml;
            auto child = parseXmlText(text, valueLimits, notXml);
            if (child != nullptr && child->toString(oneLine) == text)
            {
                value.asElement = std::make_unique<juce::XmlElement>(valueTag);
                value.asElement->setAttribute(nameAttribute, key);
                value.asElement->addChildElement(child.release());
                countElementsAndAttributes(*value.asElement, value.elements, value.attributes);
                value.elementBytes = bytesInFile(holder, *value.asElement);
                value.storedAsElement = true;
            }
        }
        elements += value.storedAsElement ? value.elements : 1;
        attributes += value.storedAsElement ? value.attributes : 2;
        bytes += value.storedAsElement ? value.elementBytes : value.textBytes;
    }

    // Every value that is XML is an element, as JUCE stored it, while the file stays within the
    // limits. Past one, the value whose text relieves it most becomes text, until the file fits
    // or no value's text would relieve it. Text takes one element and two attributes: with every
    // value as text the elements fit (the keys were counted above), and so do the attributes of
    // any file the reader took, so only the bytes can stay beyond a limit.
    for (;;)
    {
        const bool tooManyElements = elements > limits.maxElements;
        const bool tooManyAttributes = attributes > limits.maxTotalAttributes;
        const bool tooLarge = bytes > limits.maxBytes;
        if (!tooManyElements && !tooManyAttributes && !tooLarge)
            return juce::Result::ok();
        StoredValue* relieving = nullptr;
        juce::int64 mostRelief = 0;
        for (auto& value : stored)
        {
            if (!value.storedAsElement)
                continue;
            const auto relief = tooManyElements     ? juce::int64(value.elements - 1)
                                : tooManyAttributes ? juce::int64(value.attributes - 2)
                                                    : value.elementBytes - value.textBytes;
            if (relief > mostRelief)
            {
                relieving = &value;
                mostRelief = relief;
            }
        }
        if (relieving == nullptr)
        {
            if (tooManyElements)
                return juce::Result::fail("it would hold more than " + juce::String(limits.maxElements) + " elements");
            if (tooManyAttributes)
                return juce::Result::fail("it would hold more than " + juce::String(limits.maxTotalAttributes)
                                          + " attributes");
            return juce::Result::fail("it would be larger than " + juce::String(limits.maxBytes) + " bytes ("
                                      + juce::String(bytes) + " once escaped)");
        }
        relieving->storedAsElement = false;
        elements -= relieving->elements - 1;
        attributes -= relieving->attributes - 2;
        bytes -= relieving->elementBytes - relieving->textBytes;
    }
}
} // namespace

juce::Result buildSettingsDocument(const juce::StringPairArray& values, const PluginSettingsFileLimits& limits,
                                   juce::XmlElement& document)
{
    document.deleteAllChildElements();
    std::vector<StoredValue> stored;
    juce::int64 plannedBytes = 0;
    if (const auto planned = planSettingsDocument(values, limits, stored, plannedBytes); planned.failed())
        return planned;
    // Each element is put in front of those after it: appending walks the whole list.
    for (auto value = stored.rbegin(); value != stored.rend(); ++value)
        document.prependChildElement((value->storedAsElement ? value->asElement : value->asText).release());
    // The plan's sum is the size written; a miscount must not write what the reader refuses.
    const auto written = xmlTextBytes(document, fileFormat);
    jassert(written == plannedBytes);
    if (written > limits.maxBytes)
    {
        document.deleteAllChildElements();
        return juce::Result::fail("it would be larger than " + juce::String(limits.maxBytes) + " bytes");
    }
    return juce::Result::ok();
}

juce::Result checkSettingsValuesFit(const juce::StringPairArray& values, const PluginSettingsFileLimits& limits)
{
    std::vector<StoredValue> stored;
    juce::int64 bytes = 0;
    return planSettingsDocument(values, limits, stored, bytes);
}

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
    auto result = values;
    result.clear();
    for (const auto& [name, value] : read)
        result.set(name, value);
    // A file is read only when what the product saves of it reads again: otherwise every later
    // save would be refused, or (as before) make a file the next start sets aside.
    if (const auto fits = checkSettingsValuesFit(result, limits); fits.failed())
        return juce::Result::fail("its values would not fit the limits when written again: " + fits.getErrorMessage());
    values = result;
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

// Names the file for takeUnsavedSettingsFiles while its last save failed.
void noteSaveOutcome(const juce::File& file, bool saved)
{
    const std::lock_guard lock(unsavedSettingsMutex);
    if (saved)
        unsavedSettings.removeString(file.getFullPathName());
    else
        unsavedSettings.addIfNotAlreadyThere(file.getFullPathName());
}

// JUCE's XML file form (its default header and layout), written only when every byte reaches the
// disk; otherwise the file on disk stays as it was, and a log line says so.
juce::Result writeSettingsDocument(const juce::File& file, const juce::XmlElement& document)
{
    juce::MemoryOutputStream text;
    document.writeTo(text, {});
    const auto written = writeFileDurably(file, text.getData(), text.getDataSize());
    if (written.failed())
        juce::Logger::writeToLog("QEL Prismeter: the settings file " + file.getFullPathName() + " could not be saved ("
                                 + written.getErrorMessage() + "); the file on disk was kept as it was.");
    noteSaveOutcome(file, written.wasOk());
    return written;
}
} // namespace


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
    if (options.doNotSave || file == juce::File())
        return false;
    if (file.isDirectory())
    {
        saveResult = juce::Result::fail("a folder stands at its path");
        noteSaveOutcome(file, false);
        return false;
    }
    if (const auto folder = file.getParentDirectory().createDirectory(); folder.failed())
    {
        saveResult = juce::Result::fail("its folder " + file.getParentDirectory().getFullPathName()
                                        + " cannot be made (" + folder.getErrorMessage() + ")");
        noteSaveOutcome(file, false);
        return false;
    }
    if (keptAsItIs.failed())
    {
        saveResult = keptAsItIs;
        noteSaveOutcome(file, false);
        return false;
    }

    // Built whole and checked before anything is written: a set the reader would refuse at the
    // next start is not saved, and the file on disk stays as it was.
    juce::XmlElement document(fileTag);
    if (const auto built = buildSettingsDocument(getAllProperties(), limits, document); built.failed())
    {
        juce::Logger::writeToLog("QEL Prismeter: the settings were not saved to " + file.getFullPathName() + ", since "
                                 + built.getErrorMessage() + "; the file was left as it was.");
        saveResult = built;
        noteSaveOutcome(file, false);
        return false;
    }
    saveResult = writeSettingsDocument(file, document);
    if (saveResult.failed())
        return false;
    needsWriting = false;
    return true;
}

void PluginPropertiesFile::setSaveFailure(const juce::Result& why)
{
    const juce::ScopedLock scopedLock(getLock());
    saveResult = why;
    noteSaveOutcome(file, why.wasOk());
}

void PluginPropertiesFile::keepFileAsItIs(const juce::Result& why)
{
    const juce::ScopedLock scopedLock(getLock());
    keptAsItIs = why;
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

PluginCheckedSettings::PluginCheckedSettings(juce::String fileDescription, PluginSettingsFileLimits fileLimits,
                                             bool sharedUnderLock)
    : description(std::move(fileDescription)), limits(fileLimits), underLock(sharedUnderLock)
{}

PluginCheckedSettings::~PluginCheckedSettings() = default;

namespace
{
// What tells the file at a path from another: a writer renames a new file into place.
struct FileIdentity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified = {};

    bool operator==(const FileIdentity& other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size
               && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

FileIdentity identityOf(const juce::File& file)
{
    struct stat info = {};
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    return {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// Gives up to this many reads to a damaged file that is replaced while it is judged.
constexpr int maxJudgements = 3;
} // namespace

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
    removeAbandonedTemporaries(file, true);

    auto opened = std::make_unique<PluginPropertiesFile>(file, options, limits);
    if (!opened->isValidFile())
    {
        // Judged without the lock: since then another instance may have saved a good file in its
        // place, or set this one aside. The file is judged again under the lock, and only the file
        // that was judged is moved.
        auto reason = opened->getReadResult().getErrorMessage();
        opened.reset();
        std::unique_ptr<PluginSettingsLock> lock;
        if (underLock)
            lock = std::make_unique<PluginSettingsLock>(file);
        if (lock != nullptr && !lock->allowsWriting())
            reason << " and " << lock->getProblem();
        else
            for (int judgement = 0; judgement < maxJudgements && opened == nullptr; ++judgement)
            {
                const auto judged = identityOf(file);
                auto again = std::make_unique<PluginPropertiesFile>(file, options, limits);
                if (again->isValidFile())
                {
                    opened = std::move(again);
                    break;
                }
                reason = again->getReadResult().getErrorMessage();
                if (identityOf(file) != judged)
                    continue;
                if (!setAside(file, reason))
                    break;
                opened = std::make_unique<PluginPropertiesFile>(file, options, limits);
            }
        if (opened == nullptr)
        {
            // The damaged file must not be written over: the settings in use are a set without a
            // file, which never saves.
            damaged = true;
            detached = true;
            opened = std::make_unique<PluginPropertiesFile>(juce::File(), options, limits);
            juce::Logger::writeToLog(
                "QEL Prismeter: " + description + " " + file.getFullPathName() + " could not be read (" + reason
                + ") and could not be moved aside; the default settings are used" + " and the file is left untouched.");
            PluginSettingsNotices::record(PluginSettingsNotices::unreadableFileLeftText(description, file));
        }
    }
    settings = std::move(opened);
    if (!detached)
        noticeUnusableParts(file);
    return settings.get();
}

void PluginCheckedSettings::noticeUnusableParts(const juce::File& file)
{
    // An empty file reads as no settings, as JUCE's reader took it, but this system never writes
    // one: it is what is left of a file a crash or a full disk cut.
    if (isRegularFile(file) && file.getSize() == 0
        && PluginSettingsNotices::claim("empty|" + damagedFileIdentity(file)))
    {
        const auto text = PluginSettingsNotices::emptyFileText(description, file);
        juce::Logger::writeToLog("QEL Prismeter: " + text);
        PluginSettingsNotices::record(text);
    }
    if (const auto lockProblem = underLock ? PluginSettingsLock::findLockFileProblem(file) : juce::String();
        lockProblem.isNotEmpty() && PluginSettingsNotices::claim("lock|" + lockProblem))
    {
        const auto text = PluginSettingsNotices::unusableLockText(description, lockProblem);
        juce::Logger::writeToLog("QEL Prismeter: " + text);
        PluginSettingsNotices::record(text);
    }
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
    for (int judgement = 0; judgement < maxJudgements; ++judgement)
    {
        const auto judged = identityOf(file);
        const auto read = readSettingsFile(file, limits, values);
        if (read.wasOk())
        {
            exists = file.existsAsFile();
            return true;
        }
        values.clear();
        // Only the file that was judged is moved (a writer that takes no lock may have replaced it).
        if (identityOf(file) == judged)
            return setAside(file, read.getErrorMessage(), FoundAt::saving);
    }
    return false;
}

bool PluginCheckedSettings::setAside(const juce::File& file, const juce::String& reason, FoundAt foundAt)
{
    damaged = true;
    const auto target = freeSettingsBackupFile(file);
    if (!file.moveFileTo(target))
        return false;

    backup = target;
    const bool opening = foundAt == FoundAt::opening;
    juce::Logger::writeToLog(
        "QEL Prismeter: " + description + " " + file.getFullPathName() + " could not be read (" + reason
        + "); it was kept as " + target.getFullPathName() + " and "
        + (opening ? "the default settings are used" : "this instance's settings take its place at the next save")
        + ".");
    // Found while starting, the defaults are what the user sees next: the editor says why.
    if (opening)
        PluginSettingsNotices::record(PluginSettingsNotices::unreadableFileText(description, target));
    return true;
}
